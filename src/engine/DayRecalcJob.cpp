/*
 * Loads one employee-day from the database, runs RecalculateDay on it and writes back only what
 * changed, in one unit of work. DayRecalcSiteData keeps site lookups between calls, loading each
 * entry on first use: holidays, template weekdays, company rules, pay codes, templates of dates,
 * and each employee's assignment and pay description. ClockingtoTable turns stored rows into
 * engine values, builds the expected week and the input around the date, then writes inserts,
 * updates and deletes of events, changed day rows, week totals and the exceptions of the checked
 * dates. A unit passed by the caller is filled but not committed; otherwise the function makes its
 * own unit and commits it.
 */
#include "DayRecalcJob.h"

#include "app/Clock.h"
#include "app/Error.h"
#include "db/Connections.h"
#include "db/DataModules.h"
#include "db/EmployeeHours.h"
#include "db/SiteTemplates.h"
#include "db/SystemKeys.h"
#include "db/UnitOfWork.h"
#include "engine/OvertimeRules.h"
#include "engine/Templates.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace pendrel::engine {
namespace {

OvertimeEvent overtimeEventOf(const db::HoursEvent& e)
{
    OvertimeEvent o;
    o.key = e.key;
    o.staffNo = e.staffNo;
    o.weekDate = e.weekDate.date();
    o.weekday = e.weekday.toUpper();
    o.dayTemplate = e.dayTemplate;
    o.payCategory = e.payCategory;
    // A missing real-event date becomes a null DateTime, which stage 1 may then fill from the
    // booking date.
    o.realEvent = e.realEvent ? e.realEvent->date() : DateTime();
    o.eventDate = e.day.date();
    o.start = e.start;
    o.end = e.end;
    o.minutes = e.minutes;
    o.dayNo = e.dayNo.value_or(0);
    o.payCode = e.payCode.value_or(QString());
    o.paid = e.paid;
    o.breakFlag = e.breakFlag;
    o.holiday = e.holiday;
    o.event = e.event;
    o.eventClass = e.eventClass;
    o.code = e.code;
    o.area = e.area.value_or(QString());
    o.jobCode = e.jobCode;
    return o;
}

// The stored row with the columns the recalculation decides.
db::HoursEvent hoursEventOf(db::HoursEvent row, const OvertimeEvent& o, const OvertimeEvent& loaded)
{
    // Starts from the stored row, so columns the recalculation does not decide keep their stored
    // values. A null real-event date leaves the stored one in place.
    if (!o.realEvent.isNull())
        row.realEvent = o.realEvent;
    row.start = o.start;
    row.end = o.end;
    row.minutes = o.minutes;
    // Day number and pay code are written only when the engine changed them. A stored empty value
    // that was read as 0 or as empty text therefore stays empty.
    if (o.dayNo != loaded.dayNo)
        row.dayNo = o.dayNo;
    if (o.payCode != loaded.payCode)
        row.payCode = o.payCode;
    return row;
}

// Rounds a stored number to whole minutes, for example 89.6 to 90.
int whole(double value) { return int(std::lround(value)); }

bool isTrue(const QString& text) { return text.trimmed().compare(u"TRUE", Qt::CaseInsensitive) == 0; }

DateTime timeOfText(const QString& text)
{
    const Result<DateTime> time = DateTime::parse(text.trimmed());
    // Text that cannot be read as a time gives a default DateTime.
    return time ? time.value() : DateTime();
}

// Each day of the week follows its own day row's template (a day the
// template of another week was applied to, a short day); a day row without
// one follows the week's.
std::vector<ExpectedDay> expectedWeek(DayRecalcSiteData& site, const db::EmployeeWeekRows& rows, DateTime weekDate)
{
    // rows.work is read here, so the week row must exist; ClockingtoTable checks for it before
    // calling.
    std::vector<ExpectedDay> week;
    for (int i = 0; i < 7; ++i) {
        const DateTime date = weekDate.addDays(i);
        QString dayTemplate;
        for (const db::WeekDay& row : rows.days) {
            // If several day rows share the date, the last one decides the template.
            if (row.date.isSameDay(date))
                dayTemplate = row.templateName.trimmed();
        }
        week.push_back(site.expectedDay(dayTemplate.isEmpty() ? rows.work->templateName : dayTemplate, date));
    }
    return week;
}

bool sameCounts(const db::WeekDay& a, const db::WeekDay& b)
{
    // Compares only the columns the job sets, so a row whose values come back the same is not
    // written again.
    return a.hours == b.hours && a.actualHours == b.actualHours && a.overtime1 == b.overtime1 &&
           a.overtime2 == b.overtime2 && a.overtime3 == b.overtime3 && a.morningOvertime == b.morningOvertime &&
           a.holidayHours == b.holidayHours && a.start == b.start && a.end == b.end &&
           // An empty text is stored as no text: an empty day's row read back is as written.
           a.startText.value_or(QString()) == b.startText.value_or(QString()) &&
           a.endText.value_or(QString()) == b.endText.value_or(QString());
}

CompanyRule companyRuleOf(const db::CompanyRuleRow& row)
{
    CompanyRule rule;
    rule.rule = row.rule;
    rule.day = row.day;
    rule.length = row.length;
    // Only the time of day is kept; a missing time becomes the time part of a default DateTime.
    rule.time1 = row.time1.value_or(DateTime()).timePart();
    rule.time2 = row.time2.value_or(DateTime()).timePart();
    rule.description = row.description;
    rule.payCode = row.payCode;
    rule.holiday = isTrue(row.holiday);
    return rule;
}

DateTime weekDateOf(DateTime date, DateTime weekDate)
{
    // For example, a checked date seven days after weekDate, the day after the week, belongs to
    // the next week's date.
    return date.wholeDays() - weekDate.wholeDays() >= 7 ? weekDate.addDays(7) : weekDate;
}

// The exceptions of the checked dates replace the stored ones of their type.
// companyRows: whether the company rules' exceptions of the checked dates
// are to be made as the result has them (false: the employee has none and
// the scheme no rules, so there is nothing to write or delete).
int writeExceptions(db::EmployeeHours& hours, const QString& staffNo, DateTime weekDate, const DayRecalcResult& result,
                    bool companyRows)
{
    int staged = 0;
    // Every checked date is replaced, even one with no exceptions found, so its stored rows of
    // that type are removed.
    for (const DateTime checked : result.workTimeDates) {
        std::vector<db::DayException> rows;
        for (const WorkTimeException& found : result.exceptions) {
            if (found.day.isSameDay(checked))
                rows.push_back({0, staffNo, WorkTimeExceptionType, checked, weekDateOf(checked, weekDate), found.start,
                                found.end, DateTime(), DateTime(), QString(), QStringLiteral(" "), found.description});
        }
        staged += hours.replaceExceptions(staffNo, weekDateOf(checked, weekDate), checked, WorkTimeExceptionType, rows);
    }
    // With companyRows false, the loop runs over no dates and the company exceptions are left
    // untouched.
    for (const DateTime checked : companyRows ? result.companyDates : std::vector<DateTime>()) {
        std::vector<db::DayException> rows;
        for (const CompanyException& found : result.companyExceptions) {
            if (!found.day.isSameDay(checked))
                continue;
            // Worked minutes are stored as a fraction of a day: 90 gives 90/1440 = 0.0625.
            const DateTime worked = DateTime::fromDays(double(found.workedMinutes) / DateTime::MinutesPerDay);
            rows.push_back({0, staffNo, CompanyWorkTimeType, checked, weekDateOf(checked, weekDate), found.start,
                            found.end, worked, DateTime(), CompanyWorkTimeEvent, QString(), found.description});
        }
        staged += hours.replaceExceptions(staffNo, weekDateOf(checked, weekDate), checked, CompanyWorkTimeType, rows);
    }
    return staged;
}

// Whether an event would count for the date once its real-event date is
// filled and the night chains are carried (stage 1).
bool anyEventCountsFor(std::vector<OvertimeEvent> events, DateTime date)
{
    // Works on a copy taken by value and runs the same stage 1 steps, so the caller's events stay
    // unchanged.
    FillRealEventDates(events, date);
    CarryNightChain(events, date.addDays(1));
    CarryNightChain(events, date);
    return std::any_of(events.begin(), events.end(), [&](const OvertimeEvent& event) {
        return !event.realEvent.isNull() && event.realEvent.isSameDay(date);
    });
}

} // namespace

