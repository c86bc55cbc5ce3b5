#pragma once

#include "app/Result.h"

#include <QByteArray>
#include <QSet>
#include <QString>

// The rules of putting employees on Anviz units, without a unit or a
// database: the 4-digit unit ID, the templates' stored form and what a
// security text asks of a unit.
namespace pendrel::anviz {

// The security texts of a staff row's unit column.
inline const QString TimeAndAccess = QStringLiteral("Time & Access");
inline const QString AccessOnly = QStringLiteral("Access Only");
inline const QString TimeOnly = QStringLiteral("Time Only");
inline const QString NoAccess = QStringLiteral("No Access");

// Whether a text is a unit ID: exactly four decimal digits.
bool IsUnitId(const QString& text);

// The unit ID a staff number asks for: its last four characters, or the
// number left-padded with "0" to four characters when shorter.
QString UnitIdCandidate(const QString& staffNo);

// The unit ID for a staff number given the IDs already taken: the candidate
// when it is four digits and free, else the first free one of "0000" ...
// "9999". Fails when every ID is taken.
Result<QString> AllocateAnvizId(const QString& staffNo, const QSet<QString>& taken);

// A template as stored in fpAnviz: every byte as three zero-padded decimal
// digits ("192" for 0xC0, "007" for 7), concatenated.
QString TripletText(const QByteArray& bytes);
// The bytes of a stored template. Fails on a text that is not whole groups
// of three digits each at most 255 (which group, what was wrong); an empty
// text is no template.
Result<QByteArray> TripletBytes(const QString& text);

// What a unit is asked to do for one employee.
enum class UnitAction {
    None,          // nothing to send
    AddWithAccess, // ygadd with access flag 1 ("Time & Access", "Access Only")
    AddTimeOnly,   // ygadd with access flag 0 ("Time Only" and any other text)
    Delete,        // ygdel: no access and the unit holds the employee
};
// security: the row's text for the unit (any case); onUnit: the last list
// read from the unit held the employee.
UnitAction ActionFor(const QString& security, bool onUnit);

// On the master unit every employee is "Access Only": the value the
// master's column shows for a stored security text.
QString MasterSecurity(const QString& security);
// Whether the stored text must be rewritten on the master.
bool NeedsMasterRewrite(const QString& security);

} // namespace pendrel::anviz
