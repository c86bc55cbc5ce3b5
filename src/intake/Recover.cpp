/*
 * Builds the lists for an event recovery from what the view session hands over, without writing
 * anything. In Clocks mode PairClockings joins each clocking with the next row of the same staff
 * number. For a clocking with no partner it takes an end given by the caller, or asks the
 * operator. In Honour mode HonourRecovery keeps the declared events that touch the period.
 * ListOldEvents then reads each employee's existing events through RecoverDatabases, which caches
 * link and location lookups for one recovery. EventViewer turns both lists into list models, and
 * the ticked boxes decide which old events are deleted.
 */
#include "Recover.h"

#include "app/Error.h"
#include "app/Operator.h"
#include "app/TextFiles.h"
#include "db/Connections.h"
#include "db/DataModules.h"
#include "db/EmployeeDatabases.h"

#include <QFileInfo>
#include <algorithm>

namespace pendrel::intake {

namespace {

// Staff numbers are compared case-insensitively here. An unknown staff number gives an empty name,
// so the question text still reads.
QString nameOf(const RecoverInputs& inputs, const QString& staffNo)
{
    for (const RecoverEmployee& employee : inputs.employees)
        if (employee.staffNo.compare(staffNo, Qt::CaseInsensitive) == 0)
            return employee.name;
    return {};
}

// A given end applies only to a clocking of the same staff number at the same minute on the same
// day; the first match in `ends` wins.
std::optional<DateTime> endGiven(const std::vector<UnpairedEnd>& ends, const QString& staffNo, DateTime clocking)
{
    for (const UnpairedEnd& end : ends)
        if (end.staffNo == staffNo && DateTime::minutesBetween(end.clocking, clocking) == 0 &&
            end.clocking.isSameDay(clocking))
            return end.end;
    return std::nullopt;
}

// The end of an unpaired clocking: given, or asked for. Nothing: the
// recovery stops with the text in `stop`.
std::optional<DateTime> endOfUnpaired(const RecoverInputs& inputs, const RecoverClocking& row, DateTime time,
                                      Operator& op, const std::vector<UnpairedEnd>& ends, QString& stop)
{
    // A given end is checked against the clocking, the same rule as the picker, but a bad one
    // stops at once because no operator is asked.
    if (const std::optional<DateTime> given = endGiven(ends, row.staffNo, time)) {
        if (*given < time) {
            stop = BeforeLastEventText + QStringLiteral(" (") + row.staffNo + u' ' + given->toDateTimeMinutesText() +
                   QStringLiteral(" ends the clocking of ") + row.time + u')';
            return std::nullopt;
        }
        return given;
    }
    // Answering No stops with the question itself as the reason, and Yes goes on to the pick.
    const QString question = PairQuestion(row.staffNo, nameOf(inputs, row.staffNo), row.time);
    if (!op.askYesNo(RecoverCaption, question, false)) {
        stop = question;
        return std::nullopt;
    }
    Operator::PickRequest pick;
    pick.employees = {row.staffNo + QStringLiteral(" - ") + nameOf(inputs, row.staffNo)};
    pick.initial = time;
    // The accept callback returns a refusal text; an empty optional accepts the pick. The staff
    // index argument is ignored because only one employee is offered.
    pick.accept = [time](int, DateTime picked) -> std::optional<QString> {
        if (picked < time)
            return BeforeLastEventText;
        return std::nullopt;
    };
    std::optional<Operator::Picked> picked = op.pickDateTime(pick);
    // The dialog stays open on a refused time; a picker that hands one back anyway is asked again.
    while (picked && pick.accept(picked->employee, picked->time)) {
        op.showMessage(RecoverCaption, BeforeLastEventText);
        picked = op.pickDateTime(pick);
    }
    // A cancelled pick stops the recovery, and the reason says that no end was picked.
    if (!picked) {
        stop = question + QStringLiteral(" (no end picked)");
        return std::nullopt;
    }
    return picked->time;
}

} // namespace

QString PairQuestion(const QString& staffNo, const QString& name, const QString& time)
{
    return QStringLiteral("Cannot find a Pair Event for ") + staffNo + u' ' + name + QStringLiteral(" on ") + time +
           QStringLiteral(". Do you wish to Continue?");
}

PairOutcome PairClockings(const RecoverInputs& inputs, Operator& op, const std::vector<UnpairedEnd>& ends)
{
    PairOutcome outcome;
    std::vector<RecoverClocking> rows = inputs.clockings;
    // The last row of an odd Quick Clock grid is dropped before the employee check, so it is never
    // asked about. For example, 5 rows become 4, which pair into 2 events.
    if (inputs.quickClock && rows.size() % 2 == 1)
        rows.pop_back();
    if (inputs.employees.empty()) {
        op.showMessage(RecoverCaption, SelectStaffText);
        outcome.stopped = SelectStaffText;
        return outcome;
    }
    // All times are parsed before any pairing, so an unreadable row stops the recovery before the
    // operator is asked anything.
    std::vector<DateTime> times;
    for (const RecoverClocking& row : rows) {
        const Result<DateTime> time = DateTime::parse(row.time);
        if (!time.ok()) {
            outcome.stopped = QStringLiteral("The clocking of %1 at \"%2\" is not a date and time").arg(row.staffNo, row.time);
            return outcome;
        }
        times.push_back(*time);
    }
    // Pairing is greedy over the sorted rows. With A 08:00, A 16:00, A 17:00, B 09:00, the rows A
    // 08:00 and A 16:00 make one event. A 17:00 is unpaired because the next row is B, and B 09:00
    // is the last row, so it is unpaired too.
    for (size_t i = 0; i < rows.size();) {
        const RecoverClocking& row = rows[i];
        if (i + 1 < rows.size() && rows[i + 1].staffNo == row.staffNo) {
            // The ten trailing empty values are the Honour-only fields, unused in Clocks mode.
            outcome.events.push_back({row.staffNo, times[i], times[i + 1], row.area, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}});
            i += 2;
            continue;
        }
        QString stop;
        const std::optional<DateTime> end = endOfUnpaired(inputs, row, times[i], op, ends, stop);
        if (!end) {
            // Events paired so far are dropped, so a stop never hands back a partial list.
            outcome.events.clear();
            outcome.stopped = stop;
            return outcome;
        }
        outcome.events.push_back({row.staffNo, times[i], *end, row.area, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}});
        ++i;
    }
    return outcome;
}

