/*
 * Reads queued hours edits and synch-file events, checks them, and books them into employee
 * databases through the booking engine. runDeletions runs first: it applies queued deletions per
 * database and records which staff numbers were read and which failed. queuedEntries then holds
 * back the inserts of those staff through holdsBack, and fileEntries converts file events.
 * insertAll books the accepted entries by database in slices of BookingsPerCommit, writing a mark
 * in the same savepoint as each event so that a later pass or another process does not book it
 * twice. Queue rows are removed only after their outcome is known. Employee links and the open
 * database are cached per object.
 */
#include "QueuedEvents.h"

#include "app/Clock.h"
#include "app/Error.h"
#include "app/ListModel.h"
#include "app/MessageLog.h"
#include "app/SitePaths.h"
#include "db/ActionItems.h"
#include "db/DataModules.h"
#include "db/EmployeeDatabases.h"
#include "db/EmployeeHours.h"
#include "db/SynchQueueRepository.h"
#include "db/SystemKeys.h"
#include "db/UnitOfWork.h"
#include "engine/ClockingContext.h"
#include "engine/EventWriter.h"
#include "engine/Templates.h"

#include <QCryptographicHash>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <map>
#include <limits>

namespace pendrel::synch {

namespace {

// Used both as the source text and the last column of each clockings row added by quickEditRows.
const QString QuickEdit = QStringLiteral("Quick Edit");

QString optionalTime(const std::optional<DateTime>& time)
{
    return time ? time->toTimeText() : QString();
}

QString optionalDate(const std::optional<DateTime>& date)
{
    return date ? date->toDateText() : QString();
}

// Prefers the message of the program's own Error type, and otherwise decodes what() from the local
// 8-bit encoding.
QString errorText(const std::exception& error)
{
    if (const auto* own = dynamic_cast<const Error*>(&error))
        return own->message();
    return QString::fromLocal8Bit(error.what());
}

// The widths of the TempHrs columns the entry's texts go to.
struct Width {
    const char* name;
    qsizetype width;
};

} // namespace

// The eleven texts in TempHrs column order. An end at or past one whole day shows as "24:00", and
// a null week date shows as "0".
QStringList EventEntry::columns() const
{
    return {staffNo,
            optionalTime(start),
            end ? (end->days() >= 1.0 ? QStringLiteral("24:00") : end->toTimeText()) : QString(),
            costCentre,
            optionalDate(date),
            weekDate.isNull() ? QStringLiteral("0") : weekDate.toDateText(),
            weekTemplate,
            database,
            costCode,
            jobCode,
            paidBreak};
}

// Reduces start and end to times of day, keeping midnight at the end of a day as 24:00. An end of
// exactly 1.0 days stays 1.0. With a start of 22:00 and an end of 00:00, e is 0 while s is above
// 0, so the end becomes 1.0 (24:00). A start and end both at 00:00 stay 0.
DateTime EndOfEvent(DateTime start, DateTime end)
{
    const DateTime s = start.timePart();
    // Only an end of exactly one whole day (days at least 1, fewer than 2 whole days, no time
    // part) is kept as 1.0. Any other end keeps just its time part.
    const DateTime e = end.days() >= 1.0 && end.wholeDays() < 2 && end.timeOfDay() == 0.0 ? DateTime::fromDays(1.0)
                                                                                           : end.timePart();
    if (e.timeOfDay() == 0.0 && e.days() < 1.0 && s.timeOfDay() > 0.0)
        return DateTime::fromDays(1.0);
    return e;
}

// Returns the first problem found, prefixed by where, or an empty string when the entry can be
// booked. Missing fields are tested before the time order, which uses EndOfEvent just as the
// booking does.
QString EntryProblem(const EventEntry& entry, const QString& where)
{
    if (entry.staffNo.trimmed().isEmpty())
        return where + QStringLiteral(": no staff number");
    if (!entry.date)
        return where + QStringLiteral(": no date");
    if (!entry.start)
        return where + QStringLiteral(": no start time");
    if (!entry.end)
        return where + QStringLiteral(": no end time");
    const DateTime start = entry.start->timePart();
    const DateTime end = EndOfEvent(*entry.start, *entry.end);
    if (end < start)
        return where + QStringLiteral(": the end %1 is before the start %2").arg(end.toTimeText(), start.toTimeText());
    // Widths pair with values by index: cost centre 150, cost code 100, job code 55, template 100.
    // A 151-character cost centre gives "the cost centre is longer than 150 characters".
    const Width widths[] = {{"cost centre", 150}, {"cost code", 100}, {"job code", 55}, {"template", 100}};
    const QString values[] = {entry.costCentre, entry.costCode, entry.jobCode, entry.weekTemplate};
    for (int i = 0; i < 4; ++i) {
        if (values[i].size() > widths[i].width)
            return where + QStringLiteral(": the %1 is longer than %2 characters")
                               .arg(QLatin1String(widths[i].name))
                               .arg(widths[i].width);
    }
    if (entry.staffNo.size() > 20)
        return where + QStringLiteral(": the staff number is longer than 20 characters");
    return {};
}

// Joining with 0x1f keeps ["a","bc"] and ["ab","c"] apart. The result is the first 20 of SHA-1's
// 40 hex digits.
QString ValuesDigest(const QStringList& values)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(values.join(QChar(0x1f)).toUtf8(), QCryptographicHash::Sha1).toHex().left(20));
}

