// Gap breaks: the gap between the previous event and a new IN becomes a
// break when the site inserts them, shortened to the maximum lunch; a day
// template that ends on a break makes any gap before a new IN one.
#include "ClockingSite.h"
#include "db/Connections.h"

#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::engine;
using namespace pendrel::testing;

namespace {

// Time of day as a fraction of a day: 12:00 is 0.5.
double tod(int hour, int minute) { return hhnn(hour, minute).days(); }

} // namespace

TEST(GapBreakAllowed, NeedsTheSiteSettingAndAGapWithinTheMaximum)
{
    ClockingSite site;
    // Without InsertAllBreaks, even a 30-minute gap is refused.
    EXPECT_FALSE(GapBreakAllowed(site.context, tod(12, 30), tod(12, 0))) << "InsertAllBreaks is off by default";

    site.setGlobal("InsertAllBreaks", QStringLiteral("1"));
    struct Case {
        double later;
        double earlier;
        bool allowed;
    };
    // The gap is later minus earlier in days. A zero gap is allowed, and exactly 120 minutes is
    // allowed while 121 is not. A negative gap is refused. For 23:30 to 00:20, the later time has
    // 1.0 added for the next day, giving 50 minutes, which is allowed.
    const Case cases[] = {
        {tod(12, 30), tod(12, 0), true},
        {tod(12, 0), tod(12, 0), true},
        {tod(14, 0), tod(12, 0), true}, // exactly maxAmountMins (120)
        {tod(14, 1), tod(12, 0), false},
        {tod(11, 0), tod(12, 0), false}, // later before earlier
        {tod(0, 20) + 1.0, tod(23, 30), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GapBreakAllowed(site.context, c.later, c.earlier), c.allowed) << c.later << " " << c.earlier;

    // Lowering maxAmountMins to 30 moves the limit: 30 minutes passes and 31 fails.
    site.setGlobal("maxAmountMins", QStringLiteral("30"));
    EXPECT_FALSE(GapBreakAllowed(site.context, tod(12, 31), tod(12, 0)));
    EXPECT_TRUE(GapBreakAllowed(site.context, tod(12, 30), tod(12, 0)));
}

TEST(GapBreaks, TheGapSinceTheDaysLastEventIsShortenedToTheMaximumLunch)
{
    ClockingSite site;
    site.book(at(2024, 3, 5, 8, 0), at(2024, 3, 5, 12, 0));
    site.setGlobal("InsertAllBreaks", QStringLiteral("1"));
    site.setGlobal("maxlunchMins", QStringLiteral("30"));
    site.setGlobal("DeductMins", QStringLiteral("5"));

    // The 47-minute gap from 12:00 becomes a paid break of only 27 minutes, and 12:27 to 12:47 is
    // left out. The history row still records the whole gap, 12:00 to 12:47. The day's actual is
    // 240 + 27 + 253 = 520.
    site.book(at(2024, 3, 5, 12, 47), at(2024, 3, 5, 17, 0));

    const std::vector<HoursRow> expected = {{"05/03/2024", "08:00", "12:00", 240, "TRUE", "FALSE", "Work"},
                                            {"05/03/2024", "12:00", "12:27", 27, "TRUE", "TRUE", "Work"},
                                            {"05/03/2024", "12:47", "17:00", 253, "TRUE", "FALSE", "Work"}};
    EXPECT_EQ(site.hours(), expected);
    EXPECT_TRUE(site.historyRows().contains(QStringLiteral("1001|12:00 05/03/2024|12:47 05/03/2024|Break event added")));
    EXPECT_EQ(site.dayRow(Tuesday).actual, 240 + 27 + 253);
}

TEST(GapBreaks, WithoutADeductionALongGapBreakBecomesUnpaid)
{
    ClockingSite site;
    site.book(at(2024, 3, 5, 8, 0), at(2024, 3, 5, 12, 0));
    site.setGlobal("InsertAllBreaks", QStringLiteral("1"));
    site.setGlobal("maxlunchMins", QStringLiteral("30"));
    site.setGlobal("DeductMins", QStringLiteral("0"));

    site.book(at(2024, 3, 5, 12, 47), at(2024, 3, 5, 17, 0));

    const std::vector<HoursRow> rows = site.hours();
    ASSERT_EQ(rows.size(), 3u);
    // With no deduction the break covers all 47 minutes but is unpaid (LPAID FALSE).
    EXPECT_EQ(rows[1], (HoursRow{"05/03/2024", "12:00", "12:47", 47, "FALSE", "TRUE", "Work"}));
}

// With no lunch allowed and a deduction, the gap is shortened to nothing:
// no break is written and none is reported.
TEST(GapBreaks, WithoutAMaximumLunchTheDeductionLeavesNoBreak)
{
    ClockingSite site;
    site.book(at(2024, 3, 5, 8, 0), at(2024, 3, 5, 12, 0));
    site.setGlobal("InsertAllBreaks", QStringLiteral("1"));
    site.setGlobal("maxlunchMins", QStringLiteral("0"));
    site.setGlobal("DeductMins", QStringLiteral("5"));
    // Cleared so that only the history of the second booking is checked.
    site.history.clear();

    site.book(at(2024, 3, 5, 12, 47), at(2024, 3, 5, 17, 0));

    const std::vector<HoursRow> rows = site.hours();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].start, QStringLiteral("12:47"));
    for (const QString& row : site.historyRows())
        EXPECT_FALSE(row.contains(QStringLiteral("Break event added"))) << row.toStdString();
}

