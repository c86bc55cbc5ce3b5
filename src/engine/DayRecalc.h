#pragma once

// The recalculation of one employee-day (ClockingtoTable) on loaded values:
// which day each event counts for (night shifts), the day row's start, end
// and minutes, overtime, the working-time checks, the totals from the pay
// codes and the week totals. Nothing here reads or writes a database: the
// caller loads the employee's events around the day and the week's rows
// once, and writes what comes back in one transaction.

#include "engine/CompanyWorkTime.h"
#include "engine/Overtime.h"
#include "engine/OvertimeTypes.h"
#include "engine/WorkingTime.h"

#include <QString>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace pendrel::engine {

// Events without a real-event date booked on or after date - 6 count for
// the day they were booked on. Returns how many were filled.
int FillRealEventDates(std::vector<OvertimeEvent>& events, DateTime date);

// A night shift that crosses midnight counts for the day it started on: when
// the first event booked on `day` starts at 00:00, it and every following
// event of that day that starts at most 1 h 30 after the previous carried
// one ends count for day - 1. An event of the day that was carried before
// but that the chain no longer reaches (the shift was edited) counts for its
// own day again, so the result never depends on earlier runs. Returns the
// number of events whose real-event date changed.
int CarryNightChain(std::vector<OvertimeEvent>& events, DateTime day);

// Start and end of a day whose events run from 00:00 to 24:00: the working
// period that starts after the first gap longer than minGapMinutes, and the
// end of the period before it. Events in order of start; at least one.
std::pair<DateTime, DateTime> DayStartByGap(const std::vector<OvertimeEvent>& events, int minGapMinutes);

// The day row's times and minutes from the events that count for the day.
struct DayTimes {
    std::optional<DateTime> start; // time of day; unset for a day without events
    std::optional<DateTime> end;
    int actualHours = 0; // paid minutes
    int hours = 0;       // basic minutes before overtime
    int holidayHours = 0;
    friend bool operator==(const DayTimes&, const DayTimes&) = default;
};
DayTimes DayTimesOf(const std::vector<OvertimeEvent>& dayEvents, int minGapMinutes);

struct DayRecalcSettings {
    int minGapMinutes = 240;    // global.ini [Mingap] Minutes
    bool checkWorkingTime = false; // [Kelvra] CheckWTCalcs
    bool bypassCalcDay = false; // [Kelvra] BypassCalcDay
    OvertimeOptions overtime;
    // Called as each stage ends ("Stage 1", "Stage 2", "Stage 3", "Stage 4",
    // "Stage 4a", "Stage 4b", "Stage 5", "Stage 6"), for the stage timings.
    std::function<void(const QString& stage)> stageDone;
};

// The stage timings as the "ShowLength" box shows them: "Stage 1 took
// <ss.zz> seconds to complete", then "<stage> complete at <ss.zz> seconds to
// complete" for each further stage. stageEnds: each stage with the time
// since the start (days) at its end; each line ends in a line break.
QString StageTimesText(const std::vector<std::pair<QString, double>>& stageEnds);

// The stages whose failures are reported, with their numbers.
enum class RecalcStage {
    Stage1 = 2002, // "Error in ClockingtoTable,2002": nothing is calculated
    Later = 2003,  // "Error in Synch Data,2003": the next stage runs
};
QString RecalcStageLine(RecalcStage stage);

struct RecalcFailure {
    RecalcStage stage;
    QString text;
};

// Progress of a recalculation as the window layer shows it: the stage label
// ("lblOvertime", "lblEvents", "lblHolidayExp") and the step of 4.
struct RecalcProgress {
    QString label;
    int step = 0;
};

// What a recalculation reads: the overtime day (its events are every event
// of the employee booked from weekDate - 7 to weekDate + 7, so the night
// chain and the previous day's rest are seen), whether the week uses the
// scheme (tempWork lUseScheme).
struct DayRecalcInput {
    OvertimeDay day;
    bool useScheme = true;
    // The company work-time rules of the employee's scheme (tOverExp rows).
    std::vector<CompanyRule> companyRules;
    // What the template expects of the day after the week, for the rules
    // of the next day when the day is the week's last.
    std::optional<ExpectedDay> dayAfterWeek;
    // Arrears periods of the days the working-time checks look at (the day
    // before the day to the day after the next): worked or taken off as the
    // day's own events are.
    std::vector<DatedWorkTimePeriod> arrears;
};

struct DayRecalcResult {
    std::vector<OvertimeEvent> events; // every loaded event afterwards; key 0 = new piece
    std::vector<int> deletedKeys;
    DayTimes dayTimes;                 // the recalculated day's row times
    std::vector<DayTotals> dayRows;    // the week's seven day rows afterwards
    WeekTotals weekRow;
    std::vector<WorkTimeException> exceptions; // "Work Time" exceptions of the day and the next (when checked)
    bool checkedWorkingTime = false;
    std::vector<DateTime> workTimeDates; // the dates the working-time check ran for
    std::vector<CompanyException> companyExceptions; // of the day and the next
    std::vector<DateTime> companyDates;  // the dates the company rules ran for
    QString dayError; // "Overtime Template <S> does not exist", else empty
    std::vector<RecalcFailure> failures;
    std::vector<OvertimeFailure> overtimeFailures; // reported with their own numbers
    std::vector<RecalcProgress> progress;
};

DayRecalcResult RecalculateDay(const OvertimeSchemes& schemes, const DayRecalcInput& input,
                               const DayRecalcSettings& settings);

} // namespace pendrel::engine