EventEntry EntryOfQueuedInsert(const db::QueuedInsert& row, const QString& database, DateTime weekDate,
                               const QString& weekTemplate)
{
    EventEntry entry;
    entry.staffNo = row.staffNo;
    // Times keep only their time part and the date only its date part. A missing field stays
    // nullopt, and EntryProblem reports it.
    entry.start = row.start ? std::optional<DateTime>(row.start->timePart()) : std::nullopt;
    entry.end = row.end ? std::optional<DateTime>(row.end->timePart()) : std::nullopt;
    entry.costCentre = row.costArea;
    entry.date = row.date ? std::optional<DateTime>(row.date->date()) : std::nullopt;
    entry.weekDate = weekDate;
    entry.weekTemplate = weekTemplate;
    entry.database = database;
    entry.costCode = row.costCode;
    entry.jobCode = row.jobCode;
    entry.paidBreak = row.paidBreak;
    entry.origin.kind = EventOrigin::Kind::Queue;
    // The origin keeps the queue row's exact key, date, start and end so that removeFromQueue can
    // name the same row later.
    entry.origin.source = QueueSource;
    entry.origin.queueKey = row.key;
    entry.origin.queueDate = row.date;
    entry.origin.queueStart = row.start;
    entry.origin.queueEnd = row.end;
    // The digest uses the full date-time texts of the row, not the trimmed entry values, so any
    // change to a row under the same key gives a new mark.
    const auto exact = [](const std::optional<DateTime>& t) { return t ? t->toDateTimeText() : QString(); };
    // The mark has the form "<staff> <key> <digest>". The staff number and key keep marks of
    // different rows apart.
    entry.origin.item = row.staffNo + u' ' + QString::number(row.key) + u' ' +
                        ValuesDigest({exact(row.date), exact(row.start), exact(row.end), row.costArea, row.costCode,
                                      row.jobCode, row.paidBreak});
    return entry;
}

