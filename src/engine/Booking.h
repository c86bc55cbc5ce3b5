#pragma once

// One booking of the work-time engine as plain values: the rows it reads
// (through a BookingSource), the rows it changes (held in a DayBook) and what
// it reports (history and Synch list rows, message-log lines, action items).
// The rules (DayRules.h) work on a DayBook only; the database side
// (BookingWriter.h) supplies the rows and writes the result in one unit of
// work. Tests give the rules a source of their own and need no database.

#include "app/DateTime.h"
#include "db/HoursRows.h"
#include "db/RecordLocks.h"

#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <vector>

namespace pendrel::engine {

// The site's break limits (global.ini [settings]).
struct Limits {
    bool insertAllBreaks = false; // InsertAllBreaks: gaps between events become breaks
    int maxAmountMins = 120;      // longest break written
    int maxLunchMins = 0;         // longest lunch before it is shortened or unpaid (0: none)
    int deductMins = 0;           // minutes a long lunch is shortened by at a time
};

// The week an employee's date falls in.
struct EmployeeWeek {
    DateTime weekDate;          // first day of the week, no time
    QString weekTemplate;       // week template to use for the week
    QString employeeTemplate;   // the employee's template (or the site default)
    bool cycleTemplate = false; // employeeTemplate is a cycle template
    bool hasOwnTemplate = true; // false: the employee has no tweektpl row
    // The global.ini Dayofweek text when it names no weekday (Monday is used).
    QString unknownWeekStart;
};

// The attributes events take from a row of a day template; all empty when
// there is no row.
struct TemplateEvent {
    QString event;
    QString eventClass;
    QString paid;
    bool isBreak = false;
    QString payCategory;
    QString code;
    QString jobCode;
};

// What the rules read. Each row set is read once per booking (employee
// rows) or once per job (the site's tables) by the implementation.
class BookingSource {
public:
    virtual ~BookingSource() = default;
    virtual std::vector<db::HoursEvent> dayEvents(const QString& employee, DateTime weekDate, const QString& weekday) = 0;
    virtual db::EmployeeWeekRows week(const QString& employee, DateTime weekDate) = 0;
    // The latest event end of a date (a time of day), 0 when it has none.
    virtual DateTime lastEndOfDay(const QString& employee, DateTime date) = 0;
    virtual db::LockState workWeekLock(const QString& employee) = 0;
    virtual EmployeeWeek weekOfDate(const QString& employee, DateTime date) = 0;
    virtual db::MasterFields master(const QString& employee, const QString& departmentField, const QString& payField) = 0;
    virtual std::vector<TemplateEvent> templateEvents(const QString& weekTemplate, const QString& weekday,
                                                      bool orderedByStart) = 0;
    // The expected start of a working weekday; nothing on a day without hours.
    virtual std::optional<DateTime> expectedStart(const QString& weekTemplate, const QString& weekday) = 0;
    // Whether the employee's overtime scheme asks for the unpaid morning.
    virtual bool useSetStart(const QString& employee) = 0;
    virtual bool hasComplexBreaks(const QString& weekTemplate) = 0;
    virtual std::optional<db::ComplexBreak> complexBreak(const QString& weekTemplate, DateTime lastEnd, DateTime start) = 0;
    // The pay code of a pay description, else the default code, else empty.
    virtual QString payCode(const QString& payDescription) = 0;
    // "<IAREA>   <description>" of the area with that description.
    virtual std::optional<QString> area(const QString& description) = 0;
    virtual Limits limits() = 0;
    // The operator, whose own lock on a week does not stop the engine.
    virtual QString currentUser() = 0;
    // Now, for the texts of reports.
    virtual DateTime now() = 0;
};

struct HistoryEntry {
    QString employee;
    QString from;
    QString action;
    QString to;
    bool operator==(const HistoryEntry&) const = default;
};

struct SynchEntry {
    QString employee;
    DateTime weekDate;
    DateTime date;
    bool operator==(const SynchEntry&) const = default;
};

struct ActionItemEntry {
    QString actionRequired; // "Yes" or "No"
    QString message;
    int number = 0;
    bool operator==(const ActionItemEntry&) const = default;
};

// What a booking reports besides its rows.
struct BookingReports {
    std::vector<HistoryEntry> history;
    std::vector<SynchEntry> synch;
    QStringList logLines;
    std::vector<ActionItemEntry> actionItems;
    QStringList operatorMessages; // errors shown to the operator (caption "Tolvex Data Centre")
    int refusedBreaks = 0; // breaks WriteEvent did not write (too long, or capped to nothing)
    QString unknownWeekStart;

    // The engine's report of a failed step: the text, the time, the step
    // line, an empty line, and action item "<text> at <dd/mm/yyyy hh:nn>".
    void engineError(const QString& text, DateTime now, const QString& stepLine, int number);
};

// The rows of one employee a booking reads and changes, and its reports.
// Rows are read from the source the first time they are asked for; the
// rules change them here, and the writer writes what changed.
class DayBook {
public:
    enum class State { Read, New, Changed, Deleted };
    struct Event {
        db::HoursEvent row;
        State state = State::Read;
        int sequence = 0; // order of creation of new rows
    };
    struct Day {
        db::WeekDay row;
        State state = State::Read;
        db::WeekDay read;
    };
    struct Week {
        std::optional<db::WorkWeek> work;
        std::vector<Day> days;
        bool created = false;       // the week is new: its rows are written together
        bool creationTried = false; // a failed creation is reported once
    };

    DayBook(BookingSource& source, QString employee, bool directInsert = false);

    BookingSource& source() { return m_source; }
    const QString& employee() const { return m_employee; }
    // The synch server's events: no long-break refusal, no lunch cap.
    bool directInsert() const { return m_directInsert; }
    const Limits& limits();

    // The events of a weekday of a week, deleted ones left out of none: check state.
    std::vector<Event>& day(DateTime weekDate, const QString& weekday);
    // The events of a weekday that are not deleted, in their order.
    std::vector<const db::HoursEvent*> liveEvents(DateTime weekDate, const QString& weekday);
    Week& week(DateTime weekDate);

    // A new event, added to its day.
    void addEvent(db::HoursEvent row);

    // What the booking writes, in the order the rules decided it: each step
    // is one written row (a new week is its week row and seven day rows).
    // A day row changed by several events is written once per event.
    struct Step {
        enum class Kind { NewWeek, NewDay, ChangeDay, NewEvent, ChangeEvent, DeleteEvent } kind;
        db::HoursEvent event;
        db::WeekDay day;
        db::EmployeeWeekRows week;
    };
    const std::vector<Step>& steps() const { return m_steps; }
    void addStep(Step step) { m_steps.push_back(std::move(step)); }

    BookingReports reports;

    // All days and weeks touched, for the writer.
    std::map<QString, std::vector<Event>>& days() { return m_days; }
    std::map<int, Week>& weeks() { return m_weeks; }

private:
    BookingSource& m_source;
    QString m_employee;
    bool m_directInsert = false;
    std::optional<Limits> m_limits;
    std::map<QString, std::vector<Event>> m_days; // key: week date days, weekday
    std::map<int, Week> m_weeks;                  // key: week date days
    int m_sequence = 0;
    std::vector<Step> m_steps;
};

} // namespace pendrel::engine
