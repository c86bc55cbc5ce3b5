#pragma once

#include "app/DateTime.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <functional>

namespace pendrel::bench {

// One plain working-day TempHrs row (08:58-17:31, 513 minutes).
struct RawHoursRow {
    QString staffNo;
    DateTime weekDate;
    DateTime day;
};

// The limit the engine's writes are measured against: rows inserted by one
// prepared statement in one transaction, with no keys taken, no day rows and
// no audit records.
inline void insertHoursRowsRaw(QSqlDatabase db, int count, int firstKey, const std::function<RawHoursRow(int)>& rowAt)
{
    db.transaction();
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral(
        "INSERT INTO TEMPHRS (STAFFNO, IKEY, DWEEKDATE, DEVENT, ADAYOFWEEK, TEVENTTIMESTART, TEVENTTIMEEND, "
        "IEVENTMINS, LPAID, LBREAK, AEVENT, ASTART, AEND, IDAYNO) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
    const QVariant start = DateTime::fromTime(8, 58)->toQDateTime();
    const QVariant end = DateTime::fromTime(17, 31)->toQDateTime();
    for (int i = 0; i < count; ++i) {
        const RawHoursRow row = rowAt(i);
        for (const QVariant& v : {QVariant(row.staffNo), QVariant(firstKey + i), QVariant(row.weekDate.toQDateTime()),
                                  QVariant(row.day.toQDateTime()), QVariant(row.day.weekdayNameUpper()), start, end,
                                  QVariant(513), QVariant(QStringLiteral("TRUE")), QVariant(QStringLiteral("FALSE")),
                                  QVariant(QStringLiteral("Work")), QVariant(QStringLiteral("08:58")),
                                  QVariant(QStringLiteral("17:31")), QVariant(0)})
            insert.addBindValue(v);
        insert.exec();
    }
    db.commit();
}

} // namespace pendrel::bench
