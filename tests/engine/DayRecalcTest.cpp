// The recalculation of a day on loaded events: which day night pieces count
// for, the day row's start and end, and whole recalculations run twice and
// in different orders, which must give the same rows.

#include "OvertimeFixture.h"
#include "engine/DayRecalc.h"

#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::engine;
using namespace pendrel::engine::test;

namespace {

// An event booked on weekDay(day) that counts for realDay (-1: not filled yet).
OvertimeEvent booked(int key, int day, const char* start, const char* end, int realDay)
{
    // work and weekDay come from the fixture; day may be -1, which the FillRealEventDates test
    // treats as seven days before Sunday (6).
    OvertimeEvent event = work(key, weekDay(day), start, end);
    // A negative realDay leaves realEvent as a default DateTime, which realDayOf reports as -100,
    // so a test can tell a date not yet filled from a filled one.
    event.realEvent = realDay < 0 ? DateTime() : weekDay(realDay);
    return event;
}

// Gives the realEvent of the first event with the key as a whole-day offset from weekStart(), so
// an event counted for weekDay(2) reads 2. It gives -100 for an empty realEvent and -200 for a key
// not in the list, and neither can be mistaken for the offsets 0 to 6 of the test week.
int realDayOf(const std::vector<OvertimeEvent>& events, int key)
{
    for (const OvertimeEvent& event : events) {
        if (event.key == key)
            return event.realEvent.isNull() ? -100 : event.realEvent.wholeDays() - weekStart().wholeDays();
    }
    return -200;
}

TEST(FillRealEventDates, FillsTheLastSixDaysAndTheDateItself)
{
    // Sunday, the last day of the week, is recalculated.
    std::vector<OvertimeEvent> events = {booked(1, 6, "08:00", "12:00", -1), booked(2, 0, "08:00", "12:00", -1),
                                         booked(3, -1, "08:00", "12:00", -1), booked(4, 3, "08:00", "12:00", 2)};
    // Events 1 and 2 are the two that get a date here, which matches the count of 2. Event 3 lies
    // outside the seven days ending on Sunday, and event 4 already had a date.
    EXPECT_EQ(FillRealEventDates(events, weekDay(6)), 2);
    EXPECT_EQ(realDayOf(events, 1), 6);
    EXPECT_EQ(realDayOf(events, 2), 0); // six days before: the week date is filled
    EXPECT_EQ(realDayOf(events, 3), -100); // seven days before stays empty
    EXPECT_EQ(realDayOf(events, 4), 2); // a filled date is kept
}

// One CarryNightChain case. name gives the test its suffix, events are the loaded rows, and
// tuesdayKeysCarried lists the Tuesday keys expected to count for Monday afterwards.
struct ChainCase {
    const char* name;
    std::vector<OvertimeEvent> events; // the Tuesday pieces and a Monday piece
    // Any Tuesday key not listed must count for Tuesday (real day 1) after the call. This includes
    // pieces that arrived already carried to Monday.
    std::vector<int> tuesdayKeysCarried;
};

class NightChain : public ::testing::TestWithParam<ChainCase> {};

TEST_P(NightChain, CarriesThePiecesTheChainReaches)
{
    std::vector<OvertimeEvent> events = GetParam().events;
    // Changes realEvent in place, so the loop reads the same vector afterwards.
    CarryNightChain(events, weekDay(1));
    for (const OvertimeEvent& event : events) {
        // The Monday piece only gives the chain its context; its own real day is not checked.
        if (!event.eventDate.isSameDay(weekDay(1)))
            continue;
        const bool expected = std::count(GetParam().tuesdayKeysCarried.begin(), GetParam().tuesdayKeysCarried.end(),
                                         event.key) > 0;
        // The expected value is 0 (Monday) for carried keys and 1 (Tuesday) for the rest; the
        // streamed key names the failing event.
        EXPECT_EQ(realDayOf(events, event.key), expected ? 0 : 1) << "event " << event.key;
    }
}

// A Tuesday piece starting at 00:00 is carried even with no Monday piece loaded. Each later piece
// follows if it starts 90 minutes after the last carried end (06:00 to 07:30). A gap of 105
// minutes (06:00 to 07:45) or 180 minutes (06:00 to 09:00) ends the chain. A day whose first piece
// starts at 00:30 or 01:00 carries nothing, even pieces already marked for Monday.
INSTANTIATE_TEST_SUITE_P(
    Cases, NightChain,
    ::testing::Values(
        ChainCase{"MidnightPieceGoesToMonday",
                  {booked(1, 0, "22:00", "24:00", 0), booked(2, 1, "00:00", "06:00", 1)},
                  {2}},
        ChainCase{"NinetyMinutesAfterTheEndIsCarried",
                  {booked(2, 1, "00:00", "06:00", 1), booked(3, 1, "07:30", "09:00", 1)},
                  {2, 3}},
        ChainCase{"ANinetyFiveMinuteGapEndsTheChain",
                  {booked(2, 1, "00:00", "06:00", 1), booked(3, 1, "07:45", "09:00", 1)},
                  {2}},
        ChainCase{"ADayStartingLaterIsNotCarried", {booked(2, 1, "00:30", "06:00", 1)}, {}},
        // The shift was edited: the morning piece no longer starts at 00:00,
        // so the pieces carried by an earlier run count for Tuesday again.
        ChainCase{"PiecesNoLongerReachedGoBack",
                  {booked(2, 1, "01:00", "06:00", 0), booked(3, 1, "07:00", "09:00", 0)},
                  {}},
        ChainCase{"APieceBeyondTheGapGoesBack",
                  {booked(2, 1, "00:00", "06:00", 0), booked(3, 1, "09:00", "12:00", 0)},
                  {2}}),
    [](const auto& info) { return std::string(info.param.name); });

// The two pieces leave a 960-minute gap from 06:00 to 22:00, longer than the 240-minute minimum.
// So the day starts at the 22:00 piece after the gap and ends at 06:00, the end before it.
TEST(DayStartByGap, TheShiftAfterTheLongGapStartsTheDay)
{
    const std::vector<OvertimeEvent> events = {booked(1, 1, "00:00", "06:00", 1), booked(2, 1, "22:00", "24:00", 1)};
    const auto [start, end] = DayStartByGap(events, 240);
    EXPECT_EQ(start.toTimeText(), "22:00");
    EXPECT_EQ(end.toTimeText(), "06:00");
    // Without a gap longer than the minimum the last event gives both.
    const auto [start2, end2] = DayStartByGap(events, 24 * 60);
    // With a minimum of a whole day, 1440 minutes, the 960-minute gap no longer counts, and the
    // times come out as 22:00 to 24:00.
    EXPECT_EQ(start2.toTimeText(), "22:00");
    // 24:00 is held as a DateTime of exactly one day, so it is checked through days() rather than
    // as time text.
    EXPECT_EQ(end2.days(), 1.0);
}

TEST(DayTimes, AWholeDayOfPiecesUsesTheGapRule)
{
    // Start and end come out as in DayStartByGap. actualHours 480 is 360 minutes (00:00-06:00)
    // plus 120 (22:00-24:00).
    const auto times = DayTimesOf({booked(1, 1, "00:00", "06:00", 1), booked(2, 1, "22:00", "24:00", 1)}, 240);
    ASSERT_TRUE(times.start && times.end);
    EXPECT_EQ(times.start->toTimeText(), "22:00");
    EXPECT_EQ(times.end->toTimeText(), "06:00");
    EXPECT_EQ(times.actualHours, 480);
    // An empty list gives a default DayTimes, with neither start nor end set.
    EXPECT_EQ(DayTimesOf({}, 240), DayTimes());
}

// A week as the recalculation loads it, the events and rows carried from
// one run to the next.
struct Week {
    // The overtime schemes passed to every RecalculateDay call of this week.
    OvertimeSchemes schemes;
    QString scheme;
    DayRecalcInput input;
    // RecalculateDay hands back new events with key 0. run numbers them from 1000 up, above the
    // fixture keys used here, so later runs can name them in deletedKeys and second-run
    // comparisons see the same keys.
    int nextKey = 1000;
    DayRecalcSettings settings;

