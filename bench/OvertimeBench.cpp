// How fast the overtime of employee-days is worked out, computation only (the
// rows are loaded and written by the day recalculation around it): 10,000
// employee-days under a daily-target scheme, under detailed daily rules, and
// under a weekly scheme (2,000 employee-weeks, each of its five working days
// recalculated, each run marking the whole week).
#include "engine/DayRecalc.h"
#include "engine/Overtime.h"

#include <benchmark/benchmark.h>
#include <vector>

using namespace pendrel;
using namespace pendrel::engine;

namespace {

// 2,000 weeks of five working days each.
constexpr int EmployeeDays = 10'000;
constexpr int WorkingDays = 5;
const DateTime FirstMonday = *DateTime::fromDate(2024, 3, 4);

// Dereferences fromTime's result without a check, so hour and minute must be valid.
DateTime timeOf(int hour, int minute) { return *DateTime::fromTime(hour, minute); }

// Each event is paid work on a BASE pay code; minutes come from start and end, e.g. 13:00 to 17:20
// gives 260.
OvertimeEvent event(int key, DateTime date, DateTime start, DateTime end)
{
    OvertimeEvent e;
    e.key = key;
    e.realEvent = e.eventDate = date;
    e.start = start;
    e.end = end;
    e.minutes = DateTime::minutesBetween(start, end);
    e.payCode = QStringLiteral("BASE");
    e.paid = QStringLiteral("TRUE");
    e.breakFlag = QStringLiteral("FALSE");
    e.holiday = QStringLiteral("False");
    e.event = QStringLiteral("Work");
    return e;
}

// perDay sets dayFlag and target sets targetFlag; every other setting is the same across the three
// schemes.
OvertimeScheme scheme(const char* name, bool perDay, bool target)
{
    OvertimeScheme s;
    s.scheme = QString::fromLatin1(name);
    s.overrideFlag = QStringLiteral("TRUE");
    s.dayFlag = perDay ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    s.targetFlag = target ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    s.ot1Hours = 2;
    s.ot2Hours = 1;
    s.roundOt = QStringLiteral("TRUE");
    s.roundRule = QStringLiteral("Up");
    s.roundMins = 15;
    s.beforeMin = QStringLiteral("TRUE");
    s.payOt1 = QStringLiteral("OT1");
    s.payOt2 = QStringLiteral("OT2");
    s.payOt3 = QStringLiteral("OT3");
    s.payPreOt = QStringLiteral("PRE");
    return s;
}

// A week of an employee: Monday to Friday, a morning and an afternoon with a
// lunch break between, finishing later each day (16:00 to 19:20).
OvertimeDay week(const QString& schemeName, int employee)
{
    OvertimeDay day;
    day.schemeName = schemeName;
    day.weekDate = FirstMonday;
    day.basePayCode = QStringLiteral("BASE");
    // Fifteen events a week give keys employee*100+1 to employee*100+15, e.g. 301 to 315 for
    // employee 3, so employees' keys never overlap.
    int key = employee * 100;
    for (int i = 0; i < 7; ++i) {
        const DateTime date = FirstMonday.addDays(i);
        // Weekend entries keep no start, no end and zero expected hours.
        ExpectedDay expected{date, false, {}, {}, 0};
        DayTotals row;
        row.date = date;
        if (i < WorkingDays) {
            expected.start = timeOf(9, 0);
            expected.end = timeOf(17, 30);
            expected.hours = 450;
            // Finish hour is 16 + (employee+i)%4 and minute (employee*7+i*20)%60: employee 1 on
            // day 2 finishes at 19:47, and employee 0 on day 0 at 16:00.
            const DateTime finish = timeOf(16 + (employee + i) % 4, (employee * 7 + i * 20) % 60);
            // The morning starts at 8:30, 8:35 or 8:40 by employee%3.
            day.events.push_back(event(++key, date, timeOf(8, 30 + (employee % 3) * 5), timeOf(12, 30)));
            OvertimeEvent lunch = event(++key, date, timeOf(12, 30), timeOf(13, 0));
            lunch.paid = QStringLiteral("FALSE");
            lunch.breakFlag = QStringLiteral("TRUE");
            day.events.push_back(lunch);
            day.events.push_back(event(++key, date, timeOf(13, 0), finish));
            // The unpaid lunch is left out: employee 0 on day 0 has 240 morning plus 180 afternoon
            // minutes, giving 420.
            row.actualHours = row.hours = day.events[day.events.size() - 3].minutes + day.events.back().minutes;
        }
        day.week.push_back(expected);
        day.dayRows.push_back(row);
    }
    return day;
}

void runDays(benchmark::State& state, const char* schemeName, bool perDay, bool target)
{
    const OvertimeSchemes schemes{scheme(schemeName, perDay, target)};
    std::vector<OvertimeDay> weeks;
    // All weeks are built before the timed loop.
    for (int employee = 0; employee < EmployeeDays / WorkingDays; ++employee)
        weeks.push_back(week(QString::fromLatin1(schemeName), employee));
    std::size_t rows = 0;
    for (auto _ : state) {
        for (OvertimeDay& day : weeks) {
            for (int i = 0; i < WorkingDays; ++i) {
                // The same week object is reused for each of its working days; only the day being
                // worked out changes.
                day.day = FirstMonday.addDays(i);
                const OvertimeResult result = CalcOvertime(schemes, day);
                rows += result.events.size();
                // Keeps the result alive so the call is not optimised away.
                benchmark::DoNotOptimize(result.dayRows.data());
            }
        }
    }
    benchmark::DoNotOptimize(rows);
    state.counters["employee_days"] = EmployeeDays;
    // kIsRate divides by elapsed time: three iterations give 30,000 days over the total run time.
    state.counters["days_per_s"] =
        benchmark::Counter(double(EmployeeDays) * double(state.iterations()), benchmark::Counter::kIsRate);
}

// The whole recalculation of each day on its loaded rows (real-event dates,
// night chain, day row, overtime, totals from the pay codes, week totals),
// computation only.
void recalculateDays(benchmark::State& state, const char* schemeName, bool perDay, bool target)
{
    const OvertimeSchemes schemes{scheme(schemeName, perDay, target)};
    std::vector<DayRecalcInput> weeks;
    for (int employee = 0; employee < EmployeeDays / WorkingDays; ++employee)
        weeks.push_back({week(QString::fromLatin1(schemeName), employee), true, {}, std::nullopt});
    // Default settings for every day.
    const DayRecalcSettings settings;
    std::size_t rows = 0;
    for (auto _ : state) {
        for (DayRecalcInput& input : weeks) {
            for (int i = 0; i < WorkingDays; ++i) {
                input.day.day = FirstMonday.addDays(i);
                const DayRecalcResult result = RecalculateDay(schemes, input, settings);
                rows += result.events.size();
                benchmark::DoNotOptimize(result.dayRows.data());
            }
        }
    }
    benchmark::DoNotOptimize(rows);
    state.counters["employee_days"] = EmployeeDays;
    state.counters["days_per_s"] =
        benchmark::Counter(double(EmployeeDays) * double(state.iterations()), benchmark::Counter::kIsRate);
}

// Standard is per day with a target, Detailed is per day without one, and Weekly is neither.
void BM_RecalculateDayDaily(benchmark::State& state) { recalculateDays(state, "Standard", true, true); }
void BM_RecalculateDayWeekly(benchmark::State& state) { recalculateDays(state, "Weekly", false, false); }

void BM_OvertimeDailyTarget(benchmark::State& state) { runDays(state, "Standard", true, true); }
void BM_OvertimeDetailedDaily(benchmark::State& state) { runDays(state, "Detailed", true, false); }
void BM_OvertimeWeekly(benchmark::State& state) { runDays(state, "Weekly", false, false); }

} // namespace

// Three iterations each, timed in real time.
BENCHMARK(BM_OvertimeDailyTarget)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_OvertimeDetailedDaily)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_OvertimeWeekly)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_RecalculateDayDaily)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_RecalculateDayWeekly)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
