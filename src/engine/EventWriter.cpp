/*
 * Books hours as transactions on the employee database. Book runs one booking: it takes the job's
 * JobLookups or a fresh one, and the batch's unit of work or one of its own. It hands the rules a
 * DayBook that reads through DatabaseSource, then writes the staged steps with writeSteps. Log
 * lines, action items and operator messages are written whether or not the booking succeeds.
 * History and Synch entries are written only after the rows commit: at once for a booking alone,
 * or when its BookingBatch commits. JobScope and BookingBatch put themselves into the
 * ClockingContext and restore its previous value when they end, so they nest.
 */
#include "EventWriter.h"

#include "ClockingDetail.h"
#include "EngineData.h"
#include "EngineErrors.h"
#include "OvertimeSchemes.h"
#include "SynchQueue.h"
#include "app/Clock.h"
#include "app/Error.h"
#include "app/IniFile.h"
#include "app/ListModel.h"
#include "app/MessageLog.h"
#include "app/Operator.h"
#include "app/SitePaths.h"
#include "db/ActionItems.h"
#include "db/Connections.h"
#include "db/DataModules.h"
#include "db/EmployeeHours.h"
#include "db/UnitOfWork.h"

namespace pendrel::engine {

namespace {

const QString SettingsSection = QStringLiteral("settings");

// The break flag arrives as text and becomes a bool through isTrue. " true " counts as set; any
// other text counts as clear.
TemplateEvent templateEventOf(const db::DayTemplateEvent& row)
{
    return TemplateEvent{row.event,       row.eventClass, row.paid,     detail::isTrue(row.breakFlag),
                         row.payCategory, row.code,       row.jobCode};
}

// The rows of one booking: the employee's from the repository, read once;
// the site's from the job's lookups.
class DatabaseSource final : public BookingSource {
public:
    // batch is null for a booking run alone. Then the work-week lock and the template assignment
    // are read straight from the repository rather than from the batch's per-transaction caches.
    DatabaseSource(db::DataModules& modules, JobLookups& lookups, db::EmployeeHours& hours, BookingBatch* batch)
        : m_modules(modules), m_lookups(lookups), m_hours(hours), m_batch(batch)
    {
    }

