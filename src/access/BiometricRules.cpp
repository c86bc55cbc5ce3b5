/*
 * Holds the rules behind the biometric step, with no database or device access. They give the text
 * of an access level, how an employee without a template is written to a ZK unit, what a run sends
 * to a unit, how its record is rewritten afterwards, and the access report's rows. DiffUnitAccess
 * and RecordAfterSend both group recorded rows by staff number. Both take only the first wanted
 * row of each staff number, so the send and the record agree on which text an employee has.
 */
#include "BiometricRules.h"

#include "zk/FingerprintRules.h"

#include <algorithm>
#include <QSet>

namespace pendrel::access {

QString SecurityTextOfLevel(int level)
{
    // Any level outside 0 to 2 gives "No Access".
    switch (level) {
    case 0: return QStringLiteral("Access Only");
    case 1: return QStringLiteral("Time Only");
    case 2: return QStringLiteral("Time & Access");
    }
    return QStringLiteral("No Access");
}

NoFingerPlan PlanUserWithoutFinger(const QString& type, bool a10, const QString& bioId, const QString& card)
{
    const QString trimmed = bioId.trimmed();
    NoFingerPlan plan;
    plan.id = zk::StripLeadingZeros(trimmed);
    // An ID that is blank once trimmed and stripped keeps the default plan, Nothing.
    if (plan.id.isEmpty())
        return plan;
    bool numeric = false;
    const qint64 number = plan.id.toLongLong(&numeric);
    // A300 units take the ID as text whatever A10 says, and a nonzero numeric ID is also set as
    // the card; type matching ignores case and surrounding spaces.
    if (type.trimmed().compare(QStringLiteral("A300"), Qt::CaseInsensitive) == 0) {
        plan.write = NoFingerWrite::TextId;
        if (numeric && number != 0) {
            plan.write = NoFingerWrite::CardAndText;
            plan.card = number;
        }
        return plan;
    }
    if (!a10) {
        plan.write = NoFingerWrite::TextId;
        return plan;
    }
    // With A10 set, a non-numeric or negative ID cannot be written as an integer, so it is
    // reported instead.
    if (!numeric || number < 0) {
        plan.write = NoFingerWrite::BadId;
        return plan;
    }
    // Rewritten from the parsed number, so the unit gets its plain decimal form.
    plan.id = QString::number(number);
    const bool a14 = type.trimmed().compare(QStringLiteral("A14"), Qt::CaseInsensitive) == 0;
    // An A14 unit with a non-blank card gets CardOnly; every other type gets IntegerId.
    plan.write = a14 && !card.trimmed().isEmpty() ? NoFingerWrite::CardOnly : NoFingerWrite::IntegerId;
    return plan;
}

namespace {

const QString NoAccess = QStringLiteral("No Access");

bool isNoAccess(const QString& security) { return security.compare(NoAccess, Qt::CaseInsensitive) == 0; }

// The first wanted row of each staff number, in order.
QList<db::SecurityRow> distinctWanted(const QList<db::SecurityRow>& wanted)
{
    QSet<QString> seen;
    QList<db::SecurityRow> rows;
    for (const db::SecurityRow& row : wanted)
        if (!row.staffNo.isEmpty() && !seen.contains(row.staffNo)) {
            seen.insert(row.staffNo);
            rows.append(row);
        }
    return rows;
}

} // namespace

UnitDifference DiffUnitAccess(const QList<db::SecurityRow>& wanted, const QList<db::SecurityRow>& recorded, bool forced,
                              const QStringList& enrolled)
{
    // Every recorded text of an employee: a record may hold two rows of one.
    QHash<QString, QStringList> held;
    for (const db::SecurityRow& row : recorded)
        held[row.staffNo].append(row.security);
    UnitDifference difference;
    QSet<QString> wantedWithAccess;
    // A wanted "No Access" row is not sent and leaves the employee out of wantedWithAccess, so any
    // access recorded for them is removed below.
    for (const db::SecurityRow& row : distinctWanted(wanted)) {
        if (isNoAccess(row.security))
            continue;
        wantedWithAccess.insert(row.staffNo);
        const QStringList was = held.value(row.staffNo);
        // Any recorded text that differs triggers a send. Example: recorded "Time Only" and
        // "Access Only", wanted "time only": the second differs, so the row is changed.
        const bool differs = std::any_of(was.cbegin(), was.cend(), [&row](const QString& text) {
            return text.compare(row.security, Qt::CaseInsensitive) != 0;
        });
        if (forced || was.isEmpty() || differs)
            difference.changed.append(row);
        // all_of on an empty list is true, so an employee with no record counts as added, as does
        // one recorded only as "No Access".
        if (std::all_of(was.cbegin(), was.cend(), [](const QString& text) { return isNoAccess(text); }))
            difference.added.append(row.staffNo);
    }
    QSet<QString> removed;
    // Each staff number is removed at most once, from its first recorded row that qualifies.
    for (const db::SecurityRow& row : recorded) {
        if (wantedWithAccess.contains(row.staffNo) || removed.contains(row.staffNo))
            continue;
        // A normal run leaves those recorded as "No Access": they were taken
        // off before. A forced run takes them off again.
        if (forced || !isNoAccess(row.security)) {
            removed.insert(row.staffNo);
            difference.removed.append(row);
        }
    }
    // Enrolled employees the record already holds were handled by the loop above; only those it
    // never held are added, with "No Access" as their text.
    if (forced)
        for (const QString& staffNo : enrolled)
            if (!staffNo.isEmpty() && !wantedWithAccess.contains(staffNo) && !held.contains(staffNo) &&
                !removed.contains(staffNo)) {
                removed.insert(staffNo);
                difference.removed.append({staffNo, NoAccess});
            }
    return difference;
}

RecordChanges RecordAfterSend(const QList<db::SecurityRow>& wanted, const QList<db::SecurityRow>& recorded,
                              const QStringList& enrolled)
{
    // Every recorded text of an employee: a record may hold two rows of one.
    QHash<QString, QStringList> held;
    for (const db::SecurityRow& row : recorded)
        held[row.staffNo].append(row.security);
    RecordChanges changes;
    QSet<QString> done;
    // Every distinct wanted row counts here, "No Access" ones included. Texts are compared
    // exactly, unlike in DiffUnitAccess, so a record that differs only in case is rewritten.
    for (const db::SecurityRow& row : distinctWanted(wanted)) {
        done.insert(row.staffNo);
        const auto was = held.constFind(row.staffNo);
        if (was == held.cend())
            changes.inserts.append(row);
        else if (std::any_of(was->cbegin(), was->cend(), [&row](const QString& text) { return text != row.security; }))
            changes.updates.append(row);
    }
    // Recorded employees no longer wanted are set to "No Access" once each; those already exactly
    // "No Access" are left as they are.
    for (const db::SecurityRow& row : recorded)
        if (!done.contains(row.staffNo) && row.security != NoAccess) {
            done.insert(row.staffNo);
            changes.updates.append({row.staffNo, NoAccess});
        }
    for (const QString& staffNo : enrolled)
        if (!staffNo.isEmpty() && !done.contains(staffNo) && !held.contains(staffNo)) {
            done.insert(staffNo);
            changes.inserts.append({staffNo, NoAccess});
        }
    return changes;
}

QList<QStringList> BiometricReportRows(const QList<db::BioReportRow>& rows,
                                       const QHash<QString, db::HrLinkRow>& links)
{
    QList<QStringList> result;
    for (const db::BioReportRow& row : rows) {
        // Rows whose upper-cased staff number is not a key of links are left out.
        const auto link = links.constFind(row.staffNo.toUpper());
        if (link == links.cend())
            continue;
        const QString unit = QString::number(row.unit);
        const QString security = row.security.toUpper();
        // Example: staff "A12" on unit 7 with "Time Only" gives caption "A12 7", access "0" and
        // time "1"; the flags test the upper-cased text for "ACCESS" and "TIME".
        result.append({row.staffNo + u' ' + unit, row.staffNo, link->name, unit, row.unitName, QString(), QString(),
                       row.id, security.contains(QStringLiteral("ACCESS")) ? QStringLiteral("1") : QStringLiteral("0"),
                       security.contains(QStringLiteral("TIME")) ? QStringLiteral("1") : QStringLiteral("0"),
                       QStringLiteral("0")});
    }
    return result;
}

} // namespace pendrel::access