DayRecalcSiteData::DayRecalcSiteData(db::DataModules& modules) : m_modules(modules) {}
DayRecalcSiteData::~DayRecalcSiteData() = default;

// As ExpectedStart, ExpectedEnd, ExpectedHours and IsCompanyHoliday give it.
ExpectedDay DayRecalcSiteData::expectedDay(const QString& weekTemplate, DateTime date)
{
    // Company holidays are read once for each site object and then reused for every date.
    if (!m_holidays)
        m_holidays = db::SiteTemplates(m_modules).companyHolidayDays();
    ExpectedDay day;
    day.date = date.date();
    day.companyHoliday = m_holidays->contains(date.wholeDays());
    if (day.companyHoliday) {
        // A company holiday gets a 00:00 start and end and skips the template lookup.
        day.start = day.end = timeOfText(QStringLiteral("00:00"));
        return day;
    }
    const QString weekday = date.weekdayNameUpper();
    // Keyed on the upper-case template name and the weekday. A missing template day is also cached
    // as empty, so it is asked for only once and gives a day with no start or end.
    const QString key = weekTemplate.toUpper() + u'\n' + weekday;
    auto found = m_weekDays.find(key);
    if (found == m_weekDays.end())
        found = m_weekDays.insert(key, db::SiteTemplates(m_modules).weekDay(weekTemplate, weekday));
    if (const std::optional<db::TemplateWeekDay>& row = *found) {
        day.start = timeOfText(row->startText);
        day.end = timeOfText(row->endText);
        day.hours = row->hours;
    }
    return day;
}

