// The working-time checks of a day as a table: the 15- and 30-minute break
// rules and the 11-hour rest, with their strict limits.

#include "OvertimeFixture.h"
#include "engine/WorkingTime.h"

#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::engine;
using namespace pendrel::engine::test;

namespace {

// One booking given as text times of day; breakRow marks the row as a break.
struct Period {
    const char* start;
    const char* end;
    bool breakRow = false;
};

// An expected exception: its text and the times it spans.
struct Found {
    QString text;
    const char* start;
    const char* end;
};

struct WorkTimeCase {
    const char* name;
    std::vector<Period> periods;
    const char* previousEnd; // nullptr: no events the day before
    std::vector<Found> expected;
};

// Lists the exceptions found, one per line as text and times, for the failure message.
std::string describe(const std::vector<WorkTimeException>& found)
{
    std::string text;
    for (const WorkTimeException& exception : found)
        text += (exception.description + u' ' + exception.start.toTimeText() + u'-' + exception.end.toTimeText() + u'\n')
                    .toStdString();
    return text;
}

class WorkingTimeTable : public ::testing::TestWithParam<WorkTimeCase> {};

TEST_P(WorkingTimeTable, WritesTheExpectedExceptions)
{
    const WorkTimeCase& row = GetParam();
    std::vector<WorkTimePeriod> periods;
    // Periods carry times of day only, and the day being checked is weekDay(1).
    for (const Period& period : row.periods)
        periods.push_back({at(period.start), at(period.end), period.breakRow});
    std::optional<DateTime> previous;
    // The previous day's end is placed on weekDay(0) by adding its time as a fraction of a day.
    if (row.previousEnd)
        previous = weekDay(0) + at(row.previousEnd).days();
    const auto found = CheckWorkingTime(periods, previous, weekDay(1));
    std::vector<WorkTimeException> expected;
    for (const Found& item : row.expected)
        expected.push_back({item.text, weekDay(1), at(item.start), at(item.end)});
    EXPECT_EQ(found, expected) << describe(found);
}

const QString b15 = NoBreak15Text;
const QString b30 = NoBreak30Text;
const QString rest = NoRestText;

// The rows show the limits. 4h30 of work is allowed, and 4h31 gives a 15-minute-break exception. A
// 30-minute break restarts the count after it: 10:30 to 15:31 is 5h01. An end at 23:00 the day
// before leaves 10 hours to 09:00 and gives a rest exception at 00:00, while exactly 11 hours to
// 10:00 passes. A gap of 11h30 between 08:00 and 19:30 within the day also counts as rest.
INSTANTIATE_TEST_SUITE_P(
    Cases, WorkingTimeTable,
    ::testing::Values(
        WorkTimeCase{"TenMinutesDoNotResetTheCount",
                     {{"08:00", "13:00"}, {"13:00", "13:10", true}, {"13:10", "13:30", true}},
                     nullptr,
                     {{b15, "08:00", "13:00"}, {b15, "08:00", "13:10"}}},
        WorkTimeCase{"TwentyMinuteGapResetsOnlyTheFirstCount",
                     {{"07:00", "13:00"}, {"13:20", "18:00"}},
                     nullptr,
                     {{b15, "07:00", "18:00"}, {b30, "07:00", "18:00"}}},
        WorkTimeCase{"ExactlyFourAndAHalfHoursIsAllowed", {{"08:00", "12:30"}}, nullptr, {}},
        WorkTimeCase{"OneMinuteMoreIsNot", {{"08:00", "12:31"}}, nullptr, {{b15, "08:00", "12:31"}}},
        WorkTimeCase{"ExactlySixHoursWithAQuarterBreak",
                     {{"08:00", "12:00"}, {"12:00", "12:15", true}, {"12:15", "14:15"}},
                     nullptr,
                     {}},
        WorkTimeCase{"HalfHourBreakMovesTheStart",
                     {{"06:00", "10:00"}, {"10:00", "10:30", true}, {"10:30", "15:31"}},
                     nullptr,
                     {{b15, "10:30", "15:31"}}},
        WorkTimeCase{"TenHoursRestAcrossMidnight", {{"09:00", "12:00"}}, "23:00", {{rest, "00:00", "00:00"}}},
        WorkTimeCase{"ElevenHoursRestAcrossMidnight", {{"10:00", "12:00"}}, "23:00", {}},
        WorkTimeCase{"ALaterLongGapIsRest",
                     {{"07:00", "08:00"}, {"19:30", "20:00"}},
                     "23:00",
                     {}},
        WorkTimeCase{"NoRowsNoException", {}, nullptr, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A day before that ends at 24:00 leaves 8 hours to a start at 08:00; the
// end is given as a time of day (1.0) or as the checked day's 00:00.
TEST(WorkingTime, ADayBeforeEndingAtMidnightLeavesNoElevenHourRest)
{
    const std::vector<WorkTimePeriod> morning = {{at("08:00"), at("12:00"), false}};
    // Both forms of midnight leave 8 hours to 08:00 and give one rest exception.
    for (const DateTime midnight : {DateTime::fromDays(1.0), weekDay(1)}) {
        const auto found = CheckWorkingTime(morning, midnight, weekDay(1));
        ASSERT_EQ(found.size(), 1u) << midnight.days();
        EXPECT_EQ(found.front().description, NoRestText);
    }
    // Ending at 21:00 the day before leaves 11 hours: a rest.
    EXPECT_TRUE(CheckWorkingTime(morning, weekDay(0) + at("21:00").days(), weekDay(1)).empty());
}

} // namespace