EventEntry EntryOfFileEvent(const SynchFileEvent& event, const QString& database, const QString& weekTemplate)
{
    EventEntry entry;
    entry.staffNo = event.staffNo;
    entry.start = event.start.timePart();
    entry.end = event.end.timePart();
    entry.costCentre = event.area;
    entry.date = event.date.date();
    entry.weekDate = event.weekDate.date();
    // A blank template on the event falls back to the template that was looked up for its date.
    entry.weekTemplate = event.weekTemplate.trimmed().isEmpty() ? weekTemplate : event.weekTemplate;
    entry.database = database;
    entry.origin.kind = EventOrigin::Kind::File;
    entry.origin.source = QStringLiteral("file:") + event.source.file;
    entry.origin.file = event.source.file;
    entry.origin.section = event.source.section;
    entry.origin.values = event.source.values;
    QStringList values;
    // Keys are upper-cased before digesting, so a change only in key case keeps the same mark.
    // Values keep their case.
    for (const auto& [key, value] : event.source.values)
        values << key.toUpper() << value;
    entry.origin.item = event.source.section + u' ' + ValuesDigest(values);
    return entry;
}

QueuedEvents::QueuedEvents(engine::ClockingContext& context, ListModel* clockings)
    : m_context(context), m_clockings(clockings), m_repository(std::make_unique<db::SynchQueueRepository>(context.modules))
{
}

QueuedEvents::~QueuedEvents() = default;

// The cached name counts only while the Employee connection is still open, otherwise the database
// is reopened. m_database changes only after a successful open.
bool QueuedEvents::openDatabase(const QString& database)
{
    if (database == m_database && m_context.modules.connections().isOpen(db::connection::Employee))
        return true;
    if (!db::OpenEmployeeDatabase(m_context.modules, database))
        return false;
    m_database = database;
    return true;
}

// The employee database of a staff number: its t_hrLnk row's, else the
// queue row's own (nothing else to go by), else "INVALID DATABASE".
QString QueuedEvents::databaseOf(const QString& staffNo, const QString& ownDatabase)
{
    // Employee links are read once, on first use, and reused for every later lookup by this
    // object.
    if (!m_links) {
        m_links = std::make_unique<db::EmployeeLinks>();
        m_links->read(m_context.modules);
    }
    const QString database = m_links->database(staffNo);
    // The queue row's own database is used only when the link gives InvalidDatabase and the row
    // names one.
    if (database == db::InvalidDatabase && !ownDatabase.trimmed().isEmpty())
        return ownDatabase.trimmed();
    return database;
}

// Runs before the inserts are read. The deletions of a staff number that has inserts go to the
// database of that staff number's first insert row. Staff numbers read here go into
// m_deletionsRead so that holdsBack can tell later arrivals apart.
void QueuedEvents::runDeletions()
{
    db::SynchQueueRepository repository(m_context.modules);
    // The staff numbers with insert rows, in the database of their first row.
    QStringList staffNumbers;
    QHash<QString, QString> databases;
    for (const db::QueuedInsert& row : repository.pendingInserts()) {
        if (staffNumbers.contains(row.staffNo))
            continue;
        staffNumbers << row.staffNo;
        databases.insert(row.staffNo, databaseOf(row.staffNo, row.database));
    }
    // Grouped by database, in the order they came.
    QStringList order;
    // The map looks databases up, and order keeps them in the order first seen, because std::map
    // iterates in sorted order.
    std::map<QString, std::vector<db::QueuedDelete>> groups;
    const auto add = [&](const db::QueuedDelete& request, const QString& database) {
        if (!groups.count(database))
            order << database;
        groups[database].push_back(request);
    };
    for (const QString& staffNo : staffNumbers) {
        m_deletionsRead.insert(staffNo);
        for (const db::QueuedDelete& request : repository.deletionsOf(staffNo))
            add(request, databases.value(staffNo));
    }
    // Deletions of staff with no queued inserts have only the employee link to find a database.
    for (const db::QueuedDelete& request : repository.deletionsWithoutInserts())
        add(request, databaseOf(request.staffNo, {}));
    for (const QString& database : order)
        deleteGroup(database, groups[database]);
}