PairOutcome HonourRecovery(const RecoverInputs& inputs)
{
    PairOutcome outcome;
    if (inputs.employees.empty()) {
        outcome.stopped = SelectStaffText;
        return outcome;
    }
    for (const RecoverHonourEvent& row : inputs.honourEvents) {
        const Result<DateTime> from = DateTime::parse(row.from);
        const Result<DateTime> to = DateTime::parse(row.to);
        if (!from.ok() || !to.ok()) {
            outcome.events.clear();
            outcome.stopped = QStringLiteral("The Honour event of %1 from \"%2\" to \"%3\" is not a period")
                                  .arg(row.staffNo, row.from, row.to);
            return outcome;
        }
        // A row of the day after the period (read for shifts past midnight)
        // belongs to the next period's recovery, as ListOldEvents has it.
        const auto inPeriod = [&](DateTime t) { return inputs.start <= t && t <= inputs.end; };
        // An event that starts before the period and ends inside it is kept, and so is one that
        // starts inside and ends after it. Only an event with both ends outside the period is
        // skipped.
        if (!inPeriod(*from) && !inPeriod(*to))
            continue;
        RecoverEventToCreate e;
        e.staffNo = row.staffNo;
        e.from = *from;
        e.to = *to;
        e.event = row.event;
        e.eventClass = row.eventClass;
        e.paid = row.paid;
        e.breakFlag = row.breakFlag;
        e.dayTemplate = row.dayTemplate;
        e.dayNo = row.dayNo;
        e.weekNo = row.weekNo;
        e.payCategory = row.payCategory;
        e.payCode = row.payCode;
        e.jobCode = row.jobCode;
        outcome.events.push_back(std::move(e));
    }
    return outcome;
}

bool ListsOldEvent(const db::RecoverEvent& event, DateTime start, DateTime end,
                   const std::vector<RecoverEventToCreate>& toCreate)
{
    const auto inPeriod = [&](DateTime t) { return start <= t && t <= end; };
    // A start or end inside the closed period is enough to list the event.
    if (inPeriod(event.from) || inPeriod(event.to))
        return true;
    return std::any_of(toCreate.begin(), toCreate.end(), [&](const RecoverEventToCreate& e) {
        // Overlap is strict, so an old event that ends exactly when a new one starts is not listed
        // by this test.
        return e.staffNo == event.staffNo && event.from < e.to && e.from < event.to;
    });
}

