#pragma once

#include "ClockingContext.h"
#include "app/DateTime.h"
#include "db/RecordLocks.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <utility>

namespace pendrel::db {
class Dataset;
}

namespace pendrel::engine {

// One hours event (a TempHrs row) as WriteEvent receives it. Times are times
// of day (1.0 = 24:00); day and weekDate are dates (a time part is ignored).
// Logical texts are "TRUE"/"FALSE" in any letter case.
struct EventToWrite {
    QString employee;
    QString dayTemplate;      // the week template of the event's week
    QString event;            // event name
    bool allowUnpaidMorning = false;
    bool setStartToExpected = false; // "Set first entry time equal to expected time if earlier"
    bool monitorLocation = false;    // "Monitor Location Changes"
    QString area;                    // the clocking's area text; may be empty
    QString locationCostCentre;      // the clock location's cost centre (monitoring only)
    QString payCodeField = QStringLiteral("jobtitle");     // master column of the pay description
    QString departmentField = QStringLiteral("Department"); // master column of the department
    QString jobCode;
    QString code;
    QString payCategory;
    QString paid;       // empty means "TRUE"
    QString breakFlag = QStringLiteral("FALSE");
    QString eventClass;
    DateTime end;
    DateTime start;
    DateTime weekDate;
    DateTime day;
};

// The attributes events take from a row of a day template (TTplDay rows of a
// week template and weekday); all empty when there is no row.
struct TemplateEvent {
    QString event;
    QString eventClass;
    QString paid;
    bool isBreak = false;
    QString payCategory;
    QString code;
    QString jobCode;
};

// What the engine reads of the site's tables while it books pairs: the pay
// codes and areas of the personnel database, the events of day templates,
// the expected starts of week templates, the employees' master fields and
// whether their overtime scheme asks for the unpaid morning. Each is read on
// first use and kept as long as the object lives: one pair, or one job when
// the caller keeps a JobScope. Reads throw Error.
class JobLookups {
public:
    struct Master {
        QString department;
        QString payDescription;
    };

    // The pay code of a pay description (tpaycode by ADESC), else the default
    // code (the row with LDEFAULT "TRUE"), else empty.
    QString payCode(db::DataModules& modules, const QString& payDescription);
    // "<IAREA>   <description>" of the tArea row with that description.
    std::optional<QString> area(db::DataModules& modules, const QString& description);
    // The master row's department and pay description, read through the
    // named columns (global.ini [Kelvra] Fieldname and paycode).
    const Master& master(db::DataModules& modules, const QString& employee, const QString& departmentField,
                         const QString& payCodeField);
    // The events of a week template's weekday, ordered by start or as stored.
    const QList<TemplateEvent>& templateEvents(db::DataModules& modules, const QString& weekTemplate,
                                               const QString& weekday, bool orderedByStart);
    // The expected start of a weekday of a week template; nothing on a day
    // without expected hours.
    std::optional<DateTime> expectedStart(db::DataModules& modules, const QString& weekTemplate, const QString& weekday);
    // wfOvertimeUseSetStart of the employee.
    bool useSetStart(db::DataModules& modules, const QString& employee);
    // Whether the complex-break table has rows for a week template at all.
    bool hasComplexBreaks(db::DataModules& modules, const QString& weekTemplate);

private:
    void loadCodes(db::DataModules& modules);
    bool m_codesLoaded = false;
    QList<std::pair<QString, QString>> m_payCodes; // (description trimmed, code)
    std::optional<QString> m_defaultPayCode;
    QList<std::pair<QString, QString>> m_areas; // (description trimmed, area number)
    QHash<QString, Master> m_master;
    QHash<QString, QList<TemplateEvent>> m_templateEvents;
    QHash<QString, std::optional<DateTime>> m_expectedStarts;
    QHash<QString, bool> m_useSetStart;
    std::optional<bool> m_anySchemeSetsStart;
    std::optional<QSet<QString>> m_complexBreakTemplates; // upper case
};

// Writes hours events of one employee at a time. It keeps what every event
// of the employee needs (the site's break limits, the record lock, the
// lookups above), keeps the employee's day events and week rows it has
// opened, and applies each event with ApplyAndLog (one transaction: the
// event, the day row it changes, their audit records). Everything it holds
// is dropped when it is destroyed or when it is given another employee.
class EventWriter {
public:
    explicit EventWriter(ClockingContext& context);
    ~EventWriter();
    EventWriter(const EventWriter&) = delete;
    EventWriter& operator=(const EventWriter&) = delete;