const std::vector<CompanyRule>& DayRecalcSiteData::companyRules(const QString& scheme)
{
    // Names that differ only in case or surrounding spaces share one cache entry; the first name
    // asked for is the one passed to the query.
    const QString key = scheme.trimmed().toUpper();
    auto found = m_companyRules.find(key);
    if (found == m_companyRules.end()) {
        std::vector<CompanyRule> rules;
        for (const db::CompanyRuleRow& row : db::SiteTemplates(m_modules).companyRules(scheme))
            rules.push_back(companyRuleOf(row));
        found = m_companyRules.insert(key, std::move(rules));
    }
    return *found;
}

const std::vector<db::PayCode>& DayRecalcSiteData::payCodes()
{
    if (!m_payCodes)
        m_payCodes = db::SiteTemplates(m_modules).payCodes();
    return *m_payCodes;
}

const QString& DayRecalcSiteData::templateForDate(const QString& staffNo, DateTime date)
{
    // Cached for each employee and each whole day.
    const QString key = staffNo + u'\n' + QString::number(date.wholeDays());
    auto found = m_templatesOfDates.constFind(key);
    if (found == m_templatesOfDates.cend())
        found = m_templatesOfDates.insert(key, TemplateForDate(m_modules, staffNo, date));
    return *found;
}

bool DayRecalcSiteData::hasCompanyExceptions(db::EmployeeHours& hours, const QString& staffNo)
{
    auto found = m_companyExceptions.constFind(staffNo);
    // Cached for each employee, so exceptions written later in the same site's life do not change
    // the answer.
    if (found == m_companyExceptions.cend())
        found = m_companyExceptions.insert(staffNo, hours.hasExceptions(staffNo, CompanyWorkTimeType));
    return *found;
}

const DayRecalcSiteData::Employee& DayRecalcSiteData::employee(db::EmployeeHours& hours, const QString& staffNo,
                                                               const QString& payField)
{
    const QString key = staffNo + u'\n' + payField;
    auto found = m_employees.find(key);
    if (found == m_employees.end()) {
        Employee employee{hours.assignment(staffNo), QString()};
        // The pay description is read only when a pay field is named; otherwise it stays empty.
        if (!payField.isEmpty())
            employee.payDescription = hours.master(staffNo, QString(), payField).payDescription;
        found = m_employees.insert(key, std::move(employee));
    }
    return *found;
}