std::pair<DateTime, DateTime> OldEventDays(DateTime start, DateTime end, const std::vector<RecoverEventToCreate>& toCreate)
{
    // The read reaches one day past each bound and widens to any event to create. For example, a
    // period of 01/03 to 07/03 reads 28/02 to 08/03, and an event to create ending 09/03 moves the
    // last day to 09/03.
    DateTime first = start.date().addDays(-1);
    DateTime last = end.date().addDays(1);
    for (const RecoverEventToCreate& e : toCreate) {
        first = std::min(first, e.from.date());
        last = std::max(last, e.to.date());
    }
    return {first, last};
}

QString RecoverDatabases::of(const QString& staffNo)
{
    // The employee links are read on the first lookup only and reused for every later staff
    // number.
    if (!m_links) {
        m_links.emplace();
        m_links->read(m_modules);
    }
    const QString database = m_links->database(staffNo);
    // A staff number with no linked database falls back to the database chosen on the Settings
    // page.
    return database == db::InvalidDatabase ? m_chosen : database;
}

QString RecoverDatabases::location(const QString& database)
{
    auto found = m_locations.constFind(database);
    if (found != m_locations.cend())
        return *found;
    const QString location = db::DatabaseLocation(m_modules, database);
    // Only locations that resolve are cached, so an unknown name throws again on each lookup.
    if (location.isEmpty())
        throw Error(QStringLiteral("No employee database is named \"%1\"").arg(database));
    m_locations.insert(database, location);
    return location;
}

void RecoverDatabases::pointRecover(const QString& database)
{
    const db::ConnectionTarget target = db::ConnectionSettings(m_modules.paths()).employee(location(database));
    db::Connections& connections = m_modules.connections();
    // The Recover connection is reconfigured only when it is unset or aims elsewhere. Its table
    // info is then forgotten so that nothing cached for the previous database is reused.
    if (!connections.isConfigured(db::connection::Recover) || !(connections.target(db::connection::Recover) == target)) {
        connections.configure(db::connection::Recover, target);
        m_modules.forgetTableInfo(db::connection::Recover);
    }
}

bool RecoverDatabases::openEmployee(const QString& database)
{
    const QString at = location(database);
    // Still on it since the last employee: nothing to do.
    db::Connections& connections = m_modules.connections();
    if (database == m_employeeDatabase && connections.isOpen(db::connection::Employee) &&
        connections.target(db::connection::Employee) == db::ConnectionSettings(m_modules.paths()).employee(at))
        return true;
    // The remembered name is cleared before opening, so a failed open is not mistaken next time
    // for a database already open.
    m_employeeDatabase.clear();
    if (!db::OpenEmployeeDatabaseAt(m_modules, database, at))
        return false;
    m_employeeDatabase = database;
    return true;
}

OldEventListing ListOldEvents(db::DataModules& modules, const RecoverInputs& inputs,
                              const std::vector<RecoverEventToCreate>& toCreate)
{
    db::RecoverEventRepository repository(modules);
    RecoverDatabases databases(modules, inputs.database);
    OldEventListing listing;
    std::tie(listing.firstDay, listing.lastDay) = OldEventDays(inputs.start, inputs.end, toCreate);
    for (const RecoverEmployee& employee : inputs.employees) {
        // A staff number selected twice is read only once.
        if (listing.read.contains(employee.staffNo))
            continue;
        // Each employee is read from their own database. A database that cannot be located throws
        // out of this function.
        databases.pointRecover(databases.of(employee.staffNo));
        std::vector<db::RecoverEvent> events = repository.listEvents(employee.staffNo, listing.firstDay, listing.lastDay);
        for (const db::RecoverEvent& event : events)
            if (ListsOldEvent(event, inputs.start, inputs.end, toCreate))
                listing.rows.push_back({event, !event.holiday});
        // Every event read is kept here, listed or not, so RecreateEvents can compare the whole
        // set later.
        listing.read.insert(employee.staffNo, std::move(events));
    }
    return listing;
}

EventViewer::EventViewer(RecoverMode mode, std::vector<RecoverEventToCreate> events, OldEventListing listing)
    : m_mode(mode), m_toCreate(std::move(events)), m_listing(std::move(listing)), m_events(eventColumns(mode)),
      m_old(oldEventColumns())
{
    for (const RecoverEventToCreate& e : m_toCreate) {
        QStringList row{e.staffNo, e.from.toDateTimeMinutesText(), e.to.toDateTimeMinutesText(), e.area};
        // Honour rows get nine more texts, matching the nine extra Honour columns. The job code is
        // not shown.
        if (mode == RecoverMode::Honour)
            row << e.event << e.eventClass << e.paid << e.breakFlag << e.dayTemplate << e.dayNo << e.weekNo
                << e.payCategory << e.payCode;
        m_events.addRow(row);
    }
    for (int i = 0; i < int(m_listing.rows.size()); ++i)
        showOldRow(i);
}

