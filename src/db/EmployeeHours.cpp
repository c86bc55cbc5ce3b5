/*
 * Stages changes to one employee's hours data (day events, work weeks and their day rows,
 * exceptions, presences and locations) in cached datasets, then writes them in one go through a
 * UnitOfWork. Each dataset is opened on first use and kept in a map keyed by staff number and
 * dates. Repeated reads and edits within one booking therefore work on the rows already staged.
 * Insert, update and delete methods post their row and record its dataset, with new weeks in
 * m_newWeeks and the rest in m_order. apply writes new weeks first and commits; discard cancels
 * instead. One-off reads use throwaway datasets that share the optional statement cache.
 */
#include "EmployeeHours.h"

#include "Connections.h"
#include "DataModules.h"
#include "Dataset.h"
#include "EmployeeDatabases.h"
#include "Queries.h"
#include "SchemaQueries.h"
#include "SystemKeys.h"
#include "UnitOfWork.h"
#include "app/Error.h"

#include <algorithm>

namespace pendrel::db {

namespace {

// Column names used with setValue directly and by rowOfKey.
const QString StaffNo = QStringLiteral("STAFFNO");
const QString Key = QStringLiteral("IKEY");

QVariant dateValue(DateTime value) { return QVariant::fromValue(value); }

// These readers tolerate a query that lacks the column: text gives a null string, numbers give 0,
// optional values give nothing. So one reader serves queries with different column sets.
QString textOf(const Dataset& d, int row, const char* column)
{
    const QString name = QString::fromLatin1(column);
    return d.hasColumn(name) ? d.text(row, name) : QString();
}

std::optional<QString> optionalText(const Dataset& d, int row, const char* column)
{
    const QString name = QString::fromLatin1(column);
    if (!d.hasColumn(name) || d.isNull(row, name))
        return std::nullopt;
    return d.text(row, name);
}

std::optional<DateTime> optionalTime(const Dataset& d, int row, const char* column)
{
    const QString name = QString::fromLatin1(column);
    if (!d.hasColumn(name) || d.isNull(row, name))
        return std::nullopt;
    return d.dateTime(row, name);
}

double numberOf(const Dataset& d, int row, const char* column)
{
    const QString name = QString::fromLatin1(column);
    return d.hasColumn(name) ? d.number(row, name) : 0.0;
}

// Unlike numberOf, this checks for NULL itself and maps it to 0.
int integerOf(const Dataset& d, int row, const char* column)
{
    const QString name = QString::fromLatin1(column);
    return d.hasColumn(name) && !d.isNull(row, name) ? d.integer(row, name) : 0;
}

// Sets a column when its value differs from the one held, so that an
// update writes only what changed.
void setIfChanged(Dataset& d, int row, const char* column, const QVariant& value)
{
    const QString name = QString::fromLatin1(column);
    if (!d.hasColumn(name))
        return;
    const QVariant current = d.value(row, name);
    // Values count as equal when auditText renders them alike, whatever their QVariant types; a
    // NULL and a non-NULL value always differ, so clearing a column is still written.
    if (current.isNull() != value.isNull() || auditText(current) != auditText(value))
        d.setValue(row, name, value);
}

// An absent optional becomes a null QVariant, so the column is written as NULL.
QVariant optionalValue(const std::optional<QString>& text) { return text ? QVariant(*text) : QVariant(); }
// A null text stays an empty column; an empty one is written as empty text.
QVariant textValue(const QString& text) { return text.isNull() ? QVariant() : QVariant(text); }
QVariant optionalValue(const std::optional<DateTime>& time) { return time ? dateValue(*time) : QVariant(); }

// A missing or NULL date becomes a default DateTime, while pay code, area and real event keep NULL
// as nothing. IDAYNO is read only when the column exists and is set.
HoursEvent eventOf(const Dataset& d, int row)
{
    HoursEvent e;
    e.key = integerOf(d, row, "IKEY");
    e.staffNo = textOf(d, row, "STAFFNO");
    e.dayTemplate = textOf(d, row, "ADAYTEMPLATE");
    e.weekDate = optionalTime(d, row, "DWEEKDATE").value_or(DateTime());
    e.day = optionalTime(d, row, "DEVENT").value_or(DateTime());
    e.weekday = textOf(d, row, "ADAYOFWEEK");
    e.start = optionalTime(d, row, "TEVENTTIMESTART").value_or(DateTime());
    e.end = optionalTime(d, row, "TEVENTTIMEEND").value_or(DateTime());
    e.minutes = integerOf(d, row, "IEVENTMINS");
    e.paid = textOf(d, row, "LPAID");
    e.breakFlag = textOf(d, row, "LBREAK");
    e.holiday = textOf(d, row, "LHOLIDAY");
    e.event = textOf(d, row, "AEVENT");
    e.eventClass = textOf(d, row, "AEVENTCLASS");
    e.payCategory = textOf(d, row, "IPAYCAT");
    e.code = textOf(d, row, "ICODE");
    e.jobCode = textOf(d, row, "IJOBCODE");
    e.payCode = optionalText(d, row, "APAYCODE");
    e.area = optionalText(d, row, "IAREA");
    e.realEvent = optionalTime(d, row, "DREALEVENT");
    if (d.hasColumn(QStringLiteral("IDAYNO")) && !d.isNull(row, QStringLiteral("IDAYNO")))
        e.dayNo = d.integer(row, QStringLiteral("IDAYNO"));
    return e;
}

void setEventValues(Dataset& d, int row, const HoursEvent& e)
{
    setIfChanged(d, row, "STAFFNO", textValue(e.staffNo));
    // For an appended row this writes the new key. For updateEvent it never changes, since the row
    // was found by that key.
    setIfChanged(d, row, "IKEY", e.key);
    setIfChanged(d, row, "ADAYTEMPLATE", textValue(e.dayTemplate));
    setIfChanged(d, row, "DWEEKDATE", dateValue(e.weekDate));
    setIfChanged(d, row, "DEVENT", dateValue(e.day));
    setIfChanged(d, row, "ADAYOFWEEK", textValue(e.weekday));
    setIfChanged(d, row, "TEVENTTIMESTART", dateValue(e.start));
    setIfChanged(d, row, "TEVENTTIMEEND", dateValue(e.end));
    setIfChanged(d, row, "IEVENTMINS", e.minutes);
    setIfChanged(d, row, "LPAID", textValue(e.paid));
    setIfChanged(d, row, "LBREAK", textValue(e.breakFlag));
    setIfChanged(d, row, "LHOLIDAY", textValue(e.holiday));
    setIfChanged(d, row, "AEVENT", textValue(e.event));
    setIfChanged(d, row, "AEVENTCLASS", textValue(e.eventClass));
    setIfChanged(d, row, "IPAYCAT", textValue(e.payCategory));
    setIfChanged(d, row, "ICODE", textValue(e.code));
    setIfChanged(d, row, "IJOBCODE", textValue(e.jobCode));
    setIfChanged(d, row, "APAYCODE", optionalValue(e.payCode));
    setIfChanged(d, row, "IAREA", optionalValue(e.area));
    setIfChanged(d, row, "DREALEVENT", optionalValue(e.realEvent));
    setIfChanged(d, row, "IDAYNO", e.dayNo ? QVariant(*e.dayNo) : QVariant());
}

// The start, end and their texts stay optional so that NULLs read from the row are not turned into
// values.
WeekDay dayOf(const Dataset& d, int row)
{
    WeekDay w;
    w.key = integerOf(d, row, "IKEY");
    w.staffNo = textOf(d, row, "STAFFNO");
    w.templateName = textOf(d, row, "ATEMPLATE");
    w.weekDate = optionalTime(d, row, "DWEEKDATE").value_or(DateTime());
    w.date = optionalTime(d, row, "DDAYOFWEEK").value_or(DateTime());
    w.weekday = textOf(d, row, "ADAYOFWEEK");
    w.start = optionalTime(d, row, "TSTART");
    w.end = optionalTime(d, row, "TEND");
    w.hours = integerOf(d, row, "IHOURS");
    w.actualHours = integerOf(d, row, "IACTUALHOURS");
    w.overtime1 = numberOf(d, row, "NOT1");
    w.overtime2 = numberOf(d, row, "NOT2");
    w.overtime3 = numberOf(d, row, "NOT3");
    w.morningOvertime = numberOf(d, row, "NMORNINGOT");
    w.holidayHours = integerOf(d, row, "IHOLIDAY");
    w.startText = optionalText(d, row, "ASTART");
    w.endText = optionalText(d, row, "AEND");
    return w;
}

// The columns of a day row the engine sets; the rest stay as they are.
void setDayValues(Dataset& d, int row, const WeekDay& w, const WeekDay* before, bool allCounts = false)
{
    setIfChanged(d, row, "STAFFNO", w.staffNo);
    setIfChanged(d, row, "IKEY", w.key);
    setIfChanged(d, row, "ATEMPLATE", w.templateName);
    setIfChanged(d, row, "DWEEKDATE", dateValue(w.weekDate));
    setIfChanged(d, row, "DDAYOFWEEK", dateValue(w.date));
    setIfChanged(d, row, "ADAYOFWEEK", w.weekday);
    setIfChanged(d, row, "TSTART", optionalValue(w.start));
    setIfChanged(d, row, "TEND", optionalValue(w.end));
    // ASTART and AEND are written only when given, so an absent text leaves the stored one. TSTART
    // and TEND, by contrast, are written as NULL when absent.
    if (w.startText)
        setIfChanged(d, row, "ASTART", *w.startText);
    if (w.endText)
        setIfChanged(d, row, "AEND", *w.endText);
    setIfChanged(d, row, "IHOURS", w.hours);
    // Columns a new day row leaves empty stay empty until they get a value.
    const auto counted = [&](const char* column, auto value, auto old) {
        if (allCounts || (before == nullptr ? value != decltype(value)(0) : value != old))
            setIfChanged(d, row, column, value);
    };
    counted("IACTUALHOURS", w.actualHours, before ? before->actualHours : 0);
    counted("IHOLIDAY", w.holidayHours, before ? before->holidayHours : 0);
    counted("NOT3", w.overtime3, before ? before->overtime3 : 0.0);
    // For a new row these three overtime columns are written even at zero, so they hold 0 rather
    // than NULL, unlike the counted columns above.
    if (before == nullptr) {
        setIfChanged(d, row, "NOT1", w.overtime1);
        setIfChanged(d, row, "NOT2", w.overtime2);
        setIfChanged(d, row, "NMORNINGOT", w.morningOvertime);
    } else {
        counted("NOT1", w.overtime1, before->overtime1);
        counted("NOT2", w.overtime2, before->overtime2);
        counted("NMORNINGOT", w.morningOvertime, before->morningOvertime);
    }
}

WorkWeek workOf(const Dataset& d, int row)
{
    WorkWeek w;
    w.key = integerOf(d, row, "IKEY");
    w.staffNo = textOf(d, row, "STAFFNO");
    w.templateName = textOf(d, row, "ATEMPLATE");
    w.weekDate = optionalTime(d, row, "DDATE").value_or(DateTime());
    w.weekHours = numberOf(d, row, "NWEEKHOURS");
    w.useScheme = textOf(d, row, "LUSESCHEME");
    w.actualHours = integerOf(d, row, "IACTUALHOURS");
    w.overtime1 = numberOf(d, row, "NOT1");
    w.overtime2 = numberOf(d, row, "NOT2");
    w.overtime3 = numberOf(d, row, "NOT3");
    w.morningOvertime = numberOf(d, row, "NMORNINGOT");
    return w;
}

// Gives the first row with the key or a negative value when there is none; every caller tests row
// < 0.
int rowOfKey(const Dataset& d, int key)
{
    return d.find([&](int r) { return d.integer(r, Key) == key; });
}

// Example: staff "A1", a week date of 45000 whole days and "monday" give "A1\n45000\nMONDAY". The
// staff number keeps its case, so "a1" makes a different key.
QString dayKey(const QString& staffNo, DateTime weekDate, const QString& weekday)
{
    return staffNo + u'\n' + QString::number(weekDate.wholeDays()) + u'\n' + weekday.toUpper();
}

QString weekKey(const QString& staffNo, DateTime weekDate)
{
    return staffNo + u'\n' + QString::number(weekDate.wholeDays());
}


} // namespace

// The work row and day rows of one employee week, opened together. read keeps each day row as it
// was when opened, so setDayValues can tell which counts changed.
struct EmployeeHours::Week {
    explicit Week(DataModules& modules) : work(queries::qryEmpWork(modules)), days(queries::qryEmpWeek(modules)) {}
    Dataset work;
    Dataset days;
    std::map<int, WeekDay> read; // day rows as read, by key
};

EmployeeHours::EmployeeHours(DataModules& modules, SystemKeys& keys, StatementCache* statements)
    : m_modules(modules), m_keys(keys), m_statements(statements)
{
}

// Each one-off read is built here so that it shares the statement cache; the dataset is returned
// by value and lives only for the caller's query.
Dataset EmployeeHours::readOnly(const char* name, const QString& sql, const char* table)
{
    Dataset d(m_modules, connection::Employee, QStringLiteral("dmEngine"), QString::fromLatin1(name), sql,
              QString::fromLatin1(table), {});
    d.setStatementCache(m_statements);
    return d;
}

EmployeeHours::~EmployeeHours() = default;

// A day that a weeksEvents range already covers is served from that range's dataset, which holds
// other days too. Otherwise one dataset per staff number, week date and upper-cased weekday is
// opened and kept, so each later edit of that day uses the same dataset.
Dataset& EmployeeHours::dayDataset(const QString& staffNo, DateTime weekDate, const QString& weekday)
{
    const QString key = dayKey(staffNo, weekDate, weekday);
    if (const auto ranged = m_rangeDays.find(key); ranged != m_rangeDays.end())
        return *ranged->second;
    auto found = m_days.find(key);
    if (found != m_days.end())
        return *found->second;
    auto events = std::make_unique<Dataset>(queries::qryEmpDay(m_modules));
    events->setStatementCache(m_statements);
    events->open({{QStringLiteral("EmpNo"), staffNo},
                  {QStringLiteral("devent"), dateValue(weekDate.date())},
                  {QStringLiteral("adayofweek"), weekday.toUpper()}});
    return *m_days.emplace(key, std::move(events)).first->second;
}

// Both datasets of a week are opened once per staff number and week date, and every day row is
// copied into read by key before any edit can touch it.
EmployeeHours::Week& EmployeeHours::weekDatasets(const QString& staffNo, DateTime weekDate)
{
    const QString key = weekKey(staffNo, weekDate);
    auto found = m_weeks.find(key);
    if (found != m_weeks.end())
        return *found->second;
    auto week = std::make_unique<Week>(m_modules);
    week->work.setStatementCache(m_statements);
    week->days.setStatementCache(m_statements);
    week->work.open({{QStringLiteral("EmpNo"), staffNo}, {QStringLiteral("weekdate"), dateValue(weekDate.date())}});
    week->days.open({{QStringLiteral("EmpNo"), staffNo}, {QStringLiteral("Weekdate"), dateValue(weekDate.date())}});
    for (int r = 0; r < week->days.rowCount(); ++r) {
        const WeekDay day = dayOf(week->days, r);
        week->read.emplace(day.key, day);
    }
    return *m_weeks.emplace(key, std::move(week)).first->second;
}

std::vector<HoursEvent> EmployeeHours::dayEvents(const QString& staffNo, DateTime weekDate, const QString& weekday)
{
    const Dataset& events = dayDataset(staffNo, weekDate, weekday);
    // The dataset of weeksEvents holds other days too.
    const bool ranged = m_rangeDays.count(dayKey(staffNo, weekDate, weekday)) > 0;
    std::vector<HoursEvent> rows;
    rows.reserve(size_t(events.rowCount()));
    for (int r = 0; r < events.rowCount(); ++r) {
        HoursEvent event = eventOf(events, r);
        // A ranged dataset is filtered to the day asked for. For example, TUESDAY of a week read
        // by weeksEvents skips the other six days and the other weeks.
        if (!ranged || (event.weekDate == weekDate.date() && event.weekday.toUpper() == weekday.toUpper()))
            rows.push_back(std::move(event));
    }
    return rows;
}

// Reads several weeks in one query only when none of their days has been opened yet. If any has,
// every day goes through dayEvents, so changes staged in already cached datasets are seen.
std::vector<HoursEvent> EmployeeHours::weeksEvents(const QString& staffNo, DateTime firstWeekDate, int weeks)
{
    firstWeekDate = firstWeekDate.date();
    std::vector<QString> keys;
    for (int week = 0; week < weeks; ++week) {
        for (int day = 0; day < 7; ++day) {
            // The weekday name comes from the actual date, the week date plus the offset; with a
            // week date on a Monday, day 2 gives WEDNESDAY.
            const DateTime weekDate = firstWeekDate.addDays(7 * week);
            keys.push_back(dayKey(staffNo, weekDate, weekDate.addDays(day).weekdayNameUpper()));
        }
    }
    const bool readBefore = std::any_of(keys.begin(), keys.end(), [&](const QString& key) {
        return m_days.count(key) > 0 || m_rangeDays.count(key) > 0;
    });
    if (readBefore) {
        std::vector<HoursEvent> rows;
        for (int week = 0; week < weeks; ++week) {
            const DateTime weekDate = firstWeekDate.addDays(7 * week);
            for (int day = 0; day < 7; ++day) {
                const std::vector<HoursEvent> ofDay = dayEvents(staffNo, weekDate, weekDate.addDays(day).weekdayNameUpper());
                rows.insert(rows.end(), ofDay.begin(), ofDay.end());
            }
        }
        return rows;
    }

    // The day query over the weeks, in the day query's order within a day.
    auto events = std::make_unique<Dataset>(queries::qryEmpDay(m_modules));
    // The day query's statement is replaced by a range of week dates; dto is the last week's date,
    // so weeks 3 reads firstWeekDate up to firstWeekDate plus 14 days.
    events->setSql(QStringLiteral("SELECT * From TempHrs where StaffNo = :EmpNo and dweekdate >= :dfrom and dweekdate "
                                  "<= :dto order by devent , TeventTimestart, TEVENTTIMEEND"));
    events->setStatementCache(m_statements);
    events->open({{QStringLiteral("EmpNo"), staffNo},
                  {QStringLiteral("dfrom"), dateValue(firstWeekDate)},
                  {QStringLiteral("dto"), dateValue(firstWeekDate.addDays(7 * (weeks - 1)))}});
    std::map<QString, std::vector<int>> rowsOfDay;
    for (int r = 0; r < events->rowCount(); ++r) {
        const std::optional<DateTime> weekDate = optionalTime(*events, r, "DWEEKDATE");
        // Only rows whose week date has no time of day are grouped by day key; any others appear
        // in no day's result.
        if (weekDate && weekDate->timeOfDay() == 0)
            rowsOfDay[dayKey(staffNo, *weekDate, textOf(*events, r, "ADAYOFWEEK"))].push_back(r);
    }
    std::vector<HoursEvent> rows;
    for (const QString& key : keys) {
        // Every day of the range is mapped to this dataset, rows or not, so a later insert on an
        // empty day of the range appends here instead of opening another dataset.
        m_rangeDays.emplace(key, events.get());
        if (const auto found = rowsOfDay.find(key); found != rowsOfDay.end()) {
            for (const int r : found->second)
                rows.push_back(eventOf(*events, r));
        }
    }
    // m_weekRanges owns the range dataset, and m_rangeDays holds plain pointers to it, so it must
    // stay alive as long as this object.
    m_weekRanges.push_back(std::move(events));
    return rows;
}

EmployeeWeekRows EmployeeHours::week(const QString& staffNo, DateTime weekDate)
{
    Week& week = weekDatasets(staffNo, weekDate);
    EmployeeWeekRows rows;
    // Only the first work row is used; the day rows come in the day query's order.
    if (week.work.rowCount() > 0)
        rows.work = workOf(week.work, 0);
    for (int r = 0; r < week.days.rowCount(); ++r)
        rows.days.push_back(dayOf(week.days, r));
    return rows;
}

std::optional<DateTime> EmployeeHours::lastEndOfDay(const QString& staffNo, DateTime date)
{
    Dataset last = readOnly("qryLastEndOfDay",
                            QStringLiteral("select max(teventtimeEnd) LASTEND from temphrs where staffno = :staffno and "
                                           "devent = :devent"),
                            "TempHrs");
    last.open({{QStringLiteral("staffno"), staffNo}, {QStringLiteral("devent"), dateValue(date.date())}});
    // max over no rows gives one NULL row, so a day without events gives nothing here.
    if (last.rowCount() == 0 || last.isNull(0, QStringLiteral("LASTEND")))
        return std::nullopt;
    return last.dateTime(0, QStringLiteral("LASTEND"));
}

std::optional<EmployeeAssignment> EmployeeHours::assignment(const QString& staffNo)
{
    Dataset row = readOnly("qryCreWeek",
                           QStringLiteral("SELECT ATEMPLATE, AOVERTIME From tweektpl where STAFFNO = :staffno"),
                           "tweektpl");
    row.open({{QStringLiteral("staffno"), staffNo}});
    if (row.rowCount() == 0)
        return std::nullopt;
    // Only the first tweektpl row counts; the overtime name is trimmed, the template name is not.
    return EmployeeAssignment{row.text(0, QStringLiteral("ATEMPLATE")), row.text(0, QStringLiteral("AOVERTIME")).trimmed()};
}

std::vector<ArrearsPeriod> EmployeeHours::arrears(const QString& staffNo, DateTime from, DateTime to)
{
    Dataset rows = readOnly("qryArrears",
                            QStringLiteral("select DREALEVENT, TEVENTTIMESTART, TEVENTTIMEEND, LBREAK, LHOLIDAY from TEmpArr "
                                           "where StaffNo = :EmpNo and DREALEVENT >= :dfrom and DREALEVENT < :dto "
                                           "and upper(LArrears) = 'TRUE' order by DREALEVENT, TEVENTTIMESTART"),
                            "TEmpArr");
    // dto is the day after to, so with DREALEVENT < dto the whole of to is included; from and to
    // on one date select that date only.
    rows.open({{QStringLiteral("EmpNo"), staffNo},
               {QStringLiteral("dfrom"), dateValue(from.date())},
               {QStringLiteral("dto"), dateValue(to.date().addDays(1))}});
    std::vector<ArrearsPeriod> periods;
    for (int r = 0; r < rows.rowCount(); ++r) {
        const std::optional<DateTime> day = optionalTime(rows, r, "DREALEVENT");
        const std::optional<DateTime> start = optionalTime(rows, r, "TEVENTTIMESTART");
        const std::optional<DateTime> end = optionalTime(rows, r, "TEVENTTIMEEND");
        // Rows are also filtered to LArrears 'TRUE' in any case by the query.
        if (!day || !start || !end)
            continue; // a period without its day or times counts for no day
        periods.push_back({day->date(), *start, *end, textOf(rows, r, "LBREAK"), textOf(rows, r, "LHOLIDAY")});
    }
    return periods;
}

QString EmployeeHours::templateOfDay(const QString& staffNo, DateTime date)
{
    Dataset day = readOnly("qryTemplateOfDay",
                           QStringLiteral("select atemplate from ttplweek where staffno = :staffno and ddayofWeek = "
                                          ":ddayofweek"),
                           "ttplWeek");
    day.open({{QStringLiteral("staffno"), staffNo}, {QStringLiteral("ddayofweek"), dateValue(date.date())}});
    // An empty string when no template row exists for that date.
    return day.rowCount() > 0 ? day.text(0, QStringLiteral("ATEMPLATE")) : QString();
}

MasterFields EmployeeHours::master(const QString& staffNo, const QString& departmentField, const QString& payField)
{
    // An empty field is not read; a field that is no plain name falls back
    // to its default column, as the employee details' query does.
    const QString department =
        departmentField.trimmed().isEmpty() ? QString() : MasterDepartmentColumn(m_modules, departmentField.trimmed());
    const QString pay = payField.trimmed().isEmpty() ? QString() : MasterPayColumn(m_modules, payField.trimmed());
    QStringList columns{QStringLiteral("staffno")};
    // The select always starts with staffno and ends with forenames and surname, and holds the
    // department and pay columns only when they were given.
    for (const QString& column : {department, pay}) {
        if (!column.isEmpty())
            columns << column;
    }
    columns << QStringLiteral("forenames") << QStringLiteral("surname");
    Dataset row = readOnly("qryMaster",
                           QStringLiteral("select %1 from master where staffno = :empno").arg(columns.join(u',')),
                           "master");
    row.open({{QStringLiteral("empno"), staffNo}});
    // An empty setting, a missing master row or a column absent from the result all give an empty
    // string.
    const auto field = [&](const QString& column) {
        if (column.isEmpty() || row.rowCount() == 0 || !row.hasColumn(column))
            return QString();
        return row.text(0, column).trimmed();
    };
    return MasterFields{field(department), field(pay)};
}

// With a statement cache the lock query can reuse a prepared statement within the transaction. A
// row for the staff number with this lock id or the '-ALL-' id means locked, and the first row's
// ALOCKUSER is reported.
LockState EmployeeHours::workWeekLock(const QString& staffNo)
{
    if (!m_statements)
        return IsLocked(m_modules, staffNo, WorkWeekLock);
    // The same question as IsLocked, prepared once per transaction.
    try {
        Dataset lock = readOnly("qryLock",
                                QStringLiteral("Select * from TLock where ALockRecord = :record AND ( (ALockID = "
                                               ":lockid) OR (ALockID = '-ALL-') )"),
                                "TLock");
        lock.open({{QStringLiteral("record"), staffNo}, {QStringLiteral("lockid"), WorkWeekLock}});
        if (lock.rowCount() == 0)
            return {};
        return {true, lock.text(0, QStringLiteral("ALOCKUSER"))};
    } catch (const Error&) {
        // Asked again the usual way, which shows its failure to the operator.
        return IsLocked(m_modules, staffNo, WorkWeekLock);
    }
}

// The new key is written back into the caller's event, and the day's dataset is recorded once for
// apply.
void EmployeeHours::insertEvent(HoursEvent& event)
{
    Dataset& events = dayDataset(event.staffNo, event.weekDate, event.weekday);
    event.key = m_keys.next();
    const int row = events.appendRow();
    setEventValues(events, row, event);
    events.post(row);
    if (std::find(m_order.begin(), m_order.end(), &events) == m_order.end())
        m_order.push_back(&events);
}

void EmployeeHours::updateEvent(const HoursEvent& event)
{
    Dataset& events = dayDataset(event.staffNo, event.weekDate, event.weekday);
    const int row = rowOfKey(events, event.key);
    // Updating an event missing from its day throws, whereas deleteEvent ignores a missing one.
    if (row < 0)
        throw Error(QStringLiteral("The event %1 of %2 is not among the day's events").arg(event.key).arg(event.staffNo));
    setEventValues(events, row, event);
    events.post(row);
    if (std::find(m_order.begin(), m_order.end(), &events) == m_order.end())
        m_order.push_back(&events);
}

void EmployeeHours::deleteEvent(const HoursEvent& event)
{
    Dataset& events = dayDataset(event.staffNo, event.weekDate, event.weekday);
    const int row = rowOfKey(events, event.key);
    if (row < 0)
        return;
    events.deleteRow(row);
    if (std::find(m_order.begin(), m_order.end(), &events) == m_order.end())
        m_order.push_back(&events);
}

// The keys of the work row and of each day are written back into the arguments. NWEEKHOURS and
// LUSESCHEME are set only after the days are staged, just before the work row is posted.
void EmployeeHours::insertWeek(WorkWeek& work, std::vector<WeekDay>& days)
{
    Week& week = weekDatasets(work.staffNo, work.weekDate);
    work.key = m_keys.next();
    const int workRow = week.work.appendRow();
    week.work.setValue(workRow, StaffNo, work.staffNo);
    week.work.setValue(workRow, Key, work.key);
    week.work.setValue(workRow, QStringLiteral("ATEMPLATE"), work.templateName);
    week.work.setValue(workRow, QStringLiteral("DDATE"), dateValue(work.weekDate.date()));
    // These totals start as 0.0 rather than NULL.
    for (const char* column : {"NSP1", "NSP2", "NOT1", "NOT2", "NMORNINGOT"})
        week.work.setValue(workRow, QString::fromLatin1(column), 0.0);
    for (WeekDay& day : days) {
        // Each day row gets a key of its own: rows are written back by staff
        // number and key, so a shared key would make one day's change
        // overwrite the whole week.
        day.key = m_keys.next();
        // Days added here are not put into read, so a later updateDay of one of them in this
        // booking is treated as a new row and writes only non-zero counts.
        const int row = week.days.appendRow();
        setDayValues(week.days, row, day, nullptr);
        week.days.post(row);
    }
    week.work.setValue(workRow, QStringLiteral("NWEEKHOURS"), work.weekHours);
    week.work.setValue(workRow, QStringLiteral("LUSESCHEME"), work.useScheme);
    week.work.post(workRow);
    // A new week is written before the events that go into it.
    m_newWeeks.push_back(&week.work);
    m_newWeeks.push_back(&week.days);
}

void EmployeeHours::insertDay(WeekDay& day)
{
    Week& week = weekDatasets(day.staffNo, day.weekDate);
    day.key = m_keys.next();
    const int row = week.days.appendRow();
    setDayValues(week.days, row, day, nullptr);
    week.days.post(row);
    if (std::find(m_order.begin(), m_order.end(), &week.days) == m_order.end())
        m_order.push_back(&week.days);
}

// Finds the row by key. Only key 0 falls back to the first row with the same date; a non-zero key
// that is not found throws. The counts are compared with the row as first read; a row staged in
// this booking has no such entry, so with writeAllCounts false only its non-zero counts are
// written.
void EmployeeHours::updateDay(const WeekDay& day, bool writeAllCounts)
{
    Week& week = weekDatasets(day.staffNo, day.weekDate);
    // A row written in the same booking is known by its date.
    int row = day.key != 0 ? rowOfKey(week.days, day.key) : -1;
    if (row < 0 && day.key == 0) {
        row = week.days.find(
            [&](int r) { return week.days.dateTime(r, QStringLiteral("DDAYOFWEEK")).wholeDays() == day.date.wholeDays(); });
    }
    if (row < 0)
        throw Error(QStringLiteral("The day row %1 of %2 is not in its week").arg(day.key).arg(day.staffNo));
    const auto before = day.key != 0 ? week.read.find(day.key) : week.read.end();
    // A row found by its date keeps the key it was given when it was staged:
    // rows are written back by staff number and key, and key 0 would be
    // shared with every other such row of the employee.
    WeekDay keyed = day;
    // The key found on the row is used so the write-back hits that row alone.
    if (keyed.key == 0)
        keyed.key = integerOf(week.days, row, "IKEY");
    setDayValues(week.days, row, keyed, before == week.read.end() ? nullptr : &before->second, writeAllCounts);
    week.days.post(row);
    if (std::find(m_order.begin(), m_order.end(), &week.days) == m_order.end())
        m_order.push_back(&week.days);
}

void EmployeeHours::updateWorkTotals(const WorkWeek& work)
{
    Week& week = weekDatasets(work.staffNo, work.weekDate);
    const int row = rowOfKey(week.work, work.key);
    if (row < 0)
        throw Error(QStringLiteral("The week row %1 of %2 is not there").arg(work.key).arg(work.staffNo));
    const WorkWeek stored = workOf(week.work, row);
    // When every total equals the stored row, nothing is set and the dataset is not recorded for
    // writing; otherwise only the differing columns change.
    if (stored.weekHours == work.weekHours && stored.actualHours == work.actualHours &&
        stored.overtime1 == work.overtime1 && stored.overtime2 == work.overtime2 && stored.overtime3 == work.overtime3 &&
        stored.morningOvertime == work.morningOvertime)
        return;
    setIfChanged(week.work, row, "NWEEKHOURS", work.weekHours);
    setIfChanged(week.work, row, "IACTUALHOURS", work.actualHours);
    setIfChanged(week.work, row, "NOT1", work.overtime1);
    setIfChanged(week.work, row, "NOT2", work.overtime2);
    setIfChanged(week.work, row, "NOT3", work.overtime3);
    setIfChanged(week.work, row, "NMORNINGOT", work.morningOvertime);
    week.work.post(row);
    changed(week.work);
}

bool EmployeeHours::hasExceptions(const QString& staffNo, const QString& type)
{
    Dataset rows = readOnly("qryHasExceptions",
                            QStringLiteral("select first 1 IKEY from TempExc where staffno = :EmpNo and upper(atype) = :atype"),
                            "TempExc");
    // The type matches regardless of case, since both sides are upper-cased.
    rows.open({{QStringLiteral("EmpNo"), staffNo}, {QStringLiteral("atype"), type.toUpper()}});
    return rows.rowCount() > 0;
}

namespace {
// Descriptions are cut to this length both when written and when compared, so a stored row with a
// longer wanted description still matches.
constexpr qsizetype DescriptionLength = 50; // TempExc.ADESCRIPTION
// LACTION of an exception nobody has acted on yet; the client programs list
// the exceptions that still carry it.
const QString ActionOpen = QStringLiteral("False");
} // namespace

// Makes the exceptions of one type on one day equal to rows with as few writes as possible. Stored
// rows matching a wanted row stay, the other stored rows are deleted, and unmatched wanted rows
// are appended. Returns the deletes plus appends staged. The dataset stays cached per staff number
// and week, so a second call for the same week sees the first call's staged rows.
int EmployeeHours::replaceExceptions(const QString& staffNo, DateTime weekDate, DateTime day, const QString& type,
                                     const std::vector<DayException>& rows)
{
    const QString key = weekKey(staffNo, weekDate);
    auto found = m_exceptions.find(key);
    if (found == m_exceptions.end()) {
        auto dataset = std::make_unique<Dataset>(queries::qryExpWeek(m_modules));
        dataset->setStatementCache(m_statements);
        dataset->open({{QStringLiteral("EmpNo"), staffNo}, {QStringLiteral("devent"), dateValue(weekDate.date())}});
        found = m_exceptions.emplace(key, std::move(dataset)).first;
    }
    Dataset& d = *found->second;
    // Only the time-of-day text is compared; a missing stored time compares as a default
    // DateTime's text.
    const auto sameTime = [](const std::optional<DateTime>& stored, DateTime wanted) {
        return stored.value_or(DateTime()).toTimeText() == wanted.toTimeText();
    };
    // A stored row stays only when every column it would be written with
    // is as stored (the hours worked of a core-hours rule change with the
    // day); the others are deleted and written again. The description is
    // compared as its column holds it.
    const auto matches = [&](int r, const DayException& e) {
        return textOf(d, r, "ADESCRIPTION") == e.description.left(DescriptionLength) &&
               sameTime(optionalTime(d, r, "TEVENTSTART"), e.start) && sameTime(optionalTime(d, r, "TEVENTEND"), e.end) &&
               sameTime(optionalTime(d, r, "TEVENTSHOULDSTART"), e.shouldStart) &&
               sameTime(optionalTime(d, r, "TEVENTSHOULDEND"), e.shouldEnd) && textOf(d, r, "AEVENT") == e.event &&
               textOf(d, r, "AEVENTCLASS") == e.eventClass && textOf(d, r, "LACTION") == ActionOpen;
    };
    // kept[i] marks a wanted row already claimed. Each stored row claims at most one wanted row
    // and each wanted row is claimed once, so two identical stored rows against one identical
    // wanted row keep one and delete one.
    std::vector<bool> kept(rows.size(), false);
    int staged = 0;
    // Walking from the end keeps the rows still to visit at the same index after a delete.
    for (int r = d.rowCount() - 1; r >= 0; --r) {
        // Rows of another type (ignoring case) or another day are left alone.
        if (textOf(d, r, "ATYPE").compare(type, Qt::CaseInsensitive) != 0 ||
            optionalTime(d, r, "DEVENT").value_or(DateTime()).wholeDays() != day.wholeDays())
            continue;
        bool wanted = false;
        for (std::size_t i = 0; i < rows.size() && !wanted; ++i) {
            if (!kept[i] && matches(r, rows[i]))
                kept[i] = wanted = true;
        }
        if (!wanted) {
            d.deleteRow(r);
            ++staged;
        }
    }
    // Example: stored A and B, wanted B and C: B is kept, A is deleted and C appended, so 2 is
    // returned.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (kept[i])
            continue;
        const DayException& e = rows[i];
        const int r = d.appendRow();
        d.setValue(r, StaffNo, staffNo);
        d.setValue(r, Key, m_keys.next());
        d.setValue(r, QStringLiteral("ATYPE"), type);
        d.setValue(r, QStringLiteral("DEVENT"), dateValue(day.date()));
        d.setValue(r, QStringLiteral("DWEEKEVENT"), dateValue(weekDate.date()));
        d.setValue(r, QStringLiteral("TEVENTSTART"), dateValue(e.start));
        d.setValue(r, QStringLiteral("TEVENTEND"), dateValue(e.end));
        d.setValue(r, QStringLiteral("TEVENTSHOULDSTART"), dateValue(e.shouldStart));
        d.setValue(r, QStringLiteral("TEVENTSHOULDEND"), dateValue(e.shouldEnd));
        d.setValue(r, QStringLiteral("AEVENT"), e.event);
        d.setValue(r, QStringLiteral("AEVENTCLASS"), e.eventClass);
        d.setValue(r, QStringLiteral("ADESCRIPTION"), e.description.left(DescriptionLength));
        // New rows start open. A stored row no longer open never matches, so it is deleted and an
        // open copy is appended.
        d.setValue(r, QStringLiteral("LACTION"), ActionOpen);
        d.post(r);
        ++staged;
    }
    // A day where nothing changed does not record the dataset.
    if (staged > 0)
        changed(d);
    return staged;
}