    // Recalculates one weekday and feeds the events, dayRows and weekRow back into input as the
    // next run's loaded rows. The order in which a test runs days is therefore part of what it
    // checks.
    DayRecalcResult run(int weekday)
    {
        input.day.day = weekDay(weekday);
        DayRecalcResult result = RecalculateDay(schemes, input, settings);
        // Keys are given before the events are fed back, so no event is stored with key 0.
        for (OvertimeEvent& event : result.events) {
            if (event.key == 0)
                event.key = nextKey++;
        }
        // Events named in deletedKeys are dropped, so the next run loads only what would remain
        // stored.
        std::erase_if(result.events, [&](const OvertimeEvent& event) {
            return std::count(result.deletedKeys.begin(), result.deletedKeys.end(), event.key) > 0;
        });
        input.day.events = result.events;
        input.day.dayRows = result.dayRows;
        input.day.weekRow = result.weekRow;
        return result;
    }
};

// The default expected day runs 09:00 to 16:30, 450 minutes, on the weekdays of weekTemplate.
Week weekOf(OvertimeSchemes schemes, const QString& scheme, std::vector<OvertimeEvent> events,
            std::vector<ExpectedDay> expected = weekTemplate("09:00", "16:30", 450))
{
    Week week;
    week.schemes = std::move(schemes);
    week.scheme = scheme;
    // run sets input.day.day before each recalculation, so the day built here only needs the
    // scheme, the events and the expected days.
    week.input.day = dayToCalculate(scheme, 0, std::move(events), std::move(expected));
    return week;
}

// Events compared without their keys, in a fixed order.
QStringList rowsOf(const std::vector<OvertimeEvent>& events)
{
    // Keys depend on the order in which days are run, so rows leave them out. The list is sorted,
    // which makes two weeks comparable whatever their keys and event order.
    QStringList rows;
    for (const OvertimeEvent& event : events)
        rows << QStringLiteral("%1 %2 %3-%4 %5 %6 %7")
                    .arg(event.eventDate.toDateText(), event.realEvent.toDateText(), event.start.toTimeText(),
                         event.end.toTimeText())
                    .arg(event.minutes)
                    .arg(event.dayNo)
                    .arg(event.payCode);
    rows.sort();
    return rows;
}

// One set-up for a week and the weekdays to recalculate, in a given order, in each of two passes.
struct IdempotenceCase {
    const char* name;
    std::function<Week()> make;
    std::vector<int> days; // recalculated in this order, then again
};

class RecalculatedTwice : public ::testing::TestWithParam<IdempotenceCase> {};

// The first pass builds the stored rows. The second pass, in the same order, must return events
// equal to its input (keys included) and delete nothing. The final events and rows are then
// compared with the snapshot taken after the first pass.
TEST_P(RecalculatedTwice, GivesTheSameRowsAndWritesNothingTheSecondTime)
{
    Week week = GetParam().make();
    for (int day : GetParam().days)
        week.run(day);
    const auto events = week.input.day.events;
    const auto dayRows = week.input.day.dayRows;
    const auto weekRow = week.input.day.weekRow;
    for (int day : GetParam().days) {
        // before is taken for each day, because each run replaces the events the next one starts
        // from.
        const auto before = week.input.day.events;
        const DayRecalcResult again = week.run(day);
        EXPECT_EQ(again.events, before) << "day " << day << " changed events on its second run";
        EXPECT_TRUE(again.deletedKeys.empty());
    }
    EXPECT_EQ(rowsOf(week.input.day.events), rowsOf(events));
    EXPECT_EQ(week.input.day.dayRows, dayRows);
    EXPECT_EQ(week.input.day.weekRow, weekRow);
}

// An all-days rule with a 12:00-14:00 window and pay code MIDDAY. The CompanyRulesStage test uses
// it as the code window that splits overtime pieces.
CompanyRule windowRule()
{
    CompanyRule rule;
    rule.rule = 6;
    rule.day = QStringLiteral("ALL");
    rule.time1 = at("12:00");
    rule.time2 = at("14:00");
    rule.payCode = QStringLiteral("MIDDAY");
    return rule;
}

// An all-days rule described as Late start, with a length of 10. The next-day test expects it to
// report Tuesday's 09:45 start against the 09:00 expected start.
CompanyRule lateStartRule()
{
    CompanyRule rule;
    rule.rule = 0;
    rule.day = QStringLiteral("ALL");
    rule.length = 10;
    rule.description = QStringLiteral("Late start");
    return rule;
}

// Monday to Friday with keys 1 to 5. Each day is 08:00-16:10, 490 minutes, which is 40 above the
// 450 the default template expects, and no real day is filled yet.
std::vector<OvertimeEvent> longWeek()
{
    std::vector<OvertimeEvent> events;
    for (int day = 0; day < 5; ++day)
        events.push_back(booked(day + 1, day, "08:00", "16:10", -1));
    return events;
}

// Each case builds its own week. Some lists run days out of order: NoScheme runs Wednesday before
// Monday, and NightShift runs Tuesday first. HolidayScheme repeats Wednesday within a pass. Either
// way, the second pass must still find nothing to change.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecalculatedTwice,
    ::testing::Values(
        IdempotenceCase{"DailyScheme",
                        [] {
                            return weekOf({standardScheme()}, "Standard",
                                          {booked(1, 0, "08:00", "19:00", -1), booked(2, 1, "09:00", "15:40", -1)});
                        },
                        {0, 1}},
        IdempotenceCase{"WeeklySchemeWithRounding",
                        [] { return weekOf({roundedUp(weeklyScheme())}, "Weekly", longWeek()); },
                        {0, 1, 2, 3, 4}},
        IdempotenceCase{"NoScheme", [] { return weekOf({}, QString(), longWeek()); }, {2, 0}},
        IdempotenceCase{"CompanyRuleWindow",
                        [] {
                            Week week = weekOf({standardScheme()}, "Standard",
                                               {booked(1, 0, "08:00", "19:00", -1), booked(2, 1, "09:30", "17:00", -1)});
                            week.input.companyRules = {windowRule(), lateStartRule()};
                            return week;
                        },
                        {0, 1}},
        // Wednesday is a company holiday, recalculated with the holiday scheme.
        IdempotenceCase{"HolidayScheme",
                        [] {
                            // The main scheme names Holiday as its holiday scheme. The extra
                            // scheme of that name differs from the standard one only in ot1Hours
                            // and ot2Hours, and Wednesday is passed to weekTemplate as the
                            // holiday.
                            OvertimeScheme main = standardScheme();
                            main.holidayScheme = QStringLiteral("Holiday");
                            OvertimeScheme holiday = standardScheme();
                            holiday.scheme = QStringLiteral("Holiday");
                            holiday.ot1Hours = 1;
                            holiday.ot2Hours = 1;
                            return weekOf({main, holiday}, "Standard",
                                          {booked(1, 1, "08:00", "17:30", -1), booked(2, 2, "09:00", "14:00", -1)},
                                          weekTemplate("09:00", "16:30", 450, {2}));
                        },
                        {2, 1, 2}},
        IdempotenceCase{"NightShift",
                        [] {
                            // Two night shifts, Monday into Tuesday and Tuesday into Wednesday,
                            // each split at midnight into separate bookings.
                            return weekOf({standardScheme()}, "Standard",
                                          {booked(1, 0, "22:00", "24:00", -1), booked(2, 1, "00:00", "06:00", -1),
                                           booked(3, 1, "22:00", "24:00", -1), booked(4, 2, "00:00", "06:00", -1)});
                        },
                        {1, 0, 2}}),
    [](const auto& info) { return std::string(info.param.name); });