void QueuedEvents::deleteGroup(const QString& database, const std::vector<db::QueuedDelete>& requests)
{
    db::DataModules& modules = m_context.modules;
    // Marks the staff number as failed so that holdsBack keeps their inserts from this pass, then
    // logs the failure and adds an action item stamped with the current minute.
    const auto fail = [&](const db::QueuedDelete& request, const QString& text) {
        m_deletionsFailed.insert(request.staffNo);
        const QString line = QStringLiteral("The deletion of the hours row of staff %1 IKEY %2 failed: %3")
                                 .arg(request.staffNo)
                                 .arg(request.key)
                                 .arg(text);
        if (log)
            log(line);
        db::AddActionItem(modules, QStringLiteral("Yes"),
                          line + QStringLiteral(" at ") + modules.clock().now().toDateTimeMinutesText(), 101);
    };
    // An invalid or blank database fails every request without a try to open it. Only a named
    // database that will not open gets the "could not be opened" text.
    if (database == db::InvalidDatabase || database.isEmpty() || !openDatabase(database)) {
        const QString text = database == db::InvalidDatabase || database.isEmpty()
                                 ? QStringLiteral("the staff number has no employee database")
                                 : QStringLiteral("the employee database ") + database +
                                       QStringLiteral(" could not be opened");
        for (const db::QueuedDelete& request : requests)
            fail(request, text);
        return;
    }
    db::SynchQueueRepository repository(modules);
    const engine::JobScope scope(m_context);
    std::size_t next = 0;
    // Each slice of at most BookingsPerCommit requests has its own BookingBatch scope, closed
    // before the slice's queue rows are removed.
    while (next < requests.size()) {
        std::vector<db::QueuedDelete> done; // requests whose transaction holds their outcome
        {
            engine::BookingBatch batch(m_context, std::numeric_limits<int>::max());
            for (; next < requests.size() && int(done.size()) < BookingsPerCommit; ++next) {
                const db::QueuedDelete& request = requests[next];
                try {
                    db::UnitOfWork& unit = batch.unit();
                    const std::optional<db::QueuedHoursDay> day =
                        db::SynchQueueRepository::hoursDay(unit, request.staffNo, request.key);
                    // With no hours row there is nothing to delete, so the request still counts as
                    // done and its queue row is removed.
                    if (day) {
                        // Marks every live event with the request's key on that day as Deleted and
                        // adds a DeleteEvent step. Finding none throws, and the catch below fails
                        // the request.
                        engine::Book(m_context, request.staffNo, true, [&](engine::DayBook& book) {
                            bool deleted = false;
                            for (engine::DayBook::Event& event : book.day(day->weekDate, day->weekday)) {
                                if (event.row.key != request.key || event.state == engine::DayBook::State::Deleted)
                                    continue;
                                event.state = engine::DayBook::State::Deleted;
                                book.addStep({engine::DayBook::Step::Kind::DeleteEvent, event.row, {}, {}});
                                deleted = true;
                            }
                            if (!deleted)
                                throw Error(QStringLiteral("the hours row is not among the events of its day"));
                            book.reports.synch.push_back({request.staffNo, day->weekDate, day->day});
                        });
                    }
                    // Reached only when nothing threw, so done lists just the requests whose
                    // outcome rests on this batch's commit.
                    done.push_back(request);
                } catch (const std::exception& error) {
                    fail(request, errorText(error));
                }
            }
            // If the commit fails, every done request of the slice fails and stays queued. next
            // has already moved on, so the loop continues with the following slice.
            if (!batch.commit()) {
                for (const db::QueuedDelete& request : done)
                    fail(request, QStringLiteral("the deletion could not be committed"));
                continue;
            }
        }
        try {
            // Removing queue rows after the commit cannot undo it. A failure here is only logged.
            repository.removeDeletions(done);
        } catch (const Error& error) {
            // The hours rows are gone: the requests find nothing the next time.
            if (log)
                log(error.message());
        }
    }
}

