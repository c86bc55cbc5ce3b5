// The hours report's totals and texts: day rows summed per employee, the
// numbers as minutes and as decimal hours, and a clocking's detail from what
// its booking recorded.

#include "db/HoursReport.h"

#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::db;

namespace {

// day gives midnight on day d of March 2026, and at gives h:m on that day; the results are
// dereferenced unchecked, so only valid dates are passed.
DateTime day(int d) { return *DateTime::fromDateAndTime(2026, 3, d, 0, 0); }
DateTime at(int d, int h, int m) { return *DateTime::fromDateAndTime(2026, 3, d, h, m); }

// Only staffNo, date, actual minutes, basic minutes (hours) and overtime are filled; every other
// ReportDay field keeps its default.
ReportDay dayRow(const QString& staff, int d, int actual, int basic, ReportOvertime overtime = {})
{
    ReportDay row;
    row.staffNo = staff;
    row.date = day(d);
    row.actualMinutes = actual;
    row.hours = basic;
    row.overtime = overtime;
    return row;
}

} // namespace

TEST(HoursTotals, DayRowsAreSummedPerEmployeeWithoutRegardToCase)
{
    const QList<ReportDay> days = {
        dayRow(QStringLiteral("1001"), 9, 513, 450, {63, 0, 0, 0}),
        dayRow(QStringLiteral("1002"), 9, 480, 450, {30, 0, 0, 0}),
        dayRow(QStringLiteral("1001"), 10, 495, 450, {30, 12.5, 2.25, 0.25}),
        dayRow(QStringLiteral("a7"), 9, 60, 0, {0, 0, 0, 60}),
        dayRow(QStringLiteral("A7"), 10, 30, 30),
        dayRow(QStringLiteral("1003"), 11, 0, 0), // a day made with its week, not worked
    };
    const QHash<QString, HoursTotals> totals = SumDayRows(days);
    // There are four keys: 1001, 1002, A7 (from "a7" and "A7") and 1003, whose all-zero row still
    // gets an entry.
    ASSERT_EQ(totals.size(), 4);
    const HoursTotals t = totals.value(QStringLiteral("1001"));
    // Worked is 513 + 495 = 1008, basic is 450 + 450 = 900, and overtime1 is 63 + 30 = 93; the
    // overtime fields follow the brace order overtime1, overtime2, overtime3, morningOvertime.
    EXPECT_EQ(t.worked, 1008);
    EXPECT_EQ(t.basic, 900);
    EXPECT_DOUBLE_EQ(t.overtime.overtime1, 93);
    EXPECT_DOUBLE_EQ(t.overtime.overtime2, 12.5);
    EXPECT_DOUBLE_EQ(t.overtime.overtime3, 2.25);
    EXPECT_DOUBLE_EQ(t.overtime.morningOvertime, 0.25);
    EXPECT_EQ(totals.value(QStringLiteral("1002")).worked, 480);
    // "a7" with 60 and "A7" with 30 add up to 90 under "A7", and the 60 morning minutes come from
    // the lower-case row.
    EXPECT_EQ(totals.value(QStringLiteral("A7")).worked, 90) << "staff numbers are keyed upper-cased";
    EXPECT_DOUBLE_EQ(totals.value(QStringLiteral("A7")).overtime.morningOvertime, 60);
    EXPECT_EQ(totals.value(QStringLiteral("1003")).worked, 0);
    EXPECT_TRUE(SumDayRows({}).isEmpty());
}

// MinutesText rounds to two decimals and drops trailing zeros (1.004 gives "1", 2.999 gives "3").
// DecimalHoursText divides by 60 and always shows two decimals, so 513 gives 8.55, 62.5 gives
// 1.0417 and then "1.04", and 59.73 gives 0.9955 and then "1.00".
TEST(HoursTotals, NumbersAsMinutesAndAsDecimalHours)
{
    const struct {
        double minutes;
        const char* asMinutes;
        const char* asHours;
    } cases[] = {
        {0, "0", "0.00"},
        {513, "513", "8.55"},
        {450, "450", "7.50"},
        {63, "63", "1.05"},
        {62.5, "62.5", "1.04"},   // 1.041666...
        {0.25, "0.25", "0.00"},
        {1.004, "1", "0.02"},
        {2.999, "3", "0.05"},
        {59.73, "59.73", "1.00"},
        {4500, "4500", "75.00"},
        {-30, "-30", "-0.50"},    // an adjustment stored below zero
        {-0.001, "0", "0.00"},    // no minus sign on a zero
        {1e-9, "0", "0.00"},
    };
    // The minutes go into each failure message, which names the failing case.
    for (const auto& c : cases) {
        EXPECT_EQ(MinutesText(c.minutes), QString::fromLatin1(c.asMinutes)) << c.minutes;
        EXPECT_EQ(DecimalHoursText(c.minutes), QString::fromLatin1(c.asHours)) << c.minutes;
    }
}

// The detail reads the mark's direction: 1 is IN, 0 is OUT, -1 is neither, and a missing mark is
// "direction unknown". The rounded time follows only when the mark has one, then the clock number,
// then "refused" when the clocking was not granted.
TEST(HoursReportText, ClockingDetailShowsWhatTheBookingRecorded)
{
    ReportClocking clocking;
    clocking.time = at(9, 8, 58);
    clocking.clockNumber = 10001;
    ReportClocking refused = clocking;
    refused.granted = false;
    ReportBookingMark in{QStringLiteral("f"), 1, 1, at(9, 8, 58), at(9, 9, 0)};
    // A 23:58 clocking on the 9th that rounds to midnight on the 10th is shown with its date,
    // while a rounding on the clocking's own day shows the time alone, as "09:00".
    ReportBookingMark out{QStringLiteral("f"), 2, 0, at(9, 23, 58), at(10, 0, 0)};
    ReportBookingMark none{QStringLiteral("f"), 3, -1, at(9, 8, 58), std::nullopt};
    ReportBookingMark outWithoutTime{QStringLiteral("f"), 4, 0, at(9, 8, 58), std::nullopt};
    ReportClocking late = clocking;
    late.time = at(9, 23, 58);
    const struct {
        const ReportClocking& clocking;
        const ReportBookingMark* mark;
        const char* detail;
    } cases[] = {
        {clocking, &in, "IN, rounded 09:00, clock 10001"},
        {late, &out, "OUT, rounded 10/03/2026 00:00, clock 10001"},
        {clocking, &none, "neither IN nor OUT, clock 10001"},
        {clocking, &outWithoutTime, "OUT, clock 10001"},
        {clocking, nullptr, "direction unknown, clock 10001"},
        {refused, nullptr, "direction unknown, clock 10001, refused"},
        {refused, &none, "neither IN nor OUT, clock 10001, refused"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClockingDetail(c.clocking, c.mark), QString::fromLatin1(c.detail));
}