// Records a dataset once, in the order of first change; apply writes these after the new weeks.
void EmployeeHours::changed(Dataset& dataset)
{
    if (std::find(m_order.begin(), m_order.end(), &dataset) == m_order.end())
        m_order.push_back(&dataset);
}

// Cached under the upper-cased staff number, so "a1" and "A1" share one dataset.
Dataset& EmployeeHours::presenceDataset(const QString& staffNo)
{
    auto found = m_presences.find(staffNo.toUpper());
    if (found != m_presences.end())
        return *found->second;
    auto rows = std::make_unique<Dataset>(queries::qryClock(m_modules));
    rows->onNewRow = nullptr; // keys come from the booking's key block
    rows->setStatementCache(m_statements);
    rows->open({{QStringLiteral("empno"), staffNo}});
    return *m_presences.emplace(staffNo.toUpper(), std::move(rows)).first->second;
}

Dataset& EmployeeHours::locationDataset(const QString& staffNo)
{
    // Cached under the staff number as given, case included.
    auto found = m_locations.find(staffNo);
    if (found != m_locations.end())
        return *found->second;
    auto rows = std::make_unique<Dataset>(queries::qryEmpIn(m_modules));
    rows->onNewRow = nullptr;
    rows->setStatementCache(m_statements);
    rows->open({{QStringLiteral("empno"), staffNo}});
    return *m_locations.emplace(staffNo, std::move(rows)).first->second;
}