// Decides whether a staff number's inserts wait for the next pass: once it is held, for as long as
// the pass lasts, and when a deletion of theirs failed or deletions came in after runDeletions
// read theirs. For a failed staff number the repository is not asked.
bool QueuedEvents::holdsBack(db::SynchQueueRepository& repository, const QString& staffNo, QSet<QString>& heldBack)
{
    if (heldBack.contains(staffNo))
        return true;
    const bool failed = m_deletionsFailed.contains(staffNo);
    const bool unread = !failed && !m_deletionsRead.contains(staffNo) && !repository.deletionsOf(staffNo).empty();
    if (!failed && !unread) {
        // A staff number that passes is recorded as read, so later rows of theirs in this pass
        // skip the repository query.
        m_deletionsRead.insert(staffNo); // asked once per pass
        return false;
    }
    heldBack.insert(staffNo);
    if (log)
        log(QStringLiteral("The queued edits of staff %1 wait for the next pass: %2")
                .arg(staffNo, failed ? QStringLiteral("a deletion of theirs failed")
                                     : QStringLiteral("deletions of theirs came after the deletions were run")));
    return true;
}

std::vector<EventEntry> QueuedEvents::queuedEntries()
{
    db::DataModules& modules = m_context.modules;
    db::SynchQueueRepository& repository = *m_repository;
    // Read by employee database, each opened once; the entries keep the
    // queue's order within a database.
    QStringList order;
    std::map<QString, std::vector<db::QueuedInsert>> groups;
    // Rows already marked processed are only reported, and only when a log is set. They are not
    // read as pending.
    if (log) {
        for (const db::QueuedDelete& row : repository.processedInserts())
            log(QStringLiteral("Staff %1 IKEY %2 in TEmpClkIns is marked processed by another program: it is not "
                               "booked and stays in the table")
                    .arg(row.staffNo)
                    .arg(row.key));
    }
    QSet<QString> heldBack;
    // Rows are grouped by database in first-seen order. Within each group they keep the queue's
    // order.
    for (const db::QueuedInsert& row : repository.pendingInserts()) {
        if (holdsBack(repository, row.staffNo, heldBack))
            continue;
        const QString database = databaseOf(row.staffNo, row.database);
        if (!groups.count(database))
            order << database;
        groups[database].push_back(row);
    }
    std::vector<EventEntry> entries;
    for (const QString& database : order) {
        // For an InvalidDatabase group nothing is opened, so its entries carry no week date or
        // template. They still pass EntryProblem and fail when insertGroup finds no database.
        const bool open = database != db::InvalidDatabase && openDatabase(database);
        for (const db::QueuedInsert& row : groups[database]) {
            const QString where = QStringLiteral("staff %1 IKEY %2").arg(row.staffNo).arg(row.key);
            DateTime weekDate;
            QString weekTemplate;
            try {
                // A row with no date gets no lookup. EntryProblem then rejects it with "no date".
                if (row.date && open) {
                    if (const auto day = repository.dayRow(row.staffNo, *row.date)) {
                        weekDate = day->weekDate;
                        weekTemplate = day->weekTemplate;
                    }
                    // A template is looked up by date when the day row gave none or there is no
                    // day row.
                    if (weekTemplate.isEmpty())
                        weekTemplate = engine::TemplateForDate(modules, row.staffNo, row.date->date());
                }
            } catch (const Error& error) {
                if (log)
                    log(where + QStringLiteral(": ") + error.message());
                // A lookup error skips just this row, which stays in the queue for a later pass.
                continue;
            }
            EventEntry entry = EntryOfQueuedInsert(row, database, weekDate, weekTemplate);
            const QString problem = EntryProblem(entry, where);
            if (!problem.isEmpty()) {
                if (log)
                    log(problem);
                continue;
            }
            entries.push_back(entry);
        }
    }
    return entries;
}

