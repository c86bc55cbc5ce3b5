/*
 * RoundMinutes is checked against worked cases, each given as clock texts: a count, a second count
 * used by the up/down rule, a rule word, a base and a time. A count of 0 leaves the time as it is.
 * With base 0 the grid restarts every hour and may run past it, and with a base time the grid is
 * laid from that time. Seconds are first rounded half to even and dropped. Up, Down and Up/Down
 * are matched without regard to case, and any other word rounds to the nearest point.
 * RoundingRuleWords can replace the three words.
 */
#include "engine/Rounding.h"

#include <QString>
#include <gtest/gtest.h>

using namespace pendrel::engine;

namespace {

// "hh:nn" or "hh:nn:ss" as minutes since midnight (seconds as a fraction).
double minutes(const char* text)
{
    // "08:07:30" gives 8 * 60 + 7 + 30 / 60 = 487.5.
    const QStringList parts = QString::fromLatin1(text).split(u':');
    double value = parts[0].toInt() * 60.0 + parts[1].toInt();
    if (parts.size() == 3)
        value += parts[2].toInt() / 60.0;
    return value;
}

struct Rounding {
    int count;
    int up;
    const char* rule;
    // A base of "0" has no colon and would fail in minutes(), so expectRounding maps it to 0
    // directly.
    const char* base; // "0" or "hh:nn"
    const char* x;
    const char* result;
};

void expectRounding(const Rounding& r, const RoundingRuleWords& words = RoundingRuleWords())
{
    const int base = QString::fromLatin1(r.base) == QLatin1String("0") ? 0 : int(minutes(r.base));
    EXPECT_DOUBLE_EQ(RoundMinutes(r.count, r.up, QString::fromLatin1(r.rule), base, minutes(r.x), words),
                     minutes(r.result))
        << r.count << " " << r.up << " \"" << r.rule << "\" base " << r.base << " x " << r.x;
}

} // namespace

TEST(RoundMinutes, WorkedExamples)
{
    // Up/Down with 5 and 10 uses 15-minute periods: up to 5 minutes past a point rounds down,
    // later ones round up, so 08:05 gives 08:00 and 08:06 gives 08:15. With a count of 25 the
    // points in the hour are :00, :25, :50 and :75, so 08:51 rounded up gives 09:15.
    const Rounding examples[] = {
        {15, 0, "Up", "0", "08:07", "08:15"},
        {15, 0, "Up", "0", "08:00", "08:00"},
        {15, 0, "Up", "0", "08:59", "09:00"},
        {15, 0, "Down", "0", "08:14", "08:00"},
        {15, 0, "Down", "0", "08:15", "08:15"},
        {5, 10, "Up/Down", "0", "08:05", "08:00"},
        {5, 10, "Up/Down", "0", "08:06", "08:15"},
        {5, 10, "Up/Down", "0", "08:20", "08:15"},
        {5, 10, "Up/Down", "0", "08:21", "08:30"},
        {15, 0, "", "0", "08:07", "08:00"},
        {15, 0, "", "0", "08:08", "08:15"},
        {10, 0, "Nearest", "0", "08:05", "08:10"},
        {15, 0, "Up", "08:10", "08:07", "08:10"},
        {15, 0, "Down", "08:10", "08:07", "07:55"},
        {15, 0, "Up", "08:10", "08:26", "08:40"},
        {25, 0, "Up", "0", "08:51", "09:15"},
        {15, 0, "Up", "0", "07:59:36", "07:59:36"},
    };
    for (const Rounding& example : examples)
        expectRounding(example);
}

TEST(RoundMinutes, ACountOfZeroLeavesEveryTimeAsItIs)
{
    for (const char* rule : {"Up", "Down", "Up/Down", "", "other"}) {
        for (const char* x : {"08:07", "08:07:30", "23:59:59", "00:00"})
            expectRounding({0, 10, rule, "0", x, x});
        expectRounding({0, 0, rule, "08:10", "08:07", "08:07"});
    }
}

TEST(RoundMinutes, AFullHourIsNeverMovedOnTheHourlyGrid)
{
    // A period of 25 minutes does not divide the hour; the hour stays anyway,
    // also when seconds round to it.
    for (const char* rule : {"Up", "Down", "Up/Down", ""}) {
        // The hour itself is a grid point whatever the period, so 09:00 stays put. So does
        // 14:59:40, which rounds to the even minute 15:00.
        expectRounding({5, 20, rule, "0", "09:00", "09:00"});
        expectRounding({7, 0, rule, "0", "14:59:40", "14:59:40"});
    }
}

