/*
 * Recalculates one employee-day in memory, with no database access. RecalculateDay runs its stages
 * in a fixed order on a copy of the loaded events and rows: stage 1 decides which day each event
 * counts for, then day times, overtime, pay-code totals, working-time checks, company rules and
 * week totals follow. Each stage after the first sees the events and rows the stages before it
 * left in the result, through overtimeDayOf. A stage that throws is recorded in failures; only a
 * stage 1 failure stops the run. The pieces left with key 0 get a deleted row's key back at the
 * end when they match it.
 */
#include "DayRecalc.h"

#include "app/Error.h"
#include "engine/OvertimeRules.h"

#include <algorithm>

namespace pendrel::engine {
namespace {

// Largest gap, in minutes, between one carried event's end and the next event's start that still
// keeps the night chain going.
constexpr int NightChainGapMinutes = 90;

bool isTrue(const QString& text) { return text.trimmed().compare(u"TRUE", Qt::CaseInsensitive) == 0; }

// For example, a time of 0.5 days gives 720.
int minutesOfDay(DateTime time) { return int(std::lround(time.timeOfDay() * DateTime::MinutesPerDay)); }
// Whole minutes from a to b, both times of day (1.0 = 24:00 counts 1440).
int minutesFrom(DateTime a, DateTime b)
{
    // Uses the full day values, so a 24:00 end (1.0) counts 1440: from 0.25 (06:00) to 0.3125
    // (07:30) gives 90.
    return int(std::lround((b.days() - a.days()) * DateTime::MinutesPerDay));
}
bool hasNoTimePart(DateTime time) { return minutesOfDay(time) == 0; }

// Orders by start, then by key, so events with equal starts keep a fixed order.
bool byStart(const OvertimeEvent& a, const OvertimeEvent& b)
{
    if (a.start != b.start)
        return a.start < b.start;
    return a.key < b.key;
}

// The events that count for a date, by booking date, start and key.
std::vector<OvertimeEvent> eventsOf(const std::vector<OvertimeEvent>& events, DateTime date)
{
    // Events without a real-event date are left out; stage 1 fills those in first.
    std::vector<OvertimeEvent> day;
    for (const OvertimeEvent& event : events) {
        if (!event.realEvent.isNull() && event.realEvent.isSameDay(date))
            day.push_back(event);
    }
    std::sort(day.begin(), day.end(), [](const OvertimeEvent& a, const OvertimeEvent& b) {
        if (a.eventDate.wholeDays() != b.eventDate.wholeDays())
            return a.eventDate.wholeDays() < b.eventDate.wholeDays();
        return byStart(a, b);
    });
    return day;
}

// True only for a filled real-event date 0 to 6 whole days after weekDate.
bool inWeek(const OvertimeEvent& event, DateTime weekDate)
{
    const int offset = event.realEvent.wholeDays() - weekDate.wholeDays();
    return !event.realEvent.isNull() && offset >= 0 && offset < 7;
}

// An end at midnight stored as 00:00 after a later start is 24:00.
DateTime endOfPeriod(DateTime start, DateTime end)
{
    // An end that is already 1.0 keeps its value, and so does a 00:00 end after a 00:00 start.
    // Start 22:00 with end stored as 00:00 gives 1.0, so the period lasts 120 minutes and is not
    // negative.
    return minutesOfDay(end) == 0 && end.days() < 1.0 && minutesOfDay(start) > 0 ? DateTime::fromDays(1.0) : end;
}

// The periods that count for a date, worked and arrears, by start.
std::vector<WorkTimePeriod> periodsOf(const std::vector<OvertimeEvent>& events,
                                      const std::vector<DatedWorkTimePeriod>& arrears, DateTime date)
{
    // Events and arrears of the date go into one list, and break or holiday events are flagged.
    // The sort is stable, so on equal starts the events stay ahead of the arrears.
    std::vector<WorkTimePeriod> periods;
    for (const OvertimeEvent& event : eventsOf(events, date))
        periods.push_back({event.start, endOfPeriod(event.start, event.end),
                           isTrue(event.breakFlag) || isTrue(event.holiday)});
    for (const DatedWorkTimePeriod& dated : arrears) {
        if (dated.day.isSameDay(date))
            periods.push_back({dated.period.start, endOfPeriod(dated.period.start, dated.period.end),
                               dated.period.breakOrHoliday});
    }
    std::stable_sort(periods.begin(), periods.end(),
                     [](const WorkTimePeriod& a, const WorkTimePeriod& b) { return a.start < b.start; });
    return periods;
}

// Latest end among the periods; unset when there are none, so the checked day has no previous end
// to measure rest from.
std::optional<DateTime> lastEnd(const std::vector<WorkTimePeriod>& periods)
{
    std::optional<DateTime> end;
    for (const WorkTimePeriod& period : periods) {
        if (!end || period.end > *end)
            end = period.end;
    }
    return end;
}

// Catches Error and std::exception and adds them to result.failures under the given stage. Any
// other exception type passes out of RecalculateDay.
template <class Stage>
void runStage(DayRecalcResult& result, RecalcStage stage, Stage&& body)
{
    try {
        body();
    } catch (const Error& error) {
        result.failures.push_back({stage, error.message()});
    } catch (const std::exception& error) {
        result.failures.push_back({stage, QString::fromUtf8(error.what())});
    }
}

// The first row for that date, or null when the week has no row for it.
DayTotals* rowOf(std::vector<DayTotals>& rows, DateTime date)
{
    for (DayTotals& row : rows) {
        if (row.date.isSameDay(date))
            return &row;
    }
    return nullptr;
}

// The week's events into the overtime day; the rest stay as they are.
OvertimeDay overtimeDayOf(const DayRecalcInput& input, const DayRecalcResult& result)
{
    // Starts from the input day and replaces its events and rows with the current result. Each
    // later stage therefore works on the previous stage's output and not on the loaded values.
    OvertimeDay day = input.day;
    day.events.clear();
    for (const OvertimeEvent& event : result.events) {
        if (inWeek(event, day.weekDate))
            day.events.push_back(event);
    }
    // Orders by real-event date, then booking date, then start and key.
    std::stable_sort(day.events.begin(), day.events.end(), [](const OvertimeEvent& a, const OvertimeEvent& b) {
        if (a.realEvent.wholeDays() != b.realEvent.wholeDays())
            return a.realEvent.wholeDays() < b.realEvent.wholeDays();
        if (a.eventDate.wholeDays() != b.eventDate.wholeDays())
            return a.eventDate.wholeDays() < b.eventDate.wholeDays();
        return byStart(a, b);
    });
    day.dayRows = result.dayRows;
    day.weekRow = result.weekRow;
    return day;
}

// Events outside the week stay as they are; the week's events are replaced by the given list,
// which may add new pieces or drop events.
void replaceWeekEvents(DayRecalcResult& result, DateTime weekDate, const std::vector<OvertimeEvent>& weekEvents)
{
    std::vector<OvertimeEvent> kept;
    for (const OvertimeEvent& event : result.events) {
        if (!inWeek(event, weekDate))
            kept.push_back(event);
    }
    kept.insert(kept.end(), weekEvents.begin(), weekEvents.end());
    result.events = std::move(kept);
}

// Looks for the date in the template's week first, then in the day after the week. Any other date
// gives nothing, and no company rules run for it.
std::optional<ExpectedDay> expectedOn(const DayRecalcInput& input, DateTime date)
{
    for (const ExpectedDay& day : input.day.week) {
        if (day.date.isSameDay(date))
            return day;
    }
    if (input.dayAfterWeek && input.dayAfterWeek->date.isSameDay(date))
        return input.dayAfterWeek;
    return std::nullopt;
}

// The rules for one date with that date's own events, weekday and template;
// the events the code windows changed replace that date's events.
void checkCompanyRules(const DayRecalcInput& input, DayRecalcResult& result, DateTime date)
{
    // The template counts as working that day when it expects more than zero hours.
    const std::optional<ExpectedDay> expected = expectedOn(input, date);
    if (!expected)
        return;
    std::vector<OvertimeEvent> others;
    std::vector<OvertimeEvent> ofDate;
    for (const OvertimeEvent& event : result.events)
        (!event.realEvent.isNull() && event.realEvent.isSameDay(date) ? ofDate : others).push_back(event);
    if (ofDate.empty())
        return;
    std::stable_sort(ofDate.begin(), ofDate.end(), byStart);
    CompanyCheck check = CheckCompanyWorkTime(input.companyRules, date.weekdayNameUpper(), expected->hours > 0,
                                              *expected, std::move(ofDate));
    result.companyExceptions.insert(result.companyExceptions.end(), check.exceptions.begin(), check.exceptions.end());
    others.insert(others.end(), check.events.begin(), check.events.end());
    result.events = std::move(others);
}

// A new piece equal to a stored row the same run deleted (a split undone by
// one stage and made again by a later one) takes that row's key instead:
// the row stays and nothing is written for it.
void reuseDeletedKeys(DayRecalcResult& result, const std::vector<OvertimeEvent>& loaded)
{
    for (OvertimeEvent& event : result.events) {
        if (event.key != 0)
            continue;
        // Each deleted key is matched only against the loaded row with that key, and it is used at
        // most once because it is erased. Key and splitFrom are copied from the stored row before
        // comparing, so only the other fields must be equal.
        for (auto key = result.deletedKeys.begin(); key != result.deletedKeys.end(); ++key) {
            const auto stored = std::find_if(loaded.begin(), loaded.end(),
                                             [&](const OvertimeEvent& row) { return row.key == *key; });
            if (stored == loaded.end())
                continue;
            OvertimeEvent same = event;
            same.key = stored->key;
            same.splitFrom = stored->splitFrom;
            if (same == *stored) {
                event = same;
                result.deletedKeys.erase(key);
                break;
            }
        }
    }
}

} // namespace

int FillRealEventDates(std::vector<OvertimeEvent>& events, DateTime date)
{
    // For example, date with whole day 45000 gives 44994. Events booked after date are filled too,
    // because there is no upper bound.
    const int from = date.wholeDays() - 6;
    int filled = 0;
    for (OvertimeEvent& event : events) {
        if (event.realEvent.isNull() && event.eventDate.wholeDays() >= from) {
            event.realEvent = event.eventDate.date();
            ++filled;
        }
    }
    return filled;
}

int CarryNightChain(std::vector<OvertimeEvent>& events, DateTime day)
{
    std::vector<OvertimeEvent*> booked;
    for (OvertimeEvent& event : events) {
        if (event.eventDate.isSameDay(day))
            booked.push_back(&event);
    }
    // Only events booked on `day` take part, in start order. They are changed through pointers, so
    // their positions in the vector stay the same.
    std::sort(booked.begin(), booked.end(), [](const OvertimeEvent* a, const OvertimeEvent* b) { return byStart(*a, *b); });
    const DateTime dayBefore = day.date().addDays(-1);
    std::size_t chained = 0;
    // The chain starts only when the first event starts at zero minutes, which is 00:00 with no
    // day part.
    if (!booked.empty() && minutesFrom(DateTime(), booked.front()->start) == 0) {
        DateTime end = booked.front()->end;
        chained = 1;
        // For example, 00:00–02:00 then 03:30–05:00 carries both (gap 90), and a next event at
        // 06:31 (gap 91) ends the chain.
        while (chained < booked.size() && minutesFrom(end, booked[chained]->start) <= NightChainGapMinutes) {
            end = booked[chained]->end;
            ++chained;
        }
    }
    int changed = 0;
    for (std::size_t i = 0; i < booked.size(); ++i) {
        OvertimeEvent& event = *booked[i];
        const bool carried = !event.realEvent.isNull() && event.realEvent.isSameDay(dayBefore);
        // Carried events are set to the day before and events outside the chain go back to their
        // own day. A rerun after an edit therefore gives the same dates as a first run.
        if (i < chained && !carried) {
            event.realEvent = dayBefore;
            ++changed;
        } else if (i >= chained && carried) {
            event.realEvent = day.date();
            ++changed;
        }
    }
    return changed;
}

std::pair<DateTime, DateTime> DayStartByGap(const std::vector<OvertimeEvent>& events, int minGapMinutes)
{
    // Reads events.front(), so the caller must pass at least one event.
    DateTime start = events.front().start;
    DateTime eventEnd = events.front().end;
    // When the first event starts at 00:00, the first gap is measured from zero minutes and not
    // from that event's end.
    DateTime previousEnd = hasNoTimePart(start) ? DateTime() : eventEnd;
    for (std::size_t i = 1; i < events.size(); ++i) {
        const OvertimeEvent& event = events[i];
        // For example, with minGap 240, an end at 02:00 and a next start at 07:00 (gap 300) give
        // start 07:00 and end 02:00.
        if (minutesFrom(previousEnd, event.start) > minGapMinutes)
            return {event.start, eventEnd};
        start = event.start;
        previousEnd = event.end;
        eventEnd = event.end;
    }
    // With no gap large enough, start is the last event's start and end is its end.
    return {start, previousEnd};
}

DayTimes DayTimesOf(const std::vector<OvertimeEvent>& dayEvents, int minGapMinutes)
{
    DayTimes times;
    if (dayEvents.empty())
        return times;
    // The first event's start and the last event's end; the caller's order (booking date, then
    // start) decides which events these are.
    DateTime start = dayEvents.front().start;
    DateTime end = dayEvents.back().end;
    for (const OvertimeEvent& event : dayEvents) {
        // Paid minutes count toward both actual and basic minutes; overtime later takes minutes
        // out of the basic count.
        if (event.isPaid()) {
            times.actualHours += event.minutes;
            times.hours += event.minutes;
        }
        // Holiday minutes are added whether or not the event is paid.
        if (isTrue(event.holiday))
            times.holidayHours += event.minutes;
    }
    // Only a day whose first start and last end are both 00:00, such as one booked through the
    // night, is worked out from the gaps.
    if (hasNoTimePart(end) && hasNoTimePart(start)) {
        std::vector<OvertimeEvent> ordered = dayEvents;
        std::stable_sort(ordered.begin(), ordered.end(), byStart);
        const auto [gapStart, gapEnd] = DayStartByGap(ordered, minGapMinutes);
        start = gapStart;
        end = gapEnd;
        // A gap end at 00:00 after a later start is 24:00, as in endOfPeriod.
        if (minutesOfDay(end) == 0 && minutesOfDay(start) != 0)
            end = DateTime::fromDays(1.0);
    }
    times.start = start;
    times.end = end;
    return times;
}

QString StageTimesText(const std::vector<std::pair<QString, double>>& stageEnds)
{
    QString text;
    for (std::size_t i = 0; i < stageEnds.size(); ++i) {
        const auto& [stage, days] = stageEnds[i];
        const QString time = SecondsText(days);
        // The first stage's time is reported as "took"; each later stage is reported as "complete
        // at" with its time since the start.
        text += i == 0 ? QStringLiteral("%1 took %2 seconds to complete\n").arg(stage, time)
                       : QStringLiteral("%1 complete at %2 seconds to complete\n").arg(stage, time);
    }
    return text;
}

QString RecalcStageLine(RecalcStage stage)
{
    return stage == RecalcStage::Stage1 ? QStringLiteral("Error in ClockingtoTable,2002")
                                        : QStringLiteral("Error in Synch Data,2003");
}

DayRecalcResult RecalculateDay(const OvertimeSchemes& schemes, const DayRecalcInput& input,
                               const DayRecalcSettings& settings)
{
    const DateTime date = input.day.day.date();
    const DateTime weekDate = input.day.weekDate.date();
    DayRecalcResult result;
    // The result starts as a copy of the input so that a stage that fails still leaves complete
    // events and rows.
    result.events = input.day.events;
    result.dayRows = input.day.dayRows;
    result.weekRow = input.day.weekRow;

    bool stage1Done = false;
    runStage(result, RecalcStage::Stage1, [&] {
        FillRealEventDates(result.events, date);
        CarryNightChain(result.events, date.addDays(1));
        CarryNightChain(result.events, date);
        stage1Done = true;
    });
    // A stage 1 failure undoes its partial date changes and returns, so no totals are built on
    // half-assigned dates.
    if (!stage1Done) {
        result.events = input.day.events;
        return result;
    }
    const auto stageDone = [&](const char* stage) {
        if (settings.stageDone)
            settings.stageDone(QString::fromLatin1(stage));
    };
    stageDone("Stage 1");
    // Taken once after stage 1 and used by every later stage. Later changes to result.events do
    // not change which stages run or what the day times are.
    const std::vector<OvertimeEvent> dayEvents = eventsOf(result.events, date);

    runStage(result, RecalcStage::Later, [&] {
        result.dayTimes = DayTimesOf(dayEvents, settings.minGapMinutes);
        // The row is reset to its date before the minutes are set, so overtime and other columns
        // from earlier runs are cleared.
        if (DayTotals* row = rowOf(result.dayRows, date)) {
            // A day without events keeps nothing of earlier runs.
            *row = DayTotals{row->date};
            row->hours = result.dayTimes.hours;
            row->actualHours = result.dayTimes.actualHours;
        }
    });
    stageDone("Stage 2");

    // Overtime runs only for a day with events in a week that uses the scheme; it recalculates the
    // whole week's events and rows.
    if (!dayEvents.empty() && input.useScheme) {
        result.progress.push_back({QStringLiteral("lblOvertime"), 1});
        runStage(result, RecalcStage::Later, [&] {
            const OvertimeResult overtime = CalcOvertime(schemes, overtimeDayOf(input, result), settings.overtime);
            replaceWeekEvents(result, weekDate, overtime.events);
            result.deletedKeys.insert(result.deletedKeys.end(), overtime.deletedKeys.begin(),
                                      overtime.deletedKeys.end());
            result.dayRows = overtime.dayRows;
            result.weekRow = overtime.weekRow;
            result.dayError = overtime.dayError;
            result.overtimeFailures = overtime.failures;
        });
    }
    stageDone("Stage 3");

    result.progress.push_back({QStringLiteral("lblEvents"), 2});
    // Without the scheme, only the date's row is rebuilt, straight from the pay codes of its
    // events.
    if (!input.useScheme) {
        runStage(result, RecalcStage::Later, [&] {
            const OvertimeDay day = overtimeDayOf(input, result);
            if (DayTotals* row = rowOf(result.dayRows, date))
                *row = DayTotalsFromPayCodes(FindScheme(schemes, input.day.schemeName), *row, day.events, date, date);
        });
    }
    stageDone("Stage 4");

    if (!dayEvents.empty() && settings.checkWorkingTime) {
        result.progress.push_back({QStringLiteral("lblHolidayExp"), 3});
        runStage(result, RecalcStage::Later, [&] {
            // Checks the booking date of the first event and the day after it. Each check uses the
            // periods of the day before to find the previous end for the rest time.
            const DateTime first = dayEvents.front().eventDate.date();
            for (const DateTime checked : {first, first.addDays(1)}) {
                const auto periods = periodsOf(result.events, input.arrears, checked);
                const auto before = lastEnd(periodsOf(result.events, input.arrears, checked.addDays(-1)));
                const auto found = CheckWorkingTime(periods, before, checked);
                result.exceptions.insert(result.exceptions.end(), found.begin(), found.end());
                result.workTimeDates.push_back(checked);
            }
            result.checkedWorkingTime = true;
        });
    }
    stageDone("Stage 4a");

    // Run also without rules: the dates checked lose the exceptions of
    // rules the scheme no longer has.
    runStage(result, RecalcStage::Later, [&] {
        // companyDates also records dates for which no rules ran, so the writer still replaces,
        // and can clear, the stored exceptions of those dates.
        for (const DateTime checked : {date, date.addDays(1)}) {
            if (!input.companyRules.empty())
                checkCompanyRules(input, result, checked);
            result.companyDates.push_back(checked);
        }
    });
    stageDone("Stage 4b");
    stageDone("Stage 5"); // the week's events and exceptions are in memory already

    result.progress.push_back({QString(), 4});
    runStage(result, RecalcStage::Later, [&] {
        const OvertimeDay day = overtimeDayOf(input, result);
        // Totals from pay codes run for the whole week. A date without events then has its row
        // reset, and the week row is summed from the day rows.
        result.dayRows = TotalsFromPayCodes(schemes, day, day.events, result.dayRows, settings.bypassCalcDay);
        if (dayEvents.empty()) {
            if (DayTotals* row = rowOf(result.dayRows, date))
                *row = DayTotals{row->date};
        }
        result.weekRow = SumWeekTotals(result.dayRows, result.weekRow, false);
    });
    // Runs after every stage, because a piece can be deleted in one stage and made again in a
    // later one.
    reuseDeletedKeys(result, input.day.events);
    stageDone("Stage 6");
    return result;
}

} // namespace pendrel::engine
