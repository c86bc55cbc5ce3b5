/*
 * Writes a recovery to the employee databases one employee at a time, and RunRecovery ties the
 * whole flow together. RunRecovery pairs or takes the events, lists the old ones, applies the
 * caller's ticks and checks the given ends. It runs RecreateEvents only when asked and nothing was
 * unmatched. RecreateEvents first makes a temp manual update file and marks every employee in
 * SynchList.ini, then hands each staff number to Run::employee. That method opens the employee's
 * database, takes a work-week lock and, inside one booking batch, deletes the ticked old events
 * and books the new ones through the engine. The batch commits only if the events still match the
 * listing. The first failure stops the run, and later employees are reported as not reached; at
 * the end the temp file is copied to a free update file name.
 */
#include "RecoverEvents.h"

#include "DatabaseClockingWriter.h"
#include "app/Clock.h"
#include "app/Error.h"
#include "app/MessageLog.h"
#include "app/SitePaths.h"
#include "app/TextFiles.h"
#include "db/DataModules.h"
#include "db/EmployeeDatabases.h"
#include "db/EmployeeHours.h"
#include "db/RecoverEventRepository.h"
#include "db/UnitOfWork.h"
#include "engine/Breaks.h"
#include "engine/ClockingContext.h"
#include "engine/EventWriter.h"
#include "engine/SynchQueue.h"

#include <QFile>
#include <algorithm>
#include <limits>