TEST(GapBreaks, ANoGapPairWritesNoBreak)
{
    ClockingSite site;
    site.book(at(2024, 3, 5, 8, 0), at(2024, 3, 5, 12, 0));
    site.setGlobal("InsertAllBreaks", QStringLiteral("1"));
    // The new IN at 12:00 meets the previous OUT, so only the two work rows remain.
    site.book(at(2024, 3, 5, 12, 0), at(2024, 3, 5, 13, 0));
    EXPECT_EQ(site.hours().size(), 2u);
    for (const QString& row : site.historyRows())
        EXPECT_FALSE(row.endsWith(QStringLiteral("Break event added"))) << row.toStdString();
}

TEST(GapBreaks, TheGapFromTheDayBeforeIsSplitAtMidnight)
{
    ClockingSite site;
    site.book(at(2024, 3, 4, 18, 0), at(2024, 3, 4, 23, 30));
    site.setGlobal("InsertAllBreaks", QStringLiteral("1"));

    // The 50-minute gap from 23:30 to 00:20 is written as 23:30 to 24:00 on 04/03 and 00:00 to
    // 00:20 on 05/03. Each day's actual is then 330 + 30 = 360 and 20 + 340 = 360. The history
    // records only the piece after midnight.
    site.book(at(2024, 3, 5, 0, 20), at(2024, 3, 5, 6, 0));

    const std::vector<HoursRow> expected = {{"04/03/2024", "18:00", "23:30", 330, "TRUE", "FALSE", "Work"},
                                            {"05/03/2024", "00:00", "00:20", 20, "TRUE", "TRUE", "Work"},
                                            {"04/03/2024", "23:30", "24:00", 30, "TRUE", "TRUE", "Work"},
                                            {"05/03/2024", "00:20", "06:00", 340, "TRUE", "FALSE", "Work"}};
    EXPECT_EQ(site.hours(), expected);
    EXPECT_TRUE(site.historyRows().contains(QStringLiteral("1001|00:00 05/03/2024|00:20 05/03/2024|Break event added")));
    EXPECT_EQ(site.dayRow(Monday).actual, 360);
    EXPECT_EQ(site.dayRow(Tuesday).actual, 360);
}

TEST(GapBreaks, TheDayBeforeAShiftIntoANewWeekKeepsItsOwnWeek)
{
    ClockingSite site;
    const DateTime saturday = day(2024, 3, 9);
    site.book(at(2024, 3, 9, 18, 0), at(2024, 3, 9, 23, 30));
    site.setGlobal("InsertAllBreaks", QStringLiteral("1"));

    // Sunday 00:20 to Monday 00:10: the IN lies in the week before the OUT's.
    site.book(at(2024, 3, 10, 0, 20), at(2024, 3, 11, 0, 10));

    EXPECT_EQ(DateTime::fromQDateTime(
                  site.hoursValue(QStringLiteral("DWEEKDATE"), saturday, QStringLiteral("23:30")).toDateTime()),
              Monday)
        << "Saturday 09/03 belongs to the week of 04/03";
    EXPECT_EQ(site.dayRow(saturday).actual, 330 + 30);
    EXPECT_EQ(site.employeeValue(QStringLiteral("select count(*) from TEMPWORK where DDATE = ?"),
                                 {sql(day(2024, 2, 26))})
                  .toInt(),
              0)
        << "no week two weeks back is made for it";
}

TEST(GapBreaks, ADayTemplateEndingOnABreakMakesTheGapABreak)
{
    ClockingSite site;
    // The site's template for Tuesday ends on a paid 15-minute "Tea" row of class Break, from
    // 18:00 to 18:15.
    site.exec(db::connection::GlobalWork,
              QStringLiteral("insert into TTPLDAY (ADAYTEMPLATE, ADAYOFWEEK, TSTART, TEND, IEVENTMINS, AEVENT, AEVENTCLASS, "
                             "LPAID, LBREAK) values (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
              {site.Template, QStringLiteral("Tuesday"), sql(hhnn(18, 0)), sql(hhnn(18, 15)), 15, QStringLiteral("Tea"),
               QStringLiteral("Break"), QStringLiteral("TRUE"), QStringLiteral("TRUE")});

    // The first IN of the day: the "break" since midnight is too long and refused.
    site.book(at(2024, 3, 5, 7, 0), at(2024, 3, 5, 7, 30));
    // The gap since midnight, 7 hours, is refused: only the normal event is written and recorded.
    EXPECT_EQ(site.hours().size(), 1u);
    EXPECT_EQ(site.historyRows(), QStringList{QStringLiteral("1001|07:00 05/03/2024|07:30 05/03/2024|Normal event added")})
        << "no \"Break event added\" for a refused break";

    // The 30-minute gap from 07:30 is accepted, and the test expects both the break and the work
    // after it to carry the event "Tea".
    site.book(at(2024, 3, 5, 8, 0), at(2024, 3, 5, 12, 0));
    const std::vector<HoursRow> rows = site.hours();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1], (HoursRow{"05/03/2024", "07:30", "08:00", 30, "TRUE", "TRUE", "Tea"}));
    EXPECT_EQ(rows[2], (HoursRow{"05/03/2024", "08:00", "12:00", 240, "TRUE", "FALSE", "Tea"}));
    EXPECT_TRUE(site.historyRows().contains(QStringLiteral("1001|07:30 05/03/2024|08:00 05/03/2024|Break event added")));
}