StoredDay ClockingtoTable(db::DataModules& modules, const OvertimeSchemes& schemes, const QString& staffNo,
                          DateTime date, DateTime weekDate, const DayRecalcJobOptions& options, DayRecalcSiteData* site)
{
    // Without a site from the caller, a local one is used and its caches last only for this call.
    std::optional<DayRecalcSiteData> ownSite;
    if (site == nullptr)
        site = &ownSite.emplace(modules);
    DayRecalcSettings settings = options.settings;
    std::vector<std::pair<QString, double>> stageEnds;
    const bool timed = options.stageClock != nullptr && options.showStageTimes;
    const DateTime started = timed ? options.stageClock->now() : DateTime();
    if (timed)
        settings.stageDone = [&](const QString& stage) { stageEnds.emplace_back(stage, options.stageClock->now() - started); };
    date = date.date();
    weekDate = weekDate.date();
    db::SystemKeys keys(modules);
    std::optional<db::UnitOfWork> ownUnit;
    // The caller's unit when there is one; otherwise a unit on the employee connection that this
    // call commits.
    db::UnitOfWork& unit = options.unit ? *options.unit : ownUnit.emplace(modules, db::connection::Employee);
    db::EmployeeHours hours(modules, keys, unit.statements());

    const db::EmployeeWeekRows week = hours.week(staffNo, weekDate);
    const DayRecalcSiteData::Employee& employee = site->employee(hours, staffNo, options.payField);
    const std::optional<db::EmployeeAssignment>& assignment = employee.assignment;

    // The events of the week and of the weeks either side (the night chain
    // reaches into the next day, the rest check into the day before).
    std::map<int, db::HoursEvent> stored;
    DayRecalcInput input;
    // Three weeks of events, starting at weekDate - 7. `stored` keeps each row by key so that
    // writes start from the full stored row.
    for (const db::HoursEvent& event : hours.weeksEvents(staffNo, weekDate.addDays(-7), 3)) {
        stored.emplace(event.key, event);
        input.day.events.push_back(overtimeEventOf(event));
    }
    // Without a week row, the date is skipped when nothing counts for it after stage 1; otherwise
    // it is an error.
    if (!week.work) {
        // The day before a booking is queued with it; when that day lies in a
        // week the employee never had and nothing counts for it, there is
        // nothing to recalculate.
        if (!anyEventCountsFor(input.day.events, date))
            return StoredDay{};
        throw Error(QStringLiteral("%1 has no week from %2").arg(staffNo, weekDate.toDateText()));
    }
    input.day.schemeName = assignment ? assignment->overtimeScheme : QString();
    input.day.day = date;
    input.day.weekDate = weekDate;
    input.day.week = expectedWeek(*site, week, weekDate);
    // The day after the week follows its own day row's template, else its
    // own week's: the next week of a cycle may have another one. Only the
    // week's last day looks at it.
    const DateTime nextWeek = weekDate.addDays(7);
    // Only the week's last day needs the day after, for the company rules of the next date. Its
    // template comes from that day's own row first, then from the template for that date, then
    // from this week's.
    if (date.addDays(1).isSameDay(nextWeek)) {
        QString nextTemplate = hours.templateOfDay(staffNo, nextWeek).trimmed();
        if (nextTemplate.isEmpty())
            nextTemplate = site->templateForDate(staffNo, nextWeek);
        if (nextTemplate.isEmpty())
            nextTemplate = week.work->templateName;
        input.dayAfterWeek = site->expectedDay(nextTemplate, nextWeek);
    }
    if (!input.day.schemeName.isEmpty())
        input.companyRules = site->companyRules(input.day.schemeName);
    // Arrears run from the day before the date to two days after it, the days the working-time
    // check looks at, and are read only when that check is on.
    if (options.settings.checkWorkingTime) {
        for (const db::ArrearsPeriod& row : hours.arrears(staffNo, date.addDays(-1), date.addDays(2))) {
            const bool breakOrHoliday = isTrue(row.breakFlag) || isTrue(row.holiday);
            input.arrears.push_back({row.realEvent, {row.start, row.end, breakOrHoliday}});
        }
    }
    for (const db::WeekDay& row : week.days) {
        DayTotals totals{row.date.date(), row.hours, row.actualHours, whole(row.morningOvertime),
                         whole(row.overtime1),  whole(row.overtime2), whole(row.overtime3)};
        input.day.dayRows.push_back(totals);
    }
    input.day.weekRow = {whole(week.work->overtime1), whole(week.work->overtime2), whole(week.work->overtime3),
                         whole(week.work->morningOvertime), whole(week.work->weekHours), week.work->actualHours};
    // Any text other than "FALSE", including empty text, means the week uses the scheme.
    input.useScheme = week.work->useScheme.trimmed().compare(u"FALSE", Qt::CaseInsensitive) != 0;
    std::vector<PayCodeRow> payCodes;
    for (const db::PayCode& code : site->payCodes())
        payCodes.push_back({code.description, code.code, code.isDefault ? QStringLiteral("TRUE") : QStringLiteral("FALSE")});
    input.day.basePayCode = BasePayCode(employee.payDescription, payCodes);

    const DayRecalcResult result = RecalculateDay(schemes, input, settings);
    StoredDay outcome{0, result.dayError, result.failures, result.overtimeFailures};
    // Called after the calculation and before any row is written.
    if (options.beforeWrite)
        options.beforeWrite();

    std::map<int, OvertimeEvent> loaded;
    for (const OvertimeEvent& event : input.day.events)
        loaded.emplace(event.key, event);
    for (const OvertimeEvent& event : result.events) {
        // A new piece is written from the stored row it was split from, with its own pay code and
        // day number set in full.
        if (event.key == 0) {
            const int source = event.splitFrom;
            db::HoursEvent row = hoursEventOf(stored.at(source), event, loaded.at(source));
            row.payCode = event.payCode;
            row.dayNo = event.dayNo;
            hours.insertEvent(row);
            ++outcome.rowsWritten;
        } else if (!(event == loaded.at(event.key))) {
            hours.updateEvent(hoursEventOf(stored.at(event.key), event, loaded.at(event.key)));
            ++outcome.rowsWritten;
        }
    }
    for (const int key : result.deletedKeys) {
        hours.deleteEvent(stored.at(key));
        ++outcome.rowsWritten;
    }
    // Every day row takes its new totals; the recalculated date also takes its start, end, their
    // texts and holiday minutes. A day with no time gets empty texts.
    for (const db::WeekDay& row : week.days) {
        db::WeekDay changed = row;
        for (const DayTotals& totals : result.dayRows) {
            if (!totals.date.isSameDay(row.date))
                continue;
            changed.hours = totals.hours;
            changed.actualHours = totals.actualHours;
            changed.overtime1 = totals.ot1;
            changed.overtime2 = totals.ot2;
            changed.overtime3 = totals.ot3;
            changed.morningOvertime = totals.morningOt;
        }
        if (row.date.isSameDay(date)) {
            changed.start = result.dayTimes.start;
            changed.end = result.dayTimes.end;
            changed.startText = result.dayTimes.start ? std::optional(result.dayTimes.start->toTimeText()) : std::optional(QString());
            changed.endText = result.dayTimes.end ? std::optional(result.dayTimes.end->toTimeText()) : std::optional(QString());
            changed.holidayHours = result.dayTimes.holidayHours;
        }
        // Only rows that differ in the compared columns are written and counted.
        if (!sameCounts(changed, row)) {
            hours.updateDay(changed, true);
            ++outcome.rowsWritten;
        }
    }
    db::WorkWeek work = *week.work;
    work.weekHours = result.weekRow.weekHours;
    work.actualHours = result.weekRow.actualHours;
    work.overtime1 = result.weekRow.ot1;
    work.overtime2 = result.weekRow.ot2;
    work.overtime3 = result.weekRow.ot3;
    work.morningOvertime = result.weekRow.morningOt;
    // The week totals are always written, but they are not counted in rowsWritten.
    hours.updateWorkTotals(work);
    // Company exceptions are written when the scheme has rules, or when the employee already has
    // some that may need to be cleared.
    const bool companyRows = !input.companyRules.empty() || site->hasCompanyExceptions(hours, staffNo);
    outcome.rowsWritten += writeExceptions(hours, staffNo, weekDate, result, companyRows);
    hours.apply(unit);
    // A caller's unit is left uncommitted, so several days can go into one transaction.
    if (!options.unit)
        unit.commit();
    if (timed) {
        // The totals' stage ends with their rows written.
        if (!stageEnds.empty() && stageEnds.back().first == QStringLiteral("Stage 6"))
            stageEnds.back().second = options.stageClock->now() - started;
        options.showStageTimes(StageTimesText(stageEnds));
    }
    return outcome;
}

} // namespace pendrel::engine