    std::vector<db::HoursEvent> dayEvents(const QString& employee, DateTime weekDate, const QString& weekday) override
    {
        return m_hours.dayEvents(employee, weekDate, weekday);
    }
    db::EmployeeWeekRows week(const QString& employee, DateTime weekDate) override
    {
        return m_hours.week(employee, weekDate);
    }
    // A date with no events gives a default DateTime instead of an empty optional. A found end is
    // reduced with asTimeOfDay, as LastEndOfDay does.
    DateTime lastEndOfDay(const QString& employee, DateTime date) override
    {
        const std::optional<DateTime> end = m_hours.lastEndOfDay(employee, date);
        return end ? detail::asTimeOfDay(*end) : DateTime();
    }
    // This caches for the life of this source, which is one booking. Inside a batch the batch
    // caches too, so several bookings in one transaction read the lock once per employee.
    db::LockState workWeekLock(const QString& employee) override
    {
        if (!m_lock)
            m_lock = m_batch ? m_batch->workWeekLock(m_hours, employee) : m_hours.workWeekLock(employee);
        return *m_lock;
    }
    EmployeeWeek weekOfDate(const QString& employee, DateTime date) override
    {
        // A separate flag is needed because an empty m_assignment is itself a valid answer (no
        // assignment). Testing the optional would re-read the row on every call for such
        // employees.
        if (!m_assignmentRead) {
            m_assignment = m_batch ? m_batch->assignment(m_hours, employee) : m_hours.assignment(employee);
            m_assignmentRead = true;
        }
        return m_lookups.weekOfDate(m_assignment, date);
    }
    db::MasterFields master(const QString& employee, const QString& departmentField, const QString& payField) override
    {
        return m_lookups.master(m_hours, employee, departmentField, payField);
    }
    std::vector<TemplateEvent> templateEvents(const QString& weekTemplate, const QString& weekday,
                                              bool orderedByStart) override
    {
        return m_lookups.templateEvents(weekTemplate, weekday, orderedByStart);
    }
    std::optional<DateTime> expectedStart(const QString& weekTemplate, const QString& weekday) override
    {
        return m_lookups.expectedStart(weekTemplate, weekday);
    }
    bool useSetStart(const QString& employee) override { return m_lookups.useSetStart(employee); }
    bool hasComplexBreaks(const QString& weekTemplate) override { return m_lookups.hasComplexBreaks(weekTemplate); }
    // Unlike the other site reads, complex breaks are not cached by JobLookups; each call goes to
    // the site tables.
    std::optional<db::ComplexBreak> complexBreak(const QString& weekTemplate, DateTime lastEnd, DateTime start) override
    {
        return m_lookups.site().complexBreak(weekTemplate, lastEnd, start);
    }
    QString payCode(const QString& payDescription) override { return m_lookups.payCode(payDescription); }
    std::optional<QString> area(const QString& description) override { return m_lookups.area(description); }
    Limits limits() override { return m_lookups.limits(); }
    QString currentUser() override { return m_modules.currentUser; }
    DateTime now() override { return m_modules.clock().now(); }

private:
    db::DataModules& m_modules;
    JobLookups& m_lookups;
    db::EmployeeHours& m_hours;
    BookingBatch* m_batch;
    std::optional<db::LockState> m_lock;
    // Only set once m_assignment holds a read result, so "not read yet" and "read, none found"
    // stay distinct.
    bool m_assignmentRead = false;
    std::optional<db::EmployeeAssignment> m_assignment;
};

// Stages the booking's steps in the repository and writes them; a day row
// change is written with the events before it, so that every change of a
// day row has its own audit record.
void writeSteps(const DayBook& book, db::EmployeeHours& hours, db::UnitOfWork& unit)
{
    using Kind = DayBook::Step::Kind;
    // Steps are handled in the order the rules staged them. NewWeek and ChangeDay flush everything
    // staged so far at once. The other kinds are only staged and go out with the next flush or the
    // final apply.
    for (const DayBook::Step& step : book.steps()) {
        switch (step.kind) {
        case Kind::NewWeek: {
            // A NewWeek step must carry its work-week row; step.week.work is dereferenced without
            // a check.
            db::WorkWeek work = *step.week.work;
            std::vector<db::WeekDay> days = step.week.days;
            hours.insertWeek(work, days);
            hours.apply(unit);
            break;
        }
        case Kind::NewDay: {
            db::WeekDay day = step.day;
            hours.insertDay(day);
            break;
        }
        case Kind::ChangeDay:
            hours.updateDay(step.day);
            hours.apply(unit);
            break;
        case Kind::NewEvent: {
            db::HoursEvent event = step.event;
            hours.insertEvent(event);
            break;
        }
        case Kind::ChangeEvent:
            hours.updateEvent(step.event);
            break;
        case Kind::DeleteEvent:
            hours.deleteEvent(step.event);
            break;
        }
    }
    // Writes whatever was staged after the last flush. It is called even when the book has no
    // steps.
    hours.apply(unit);
}

// The reports that do not depend on the rows being committed: message-log
// lines, action items and messages to the operator.
void writeLogReports(ClockingContext& context, const BookingReports& reports)
{
    // Book calls this on both its success and failure paths, so these reports appear even when the
    // rows are rolled back.
    db::DataModules& modules = context.modules;
    for (const QString& line : reports.logLines)
        modules.messages().LogMessage(line);
    for (const ActionItemEntry& item : reports.actionItems)
        db::AddActionItem(modules, item.actionRequired, item.message, item.number);
    for (const QString& text : reports.operatorMessages)
        modules.operatorInterface().showMessage(QStringLiteral("Tolvex Data Centre"), text, Operator::Icon::Error);
    // weekStartReported lives in the context, so the bad Dayofweek line is logged once per
    // context, however many bookings report it.
    if (!reports.unknownWeekStart.isNull() && !context.weekStartReported) {
        context.weekStartReported = true;
        modules.messages().LogMessage(QStringLiteral("global.ini [Kelvra] Dayofweek \"%1\" is not a weekday; weeks "
                                                     "start on Monday")
                                          .arg(reports.unknownWeekStart));
    }
}

// The queue wraps the context's Synch list by reference. It is rebuilt when none exists or when it
// wraps a list other than context.synchList, compared by address.
SynchQueue& synchQueueOf(ClockingContext& context)
{
    if (!context.synchQueue || &context.synchQueue->list() != &context.synchList)
        context.synchQueue = std::make_shared<SynchQueue>(context.synchList);
    return *context.synchQueue;
}

// Queues days: the Synch list rows, and the staff numbers that were not
// marked yet in SynchList.ini, marked in one write. A file that cannot be
// written must not stop the hours being booked.
void queueDays(ClockingContext& context, const std::vector<SynchEntry>& entries)
{
    // Entries that add reports as already queued are skipped for marking. Example: A on two new
    // days plus B already marked gives unmarked = [A], written in one mark call.
    SynchQueue& queue = synchQueueOf(context);
    QStringList unmarked;
    try {
        const QString marks = context.modules.paths().sharedIni(QStringLiteral("SynchList.ini")).path();
        for (const SynchEntry& entry : entries) {
            // The mark is checked for every new entry, since a client may
            // have cleared it while entries still wait.
            if (queue.add(entry.employee, entry.weekDate, entry.date) && !queue.isMarked(marks, entry.employee) &&
                !unmarked.contains(entry.employee))
                unmarked << entry.employee;
        }
        // mark runs even with an empty list. Only Error is caught: rows added before a failure
        // stay queued, and other exceptions pass on.
        queue.mark(marks, unmarked);
    } catch (const Error& error) {
        context.modules.messages().LogMessage(error.message());
    }
}

// The days a commit is about to queue that are not queued yet go to the
// context's keeper before the commit.
void rememberBeforeCommit(ClockingContext& context, const std::vector<BookingReports>& all)
{
    // With no keeper set in the context, nothing is gathered.
    if (!context.rememberQueuedDays)
        return;
    SynchQueue& queue = synchQueueOf(context);
    std::vector<SynchEntry> fresh;
    for (const BookingReports& reports : all)
        for (const SynchEntry& entry : reports.synch)
            if (!queue.contains(entry.employee, entry.date) && std::find(fresh.begin(), fresh.end(), entry) == fresh.end())
                fresh.push_back(entry);
    // This runs before the commit. If the commit then fails, the days the keeper got are not
    // queued, because writeCommittedReports is skipped.
    if (!fresh.empty())
        context.rememberQueuedDays(fresh);
}

// The reports of committed rows: History and Synch list rows.
void writeCommittedReports(ClockingContext& context, const std::vector<BookingReports>& all)
{
    // Synch entries of all bookings are gathered so that queueDays marks SynchList.ini once for
    // the whole commit.
    std::vector<SynchEntry> synch;
    for (const BookingReports& reports : all) {
        for (const HistoryEntry& entry : reports.history)
            AddHistory(context, entry.employee, entry.from, entry.action, entry.to);
        synch.insert(synch.end(), reports.synch.begin(), reports.synch.end());
    }
    queueDays(context, synch);
}

} // namespace

Limits ReadLimits(const SitePaths& paths)
{
    // One read of the section; of a key written twice the first counts.
    const QList<QPair<QString, QString>> values = paths.globalIni().readSectionValues(SettingsSection);
    // Names match without regard to case. The first matching name decides even when its value does
    // not parse; the fallback is used then rather than a later duplicate.
    const auto integer = [&](const char* key, int fallback) {
        for (const auto& [name, value] : values) {
            if (name.compare(QLatin1String(key), Qt::CaseInsensitive) == 0)
                return parseProfileInteger(value).value_or(fallback);
        }
        return fallback;
    };
    Limits limits;
    limits.insertAllBreaks = integer("InsertAllBreaks", 0) != 0;
    // With no key, breaks may be 120 minutes long; the other limits default to 0. A nonzero
    // InsertAllBreaks means true.
    limits.maxAmountMins = integer("maxAmountMins", 120);
    limits.maxLunchMins = integer("maxlunchMins", 0);
    limits.deductMins = integer("DeductMins", 0);
    return limits;
}

// A fresh JobLookups replaces the context's for the scope. The destructor puts the previous one
// back, so nested scopes stack. A booking that still holds the shared pointer keeps its lookups
// alive past the scope.
JobScope::JobScope(ClockingContext& context) : m_context(context), m_previous(context.jobLookups)
{
    m_context.jobLookups = std::make_shared<JobLookups>(context.modules);
}

JobScope::~JobScope() { m_context.jobLookups = m_previous; }

JobLookups::JobLookups(db::DataModules& modules) : m_modules(modules), m_site(modules), m_keys(modules) {}

const Limits& JobLookups::limits()
{
    if (!m_limits)
        m_limits = ReadLimits(m_modules.paths());
    return *m_limits;
}

// Pay codes and areas load together. If a read throws, the flag stays false and the next call
// reads both again.
void JobLookups::loadCodes()
{
    if (m_codesLoaded)
        return;
    m_payCodes = m_site.payCodes();
    m_areas = m_site.areas();
    m_codesLoaded = true;
}

// Only the description asked for is trimmed; the stored description must match it exactly. A
// matching row with an empty code is skipped. Then the first default code is used, else empty
// text. Example: " Overtime " matches a row "Overtime".
QString JobLookups::payCode(const QString& payDescription)
{
    loadCodes();
    for (const db::PayCode& code : m_payCodes) {
        if (code.description == payDescription.trimmed() && !code.code.isEmpty())
            return code.code;
    }
    for (const db::PayCode& code : m_payCodes) {
        if (code.isDefault)
            return code.code;
    }
    return QString();
}

// The result keeps the untrimmed description. Example: area number "12", description "Yard" gives
// "12   Yard" (three spaces).
std::optional<QString> JobLookups::area(const QString& description)
{
    loadCodes();
    const QString wanted = description.trimmed();
    for (const db::Area& area : m_areas) {
        if (area.description == wanted)
            return area.number + QStringLiteral("   ") + description;
    }
    return std::nullopt;
}

// The three parts are joined with newlines so different triples cannot run into one key. The hours
// repository is used only on a miss.
db::MasterFields JobLookups::master(db::EmployeeHours& hours, const QString& employee, const QString& departmentField,
                                    const QString& payCodeField)
{
    const QString key = employee + u'\n' + departmentField + u'\n' + payCodeField;
    auto found = m_master.constFind(key);
    if (found != m_master.cend())
        return *found;
    return *m_master.insert(key, hours.master(employee, departmentField, payCodeField));
}

std::vector<TemplateEvent> JobLookups::templateEvents(const QString& weekTemplate, const QString& weekday,
                                                      bool orderedByStart)
{
    // Template and weekday are upper-cased, so names differing only in case share an entry. The
    // ordering flag is part of the key because the two orders give different lists.
    const QString key = weekTemplate.toUpper() + u'\n' + weekday.toUpper() + (orderedByStart ? u'1' : u'0');
    auto found = m_templateEvents.constFind(key);
    if (found != m_templateEvents.cend())
        return *found;
    std::vector<TemplateEvent> events;
    for (const db::DayTemplateEvent& row : m_site.dayEvents(weekTemplate, weekday, orderedByStart))
        events.push_back(templateEventOf(row));
    return *m_templateEvents.insert(key, events);
}

std::optional<DateTime> JobLookups::expectedStart(const QString& weekTemplate, const QString& weekday)
{
    const QString key = weekTemplate.toUpper() + u'\n' + weekday.toUpper();
    auto found = m_expectedStarts.constFind(key);
    if (found != m_expectedStarts.cend())
        return *found;
    // No template day, a day of zero hours, or an unparsable start text all give an empty
    // optional. That empty result is cached too, so the row is not read again.
    std::optional<DateTime> start;
    const std::optional<db::TemplateWeekDay> day = m_site.weekDay(weekTemplate, weekday);
    if (day && day->hours != 0) {
        const Result<DateTime> parsed = DateTime::parse(day->startText);
        if (parsed.ok())
            start = detail::asTimeOfDay(*parsed);
    }
    m_expectedStarts.insert(key, start);
    return start;
}

// The site-wide check is made once per lookups object. Employees answered false because no scheme
// sets a start are not cached; that answer is cheap.
bool JobLookups::useSetStart(const QString& employee)
{
    auto found = m_useSetStart.constFind(employee);
    if (found != m_useSetStart.cend())
        return *found;
    // Most sites have no scheme that asks for it; then no employee's scheme needs looking up.
    if (!m_anySchemeSetsStart) {
        try {
            m_anySchemeSetsStart = m_site.anySchemeSetsStart();
        } catch (const Error&) {
            // Ask the employee's scheme, whose own failure is reported (2062).
            m_anySchemeSetsStart = true;
        }
    }
    if (!*m_anySchemeSetsStart)
        return false;
    const bool use = wfOvertimeUseSetStart(m_modules, employee);
    m_useSetStart.insert(employee, use);
    return use;
}

// The set of templates is read once. The name is matched upper-cased after trailing blanks go, so
// "day1  " and "DAY1" both find an entry stored as "DAY1".
bool JobLookups::hasComplexBreaks(const QString& weekTemplate)
{
    if (!m_complexBreakTemplates)
        m_complexBreakTemplates = m_site.complexBreakTemplates();
    // ATEMPLATE is fixed-length text: trailing blanks do not count, as in the table's own comparison.
    QString name = weekTemplate;
    while (name.endsWith(u' '))
        name.chop(1);
    return m_complexBreakTemplates->contains(name.toUpper());
}

// The default template and the Dayofweek setting ("Monday" when absent) are read once. The
// employee's assigned template is used, else the default.
EmployeeWeek JobLookups::weekOfDate(const std::optional<db::EmployeeAssignment>& assignment, DateTime date)
{
    if (!m_defaultTemplate)
        m_defaultTemplate = m_modules.paths().DefaultWeekTemplate();
    if (!m_weekStartSetting) {
        m_weekStartSetting =
            m_modules.paths().globalIni().readString(QStringLiteral("Kelvra"), QStringLiteral("Dayofweek"),
                                                     QStringLiteral("Monday"));
    }
    rules::WeekInputs inputs;
    inputs.assignment = assignment;
    inputs.defaultTemplate = *m_defaultTemplate;
    inputs.weekStartSetting = *m_weekStartSetting;
    const QString name = assignment ? assignment->weekTemplate : *m_defaultTemplate;
    // contains is used because an empty optional is a cached answer (no cycle). Cycle weeks are
    // read only for templates that have a cycle.
    if (!m_cycles.contains(name))
        m_cycles.insert(name, m_site.cycle(name));
    inputs.cycle = m_cycles.value(name);
    if (inputs.cycle) {
        if (!m_cycleWeeks.contains(name))
            m_cycleWeeks.insert(name, m_site.cycleWeeks(name));
        inputs.cycleWeeks = m_cycleWeeks.value(name);
    }
    return rules::weekOfDate(inputs, date);
}

// A count below 1 becomes 1, so 0 commits after every booking. The batch installs itself in the
// context and remembers the one it replaced.
BookingBatch::BookingBatch(ClockingContext& context, int bookingsPerCommit)
    : m_context(context), m_previous(context.batch), m_bookingsPerCommit(std::max(bookingsPerCommit, 1))
{
    m_context.batch = this;
}

BookingBatch::BookingBatch(ClockingContext& context, int bookingsPerCommit, Detached)
    : m_context(context), m_previous(nullptr), m_detached(true), m_bookingsPerCommit(std::max(bookingsPerCommit, 1))
{
}

// Ending the batch commits what is pending. A detached batch clears the context only if the
// context still points at it, so it never overwrites another batch.
BookingBatch::~BookingBatch()
{
    commit();
    if (!m_detached)
        m_context.batch = m_previous;
    else if (m_context.batch == this)
        m_context.batch = nullptr;
}

// The first mark reports are kept. Example: 5 pending and mark 3 leave 3; a mark at or past the
// size does nothing.
void BookingBatch::dropReportsFrom(std::size_t mark)
{
    if (mark < m_pending.size())
        m_pending.erase(m_pending.begin() + std::ptrdiff_t(mark), m_pending.end());
}

bool BookingBatch::isOpen() const { return m_unit && m_unit->isOpen(); }

// Created on first use on the employee connection. After a failed commit the unit is reset, so the
// next booking opens a new one.
db::UnitOfWork& BookingBatch::unit()
{
    if (!m_unit)
        m_unit = std::make_unique<db::UnitOfWork>(m_context.modules, db::connection::Employee);
    return *m_unit;
}

// With the default of 50, the 50th booking since the last commit triggers the commit.
void BookingBatch::bookingDone(BookingReports reports)
{
    m_pending.push_back(std::move(reports));
    if (int(m_pending.size()) >= m_bookingsPerCommit)
        commit();
}

db::LockState BookingBatch::workWeekLock(db::EmployeeHours& hours, const QString& employee)
{
    auto found = m_locks.find(employee);
    if (found == m_locks.end())
        found = m_locks.emplace(employee, hours.workWeekLock(employee)).first;
    return found->second;
}

std::optional<db::EmployeeAssignment> BookingBatch::assignment(db::EmployeeHours& hours, const QString& employee)
{
    auto found = m_assignments.find(employee);
    if (found == m_assignments.end())
        found = m_assignments.emplace(employee, hours.assignment(employee)).first;
    return found->second;
}

// The unit is rolled back but kept. Pending reports are dropped, so their History and Synch rows
// never appear; their log lines were already written by Book.
void BookingBatch::rollback()
{
    m_locks.clear();
    m_assignments.clear();
    m_pending.clear();
    if (m_unit)
        m_unit->rollback();
}

// The per-transaction caches are cleared before anything else, so the next transaction reads locks
// and assignments afresh.
bool BookingBatch::commit()
{
    m_locks.clear();
    m_assignments.clear();
    if (!m_unit)
        return true;
    // Taken out before the commit, so a failure drops these reports and later bookings start a
    // fresh list.
    std::vector<BookingReports> pending = std::move(m_pending);
    m_pending.clear();
    rememberBeforeCommit(m_context, pending);
    try {
        m_unit->commit();
    } catch (const std::exception& error) {
        m_unit.reset();
        db::DataModules& modules = m_context.modules;
        db::AddActionItem(modules, QStringLiteral("Yes"),
                          detail::errorText(error) + QStringLiteral(" at ") + modules.clock().now().toDateTimeMinutesText(),
                          101);
        modules.messages().LogMessage(QString());
        return false;
    }
    writeCommittedReports(m_context, pending);
    return true;
}

BookingReports Book(ClockingContext& context, const QString& employee, bool directInsert,
                    const std::function<void(DayBook&)>& rules)
{
    db::DataModules& modules = context.modules;
    // Without job lookups, this booking gets its own, read afresh and gone with it.
    std::shared_ptr<JobLookups> lookups =
        context.jobLookups ? context.jobLookups : std::make_shared<JobLookups>(modules);
    BookingBatch* batch = context.batch;
    std::unique_ptr<db::UnitOfWork> own;
    if (!batch)
        own = std::make_unique<db::UnitOfWork>(modules, db::connection::Employee);
    db::UnitOfWork& unit = batch ? batch->unit() : *own;

    // Inside a batch the booking has a savepoint of its own, unless its
    // caller has one open around it (a clocking whose booking of hours is
    // part of its own: the caller rolls the whole clocking back); alone it
    // has the whole transaction.
    const bool ownSavepoint = batch && !unit.inBooking();
    if (ownSavepoint)
        unit.beginBooking();
    // The repository reads and writes through the unit's statements, so the rules see the rows
    // inside the booking's transaction.
    db::EmployeeHours hours(modules, lookups->keys(), unit.statements());
    DatabaseSource source(modules, *lookups, hours, batch);
    DayBook book(source, employee, directInsert);
    try {
        rules(book);
        writeSteps(book, hours, unit);
        if (ownSavepoint)
            unit.endBooking();
        if (own) {
            rememberBeforeCommit(context, {book.reports});
            own->commit();
        }
    } catch (...) {
        hours.discard();
        try {
            if (ownSavepoint)
                unit.failBooking();
            else if (own)
                own->rollback();
        } catch (const std::exception& error) {
            modules.messages().LogMessage(detail::errorText(error));
        }
        writeLogReports(context, book.reports);
        throw;
    }
    writeLogReports(context, book.reports);
    // Inside a batch, History and Synch wait for the batch's commit. Alone, the unit has already
    // committed, so they are written now.
    if (batch)
        batch->bookingDone(book.reports);
    else
        writeCommittedReports(context, {book.reports});
    return book.reports;
}

WriteOutcome EventWriter::WriteEvent(const EventToWrite& event, WriteOptions options)
{
    return engine::WriteEvent(m_context, event, options);
}

WriteOutcome WriteEvent(ClockingContext& context, const EventToWrite& event, WriteOptions options)
{
    // A blank employee books nothing and still counts as written.
    if (event.employee.trimmed().isEmpty())
        return WriteOutcome::Written;
    // The rules' result decides the outcome. An exception from Book passes on, so the result is
    // never read then.
    bool written = true;
    Book(context, event.employee, options.directInsert,
         [&](DayBook& book) { written = rules::writeEvent(book, event); });
    return written ? WriteOutcome::Written : WriteOutcome::Refused;
}

void UnPaid(ClockingContext& context, const QString& employee, const QString& dayTemplate, DateTime day,
            DateTime weekDate, DateTime expectedStart, DateTime originalStart)
{
    // Unlike Book, this catches the failure, reports it and returns; Book has already written the
    // booking's own log reports.
    try {
        Book(context, employee, false, [&](DayBook& book) {
            const DateTime date = day.date();
            const DateTime from = detail::asTimeOfDay(originalStart);
            const DateTime to = detail::asTimeOfDay(expectedStart);
            db::HoursEvent row;
            row.staffNo = employee;
            row.dayTemplate = dayTemplate;
            row.weekDate = weekDate.date();
            row.day = date;
            row.weekday = date.weekdayNameUpper();
            row.start = from;
            row.end = to;
            row.minutes = DateTime::minutesBetween(from, to);
            row.event = QStringLiteral("Unpaid Morning");
            // These flags are stored as text; readers testing them with isTrue ignore letter case.
            row.paid = QStringLiteral("false");
            row.breakFlag = QStringLiteral("TRUE");
            row.holiday = QStringLiteral("False");
            book.addEvent(row);
        });
    } catch (const std::exception& error) {
        reportEngineError(context.modules, detail::errorText(error), QStringLiteral("Error in UnPaid,2040"), 2040);
    }
}

void QueueDayForSynch(ClockingContext& context, const QString& staffNo, DateTime weekDate, DateTime date)
{
    // Unlike the Synch entries of a booking, this queues at once, without waiting for any commit.
    queueDays(context, {SynchEntry{staffNo, weekDate, date}});
}

void AddHistory(ClockingContext& context, const QString& employee, const QString& from, const QString& action,
                const QString& to)
{
    // The row's order is employee, from, to, action, which differs from the parameter order.
    context.history.addRow({employee, from, to, action});
}

DateTime LastEndOfDay(db::DataModules& modules, const QString& employee, DateTime date)
{
    db::SystemKeys keys(modules);
    // The repository is built without a unit of work's statements, unlike in Book, so it reads
    // outside any booking's transaction.
    db::EmployeeHours hours(modules, keys);
    const std::optional<DateTime> end = hours.lastEndOfDay(employee, date);
    return end ? detail::asTimeOfDay(*end) : DateTime();
}

} // namespace pendrel::engine
