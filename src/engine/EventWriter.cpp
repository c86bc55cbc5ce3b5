#include "EventWriter.h"

#include "ClockingDetail.h"
#include "EngineData.h"
#include "EngineErrors.h"
#include "OvertimeSetStart.h"
#include "Templates.h"
#include "app/Clock.h"
#include "app/Error.h"
#include "app/EventPump.h"
#include "app/ListModel.h"
#include "app/MessageLog.h"
#include "app/SitePaths.h"
#include "db/Connections.h"
#include "db/DataModules.h"
#include "db/Dataset.h"
#include "db/Queries.h"
#include "db/SchemaQueries.h"


namespace pendrel::engine {

using detail::dateTimeValue;
using detail::isTrue;
using detail::readDataset;
using detail::sameText;

namespace {

const QString SettingsSection = QStringLiteral("settings");

// Column names read from global.ini go into the master statement's column
// list, so they must be plain column names.
QString masterColumn(const QString& field)
{
    const QString name = field.trimmed();
    if (!name.isEmpty() && !db::isPlainSqlName(name))
        throw Error(QStringLiteral("\"%1\" is not a column of the master table").arg(field));
    return name;
}

QString masterText(const db::Dataset& master, const QString& column)
{
    if (column.isEmpty() || master.rowCount() == 0 || !master.hasColumn(column))
        return QString();
    return master.text(0, column).trimmed();
}

QString withoutTrailingBlanks(QString text)
{
    while (text.endsWith(u' '))
        text.chop(1);
    return text;
}

} // namespace

JobScope::JobScope(ClockingContext& context) : m_context(context), m_previous(context.jobLookups)
{
    m_context.jobLookups = std::make_shared<JobLookups>();
}

JobScope::~JobScope() { m_context.jobLookups = m_previous; }

void JobLookups::loadCodes(db::DataModules& modules)
{
    if (m_codesLoaded)
        return;
    db::Dataset payCodes = readDataset(modules, db::connection::Personnel, QStringLiteral("qryPayCode"),
                                       QStringLiteral("Select * from tpaycode"), QStringLiteral("tpaycode"));
    payCodes.open();
    for (int r = 0; r < payCodes.rowCount(); ++r) {
        const QString code = payCodes.text(r, QStringLiteral("APAYCODE"));
        m_payCodes.append({payCodes.text(r, QStringLiteral("ADESC")).trimmed(), code});
        if (!m_defaultPayCode && isTrue(payCodes.text(r, QStringLiteral("LDEFAULT"))))
            m_defaultPayCode = code;
    }
    db::Dataset areas = readDataset(modules, db::connection::Personnel, QStringLiteral("qryArea"),
                                    QStringLiteral("Select * from tArea"), QStringLiteral("tArea"));
    areas.open();
    for (int r = 0; r < areas.rowCount(); ++r)
        m_areas.append({areas.text(r, QStringLiteral("ADESC")).trimmed(), areas.text(r, QStringLiteral("IAREA"))});
    m_codesLoaded = true;
}

QString JobLookups::payCode(db::DataModules& modules, const QString& payDescription)
{
    loadCodes(modules);
    QString code;
    for (const auto& [description, payCode] : std::as_const(m_payCodes)) {
        if (description == payDescription.trimmed()) {
            code = payCode;
            break;
        }
    }
    if (code.isEmpty() && m_defaultPayCode)
        code = *m_defaultPayCode;
    return code;
}

std::optional<QString> JobLookups::area(db::DataModules& modules, const QString& description)
{
    loadCodes(modules);
    const QString wanted = description.trimmed();
    for (const auto& [areaDescription, number] : std::as_const(m_areas)) {
        if (areaDescription == wanted)
            return number + QStringLiteral("   ") + description;
    }
    return std::nullopt;
}

const JobLookups::Master& JobLookups::master(db::DataModules& modules, const QString& employee,
                                             const QString& departmentField, const QString& payCodeField)
{
    const QString key = employee + u'\n' + departmentField + u'\n' + payCodeField;
    auto found = m_master.constFind(key);
    if (found != m_master.cend())
        return *found;

    const QString department = masterColumn(departmentField);
    const QString pay = masterColumn(payCodeField);
    QStringList columns{QStringLiteral("staffno")};
    for (const QString& column : {department, pay}) {
        if (!column.isEmpty())
            columns << column;
    }
    columns << QStringLiteral("forenames") << QStringLiteral("surname");
    db::Dataset row = readDataset(modules, db::connection::Employee, QStringLiteral("qryMaster"),
                                  QStringLiteral("select %1 from master where staffno = :empno").arg(columns.join(u',')),
                                  QStringLiteral("master"));
    row.open({{QStringLiteral("empno"), employee}});
    return *m_master.insert(key, Master{masterText(row, department), masterText(row, pay)});
}

const QList<TemplateEvent>& JobLookups::templateEvents(db::DataModules& modules, const QString& weekTemplate,
                                                       const QString& weekday, bool orderedByStart)
{
    const QString key = weekTemplate.toUpper() + u'\n' + weekday.toUpper() + (orderedByStart ? u'1' : u'0');
    auto found = m_templateEvents.constFind(key);
    if (found != m_templateEvents.cend())
        return *found;

    QString sql = QStringLiteral("select * from ttplday where upper(adaytemplate)= :adaytemplate and "
                                 "upper(adayofweek) = :adayofweek");
    if (orderedByStart)
        sql += QStringLiteral(" order by tstart");
    db::Dataset rows = readDataset(modules, db::connection::Template, QStringLiteral("qryTplEvents"), sql,
                                   QStringLiteral("TTplDay"));
    rows.open({{QStringLiteral("adaytemplate"), weekTemplate.toUpper()}, {QStringLiteral("adayofweek"), weekday.toUpper()}});
    QList<TemplateEvent> events;
    for (int r = 0; r < rows.rowCount(); ++r) {
        const auto text = [&](const char* column) {
            const QString name = QString::fromLatin1(column);
            return rows.hasColumn(name) ? rows.text(r, name) : QString();
        };
        events.append(TemplateEvent{text("AEVENT"), text("AEVENTCLASS"), text("LPAID"), isTrue(text("LBREAK")),
                                    text("IPAYCAT"), text("ICODE"), text("IJOBCODE")});
    }
    return *m_templateEvents.insert(key, events);
}

std::optional<DateTime> JobLookups::expectedStart(db::DataModules& modules, const QString& weekTemplate,
                                                  const QString& weekday)
{
    const QString key = weekTemplate.toUpper() + u'\n' + weekday.toUpper();
    auto found = m_expectedStarts.constFind(key);
    if (found != m_expectedStarts.cend())
        return *found;
    std::optional<DateTime> start;
    const QString text = TemplateDayStart(modules, weekTemplate, weekday);
    if (text != NoTemplateDayStart) {
        const Result<DateTime> parsed = DateTime::parse(text);
        if (parsed.ok())
            start = detail::asTimeOfDay(*parsed);
    }
    m_expectedStarts.insert(key, start);
    return start;
}

bool JobLookups::useSetStart(db::DataModules& modules, const QString& employee)
{
    auto found = m_useSetStart.constFind(employee);
    if (found != m_useSetStart.cend())
        return *found;
    // Most sites have no scheme that asks for it; then no employee's scheme needs looking up.
    if (!m_anySchemeSetsStart) {
        try {
            db::Dataset flags = readDataset(modules, db::connection::GlobalWork, QStringLiteral("qrySetStartSchemes"),
                                            QStringLiteral("select LSETSTART from tOvertme"), QStringLiteral("tOvertme"));
            flags.open();
            m_anySchemeSetsStart =
                flags.find([&](int r) { return isTrue(flags.text(r, QStringLiteral("LSETSTART"))); }) >= 0;
        } catch (const Error&) {
            // Ask the employee's scheme, whose own failure is reported (2062).
            m_anySchemeSetsStart = true;
        }
    }
    if (!*m_anySchemeSetsStart)
        return false;
    const bool use = wfOvertimeUseSetStart(modules, employee);
    m_useSetStart.insert(employee, use);
    return use;
}

bool JobLookups::hasComplexBreaks(db::DataModules& modules, const QString& weekTemplate)
{
    if (!m_complexBreakTemplates) {
        db::Dataset templates = readDataset(modules, db::connection::GlobalWork, QStringLiteral("qryBreakTemplates"),
                                            QStringLiteral("select atemplate from breaks"), QStringLiteral("BREAKS"));
        templates.open();
        QSet<QString> names;
        for (int r = 0; r < templates.rowCount(); ++r)
            names.insert(withoutTrailingBlanks(templates.text(r, QStringLiteral("ATEMPLATE"))).toUpper());
        m_complexBreakTemplates = names;
    }
    // ATEMPLATE is fixed-length text: trailing blanks do not count, as in the table's own comparison.
    return m_complexBreakTemplates->contains(withoutTrailingBlanks(weekTemplate).toUpper());
}

struct EventWriter::Week {
    explicit Week(db::DataModules& modules) : work(db::queries::qryEmpWork(modules)), days(db::queries::qryEmpWeek(modules)) {}
    db::Dataset work;
    db::Dataset days;
    bool creationTried = false; // a failed creation is reported once, not for every event
};

EventWriter::EventWriter(ClockingContext& context)
    : m_context(context),
      m_lookups(context.jobLookups ? context.jobLookups : std::make_shared<JobLookups>())
{
}

EventWriter::~EventWriter() = default;

void EventWriter::useEmployee(const QString& employee)
{
    if (employee == m_employee)
        return;
    m_employee = employee;
    m_lock.reset();
    m_days.clear();
    m_weeks.clear();
}

const EventWriter::Limits& EventWriter::limits()
{
    if (!m_limits) {
        // One read of the section; of a key written twice the first counts.
        const QList<QPair<QString, QString>> values = m_context.modules.paths().globalIni().readSectionValues(SettingsSection);
        const auto integer = [&](const char* key, int fallback) {
            for (const auto& [name, value] : values) {
                if (name.compare(QLatin1String(key), Qt::CaseInsensitive) == 0)
                    return parseProfileInteger(value).value_or(fallback);
            }
            return fallback;
        };
        Limits limits;
        limits.insertAllBreaks = integer("InsertAllBreaks", 0) != 0;
        limits.maxAmountMins = integer("maxAmountMins", 120);
        limits.maxLunchMins = integer("maxlunchMins", 0);
        limits.deductMins = integer("DeductMins", 0);
        m_limits = limits;
    }
    return *m_limits;
}

const db::LockState& EventWriter::lockState()
{
    if (!m_lock)
        m_lock = db::IsLocked(m_context.modules, m_employee, db::WorkWeekLock);
    return *m_lock;
}

std::optional<QString> EventWriter::areaFor(const EventToWrite& event, const JobLookups::Master& master)
{
    if (!event.area.isEmpty())
        return event.area;
    db::DataModules& modules = m_context.modules;
    if (event.monitorLocation && !event.locationCostCentre.isEmpty()) {
        if (auto area = m_lookups->area(modules, event.locationCostCentre))
            return area;
        return m_lookups->area(modules, master.department); // not found either: the area stays unset
    }
    if (auto area = m_lookups->area(modules, master.department))
        return area;
    return QStringLiteral(""); // written as an empty text, not left unset
}

db::Dataset& EventWriter::dayEvents(const QString& employee, DateTime weekDate, const QString& weekday)
{
    useEmployee(employee);
    const auto key = std::make_pair(weekDate.wholeDays(), weekday.toUpper());
    auto found = m_days.find(key);
    if (found != m_days.end())
        return *found->second;
    auto events = std::make_unique<db::Dataset>(db::queries::qryEmpDay(m_context.modules));
    events->open({{QStringLiteral("EmpNo"), employee},
                  {QStringLiteral("devent"), dateTimeValue(weekDate.date())},
                  {QStringLiteral("adayofweek"), weekday.toUpper()}});
    return *m_days.emplace(key, std::move(events)).first->second;
}

void EventWriter::applyDayEvents(db::Dataset& events)
{
    m_context.modules.ApplyAndLog(db::connection::Employee, {&events});
}

EventWriter::Week* EventWriter::weekFor(DateTime weekDate)
{
    const int key = weekDate.wholeDays();
    auto found = m_weeks.find(key);
    if (found != m_weeks.end())
        return found->second.get();
    auto week = std::make_unique<Week>(m_context.modules);
    week->work.open({{QStringLiteral("EmpNo"), m_employee}, {QStringLiteral("weekdate"), dateTimeValue(weekDate.date())}});
    week->days.open({{QStringLiteral("EmpNo"), m_employee}, {QStringLiteral("Weekdate"), dateTimeValue(weekDate.date())}});
    return m_weeks.emplace(key, std::move(week)).first->second.get();
}

bool EventWriter::openWeek(const QString& employee, DateTime weekDate, const std::optional<QString>& createWithTemplate)
{
    useEmployee(employee);
    Week* week = weekFor(weekDate);
    if (week->work.rowCount() == 0 && createWithTemplate && !week->creationTried) {
        week->creationTried = true;
        CreateWeek(m_context.modules, week->work, week->days, employee, *createWithTemplate, weekDate.date());
    }
    return week->work.rowCount() > 0;
}

int EventWriter::dayRow(Week& week, DateTime weekDate, DateTime day)
{
    if (week.work.rowCount() == 0)
        return -1;
    const QString weekday = day.weekdayNameUpper();
    const int row = week.days.find(
        [&](int r) { return sameText(week.days.text(r, QStringLiteral("ADAYOFWEEK")).trimmed(), weekday); });
    if (row >= 0)
        return row;

    // The week lost the row of this day (or was written without it): a blank
    // day row, as the week's creation makes them, receives the event.
    const DateTime midnight;
    const int added = week.days.appendRow();
    week.days.setValue(added, QStringLiteral("STAFFNO"), m_employee);
    week.days.setValue(added, QStringLiteral("IKEY"), m_context.modules.NextSystemNumber(QStringLiteral("iunique")));
    week.days.setValue(added, QStringLiteral("ATEMPLATE"), week.work.value(0, QStringLiteral("ATEMPLATE")));
    week.days.setValue(added, QStringLiteral("DWEEKDATE"), dateTimeValue(weekDate.date()));
    week.days.setValue(added, QStringLiteral("DDAYOFWEEK"), dateTimeValue(day.date()));
    week.days.setValue(added, QStringLiteral("ADAYOFWEEK"), weekday);
    week.days.setValue(added, QStringLiteral("TSTART"), dateTimeValue(midnight));
    week.days.setValue(added, QStringLiteral("TEND"), dateTimeValue(midnight));
    week.days.setValue(added, QStringLiteral("IHOURS"), 0);
    for (const char* column : {"NOT1", "NOT2", "NMORNINGOT"})
        week.days.setValue(added, QString::fromLatin1(column), 0.0);
    return added;
}

void EventWriter::WriteEvent(const EventToWrite& event)
{
    if (event.employee.trimmed().isEmpty())
        return;
    useEmployee(event.employee);
    db::DataModules& modules = m_context.modules;
    MessageLog& log = modules.messages();

    const bool direct = m_context.directInsert;
    const Limits limits = direct ? Limits{} : this->limits();
    const bool isBreak = isTrue(event.breakFlag);
    DateTime start = detail::asTimeOfDay(event.start);
    DateTime end = detail::asTimeOfDay(event.end);

    // A break longer than the site allows is not written at all.
    if (!direct && isBreak && std::lround((end - start) * DateTime::MinutesPerDay) > limits.maxAmountMins) {
        m_context.notWritten = true;
        return;
    }
    // Nor is a break that the lunch cap's deductions would leave without a minute.
    if (!direct && isBreak && limits.maxLunchMins > 0 && limits.deductMins >= 1) {
        int minutes = DateTime::minutesBetween(start, end);
        while (minutes > limits.maxLunchMins && minutes > 0)
            minutes -= limits.deductMins;
        if (minutes <= 0) {
            m_context.notWritten = true;
            return;
        }
    }

    const DateTime day = event.day.date();
    const DateTime weekDate = event.weekDate.date();
    QueueDayForSynch(m_context, event.employee, weekDate, day);
    const DateTime dayBefore = day.addDays(-1);
    if (dayBefore.wholeDays() < weekDate.wholeDays())
        QueueDayForSynch(m_context, event.employee, weekDate.addDays(-7), dayBefore);
    else
        QueueDayForSynch(m_context, event.employee, weekDate, dayBefore);
    modules.pump().pumpEvents();

    const QString weekday = day.weekdayNameUpper();
    db::Dataset& events = dayEvents(event.employee, weekDate, weekday);
    const JobLookups::Master person =
        m_lookups->master(modules, event.employee, event.departmentField, event.payCodeField);

    // Unpaid morning: work before the expected start of the day is split off
    // and written as an unpaid break once the event itself is in. The scheme
    // is only asked when the expected start lies inside the event.
    const DateTime originalStart = start;
    std::optional<DateTime> movedTo;
    if (event.allowUnpaidMorning) {
        const std::optional<DateTime> expected = m_lookups->expectedStart(modules, event.dayTemplate, weekday);
        if (expected && detail::earlier(start, *expected) && detail::earlier(*expected, end) &&
            (event.setStartToExpected || m_lookups->useSetStart(modules, event.employee))) {
            log.LogMessage(QStringLiteral("Unpaid morning work added for %1. Start time modified from %2 to %3")
                               .arg(event.employee, start.toTimeText(), expected->toTimeText()));
            movedTo = *expected;
            start = *expected;
        }
    }

    int minutes = DateTime::minutesBetween(start, end);
    QString paid = event.paid.isEmpty() ? QStringLiteral("TRUE") : event.paid;

    // Lunch cap: a break longer than the site's maximum lunch becomes unpaid,
    // or is shortened step by step when the site deducts minutes. It never
    // shrinks below nothing.
    if (!direct && limits.maxLunchMins > 0 && isBreak && minutes > limits.maxLunchMins) {
        if (limits.deductMins < 1) {
            paid = QStringLiteral("FALSE");
        } else {
            while (minutes > limits.maxLunchMins) {
                end = end.addMinutes(-limits.deductMins);
                if (!detail::earlier(start, end)) {
                    end = start;
                    minutes = 0;
                    break;
                }
                minutes = DateTime::minutesBetween(start, end);
            }
        }
    }

    // Nothing of a failed write may stay pending in the datasets this writer
    // keeps, or the next event would carry it in.
    db::Dataset* weekDays = nullptr;
    Week* openedWeek = nullptr;
    try {
        const int row = events.appendRow();
        events.setValue(row, QStringLiteral("STAFFNO"), event.employee);
        events.setValue(row, QStringLiteral("IKEY"), modules.NextSystemNumber(QStringLiteral("iunique")));
        events.setValue(row, QStringLiteral("ADAYTEMPLATE"), event.dayTemplate);
        events.setValue(row, QStringLiteral("DWEEKDATE"), dateTimeValue(weekDate));
        events.setValue(row, QStringLiteral("DEVENT"), dateTimeValue(day));
        events.setValue(row, QStringLiteral("ADAYOFWEEK"), weekday);
        events.setValue(row, QStringLiteral("TEVENTTIMESTART"), dateTimeValue(start));
        events.setValue(row, QStringLiteral("TEVENTTIMEEND"), dateTimeValue(end));
        events.setValue(row, QStringLiteral("IEVENTMINS"), minutes);
        events.setValue(row, QStringLiteral("LPAID"), paid);
        events.setValue(row, QStringLiteral("LBREAK"), event.breakFlag);
        events.setValue(row, QStringLiteral("LHOLIDAY"), QStringLiteral("False"));
        events.setValue(row, QStringLiteral("AEVENT"), event.event);
        events.setValue(row, QStringLiteral("AEVENTCLASS"), event.eventClass);
        events.setValue(row, QStringLiteral("IPAYCAT"), event.payCategory);
        events.setValue(row, QStringLiteral("ICODE"), event.code);
        if (events.hasColumn(QStringLiteral("IJOBCODE")))
            events.setValue(row, QStringLiteral("IJOBCODE"), event.jobCode);
        events.setValue(row, QStringLiteral("APAYCODE"), m_lookups->payCode(modules, person.payDescription));
        if (const std::optional<QString> area = areaFor(event, person))
            events.setValue(row, QStringLiteral("IAREA"), *area);
        events.post(row);

        // The day row of the event's own week follows the new event, unless a
        // client holds the employee's work week; the day is queued for
        // recalculation either way, which rebuilds the day row.
        const db::LockState& lock = lockState();
        if (lock.locked && lock.user.compare(modules.currentUser, Qt::CaseInsensitive) != 0) {
            log.LogMessage(QStringLiteral("Unable to update record %1 as it is locked by user %2. Waiting for record to be "
                                          "released")
                               .arg(event.employee, lock.user));
            log.LogMessage(QString());
        } else {
            Week* week = weekFor(weekDate);
            openedWeek = week;
            if (week->work.rowCount() == 0 && !week->creationTried) {
                week->creationTried = true;
                const EmployeeWeek ofDate = WeekOfDate(modules, event.employee, weekDate, false);
                CreateWeek(modules, week->work, week->days, event.employee, ofDate.weekTemplate, weekDate);
            }
            const int dayIndex = dayRow(*week, weekDate, day);
            if (dayIndex >= 0) {
                db::Dataset& days = week->days;
                const DateTime tstart = detail::asTimeOfDay(days.dateTime(dayIndex, QStringLiteral("TSTART")));
                const int actualBefore = days.integer(dayIndex, QStringLiteral("IACTUALHOURS"));
                // A day row without events yet has no start: 00:00 there means "not set".
                const bool noStart = days.isNull(dayIndex, QStringLiteral("TSTART")) ||
                                     (detail::msecs(tstart) == 0 && actualBefore == 0);
                if (noStart || detail::earlier(start, tstart)) {
                    days.setValue(dayIndex, QStringLiteral("TSTART"), dateTimeValue(start));
                    days.setValue(dayIndex, QStringLiteral("ASTART"), start.toTimeText());
                }
                const DateTime tend = detail::asTimeOfDay(days.dateTime(dayIndex, QStringLiteral("TEND")));
                if (detail::earlier(tend, end)) {
                    // Kept as its "hh:nn" text reads: seconds dropped, 24:00 as 00:00.
                    days.setValue(dayIndex, QStringLiteral("TEND"),
                                  dateTimeValue(DateTime::fromDays((end.countedMinutes() % DateTime::MinutesPerDay) /
                                                                   double(DateTime::MinutesPerDay))));
                }
                const int actual = actualBefore + minutes;
                const double overtime = days.number(dayIndex, QStringLiteral("NOT1")) +
                                        days.number(dayIndex, QStringLiteral("NOT2")) +
                                        days.number(dayIndex, QStringLiteral("NOT3")) +
                                        days.number(dayIndex, QStringLiteral("NMORNINGOT"));
                days.setValue(dayIndex, QStringLiteral("IACTUALHOURS"), actual);
                days.setValue(dayIndex, QStringLiteral("IHOURS"), int(std::lround(actual - overtime)));
                days.post(dayIndex);
                weekDays = &days;
            }
        }

        if (weekDays)
            modules.ApplyAndLog(db::connection::Employee, {&events, weekDays});
        else
            modules.ApplyAndLog(db::connection::Employee, {&events});
    } catch (...) {
        events.cancelUpdates();
        if (openedWeek)
            openedWeek->days.cancelUpdates();
        throw;
    }

    if (movedTo)
        UnPaid(event.employee, event.dayTemplate, day, weekDate, *movedTo, originalStart);
}

void EventWriter::UnPaid(const QString& employee, const QString& dayTemplate, DateTime day, DateTime weekDate,
                         DateTime expectedStart, DateTime originalStart)
{
    db::DataModules& modules = m_context.modules;
    db::Dataset* events = nullptr;
    try {
        const DateTime date = day.date();
        events = &dayEvents(employee, weekDate, date.weekdayNameUpper());
        const DateTime from = detail::asTimeOfDay(originalStart);
        const DateTime to = detail::asTimeOfDay(expectedStart);
        const int row = events->appendRow();
        events->setValue(row, QStringLiteral("STAFFNO"), employee);
        events->setValue(row, QStringLiteral("IKEY"), modules.NextSystemNumber(QStringLiteral("iunique")));
        events->setValue(row, QStringLiteral("ADAYTEMPLATE"), dayTemplate);
        events->setValue(row, QStringLiteral("DWEEKDATE"), dateTimeValue(weekDate.date()));
        events->setValue(row, QStringLiteral("DEVENT"), dateTimeValue(date));
        events->setValue(row, QStringLiteral("ADAYOFWEEK"), date.weekdayNameUpper());
        events->setValue(row, QStringLiteral("TEVENTTIMESTART"), dateTimeValue(from));
        events->setValue(row, QStringLiteral("TEVENTTIMEEND"), dateTimeValue(to));
        events->setValue(row, QStringLiteral("IEVENTMINS"), DateTime::minutesBetween(from, to));
        events->setValue(row, QStringLiteral("AEVENT"), QStringLiteral("Unpaid Morning"));
        events->setValue(row, QStringLiteral("LPAID"), QStringLiteral("false"));
        events->setValue(row, QStringLiteral("LBREAK"), QStringLiteral("TRUE"));
        events->setValue(row, QStringLiteral("LHOLIDAY"), QStringLiteral("False"));
        events->post(row);
        applyDayEvents(*events);
    } catch (const std::exception& error) {
        if (events)
            events->cancelUpdates();
        reportEngineError(modules, detail::errorText(error), QStringLiteral("Error in UnPaid,2040"), 2040);
    }
}

void WriteEvent(ClockingContext& context, const EventToWrite& event)
{
    EventWriter writer(context);
    writer.WriteEvent(event);
}

void UnPaid(ClockingContext& context, const QString& employee, const QString& dayTemplate, DateTime day,
            DateTime weekDate, DateTime expectedStart, DateTime originalStart)
{
    EventWriter writer(context);
    writer.UnPaid(employee, dayTemplate, day, weekDate, expectedStart, originalStart);
}

void QueueDayForSynch(ClockingContext& context, const QString& staffNo, DateTime weekDate, DateTime date)
{
    const QString dateText = date.toDateText();
    const QList<QStringList>& rows = context.synchList.rows();
    for (qsizetype i = rows.size() - 1; i >= 0; --i) {
        if (rows[i].value(0) == staffNo && rows[i].value(1) == dateText)
            return;
    }
    context.synchList.addRow({staffNo, dateText, weekDate.toDateText()});
    // The mark tells the suite's clients that the staff number waits for
    // recalculation; it is checked for every new entry, since a client may
    // have cleared it while entries still wait. A file that cannot be written
    // must not stop the hours being booked.
    const QString section = QStringLiteral("synch");
    try {
        IniFile marks = context.modules.paths().sharedIni(QStringLiteral("SynchList.ini"));
        if (marks.readString(section, staffNo) != QLatin1String("1"))
            marks.writeString(section, staffNo, QStringLiteral("1"));
    } catch (const Error& error) {
        context.modules.messages().LogMessage(error.message());
    }
}

void AddHistory(ClockingContext& context, const QString& employee, const QString& from, const QString& action,
                const QString& to)
{
    context.history.addRow({employee, from, to, action});
}

DateTime LastEndOfDay(db::DataModules& modules, const QString& employee, DateTime date)
{
    db::Dataset last = readDataset(
        modules, db::connection::Employee, QStringLiteral("qryLastEndOfDay"),
        QStringLiteral("select max(teventtimeEnd) from temphrs where staffno = :staffno and devent = :devent"),
        QStringLiteral("TempHrs"));
    last.open({{QStringLiteral("staffno"), employee}, {QStringLiteral("devent"), dateTimeValue(date.date())}});
    if (last.rowCount() == 0 || last.columnNames().isEmpty())
        return DateTime();
    const QString column = last.columnNames().first();
    if (last.isNull(0, column))
        return DateTime();
    return detail::asTimeOfDay(last.dateTime(0, column));
}

} // namespace pendrel::engine