std::vector<EventEntry> QueuedEvents::fileEntries(const std::vector<SynchFileEvent>& events)
{
    std::vector<EventEntry> entries;
    for (const SynchFileEvent& event : events) {
        const QString where = QStringLiteral("%1 section %2").arg(event.source.file, event.source.section);
        QString weekTemplate;
        QString database;
        try {
            // A file event has no database of its own, so only the employee link decides.
            database = databaseOf(event.staffNo, {});
            // The template is looked up only when the event names none and its database opens.
            if (event.weekTemplate.trimmed().isEmpty() && database != db::InvalidDatabase && openDatabase(database))
                weekTemplate = engine::TemplateForDate(m_context.modules, event.staffNo, event.date.date());
        } catch (const Error& error) {
            if (log)
                log(where + QStringLiteral(": ") + error.message());
            continue;
        }
        EventEntry entry = EntryOfFileEvent(event, database, weekTemplate);
        const QString problem = EntryProblem(entry, where);
        if (!problem.isEmpty()) {
            if (log)
                log(problem);
            continue;
        }
        entries.push_back(entry);
    }
    return entries;
}

// Adds an action item with the failure line and the current minute, and returns a Failed outcome
// that carries the same line.
EventOutcome QueuedEvents::failed(const EventEntry& entry, const QString& text)
{
    db::DataModules& modules = m_context.modules;
    const QString line = QStringLiteral("The event of %1 on %2 could not be inserted: %3")
                             .arg(entry.staffNo, optionalDate(entry.date), text);
    db::AddActionItem(modules, QStringLiteral("Yes"),
                      line + QStringLiteral(" at ") + modules.clock().now().toDateTimeMinutesText(), 101);
    return {EventOutcome::Kind::Failed, line};
}

// Entries missing start, end or date fail at once with a short text. The rest are grouped by
// database in first-seen order. done gets indexes into entries, so callers can match outcomes to
// their input.
void QueuedEvents::insertAll(const std::vector<EventEntry>& entries, const EntryDone& done)
{
    // By employee database, each employee's events in their order.
    QStringList order;
    std::map<QString, std::vector<std::size_t>> groups;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const EventEntry& entry = entries[i];
        if (!entry.start || !entry.end || !entry.date) {
            done(i, {EventOutcome::Kind::Failed, entry.staffNo + QStringLiteral(" unable to import record.")});
            continue;
        }
        if (!groups.count(entry.database))
            order << entry.database;
        groups[entry.database].push_back(i);
    }
    for (const QString& database : order)
        insertGroup(entries, groups[database], done);
}

// An event on its way: where it goes, and what the commit decides.
struct QueuedEvents::Booking {
    std::size_t index;
    DateTime weekDate;
};

