#pragma once

#include "Dataset.h"
#include "HoursRows.h"
#include "RecordLocks.h"

#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace pendrel::db {

class DataModules;
class SystemKeys;
class UnitOfWork;

// The hours of the employees of the database Employee-Server is on: their
// events (TempHrs), weeks (tempWork) and day rows (ttplWeek), with their
// templates (tweektpl), master fields, record locks, open presences
// (tEmpclk) and location rows (tempIn). It owns every
// statement and column of those tables. Rows are read through the employee
// details' datasets (so their new-row and before-post rules apply and their
// changes are audited under the datasets' names) and held until the object
// goes: one object serves one booking, reading each row set once. Changes
// are staged with the insert/update/delete calls and written by apply()
// inside the caller's unit of work. Reads and writes throw Error.
class EmployeeHours {
public:
    // statements: the unit of work's prepared statements, when the reads
    // happen inside one (they are then prepared once per transaction).
    EmployeeHours(DataModules& modules, SystemKeys& keys, StatementCache* statements = nullptr);
    ~EmployeeHours();
    EmployeeHours(const EmployeeHours&) = delete;
    EmployeeHours& operator=(const EmployeeHours&) = delete;

    // The events of a weekday of a week, by date, start and end.
    std::vector<HoursEvent> dayEvents(const QString& staffNo, DateTime weekDate, const QString& weekday);
    // The events of consecutive weeks from firstWeekDate, read by one query:
    // what dayEvents gives for each week and each weekday from its first
    // day, in that order. The changes of these events are staged as those
    // of dayEvents are. A day already read by dayEvents is read again by it.
    std::vector<HoursEvent> weeksEvents(const QString& staffNo, DateTime firstWeekDate, int weeks);
    // The week row and the day rows of a week.
    EmployeeWeekRows week(const QString& staffNo, DateTime weekDate);
    // The latest event end of a date; nothing when the date has no events.
    std::optional<DateTime> lastEndOfDay(const QString& staffNo, DateTime date);
    // The arrears periods (marked as arrears) that count for the days from
    // `from` to `to`, by day and start.
    std::vector<ArrearsPeriod> arrears(const QString& staffNo, DateTime from, DateTime to);
    // The employee's template and overtime scheme; nothing without a row.
    std::optional<EmployeeAssignment> assignment(const QString& staffNo);
    // The template on the employee's day row of a date, or empty.
    QString templateOfDay(const QString& staffNo, DateTime date);
    // The department and pay description through the named master columns.
    // A name that is not a plain column name is an error.
    MasterFields master(const QString& staffNo, const QString& departmentField, const QString& payField);
    // Whether a client holds the employee's work week.
    LockState workWeekLock(const QString& staffNo);

    // The employee's open presences (staff numbers compared upper-cased) and location row.
    std::vector<Presence> presences(const QString& staffNo);
    std::optional<Location> location(const QString& staffNo);

    // Staged changes. New rows take their keys here, in the order they are staged.
    void insertEvent(HoursEvent& event);
    void updateEvent(const HoursEvent& event);
    void deleteEvent(const HoursEvent& event);
    void insertWeek(WorkWeek& work, std::vector<WeekDay>& days);
    void insertDay(WeekDay& day);
    // Only the columns that changed are written; writeAllCounts writes every
    // count (hours, overtime, holiday), also where the row held none.
    void updateDay(const WeekDay& day, bool writeAllCounts = false);
    // The week row's totals (week hours, actual hours, overtime); nothing is
    // staged when they are as stored.
    void updateWorkTotals(const WorkWeek& work);
    // Makes the exceptions of a type (compared in upper case) on a day these
    // rows: rows already stored as given stay, the others are deleted, the
    // missing ones inserted. Returns the number of rows staged.
    // Whether the employee has any exception of a type (compared in upper case).
    bool hasExceptions(const QString& staffNo, const QString& type);
    int replaceExceptions(const QString& staffNo, DateTime weekDate, DateTime day, const QString& type,
                          const std::vector<DayException>& rows);
    void insertPresence(Presence& presence);
    void deletePresence(const Presence& presence);
    void insertLocation(Location& location);
    void updateLocation(const Location& location);

    // Writes the staged changes inside the unit of work, the week rows first.
    void apply(UnitOfWork& unit);
    // Forgets the staged changes.
    void discard();

private:
    struct Week;
    Dataset readOnly(const char* name, const QString& sql, const char* table);
    Dataset& dayDataset(const QString& staffNo, DateTime weekDate, const QString& weekday);
    Week& weekDatasets(const QString& staffNo, DateTime weekDate);
    Dataset& presenceDataset(const QString& staffNo);
    Dataset& locationDataset(const QString& staffNo);
    void changed(Dataset& dataset);

    DataModules& m_modules;
    SystemKeys& m_keys;
    StatementCache* m_statements;
    std::map<QString, std::unique_ptr<Dataset>> m_days; // staff number, week date, weekday
    std::vector<std::unique_ptr<Dataset>> m_weekRanges;  // the datasets of weeksEvents
    std::map<QString, Dataset*> m_rangeDays;             // their days, keyed as m_days
    std::map<QString, std::unique_ptr<Week>> m_weeks;   // staff number, week date
    std::map<QString, std::unique_ptr<Dataset>> m_presences; // staff number
    std::map<QString, std::unique_ptr<Dataset>> m_locations; // staff number
    std::map<QString, std::unique_ptr<Dataset>> m_exceptions; // staff number, week date
    std::vector<Dataset*> m_order;    // datasets in the order they were first changed
    std::vector<Dataset*> m_newWeeks; // week datasets with a new week, written first
};

} // namespace pendrel::db