// Monday is run twice and then Tuesday, against Tuesday run before Monday. Both weeks must end
// with the same events and day rows.
TEST(NightShiftRecalculation, TheOrderOfTheDaysDoesNotMatter)
{
    const auto make = [] {
        return weekOf({standardScheme()}, "Standard",
                      {booked(1, 0, "22:00", "24:00", -1), booked(2, 1, "00:00", "06:00", -1)});
    };
    Week mondayFirst = make();
    mondayFirst.run(0);
    // The second Monday run's result is kept to check Monday's day times afterwards.
    const DayRecalcResult monday = mondayFirst.run(0);
    mondayFirst.run(1);
    Week tuesdayFirst = make();
    tuesdayFirst.run(1);
    tuesdayFirst.run(0);
    EXPECT_EQ(rowsOf(mondayFirst.input.day.events), rowsOf(tuesdayFirst.input.day.events));
    EXPECT_EQ(mondayFirst.input.day.dayRows, tuesdayFirst.input.day.dayRows);
    // Monday's day starts at 22:00 and ends at 06:00 the next morning. All 480 minutes go to
    // Monday's row, leaving Tuesday's row at 0 even though the 00:00-06:00 piece is booked on
    // Tuesday.
    ASSERT_TRUE(monday.dayTimes.start && monday.dayTimes.end);
    EXPECT_EQ(monday.dayTimes.start->toTimeText(), "22:00");
    EXPECT_EQ(monday.dayTimes.end->toTimeText(), "06:00");
    EXPECT_EQ(mondayFirst.input.day.dayRows[0].actualHours, 480);
    EXPECT_EQ(mondayFirst.input.day.dayRows[1].actualHours, 0);
}

