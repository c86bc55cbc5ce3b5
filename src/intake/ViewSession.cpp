/*
 * Holds the state behind the clockings viewer. A session loads one period's copied clock or Honour
 * records for the selected employees through a reader, filters and sorts them into row lists, and
 * pushes each list into its own list model for display. Open and OpenRecoverDatabase must run
 * first to fill the employee master and groups; LoadRecoverPeriod then fixes the period, builds
 * the selection and reads each day's copies. The editing calls change the clocking list, redisplay
 * it and recheck for missing clockings, which decides whether recovery is allowed.
 * EmployeeListModel is a separate sortable, searchable employee picker.
 */
#include "ViewSession.h"

#include "app/Clock.h"
#include "app/Error.h"
#include "app/IniFile.h"
#include "app/Operator.h"
#include "app/SitePaths.h"
#include "engine/SynchQueue.h"

#include <algorithm>
#include <numeric>
#include <vector>
#include <cmath>

namespace pendrel::intake {

namespace {

// Each column list must match, in order and count, the fields the matching show method appends to
// every row; for example, five titles here go with five values in showClockings.
QList<ListModel::Column> clockingsColumns()
{
    return {{QStringLiteral("Staff No"), 80},
            {QStringLiteral("Name"), 150},
            {QStringLiteral("Clocking Time"), 120},
            {QStringLiteral("Manual Entry"), 80},
            {QStringLiteral("Area"), 120}};
}
QList<ListModel::Column> eventsColumns()
{
    return {{QStringLiteral("Staff No"), 80},
            {QStringLiteral("Name"), 150},
            {QStringLiteral("From"), 120},
            {QStringLiteral("To"), 120},
            {QStringLiteral("Action"), 200}};
}
QList<ListModel::Column> problemsColumns()
{
    return {{QStringLiteral("Staff No"), 80},
            {QStringLiteral("Name"), 150},
            {QStringLiteral("Last time"), 120},
            {QStringLiteral("Problem"), 300}};
}
QList<ListModel::Column> honourClockingColumns()
{
    return {{QStringLiteral("Staff No"), 80},     {QStringLiteral("Name"), 150},       {QStringLiteral("Clocking Time"), 120},
            {QStringLiteral("Location"), 100},    {QStringLiteral("Network ID"), 100}, {QStringLiteral("Logon"), 50}};
}
// The hidden columns have the width 0.
QList<ListModel::Column> honourEventColumns()
{
    return {{QStringLiteral("Staff No"), 80},  {QStringLiteral("Name"), 150},     {QStringLiteral("From"), 120},
            {QStringLiteral("To"), 120},       {QStringLiteral("Submitted At"), 120}, {QStringLiteral("Event"), 100},
            {QStringLiteral("Class"), 80},     {QStringLiteral("Paid"), 50},      {QStringLiteral("Break"), 50},
            {QStringLiteral("Template"), 0},   {QStringLiteral("Day No"), 0},     {QStringLiteral("Week No"), 0},
            {QStringLiteral("Pay Cat"), 0},    {QStringLiteral("Pay Code"), 0},   {QStringLiteral("Job Code"), 0}};
}
// Date and Day come first, then a Time and Area pair for each slot: pairs 2 gives six columns,
// which matches grid cell 2 + 2k for a time and 3 + 2k for its area.
QList<ListModel::Column> gridColumns(int pairs, int areaWidth)
{
    QList<ListModel::Column> columns = {{QStringLiteral("Date"), 80}, {QStringLiteral("Day"), 80}};
    for (int n = 1; n <= pairs; ++n)
        columns << ListModel::Column{QStringLiteral("Time %1").arg(n), 60}
                << ListModel::Column{QStringLiteral("Area %1").arg(n), areaWidth};
    return columns;
}

// Formatting to whole minutes is also used to drop seconds, by parsing the text back, in
// addClocking and MinGap.
QString minutesText(DateTime time) { return time.toDateTimeMinutesText(); }

// Ignores case only; sorting, grouping and removal below compare staff numbers exactly.
bool sameStaff(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// Clockings sort by the staff number's bytes, then by the time to the minute.
// (The texts are Latin-1, whose byte order is the order of their UTF-16
// code units; every time on the list is a whole minute.)
bool clockingBefore(const ViewClocking& a, const ViewClocking& b)
{
    if (a.staffNo != b.staffNo)
        return a.staffNo < b.staffNo;
    return a.time < b.time;
}

// Both ends are inclusive, so a row at exactly the period's end stays.
bool inPeriod(DateTime t, DateTime start, DateTime end) { return start <= t && t <= end; }

} // namespace

// The text is first tried as given. A time-first text such as "hh:nn dd/mm/yyyy" is then retried
// with its halves swapped, as "dd/mm/yyyy hh:nn". A text that fits neither way gives a failure
// that quotes the trimmed text.
Result<DateTime> ParseViewTime(QStringView text)
{
    const QStringView trimmed = text.trimmed();
    const Result<DateTime> dayFirst = DateTime::parse(trimmed);
    // A parse only counts when the text holds a '/', so a text without a date part is never
    // accepted, even if it parses.
    if (dayFirst && trimmed.contains(u'/'))
        return dayFirst;
    const qsizetype space = trimmed.indexOf(u' ');
    // With no space there is nothing to swap, so the text goes straight to the failure.
    if (space > 0) {
        const QString swapped = trimmed.sliced(space + 1).trimmed().toString() + u' ' + trimmed.first(space).toString();
        if (const Result<DateTime> timeFirst = DateTime::parse(swapped); timeFirst && swapped.contains(u'/'))
            return timeFirst;
    }
    return Result<DateTime>::failure(QStringLiteral("\"%1\" is not a date and time").arg(trimmed.toString()));
}

// The file path is resolved once, here, and captured by value; each call writes the given staff
// numbers as marks to that file.
std::function<void(const QStringList& staffNos)> SynchListMarks(const SitePaths& paths)
{
    const QString file = paths.sharedIni(QStringLiteral("SynchList.ini")).path();
    return [file](const QStringList& staffNos) { engine::SynchQueue::writeMarks(file, staffNos); };
}

ViewSiteSettings ViewSiteSettings::read(const SitePaths& paths)
{
    ViewSiteSettings s;
    const IniFile global = paths.globalIni();
    // With RecoverOld off, FindMissingClockings lists no problems and never blocks recovery.
    s.recoverOld = global.readBool(QStringLiteral("General"), QStringLiteral("RecoverOld"), false);
    s.areaColumnWidth = global.readInteger(QStringLiteral("Setting"), QStringLiteral("VWColWidth"), 0);
    // Dmins, 2 by default, is the window in minutes within which RemoveDoubles treats two
    // clockings as one.
    s.dmins = paths.quintelIni().readInteger(QStringLiteral("Settings"), QStringLiteral("Dmins"), 2);
    s.copies.sharedFolder = paths.GlobalSystemDirectory();
    s.copies.translations = StaffTranslations::load(paths.sharedIni(QStringLiteral("TrEmpNo.ini")));
    s.copies.clockEntries = ReadLocations(paths.quintelIni(), LocationList::Clocks);
    return s;
}

// m_reader is built from m_settings.copies, so m_settings must be declared before m_reader. The
// reader resolves logon names through the directory via the captured this.
ViewSession::ViewSession(ViewDirectory& directory, Operator& op, const Clock& clock, ViewSiteSettings settings)
    : m_directory(directory), m_operator(op), m_clock(clock), m_settings(std::move(settings)),
      m_reader(m_settings.copies, [this](const QString& logon) { return m_directory.logonStaffNo(logon); }),
      m_clockingsModel(clockingsColumns()), m_eventsModel(eventsColumns()), m_problemsModel(problemsColumns()),
      m_messagesModel({{QStringLiteral("Message"), 600}}), m_honourClockingsModel(honourClockingColumns()),
      m_honourEventsModel(honourEventColumns()), m_gridModel(gridColumns(0, 0)),
      m_holidaysModel({{QStringLiteral("Holiday/Absences"), 200}})
{
    setDefaultPeriod();
}

ViewSession::~ViewSession() = default;

// The default period is the whole of yesterday, from its midnight to 23:59, which is 23 * 60 + 59
// = 1439 minutes later.
void ViewSession::setDefaultPeriod()
{
    const DateTime yesterday = m_clock.now().date().addDays(-1);
    start = yesterday;
    end = yesterday.addMinutes(23 * 60 + 59);
}

bool ViewSession::Open()
{
    // Listing errors are shown rather than thrown. An error leaves m_databases as it was, so a
    // first Open that fails returns false.
    try {
        m_databases = m_directory.databases();
        m_areas = m_directory.areaChoices();
    } catch (const Error& error) {
        m_operator.showMessage(ViewCaption, error.message());
    }
    // The first listed database is opened; an empty list gives false.
    return !m_databases.isEmpty() && OpenRecoverDatabase(m_databases.front());
}

void ViewSession::Close() { m_directory.close(); }

bool ViewSession::OpenRecoverDatabase(const QString& name)
{
    if (name.isEmpty())
        return false;
    // The name is recorded even when the open then fails.
    m_database = name;
    // Cached lists are emptied before the open, so a failure leaves them empty rather than holding
    // the previous database's rows.
    m_groups.clear();
    m_master.clear();
    m_masterNames.clear();
    m_employeeChoices.clear();
    try {
        m_directory.open(name);
        m_groups = m_directory.groupNames();
        m_master = m_directory.employees(ViewMasterOrder::Surname);
    } catch (const Error& error) {
        m_operator.showMessage(ViewCaption, error.message());
        return false;
    }
    for (const ViewMasterRow& row : m_master) {
        // Choices use the "staffNo - postName" form that buildSelectedEmployees later splits at "
        // - ".
        m_employeeChoices << row.staffNo + QStringLiteral(" - ") + row.postName;
        // Keys are upper-cased staff numbers; with duplicates the first master row's name wins.
        if (!m_masterNames.contains(row.staffNo.toUpper()))
            m_masterNames.insert(row.staffNo.toUpper(), row.postName);
    }
    return true;
}

// Returns the first master row whose staff number matches the trimmed argument, ignoring case;
// returns an empty text when none matches.
QString ViewSession::employeeChoiceOf(const QString& staffNo) const
{
    for (const ViewMasterRow& row : m_master)
        if (sameStaff(row.staffNo, staffNo.trimmed()))
            return row.staffNo + QStringLiteral(" - ") + row.postName;
    return {};
}

// Lookups upper-case the key, the same way the maps were built.
QString ViewSession::masterName(const QString& staffNo) const { return m_masterNames.value(staffNo.toUpper()); }

QString ViewSession::selectedName(const QString& staffNo) const { return m_selectedNames.value(staffNo.toUpper()); }

bool ViewSession::isSelected(const QString& staffNo) const { return m_selectedNames.contains(staffNo.toUpper()); }

void ViewSession::indexSelected()
{
    m_selectedNames.clear();
    for (const ViewEmployee& e : m_selected)
        if (!m_selectedNames.contains(e.staffNo.toUpper()))
            m_selectedNames.insert(e.staffNo.toUpper(), e.name);
}

// Reads the public choice, group and employee fields. Group members not found in the master get an
// empty name.
void ViewSession::buildSelectedEmployees()
{
    m_selected.clear();
    switch (choice) {
    case ViewChoice::AllEmployees:
        for (const ViewMasterRow& row : m_master)
            m_selected.append({row.staffNo, row.postName});
        break;
    case ViewChoice::Group:
        for (const QString& staffNo : m_directory.groupMembers(group))
            m_selected.append({staffNo, masterName(staffNo)});
        break;
    case ViewChoice::Employee: {
        // A "staffNo - name" choice is split at its first " - ". Text without that separator is
        // taken whole as a staff number, and the name comes from the master.
        const qsizetype cut = employee.indexOf(QStringLiteral(" - "));
        if (cut < 0)
            m_selected.append({employee.trimmed(), masterName(employee.trimmed())});
        else
            m_selected.append({employee.left(cut).trimmed(), employee.sliced(cut + 3).trimmed()});
        break;
    }
    }
    indexSelected();
    // The callback, when set, receives the staff number of every selected employee.
    if (markForSynch) {
        QStringList staff;
        for (const ViewEmployee& e : m_selected)
            staff << e.staffNo;
        markForSynch(staff);
    }
}

bool ViewSession::LoadRecoverPeriod()
{
    // An end after now is refused before the order check, so a period ending in the future and
    // also ending before its start reports only EndAfterNow.
    m_refusal = end > m_clock.now() ? viewtext::EndAfterNow : end <= start ? viewtext::EndNotAfterStart : QString();
    if (!m_refusal.isEmpty()) {
        m_operator.showMessage(ViewCaption, m_refusal);
        return false;
    }
    // The loaded mode and period are copied, so later edits and filtering keep using them even if
    // the public start, end or mode change.
    m_loaded = true;
    m_loadedMode = mode;
    m_start = start;
    m_end = end;
    m_quickClock = false;
    m_messages.clear();
    m_problemRows.clear();
    // The selection must be built before reading, because addCopies takes names from it.
    buildSelectedEmployees();
    m_clockings.clear();
    m_events.clear();
    m_honourLogons.clear();
    m_honourEvents.clear();
    m_recoverAllowed = true;
    m_reader.forgetFilesRead();
    // The day after the end's date is read as well; filterRows then drops every row outside the
    // period.
    for (DateTime day = m_start.date(); day <= m_end.date().addDays(1); day = day.addDays(1)) {
        if (m_loadedMode == ViewMode::Clocks)
            ReadDayCopies(day);
        else
            ReadHonourCopies(day);
    }
    // Filtering runs before the sort, and the missing-clocking check comes last because it needs
    // the sorted list.
    filterRows();
    if (m_loadedMode == ViewMode::Clocks)
        sortClockings();
    showClockings();
    showEvents();
    showHonour();
    showMessages();
    FindMissingClockings();
    return true;
}

void ViewSession::addCopies(DayCopies&& copies)
{
    // Copied clockings are marked "FALSE" for Manual Entry, whereas addClocking marks its rows
    // "TRUE". Events take their names from the whole master; the other rows take them from the
    // selection.
    for (const CopiedClocking& c : copies.clockings)
        m_clockings.append({c.staffNo, selectedName(c.staffNo), c.time, QStringLiteral("FALSE"), c.area});
    for (const CopiedHistoryRow& e : copies.events)
        m_events.append({e.staffNo, masterName(e.staffNo), e.from, e.to, e.action});
    for (const HonourLogonRow& l : copies.honourLogons)
        m_honourLogons.append({l, selectedName(l.staffNo)});
    for (const HonourEventRow& e : copies.honourEvents)
        m_honourEvents.append({e, selectedName(e.staffNo)});
    m_messages += copies.messages;
}

void ViewSession::ReadDayCopies(DateTime day)
{
    // The current checkAutoClockOut is passed on before each day's read, so a change made between
    // loads takes effect on the next load.
    m_reader.setCheckAutoClockOut(checkAutoClockOut);
    DayCopies copies;
    m_reader.readClockCopies(day, copies);
    addCopies(std::move(copies));
}

void ViewSession::ReadHonourCopies(DateTime day)
{
    DayCopies copies;
    m_reader.readHonourCopies(day, copies);
    addCopies(std::move(copies));
}

// Clock rows stay when they lie in the period; events when their start or
// their end does (an event of the day after the period that begins after
// its end is not the period's). Only the selected employees' rows stay.
void ViewSession::filterRows()
{
    m_clockings.removeIf([&](const ViewClocking& c) { return !inPeriod(c.time, m_start, m_end) || !isSelected(c.staffNo); });
    m_honourLogons.removeIf(
        [&](const ViewHonourLogon& l) { return !inPeriod(l.row.time, m_start, m_end) || !isSelected(l.row.staffNo); });
    m_events.removeIf([&](const ViewEvent& e) {
        // An event whose From or To text does not parse as a date and time is dropped.
        const Result<DateTime> from = ParseViewTime(e.from);
        const Result<DateTime> to = ParseViewTime(e.to);
        if (!from || !to)
            return true;
        return !(inPeriod(*from, m_start, m_end) || inPeriod(*to, m_start, m_end)) || !isSelected(e.staffNo);
    });
    m_honourEvents.removeIf([&](const ViewHonourEvent& e) {
        return !(inPeriod(e.row.from, m_start, m_end) || inPeriod(e.row.to, m_start, m_end)) || !isSelected(e.row.staffNo);
    });
}

// Sorts positions and moves each row once: a week of a large site's
// clockings is hundreds of thousands of rows.
void ViewSession::sortClockings()
{
    std::vector<qsizetype> order(m_clockings.size());
    std::iota(order.begin(), order.end(), 0);
    // stable_sort keeps the read order among rows that share a staff number and minute. Each row
    // is then moved exactly once into the new list.
    std::stable_sort(order.begin(), order.end(),
                     [&](qsizetype a, qsizetype b) { return clockingBefore(m_clockings[a], m_clockings[b]); });
    QList<ViewClocking> sorted;
    sorted.reserve(m_clockings.size());
    for (qsizetype i : order)
        sorted.append(std::move(m_clockings[i]));
    m_clockings = std::move(sorted);
}

void ViewSession::showClockings()
{
    QList<QStringList> rows;
    rows.reserve(m_clockings.size());
    for (const ViewClocking& c : m_clockings)
        rows.append({c.staffNo, c.name, minutesText(c.time), c.manual, c.area});
    m_clockingsModel.setRows(std::move(rows));
}

void ViewSession::showEvents()
{
    QList<QStringList> rows;
    for (const ViewEvent& e : m_events)
        rows.append({e.staffNo, e.name, e.from, e.to, e.action});
    m_eventsModel.setRows(std::move(rows));
}

void ViewSession::showHonour()
{
    QList<QStringList> logons;
    for (const ViewHonourLogon& l : m_honourLogons)
        logons.append({l.row.staffNo, l.name, minutesText(l.row.time), l.row.location, l.row.logonName,
                       l.row.logon ? QStringLiteral("YES") : QStringLiteral("NO")});
    m_honourClockingsModel.setRows(std::move(logons));
    QList<QStringList> events;
    for (const ViewHonourEvent& e : m_honourEvents) {
        const HonourEventKeys& k = e.row.keys;
        events.append({e.row.staffNo, e.name, minutesText(e.row.from), minutesText(e.row.to),
                       minutesText(e.row.submitted), k.event, k.eventClass, k.paid, k.breakFlag, k.day,
                       QString::number(k.dayNumber), QString::number(k.weekNumber), k.payCategory, k.code, k.jobCode});
    }
    m_honourEventsModel.setRows(std::move(events));
}

void ViewSession::showMessages()
{
    QList<QStringList> rows;
    for (const QString& line : m_messages)
        rows.append({line});
    m_messagesModel.setRows(std::move(rows));
}

void ViewSession::addProblem(const ViewClocking& row, const QString& lastTime, const QString& problem)
{
    m_problemRows.append({row.staffNo, row.name, lastTime, problem});
}

// In Honour mode the problem list is emptied and recovery is allowed. When RecoverOld is off, only
// the problems panel is hidden; the old rows and m_recoverAllowed are left as they were.
void ViewSession::FindMissingClockings()
{
    if (!m_settings.recoverOld) {
        m_problemsShown = false;
        return;
    }
    m_problemRows.clear();
    bool apart = false;
    if (m_loadedMode == ViewMode::Clocks) {
        qsizetype i = 0;
        while (i < m_clockings.size()) {
            const ViewClocking& in = m_clockings[i];
            // The employee's rows are taken as IN/OUT pairs. A row with no following row for the
            // same exact staff number, meaning an odd count, is reported as missing its partner
            // and is shown with its own time.
            if (i + 1 >= m_clockings.size() || m_clockings[i + 1].staffNo != in.staffNo) {
                addProblem(in, minutesText(in.time), viewtext::MissingClocking);
                i += 1;
                continue;
            }
            const ViewClocking& out = m_clockings[i + 1];
            // A pair whose whole-day values differ by 2 or more is reported and blocks recovery.
            // For example, an IN late on one day and an OUT early two days later is flagged, while
            // an OUT on the next day is not.
            if (out.time.wholeDays() - in.time.wholeDays() >= 2) {
                addProblem(in, QString(),
                           QStringLiteral("Missing clocking between %1 and %2").arg(minutesText(in.time), minutesText(out.time)));
                apart = true;
            }
            i += 2;
        }
    }
    m_problemsModel.setRows(m_problemRows);
    m_problemsShown = !m_problemRows.isEmpty();
    // Any such gap blocks recovery; missing partners alone do not.
    m_recoverAllowed = !apart;
}

bool ViewSession::RemoveFromList(bool createGroup, const QString& groupName)
{
    const QString name = groupName.trimmed();
    if (createGroup && name.isEmpty()) {
        m_operator.showMessage(ViewCaption, viewtext::EnterGroupName);
        return false;
    }
    QStringList staff;
    // The staff numbers are collected from the problem rows' first column, each one once.
    for (const QStringList& row : m_problemRows)
        if (!staff.contains(row.value(0)))
            staff << row.value(0);
    // The group is saved before anything is removed. A blank name, an existing group or an error
    // stops the call with the lists unchanged.
    if (createGroup) {
        try {
            if (m_directory.groupExists(name)) {
                m_operator.showMessage(ViewCaption, viewtext::GroupExists);
                return false;
            }
            m_directory.createGroup(name, staff);
            m_groups = m_directory.groupNames();
        } catch (const Error& error) {
            m_operator.showMessage(ViewCaption, error.message(), Operator::Icon::Error);
            return false;
        }
    }
    // Each problem employee's clockings and selection are removed. The recheck then rebuilds the
    // problems from the rows that remain.
    for (const QString& staffNo : staff) {
        m_clockings.removeIf([&](const ViewClocking& c) { return c.staffNo == staffNo; });
        m_selected.removeIf([&](const ViewEmployee& e) { return e.staffNo == staffNo; });
    }
    indexSelected();
    showClockings();
    FindMissingClockings();
    return true;
}

Result<int> ViewSession::addClocking(const QString& staffNo, DateTime time)
{
    const auto selected = std::find_if(m_selected.begin(), m_selected.end(),
                                       [&](const ViewEmployee& e) { return sameStaff(e.staffNo, staffNo.trimmed()); });
    if (selected == m_selected.end())
        return Result<int>::failure(QStringLiteral("%1 is not one of the employees shown").arg(staffNo));
    // Seconds are dropped by formatting to minutes and parsing the text back.
    const DateTime minute = *DateTime::parse(minutesText(time));
    m_clockings.append({selected->staffNo, selected->name, minute, QStringLiteral("TRUE"), QString()});
    sortClockings();
    showClockings();
    FindMissingClockings();
    if (m_quickClock)
        BuildQuickGrid();
    // The index is found after sorting. If the same employee already had a clocking at that
    // minute, the earlier row's index is returned.
    return int(findClocking(selected->staffNo, minute));
}

bool ViewSession::AddManualClocking(const ViewCursor& cursor)
{
    if (m_selected.isEmpty())
        return false;
    QString staffNo;
    DateTime time = m_clock.now().addDays(-1);
    // In quick-grid mode, edits in the grid are read back first, and a bad cell aborts the call.
    // The employee is the first selected one.
    if (m_quickClock) {
        if (!ReadQuickGrid())
            return false;
        staffNo = m_selected.front().staffNo;
        if (cursor.gridRow >= 0 && cursor.gridRow < m_grid.size()) {
            const QStringList& row = m_grid[cursor.gridRow];
            // Columns 0 and 1 are the date and day. A blank, area or unparsable cell falls back to
            // the row's date at the current time of day.
            const QString cell = cursor.gridColumn >= 2 ? row.value(cursor.gridColumn) : QString();
            const Result<DateTime> date = DateTime::parse(row.value(0));
            const Result<DateTime> at = DateTime::parse(row.value(0) + u' ' + cell);
            if (at && !cell.trimmed().isEmpty())
                time = *at;
            else if (date)
                time = *date + m_clock.now().timeOfDay();
        }
    } else if (cursor.problemsActive && cursor.problemRow >= 0 && cursor.problemRow < m_problemRows.size()) {
        // A problem row supplies only the employee; the time stays at now minus one day.
        staffNo = m_problemRows[cursor.problemRow].value(0);
    } else if (cursor.clockingRow >= 0 && cursor.clockingRow < m_clockings.size()) {
        staffNo = m_clockings[cursor.clockingRow].staffNo;
        time = m_clockings[cursor.clockingRow].time;
    }
    // The picker lists the selected employees and preselects the first one matching the cursor's
    // employee; index 0 is used when none matches.
    QStringList choices;
    int preselected = 0;
    for (qsizetype i = 0; i < m_selected.size(); ++i) {
        choices << m_selected[i].staffNo + QStringLiteral(" - ") + m_selected[i].name;
        if (sameStaff(m_selected[i].staffNo, staffNo) && preselected == 0 && !staffNo.isEmpty())
            preselected = int(i);
    }
    const std::optional<Operator::Picked> pick =
        m_operator.pickDateTime(Operator::PickRequest{choices, preselected, time, {}});
    // A cancel or an index outside the selection adds nothing.
    if (!pick || pick->employee < 0 || pick->employee >= m_selected.size())
        return false;
    return addClocking(m_selected[pick->employee].staffNo, pick->time).ok();
}

int ViewSession::findClocking(const QString& staffNo, DateTime time) const
{
    for (qsizetype i = 0; i < m_clockings.size(); ++i)
        if (sameStaff(m_clockings[i].staffNo, staffNo.trimmed()) &&
            m_clockings[i].time.countedMinutes() == time.countedMinutes())
            return int(i);
    return -1;
}

bool ViewSession::Delete(int row)
{
    // The row indexes the clockings in Clocks mode and the Honour events otherwise.
    const qsizetype size = m_loadedMode == ViewMode::Clocks ? m_clockings.size() : m_honourEvents.size();
    if (row < 0 || row >= size)
        return false;
    // Nothing is removed unless the operator confirms.
    if (!m_operator.askYesNo(ViewCaption, viewtext::ConfirmDelete, false))
        return false;
    deleteRow(row);
    return true;
}

void ViewSession::deleteRow(int row)
{
    // Honour rows skip the missing-clocking check, which only concerns clockings.
    if (m_loadedMode == ViewMode::Honour) {
        if (row >= 0 && row < m_honourEvents.size())
            m_honourEvents.removeAt(row);
        showHonour();
        return;
    }
    if (row >= 0 && row < m_clockings.size())
        m_clockings.removeAt(row);
    showClockings();
    FindMissingClockings();
}

void ViewSession::RemoveDoubles()
{
    // The walk goes back from the end, so a removal never shifts the rows still to be checked.
    // With dmins 2, the rows 08:00, 08:01 and 08:02 lose 08:02 and then 08:01, leaving 08:00.
    for (qsizetype i = m_clockings.size() - 1; i >= 1; --i) {
        const ViewClocking& before = m_clockings[i - 1];
        const ViewClocking& row = m_clockings[i];
        if (row.staffNo == before.staffNo && DateTime::minutesBetween(before.time, row.time) < m_settings.dmins)
            m_clockings.removeAt(i);
    }
    showClockings();
    FindMissingClockings();
}

// Within one employee's rows the 2nd to the 3rd, the 4th to the 5th ... are
// the breaks between an OUT and the next IN; a break under 30 minutes (but
// not none) is widened to 30 by moving the OUT earlier.
void ViewSession::MinGap()
{
    qsizetype first = 0;
    for (qsizetype i = 0; i < m_clockings.size(); ++i) {
        // first marks where the current employee's run of rows begins; this relies on the list
        // being sorted by exact staff number.
        if (m_clockings[i].staffNo != m_clockings[first].staffNo)
            first = i;
        const qsizetype position = i - first; // 0 for the employee's first row
        if (position % 2 != 1 || i + 1 >= m_clockings.size() || m_clockings[i + 1].staffNo != m_clockings[i].staffNo)
            continue;
        ViewClocking& out = m_clockings[i];
        const ViewClocking& in = m_clockings[i + 1];
        // Times differ in days, so the gap is converted to minutes and rounded. For example, OUT
        // 12:00 with IN 12:20 gives 20, and the OUT moves 10 minutes earlier to 11:50.
        const double gap = std::nearbyint((in.time - out.time) * DateTime::MinutesPerDay);
        if (gap > 0 && gap < 30)
            out.time = *DateTime::parse(minutesText(out.time.addMinutes(-(30 - gap))));
    }
    showClockings();
}

// The pair count only ever grows, and every existing row is padded so that all rows keep 2 + 2 *
// pairs cells.
void ViewSession::ensureGridPairs(int pairs)
{
    if (pairs <= m_gridPairs)
        return;
    m_gridPairs = pairs;
    for (QStringList& row : m_grid)
        while (row.size() < 2 + 2 * m_gridPairs)
            row << QString();
}

void ViewSession::showGrid() { m_gridModel.reset(gridColumns(m_gridPairs, m_settings.areaColumnWidth), m_grid); }

void ViewSession::BuildQuickGrid()
{
    m_quickClock = true;
    m_gridPairs = 1;
    // Starts with one empty four-cell row, which the first date fills instead of a new row being
    // appended.
    m_grid = {QStringList{QString(), QString(), QString(), QString()}};
    int k = 0;
    QString previousDate;
    for (const ViewClocking& c : m_clockings) {
        const QString date = c.time.toDateText();
        if (date != previousDate) {
            // A new date starts a new row only when the current row already holds a day name. A
            // date gets a single row only when its clockings are consecutive in the list.
            if (!m_grid.back().value(1).isEmpty())
                m_grid.append(QList<QString>(2 + 2 * m_gridPairs));
            m_grid.back()[0] = date;
            m_grid.back()[1] = c.time.weekdayName();
            k = 0;
            previousDate = date;
        }
        // The busiest day sets the pair count. For example, three clockings on one date give three
        // pairs, and every other row is padded to eight cells.
        ensureGridPairs(k + 1);
        m_grid.back()[2 + 2 * k] = c.time.toTimeText();
        m_grid.back()[3 + 2 * k] = c.area;
        ++k;
    }
    showGrid();
}

// Edits outside the grid are ignored; each accepted edit redisplays the whole grid.
void ViewSession::setGridCell(int row, int column, const QString& text)
{
    if (row < 0 || row >= m_grid.size() || column < 0 || column >= m_grid[row].size())
        return;
    m_grid[row][column] = text;
    showGrid();
}

bool ViewSession::ReadQuickGrid()
{
    // With no selection, the clocking list is left as it is and the call reports success.
    if (m_selected.isEmpty())
        return true;
    const ViewEmployee owner = m_selected.front();
    bool failed = false;
    QList<ViewClocking> rows;
    for (const QStringList& row : m_grid) {
        for (int n = 0; n < m_gridPairs; ++n) {
            const QString cell = row.value(2 + 2 * n);
            if (cell.trimmed().isEmpty())
                continue;
            const Result<DateTime> time = DateTime::parse(row.value(0) + u' ' + cell.trimmed());
            // Each bad cell is reported on its own and skipped. A row whose date cell has no '/'
            // is refused even if its text parses.
            if (!time || !row.value(0).contains(u'/')) {
                m_operator.showMessage(ViewCaption, viewtext::InvalidGridTime);
                failed = true;
                continue;
            }
            rows.append({owner.staffNo, owner.name, *time, QString(), row.value(3 + 2 * n)});
        }
    }
    // The grid replaces the whole clocking list, every row going to the first selected employee
    // with an empty Manual Entry, even when some cells failed. No missing-clocking check follows.
    m_clockings = rows;
    sortClockings();
    showClockings();
    return !failed;
}

EmployeeListModel::EmployeeListModel(ViewDirectory& directory, Operator& op)
    : m_directory(directory), m_operator(op),
      m_list({{QStringLiteral("Employee Number"), 100}, {QStringLiteral("Surname"), 150}, {QStringLiteral("Forenames"), 150}})
{
}

bool EmployeeListModel::sortBy(ViewMasterOrder order)
{
    // The order is recorded before the query, so after a failure search uses the new order's
    // column over the previous rows.
    m_order = order;
    try {
        m_rows = m_directory.employees(order);
    } catch (const Error&) {
        m_operator.showMessage(ViewCaption, viewtext::ListQueryFailed, Operator::Icon::Error);
        return false;
    }
    QList<QStringList> rows;
    for (const ViewMasterRow& r : m_rows)
        rows.append({r.staffNo, r.surname, r.forenames});
    m_list.setRows(std::move(rows));
    return true;
}

int EmployeeListModel::search(const QString& text, bool caseSensitive) const
{
    // The searched column follows the sort: staff number, surname or forenames. The first row
    // starting with the text wins, an empty text matches the first row, and -1 means no match.
    const int column = m_order == ViewMasterOrder::StaffNo ? 0 : m_order == ViewMasterOrder::Surname ? 1 : 2;
    for (qsizetype i = 0; i < m_list.size(); ++i)
        if (m_list.row(i).value(column).startsWith(text, caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive))
            return int(i);
    return -1;
}

std::optional<QString> EmployeeListModel::pick(int row, const ViewSession& session)
{
    if (row >= 0 && row < m_rows.size()) {
        const QString choice = m_rows[row].staffNo + QStringLiteral(" - ") + m_rows[row].postName;
        // A row is accepted only when the session offers the same "staffNo - postName" choice,
        // that is, when the employee is in the session's current database.
        if (session.employeeChoices().contains(choice))
            return choice;
    }
    m_operator.showMessage(ViewCaption, viewtext::RecordNotFound);
    return std::nullopt;
}

} // namespace pendrel::intake