QList<ListModel::Column> EventViewer::eventColumns(RecoverMode mode)
{
    QList<ListModel::Column> columns{{QStringLiteral("Staff No"), 70},
                                     {QStringLiteral("From"), 120},
                                     {QStringLiteral("To"), 120},
                                     {QStringLiteral("Area"), mode == RecoverMode::Honour ? 0 : 120}};
    if (mode == RecoverMode::Honour) {
        for (const char* caption : {"Event", "Class", "Paid", "Break"})
            columns.append({QString::fromLatin1(caption), 80});
        for (const char* caption : {"Template", "Day No", "Week No", "Pay Cat", "Pay Code"})
            columns.append({QString::fromLatin1(caption), 0});
    }
    return columns;
}

QList<ListModel::Column> EventViewer::oldEventColumns()
{
    return {{QStringLiteral("Staff No"), 70},
            {QStringLiteral("Ikey"), 0},
            {QStringLiteral("From"), 130},
            {QStringLiteral("To"), 130},
            {QStringLiteral("Delete"), 50}};
}

void EventViewer::showOldRow(int row)
{
    const OldEventRow& old = m_listing.rows[size_t(row)];
    const QStringList texts{old.event.staffNo, QString::number(old.event.key), old.event.from.toDateTimeText(),
                            old.event.to.toDateTimeText(), old.ticked ? QStringLiteral("Yes") : QStringLiteral("No")};
    // An existing row is replaced by taking it and every later row off the end. The new text is
    // added, then the saved rows are re-added. For example, updating row 1 of 5 removes it, saves
    // the old rows 2 to 4, adds the new row 1, then adds those three back.
    if (row < m_old.size()) {
        m_old.removeRowAt(row);
        // ListModel appends only; rebuild from here on to keep the order.
        QList<QStringList> rest;
        while (m_old.size() > row) {
            rest.prepend(m_old.row(m_old.size() - 1));
            m_old.removeRowAt(m_old.size() - 1);
        }
        m_old.addRow(texts);
        for (const QStringList& r : rest)
            m_old.addRow(r);
        return;
    }
    m_old.addRow(texts);
}

bool EventViewer::setTicked(int key, bool ticked, const QString& staffNo)
{
    bool found = false;
    for (int i = 0; i < int(m_listing.rows.size()); ++i) {
        const db::RecoverEvent& e = m_listing.rows[size_t(i)].event;
        // Every listed row with the key is changed, not just the first. An empty staff number
        // matches rows of any employee.
        if (e.key == key && (staffNo.isEmpty() || e.staffNo == staffNo)) {
            setTickedAt(i, ticked);
            found = true;
        }
    }
    return found;
}

void EventViewer::setTickedAt(int row, bool ticked)
{
    // A row out of range, or a box already in the wanted state, is left alone, which skips a
    // needless rebuild.
    if (row < 0 || row >= int(m_listing.rows.size()) || m_listing.rows[size_t(row)].ticked == ticked)
        return;
    m_listing.rows[size_t(row)].ticked = ticked;
    showOldRow(row);
}

QString ManualTempFileName(const QString& folder, DateTime today)
{
    // The search for a free name is left to firstFreeFileName, using the prefix "temp" and the day
    // suffix.
    return firstFreeFileName(folder, QStringLiteral("temp"), today.format(u"ddmmyyyy") + QStringLiteral(".dat"));
}

QString ManualUpdateFileName(const QString& folder, DateTime today)
{
    const QString day = today.format(u"ddmmyyyy") + QStringLiteral(".dat");
    const QString plain = folder + QStringLiteral("update") + day;
    // The unnumbered name uses lower-case "update". The numbered names start at 0 with "Update",
    // and the loop runs until a free name turns up.
    if (!QFileInfo::exists(plain))
        return plain;
    for (int n = 0;; ++n) {
        const QString numbered = folder + QStringLiteral("Update") + QString::number(n) + day;
        if (!QFileInfo::exists(numbered))
            return numbered;
    }
}

QStringList ManualUpdateLines(const RecoverEventToCreate& event)
{
    // Each event gives two lines, one for its start and one for its end.
    return {event.from.toCompactText() + event.staffNo + QStringLiteral("AAA"),
            event.to.toCompactText() + event.staffNo + QStringLiteral("AAA")};
}

} // namespace pendrel::intake
