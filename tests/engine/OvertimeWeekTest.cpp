// Recalculating days again and in another order: the weekly kind, company
// holidays with and without a holiday scheme, rounding events, the final
// totals from pay codes, and the failures the steps report.

#include "OvertimeFixture.h"

#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::engine;
using namespace pendrel::engine::test;

namespace {

// The expected week most tests below pass to dayToCalculate: 08:00 to 15:30 with 450 minutes a day
// and no day marked, unlike the later template whose extra {2} argument marks a holiday.
const auto weekdays = weekTemplate("08:00", "15:30", 450);

// Monday to Friday 08:00-16:10 (490 minutes a day).
std::vector<OvertimeEvent> fullWeek()
{
    // Keys run from 1 to 5, day index i having key i + 1, so a test can replace one day's event by
    // index and keep its key, as the Friday and holiday tests do.
    std::vector<OvertimeEvent> events;
    for (int i = 0; i < 5; ++i)
        events.push_back(work(i + 1, weekDay(i), "08:00", "16:10"));
    return events;
}

// Each band is one hour and every pay code starts with H, so the codes on a day show that this
// scheme split it. A 09:00-14:00 day of 300 minutes becomes 60 of H1, 60 of H2 and the remaining
// 180 of H3, which is what the holiday tests expect.
OvertimeScheme holidayScheme()
{
    OvertimeScheme scheme = standardScheme();
    scheme.scheme = QStringLiteral("Holiday");
    scheme.ot1Hours = 1;
    scheme.ot2Hours = 1;
    scheme.payOt1 = QStringLiteral("H1");
    scheme.payOt2 = QStringLiteral("H2");
    scheme.payOt3 = QStringLiteral("H3");
    scheme.payPreOt = QStringLiteral("HPRE");
    return scheme;
}

// True when at least one event carries the given pay code; an empty list gives false.
bool anyCode(const std::vector<OvertimeEvent>& events, const QString& code)
{
    return std::any_of(events.begin(), events.end(), [&](const OvertimeEvent& e) { return e.payCode == code; });
}

} // namespace

// Only Friday (index 4) gets overtime pieces; Monday stays one base piece. The +5 on each base
// piece shows in the day rows: Monday's 08:00-16:10 is 490 minutes and its row holds 495, Friday's
// base 08:00-12:40 is 280 and its row holds 285. The week's hours are then 4 * 495 + 285 = 2265.
// The same nextKey counter is passed to both runs, so the second run draws keys after the first.
TEST(OvertimeWeekly, SameWeekTwiceGivesTheSameBandsRowsAndTotals)
{
    const OvertimeSchemes schemes{roundedUp(weeklyScheme())};
    int nextKey = 100;
    const Recalculated first =
        recalculate(schemes, dayToCalculate(QStringLiteral("Weekly"), 2, fullWeek(), weekdays), nextKey);
    EXPECT_TRUE(first.overtime.failures.empty());
    EXPECT_EQ(first.overtime.weekRow.ot1, 120);
    EXPECT_EQ(first.overtime.weekRow.ot2, 60);
    EXPECT_EQ(first.overtime.weekRow.ot3, 30); // 20, rounded up
    EXPECT_EQ(pieces(first.state.events, weekDay(0)), QStringList{"08:00-16:10 BASE +5"});
    EXPECT_EQ(pieces(first.state.events, weekDay(4)),
              (QStringList{"08:00-12:40 BASE +5", "12:40-14:40 OT1", "14:40-15:40 OT2", "15:40-16:10 OT3"}));
    EXPECT_EQ(first.state.dayRows[0].hours, 495);
    EXPECT_EQ(first.state.dayRows[4].hours, 285);
    EXPECT_EQ(first.state.weekRow.ot3, 30);
    EXPECT_EQ(first.state.weekRow.weekHours, 4 * 495 + 285);

    // The adjustments the first run stored do not feed the second run.
    const Recalculated second = recalculate(schemes, first.state, nextKey);
    EXPECT_EQ(second.overtime.weekRow.ot1, 120);
    EXPECT_EQ(second.overtime.weekRow.ot2, 60);
    EXPECT_EQ(second.overtime.weekRow.ot3, 30);
    // Equal events, day rows and week row after feeding the first state back show that a repeated
    // run changes nothing.
    EXPECT_EQ(second.state.events, first.state.events);
    EXPECT_EQ(second.state.dayRows, first.state.dayRows);
    EXPECT_EQ(second.state.weekRow, first.state.weekRow);
}

