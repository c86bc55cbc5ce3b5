/*
 * Finds an employee's week template for a date, either directly or through a cycle, and gives a
 * weekday's expected start, end and hours with company holidays applied. It also writes week and
 * day rows. Each function builds its own database helpers on the modules, so calls share no state.
 * CreateWeek and ApplyDayTemplate stage their changes in EmployeeHours, apply them to a unit of
 * work on the Employee connection and then commit. When anything throws, the commit is not
 * reached; the error is reported with its action-item number and the function returns false.
 */
#include "Templates.h"

#include "DayRules.h"
#include "EngineData.h"
#include "EngineErrors.h"
#include "EventWriter.h"
#include "app/Clock.h"
#include "app/Error.h"
#include "app/MessageLog.h"
#include "app/SitePaths.h"
#include "db/ActionItems.h"
#include "db/Connections.h"
#include "db/DataModules.h"
#include "db/EmployeeHours.h"
#include "db/SiteTemplates.h"
#include "db/SystemKeys.h"
#include "db/UnitOfWork.h"

#include <optional>

namespace pendrel::engine {

using detail::isTrue;
using detail::sameText;

namespace {

// Logs the text and the current time and raises an action item. The blank line that follows
// separates the entry from later log messages.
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

// The employee rows of the database Employee-Server is on, for a lookup of its own.
struct EmployeeRows {
    // keys must be built before hours, which takes it. Member order decides this, so swapping the
    // two declarations would hand hours an unconstructed keys.
    explicit EmployeeRows(db::DataModules& modules) : keys(modules), hours(modules, keys) {}
    db::SystemKeys keys;
    db::EmployeeHours hours;
};

// Gives "00:00" for both start and end on a company holiday, and empty text when the template has
// no row for the weekday.
QString templateDayText(db::DataModules& modules, bool start, const QString& weekTemplate, const QString& weekday,
                        DateTime date)
{
    db::SiteTemplates site(modules);
    if (site.isCompanyHoliday(date))
        return QStringLiteral("00:00");
    const std::optional<db::TemplateWeekDay> day = site.weekDay(weekTemplate, weekday);
    if (!day)
        return QString();
    return start ? day->startText : day->endText;
}

} // namespace

EmployeeWeek WeekOfDate(db::DataModules& modules, const QString& employee, DateTime date, bool reportMissing)
{
    EmployeeRows rows(modules);
    JobLookups lookups(modules);
    // The assignment may be absent; weekOfDate then decides the week. Only when reportMissing is
    // set is an employee without their own template logged and raised.
    const EmployeeWeek week = lookups.weekOfDate(rows.hours.assignment(employee), date);
    if (!week.hasOwnTemplate && reportMissing)
        reportMissingTemplate(modules, employee);
    return week;
}

QString CycleWeekTemplate(db::DataModules& modules, const QString& cycleName, int cycleDays, DateTime weekDate,
                          DateTime cycleStart)
{
    db::SiteTemplates site(modules);
    // The week number comes from the cycle length and its start date, and picks one of the cycle's
    // week templates.
    return rules::cycleWeekTemplate(site.cycleWeeks(cycleName), rules::cycleWeekNumber(cycleDays, weekDate, cycleStart),
                                    cycleName);
}

QString TemplateForDate(db::DataModules& modules, const QString& employee, DateTime date)
{
    EmployeeRows rows(modules);
    const std::optional<db::EmployeeAssignment> own = rows.hours.assignment(employee);
    // An employee without an assignment, or with an empty template name, gives empty text.
    if (!own || own->weekTemplate.isEmpty())
        return QString();
    db::SiteTemplates site(modules);
    // For a cycle template, a template already stored for the day wins. Otherwise the week is
    // counted from the cycle's start.
    if (const std::optional<db::CycleTemplate> cycle = site.cycle(own->weekTemplate)) {
        const QString ofDay = rows.hours.templateOfDay(employee, date);
        if (!ofDay.isEmpty())
            return ofDay;
        return rules::cycleWeekTemplate(site.cycleWeeks(cycle->name),
                                        rules::cycleWeekNumber(cycle->days, date, cycle->start), cycle->name);
    }
    // A template that is not a cycle template is its own week template.
    return own->weekTemplate;
}

QString TemplateOfDay(db::DataModules& modules, const QString& employee, DateTime date)
{
    EmployeeRows rows(modules);
    return rows.hours.templateOfDay(employee, date);
}

bool IsCompanyHoliday(db::DataModules& modules, DateTime date) { return db::SiteTemplates(modules).isCompanyHoliday(date); }

QString ExpectedStart(db::DataModules& modules, const QString& weekTemplate, const QString& weekday, DateTime date)
{
    return templateDayText(modules, true, weekTemplate, weekday, date);
}

QString ExpectedEnd(db::DataModules& modules, const QString& weekTemplate, const QString& weekday, DateTime date)
{
    return templateDayText(modules, false, weekTemplate, weekday, date);
}

// A company holiday gives 0, and so does a weekday without a template row.
double ExpectedHours(db::DataModules& modules, const QString& weekTemplate, const QString& weekday, DateTime date)
{
    db::SiteTemplates site(modules);
    if (site.isCompanyHoliday(date))
        return 0.0;
    const std::optional<db::TemplateWeekDay> day = site.weekDay(weekTemplate, weekday);
    return day ? day->hours : 0.0;
}

// Unlike ExpectedStart, this ignores company holidays. A day with 0 hours gives NoTemplateDayStart
// just like a missing row, so rounding by the expected start then keeps the clocking's time.
QString TemplateDayStart(db::DataModules& modules, const QString& weekTemplate, const QString& weekday)
{
    const std::optional<db::TemplateWeekDay> day = db::SiteTemplates(modules).weekDay(weekTemplate, weekday);
    if (!day || day->hours == 0)
        return NoTemplateDayStart;
    return day->startText;
}

bool CreateWeek(db::DataModules& modules, const QString& employee, const QString& weekTemplate, DateTime weekDate)
{
    try {
        db::UnitOfWork unit(modules, db::connection::Employee);
        EmployeeRows rows(modules);
        db::EmployeeWeekRows week = rules::newWeek(employee, weekTemplate, weekDate);
        rows.hours.insertWeek(*week.work, week.days);
        rows.hours.apply(unit);
        unit.commit();
        return true;
    } catch (const std::exception& error) {
        reportEngineError(modules, detail::errorText(error), QStringLiteral("Error in Create week,1003"), 1003);
        return false;
    }
}

// The first pay code and the first area whose description matches the master field's text are
// used. An empty master field, or no match, leaves that code unset. The area text is the number,
// three spaces, then the description.
EmployeeCodes EmployeePayCodeAndArea(db::DataModules& modules, db::EmployeeHours& hours, const QString& employee)
{
    const db::MasterFields master =
        hours.master(employee, modules.paths().DepartmentField(), modules.paths().PayField());
    db::SiteTemplates site(modules);
    EmployeeCodes codes;
    if (!master.payDescription.isEmpty()) {
        for (const db::PayCode& code : site.payCodes()) {
            if (code.description == master.payDescription) {
                codes.payCode = code.code;
                break;
            }
        }
    }
    if (!master.department.isEmpty()) {
        for (const db::Area& area : site.areas()) {
            if (area.description == master.department) {
                codes.area = area.number + QStringLiteral("   ") + area.description;
                break;
            }
        }
    }
    return codes;
}

// When there is no template row, start, end and hours are cleared but the stored start and end
// text are kept. The overtime figures are zeroed and the actual hours set to the basic hours.
// Holiday hours equal the hours only when the holiday flag reads true.
void ResetDayFromTemplate(db::WeekDay& day, const std::optional<db::TemplateWeekDay>& templateDay,
                          const QString& dayTemplate, const QString& holidayFlag)
{
    day.templateName = dayTemplate;
    if (templateDay) {
        day.startText = templateDay->startText;
        day.endText = templateDay->endText;
        day.start = templateDay->start;
        day.end = templateDay->end;
        day.hours = templateDay->hours;
    } else {
        day.start = DateTime();
        day.end = DateTime();
        day.hours = 0;
    }
    day.overtime1 = day.overtime2 = day.overtime3 = day.morningOvertime = 0.0;
    day.holidayHours = isTrue(holidayFlag) ? day.hours : 0;
    day.actualHours = day.hours;
}

bool ApplyDayTemplate(db::DataModules& modules, const QString& employee, const QString& weekday,
                      const QString& dayTemplate, const QString& holidayFlag, DateTime date, DateTime weekDate)
{
    // The events store the weekday in upper case, and the error text uses that form as well.
    const QString weekdayUpper = weekday.toUpper();
    try {
        db::UnitOfWork unit(modules, db::connection::Employee);
        EmployeeRows rows(modules);
        db::SiteTemplates site(modules);
        const std::vector<db::DayTemplateEvent> templateEvents = site.namedDayEvents(dayTemplate, weekday);
        rows.hours.dayEvents(employee, weekDate, weekday);

        // The employee's codes are only looked up when the template has events to insert.
        const EmployeeCodes codes =
            templateEvents.empty() ? EmployeeCodes{} : EmployeePayCodeAndArea(modules, rows.hours, employee);
        for (const db::DayTemplateEvent& t : templateEvents) {
            db::HoursEvent event;
            event.staffNo = employee;
            event.dayTemplate = dayTemplate;
            event.weekDate = weekDate.date();
            event.day = date.date();
            event.weekday = weekdayUpper;
            event.start = t.start.value_or(DateTime());
            event.end = t.end.value_or(DateTime());
            event.minutes = t.minutes.value_or(0);
            event.event = t.event;
            event.eventClass = t.eventClass;
            event.paid = t.paid;
            event.breakFlag = t.breakFlag;
            event.payCategory = t.payCategory;
            event.code = t.code;
            event.holiday = holidayFlag;
            // Where the employee's master record yields a pay code or an area, it replaces the one
            // from the day template.
            event.payCode = codes.payCode ? codes.payCode : t.payCode;
            event.area = codes.area ? codes.area : t.area;
            rows.hours.insertEvent(event);
        }

        // The day row of the week follows the day template's row of the weekday.
        std::optional<db::TemplateWeekDay> templateDay;
        // Weekdays are compared without regard to case, and the first matching row is used.
        for (const db::TemplateWeekDay& day : site.weekDays(dayTemplate)) {
            if (sameText(day.weekday, weekday)) {
                templateDay = day;
                break;
            }
        }
        const db::EmployeeWeekRows week = rows.hours.week(employee, weekDate);
        const auto found = std::find_if(week.days.begin(), week.days.end(),
                                        [&](const db::WeekDay& d) { return sameText(d.weekday, weekday); });
        // A week without a row for the weekday throws. The handler below reports it as 2023, and
        // none of the staged events are committed.
        if (found == week.days.end()) {
            throw Error(QStringLiteral("The week of %1 starting %2 has no %3 row")
                            .arg(employee, weekDate.toDateText(), weekdayUpper));
        }
        db::WeekDay day = *found;
        ResetDayFromTemplate(day, templateDay, dayTemplate, holidayFlag);
        rows.hours.updateDay(day, true);

        rows.hours.apply(unit);
        unit.commit();
        return true;
    } catch (const std::exception& error) {
        reportEngineError(modules, detail::errorText(error), QStringLiteral("Error update week,2023"), 2023);
        return false;
    }
}

} // namespace pendrel::engine