// Runs once with bypassCalcDay off and once with it on. In both, the totals of the first run must
// disappear once the day's events are gone.
TEST(EmptyDay, KeepsNothingOfEarlierRuns)
{
    for (const bool bypass : {false, true}) {
        Week week = weekOf({standardScheme()}, "Standard", {booked(1, 0, "08:00", "19:00", -1)});
        week.settings.bypassCalcDay = bypass;
        week.run(0);
        // 08:00-19:00 is 660 minutes against 450 expected. The first run must leave ot3 at 30, so
        // the second run has stored totals to clear.
        ASSERT_EQ(week.input.day.dayRows[0].ot3, 30);
        week.input.day.events.clear(); // a client removed the day's events
        const DayRecalcResult result = week.run(0);
        // The day row must hold nothing but its date, the week row must be default, and no day
        // start is left.
        EXPECT_EQ(result.dayRows[0], DayTotals{weekDay(0)}) << "bypass " << bypass;
        EXPECT_EQ(result.weekRow, WeekTotals()) << "bypass " << bypass;
        EXPECT_FALSE(result.dayTimes.start.has_value());
    }
}

TEST(WorkingTimeStage, ChecksTheDayAndTheNextWhenAsked)
{
    // Monday ends at 23:00 and Tuesday starts at 07:00, 8 hours later. Tuesday is a single
    // 07:00-13:00 piece with no break.
    Week week = weekOf({standardScheme()}, "Standard",
                       {booked(1, 0, "20:00", "23:00", -1), booked(2, 1, "07:00", "13:00", -1)});
    week.settings.checkWorkingTime = true;
    const DayRecalcResult result = week.run(1);
    // checkedWorkingTime shows the stage ran. The two exceptions are expected in this order, and a
    // failure prints Tuesday's day row.
    ASSERT_TRUE(result.checkedWorkingTime);
    ASSERT_EQ(result.exceptions.size(), 2u) << describe(result.dayRows[1]);
    EXPECT_EQ(result.exceptions[0].description, NoBreak15Text);
    EXPECT_EQ(result.exceptions[1].description, NoRestText); // 8 hours since Monday 23:00
    // The same week, now holding the first run's rows, gives no exceptions once the check is
    // switched off.
    week.settings.checkWorkingTime = false;
    EXPECT_TRUE(week.run(1).exceptions.empty());
}