// The state is fed back on each of three runs, so any value one run carried into the next would
// change the unrounded third band of 20 by the second or third run.
TEST(OvertimeWeekly, WithoutRoundingTheThirdBandIsTwentyOnEveryRun)
{
    const OvertimeSchemes schemes{weeklyScheme()};
    int nextKey = 100;
    OvertimeDay state = dayToCalculate(QStringLiteral("Weekly"), 0, fullWeek(), weekdays);
    for (int run = 0; run < 3; ++run) {
        const Recalculated again = recalculate(schemes, state, nextKey);
        EXPECT_EQ(again.overtime.weekRow.ot3, 20) << "run " << run;
        EXPECT_EQ(again.state.weekRow.ot3, 20) << "run " << run;
        state = again.state;
    }
}

// The planted morningOt of 30 tests that the weekly kind adds no PRE events and clears the week's
// morning overtime to 0 instead of carrying the old value, and that a second run keeps that
// result.
TEST(OvertimeWeekly, HandsOutNoMorningOvertimeOfItsOwn)
{
    const OvertimeSchemes schemes{weeklyScheme()};
    OvertimeDay day = dayToCalculate(QStringLiteral("Weekly"), 1, fullWeek(), weekdays);
    day.dayRows[0].morningOt = 30; // left by an earlier scheme
    int nextKey = 100;
    const Recalculated first = recalculate(schemes, day, nextKey);
    EXPECT_FALSE(anyCode(first.state.events, QStringLiteral("PRE")));
    EXPECT_EQ(first.state.weekRow.morningOt, 0);
    const Recalculated second = recalculate(schemes, first.state, nextKey);
    EXPECT_EQ(second.state.events, first.state.events);
    EXPECT_EQ(second.state.weekRow, first.state.weekRow);
}

// Friday is split into keys 5 and 6 to look like the output of an earlier run. Both recalculations
// start their own key counter at 100, so any keys they create, and the keys they delete, can be
// compared one for one whichever day, Monday (0) or Friday (4), is recalculated.
TEST(OvertimeWeekly, RowsDoNotDependOnWhichDayWasRecalculated)
{
    const OvertimeSchemes schemes{roundedUp(weeklyScheme())};
    std::vector<OvertimeEvent> events = fullWeek();
    events[4] = work(5, weekDay(4), "08:00", "12:00"); // Friday left in two pieces by an earlier run
    events.push_back(work(6, weekDay(4), "12:00", "16:10"));

    int keysMonday = 100;
    const Recalculated monday =
        recalculate(schemes, dayToCalculate(QStringLiteral("Weekly"), 0, events, weekdays), keysMonday);
    int keysFriday = 100;
    const Recalculated friday =
        recalculate(schemes, dayToCalculate(QStringLiteral("Weekly"), 4, events, weekdays), keysFriday);
    EXPECT_EQ(pieces(monday.state.events, weekDay(4)),
              (QStringList{"08:00-12:40 BASE +5", "12:40-14:40 OT1", "14:40-15:40 OT2", "15:40-16:10 OT3"}));
    EXPECT_EQ(monday.state.events, friday.state.events);
    EXPECT_EQ(monday.overtime.deletedKeys, friday.overtime.deletedKeys);
    EXPECT_EQ(monday.state.dayRows, friday.state.dayRows);
}