namespace pendrel::intake {

namespace {

using Kind = RecoverEmployeeOutcome::Kind;

QString errorText(const std::exception& error)
{
    // The application's Error gives its message; any other exception falls back to what(), read as
    // local 8-bit text.
    if (const auto* e = dynamic_cast<const Error*>(&error))
        return e->message();
    return QString::fromLocal8Bit(error.what());
}

// The product name of the audit records while the recovery runs.
class ProductScope {
public:
    // While the scope lives, audit records carry RecoverProduct. The previous product name is
    // restored when it ends, even on an exception.
    explicit ProductScope(db::DataModules& modules) : m_modules(modules), m_previous(modules.product)
    {
        modules.product = RecoverProduct;
    }
    ~ProductScope() { m_modules.product = m_previous; }

private:
    db::DataModules& m_modules;
    QString m_previous;
};

// Our work-week lock on one employee, removed (and struck off the notes)
// when the scope ends, whatever happened.
class RecoverLock {
public:
    RecoverLock(db::DataModules& modules, const db::LockNotes& notes, QString database, QString staffNo, QString user)
        : m_modules(modules), m_notes(notes), m_database(std::move(database)), m_staffNo(std::move(staffNo)),
          m_user(std::move(user))
    {
    }
    ~RecoverLock()
    {
        // Only a lock this scope set is removed. The note is struck only when the removal
        // succeeds.
        if (!m_set)
            return;
        if (db::RemoveOwnLock(m_modules, m_staffNo, db::WorkWeekLock, m_user) && m_notes.forget)
            m_notes.forget(m_database, m_staffNo);
    }
    // Nothing when the lock is ours; else who holds the employee (a lock
    // row besides ours, whether it was there before or came meanwhile).
    std::optional<QString> take()
    {
        // The note is written before the lock is set and struck again if setting fails, so a note
        // is never left without a lock.
        if (m_notes.remember)
            m_notes.remember(m_database, m_staffNo, m_user);
        if (!db::SetLock(m_modules, m_staffNo, db::WorkWeekLock, m_user)) {
            if (m_notes.forget)
                m_notes.forget(m_database, m_staffNo);
            throw Error(QStringLiteral("The record lock of %1 could not be set").arg(m_staffNo));
        }
        // After this point our lock stays set even when another holder is reported, so the
        // destructor still removes it.
        m_set = true;
        return db::OtherLockHolder(m_modules, m_staffNo, db::WorkWeekLock, m_user);
    }

private:
    db::DataModules& m_modules;
    const db::LockNotes& m_notes;
    QString m_database, m_staffNo, m_user;
    bool m_set = false;
};

std::vector<db::RecoverEvent> byKey(std::vector<db::RecoverEvent> events)
{
    // The events are sorted by key so that two reads can be compared whatever order they came back
    // in.
    std::sort(events.begin(), events.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
    return events;
}

engine::ClockingPair pairOf(const RecoverEventToCreate& e, const RecoverSettings& settings, const QString& costCentre)
{
    engine::ClockingPair pair;
    pair.employee = e.staffNo;
    // The clocking writer's rule for an IN and its OUT, on the raw times: the
    // event day is the To date, start and end are times of day, and the
    // engine splits a pair whose To lies on a later date at midnight.
    engine::SetPairTimes(pair, e.from, e.to);
    pair.departmentField = settings.departmentField;
    pair.payCodeField = settings.payCodeField;
    pair.locationCostCentre = costCentre;
    pair.area = e.area;
    pair.monitorLocation = settings.monitorLocation;
    pair.setStartToExpected = settings.setStartToExpected;
    pair.breaks = settings.breaks;
    return pair;
}

engine::EventToWrite honourEventOf(const RecoverEventToCreate& e, const RecoverSettings& settings,
                                   const QString& costCentre)
{
    engine::EventToWrite event;
    event.employee = e.staffNo;
    // The event day is the From date, and start and end are times of day. A To on a later date
    // keeps only its time.
    event.day = e.from.date();
    event.start = e.from.timePart();
    event.end = e.to.timePart();
    event.event = e.event;
    event.eventClass = e.eventClass;
    event.paid = e.paid;
    event.breakFlag = e.breakFlag;
    event.payCategory = e.payCategory;
    event.code = e.payCode;
    event.jobCode = e.jobCode;
    // The Honour path always allows an unpaid morning, while the clocking path leaves that to the
    // engine.
    event.allowUnpaidMorning = true;
    event.setStartToExpected = settings.setStartToExpected;
    event.monitorLocation = settings.monitorLocation;
    event.departmentField = settings.departmentField;
    event.payCodeField = settings.payCodeField;
    event.area = e.area;
    event.locationCostCentre = costCentre;
    return event;
}

struct Run {
    engine::ClockingContext& context;
    const RecoverInputs& inputs;
    const EventViewer& viewer;
    const RecoverSettings& settings;
    const RecreateOptions& options;
    RecoverDatabases databases;
    // position counts the writes done so far across all employees, and count is the total number
    // of events to create, so progress runs over the whole recovery.
    int position = 0;
    int count = 0;

    db::DataModules& modules() { return context.modules; }

    // Writes one event to create through the engine inside the open batch;
    // returns the days it queued. Throws what the engine throws.
    std::vector<engine::SynchEntry> write(const RecoverEventToCreate& e, const QString& costCentre)
    {
        // Progress is reported before the booking, so the text names the event being written.
        if (options.progress)
            options.progress(e.staffNo + u' ' + e.from.toDateTimeMinutesText(), position, count);
        ++position;
        engine::BookingReports reports;
        if (viewer.mode() == RecoverMode::Clocks) {
            const engine::ClockingPair pair = pairOf(e, settings, costCentre);
            reports = engine::Book(context, e.staffNo, false,
                                   [&](engine::DayBook& book) { engine::rules::bookPair(book, pair, context.debugMode); });
        } else {
            engine::EventToWrite event = honourEventOf(e, settings, costCentre);
            reports = engine::Book(context, e.staffNo, false, [&](engine::DayBook& book) {
                // The week template and week date are looked up inside the booking, from the
                // book's own source, for the event's day.
                const engine::EmployeeWeek week = book.source().weekOfDate(e.staffNo, event.day);
                event.dayTemplate = week.weekTemplate;
                event.weekDate = week.weekDate;
                engine::rules::writeEvent(book, event);
            });
        }
        return reports.synch;
    }

    // The employee's location cost centre for the engine: the location of
    // the tempIn row while locations are monitored, else empty.
    QString costCentre(db::UnitOfWork& unit, const QString& staffNo)
    {
        // Without location monitoring no tempIn lookup is made, and the cost centre stays empty.
        if (!settings.monitorLocation)
            return {};
        db::SystemKeys keys(modules());
        db::EmployeeHours hours(modules(), keys, unit.statements());
        const std::optional<db::Location> location = hours.location(staffNo);
        return location ? location->location : QString();
    }

    RecoverEmployeeOutcome employee(const QString& staffNo)
    {
        RecoverEmployeeOutcome outcome;
        outcome.staffNo = staffNo;
        QString database;
        try {
            // A database that cannot be located or opened fails this employee before any lock is
            // taken.
            database = databases.of(staffNo);
            if (!databases.openEmployee(database))
                return failed(outcome, QStringLiteral("the employee database %1 does not open").arg(database));
        } catch (const std::exception& error) {
            return failed(outcome, errorText(error));
        }
        const QString user = modules().currentUser;
        // The lock is declared before the batch, so the batch is destroyed first and the lock is
        // removed only after the rollback or commit.
        RecoverLock lock(modules(), options.lockNotes, database, staffNo, user);
        try {
            if (const std::optional<QString> holder = lock.take()) {
                outcome.kind = Kind::Locked;
                outcome.text = QStringLiteral("%1 is locked by %2 and was left as it is").arg(staffNo, *holder);
                return outcome;
            }
        } catch (const std::exception& error) {
            return failed(outcome, errorText(error));
        }
        // The batch is given std::numeric_limits<int>::max() as its second argument.
        engine::BookingBatch batch(context, std::numeric_limits<int>::max());
        try {
            if (!inUnit(batch, outcome, database)) {
                batch.rollback();
                return outcome;
            }
        } catch (const std::exception& error) {
            // After a rollback nothing of this employee was kept, so the counts and queued days
            // are reset before the failure is reported.
            batch.rollback();
            outcome.deleted = 0;
            outcome.created = 0;
            outcome.queuedDays.clear();
            return failed(outcome, errorText(error));
        }
        return outcome;
    }

    // The unit of work of one employee; false (with the outcome's kind) when
    // it must not commit. Throws Error.
    bool changedSinceListing(const std::vector<db::RecoverEvent>& now, RecoverEmployeeOutcome& outcome)
    {
        // A staff number missing from the listing compares as an empty list. The function returns
        // true when the events changed, after setting Changed and zeroing the counts.
        if (byKey(now) == byKey(viewer.listing().read.value(outcome.staffNo)))
            return false;
        outcome.kind = Kind::Changed;
        outcome.text = QStringLiteral("the events of %1 changed after they were listed; %1 was left as it is, "
                                      "list the events again")
                           .arg(outcome.staffNo);
        outcome.deleted = 0;
        outcome.created = 0;
        outcome.queuedDays.clear();
        return true;
    }

    bool inUnit(engine::BookingBatch& batch, RecoverEmployeeOutcome& outcome, const QString& database)
    {
        const QString& staffNo = outcome.staffNo;
        const OldEventListing& listing = viewer.listing();
        // The engine books a pair over one midnight at most and reports the
        // others without writing them: here that would delete the old events
        // and write nothing in their place.
        for (const RecoverEventToCreate& e : viewer.events()) {
            // Every event of the employee is checked before anything is deleted. For example,
            // 07/03 22:00 to 08/03 06:00 is one whole day apart and passes, while an end on 09/03
            // throws.
            if (e.staffNo == staffNo && (e.to < e.from || e.to.wholeDays() - e.from.wholeDays() > 1))
                throw Error(QStringLiteral("the event from %1 to %2 cannot be booked (it must end after it starts, "
                                           "by the next day)")
                                .arg(e.from.toDateTimeMinutesText(), e.to.toDateTimeMinutesText()));
        }
        db::UnitOfWork& unit = batch.unit();
        db::RecoverEventRepository repository(modules());
        // The first check reads inside the unit of work, before any deletion.
        const std::vector<db::RecoverEvent> now =
            repository.readForDeletion(unit, staffNo, listing.firstDay, listing.lastDay);
        if (changedSinceListing(now, outcome))
            return false;
        engine::BookingReports reports;
        for (const OldEventRow& row : listing.rows) {
            // A ticked row is counted only when its delete goes through. Only rows deleted that
            // way queue their day and get a history line.
            if (!row.ticked || row.event.staffNo != staffNo || !repository.deleteEvent(row.event.key))
                continue;
            reports.synch.push_back({staffNo, row.event.weekDate, row.event.day});
            reports.history.push_back(
                {staffNo, row.event.from.toTimeDateText(), DeletedAction, row.event.to.toTimeDateText()});
            ++outcome.deleted;
        }
        // The deletions are applied before the new events are booked.
        repository.apply(unit);
        const QString centre = costCentre(unit, staffNo);
        for (const RecoverEventToCreate& e : viewer.events()) {
            if (e.staffNo != staffNo)
                continue;
            for (const engine::SynchEntry& day : write(e, centre))
                if (std::find(reports.synch.begin(), reports.synch.end(), day) == reports.synch.end())
                    reports.synch.push_back(day);
            reports.history.push_back({staffNo, e.from.toTimeDateText(),
                                       viewer.mode() == RecoverMode::Honour ? QStringLiteral("Honour event added")
                                                                            : RecoveredAction,
                                       e.to.toTimeDateText()});
            ++outcome.created;
        }
        outcome.queuedDays = reports.synch;
        batch.bookingDone(std::move(reports));
        if (options.beforeCommit)
            options.beforeCommit(staffNo);
        // What others committed since this unit began is not visible inside
        // it: a last look from outside, so that a booking made meanwhile (the
        // running server's) is not deleted unseen or doubled.
        databases.pointRecover(database);
        // The unit is not committed yet, so this outside read should still match the listing. Any
        // difference is a change made by someone else since the listing, and the caller then rolls
        // back.
        if (changedSinceListing(repository.listEvents(staffNo, listing.firstDay, listing.lastDay), outcome))
            return false;
        // A commit that fails throws, so the caller rolls back and reports the employee as Failed.
        if (!batch.commit())
            throw Error(QStringLiteral("the changes of %1 could not be committed").arg(staffNo));
        outcome.kind = Kind::Done;
        return true;
    }

    RecoverEmployeeOutcome failed(RecoverEmployeeOutcome& outcome, const QString& text)
    {
        outcome.kind = Kind::Failed;
        outcome.text = text;
        return outcome;
    }
};

// The staff numbers to work on: the selected employees in their order,
// then any other staff number of a ticked row or an event to create.
QStringList employeesToRecover(const RecoverInputs& inputs, const EventViewer& viewer)
{
    // A staff number gets a place only for a ticked old row or an event to create. A selected
    // employee with neither is not worked on. For example, selected A and B with ticked rows of C
    // and A and events of B give the order A, B, C.
    QStringList wanted;
    for (const OldEventRow& row : viewer.listing().rows)
        if (row.ticked && !wanted.contains(row.event.staffNo))
            wanted << row.event.staffNo;
    for (const RecoverEventToCreate& e : viewer.events())
        if (!wanted.contains(e.staffNo))
            wanted << e.staffNo;
    QStringList order;
    for (const RecoverEmployee& employee : inputs.employees)
        if (wanted.contains(employee.staffNo) && !order.contains(employee.staffNo))
            order << employee.staffNo;
    for (const QString& staffNo : wanted)
        if (!order.contains(staffNo))
            order << staffNo;
    return order;
}

} // namespace

RecoverSettings RecoverSettings::read(const SitePaths& paths)
{
    const WriterSettings writer = WriterSettings::read(paths);
    RecoverSettings settings;
    settings.departmentField = writer.departmentField;
    settings.payCodeField = writer.payField;
    settings.monitorLocation = writer.monitorLocation;
    settings.setStartToExpected = writer.setStartToExpected;
    // BreaksCheck defaults to true when Abreak.ini does not set it.
    settings.breaks.listBreaksOn = paths.sharedIni(QStringLiteral("Abreak.ini"))
                                       .readBool(QStringLiteral("Settings"), QStringLiteral("BreaksCheck"), true);
    settings.breaks.breakList = engine::ReloadBreakList(paths);
    // The other break values are fixed here and not read from any file.
    settings.breaks.simpleBreakOn = false;
    settings.breaks.breakAfter = 120;
    settings.breaks.breakLength = 15;
    return settings;
}

QStringList RecoverOutcome::done() const
{
    QStringList list;
    for (const RecoverEmployeeOutcome& e : employees)
        if (e.kind == RecoverEmployeeOutcome::Kind::Done)
            list << e.staffNo;
    return list;
}

QStringList RecoverOutcome::untouched() const
{
    QStringList list;
    // Untouched covers every kind other than Done: Locked, Changed, Failed and NotRun.
    for (const RecoverEmployeeOutcome& e : employees)
        if (e.kind != RecoverEmployeeOutcome::Kind::Done)
            list << e.staffNo;
    return list;
}

RecoverOutcome RecreateEvents(engine::ClockingContext& context, const RecoverInputs& inputs, const EventViewer& viewer,
                              const RecoverSettings& settings, const RecreateOptions& options)
{
    db::DataModules& modules = context.modules;
    MessageLog& log = modules.messages();
    RecoverOutcome outcome;
    const QString folder = modules.paths().timeDataFolder() + QStringLiteral("manualUp/");
    const DateTime today = modules.clock().now();
    try {
        // The temp file is created empty before any employee is touched, so a folder or file
        // failure stops with nothing changed.
        ensureFolder(folder);
        outcome.tempFile = ManualTempFileName(folder, today);
        appendToFile(outcome.tempFile, {});
    } catch (const Error& error) {
        outcome.stopped = true;
        outcome.stopText = error.message() + QStringLiteral("; nothing was changed");
        log.LogMessage(outcome.stopText);
        return outcome;
    }

    // Every employee to recover marked in SynchList.ini in one write, as the
    // view marks its selection: the days each commit queues then need no
    // write of the file of their own.
    const QStringList staff = employeesToRecover(inputs, viewer);
    try {
        // A failed mark is only logged, and the recovery goes on.
        engine::SynchQueue(context.synchList).mark(modules.paths().sharedIni(QStringLiteral("SynchList.ini")).path(), staff);
    } catch (const Error& error) {
        log.LogMessage(error.message());
    }
    ProductScope product(modules);
    engine::JobScope scope(context);
    Run run{context, inputs, viewer, settings, options, RecoverDatabases(modules, inputs.database)};
    run.count = int(viewer.events().size());
    for (const QString& staffNo : staff) {
        // After a stop, each remaining staff number is recorded as NotRun without being opened.
        if (outcome.stopped) {
            outcome.employees.push_back({staffNo, Kind::NotRun, QStringLiteral("not reached"), 0, 0, {}});
            continue;
        }
        RecoverEmployeeOutcome employee = run.employee(staffNo);
        // Manual update lines are written only for employees whose changes were committed. A
        // failed write is logged, and the commit stands.
        if (employee.kind == Kind::Done) {
            QByteArray lines;
            for (const RecoverEventToCreate& e : viewer.events())
                if (e.staffNo == staffNo)
                    for (const QString& line : ManualUpdateLines(e))
                        lines += (line + QStringLiteral("\r\n")).toLatin1();
            try {
                appendToFile(outcome.tempFile, lines);
            } catch (const Error& error) {
                log.LogMessage(error.message() + QStringLiteral("; the recovered events of ") + staffNo +
                               QStringLiteral(" are committed but not in the manual update file"));
            }
        } else if (employee.kind == Kind::Failed) {
            // Only Failed stops the run. Locked and Changed are logged, and the run moves on to
            // the next employee.
            outcome.stopped = true;
        } else {
            log.LogMessage(QStringLiteral("Recover: ") + employee.text);
        }
        outcome.employees.push_back(std::move(employee));
        if (outcome.stopped) {
            const QStringList done = outcome.done();
            outcome.stopText = QStringLiteral("The recovery stopped at %1: %2. Recovered: %3")
                                   .arg(staffNo, outcome.employees.back().text,
                                        done.isEmpty() ? QStringLiteral("nobody") : done.join(QStringLiteral(", ")));
            log.LogMessage(outcome.stopText);
        }
        // Events are pumped after each employee so the interface stays live during a long run.
        modules.pumpEvents();
    }
    int deleted = 0;
    int created = 0;
    for (const RecoverEmployeeOutcome& e : outcome.employees) {
        deleted += e.deleted;
        created += e.created;
    }
    log.LogMessage(QStringLiteral("Recover: %1 of %2 employee(s) recovered, %3 old event(s) deleted, %4 event(s) written")
                       .arg(outcome.done().size())
                       .arg(outcome.employees.size())
                       .arg(deleted)
                       .arg(created));
    outcome.updateFile = ManualUpdateFileName(folder, today);
    // The update file name was chosen free, so the copy normally has no file in its way. If the
    // copy fails, the name is cleared so callers see that there is no update file.
    if (!QFile::copy(outcome.tempFile, outcome.updateFile)) {
        log.LogMessage(QStringLiteral("Cannot copy %1 to %2").arg(outcome.tempFile, outcome.updateFile));
        outcome.updateFile.clear();
    }
    return outcome;
}

RecoverRun RunRecovery(engine::ClockingContext& context, Operator& operatorInterface, const RecoverRequest& request,
                       const RecoverSettings& settings, const RecreateOptions& options)
{
    RecoverRun run;
    // A stop during pairing or Honour selection returns before any old events are read.
    const PairOutcome paired = request.inputs.mode == RecoverMode::Clocks
                                   ? PairClockings(request.inputs, operatorInterface, request.ends)
                                   : HonourRecovery(request.inputs);
    if (paired.stopped) {
        run.stopped = paired.stopped;
        return run;
    }
    // An Error thrown while listing the old events is not caught here and leaves RunRecovery.
    run.viewer = std::make_unique<EventViewer>(request.inputs.mode, paired.events,
                                               ListOldEvents(context.modules, request.inputs, paired.events));
    // keep unticks and drop ticks, with drop applied second, so a key in both lists ends up
    // ticked. A key that matches no listed event is reported.
    for (const int key : request.keep)
        if (!run.viewer->setTicked(key, false))
            run.unknownKeys << QString::number(key);
    for (const int key : request.drop)
        if (!run.viewer->setTicked(key, true))
            run.unknownKeys << QString::number(key);
    for (const UnpairedEnd& end : request.ends) {
        const bool taken = std::any_of(paired.events.begin(), paired.events.end(), [&](const RecoverEventToCreate& e) {
            // A given end counts as used only when an event has exactly that clocking as From and
            // that end as To.
            return e.staffNo == end.staffNo && e.from == end.clocking && e.to == end.end;
        });
        if (!taken)
            run.unusedEnds << end.staffNo + u' ' + end.clocking.toDateTimeMinutesText();
    }
    // With any unknown key or unused end the viewer is returned without writing, so the caller can
    // look at it.
    if (request.apply && run.unknownKeys.isEmpty() && run.unusedEnds.isEmpty())
        run.outcome = RecreateEvents(context, request.inputs, *run.viewer, settings, options);
    return run;
}

} // namespace pendrel::intake
