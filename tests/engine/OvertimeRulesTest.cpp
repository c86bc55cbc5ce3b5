// The overtime arithmetic on its own: bands, the detailed daily rules, the
// day totals rebuilt from pay codes, the base pay code and the removal of
// rounding events.

#include "OvertimeFixture.h"

#include <functional>
#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::engine;
using namespace pendrel::engine::test;

namespace {

// nextDay keeps the event counted for Tuesday but books it on Wednesday, as a shift that runs past
// midnight would be.
struct Span {
    const char* start;
    const char* end;
    bool paid = true;
    bool nextDay = false; // booked on the following calendar day
};

// Tuesday's events; pieces booked on Wednesday still count for Tuesday.
std::vector<OvertimeEvent> tuesday(const std::vector<Span>& spans)
{
    std::vector<OvertimeEvent> events;
    int key = 1;
    for (const Span& span : spans) {
        OvertimeEvent event = work(key++, weekDay(1), span.start, span.end);
        if (span.nextDay)
            event.eventDate = weekDay(2);
        events.push_back(span.paid ? event : unpaid(event));
    }
    return events;
}

// An ordinary (non-holiday) Tuesday template with its start, end and expected minutes.
ExpectedDay expectedTuesday(const char* start, const char* end, double hours)
{
    return {weekDay(1), false, at(start), at(end), hours};
}

} // namespace

