#include "Templates.h"

#include "EngineData.h"
#include "EngineErrors.h"
#include "app/Clock.h"
#include "app/Error.h"
#include "app/MessageLog.h"
#include "app/SitePaths.h"
#include "db/ActionItems.h"
#include "db/Connections.h"
#include "db/DataModules.h"
#include "db/Dataset.h"
#include "db/Queries.h"

#include <QVariant>
#include <cmath>
#include <optional>

namespace pendrel::engine {

using detail::isTrue;
using detail::readDataset;
using detail::sameText;

namespace {

const QString Kelvra = QStringLiteral("Kelvra");

QVariant dateValue(DateTime value) { return QVariant::fromValue(value); }

// The template of the employee's tweektpl row; nothing when there is no row.
std::optional<QString> employeeTemplate(db::DataModules& modules, const QString& employee)
{
    // Only the employee's row is read: the table has a row per employee.
    db::Dataset assignments =
        readDataset(modules, db::connection::Employee, QStringLiteral("qryCreWeek"),
                    QStringLiteral("SELECT * From tweektpl where STAFFNO = :staffno"), QStringLiteral("tweektpl"));
    assignments.open({{QStringLiteral("staffno"), employee}});
    if (assignments.rowCount() == 0)
        return std::nullopt;
    return assignments.text(0, QStringLiteral("ATEMPLATE"));
}

struct Cycle {
    DateTime start;
    int days = 0;
};

// The cycle template of that name, when the template is one.
std::optional<Cycle> findCycle(db::DataModules& modules, const QString& name)
{
    if (name.isEmpty())
        return std::nullopt;
    db::Dataset cycles = db::queries::qryCycle(modules);
    cycles.open();
    const int row =
        cycles.find([&](int r) { return cycles.text(r, QStringLiteral("ACYCLETEMPLATE")) == name; });
    if (row < 0)
        return std::nullopt;
    return Cycle{cycles.dateTime(row, QStringLiteral("DCYCLESTART")), cycles.integer(row, QStringLiteral("IDAYS"))};
}

// The weekday plain weekly templates start their weeks on. A setting that
// names no weekday would give every date a week of its own, so it counts as
// the default, Monday.
QString plainWeekStartDay(const SitePaths& paths)
{
    const QString configured =
        paths.globalIni().readString(Kelvra, QStringLiteral("Dayofweek"), QStringLiteral("Monday")).trimmed();
    for (int day = 1; day <= 7; ++day) {
        if (sameText(configured, DateTime::weekdayName(day)))
            return configured.toUpper();
    }
    return QStringLiteral("MONDAY");
}

void reportMissingTemplate(db::DataModules& modules, const QString& employee)
{
    const QString text = QStringLiteral("employee no: %1 has no template.").arg(employee);
    MessageLog& log = modules.messages();
    log.LogMessage(text);
    log.LogMessage(modules.clock().now().toDateTimeText());
    db::AddActionItem(modules, QStringLiteral("Yes"),
                      text + QStringLiteral(" at ") + modules.clock().now().toDateTimeMinutesText(), 2);
    log.LogMessage(QString());
}

// The template row of a weekday (site database), with the columns asked for.
db::Dataset templateDayRow(db::DataModules& modules, const QString& columns, const QString& weekTemplate,
                           const QString& weekday)
{
    db::Dataset row = readDataset(
        modules, db::connection::Template, QStringLiteral("qryTemplateDay"),
        QStringLiteral("select %1 from ttplWeek where upper(atemplate) = :atemplate and upper(aDayOfweek) = :adayofweek")
            .arg(columns),
        QStringLiteral("TTplWeek"));
    row.open({{QStringLiteral("atemplate"), weekTemplate.toUpper()}, {QStringLiteral("adayofweek"), weekday.toUpper()}});
    return row;
}

QString templateDayText(db::DataModules& modules, const QString& column, const QString& weekTemplate,
                        const QString& weekday, DateTime date)
{
    if (IsCompanyHoliday(modules, date))
        return QStringLiteral("00:00");
    const db::Dataset row = templateDayRow(modules, column, weekTemplate, weekday);
    return row.rowCount() > 0 ? row.text(0, column) : QString();
}

// The employee's pay code and area as the personnel tables give them: the
// tpaycode row whose description is the employee's pay field, and the tArea
// row whose description is the employee's department field.
struct EmployeeCodes {
    std::optional<QString> payCode;
    std::optional<QString> area;
};

QString masterField(const db::Dataset& master, const QString& column)
{
    if (master.rowCount() == 0 || !master.hasColumn(column))
        return QString();
    return master.text(0, column).trimmed();
}

EmployeeCodes employeeCodes(db::DataModules& modules, const QString& employee)
{
    db::Dataset master = db::queries::qryMaster(modules);
    master.open({{QStringLiteral("empno"), employee}});
    const QString payDescription = masterField(master, modules.paths().PayField());
    const QString department = masterField(master, modules.paths().DepartmentField());

    EmployeeCodes codes;
    if (!payDescription.isEmpty()) {
        db::Dataset payCodes = readDataset(modules, db::connection::Personnel, QStringLiteral("qryPayCode"),
                                           QStringLiteral("Select * from tpaycode"), QStringLiteral("tpaycode"));
        payCodes.open();
        const int row = payCodes.find(
            [&](int r) { return payCodes.text(r, QStringLiteral("ADESC")).trimmed() == payDescription; });
        if (row >= 0)
            codes.payCode = payCodes.text(row, QStringLiteral("APAYCODE"));
    }
    if (!department.isEmpty()) {
        db::Dataset areas = readDataset(modules, db::connection::Personnel, QStringLiteral("qryArea"),
                                        QStringLiteral("Select * from tArea"), QStringLiteral("tArea"));
        areas.open();
        const int row =
            areas.find([&](int r) { return areas.text(r, QStringLiteral("ADESC")).trimmed() == department; });
        if (row >= 0) {
            codes.area = areas.text(row, QStringLiteral("IAREA")) + QStringLiteral("   ") +
                         areas.text(row, QStringLiteral("ADESC")).trimmed();
        }
    }
    return codes;
}

} // namespace

EmployeeWeek WeekOfDate(db::DataModules& modules, const QString& employee, DateTime date, bool reportMissing)
{
    EmployeeWeek week;
    if (const std::optional<QString> own = employeeTemplate(modules, employee)) {
        week.employeeTemplate = *own;
    } else {
        week.employeeTemplate = modules.paths().DefaultWeekTemplate();
        if (reportMissing)
            reportMissingTemplate(modules, employee);
    }

    const std::optional<Cycle> cycle = findCycle(modules, week.employeeTemplate);
    week.cycleTemplate = cycle.has_value();
    const QString startDay = cycle ? cycle->start.weekdayNameUpper() : plainWeekStartDay(modules.paths());

    DateTime day = date.date();
    for (int steps = 0; steps < 7 && day.weekdayNameUpper() != startDay; ++steps)
        day = day.addDays(-1);
    week.weekDate = day;

    // A template that is not a cycle template is its own week template.
    week.weekTemplate = cycle ? CycleWeekTemplate(modules, week.employeeTemplate, cycle->days, week.weekDate, cycle->start)
                              : week.employeeTemplate;
    return week;
}

QString CycleWeekTemplate(db::DataModules& modules, const QString& cycleName, int cycleDays, DateTime weekDate,
                          DateTime cycleStart)
{
    // Whole days, after dropping what is below a millisecond.
    const double difference = std::round((weekDate - cycleStart) * double(DateTime::MsecsPerDay)) /
                              double(DateTime::MsecsPerDay);
    int days = int(std::trunc(difference));
    days = cycleDays > 0 ? days % cycleDays : 0;
    if (days < 0)
        days = 0; // a date before the cycle start counts as week 1
    const int weekNumber = days / 7 + 1;

    db::Dataset weeks = db::queries::qrycycWeek(modules);
    weeks.open({{QStringLiteral("atempname"), cycleName}});
    const auto weekRow = [&](int number) {
        return weeks.find([&](int r) { return weeks.integer(r, QStringLiteral("IWEEKNO")) == number; });
    };
    int row = weekRow(weekNumber);
    if (row < 0)
        row = weekRow(1);
    return row < 0 ? cycleName : weeks.text(row, QStringLiteral("AWEEKTEMPLATE"));
}

QString TemplateForDate(db::DataModules& modules, const QString& employee, DateTime date)
{
    const std::optional<QString> own = employeeTemplate(modules, employee);
    if (!own || own->isEmpty())
        return QString();
    if (const std::optional<Cycle> cycle = findCycle(modules, *own)) {
        const QString ofDay = TemplateOfDay(modules, employee, date);
        if (!ofDay.isEmpty())
            return ofDay;
        return CycleWeekTemplate(modules, *own, cycle->days, date, cycle->start);
    }
    // A template that is not a cycle template is its own week template.
    return *own;
}

QString TemplateOfDay(db::DataModules& modules, const QString& employee, DateTime date)
{
    db::Dataset day = readDataset(
        modules, db::connection::Employee, QStringLiteral("qryTemplateOfDay"),
        QStringLiteral("select atemplate from ttplweek where staffno = :staffno and ddayofWeek = :ddayofweek"),
        QStringLiteral("ttplWeek"));
    day.open({{QStringLiteral("staffno"), employee}, {QStringLiteral("ddayofweek"), dateValue(date.date())}});
    return day.rowCount() > 0 ? day.text(0, QStringLiteral("ATEMPLATE")) : QString();
}

bool IsCompanyHoliday(db::DataModules& modules, DateTime date)
{
    db::Dataset holidays = readDataset(
        modules, db::connection::Personnel, QStringLiteral("qryCompanyHoliday"),
        QStringLiteral("Select count(DDateFrom) isdatecount from TCmpHexp where (DDateFrom >= :dfrom) and "
                       "(DDateFrom < :dto)"),
        QStringLiteral("TCmpHexp"));
    holidays.open({{QStringLiteral("dfrom"), dateValue(date.date())},
                   {QStringLiteral("dto"), dateValue(date.date().addDays(1))}});
    return holidays.rowCount() > 0 && holidays.integer(0, QStringLiteral("ISDATECOUNT")) > 0;
}

QString ExpectedStart(db::DataModules& modules, const QString& weekTemplate, const QString& weekday, DateTime date)
{
    return templateDayText(modules, QStringLiteral("astart"), weekTemplate, weekday, date);
}

QString ExpectedEnd(db::DataModules& modules, const QString& weekTemplate, const QString& weekday, DateTime date)
{
    return templateDayText(modules, QStringLiteral("aend"), weekTemplate, weekday, date);
}

double ExpectedHours(db::DataModules& modules, const QString& weekTemplate, const QString& weekday, DateTime date)
{
    if (IsCompanyHoliday(modules, date))
        return 0.0;
    const db::Dataset row = templateDayRow(modules, QStringLiteral("Ihours"), weekTemplate, weekday);
    return row.rowCount() > 0 ? row.number(0, QStringLiteral("IHOURS")) : 0.0;
}

QString TemplateDayStart(db::DataModules& modules, const QString& weekTemplate, const QString& weekday)
{
    const db::Dataset row = templateDayRow(modules, QStringLiteral("astart, ihours"), weekTemplate, weekday);
    if (row.rowCount() == 0 || row.integer(0, QStringLiteral("IHOURS")) == 0)
        return NoTemplateDayStart;
    return row.text(0, QStringLiteral("ASTART"));
}

bool CreateWeek(db::DataModules& modules, const QString& employee, const QString& weekTemplate, DateTime weekDate)
{
    db::Dataset work = db::queries::qryEmpWork(modules);
    db::Dataset week = db::queries::qryEmpWeek(modules);
    try {
        work.open({{QStringLiteral("EmpNo"), employee}, {QStringLiteral("weekdate"), dateValue(weekDate.date())}});
        week.open({{QStringLiteral("EmpNo"), employee}, {QStringLiteral("Weekdate"), dateValue(weekDate.date())}});
    } catch (const std::exception& error) {
        reportEngineError(modules, detail::errorText(error), QStringLiteral("Error in Create week,1003"), 1003);
        return false;
    }
    return CreateWeek(modules, work, week, employee, weekTemplate, weekDate);
}

bool CreateWeek(db::DataModules& modules, db::Dataset& work, db::Dataset& week, const QString& employee,
                const QString& weekTemplate, DateTime weekDate)
{
    const DateTime firstDay = weekDate.date();
    const DateTime midnight; // 00:00
    try {
        const int workRow = work.appendRow();
        work.setValue(workRow, QStringLiteral("STAFFNO"), employee);
        work.setValue(workRow, QStringLiteral("IKEY"), modules.NextSystemNumber(QStringLiteral("iunique")));
        work.setValue(workRow, QStringLiteral("ATEMPLATE"), weekTemplate);
        work.setValue(workRow, QStringLiteral("DDATE"), dateValue(firstDay));
        for (const char* column : {"NSP1", "NSP2", "NOT1", "NOT2", "NMORNINGOT"})
            work.setValue(workRow, QString::fromLatin1(column), 0.0);

        double weekHours = 0.0;
        for (int i = 0; i < 7; ++i) {
            const DateTime day = firstDay.addDays(i);
            const int row = week.appendRow();
            week.setValue(row, QStringLiteral("STAFFNO"), employee);
            // Each day row gets a key of its own: rows are written back by staff
            // number and key, so a shared key would make one day's change
            // overwrite the whole week.
            week.setValue(row, QStringLiteral("IKEY"), modules.NextSystemNumber(QStringLiteral("iunique")));
            week.setValue(row, QStringLiteral("ATEMPLATE"), weekTemplate);
            week.setValue(row, QStringLiteral("DWEEKDATE"), dateValue(firstDay));
            week.setValue(row, QStringLiteral("DDAYOFWEEK"), dateValue(day));
            week.setValue(row, QStringLiteral("ADAYOFWEEK"), day.weekdayNameUpper());
            week.setValue(row, QStringLiteral("TSTART"), dateValue(midnight));
            week.setValue(row, QStringLiteral("TEND"), dateValue(midnight));
            week.setValue(row, QStringLiteral("IHOURS"), 0);
            for (const char* column : {"NOT1", "NOT2", "NMORNINGOT"})
                week.setValue(row, QString::fromLatin1(column), 0.0);
            week.post(row);
            weekHours += week.number(row, QStringLiteral("IHOURS"));
        }

        work.setValue(workRow, QStringLiteral("NWEEKHOURS"), weekHours);
        work.setValue(workRow, QStringLiteral("LUSESCHEME"), QStringLiteral("TRUE"));
        work.post(workRow);
        modules.ApplyAndLog(db::connection::Employee, {&work, &week});
        return true;
    } catch (const std::exception& error) {
        work.cancelUpdates();
        week.cancelUpdates();
        reportEngineError(modules, detail::errorText(error), QStringLiteral("Error in Create week,1003"), 1003);
        return false;
    }
}

bool ApplyDayTemplate(db::DataModules& modules, const QString& employee, const QString& weekday,
                      const QString& dayTemplate, const QString& holidayFlag, DateTime date, DateTime weekDate)
{
    const QString weekdayUpper = weekday.toUpper();
    try {
        db::Dataset templateEvents = readDataset(
            modules, db::connection::GlobalWork, QStringLiteral("qryTplDay"),
            QStringLiteral("Select * from TTplDay where ADayTemplate = :ADayTemplate and Upper(ADayOfWeek) = "
                           "Upper(:ADayOfWeek) Order by TStart"),
            QStringLiteral("TTplDay"));
        templateEvents.open({{QStringLiteral("ADayTemplate"), dayTemplate}, {QStringLiteral("ADayOfWeek"), weekday}});

        db::Dataset events = db::queries::qryEmpDay(modules);
        events.open({{QStringLiteral("EmpNo"), employee},
                     {QStringLiteral("devent"), dateValue(weekDate.date())},
                     {QStringLiteral("adayofweek"), weekday}});

        const EmployeeCodes codes = templateEvents.rowCount() > 0 ? employeeCodes(modules, employee) : EmployeeCodes{};
        for (int t = 0; t < templateEvents.rowCount(); ++t) {
            const auto copy = [&](int row, const char* column) {
                const QString name = QString::fromLatin1(column);
                events.setValue(row, name, templateEvents.value(t, name));
            };
            const int row = events.appendRow();
            events.setValue(row, QStringLiteral("STAFFNO"), employee);
            events.setValue(row, QStringLiteral("IKEY"), modules.NextSystemNumber(QStringLiteral("iunique")));
            events.setValue(row, QStringLiteral("ADAYTEMPLATE"), dayTemplate);
            events.setValue(row, QStringLiteral("DWEEKDATE"), dateValue(weekDate.date()));
            events.setValue(row, QStringLiteral("DEVENT"), dateValue(date.date()));
            events.setValue(row, QStringLiteral("ADAYOFWEEK"), weekdayUpper);
            events.setValue(row, QStringLiteral("TEVENTTIMESTART"), templateEvents.value(t, QStringLiteral("TSTART")));
            events.setValue(row, QStringLiteral("TEVENTTIMEEND"), templateEvents.value(t, QStringLiteral("TEND")));
            for (const char* column : {"IEVENTMINS", "AEVENT", "AEVENTCLASS", "LPAID", "LBREAK", "IPAYCAT", "ICODE"})
                copy(row, column);
            events.setValue(row, QStringLiteral("LHOLIDAY"), holidayFlag);
            events.setValue(row, QStringLiteral("APAYCODE"),
                            codes.payCode ? QVariant(*codes.payCode) : templateEvents.value(t, QStringLiteral("APAYCODE")));
            events.setValue(row, QStringLiteral("IAREA"),
                            codes.area ? QVariant(*codes.area) : templateEvents.value(t, QStringLiteral("IAREA")));
            events.post(row);
        }

        // The day row of the week follows the day template's row of the weekday.
        db::Dataset templateWeek = readDataset(
            modules, db::connection::GlobalWork, QStringLiteral("qryCmpWeek"),
            QStringLiteral("Select * from TTplWeek where ATemplate = :ATemplate Order by IDaySeq"),
            QStringLiteral("TTplWeek"));
        templateWeek.open({{QStringLiteral("ATemplate"), dayTemplate}});
        const int templateRow = templateWeek.find(
            [&](int r) { return sameText(templateWeek.text(r, QStringLiteral("ADAYOFWEEK")), weekday); });

        db::Dataset week = db::queries::qryEmpWeek(modules);
        week.open({{QStringLiteral("EmpNo"), employee}, {QStringLiteral("Weekdate"), dateValue(weekDate.date())}});
        const int day =
            week.find([&](int r) { return sameText(week.text(r, QStringLiteral("ADAYOFWEEK")), weekday); });
        if (day < 0) {
            throw Error(QStringLiteral("The week of %1 starting %2 has no %3 row")
                            .arg(employee, weekDate.toDateText(), weekdayUpper));
        }

        week.setValue(day, QStringLiteral("ATEMPLATE"), dayTemplate);
        int hours = 0;
        if (templateRow >= 0) {
            for (const char* column : {"ASTART", "AEND", "TSTART", "TEND"}) {
                const QString name = QString::fromLatin1(column);
                week.setValue(day, name, templateWeek.value(templateRow, name));
            }
            hours = templateWeek.integer(templateRow, QStringLiteral("IHOURS"));
        } else {
            week.setValue(day, QStringLiteral("TSTART"), dateValue(DateTime()));
            week.setValue(day, QStringLiteral("TEND"), dateValue(DateTime()));
        }
        week.setValue(day, QStringLiteral("IHOURS"), hours);
        for (const char* column : {"NOT1", "NOT2", "NOT3", "NMORNINGOT"})
            week.setValue(day, QString::fromLatin1(column), 0.0);
        week.setValue(day, QStringLiteral("IHOLIDAY"), isTrue(holidayFlag) ? hours : 0);
        week.setValue(day, QStringLiteral("IACTUALHOURS"), hours);
        week.post(day);

        modules.ApplyAndLog(db::connection::Employee, {&events, &week});
        return true;
    } catch (const std::exception& error) {
        reportEngineError(modules, detail::errorText(error), QStringLiteral("Error update week,2023"), 2023);
        return false;
    }
}

} // namespace pendrel::engine