// The {2} argument marks day index 2 as a holiday, and that day's event (key 3) becomes
// 09:00-14:00 already coded H1. CalcOvertime returns only the overtime result, without the state
// that recalculate gives back for a later run.
TEST(OvertimeWeekly, CompanyHolidaysAreLeftToTheHolidayScheme)
{
    OvertimeScheme weekly = weeklyScheme();
    weekly.holidayScheme = QStringLiteral("Holiday");
    const auto withHoliday = weekTemplate("08:00", "15:30", 450, {2});
    std::vector<OvertimeEvent> events = fullWeek();
    events[2] = work(3, weekDay(2), "09:00", "14:00");
    events[2].payCode = QStringLiteral("H1");

    // The week counts four days; the holiday's events keep their codes.
    const OvertimeSchemes schemes{weekly, holidayScheme()};
    const OvertimeResult week =
        CalcOvertime(schemes, dayToCalculate(QStringLiteral("Weekly"), 0, events, withHoliday));
    EXPECT_EQ(week.weekRow.ot1, 120);
    EXPECT_EQ(week.weekRow.ot2, 40);
    EXPECT_EQ(week.weekRow.ot3, 0);
    EXPECT_EQ(pieces(week.events, weekDay(2)), QStringList{"09:00-14:00 H1"});

    // Recalculating the holiday itself uses the holiday scheme, and so do
    // its totals.
    int nextKey = 100;
    // With the holiday itself as the recalculated day, the holiday scheme splits its 300 minutes
    // into one-hour H1 and H2 bands and 180 of H3, and the day row holds no base hours.
    const Recalculated holiday =
        recalculate(schemes, dayToCalculate(QStringLiteral("Weekly"), 2, events, withHoliday), nextKey);
    EXPECT_EQ(holiday.overtime.schemeUsed, QStringLiteral("Holiday"));
    EXPECT_EQ(pieces(holiday.state.events, weekDay(2)),
              (QStringList{"09:00-10:00 H1", "10:00-11:00 H2", "11:00-14:00 H3"}));
    EXPECT_EQ(holiday.state.dayRows[2].ot1, 60);
    EXPECT_EQ(holiday.state.dayRows[2].ot2, 60);
    EXPECT_EQ(holiday.state.dayRows[2].ot3, 180);
    EXPECT_EQ(holiday.state.dayRows[2].hours, 0);

    // Without a holiday scheme the week counts the holiday like any day.
    const OvertimeSchemes plain{weeklyScheme()};
    // With only the weekly scheme, the holiday's 300 minutes count toward the week, and the third
    // band rises from 0 to 280.
    const OvertimeResult counted = CalcOvertime(plain, dayToCalculate(QStringLiteral("Weekly"), 0, events, withHoliday));
    EXPECT_EQ(counted.weekRow.ot1, 120);
    EXPECT_EQ(counted.weekRow.ot2, 60);
    EXPECT_EQ(counted.weekRow.ot3, 280);
}

// A daily scheme defers the same way: with a holidayScheme name set and day 1 marked as a holiday
// in the template, the run reports the holiday scheme as used. The stored state's day row must
// equal the row in the overtime result.
TEST(OvertimeHoliday, TheDayIsMarkedAndTotalledWithTheHolidayScheme)
{
    OvertimeScheme main = standardScheme();
    main.holidayScheme = QStringLiteral("Holiday");
    const OvertimeSchemes schemes{main, holidayScheme()};
    int nextKey = 100;
    const Recalculated run = recalculate(
        schemes,
        dayToCalculate(QStringLiteral("Standard"), 1, {work(1, weekDay(1), "09:00", "14:00")},
                       weekTemplate("09:00", "16:30", 450, {1})),
        nextKey);
    EXPECT_EQ(run.overtime.schemeUsed, QStringLiteral("Holiday"));
    EXPECT_EQ(pieces(run.state.events, weekDay(1)), (QStringList{"09:00-10:00 H1", "10:00-11:00 H2", "11:00-14:00 H3"}));
    const DayTotals& totals = run.state.dayRows[1];
    EXPECT_EQ(totals, run.overtime.dayRows[1]);
    EXPECT_EQ(totals.hours, 0);
    EXPECT_EQ(totals.ot1, 60);
    EXPECT_EQ(totals.ot2, 60);
    EXPECT_EQ(totals.ot3, 180);
}

// Both rounding events are built here. The early one is unpaid (key 1) and the late one is not
// (key 3), and only key 3 ends up in deletedKeys. The actual hours of 495 run from 07:45 to 16:00,
// so the early piece counts and 16:00-16:10 does not.
TEST(OvertimeRoundingEvents, AreGoneBeforeTheDayIsSummed)
{
    OvertimeEvent early = unpaid(work(1, weekDay(1), "07:45", "08:00"));
    early.event = QStringLiteral("Rounding");
    OvertimeEvent late = work(3, weekDay(1), "16:00", "16:10");
    late.event = QStringLiteral("Rounding");
    const OvertimeSchemes schemes{standardScheme()};
    int nextKey = 100;
    const Recalculated first = recalculate(
        schemes, dayToCalculate(QStringLiteral("Standard"), 1, {early, work(2, weekDay(1), "08:00", "16:00"), late}),
        nextKey);
    EXPECT_EQ(first.overtime.deletedKeys, std::vector<int>{3});
    EXPECT_EQ(first.overtime.dayRows[1].actualHours, 495);
    EXPECT_EQ(first.overtime.dayRows[1].ot1, 45);

    const Recalculated second = recalculate(schemes, first.state, nextKey);
    EXPECT_EQ(second.overtime.dayRows, first.overtime.dayRows);
    EXPECT_EQ(second.state.events, first.state.events);
}

