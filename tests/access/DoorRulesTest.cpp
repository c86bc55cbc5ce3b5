/*
 * Unit tests of the pure rule functions on in-memory rows, with no database. WantedDoorMode
 * chooses one mode per controller from overrides and schedules. DoorModeChanges lists the
 * controllers whose stored mode differs from that choice. ControllerRowColour colours a controller
 * list row. MissedBuzzerTimes finds the listed times that fell between two ticks.
 */
#include "access/DoorRules.h"

#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::access;
using db::ControllerRow;
using db::DoorOverrideRow;
using db::DoorScheduleRow;

namespace {

// Only valid dates are built here, so the result is unwrapped with value().
DateTime at(int day, int hour, int minute) { return DateTime::fromDateAndTime(2024, 3, day, hour, minute).value(); }

ControllerRow controller(int number, std::optional<int> mode)
{
    ControllerRow row;
    row.number = number;
    row.doorMode = mode;
    return row;
}

} // namespace

// Which row decides a controller's mode, whatever order the rows come in.
TEST(WantedDoorMode, ChoosesTheSameRowInAnyOrder)
{
    struct Case {
        const char* what;
        QList<DoorOverrideRow> overrides;
        QList<DoorScheduleRow> schedules;
        int wanted;
    };
    // Rule order: overrides beat schedules. Among schedules, the lowest key wins, rows with no key
    // come last, and a tie on key goes to the lower mode. Among overrides, the latest end wins, a
    // row with no end counts as the latest, and a tie goes to the lower mode.
    const QList<Case> cases = {
        {"nothing: normal", {}, {}, Normal},
        {"a schedule row", {}, {{7, 1, ForcedOpen}}, ForcedOpen},
        {"another controller's rows do not count", {{8, at(5, 10, 0), ForcedClosed}}, {{8, 1, ForcedOpen}}, Normal},
        {"an override wins over a schedule", {{7, at(5, 10, 0), ForcedClosed}}, {{7, 1, ForcedOpen}}, ForcedClosed},
        {"an override back to normal wins too", {{7, at(5, 10, 0), Normal}}, {{7, 1, ForcedOpen}}, Normal},
        {"schedules: the lowest key", {}, {{7, 5, ForcedClosed}, {7, 2, ForcedOpen}}, ForcedOpen},
        {"schedules: rows without a key last", {}, {{7, std::nullopt, ForcedClosed}, {7, 9, ForcedOpen}}, ForcedOpen},
        {"schedules: same key, the lower mode", {}, {{7, 3, ForcedClosed}, {7, 3, ForcedOpen}}, ForcedOpen},
        {"overrides: the latest end", {{7, at(5, 10, 0), ForcedOpen}, {7, at(5, 12, 0), ForcedClosed}}, {}, ForcedClosed},
        {"overrides: no end lasts longest", {{7, at(9, 10, 0), ForcedOpen}, {7, std::nullopt, ForcedClosed}}, {}, ForcedClosed},
        {"overrides: same end, the lower mode", {{7, at(5, 10, 0), ForcedClosed}, {7, at(5, 10, 0), ForcedOpen}}, {}, ForcedOpen},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WantedDoorMode(7, c.overrides, c.schedules), c.wanted) << c.what;
        // Every case is run again with the rows reversed, so a pick that depends on row order
        // fails here.
        QList<DoorOverrideRow> overrides(c.overrides.rbegin(), c.overrides.rend());
        QList<DoorScheduleRow> schedules(c.schedules.rbegin(), c.schedules.rend());
        EXPECT_EQ(WantedDoorMode(7, overrides, schedules), c.wanted) << c.what << " (rows reversed)";
    }
}

TEST(DoorModeChanges, WritesOnlyControllersInTheWrongMode)
{
    const QList<ControllerRow> controllers = {controller(1, ForcedOpen), controller(2, std::nullopt),
                                              controller(3, Normal), controller(4, ForcedClosed),
                                              controller(5, std::nullopt)};
    const QList<DoorScheduleRow> schedules = {{1, 1, ForcedOpen}, {3, 1, ForcedClosed}, {5, 1, ForcedOpen}};
    // 1 is right already, 2 has a NULL mode which reads as normal, 4 was set by hand.
    const QList<DoorModeChange> expected = {{3, ForcedClosed}, {4, Normal}, {5, ForcedOpen}};
    EXPECT_EQ(DoorModeChanges(controllers, {}, schedules), expected);
}

TEST(ControllerRowColour, InactiveYellowErrorRedElseLime)
{
    struct Case {
        std::optional<int> active;
        QString status;
        RowColour colour;
    };
    // Any activity value other than 1, including NULL and 2, gives yellow. Red needs the whole
    // status to equal ERROR, ignoring case, so "ERRORS" stays lime.
    const QList<Case> cases = {
        {0, QStringLiteral("ERROR"), RowColour::Yellow},   {std::nullopt, QStringLiteral("OK"), RowColour::Yellow},
        {2, QStringLiteral("OK"), RowColour::Yellow},      {1, QStringLiteral("ERROR"), RowColour::Red},
        {1, QStringLiteral("error"), RowColour::Red},      {1, QStringLiteral("OK"), RowColour::Lime},
        {1, QString(), RowColour::Lime},                   {1, QStringLiteral("ERRORS"), RowColour::Lime},
    };
    for (const Case& c : cases) {
        ControllerRow row;
        row.conActive = c.active;
        row.status = c.status;
        EXPECT_EQ(ControllerRowColour(row), c.colour) << c.status.toStdString();
    }
}

TEST(MissedBuzzerTimes, TimesBetweenTheLastHandledMinuteAndNow)
{
    // The list holds a duplicate "07:30", an unpadded "7:45" and the non-time "bell". None of the
    // cases ever reports 7:45 or bell.
    const QStringList times = {QStringLiteral("07:30"), QStringLiteral("7:45"), QStringLiteral("12:00"),
                               QStringLiteral("00:00"), QStringLiteral("07:30"), QStringLiteral("bell")};
    struct Case {
        const char* what;
        DateTime last, now;
        QStringList missed;
    };
    // Both the last handled minute and now are excluded. From 13:00 to 12:00 the next day gives
    // 07:30 and 00:00 but not 12:00, and the results come in list order rather than clock order.
    // Over two days each time is still reported once.
    const QList<Case> cases = {
        {"the next minute: nothing missed", at(5, 7, 29), at(5, 7, 30), {}},
        {"the minute itself is not missed", at(5, 7, 0), at(5, 7, 30), {}},
        {"a long job over 07:30", at(5, 7, 20), at(5, 7, 50), {QStringLiteral("07:30")}},
        {"7:45 never comes round", at(5, 7, 40), at(5, 7, 50), {}},
        {"the last handled minute itself is not missed", at(5, 7, 30), at(5, 7, 50), {}},
        {"over midnight", at(5, 23, 50), at(6, 0, 10), {QStringLiteral("00:00")}},
        {"almost a day", at(5, 13, 0), at(6, 12, 0),
         {QStringLiteral("07:30"), QStringLiteral("00:00")}},
        {"two days: each time once", at(5, 8, 0), at(7, 8, 0),
         {QStringLiteral("07:30"), QStringLiteral("12:00"), QStringLiteral("00:00")}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MissedBuzzerTimes(times, c.last, c.now), c.missed) << c.what;
}
