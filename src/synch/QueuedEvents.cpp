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
#include <limits>

namespace pendrel::synch {

namespace {

const QString QuickEdit = QStringLiteral("Quick Edit");

QString optionalTime(const std::optional<DateTime>& time)
{
    return time ? time->toTimeText() : QString();
}

QString optionalDate(const std::optional<DateTime>& date)
{
    return date ? date->toDateText() : QString();
}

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

QStringList EventColumnCaptions()
{
    return {QStringLiteral("Staff"),      QStringLiteral("Start"),    QStringLiteral("End"),
            QStringLiteral("Cost Centre"), QStringLiteral("Date"),     QStringLiteral("WeekDate"),
            QStringLiteral("Template"),   QStringLiteral("Database"), QStringLiteral("Cost Code"),
            QStringLiteral("Job Code"),   QStringLiteral("Paid Break")};
}

DateTime EndOfEvent(DateTime start, DateTime end)
{
    const DateTime s = start.timePart();
    const DateTime e = end.days() >= 1.0 && end.wholeDays() < 2 && end.timeOfDay() == 0.0 ? DateTime::fromDays(1.0)
                                                                                           : end.timePart();
    if (e.timeOfDay() == 0.0 && e.days() < 1.0 && s.timeOfDay() > 0.0)
        return DateTime::fromDays(1.0);
    return e;
}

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
    entry.origin.source = QueueSource;
    entry.origin.queueKey = row.key;
    const auto exact = [](const std::optional<DateTime>& t) { return t ? t->toDateTimeText() : QString(); };
    entry.origin.item = row.staffNo + u' ' + QString::number(row.key) + u' ' +
                        ValuesDigest({exact(row.date), exact(row.start), exact(row.end), row.costArea, row.costCode,
                                      row.jobCode, row.paidBreak});
    return entry;
}

QueuedEvents::QueuedEvents(engine::ClockingContext& context, ListModel* clockings)
    : m_context(context), m_clockings(clockings)
{
}

bool QueuedEvents::openDatabase(const QString& database)
{
    if (database == m_database && m_context.modules.connections().isOpen(db::connection::Employee))
        return true;
    if (!db::OpenEmployeeDatabase(m_context.modules, database))
        return false;
    m_database = database;
    return true;
}

void QueuedEvents::runDeletions()
{
    db::DataModules& modules = m_context.modules;
    db::SynchQueueRepository repository(modules);
    // The staff numbers with insert rows, in the database of their first row.
    QStringList staffNumbers;
    QHash<QString, QString> databases;
    for (const db::QueuedInsert& row : repository.pendingInserts()) {
        if (staffNumbers.contains(row.staffNo))
            continue;
        staffNumbers << row.staffNo;
        QString database = db::LookupEmployeeDatabase(modules, row.staffNo);
        if (database == db::InvalidDatabase && !row.database.isEmpty())
            database = row.database;
        databases.insert(row.staffNo, database);
    }
    for (const QString& staffNo : staffNumbers) {
        for (const db::QueuedDelete& request : repository.deletionsOf(staffNo))
            deleteQueued(request, databases.value(staffNo));
    }
    for (const db::QueuedDelete& request : repository.deletionsWithoutInserts())
        deleteQueued(request, db::LookupEmployeeDatabase(modules, request.staffNo));
}

DeletionOutcome QueuedEvents::deleteQueued(const db::QueuedDelete& request, const QString& database)
{
    db::DataModules& modules = m_context.modules;
    const QString where = QStringLiteral("staff %1 IKEY %2").arg(request.staffNo).arg(request.key);
    const auto fail = [&](const QString& text) {
        const QString line = QStringLiteral("The deletion of the hours row of %1 failed: %2").arg(where, text);
        if (log)
            log(line);
        db::AddActionItem(modules, QStringLiteral("Yes"),
                          line + QStringLiteral(" at ") + modules.clock().now().toDateTimeMinutesText(), 101);
        return DeletionOutcome{DeletionOutcome::Kind::Failed, text};
    };
    if (database == db::InvalidDatabase || database.isEmpty())
        return fail(QStringLiteral("the staff number has no employee database"));
    if (!openDatabase(database))
        return fail(QStringLiteral("the employee database ") + database + QStringLiteral(" could not be opened"));
    db::SynchQueueRepository repository(modules);
    bool found = false;
    {
        engine::BookingBatch batch(m_context, std::numeric_limits<int>::max());
        try {
            db::UnitOfWork& unit = batch.unit();
            const std::optional<db::QueuedHoursDay> day = db::SynchQueueRepository::hoursDay(unit, request.staffNo, request.key);
            if (day) {
                found = true;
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
        } catch (const std::exception& error) {
            batch.rollback();
            return fail(errorText(error));
        }
        if (found && !batch.commit())
            return fail(QStringLiteral("the deletion could not be committed"));
        if (!found)
            batch.rollback();
    }
    try {
        repository.removeDeletion(request.staffNo, request.key);
    } catch (const Error& error) {
        // The hours row is gone: the request finds nothing the next time.
        if (log)
            log(error.message());
    }
    return {found ? DeletionOutcome::Kind::Deleted : DeletionOutcome::Kind::NoRow, {}};
}

std::vector<EventEntry> QueuedEvents::queuedEntries()
{
    db::DataModules& modules = m_context.modules;
    db::SynchQueueRepository repository(modules);
    std::vector<EventEntry> entries;
    for (const db::QueuedInsert& row : repository.pendingInserts()) {
        const QString where = QStringLiteral("staff %1 IKEY %2").arg(row.staffNo).arg(row.key);
        QString database = db::LookupEmployeeDatabase(modules, row.staffNo);
        if (database == db::InvalidDatabase && !row.database.isEmpty())
            database = row.database;
        DateTime weekDate;
        QString weekTemplate;
        try {
            if (row.date && database != db::InvalidDatabase && openDatabase(database)) {
                weekDate = repository.weekDateOfDay(row.staffNo, *row.date).value_or(DateTime());
                weekTemplate = engine::TemplateOfDay(modules, row.staffNo, row.date->date());
                if (weekTemplate.trimmed().isEmpty())
                    weekTemplate = engine::TemplateForDate(modules, row.staffNo, row.date->date());
            }
        } catch (const Error& error) {
            if (log)
                log(where + QStringLiteral(": ") + error.message());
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
    return entries;
}

EventOutcome QueuedEvents::failed(const EventEntry& entry, const QString& text)
{
    db::DataModules& modules = m_context.modules;
    const QString line = QStringLiteral("The event of %1 on %2 could not be inserted: %3")
                             .arg(entry.staffNo, optionalDate(entry.date), text);
    db::AddActionItem(modules, QStringLiteral("Yes"),
                      line + QStringLiteral(" at ") + modules.clock().now().toDateTimeMinutesText(), 101);
    return {EventOutcome::Kind::Failed, line};
}

EventOutcome QueuedEvents::insert(const EventEntry& entry)
{
    db::DataModules& modules = m_context.modules;
    if (!entry.start || !entry.end || !entry.date)
        return {EventOutcome::Kind::Failed, entry.staffNo + QStringLiteral(" unable to import record.")};
    if (entry.database == db::InvalidDatabase || entry.database.isEmpty())
        return failed(entry, QStringLiteral("the staff number has no employee database"));
    if (!openDatabase(entry.database))
        return failed(entry, QStringLiteral("the employee database ") + entry.database +
                                 QStringLiteral(" could not be opened"));
    db::SynchQueueRepository repository(modules);
    const DateTime start = entry.start->timePart();
    const DateTime end = EndOfEvent(*entry.start, *entry.end);
    const DateTime day = entry.date->date();
    try {
        if (repository.booked(entry.origin.source, entry.origin.item))
            return {EventOutcome::Kind::AlreadyBooked, {}};
        DateTime weekDate = entry.weekDate.date();
        if (weekDate.isNull())
            weekDate = engine::WeekOfDate(modules, entry.staffNo, day, false).weekDate;
        db::SystemKeys keys(modules);
        db::EmployeeHours hours(modules, keys);
        if (!hours.week(entry.staffNo, weekDate).work) {
            if (m_context.debugMode && log)
                log(QStringLiteral("Creating working week"));
            engine::CreateWeek(modules, entry.staffNo, entry.weekTemplate, weekDate);
        }
        engine::BookingBatch batch(m_context, std::numeric_limits<int>::max());
        try {
            db::UnitOfWork& unit = batch.unit();
            if (db::SynchQueueRepository::booked(unit, entry.origin.source, entry.origin.item)) {
                batch.rollback();
                return {EventOutcome::Kind::AlreadyBooked, {}};
            }
            db::SynchQueueRepository::recordBooked(unit, entry.origin.source, entry.origin.item, entry.staffNo,
                                                   modules.clock().now());
            engine::EventToWrite event;
            event.employee = entry.staffNo;
            event.dayTemplate = entry.weekTemplate;
            event.area = entry.costCentre;
            event.code = entry.costCode;
            event.jobCode = entry.jobCode;
            event.paid = QStringLiteral("True");
            event.breakFlag = entry.paidBreak.trimmed().compare(QStringLiteral("PAID BREAK"), Qt::CaseInsensitive) == 0
                                  ? QStringLiteral("TRUE")
                                  : QStringLiteral("FALSE");
            event.departmentField = db::MasterDepartmentColumn(modules, modules.paths().DepartmentField());
            event.payCodeField = db::MasterPayColumn(modules, modules.paths().PayField());
            event.start = start;
            event.end = end;
            event.day = day;
            event.weekDate = weekDate;
            engine::WriteEvent(m_context, event, engine::WriteOptions{true});
        } catch (const std::exception& error) {
            batch.rollback();
            if (repository.booked(entry.origin.source, entry.origin.item))
                return {EventOutcome::Kind::AlreadyBooked, {}};
            return failed(entry, errorText(error));
        }
        if (!batch.commit()) {
            if (repository.booked(entry.origin.source, entry.origin.item))
                return {EventOutcome::Kind::AlreadyBooked, {}};
            return {EventOutcome::Kind::Failed, entry.staffNo + QStringLiteral(": the event could not be committed")};
        }
    } catch (const std::exception& error) {
        return failed(entry, errorText(error));
    }
    quickEditRows(entry, end);
    return {EventOutcome::Kind::Booked, {}};
}

void QueuedEvents::quickEditRows(const EventEntry& entry, DateTime end)
{
    if (!m_clockings)
        return;
    db::EmployeeName name;
    try {
        name = db::LookupEmployeeName(m_context.modules, entry.staffNo).value_or(db::EmployeeName{});
    } catch (const Error&) {
        // The rows are shown without the names.
    }
    const DateTime day = entry.date->date();
    for (const DateTime time : {entry.start->timePart(), end}) {
        m_clockings->addRow({entry.staffNo, name.forenames, name.surname, (day + time.days()).toTimeDateText(), QuickEdit,
                             entry.database, QuickEdit});
    }
}

} // namespace pendrel::synch