// A shift ending at 24:00 the day before leaves 8 hours to an 08:00 start:
// no 11-hour rest, whether the day before counts it as an event or arrears.
TEST(WorkingTimeStage, ADayBeforeEndingAtMidnightIsAShortRest)
{
    // In one case the day before has its own booked piece from 16:00 to 24:00. In the other it has
    // no event, and the same period comes in as arrears.
    struct Case {
        const char* what;
        std::vector<OvertimeEvent> events;
        std::vector<DatedWorkTimePeriod> arrears;
    };
    // DateTime::fromDays(1.0) is the 24:00 end of the arrears period on Monday.
    const Case cases[] = {
        {"booked", {booked(1, 0, "16:00", "24:00", -1), booked(2, 1, "08:00", "12:00", -1)}, {}},
        {"arrears", {booked(2, 1, "08:00", "12:00", -1)}, {{weekDay(0), {at("16:00"), DateTime::fromDays(1.0), false}}}},
    };
    for (const Case& c : cases) {
        Week week = weekOf({standardScheme()}, "Standard", c.events);
        week.input.arrears = c.arrears;
        week.settings.checkWorkingTime = true;
        const DayRecalcResult result = week.run(1);
        ASSERT_EQ(result.exceptions.size(), 1u) << c.what;
        EXPECT_EQ(result.exceptions[0].description, NoRestText) << c.what;
        // The exception belongs to Tuesday, the day recalculated, not to the day the short rest
        // began.
        EXPECT_TRUE(result.exceptions[0].day.isSameDay(weekDay(1))) << c.what;
    }
}