std::vector<Presence> EmployeeHours::presences(const QString& staffNo)
{
    const Dataset& rows = presenceDataset(staffNo);
    std::vector<Presence> list;
    for (int r = 0; r < rows.rowCount(); ++r) {
        list.push_back({integerOf(rows, r, "IKEY"), textOf(rows, r, "STAFFNO"),
                        optionalTime(rows, r, "DIN").value_or(DateTime()), textOf(rows, r, "LDISCARD"),
                        optionalText(rows, r, "AAREA")});
    }
    return list;
}

// Only the first location row counts; nothing when the employee has none.
std::optional<Location> EmployeeHours::location(const QString& staffNo)
{
    const Dataset& rows = locationDataset(staffNo);
    if (rows.rowCount() == 0)
        return std::nullopt;
    return Location{integerOf(rows, 0, "IKEY"), textOf(rows, 0, "STAFFNO"), textOf(rows, 0, "ANAME"),
                    textOf(rows, 0, "AIN"), textOf(rows, 0, "ALOCATION"), textOf(rows, 0, "AFIRSTIN")};
}

void EmployeeHours::insertPresence(Presence& presence)
{
    Dataset& rows = presenceDataset(presence.staffNo);
    // The new key is written back into the caller's presence.
    presence.key = m_keys.next();
    const int row = rows.appendRow();
    setIfChanged(rows, row, "STAFFNO", textValue(presence.staffNo));
    setIfChanged(rows, row, "IKEY", presence.key);
    setIfChanged(rows, row, "DIN", dateValue(presence.in));
    setIfChanged(rows, row, "LDISCARD", textValue(presence.discard));
    setIfChanged(rows, row, "AAREA", optionalValue(presence.area));
    rows.post(row);
    changed(rows);
}

