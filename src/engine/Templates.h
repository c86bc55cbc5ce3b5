#pragma once

#include "Booking.h"
#include "app/DateTime.h"

#include <QString>
#include <optional>

namespace pendrel::db {
class DataModules;
class EmployeeHours;
struct TemplateWeekDay;
struct WeekDay;
} // namespace pendrel::db

namespace pendrel::engine {

// Templates: which week an event belongs to, which week template that week
// follows, what the template expects of a weekday, and the employee's week
// and day rows built from them.
//
// Template definitions (TtplCyc, TTplCycW, the template rows of TTplWeek,
// TTplDay) are read from the site database; the employee's assignment
// (tweektpl), week rows (tempWork, ttplWeek) and events (TempHrs) from the
// employee database the Employee-Server connection is on, so the caller
// opens the employee's database first. Weekday names are the full English
// names and are compared in upper case.

// Finds the week of a date. The employee's template comes from tweektpl;
// without a row the site default (global.ini [Kelvra] template) is used,
// and with reportMissing the missing template is logged and raised as
// action item 2. A cycle template starts its weeks on the weekday of its
// start date and names the week template through CycleWeekTemplate; any
// other template starts weeks on global.ini [Kelvra] Dayofweek (default
// Monday) and is itself the week template, so that a plain weekly template
// works without being set up as a one-week cycle. Throws Error.
EmployeeWeek WeekOfDate(db::DataModules& modules, const QString& employee, DateTime date, bool reportMissing);

// The week template of a week of a cycle: the number of days since the
// cycle start, wrapped at the cycle length, gives the week number (a date
// before the start counts as week 1). A week without its own TTplCycW row
// uses week 1's template, and a cycle without any row its own name.
// Throws Error.
QString CycleWeekTemplate(db::DataModules& modules, const QString& cycleName, int cycleDays, DateTime weekDate,
                          DateTime cycleStart);

// The template a date of an employee follows: the day's own template on the
// employee's week row when one was applied, else the cycle's week template
// for the date, else (not a cycle template) the employee's template itself.
// Empty when the employee has no tweektpl row. Throws Error.
QString TemplateForDate(db::DataModules& modules, const QString& employee, DateTime date);

// The template recorded on the employee's week row of a day, or empty.
// Throws Error.
QString TemplateOfDay(db::DataModules& modules, const QString& employee, DateTime date);

// Whether a company holiday (TCmpHexp on the personnel database) starts on
// the date. Throws Error.
bool IsCompanyHoliday(db::DataModules& modules, DateTime date);

// What a week template expects on a weekday: "hh:nn" texts and minutes.
// A company holiday expects nothing ("00:00", 0); a weekday without a
// template row gives an empty text and 0. Throw Error.
QString ExpectedStart(db::DataModules& modules, const QString& weekTemplate, const QString& weekday, DateTime date);
QString ExpectedEnd(db::DataModules& modules, const QString& weekTemplate, const QString& weekday, DateTime date);
double ExpectedHours(db::DataModules& modules, const QString& weekTemplate, const QString& weekday, DateTime date);

// The expected start of a working weekday of a template, or "ERROR" when
// the weekday has no hours (or no row). Throws Error.
inline const QString NoTemplateDayStart = QStringLiteral("ERROR");
QString TemplateDayStart(db::DataModules& modules, const QString& weekTemplate, const QString& weekday);

// Creates an employee's week: the tempWork row and seven empty day rows
// (ttplWeek) from the week date, written in one transaction with their audit
// records. A failure is reported ("Error in Create week,1003", action item
// 1003) and nothing is written. Returns whether the week was written.
bool CreateWeek(db::DataModules& modules, const QString& employee, const QString& weekTemplate, DateTime weekDate);

// Fills a day from a day template: one TempHrs event per template event of
// the weekday (with the employee's pay code and area when the personnel
// tables know them), and the employee's day row reset to what the template
// expects of the weekday. Everything is written in one transaction with its
// audit records. holidayFlag ("TRUE"/"FALSE" in any case) is stored on the
// events and makes the day's hours holiday hours. A failure (the week has
// no row for the weekday included) is reported ("Error update week,2023",
// action item 2023) and nothing is written. Returns whether it was written.
bool ApplyDayTemplate(db::DataModules& modules, const QString& employee, const QString& weekday,
                      const QString& dayTemplate, const QString& holidayFlag, DateTime date, DateTime weekDate);

// The employee's pay code and area as the personnel tables give them: the
// pay code whose description is the employee's pay field, and the area
// ("<number>   <description>") whose description is the employee's
// department field; unset when not found. Throws Error.
struct EmployeeCodes {
    std::optional<QString> payCode;
    std::optional<QString> area;
};
EmployeeCodes EmployeePayCodeAndArea(db::DataModules& modules, db::EmployeeHours& hours, const QString& employee);

// A day row set to what the week template expects of its weekday (no row:
// no hours): template name, times, hours and actual hours; overtime cleared;
// the hours count as holiday hours when holidayFlag is true.
void ResetDayFromTemplate(db::WeekDay& day, const std::optional<db::TemplateWeekDay>& templateDay,
                          const QString& dayTemplate, const QString& holidayFlag);

} // namespace pendrel::engine