// The "ShowLength" timings: every stage reports its end in order, and the
// text gives the first as "took" and the rest as "complete at".
TEST(StageTimes, EveryStageEndsInOrderAndIsShownAsTheBoxShowsIt)
{
    Week week = weekOf({standardScheme()}, "Standard", {booked(1, 0, "08:00", "19:00", -1)});
    QStringList stages;
    // stageDone is called as each stage finishes, so the collected names show which stages ran and
    // in what order.
    week.settings.stageDone = [&](const QString& stage) { stages << stage; };
    week.run(0);
    EXPECT_EQ(stages, QStringList({"Stage 1", "Stage 2", "Stage 3", "Stage 4", "Stage 4a", "Stage 4b", "Stage 5",
                                   "Stage 6"}));
    // Durations are fractions of a day, so one second is 1/86400.
    const double second = 1.0 / 86400.0;
    // Seconds are printed with two digits before and two after the point: 0.004 becomes 00.00, 1.5
    // becomes 01.50 and 12.345 becomes 12.35. Every line ends with a newline.
    EXPECT_EQ(StageTimesText({{"Stage 1", 0.004 * second}, {"Stage 2", 1.5 * second}, {"Stage 6", 12.345 * second}}),
              "Stage 1 took 00.00 seconds to complete\n"
              "Stage 2 complete at 01.50 seconds to complete\n"
              "Stage 6 complete at 12.35 seconds to complete\n");
}

// Overtime marks the day's events with the base code and combines them,
// undoing the split a code window made; the window splits them again. The
// pieces keep their stored rows, so the second run writes nothing.
TEST(CompanyRulesStage, ACodeWindowWritesNothingOnTheSecondRun)
{
    // One 08:00-19:00 Monday with only the window rule, recalculated twice on the same day.
    Week week = weekOf({standardScheme()}, "Standard", {booked(1, 0, "08:00", "19:00", -1)});
    week.input.companyRules = {windowRule()};
    week.run(0);
    const auto before = week.input.day.events;
    const DayRecalcResult again = week.run(0);
    // Equality includes keys, so a piece that was deleted and written again under a new key would
    // fail here.
    EXPECT_EQ(again.events, before);
    EXPECT_TRUE(again.deletedKeys.empty());
}

TEST(CompanyRulesStage, TheNextDayIsCheckedWithItsOwnEventsAndTemplate)
{
    // Monday starts on time; Tuesday starts late.
    Week week = weekOf({standardScheme()}, "Standard",
                       {booked(1, 0, "09:00", "16:30", -1), booked(2, 1, "09:45", "16:30", -1)});
    // Only the late-start rule applies; Monday starts on its expected 09:00.
    week.input.companyRules = {lateStartRule()};
    // Only Monday is run, yet the one exception found is dated Tuesday. It comes from Tuesday's
    // own events and expected start.
    const DayRecalcResult result = week.run(0);
    ASSERT_EQ(result.companyExceptions.size(), 1u);
    EXPECT_EQ(result.companyExceptions[0].day, weekDay(1));
    // The late span runs from the expected 09:00 to the actual 09:45 start.
    EXPECT_EQ(result.companyExceptions[0].start.toTimeText(), "09:00");
    EXPECT_EQ(result.companyExceptions[0].end.toTimeText(), "09:45");
}

TEST(MissingScheme, TheDayErrorComesBackAndTheDayKeepsItsPaidMinutes)
{
    // Ghost is not among the schemes given, so the day has no overtime scheme to use.
    Week week = weekOf({standardScheme()}, "Ghost", {booked(1, 0, "08:00", "16:20", -1)});
    const DayRecalcResult result = week.run(0);
    // The error names the missing scheme. The day still counts its 500 paid minutes (08:00 to
    // 16:20) in both the day row and the week row.
    EXPECT_EQ(result.dayError, "Overtime Template Ghost does not exist");
    EXPECT_EQ(result.dayRows[0].hours, 500);
    EXPECT_EQ(result.weekRow.weekHours, 500);
}

} // namespace