TEST(RoundMinutes, RuleWordsCompareWithoutRegardToCaseAndOtherTextsGoToTheNearestPoint)
{
    const Rounding cases[] = {
        {15, 0, "UP", "0", "08:07", "08:15"},       {15, 0, "up", "0", "08:07", "08:15"},
        {15, 0, "DOWN", "0", "08:08", "08:00"},     {5, 10, "UP/DOWN", "0", "08:05", "08:00"},
        {5, 10, "up/down", "0", "08:06", "08:15"},  {15, 0, "Upwards", "0", "08:02", "08:00"},
        {15, 0, "Up/Down/", "0", "08:08", "08:15"},
    };
    for (const Rounding& c : cases)
        expectRounding(c);
}

TEST(RoundMinutes, TranslatedRuleWordsSelectTheRules)
{
    const RoundingRuleWords french{QStringLiteral("Haut"), QStringLiteral("Bas"), QStringLiteral("Haut/Bas")};
    expectRounding({15, 0, "haut", "0", "08:02", "08:15"}, french);
    expectRounding({15, 0, "BAS", "0", "08:13", "08:00"}, french);
    expectRounding({5, 10, "Haut/Bas", "0", "08:06", "08:15"}, french);
    // The English word is then just another text: nearest point.
    expectRounding({15, 0, "Up", "0", "08:02", "08:00"}, french);
}

TEST(RoundMinutes, TheHourlyGridRestartsEveryHourAndMayReachTheNextHour)
{
    // The points are counted from the start of the time's hour. With a count of 7, 10:57 rounds up
    // to the point 63 minutes past 10:00, which is 11:03. At 23:59 the result may be 24:00.
    const Rounding cases[] = {
        {25, 0, "Up", "0", "08:26", "08:50"},   {25, 0, "Up", "0", "08:50", "08:50"},
        {25, 0, "Down", "0", "08:51", "08:50"}, {25, 0, "", "0", "08:37", "08:25"},
        {25, 0, "", "0", "08:38", "08:50"},     {25, 0, "", "0", "08:59", "08:50"},
        {15, 0, "Up", "0", "23:59", "24:00"},   {7, 0, "Up", "0", "10:57", "11:03"},
    };
    for (const Rounding& c : cases)
        expectRounding(c);
}

TEST(RoundMinutes, SecondsRoundToTheEvenMinuteFirstAndAreDropped)
{
    // 08:14:59 is 494.98 minutes, which rounds to 495 before any grid is applied. That is already
    // a 15-minute point, so Down leaves it there.
    const Rounding cases[] = {
        {15, 0, "Up", "0", "08:07:30", "08:15"},   // 487.5 -> 488
        {15, 0, "Down", "0", "08:14:30", "08:00"}, // 494.5 -> 494, not 495
        {15, 0, "Down", "0", "08:15:30", "08:15"}, // 495.5 -> 496
        {15, 0, "Down", "0", "08:14:59", "08:15"}, // 494.98 -> 495, on the grid
        {15, 0, "Up", "08:10", "08:09:40", "08:10"},
    };
    for (const Rounding& c : cases)
        expectRounding(c);
}

TEST(RoundMinutes, AGridFromAnExpectedStartWorksBelowAndAboveIt)
{
    const Rounding cases[] = {
        {15, 0, "Up", "09:00", "08:44", "08:45"},   {15, 0, "Down", "09:00", "08:44", "08:30"},
        {15, 0, "", "09:00", "08:53", "09:00"},     {5, 10, "Up/Down", "08:10", "08:14", "08:10"},
        {5, 10, "Up/Down", "08:10", "08:16", "08:25"}, {5, 10, "Up/Down", "08:10", "07:57", "07:55"},
        {5, 10, "Up/Down", "08:10", "07:53", "07:55"},
    };
    for (const Rounding& c : cases)
        expectRounding(c);
}

// Only a step of 0 has no grid; a negative count lays the grid of its size.
TEST(RoundMinutes, ANegativeCountRoundsOnItsGridAZeroPeriodLeavesTheTime)
{
    // A count of -15 still rounds on a 15-minute grid. With Up/Down the two counts add up to the
    // period: 5 and -5 give 0 and leave 08:07 unchanged, while 5 and -10 give -5 and round 08:07
    // to 08:05.
    expectRounding({-15, 0, "Up", "0", "08:07", "08:15"});
    expectRounding({-15, 0, "Down", "0", "08:07", "08:00"});
    expectRounding({-15, 0, "", "08:10", "08:07", "08:10"});
    expectRounding({5, -5, "Up/Down", "0", "08:07", "08:07"});
    expectRounding({5, -10, "Up/Down", "0", "08:07", "08:05"});
}
