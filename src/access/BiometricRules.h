#pragma once

#include "db/AccessRepository.h"
#include "db/BioSecurityRepository.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace pendrel::access {

// The security text a member's access level (clkemp.IACCESSLEVEL) gives on
// a biometric unit: 0 access only, 1 attendance only, 2 both.
QString SecurityTextOfLevel(int level);

// How an employee without a template is written to a ZK unit.
enum class NoFingerWrite {
    Nothing,     // no enrolment ID: nothing to write
    TextId,      // WriteUserStr with the ID, leading zeros stripped
    CardAndText, // A300: the numeric ID as the card, then WriteUserStr
    CardOnly,    // A14 with a card: the card, then WriteUser with the integer ID
    IntegerId,   // WriteUser with the integer ID
    BadId,       // integer IDs wanted, but the ID is no number
};
struct NoFingerPlan {
    NoFingerWrite write = NoFingerWrite::Nothing;
    QString id;       // the ID as the unit gets it
    qint64 card = 0;  // CardAndText: the ID as a number
};
// type: the unit's aType; a10: Quintel.ini [Settings] "A10" (integer IDs).
NoFingerPlan PlanUserWithoutFinger(const QString& type, bool a10, const QString& bioId, const QString& card);

// What one run sends to a unit, from the rows wanted on it now and the
// record of what it holds (staff numbers compared exactly, texts without
// regard to case).
struct UnitDifference {
    QList<db::SecurityRow> changed; // sent: new or with another text (every wanted one when forced)
    QList<db::SecurityRow> removed; // taken off the unit
    QStringList added;              // of the changed ones, those the record did not show with access
};
// enrolled: in a forced ZK run the employees with a fingerprint row, who are
// removed too unless wanted (none otherwise).
UnitDifference DiffUnitAccess(const QList<db::SecurityRow>& wanted, const QList<db::SecurityRow>& recorded, bool forced,
                              const QStringList& enrolled = {});

// The writes that make the record of a reached unit say what it holds now:
// wanted employees with their text, everyone else recorded as "No Access"
// (the enrolled ones of a forced ZK run included).
struct RecordChanges {
    QList<db::SecurityRow> updates; // rows of the staff number set to the text
    QList<db::SecurityRow> inserts;
};
RecordChanges RecordAfterSend(const QList<db::SecurityRow>& wanted, const QList<db::SecurityRow>& recorded,
                              const QStringList& enrolled = {});

// The access report's rows of biometric units: one per employee with access
// on a unit whose staff number is in the report's employee list (links, by
// upper-case staff number): caption, staff number, name, unit number, unit
// name, two empty cells, enrolment ID, access "1"/"0", time "1"/"0", "0".
QList<QStringList> BiometricReportRows(const QList<db::BioReportRow>& rows,
                                       const QHash<QString, db::HrLinkRow>& links);

} // namespace pendrel::access