// Overtime fills the first band, then the second, and all that is left goes to the third. For
// example, 150 becomes 120 + 30 + 0. Negative overtime gives nothing, and zero band widths send
// all 200 minutes to the third band.
TEST(OvertimeBands, SplitAtTheBandWidths)
{
    struct Case {
        int overtime, band1, band2;
        Bands bands;
    };
    const Case cases[] = {
        {210, 120, 60, {120, 60, 30}}, {150, 120, 60, {120, 30, 0}}, {120, 120, 60, {120, 0, 0}},
        {45, 120, 60, {45, 0, 0}},     {0, 120, 60, {0, 0, 0}},      {-20, 120, 60, {0, 0, 0}},
        {200, 0, 0, {0, 0, 200}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitIntoBands(c.overtime, c.band1, c.band2), c.bands) << c.overtime;

    // Detailed rules read the widths as whole hours; the other kinds do not.
    EXPECT_EQ(WholeHourBandMinutes(1.5), 60);
    EXPECT_EQ(BandMinutes(1.5), 90);
}

// Only the highest non-zero band is rounded. OT2's 50 goes up to 60, while OT1's 100 stays as it
// is even though it is not a multiple of 15.
TEST(OvertimeBands, RoundingTakesOnlyTheHighestBand)
{
    const OvertimeScheme scheme = roundedUp(standardScheme());
    int ot1 = 100, ot2 = 50, ot3 = 0;
    RoundHighestBand(scheme, ot1, ot2, ot3, RoundingRuleWords());
    EXPECT_EQ(ot1, 100);
    EXPECT_EQ(ot2, 60);
    EXPECT_EQ(ot3, 0);
}

// Overtime is switched off only by "false" in any letter case, trailing space allowed. Empty, "No"
// and "0" all leave it on.
TEST(OvertimeScheme, OverrideIsOffOnlyForFalse)
{
    const std::pair<const char*, bool> cases[] = {{"FALSE", false}, {"false", false}, {"False ", false},
                                                  {"TRUE", true},    {"", true},        {"No", true},
                                                  {"0", true}};
    for (const auto& [text, on] : cases) {
        OvertimeScheme scheme;
        scheme.overrideFlag = QString::fromLatin1(text);
        EXPECT_EQ(scheme.calculatesOvertime(), on) << '"' << text << '"';
    }
}

// Names match regardless of letter case. On a holiday, the main scheme's holidayScheme name is
// looked up instead. If that row is absent, the chosen scheme is null but the name is kept for the
// error text. An empty name never matches a scheme, even an unnamed one.
TEST(OvertimeScheme, ChosenByNameAndOnHolidaysByItsHolidayScheme)
{
    OvertimeScheme main = standardScheme();
    main.holidayScheme = QStringLiteral("Bank holiday");
    OvertimeScheme holiday = standardScheme();
    holiday.scheme = QStringLiteral("BANK HOLIDAY");
    const OvertimeSchemes schemes{main, holiday};

    EXPECT_EQ(ChooseScheme(schemes, QStringLiteral("standard"), false).scheme, &schemes[0]);
    OvertimeScheme unnamed = standardScheme();
    unnamed.scheme.clear();
    EXPECT_EQ(FindScheme({unnamed}, QString()), nullptr); // no scheme name is no scheme
    EXPECT_EQ(ChooseScheme(schemes, QStringLiteral("Standard"), true).scheme, &schemes[1]);

    const OvertimeSchemes withoutHolidayRow{main};
    const ChosenScheme missing = ChooseScheme(withoutHolidayRow, QStringLiteral("Standard"), true);
    EXPECT_EQ(missing.scheme, nullptr);
    EXPECT_EQ(MissingSchemeText(missing.name), QStringLiteral("Overtime Template Bank holiday does not exist"));
}

TEST(OvertimeDetailedRules, Cases)
{
    struct Case {
        const char* name;
        std::function<void(OvertimeScheme&)> configure;
        ExpectedDay expected;
        std::vector<Span> events;
        int basic, ot1, ot2, ot3, morning;
    };
    // In these rules, basic is the paid time inside the template's start and end. Paid time before
    // the start is morning overtime, and paid time after the end is split into bands.
    const auto none = [](OvertimeScheme&) {};
    const ExpectedDay day = expectedTuesday("09:00", "17:30", 480);
    // A night template running from 22:00 to 06:00 the next day; pieces booked after midnight
    // still fall inside it.
    const ExpectedDay night = expectedTuesday("22:00", "06:00", 480);
    // A day off has no expected hours, so all paid time is overtime: 300 minutes give 120, 60 and
    // 120.
    const ExpectedDay dayOff{weekDay(1), true, at("00:00"), at("00:00"), 0};
    // Worked example: 09:00–12:30 plus 13:00–17:30 gives 480 basic, 08:30–09:00 gives 30 morning
    // minutes, and 17:30–19:00 gives 90 OT1. With mustworkBasicMorn, 07:00–16:30 has 450 basic
    // inside the template; 30 of its 120 early minutes top basic up to 480, and 90 stay morning.
    // The late walk stops at the 17:00–17:45 gap, so only 75 minutes count as overtime. An unpaid
    // piece is skipped without stopping the walk, so 30 + 60 = 90.
    const Case cases[] = {
        {"worked example", none, day, {{"08:30", "12:30"}, {"13:00", "19:00"}}, 480, 90, 0, 0, 30},
        {"early start is morning overtime", none, day, {{"08:00", "16:00"}}, 420, 0, 0, 0, 60},
        {"early start counts as basic until the expected hours",
         [](OvertimeScheme& s) { s.mustworkBasicMorn = QStringLiteral("True"); }, day, {{"08:00", "16:00"}}, 480, 0,
         0, 0, 0},
        {"early start beyond the expected hours stays morning overtime",
         [](OvertimeScheme& s) { s.mustworkBasicMorn = QStringLiteral("TRUE"); }, day, {{"07:00", "16:30"}}, 480, 0,
         0, 0, 90},
        {"late finish is overtime", none, day, {{"10:00", "18:30"}}, 450, 60, 0, 0, 0},
        {"late finish counts as basic until the expected hours",
         [](OvertimeScheme& s) { s.mustworkBasicOt = QStringLiteral("TRUE"); }, day, {{"10:00", "18:30"}}, 480, 30, 0,
         0, 0},
        {"minimum applied before rounding",
         [](OvertimeScheme& s) {
             // 09:00–17:55 has 25 late minutes; checked against the 30-minute minimum before
             // rounding, they are dropped.
             s = roundedUp(s);
             s.ot1Min = 30;
         },
         day, {{"09:00", "17:55"}}, 510, 0, 0, 0, 0},
        {"minimum applied after rounding",
         [](OvertimeScheme& s) {
             // Rounded first, the 25 minutes become 30, meet the minimum and give OT1 30.
             s = roundedUp(s);
             s.ot1Min = 30;
             s.beforeMin = QStringLiteral("FALSE");
         },
         day, {{"09:00", "17:55"}}, 510, 30, 0, 0, 0},
        {"morning minimum", [](OvertimeScheme& s) { s.mornMin = 45; }, day, {{"08:30", "17:30"}}, 510, 0, 0, 0, 0},
        {"late walk stops at the gap before the expected end", none, day,
         {{"09:00", "13:00"}, {"13:30", "17:00"}, {"17:45", "19:00"}}, 450, 75, 0, 0, 0},
        {"last event ends before the expected end", none, day, {{"09:00", "17:00"}}, 480, 0, 0, 0, 0},
        {"unpaid piece inside the late walk", none, day,
         {{"09:00", "18:00"}, {"18:00", "18:30", false}, {"18:30", "19:30"}}, 510, 90, 0, 0, 0},
        {"event ending at midnight", none, day, {{"16:00", "24:00"}}, 90, 120, 60, 210, 0},
        {"piece booked after midnight is late", none, day, {{"14:00", "24:00"}, {"00:00", "01:00", true, true}}, 210,
         120, 60, 270, 0},
        {"basic capped at the expected hours",
         [](OvertimeScheme& s) { s.maxBasicExpected = QStringLiteral("TRUE"); }, day, {{"08:00", "18:00"}}, 480, 30,
         0, 0, 60},
        {"basic, morning and overtime each with their own rounding",
         [](OvertimeScheme& s) {
             // Each part rounds on its own. The 503 basic minutes inside 09:00–17:30 round down to
             // 495, the 10 early minutes round up to 15, and the 22 late minutes round up to 30.
             s = roundedUp(s);
             s.normalRoundRule = QStringLiteral("Down");
             s.normalRoundMins = 15;
             s.mornRoundRule = QStringLiteral("Up");
             s.mornRoundMins = 15;
         },
         day, {{"08:50", "12:00"}, {"12:07", "17:52"}}, 495, 30, 0, 0, 15},
        {"bands in whole hours", [](OvertimeScheme& s) { s.ot1Hours = 1.5; }, day, {{"09:00", "19:00"}}, 510, 60, 30,
         0, 0},
        {"night template: the shift is basic", none, night, {{"22:00", "24:00"}, {"00:00", "06:00", true, true}}, 480,
         0, 0, 0, 0},
        {"night template: early and late", none, night, {{"21:00", "24:00"}, {"00:00", "07:00", true, true}}, 480, 60,
         0, 0, 60},
        {"day off: everything is overtime", none, dayOff, {{"09:00", "14:00"}}, 0, 120, 60, 120, 0},
    };
    // Each case starts from the detailed scheme, changed only by the row's configure.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OvertimeScheme scheme = detailedScheme();
        c.configure(scheme);
        const std::vector<OvertimeEvent> events = tuesday(c.events);
        DayTotals row;
        // The row's actual minutes are the events' paid minutes, so unpaid pieces are left out.
        row.actualHours = PaidMinutes(events);
        const DayTotals result = DetailedDailyRules(scheme, c.expected, events, row);
        EXPECT_EQ(result.hours, c.basic) << describe(result);
        EXPECT_EQ(result.ot1, c.ot1) << describe(result);
        EXPECT_EQ(result.ot2, c.ot2) << describe(result);
        EXPECT_EQ(result.ot3, c.ot3) << describe(result);
        EXPECT_EQ(result.morningOt, c.morning) << describe(result);
    }
}