void EmployeeHours::deletePresence(const Presence& presence)
{
    Dataset& rows = presenceDataset(presence.staffNo);
    const int row = rowOfKey(rows, presence.key);
    // An unknown key is nothing to delete.
    if (row < 0)
        return;
    rows.deleteRow(row);
    changed(rows);
}

namespace {
void setLocationValues(Dataset& rows, int row, const Location& location)
{
    setIfChanged(rows, row, "STAFFNO", textValue(location.staffNo));
    setIfChanged(rows, row, "IKEY", location.key);
    setIfChanged(rows, row, "ANAME", textValue(location.name));
    setIfChanged(rows, row, "AIN", textValue(location.in));
    setIfChanged(rows, row, "ALOCATION", textValue(location.location));
    setIfChanged(rows, row, "AFIRSTIN", textValue(location.firstIn));
}
} // namespace

void EmployeeHours::insertLocation(Location& location)
{
    Dataset& rows = locationDataset(location.staffNo);
    location.key = m_keys.next();
    const int row = rows.appendRow();
    setLocationValues(rows, row, location);
    rows.post(row);
    changed(rows);
}

void EmployeeHours::updateLocation(const Location& location)
{
    Dataset& rows = locationDataset(location.staffNo);
    const int row = rowOfKey(rows, location.key);
    // Updating a location row that is not there throws, unlike deletePresence.
    if (row < 0)
        throw Error(QStringLiteral("The location row %1 of %2 is not there").arg(location.key).arg(location.staffNo));
    setLocationValues(rows, row, location);
    rows.post(row);
    changed(rows);
}

void EmployeeHours::apply(UnitOfWork& unit)
{
    // New-week datasets come first, then the others in order of first change, each once even if
    // both lists hold it.
    QList<Dataset*> datasets(m_newWeeks.begin(), m_newWeeks.end());
    for (Dataset* dataset : m_order) {
        if (!datasets.contains(dataset))
            datasets.append(dataset);
    }
    m_order.clear();
    m_newWeeks.clear();
    // commitUpdates runs only after unit.apply has returned.
    unit.apply(datasets);
    for (Dataset* dataset : datasets)
        dataset->commitUpdates();
}

// Cancels the staged changes of every recorded dataset and forgets the records; the cached
// datasets stay open.
void EmployeeHours::discard()
{
    for (Dataset* dataset : m_newWeeks)
        dataset->cancelUpdates();
    for (Dataset* dataset : m_order)
        dataset->cancelUpdates();
    m_order.clear();
    m_newWeeks.clear();
}

} // namespace pendrel::db
