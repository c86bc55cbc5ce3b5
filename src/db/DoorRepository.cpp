/*
 * Reads and writes the door-control tables with bound statements run on m_db. These are
 * controllers and their override mode, timed overrides in CLOCK_DOOR_OVERRIDE, weekly schedules in
 * CLOCK_DOOR_MODES and the DOOR_EMER table. Each method runs one statement and maps columns by
 * position into row structs. NULL columns become std::nullopt through the local helpers. Setting a
 * mode also sets DOOR_OVERRIDE_MODIFIED to 1, which doorOverrideModified reads back.
 * currentSchedules leaves out every controller that has an override row, so overrides win over
 * schedules.
 */
#include "DoorRepository.h"

#include "app/Error.h"
#include "db/Statement.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace pendrel::db {

namespace {

// A NULL and a value that does not convert to int both give nullopt, so a non-numeric column reads
// as absent rather than as 0.
std::optional<int> optionalInt(const QVariant& value)
{
    if (value.isNull())
        return std::nullopt;
    bool ok = false;
    const int number = value.toInt(&ok);
    return ok ? std::optional<int>(number) : std::nullopt;
}

std::optional<DateTime> optionalDateTime(const QVariant& value)
{
    if (value.isNull())
        return std::nullopt;
    return DateTime::fromQDateTime(value.toDateTime());
}

// A time truncated to its minute.
DateTime wholeMinute(DateTime t) { return t.date().addMinutes(t.timePart().countedMinutes()); }

} // namespace

QList<ControllerRow> DoorRepository::controllers()
{
    // Columns are read by index below, so the select list order must stay in step with the
    // value(n) calls.
    QSqlQuery query = runStatement(m_db, QStringLiteral("select NUMBER, NAME, IPADDRESS, PORTNUM, CONACTIVE, STATUS, STATUS_TS, "
                                               "DOOR_OVERRIDE_MODE, DOOR_OVERRIDE_MODIFIED from CONTROLLER_INFO "
                                               "order by NUMBER"));
    QList<ControllerRow> rows;
    while (query.next()) {
        ControllerRow row;
        row.number = query.value(0).toInt();
        row.name = query.value(1).toString();
        row.ipAddress = query.value(2).toString();
        row.port = optionalInt(query.value(3));
        row.conActive = optionalInt(query.value(4));
        row.status = query.value(5).toString();
        row.statusTs = optionalDateTime(query.value(6));
        row.doorMode = optionalInt(query.value(7));
        row.modified = optionalInt(query.value(8));
        rows.append(row);
    }
    return rows;
}

// Returns the number of rows changed, which is 0 when no controller has that number.
int DoorRepository::setDoorMode(int mode, int number)
{
    QSqlQuery query = runStatement(m_db,
                          QStringLiteral("update controller_info set DOOR_OVERRIDE_MODE = ?, DOOR_OVERRIDE_MODIFIED = 1\n"
                                         "where number = ?"),
                          {mode, number});
    return query.numRowsAffected();
}

// Has no where clause, so every controller row gets the mode and the modified flag; returns how
// many rows that was.
int DoorRepository::setAllDoorModes(int mode)
{
    QSqlQuery query = runStatement(
        m_db, QStringLiteral("update controller_info set DOOR_OVERRIDE_MODE = ?, DOOR_OVERRIDE_MODIFIED = 1"), {mode});
    return query.numRowsAffected();
}

// Gives nullopt both when no controller has that number and when its flag column is NULL, so
// callers cannot tell the two apart.
std::optional<int> DoorRepository::doorOverrideModified(int number)
{
    QSqlQuery query =
        runStatement(m_db, QStringLiteral("select DOOR_OVERRIDE_MODIFIED from controller_info\nwhere number = ?"), {number});
    if (!query.next())
        return std::nullopt;
    return optionalInt(query.value(0));
}

// The cut-off is now truncated to its minute, so at 10:07:45 an override ending 10:06:59 is
// deleted while one ending 10:07:00 is kept.
int DoorRepository::deleteExpiredOverrides(DateTime now)
{
    QSqlQuery query = runStatement(m_db, QStringLiteral("delete from CLOCK_DOOR_OVERRIDE where dend < ?"),
                          {wholeMinute(now).toQDateTime()});
    return query.numRowsAffected();
}

// Only the presence of a row counts; its columns are never read.
bool DoorRepository::emergencyActive()
{
    QSqlQuery query = runStatement(m_db, QStringLiteral("select * from DOOR_EMER"));
    return query.next();
}

QList<DoorScheduleRow> DoorRepository::currentSchedules(DateTime now)
{
    // Times of day are stored on 30/12/1899; an override row without a
    // controller must not hide every schedule (NOT IN over a NULL is never true).
    const QDateTime timeOfDay = DateTime::fromDays(0).addMinutes(now.timePart().countedMinutes()).toQDateTime();
    // The start is inclusive and the end exclusive. At 09:30 a schedule running 09:30–17:00
    // matches, but one running 08:00–09:30 does not.
    QSqlQuery query = runStatement(m_db,
                          QStringLiteral("select iclockid, ITYPE, IKEY from CLOCK_DOOR_MODES "
                                         "where upper(adayofweek) = ? "
                                         "and dend > ? "
                                         "and dstart <= ? "
                                         "and not iclockid in (select iclockid from CLOCK_DOOR_OVERRIDE "
                                         "where iclockid is not null) "
                                         "order by IKEY, ITYPE"),
                          {now.weekdayNameUpper(), timeOfDay, timeOfDay});
    QList<DoorScheduleRow> rows;
    while (query.next()) {
        // Rows without a clock id are skipped. The struct is filled as id, IKEY (column 2), ITYPE
        // (column 1), not in select order.
        if (!query.value(0).isNull())
            rows.append({query.value(0).toInt(), optionalInt(query.value(2)), query.value(1).toInt()});
    }
    return rows;
}

QList<DoorOverrideRow> DoorRepository::overrides()
{
    QSqlQuery query = runStatement(m_db, QStringLiteral("select iclockid, ITYPE, DEND from CLOCK_DOOR_OVERRIDE"));
    QList<DoorOverrideRow> rows;
    while (query.next()) {
        // Same skip and column order as in currentSchedules: id, DEND (column 2), then ITYPE
        // (column 1).
        if (!query.value(0).isNull())
            rows.append({query.value(0).toInt(), optionalDateTime(query.value(2)), query.value(1).toInt()});
    }
    return rows;
}

} // namespace pendrel::db