// Each event counts under its code, with its adjustment. BASE is 480 − 5 = 475, PRE's 30 goes to
// morning, and OT3 is 30 + 15 = 45. The unpaid lunch and the Wednesday event are left out, and
// actualHours passes through unchanged.
TEST(OvertimeDayTotals, SummedFromPayCodesWithTheirAdjustments)
{
    std::vector<OvertimeEvent> events = tuesday({{"07:30", "08:00"}, {"08:00", "16:00"}, {"16:00", "18:00"},
                                                 {"18:00", "18:30"}, {"18:30", "19:00"}, {"12:00", "12:30", false}});
    events[0].payCode = QStringLiteral("PRE");
    events[1].dayNo = -5;
    events[2].payCode = QStringLiteral("OT1");
    events[3].payCode = QStringLiteral("OT2");
    events[4].payCode = QStringLiteral("OT3");
    events[4].dayNo = 15;
    OvertimeEvent otherDay = work(9, weekDay(2), "08:00", "12:00");

    events.push_back(otherDay);
    const OvertimeScheme scheme = standardScheme();
    DayTotals row;
    row.actualHours = 660;
    const DayTotals totals = DayTotalsFromPayCodes(&scheme, row, events, weekDay(1), weekDay(1));
    EXPECT_EQ(totals.hours, 475);
    EXPECT_EQ(totals.morningOt, 30);
    EXPECT_EQ(totals.ot1, 120);
    EXPECT_EQ(totals.ot2, 30);
    EXPECT_EQ(totals.ot3, 45);
    EXPECT_EQ(totals.actualHours, 660);
}

// With no scheme, or with a scheme that calculates no overtime, all 480 + 60 paid minutes are
// basic whatever the codes say. The incoming OT1 of 60 is cleared.
TEST(OvertimeDayTotals, WithoutOvertimeTheDayKeepsItsPaidMinutesAsBasic)
{
    std::vector<OvertimeEvent> events = tuesday({{"08:00", "16:00"}, {"16:00", "17:00"}});
    events[1].payCode = QStringLiteral("OT1");
    OvertimeScheme off = standardScheme();
    off.overrideFlag = QStringLiteral("False");
    const OvertimeScheme* const withoutOvertime[] = {nullptr, &off};
    for (const OvertimeScheme* scheme : withoutOvertime) {
        DayTotals row;
        row.ot1 = 60;
        const DayTotals totals = DayTotalsFromPayCodes(scheme, row, events, weekDay(1), weekDay(1));
        EXPECT_EQ(totals.hours, 540);
        EXPECT_EQ(totals.ot1, 0);
    }
}

