#include "Rounding.h"

#include "EngineData.h"
#include "EngineErrors.h"
#include "Templates.h"
#include "app/MessageLog.h"
#include "app/SitePaths.h"
#include "db/Connections.h"
#include "db/DataModules.h"
#include "db/EmployeeHours.h"
#include "db/SiteTemplates.h"
#include "db/SystemKeys.h"
#include "db/EmployeeDatabases.h"

#include <cmath>
#include <optional>

namespace pendrel::engine {

using detail::isTrue;
using detail::sameText;

namespace {

// Rounds to a whole number, halves to the even one.
double roundHalfEven(double value)
{
    const double floor = std::floor(value);
    const double fraction = value - floor;
    if (fraction > 0.5)
        return floor + 1.0;
    if (fraction < 0.5)
        return floor;
    return std::fmod(floor, 2.0) == 0.0 ? floor : floor + 1.0;
}

// Whether a minute lies on the grid of steps laid from base. A truncating
// remainder of zero means the same below the base as above it.
bool onGrid(long long minute, int base, int step) { return (minute - base) % step == 0; }

// The employee's overtime scheme name (TWeekTpl.AOvertime), or empty.
QString overtimeScheme(db::DataModules& modules, const QString& employee)
{
    db::SystemKeys keys(modules);
    db::EmployeeHours hours(modules, keys);
    const std::optional<db::EmployeeAssignment> assignment = hours.assignment(employee);
    return assignment ? assignment->overtimeScheme : QString();
}

// The expected start of the clocking's weekday in its week's template, in
// whole minutes since midnight; nothing on a day without expected hours.
std::optional<int> expectedStartMinutes(db::DataModules& modules, const QString& employee, DateTime time)
{
    const EmployeeWeek week = WeekOfDate(modules, employee, time, false);
    const QString start = TemplateDayStart(modules, week.weekTemplate, time.weekdayName());
    if (start == NoTemplateDayStart)
        return std::nullopt;
    const Result<DateTime> parsed = DateTime::parse(start);
    if (!parsed.ok())
        return std::nullopt;
    return int(roundHalfEven(parsed->minutesOfDay()));
}

// Rounds x with the site's rule words, which are only looked up when a
// rounding is actually made.
class Rounder {
public:
    explicit Rounder(db::DataModules& modules) : m_modules(modules) {}
    double operator()(int count, int up, const QString& rule, int base, double x)
    {
        if (count == 0)
            return x;
        if (!m_words)
            m_words = RoundingRuleWordsOf(m_modules);
        return RoundMinutes(count, up, rule, base, x, *m_words);
    }

private:
    db::DataModules& m_modules;
    std::optional<RoundingRuleWords> m_words;
};

qint64 milliseconds(DateTime value) { return std::llround(value.days() * double(DateTime::MsecsPerDay)); }

// The clocking at its rounded minute of the day; a change is logged. Times
// are compared to the millisecond, so a time already on its grid point is
// not reported as moved because of the last bits of its fraction.
DateTime roundedTime(db::DataModules& modules, DateTime time, double minutes, double rounded, const QString& lead)
{
    if (rounded == minutes)
        return time;
    const DateTime result = DateTime::fromDays(time.wholeDays() + rounded / DateTime::MinutesPerDay);
    if (milliseconds(result) == milliseconds(time))
        return time;
    modules.messages().LogMessage(lead + time.toDateTimeMinutesText() + QStringLiteral(" to ") +
                                  result.toDateTimeMinutesText());
    return result;
}

} // namespace

RoundingRuleWords RoundingRuleWordsOf(db::DataModules& modules)
{
    const RoundingRuleWords english;
    return RoundingRuleWords{db::MessageText(modules, english.up), db::MessageText(modules, english.down),
                             db::MessageText(modules, english.upDown)};
}

double RoundMinutes(int count, int up, const QString& rule, int base, double x, const RoundingRuleWords& words)
{
    if (count == 0)
        return x;

    long long hours = 0;
    long long minute = 0;
    const long long whole = static_cast<long long>(roundHalfEven(x));
    if (base == 0) {
        hours = static_cast<long long>(std::trunc(x / 60.0));
        minute = whole % 60;
    } else {
        minute = whole;
    }
    if (minute == 0)
        return x;

    long long result = minute;
    if (sameText(rule, words.up)) {
        while (!onGrid(result, base, count))
            ++result;
    } else if (sameText(rule, words.down)) {
        while (!onGrid(result, base, count))
            --result;
    } else if (sameText(rule, words.upDown)) {
        const int period = count + up;
        if (period == 0)
            return x; // no grid to round to
        // Up to count minutes past a point of the period's grid go back to it ...
        bool found = false;
        for (long long value = minute; value > minute - count; --value) {
            if (onGrid(value, base, period)) {
                result = value;
                found = true;
                break;
            }
        }
        // ... anything later goes forward to the next point.
        if (!found) {
            result = minute - count;
            while (!onGrid(result, base, period))
                ++result;
        }
    } else {
        // The nearest point; of two at the same distance the later one.
        for (long long k = 0;; ++k) {
            if (onGrid(minute + k, base, count)) {
                result = minute + k;
                break;
            }
            if (onGrid(minute - k, base, count)) {
                result = minute - k;
                break;
            }
        }
    }
    return double(hours * 60 + result);
}

StartRoundingSettings ReadStartRoundingSettings(const SitePaths& paths)
{
    const IniFile ini = paths.quintelIni();
    const QString section = QStringLiteral("Settings");
    StartRoundingSettings settings;
    settings.round = ini.readBool(section, QStringLiteral("Round"), false);
    settings.round1 = ini.readInteger(section, QStringLiteral("round1"), 15);
    settings.round2 = ini.readInteger(section, QStringLiteral("round2"), 0);
    // The page's rule box offers three items; a saved text that is none of
    // them selects no item.
    const QString saved = ini.readString(section, QStringLiteral("roundrule"));
    const RoundingRuleWords items;
    for (const QString& item : {items.up, items.down, items.upDown}) {
        if (sameText(saved, item))
            settings.roundRule = item;
    }
    return settings;
}

SchemeStartRounding StartRoundingOf(const std::optional<db::SchemeRounding>& row)
{
    SchemeStartRounding rounding;
    if (!row || !row->roundStart)
        return rounding;
    rounding.use = true;
    rounding.byExpected = row->byExpected;
    rounding.rule = row->startRule;
    rounding.count = row->startCount;
    rounding.up = row->startUp;
    return rounding;
}

SchemeAllTimesRounding AllTimesRoundingOf(const std::optional<db::SchemeRounding>& row)
{
    SchemeAllTimesRounding rounding;
    if (!row || !row->roundAllTimes)
        return rounding;
    rounding.use = true;
    rounding.rule = row->allTimesRule;
    rounding.count = row->allTimesCount;
    rounding.up = row->allTimesUp;
    return rounding;
}

SchemeStartRounding wfRoundStartTime(db::DataModules& modules, const QString& employee)
{
    try {
        const QString scheme = overtimeScheme(modules, employee);
        if (scheme.isEmpty())
            return {};
        return StartRoundingOf(db::SiteTemplates(modules).schemeRounding(scheme));
    } catch (const std::exception& error) {
        reportEngineError(modules, detail::errorText(error), QStringLiteral("Error in wfRoundStartTime,2063"), 2063);
        return {};
    }
}

SchemeAllTimesRounding wfRoundAllTime(db::DataModules& modules, const QString& employee)
{
    try {
        const QString scheme = overtimeScheme(modules, employee);
        if (scheme.isEmpty())
            return {};
        return AllTimesRoundingOf(db::SiteTemplates(modules).schemeRounding(scheme));
    } catch (const std::exception& error) {
        reportEngineError(modules, detail::errorText(error), QStringLiteral("Error in wfRoundAllTime,2064"), 2064);
        return {};
    }
}

DateTime RoundFirstInTime(db::DataModules& modules, const QString& employee, const StartRoundingSettings& settings,
                          DateTime time, const QString& messageLead)
{
    // The scheme is only read when the settings page does not round.
    return RoundFirstInTime(modules, employee, settings, time,
                            settings.round ? SchemeStartRounding() : wfRoundStartTime(modules, employee), messageLead);
}

DateTime RoundFirstInTime(db::DataModules& modules, const QString& employee, const StartRoundingSettings& settings,
                          DateTime time, const SchemeStartRounding& scheme, const QString& messageLead)
{
    Rounder round(modules);
    const double minutes = time.minutesOfDay();
    double rounded = minutes;
    if (settings.round) {
        rounded = round(settings.round1, settings.round2, settings.roundRule, 0, minutes);
    } else if (scheme.use) {
        if (!isTrue(scheme.byExpected)) {
            rounded = round(scheme.count, scheme.up, scheme.rule, 0, minutes);
        } else if (const std::optional<int> expected = expectedStartMinutes(modules, employee, time)) {
            rounded = round(scheme.count, scheme.up, scheme.rule, *expected, minutes);
        }
    }
    return roundedTime(modules, time, minutes, rounded, messageLead);
}

DateTime RoundOtherTime(db::DataModules& modules, const QString& employee, ClockingDirection direction, DateTime time)
{
    return RoundOtherTime(modules, direction, time, wfRoundAllTime(modules, employee));
}

DateTime RoundOtherTime(db::DataModules& modules, ClockingDirection direction, DateTime time,
                        const SchemeAllTimesRounding& scheme)
{
    if (!scheme.use)
        return time;
    Rounder round(modules);
    const double minutes = time.minutesOfDay();
    const double rounded = round(scheme.count, scheme.up, scheme.rule, 0, minutes);
    const QString lead = direction == ClockingDirection::In ? QStringLiteral("Rounded other time from ")
                                                            : QStringLiteral("Rounded End time from ");
    return roundedTime(modules, time, minutes, rounded, lead);
}

} // namespace pendrel::engine