// The stale rows hold the values 1, 2 and 3, which no calculation here produces, so each assertion
// can tell a kept row from a rebuilt one. With bypass set, the daily scheme returns the stale rows
// untouched. The weekly scheme rebuilds them anyway, which clears Monday's stale 3 to 0 because no
// Monday events exist.
TEST(OvertimeFinalTotals, BypassSkipsTheDayForDailySchemesOnly)
{
    const OvertimeSchemes schemes{standardScheme(), weeklyScheme()};
    for (const char* name : {"Standard", "Weekly"}) {
        SCOPED_TRACE(name);
        const OvertimeDay day =
            dayToCalculate(QString::fromLatin1(name), 1, {work(1, weekDay(1), "08:00", "19:00")});
        const OvertimeResult overtime = CalcOvertime(schemes, day);
        std::vector<DayTotals> stale = overtime.dayRows;
        stale[1].hours = 1;
        stale[1].ot1 = 2;
        stale[0].hours = 3;

        // The last argument is the bypass flag; the rebuilt call, without it, must reproduce the
        // day row CalcOvertime gave.
        const auto bypassed = TotalsFromPayCodes(schemes, day, overtime.events, stale, true);
        const auto rebuilt = TotalsFromPayCodes(schemes, day, overtime.events, stale, false);
        EXPECT_EQ(rebuilt[1], overtime.dayRows[1]);
        if (QLatin1String(name) == QLatin1String("Standard")) {
            EXPECT_EQ(bypassed, stale);
            EXPECT_EQ(rebuilt[0].hours, 3); // other days are not the daily scheme's business
        } else {
            EXPECT_EQ(bypassed, rebuilt);
            EXPECT_EQ(rebuilt[0].hours, 0);
        }
    }
}

// One step's failure is recorded with its step and text while the day's totals are still produced.
// An event whose minutes exceed its times fails only at the SQL events update. A day outside the
// week fails at the first step, and the rows come back equal to the input rows.
TEST(OvertimeFailures, StepsReportTheirTextAndNumberAndTheRestGoesOn)
{
    const OvertimeSchemes schemes{standardScheme()};
    OvertimeEvent broken = work(1, weekDay(1), "08:00", "09:00");
    broken.minutes = 660; // the times cannot hold the overtime pieces
    const OvertimeResult result = CalcOvertime(schemes, dayToCalculate(QStringLiteral("Standard"), 1, {broken}));
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(OvertimeStepLine(result.failures[0].step), QStringLiteral("Error in Update SQL events,2012"));
    EXPECT_TRUE(result.failures[0].text.contains(QStringLiteral("cannot be split"))) << result.failures[0].text.toStdString();
    EXPECT_EQ(result.dayRows[1].ot3, 30);
    EXPECT_EQ(result.dayRows[1].hours, 450);

    OvertimeDay outside = dayToCalculate(QStringLiteral("Standard"), 1, {});
    outside.day = weekDay(9);
    const OvertimeResult refused = CalcOvertime(schemes, outside);
    ASSERT_EQ(refused.failures.size(), 1u);
    EXPECT_EQ(OvertimeStepLine(refused.failures[0].step), QStringLiteral("Error in Calc Overtime,2004"));
    EXPECT_EQ(refused.dayRows, outside.dayRows);
}

TEST(OvertimeFailures, StepNamesAndNumbers)
{
    // Each step maps to its message line; two steps share the text Set OT Events and differ only
    // by number.
    const std::pair<OvertimeStep, const char*> steps[] = {
        {OvertimeStep::CalcOvertime, "Error in Calc Overtime,2004"},
        {OvertimeStep::BasicHours, "Error in basicHours,2005"},
        {OvertimeStep::SynchWeek, "Error in Synch week,2006"},
        {OvertimeStep::Basic, "Error in Basic,2007"},
        {OvertimeStep::Ot1, "Error in OT1,2008"},
        {OvertimeStep::BasePayCodes, "Error in ClockingtoTable,2009"},
        {OvertimeStep::Combine, "Error in combine,2010"},
        {OvertimeStep::RemoveRounding, "Error in Remove rounding,2011"},
        {OvertimeStep::UpdateSqlEvents, "Error in Update SQL events,2012"},
        {OvertimeStep::OtUpdate, "Error in OT Update,2013"},
        {OvertimeStep::SetOtEvents, "Error in Set OT Events,2050"},
        {OvertimeStep::SetOtEventsWrite, "Error in Set OT Events,2051"},
        {OvertimeStep::GetOtTemplate, "Error in wfGetOTTemplate,2061"},
        {OvertimeStep::UseSetStart, "Error in wfOvertimeUseSetStart,2062"},
    };
    for (const auto& [step, line] : steps)
        EXPECT_EQ(OvertimeStepLine(step), QString::fromLatin1(line));
}
