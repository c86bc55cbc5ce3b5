#pragma once

#include "HoursRows.h"

#include <QSet>
#include <QString>
#include <optional>
#include <vector>

namespace pendrel::db {

class DataModules;

// The site's templates and rules as the work-time engine reads them: cycle
// templates, week templates and day templates (Template and Global-Work),
// overtime schemes and complex breaks (Global-Work), company holidays, pay
// codes and areas (Zivizi-ZI). It owns every statement and column of those
// tables. Nothing is kept: callers keep what they read for as long as it
// may be reused. Reads throw Error.
class SiteTemplates {
public:
    explicit SiteTemplates(DataModules& modules) : m_modules(modules) {}

    // The cycle template of that name, when the template is one.
    std::optional<CycleTemplate> cycle(const QString& name);
    // The weeks of a cycle, by week number.
    std::vector<CycleWeek> cycleWeeks(const QString& cycleName);
    // The row of a weekday of a week template (names compared upper-cased).
    std::optional<TemplateWeekDay> weekDay(const QString& weekTemplate, const QString& weekday);
    // The rows of a week template as named, by IDaySeq.
    std::vector<TemplateWeekDay> weekDays(const QString& weekTemplate);
    // The events of a week template's weekday (names compared upper-cased),
    // ordered by start or as stored.
    std::vector<DayTemplateEvent> dayEvents(const QString& weekTemplate, const QString& weekday, bool orderedByStart);
    // The events of a named day template's weekday, by start.
    std::vector<DayTemplateEvent> namedDayEvents(const QString& dayTemplate, const QString& weekday);
    // Whether a company holiday starts on the date.
    bool isCompanyHoliday(DateTime date);
    // The days company holidays start on (whole days), for a job that asks
    // about many dates.
    QSet<int> companyHolidayDays();
    // Every overtime scheme row: the one reader of tOvertme. A job reads it
    // once and looks schemes up in memory (SchemeRow).
    std::vector<OvertimeSchemeRow> overtimeSchemes();
    // The company work-time rules of a scheme (compared upper-cased), by rule number.
    std::vector<CompanyRuleRow> companyRules(const QString& scheme);
    // The rounding columns of an overtime scheme; nothing without a row.
    std::optional<SchemeRounding> schemeRounding(const QString& scheme);
    // Whether the scheme's row asks for the unpaid morning (LSETSTART).
    bool schemeSetsStart(const QString& scheme);
    // Whether any scheme asks for it.
    bool anySchemeSetsStart();
    // The first complex break of a template whose windows take a previous
    // end and a new start (times of day).
    std::optional<ComplexBreak> complexBreak(const QString& weekTemplate, DateTime lastEnd, DateTime start);
    // The templates (upper case, trailing blanks dropped) that have complex breaks.
    QSet<QString> complexBreakTemplates();
    std::vector<PayCode> payCodes();
    std::vector<Area> areas();

private:
    DataModules& m_modules;
};

// The row of a scheme (names compared upper-cased, trailing blanks dropped), or null.
const OvertimeSchemeRow* SchemeRow(const std::vector<OvertimeSchemeRow>& rows, const QString& scheme);
// The rounding columns of a scheme row.
SchemeRounding RoundingOf(const OvertimeSchemeRow& row);

} // namespace pendrel::db
