#pragma once

#include "Statement.h"
#include "app/DateTime.h"

#include <QString>
#include <optional>
#include <vector>

namespace pendrel::db {

class DataModules;
class UnitOfWork;

// A clocking the client programs queued for insertion as an event
// (TEmpClkIns on Global-Work). Times unset where the row holds none.
struct QueuedInsert {
    QString staffNo;
    int key = 0;
    std::optional<DateTime> date;
    std::optional<DateTime> start;
    std::optional<DateTime> end;
    QString costArea;
    QString costCode;
    QString jobCode;
    QString database; // ADATABASE, trimmed
    QString paidBreak;
};

// An hours row the client programs queued for deletion (TEmpClkDel).
struct QueuedDelete {
    QString staffNo;
    int key = 0;
    friend bool operator==(const QueuedDelete&, const QueuedDelete&) = default;
};

// The day and week of an hours row (TempHrs DEVENT, DWEEKDATE).
struct QueuedHoursDay {
    DateTime day;
    DateTime weekDate;
    QString weekday; // ADAYOFWEEK, upper case
};

// The synch server's queues: the rows the client programs put in
// TEmpClkIns and TEmpClkDel on Global-Work, what they point at in the
// employee databases, and the marks of the events the server booked.
//
// A mark (SYNCH_BOOKED on the employee database) is written in the
// transaction of the event it stands for, so that an event whose queue
// row or file section outlived the commit (a crash, a second process) is
// recognised and never booked twice. Reads and writes throw Error.
class SynchQueueRepository {
public:
    explicit SynchQueueRepository(DataModules& modules) : m_modules(modules) {}

    // Creates the marks' table on the employee database when missing (the
    // upgrade of an employee database calls it).
    static void ensureMarkTable(DataModules& modules);

    // The insert rows whose LPROCESSED is not true, by staff number and date.
    std::vector<QueuedInsert> pendingInserts();
    // The insert rows another program marked processed (LPROCESSED true):
    // this server never marks a row, so their events may never have been
    // written; they are left in the table and named.
    std::vector<QueuedDelete> processedInserts();
    // The delete rows of a staff number, by key.
    std::vector<QueuedDelete> deletionsOf(const QString& staffNo);
    // The delete rows of staff numbers that have no pending insert row, by
    // staff number and key.
    std::vector<QueuedDelete> deletionsWithoutInserts();
    // Removes insert rows, delete rows (staff number and key), in one
    // transaction.
    void removeInserts(const std::vector<QueuedInsert>& rows);
    void removeDeletions(const std::vector<QueuedDelete>& rows);

    // Inside a unit of work on the employee database: the day of an hours
    // row of that staff number and key; nothing when there is none. A row
    // without its dates throws Error.
    static std::optional<QueuedHoursDay> hoursDay(UnitOfWork& unit, const QString& staffNo, int key);
    // The week date and template of the employee's day row of a date
    // (TTPLWEEK), on the employee database Employee-Server is on; nothing
    // without a row.
    struct DayRow {
        DateTime weekDate;
        QString weekTemplate; // ATEMPLATE, trimmed
    };
    std::optional<DayRow> dayRow(const QString& staffNo, DateTime date);

    // Whether an event was booked: committed marks, or inside a unit of work
    // on the employee database (its own uncommitted marks count).
    bool booked(const QString& source, const QString& item);
    static bool booked(UnitOfWork& unit, const QString& source, const QString& item);
    // Records an event's mark in the unit of work that books it.
    static void recordBooked(UnitOfWork& unit, const QString& source, const QString& item, const QString& staffNo,
                             DateTime at);

private:
    DataModules& m_modules;
    // The reads repeated for every row, prepared once per connection.
    StatementCache m_statements;
};

} // namespace pendrel::db