// With the OT3 and PRE codes cleared, the event with no code is not taken as OT3 or morning
// overtime; its 480 minutes land in basic.
TEST(OvertimeDayTotals, AnEmptySchemeCodeMatchesNoEvent)
{
    std::vector<OvertimeEvent> events = tuesday({{"08:00", "16:00"}, {"16:00", "17:00"}});
    events[0].payCode.clear();
    events[1].payCode = QStringLiteral("OT1");
    OvertimeScheme scheme = standardScheme();
    scheme.payOt3.clear();
    scheme.payPreOt.clear();
    const DayTotals totals = DayTotalsFromPayCodes(&scheme, DayTotals(), events, weekDay(1), weekDay(1));
    EXPECT_EQ(totals.hours, 480);
    EXPECT_EQ(totals.ot1, 60);
    EXPECT_EQ(totals.ot3, 0);
    EXPECT_EQ(totals.morningOt, 0);
    EXPECT_FALSE(scheme.isOvertimeCode(QString()));
}

// The description must match a row as a whole after trimming, so the shorter "Senior Maintenance
// E" row never catches the longer description. An unmatched description falls back to the row
// flagged "true". With no such row, the result is empty.
TEST(OvertimeBasePayCode, LooksUpTheWholeDescriptionLikeBooking)
{
    const std::vector<PayCodeRow> rows{
        {QStringLiteral("Senior Maintenance Engineer"), QStringLiteral("SME"), QStringLiteral("FALSE")},
        {QStringLiteral("Senior Maintenance E"), QStringLiteral("SM20"), QStringLiteral("FALSE")},
        {QStringLiteral("General"), QStringLiteral("GEN"), QStringLiteral("true")},
    };
    EXPECT_EQ(BasePayCode(QStringLiteral("Senior Maintenance Engineer"), rows), QStringLiteral("SME"));
    EXPECT_EQ(BasePayCode(QStringLiteral("  Senior Maintenance Engineer "), rows), QStringLiteral("SME"));
    EXPECT_EQ(BasePayCode(QStringLiteral("Cleaner"), rows), QStringLiteral("GEN"));
    EXPECT_EQ(BasePayCode(QStringLiteral("Cleaner"), {rows[0]}), QString());
}

// Only Tuesday's events are touched. The paid rounding event (key 3) is deleted, the unpaid one
// becomes a paid event with no event name, and adjustments are zeroed. The Wednesday event keeps
// its dayNo.
TEST(OvertimeRoundingEvents, PaidOnesGoUnpaidOnesBecomeWork)
{
    std::vector<OvertimeEvent> events = tuesday({{"07:45", "08:00"}, {"08:00", "16:00"}, {"16:00", "16:10"}});
    events[0] = unpaid(events[0]);
    events[0].event = QStringLiteral("Rounding");
    events[1].dayNo = 7;
    events[2].event = QStringLiteral("Rounding");
    OvertimeEvent otherDay = work(4, weekDay(2), "08:00", "16:00");
    otherDay.dayNo = 3;
    events.push_back(otherDay);

    std::vector<int> deleted;
    RemoveRoundingEvents(events, [](const OvertimeEvent& e) { return e.realEvent.isSameDay(weekDay(1)); }, deleted);
    EXPECT_EQ(deleted, std::vector<int>{3});
    ASSERT_EQ(events.size(), 3u);
    EXPECT_TRUE(events[0].isPaid());
    EXPECT_EQ(events[0].event, QString());
    EXPECT_EQ(events[1].dayNo, 0);
    EXPECT_EQ(events[2].dayNo, 3); // another day is left alone
}

// Each day's 08:00–16:10 is 490 minutes. The stored +5 adjustments and the unpaid lunch add
// nothing, and listing Wednesday as excluded removes its 490.
TEST(OvertimeWeek, PaidMinutesLeaveOutStoredAdjustmentsAndExcludedDays)
{
    std::vector<OvertimeEvent> events;
    for (int i = 0; i < 5; ++i) {
        OvertimeEvent event = work(i + 1, weekDay(i), "08:00", "16:10");
        event.dayNo = 5;
        events.push_back(event);
    }
    events.push_back(unpaid(work(9, weekDay(0), "12:00", "12:30")));
    EXPECT_EQ(WeekPaidMinutes(events, {}), 5 * 490);
    EXPECT_EQ(WeekPaidMinutes(events, {weekDay(2)}), 4 * 490);
}
