#pragma once

// The database side of the engine's bookings: the rows the rules read come
// from the repositories (one read per booking for the employee's rows, one
// per job for the site's tables), and what the rules decided is written in
// one unit of work per booking, then reported (History and Synch lists,
// message log, action items).

#include "ClockingContext.h"
#include "DayRules.h"
#include "app/DateTime.h"
#include "db/HoursRows.h"
#include "db/RecordLocks.h"
#include "db/SiteTemplates.h"
#include "db/SystemKeys.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace pendrel {
class SitePaths;
}

namespace pendrel::db {
class EmployeeHours;
class UnitOfWork;
} // namespace pendrel::db

namespace pendrel::engine {

// The site's break limits as global.ini [settings] gives them (of a key
// written twice the first counts).
Limits ReadLimits(const SitePaths& paths);

// What the engine reads of the site's tables while it books pairs: the pay
// codes and areas of the personnel database, the events of day templates,
// the expected starts of week templates, cycles, complex breaks, the
// employees' master fields and whether their overtime scheme asks for the
// unpaid morning, and the keys new rows take. Each is read on first use and
// kept as long as the object lives: one booking, or one job when the caller
// keeps a JobScope. Reads throw Error.
class JobLookups {
public:
    explicit JobLookups(db::DataModules& modules);

    db::DataModules& modules() { return m_modules; }
    db::SiteTemplates& site() { return m_site; }
    db::SystemKeys& keys() { return m_keys; }
    const Limits& limits();

    QString payCode(const QString& payDescription);
    std::optional<QString> area(const QString& description);
    db::MasterFields master(db::EmployeeHours& hours, const QString& employee, const QString& departmentField,
                            const QString& payCodeField);
    std::vector<TemplateEvent> templateEvents(const QString& weekTemplate, const QString& weekday, bool orderedByStart);
    std::optional<DateTime> expectedStart(const QString& weekTemplate, const QString& weekday);
    // wfOvertimeUseSetStart of the employee (its failure is reported, 2062).
    bool useSetStart(const QString& employee);
    bool hasComplexBreaks(const QString& weekTemplate);
    // The week of a date from the employee's assignment (nothing: no tweektpl row).
    EmployeeWeek weekOfDate(const std::optional<db::EmployeeAssignment>& assignment, DateTime date);

private:
    void loadCodes();

    db::DataModules& m_modules;
    db::SiteTemplates m_site;
    db::SystemKeys m_keys;
    std::optional<Limits> m_limits;
    bool m_codesLoaded = false;
    std::vector<db::PayCode> m_payCodes;
    std::vector<db::Area> m_areas;
    QHash<QString, db::MasterFields> m_master;
    QHash<QString, std::vector<TemplateEvent>> m_templateEvents;
    QHash<QString, std::optional<DateTime>> m_expectedStarts;
    QHash<QString, bool> m_useSetStart;
    std::optional<bool> m_anySchemeSetsStart;
    std::optional<QSet<QString>> m_complexBreakTemplates;
    QHash<QString, std::optional<db::CycleTemplate>> m_cycles;
    QHash<QString, std::vector<db::CycleWeek>> m_cycleWeeks;
    std::optional<QString> m_defaultTemplate;
    std::optional<QString> m_weekStartSetting;
};

// Groups the bookings of a job in transactions of several bookings each on
// the employee database: every booking runs inside a savepoint of the open
// transaction, so a failing booking is rolled back alone and reported while
// the others stay; the transaction is committed every bookingsPerCommit
// bookings and when the batch ends. The History and Synch rows of the
// bookings are shown once their transaction is committed. A job that moves
// to another employee database commits the batch first (commit()).
class BookingBatch {
public:
    static constexpr int DefaultBookingsPerCommit = 50;

    explicit BookingBatch(ClockingContext& context, int bookingsPerCommit = DefaultBookingsPerCommit);
    // A batch the job puts in the context itself (context.batch) while it
    // books on the batch's database, for a job that keeps one batch open per
    // employee database; it leaves the context as it is when it ends.
    struct Detached {};
    BookingBatch(ClockingContext& context, int bookingsPerCommit, Detached);
    ~BookingBatch();
    BookingBatch(const BookingBatch&) = delete;
    BookingBatch& operator=(const BookingBatch&) = delete;

    // Commits the bookings so far; a failure is reported (action item 101)
    // and their rows and reports are dropped. Returns whether the bookings
    // (and whatever else the job wrote in the batch's unit) committed.
    bool commit();
    // Drops every booking since the last commit, rows and reports.
    void rollback();
    // The reports of the bookings done since the last commit, and dropping
    // those after a mark: a job whose own step around several engine
    // bookings fails rolls its savepoint back and drops their reports.
    std::size_t pendingReports() const { return m_pending.size(); }
    const std::vector<BookingReports>& pending() const { return m_pending; }
    void dropReportsFrom(std::size_t mark);
    // Whether the batch has a transaction open.
    bool isOpen() const;

    // Used by the bookings.
    db::UnitOfWork& unit();
    void bookingDone(BookingReports reports);
    // The employee's work-week lock and template assignment, read once per
    // transaction (its reads see one snapshot of the database anyway).
    db::LockState workWeekLock(db::EmployeeHours& hours, const QString& employee);
    std::optional<db::EmployeeAssignment> assignment(db::EmployeeHours& hours, const QString& employee);

private:
    ClockingContext& m_context;
    BookingBatch* m_previous;
    bool m_detached = false;
    int m_bookingsPerCommit;
    std::unique_ptr<db::UnitOfWork> m_unit;
    std::vector<BookingReports> m_pending;
    std::map<QString, db::LockState> m_locks;
    std::map<QString, std::optional<db::EmployeeAssignment>> m_assignments;
};

// Runs rules over the rows of one employee as one booking: the rows are
// read inside the booking's transaction (the batch's, or one of its own),
// the rows the rules decided are written with their audit records, and the
// reports follow. A failure rolls the booking back, writes its message-log
// lines and action items, and is passed on (Error). Returns the reports.
BookingReports Book(ClockingContext& context, const QString& employee, bool directInsert,
                    const std::function<void(DayBook&)>& rules);

// How WriteEvent treats an event.
struct WriteOptions {
    // The synch server's own inserts: events edited by an operator are
    // neither refused as too long nor shortened by the lunch cap.
    bool directInsert = false;
};

// Whether WriteEvent wrote the event or refused it (a break longer than
// the site allows, or one the lunch cap leaves without a minute).
enum class WriteOutcome { Written, Refused };

// Writes events of the context's employees, each as a booking of its own.
class EventWriter {
public:
    explicit EventWriter(ClockingContext& context) : m_context(context) {}
    ClockingContext& context() { return m_context; }

    // WriteEvent as one booking. Throws Error.
    WriteOutcome WriteEvent(const EventToWrite& event, WriteOptions options = {});

private:
    ClockingContext& m_context;
};

// WriteEvent of one event (the synch server's insert, single events of
// other jobs): the event row, its day row, the queued days. Throws Error.
WriteOutcome WriteEvent(ClockingContext& context, const EventToWrite& event, WriteOptions options = {});

// Writes the "Unpaid Morning" event [originalStart, expectedStart]. A
// failure is reported ("Error in UnPaid,2040", action item 2040) and
// nothing is written.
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