// indexes must not be empty, because the group's database comes from its first entry. insertAll
// gives every index in a group the same database.
void QueuedEvents::insertGroup(const std::vector<EventEntry>& entries, const std::vector<std::size_t>& indexes,
                               const EntryDone& done)
{
    db::DataModules& modules = m_context.modules;
    const QString database = entries[indexes.front()].database;
    if (database == db::InvalidDatabase || database.isEmpty() || !openDatabase(database)) {
        const QString text = database == db::InvalidDatabase || database.isEmpty()
                                 ? QStringLiteral("the staff number has no employee database")
                                 : QStringLiteral("the employee database ") + database +
                                       QStringLiteral(" could not be opened");
        for (const std::size_t i : indexes)
            done(i, failed(entries[i], text));
        return;
    }
    db::SynchQueueRepository& repository = *m_repository;
    db::SystemKeys keys(modules);
    const engine::JobScope scope(m_context);
    const QString departmentField = db::MasterDepartmentColumn(modules, modules.paths().DepartmentField());
    const QString payField = db::MasterPayColumn(modules, modules.paths().PayField());
    // Keys join staff number and week date, so each week is looked up or created at most once per
    // group.
    QSet<QString> weeksSeen; // staff number and week date known to have a week
    // The queue rows of booked events leave TEmpClkIns together; a failure
    // leaves them for the next pass, which finds their marks.
    const auto removeFromQueue = [&](const std::vector<std::size_t>& booked) {
        std::vector<db::QueuedInsert> rows;
        for (const std::size_t i : booked) {
            const EventOrigin& origin = entries[i].origin;
            if (origin.kind != EventOrigin::Kind::Queue)
                continue;
            db::QueuedInsert row;
            row.staffNo = entries[i].staffNo;
            row.key = origin.queueKey;
            row.date = origin.queueDate;
            row.start = origin.queueStart;
            row.end = origin.queueEnd;
            rows.push_back(row);
        }
        try {
            repository.removeInserts(rows);
        } catch (const Error& error) {
            if (log)
                log(error.message());
        }
    };
    // A failed lookup counts as not booked, so such an event is reported as failed rather than as
    // booked.
    const auto alreadyBooked = [&](const EventEntry& entry) {
        try {
            return repository.booked(entry.origin.source, entry.origin.item);
        } catch (const Error&) {
            return false;
        }
    };

    std::size_t next = 0;
    while (next < indexes.size()) {
        // The weeks of the next events, created where missing, before their
        // transaction opens (CreateWeek commits on its own), and the events
        // booked already left out.
        std::vector<Booking> batchEvents;
        std::vector<std::size_t> leaveQueue; // entries booked, whose queue rows go after the commit
        // The first phase resolves weeks outside any transaction, because CreateWeek commits on
        // its own. An entry that throws here fails at once and never reaches the batch.
        for (; next < indexes.size() && int(batchEvents.size()) < BookingsPerCommit; ++next) {
            const std::size_t i = indexes[next];
            const EventEntry& entry = entries[i];
            try {
                // An entry with a week date was read from its day row: its
                // week exists. Week date 0: the week of the date, made when
                // missing.
                DateTime weekDate = entry.weekDate.date();
                // A week date of 0 means no day row was read, so the week comes from the date and
                // is created when missing.
                const bool dayRowRead = !weekDate.isNull();
                if (!dayRowRead)
                    weekDate = engine::WeekOfDate(modules, entry.staffNo, entry.date->date(), false).weekDate;
                const QString weekKey = entry.staffNo + u'\n' + weekDate.toDateText();
                if (!dayRowRead && !weeksSeen.contains(weekKey)) {
                    db::EmployeeHours hours(modules, keys);
                    // A week is created only when the employee has no working week for that date.
                    if (!hours.week(entry.staffNo, weekDate).work) {
                        if (m_context.debugMode && log)
                            log(QStringLiteral("Creating working week"));
                        engine::CreateWeek(modules, entry.staffNo, entry.weekTemplate, weekDate);
                    }
                    weeksSeen.insert(weekKey);
                }
                batchEvents.push_back({i, weekDate});
            } catch (const std::exception& error) {
                done(i, failed(entry, errorText(error)));
            }
        }
        // leaveQueue is still empty here, since only the second phase fills it. The loop goes on
        // to the next slice.
        if (batchEvents.empty()) {
            removeFromQueue(leaveQueue);
            continue;
        }

        std::vector<Booking> written;
        bool committed = false;
        {
            engine::BookingBatch batch(m_context, std::numeric_limits<int>::max());
            for (const Booking& booking : batchEvents) {
                const EventEntry& entry = entries[booking.index];
                db::UnitOfWork* unit = nullptr;
                try {
                    unit = &batch.unit();
                    // The mark and the event in one savepoint: both stay or neither.
                    unit->beginBooking();
                    // If a mark already exists, the event was booked earlier. It is not written
                    // again, but its queue row is removed.
                    if (db::SynchQueueRepository::booked(*unit, entry.origin.source, entry.origin.item)) {
                        unit->endBooking();
                        leaveQueue.push_back(booking.index);
                        done(booking.index, {EventOutcome::Kind::AlreadyBooked, {}});
                        continue;
                    }
                    // The mark is written before the event. If WriteEvent throws, the savepoint
                    // rollback below removes the mark too.
                    db::SynchQueueRepository::recordBooked(*unit, entry.origin.source, entry.origin.item,
                                                           entry.staffNo, modules.clock().now());
                    engine::EventToWrite event;
                    event.employee = entry.staffNo;
                    event.dayTemplate = entry.weekTemplate;
                    event.area = entry.costCentre;
                    event.code = entry.costCode;
                    event.jobCode = entry.jobCode;
                    event.paid = QStringLiteral("True");
                    // The flag is "TRUE" only for "PAID BREAK", ignoring case and surrounding
                    // spaces: " paid break " gives "TRUE" and "Unpaid" gives "FALSE".
                    event.breakFlag =
                        entry.paidBreak.trimmed().compare(QStringLiteral("PAID BREAK"), Qt::CaseInsensitive) == 0
                            ? QStringLiteral("TRUE")
                            : QStringLiteral("FALSE");
                    event.departmentField = departmentField;
                    event.payCodeField = payField;
                    event.start = entry.start->timePart();
                    // The same EndOfEvent as in EntryProblem, so a 22:00 to 00:00 event is written
                    // ending at 24:00.
                    event.end = EndOfEvent(*entry.start, *entry.end);
                    event.day = entry.date->date();
                    event.weekDate = booking.weekDate;
                    engine::WriteEvent(m_context, event, engine::WriteOptions{true});
                    unit->endBooking();
                    written.push_back(booking);
                } catch (const std::exception& error) {
                    const QString text = errorText(error);
                    // A failed rollback is ignored so that the entry's failure is still reported.
                    try {
                        if (unit)
                            unit->failBooking();
                    } catch (const std::exception&) {
                    }
                    done(booking.index, failed(entry, text));
                }
            }
            committed = batch.commit();
        }
        // None of written is known to be booked, so each is checked again outside the failed
        // batch.
        if (!committed) {
            // A second process may have booked some meanwhile (its marks made
            // our commit fail); the others stay queued.
            for (const Booking& booking : written) {
                const EventEntry& entry = entries[booking.index];
                if (alreadyBooked(entry)) {
                    leaveQueue.push_back(booking.index);
                    done(booking.index, {EventOutcome::Kind::AlreadyBooked, {}});
                } else {
                    done(booking.index, {EventOutcome::Kind::Failed,
                                         entry.staffNo + QStringLiteral(": the event could not be committed")});
                }
            }
        } else {
            // Only after a successful commit are the quick-edit rows added and Booked reported.
            for (const Booking& booking : written) {
                const EventEntry& entry = entries[booking.index];
                leaveQueue.push_back(booking.index);
                quickEditRows(entry, EndOfEvent(*entry.start, *entry.end));
                done(booking.index, {EventOutcome::Kind::Booked, {}});
            }
        }
        // Runs once a slice's outcomes are decided, whether the commit succeeded or not, for the
        // entries that were booked or already marked.
        removeFromQueue(leaveQueue);
    }
}

void QueuedEvents::quickEditRows(const EventEntry& entry, DateTime end)
{
    // Without a clockings model nothing is shown. The booking itself is not affected.
    if (!m_clockings)
        return;
    db::EmployeeName name;
    // The name is filled only if the employee links were already read. Otherwise the name columns
    // stay blank.
    if (m_links) {
        if (const db::EmployeeLink* link = m_links->find(entry.staffNo))
            name = link->name;
    }
    const DateTime day = entry.date->date();
    // Adds one row for the start and one for the end. An end of 24:00 adds 1.0 days, so it shows
    // as 00:00 on the following date.
    for (const DateTime time : {entry.start->timePart(), end}) {
        m_clockings->addRow({entry.staffNo, name.forenames, name.surname, (day + time.days()).toTimeDateText(), QuickEdit,
                             entry.database, QuickEdit});
    }
}

} // namespace pendrel::synch
