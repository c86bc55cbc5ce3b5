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

// The access report's rows of biometric units: one per employee with access
// on a unit whose staff number is in the report's employee list (links, by
// upper-case staff number): caption, staff number, name, unit number, unit
// name, two empty cells, enrolment ID, access "1"/"0", time "1"/"0", "0".
QList<QStringList> BiometricReportRows(const QList<db::BioReportRow>& rows,
                                       const QHash<QString, db::HrLinkRow>& links);

} // namespace pendrel::access
