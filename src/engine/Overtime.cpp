/*
 * Works out one employee-day's overtime on copies of the loaded week's events, day rows and week
 * row, and returns them with the keys to delete. CalcOvertime checks the week and chooses a
 * scheme. It then either keeps the day as basic or sends it to the daily-target, detailed or
 * weekly kind. Each kind calls markEvents, which sets the base code, marks the overtime codes and
 * optionally combines events, and then records rounding differences through Basic or OT1Adjust. An
 * Error thrown inside a step is caught by runStep and added to result.failures, so the calculation
 * keeps going. EventWritesOf and TotalsFromPayCodes then turn the result into rows to write.
 */
#include "Overtime.h"

#include "app/Error.h"
#include "engine/OvertimeMarking.h"

#include <QHash>

namespace pendrel::engine {

namespace {

constexpr int DaysPerWeek = 7;

// Matches on the real event's day, not on eventDate.
EventFilter onDate(DateTime date)
{
    return [date](const OvertimeEvent& event) { return event.realEvent.isSameDay(date); };
}

void checkWeek(const OvertimeDay& day)
{
    // Example: a Wednesday in a week starting on Monday gives index 2. CalcOvertime uses this
    // index to look up the template and day rows, so the check must pass first.
    const int index = day.day.wholeDays() - day.weekDate.wholeDays();
    if (index < 0 || index >= DaysPerWeek) {
        throw Error(QStringLiteral("The day %1 is not in the week of %2")
                        .arg(day.day.toDateText(), day.weekDate.toDateText()));
    }
    if (day.week.size() != DaysPerWeek || day.dayRows.size() != DaysPerWeek) {
        throw Error(QStringLiteral("The week of %1 has %2 template days and %3 day rows instead of 7")
                        .arg(day.weekDate.toDateText())
                        .arg(day.week.size())
                        .arg(day.dayRows.size()));
    }
}

// Runs one step; a failure is recorded and the calculation goes on.
template <class Step>
void runStep(OvertimeResult& result, OvertimeStep step, Step&& body)
{
    // Only Error is caught; any other exception leaves the calculation.
    try {
        body();
    } catch (const Error& error) {
        result.failures.push_back({step, error.message()});
    }
}

// Base pay code, overtime codes and combining over the events inRange picks.
void markEvents(OvertimeResult& result, const EventFilter& inRange, const OvertimeScheme& scheme,
                const QString& baseCode, const MarkingAmounts& amounts, const OvertimeOptions& options)
{
    // Setting the base code first also clears dayNo, so a second run marks from the same starting
    // point.
    SetBasePayCode(result.events, inRange, baseCode);
    runStep(result, OvertimeStep::UpdateSqlEvents,
            [&] { SetOtEvents(result.events, inRange, scheme, amounts); });
    // Combining comes after marking, so neighbouring pieces that ended up with the same code merge
    // back together.
    if (!options.noCombine)
        CombineEvents(result.events, inRange, result.deletedKeys);
}

void dailyTargetKind(OvertimeResult& result, const OvertimeDay& day, const OvertimeScheme& scheme, int index,
                     const OvertimeOptions& options)
{
    DayTotals& row = result.dayRows[std::size_t(index)];
    // The template's expected hours for this weekday are the day's target.
    const double expected = day.week[std::size_t(index)].hours;
    row = DailyTarget(scheme, expected, row, options.words);
    const EventFilter onDay = onDate(day.day);
    markEvents(result, onDay, scheme, day.basePayCode, {row.morningOt, row.ot3, row.ot2, row.ot1}, options);
    // Only a day with no expected hours gets the OT1 adjustment.
    if (expected == 0)
        OT1Adjust(result.events, onDay, scheme, row.ot1);
    Basic(result.events, onDay, scheme, row.hours);
}

void detailedKind(OvertimeResult& result, const OvertimeDay& day, const OvertimeScheme& scheme, int index,
                  const OvertimeOptions& options)
{
    DayTotals& row = result.dayRows[std::size_t(index)];
    const EventFilter onDay = onDate(day.day);
    // The detailed rules read the day's events as they stand after the rounding events are
    // removed. Unlike the daily-target kind, OT1Adjust runs here after Basic, whatever the
    // expected hours.
    row = DetailedDailyRules(scheme, day.week[std::size_t(index)], SelectEvents(result.events, onDay), row,
                             options.words);
    markEvents(result, onDay, scheme, day.basePayCode, {row.morningOt, row.ot3, row.ot2, row.ot1}, options);
    Basic(result.events, onDay, scheme, row.hours);
    OT1Adjust(result.events, onDay, scheme, row.ot1);
}

void weeklyKind(OvertimeResult& result, const OvertimeDay& day, const OvertimeScheme& scheme,
                const OvertimeOptions& options)
{
    // Company holidays are left to the holiday scheme when there is one.
    std::vector<DateTime> excluded;
    // The expected hours add up all seven template days, company holidays included. Only the event
    // filter leaves those holidays out.
    double weekExpected = 0;
    for (const ExpectedDay& expected : day.week) {
        weekExpected += expected.hours;
        if (expected.companyHoliday && !scheme.holidayScheme.isEmpty())
            excluded.push_back(expected.date);
    }
    const int first = day.weekDate.wholeDays();
    const EventFilter inWeek = [first, excluded](const OvertimeEvent& event) {
        const int date = event.realEvent.wholeDays();
        if (date < first || date >= first + DaysPerWeek)
            return false;
        for (DateTime holiday : excluded) {
            if (holiday.wholeDays() == date)
                return false;
        }
        return true;
    };

    // The week totals are rebuilt from the day rows before the bands are applied to the week's
    // paid minutes.
    result.weekRow = SumWeekTotals(result.dayRows, result.weekRow, false);
    const int weekPaid = WeekPaidMinutes(SelectEvents(result.events, inWeek), {});
    result.weekRow = WeeklyBands(scheme, weekExpected, weekPaid, result.weekRow, options.words);

    // The week hands out no morning overtime of its own: its morning total
    // is rebuilt from the codes the days carry.
    markEvents(result, inWeek, scheme, day.basePayCode, {0, result.weekRow.ot3, result.weekRow.ot2, result.weekRow.ot1},
               options);

    // The day rows line up with the template days by index from weekDate. A company holiday's row
    // is skipped here even when the scheme has no holiday scheme.
    for (int i = 0; i < DaysPerWeek; ++i) {
        const ExpectedDay& expected = day.week[std::size_t(i)];
        if (expected.companyHoliday)
            continue;
        const EventFilter onDay = onDate(expected.date);
        int basic = 0;
        for (const OvertimeEvent& event : result.events) {
            // Basic minutes are the paid minutes that still carry a non-overtime code after the
            // week's marking.
            if (onDay(event) && event.isPaid() && !scheme.isOvertimeCode(event.payCode))
                basic += event.minutes;
        }
        DayTotals& row = result.dayRows[std::size_t(i)];
        row.hours = RoundOvertime(scheme, basic, options.words);
        Basic(result.events, onDay, scheme, row.hours);
    }
}

} // namespace

// SetOtEvents and SetOtEventsWrite share a name but keep their own numbers. A value outside the
// enum gives an empty name.
QString OvertimeStepName(OvertimeStep step)
{
    switch (step) {
    case OvertimeStep::CalcOvertime: return QStringLiteral("Calc Overtime");
    case OvertimeStep::BasicHours: return QStringLiteral("basicHours");
    case OvertimeStep::SynchWeek: return QStringLiteral("Synch week");
    case OvertimeStep::Basic: return QStringLiteral("Basic");
    case OvertimeStep::Ot1: return QStringLiteral("OT1");
    case OvertimeStep::BasePayCodes: return QStringLiteral("ClockingtoTable");
    case OvertimeStep::Combine: return QStringLiteral("combine");
    case OvertimeStep::RemoveRounding: return QStringLiteral("Remove rounding");
    case OvertimeStep::UpdateSqlEvents: return QStringLiteral("Update SQL events");
    case OvertimeStep::OtUpdate: return QStringLiteral("OT Update");
    case OvertimeStep::SetOtEvents:
    case OvertimeStep::SetOtEventsWrite: return QStringLiteral("Set OT Events");
    case OvertimeStep::GetOtTemplate: return QStringLiteral("wfGetOTTemplate");
    case OvertimeStep::UseSetStart: return QStringLiteral("wfOvertimeUseSetStart");
    }
    return QString();
}

// The step's number is its enum value.
int OvertimeStepNumber(OvertimeStep step) { return int(step); }

QString OvertimeStepLine(OvertimeStep step)
{
    // Example: Combine gives "Error in combine,2010".
    return QStringLiteral("Error in %1,%2").arg(OvertimeStepName(step)).arg(OvertimeStepNumber(step));
}

OvertimeResult CalcOvertime(const OvertimeSchemes& schemes, const OvertimeDay& day, const OvertimeOptions& options)
{
    OvertimeResult result;
    result.events = day.events;
    // Sorting gives the marking steps the EventBefore order they walk in.
    SortEvents(result.events);
    result.dayRows = day.dayRows;
    result.weekRow = day.weekRow;
    runStep(result, OvertimeStep::CalcOvertime, [&] {
        checkWeek(day);
        const int index = day.day.wholeDays() - day.weekDate.wholeDays();
        DayTotals& row = result.dayRows[std::size_t(index)];
        const EventFilter onDay = onDate(day.day);
        // Fills in the day's paid minutes and basic hours without changing any event.
        const auto keepAllAsBasic = [&] {
            row.actualHours = PaidMinutes(SelectEvents(result.events, onDay));
            row = basicHours(row);
        };
        // Three cases keep the day as basic: no scheme name, a scheme that cannot be found (which
        // also sets dayError), and a scheme that does not calculate overtime.
        if (day.schemeName.isEmpty())
            return keepAllAsBasic();
        // A company holiday may lead to a different scheme; see ChooseScheme.
        const ChosenScheme chosen = ChooseScheme(schemes, day.schemeName, day.week[std::size_t(index)].companyHoliday);
        if (!chosen.scheme) {
            result.dayError = MissingSchemeText(chosen.name);
            return keepAllAsBasic();
        }
        const OvertimeScheme& scheme = *chosen.scheme;
        // schemeUsed is set as soon as a scheme is found, even if that scheme then calculates no
        // overtime.
        result.schemeUsed = scheme.scheme;
        if (!scheme.calculatesOvertime())
            return keepAllAsBasic();

        // The day's sums are taken once its rounding events are gone, so a
        // second run finds what the first one left.
        RemoveRoundingEvents(result.events, onDay, result.deletedKeys);
        row.actualHours = PaidMinutes(SelectEvents(result.events, onDay));
        // Hours start equal to the actual paid minutes, and the day's kind then adjusts them.
        row.hours = row.actualHours;

        // A daily target needs a per-day scheme. Any scheme that is not per-day is handled weekly.
        if (scheme.perDay() && scheme.dailyTarget())
            dailyTargetKind(result, day, scheme, index, options);
        else if (scheme.perDay())
            runStep(result, OvertimeStep::SynchWeek, [&] { detailedKind(result, day, scheme, index, options); });
        else
            weeklyKind(result, day, scheme, options);
    });
    return result;
}

EventWrites EventWritesOf(const std::vector<OvertimeEvent>& loaded, const OvertimeResult& result)
{
    // Maps each loaded key to its event, pointing into `loaded`, which must outlive the map.
    QHash<int, const OvertimeEvent*> byKey;
    for (const OvertimeEvent& event : loaded)
        byKey.insert(event.key, &event);
    EventWrites writes;
    for (const OvertimeEvent& event : result.events) {
        // Key 0 marks a piece made by a split, which becomes an insert.
        if (event.key == 0) {
            writes.inserts.push_back(event);
            continue;
        }
        const OvertimeEvent* before = byKey.value(event.key);
        // A nonzero key that was not loaded is also written as an update. A loaded event missing
        // from the result is only deleted if its key is in deletedKeys.
        if (!before || !(*before == event))
            writes.updates.push_back(event);
    }
    writes.deletes = result.deletedKeys;
    return writes;
}

std::vector<DayTotals> TotalsFromPayCodes(const OvertimeSchemes& schemes, const OvertimeDay& day,
                                          const std::vector<OvertimeEvent>& events, std::vector<DayTotals> dayRows,
                                          bool bypassCalcDay)
{
    const OvertimeScheme* main = FindScheme(schemes, day.schemeName);
    // Weekly when the named scheme is not found or is not per-day.
    const bool weekly = !main || !main->perDay();
    // Walks only as far as the shorter of the day rows and the template.
    for (std::size_t i = 0; i < dayRows.size() && i < day.week.size(); ++i) {
        const ExpectedDay& expected = day.week[i];
        const bool isDay = expected.date.isSameDay(day.day);
        if (!weekly && (!isDay || bypassCalcDay))
            continue;
        const ChosenScheme chosen = ChooseScheme(schemes, day.schemeName, expected.companyHoliday);
        // Each day is summed over its own date alone, using the scheme chosen with that day's
        // company-holiday flag.
        dayRows[i] = DayTotalsFromPayCodes(chosen.scheme, dayRows[i], events, expected.date, expected.date);
    }
    return dayRows;
}

} // namespace pendrel::engine