    // The site's break limits (global.ini [settings]), read once per writer.
    struct Limits {
        bool insertAllBreaks = false; // InsertAllBreaks: gaps between events become breaks
        int maxAmountMins = 120;      // longest break written
        int maxLunchMins = 0;         // longest lunch before it is shortened or unpaid (0: none)
        int deductMins = 0;           // minutes a long lunch is shortened by at a time
    };
    const Limits& limits();

    ClockingContext& context() { return m_context; }
    // The context's job lookups, or lookups of this writer's own.
    JobLookups& lookups() { return *m_lookups; }

    // Writes one event row, applying the long-break refusal, the unpaid
    // morning and the lunch cap, updates the day row of the event's week and
    // queues the day (and the day before it) for recalculation. A blank
    // employee number writes nothing. A refused break sets the context's
    // not-written indicator. The day row is left alone while the employee's
    // work week is locked by a client ("Unable to update record ..."). A
    // week that has no rows yet is created first. Throws Error.
    void WriteEvent(const EventToWrite& event);

    // Writes the "Unpaid Morning" event [originalStart, expectedStart]. A
    // failure is reported ("Error in UnPaid,2040", action item 2040) and
    // nothing is written.
    void UnPaid(const QString& employee, const QString& dayTemplate, DateTime day, DateTime weekDate,
                DateTime expectedStart, DateTime originalStart);

    // The employee's events of one weekday of a week (the hours query),
    // opened on first use and kept with the rows written since. Throws Error.
    db::Dataset& dayEvents(const QString& employee, DateTime weekDate, const QString& weekday);
    // Writes the pending changes of a day's events (one transaction, with
    // their audit records). Throws Error.
    void applyDayEvents(db::Dataset& events);

    // The employee's week of a week date: its tempWork row and day rows,
    // created (CreateWeek) when the week has no tempWork row and a template
    // name is given. Returns whether the week exists. Throws Error.
    bool openWeek(const QString& employee, DateTime weekDate, const std::optional<QString>& createWithTemplate);

private:
    struct Week;

    void useEmployee(const QString& employee);
    const db::LockState& lockState();
    std::optional<QString> areaFor(const EventToWrite& event, const JobLookups::Master& master);
    Week* weekFor(DateTime weekDate);
    // The day row of a date in its week, a blank one added when the week
    // lacks it; -1 when the week does not exist.
    int dayRow(Week& week, DateTime weekDate, DateTime day);

    ClockingContext& m_context;
    std::shared_ptr<JobLookups> m_lookups;
    QString m_employee;
    std::optional<Limits> m_limits;
    std::optional<db::LockState> m_lock;
    std::map<std::pair<int, QString>, std::unique_ptr<db::Dataset>> m_days;
    std::map<int, std::unique_ptr<Week>> m_weeks;
};

// WriteEvent of one event through a writer of its own (the synch server's
// insert, single events of other jobs). Throws Error.
void WriteEvent(ClockingContext& context, const EventToWrite& event);

// The "Unpaid Morning" event of a day; failures are reported (2040).
void UnPaid(ClockingContext& context, const QString& employee, const QString& dayTemplate, DateTime day,
            DateTime weekDate, DateTime expectedStart, DateTime originalStart);

// Queues an employee's day for recalculation: a Synch list row (staff
// number, date, week date as dd/mm/yyyy) unless the list already holds that
// staff number and date, and the staff number marked in SynchList.ini
// ([synch] <staff number> = 1). The list itself is not saved here.
void QueueDayForSynch(ClockingContext& context, const QString& staffNo, DateTime weekDate, DateTime date);

// A row of the History list; from and to are "hh:nn dd/mm/yyyy" texts.
void AddHistory(ClockingContext& context, const QString& employee, const QString& from, const QString& action,
                const QString& to);

// The latest event end of an employee on a date (the time of day, 1.0 for
// 24:00), 0 when the date has no events. Throws Error.
DateTime LastEndOfDay(db::DataModules& modules, const QString& employee, DateTime date);

} // namespace pendrel::engine
