/*
 * Tests DateTime, a value counted in days from 30 December 1899 with the time of day as the
 * fraction, so 18:00 adds 0.75. It covers building values from numbers, text pieces and Qt types,
 * parsing and formatting the dd/mm/yyyy texts, and weekday names. It also covers 24:00 as one
 * whole day, minute counts that ignore seconds, and decoding fractional days to the exact minute.
 */
#include "app/DateTime.h"

#include <gtest/gtest.h>

using pendrel::DateTime;

namespace {

// Builds a date and time and reports the error text through EXPECT if the numbers do not form a
// valid one.
DateTime at(int y, int m, int d, int h = 0, int n = 0, int s = 0)
{
    auto value = DateTime::fromDateAndTime(y, m, d, h, n, s);
    EXPECT_TRUE(value.ok()) << value.error().toStdString();
    return *value;
}

// Time of day with no date, so days() is only the fraction.
DateTime time(int h, int n, int s = 0) { return *DateTime::fromTime(h, n, s); }

} // namespace

TEST(DateTime, CountsDaysFromThe30thOfDecember1899)
{
    struct Case {
        int y, m, d;
        double days;
    };
    // Day 0 is 30/12/1899, so 1/1/1900 is day 2 and 5/3/2024 is day 45356.
    for (const Case& c : {Case{1899, 12, 30, 0}, Case{1899, 12, 31, 1}, Case{1900, 1, 1, 2},
                          Case{2000, 2, 29, 36585}, Case{2024, 3, 5, 45356}}) {
        EXPECT_EQ(at(c.y, c.m, c.d).days(), c.days) << c.y << "-" << c.m << "-" << c.d;
    }
    EXPECT_DOUBLE_EQ(at(2024, 3, 5, 18, 0).days(), 45356.75);
}

TEST(DateTime, PiecesOfAClockLineFormADateOrAnErrorNamingTheText)
{
    struct Case {
        const char16_t *day, *month, *year, *hour, *minute;
        bool ok;
        const char* expected; // dd/mm/yyyy hh:nn:ss, or the text the error must name
    };
    // Single-digit pieces are padded to two on success. A failed case's error quotes the pieces as
    // given, joined as dd/mm/yyyy hh:nn:00, so empty pieces give "// ::00". Impossible days, month
    // 13, hour 25, minute 75, letters and negatives are all rejected.
    const Case cases[] = {
        {u"05", u"03", u"2024", u"08", u"58", true, "05/03/2024 08:58:00"},
        {u"5", u"3", u"2024", u"8", u"5", true, "05/03/2024 08:05:00"},
        {u"29", u"02", u"2024", u"23", u"59", true, "29/02/2024 23:59:00"},
        {u"31", u"02", u"2024", u"10", u"00", false, "31/02/2024 10:00:00"},
        {u"29", u"02", u"2023", u"10", u"00", false, "29/02/2023 10:00:00"},
        {u"00", u"01", u"2024", u"10", u"00", false, "00/01/2024 10:00:00"},
        {u"01", u"13", u"2024", u"10", u"00", false, "01/13/2024 10:00:00"},
        {u"01", u"01", u"2024", u"25", u"15", false, "01/01/2024 25:15:00"},
        {u"01", u"01", u"2024", u"08", u"75", false, "01/01/2024 08:75:00"},
        {u"ab", u"cd", u"efgh", u"ij", u"kl", false, "ab/cd/efgh ij:kl:00"},
        {u"", u"", u"", u"", u"", false, "// ::00"},
        {u"-1", u"01", u"2024", u"08", u"00", false, "-1/01/2024 08:00:00"},
    };
    for (const Case& c : cases) {
        const auto result = DateTime::fromPieces(c.day, c.month, c.year, c.hour, c.minute);
        ASSERT_EQ(result.ok(), c.ok) << c.expected;
        if (c.ok) {
            EXPECT_EQ(result->toDateTimeText().toStdString(), c.expected);
        } else {
            EXPECT_TRUE(result.error().contains(QString::fromLatin1(c.expected))) << result.error().toStdString();
        }
    }
}

TEST(DateTime, ParsesTheFormsTheSystemWrites)
{
    struct Case {
        const char* text;
        bool ok;
        double days;
    };
    // Accepted are a date alone, a date with hh:nn or hh:nn:ss, or a time alone counted from day
    // 0. Spaces around the text are trimmed, but trailing text, dashes and a bare hour are
    // rejected.
    const Case cases[] = {
        {"05/03/2024", true, 45356},
        {"05/03/2024 18:00", true, 45356.75},
        {"05/03/2024 18:00:00", true, 45356.75},
        {"  05/03/2024 18:00:00  ", true, 45356.75},
        {"06:00", true, 0.25},
        {"06:00:00", true, 0.25},
        {"24:00", true, 1.0},
        {"24:01", false, 0},
        {"31/02/2024", false, 0},
        {"05/03/2024 18", false, 0},
        {"05-03-2024", false, 0},
        {"", false, 0},
        {"05/03/2024 18:00:00 junk", false, 0},
    };
    for (const Case& c : cases) {
        const auto result = DateTime::parse(QString::fromLatin1(c.text));
        ASSERT_EQ(result.ok(), c.ok) << c.text;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(result->days(), c.days) << c.text;
        }
    }
}

TEST(DateTime, FormatsEveryFormTheMessagesUse)
{
    const DateTime value = at(2024, 3, 5, 8, 7, 9);
    struct Case {
        const char16_t* pattern;
        const char* expected;
    };
    // mm is the month and nn the minutes, and other characters pass through unchanged;
    // toSqlDateText is the month-first mm/dd/yyyy form.
    for (const Case& c : {Case{u"dd/mm/yyyy hh:nn:ss", "05/03/2024 08:07:09"},
                          Case{u"dd/mm/yyyy hh:nn", "05/03/2024 08:07"}, Case{u"hh:nn dd/mm/yyyy", "08:07 05/03/2024"},
                          Case{u"ddmmyyyyhhnn", "050320240807"}, Case{u"hh:nn", "08:07"},
                          Case{u"mm/dd/yyyy", "03/05/2024"}, Case{u"yyyymmdd", "20240305"},
                          Case{u"yyyy/mm/dd/", "2024/03/05/"}}) {
        EXPECT_EQ(value.format(c.pattern).toStdString(), c.expected);
    }
    EXPECT_EQ(value.toDateTimeText(), value.format(u"dd/mm/yyyy hh:nn:ss"));
    EXPECT_EQ(value.toTimeDateText(), QStringLiteral("08:07 05/03/2024"));
    EXPECT_EQ(value.toCompactText(), QStringLiteral("050320240807"));
    EXPECT_EQ(value.toSqlDateText(), QStringLiteral("03/05/2024"));
}

TEST(DateTime, NamesWeekdaysInBothCases)
{
    const char* names[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
    // 4 March 2024 is a Monday, and dayOfWeek numbers Monday 1 through Sunday 7.
    const DateTime monday = at(2024, 3, 4);
    for (int i = 0; i < 7; ++i) {
        const DateTime day = monday.addDays(i);
        EXPECT_EQ(day.dayOfWeek(), i + 1);
        EXPECT_EQ(day.weekdayName().toStdString(), names[i]);
        EXPECT_EQ(day.weekdayNameUpper().toStdString(), QString::fromLatin1(names[i]).toUpper().toStdString());
    }
}

TEST(DateTime, MidnightAsTheEndOfADayIsOneWholeDay)
{
    // 24:00 is accepted but nothing past it, not even one second; it counts as one whole day of
    // 1440 minutes, so 22:00 to it is 120.
    const DateTime endOfDay = time(24, 0);
    EXPECT_EQ(endOfDay.days(), 1.0);
    EXPECT_EQ(endOfDay.countedMinutes(), 1440);
    EXPECT_EQ(DateTime::minutesBetween(time(22, 0), endOfDay), 120);
    EXPECT_FALSE(DateTime::fromTime(24, 0, 1).ok());
    EXPECT_FALSE(DateTime::fromTime(24, 30).ok());

    // An event of Monday ending at 24:00 ends where Tuesday begins, and the
    // stored texts show it as 00:00 of Tuesday.
    const DateTime monday = at(2024, 3, 4);
    // Adding its day count to Monday gives exactly Tuesday 00:00.
    EXPECT_EQ(monday + endOfDay.days(), at(2024, 3, 5));
    EXPECT_EQ((monday + endOfDay.days()).toTimeDateText(), QStringLiteral("00:00 05/03/2024"));
}

TEST(DateTime, CountsMinutesAcrossMidnightFromHoursAndMinutesOnly)
{
    struct Case {
        DateTime from, to;
        int minutes;
    };
    // Seconds are dropped at both ends, so 8:58:59 to 17:31:00 is 1051 − 538 = 513 and 8:00:30 to
    // 8:00:59 is 0. Going backward gives a negative count, and 23:00 on 28 February to 01:00 on 1
    // March 2024 spans the 29th: 26 hours = 1560.
    const Case cases[] = {
        {at(2024, 3, 4, 22, 0), at(2024, 3, 5, 6, 0), 480},     // night shift
        {at(2024, 3, 4, 23, 50), at(2024, 3, 5, 0, 10), 20},    // ten minutes each side
        {at(2024, 3, 5, 8, 58), at(2024, 3, 5, 17, 31), 513},   // a working day
        {at(2024, 3, 5, 8, 58, 59), at(2024, 3, 5, 17, 31, 0), 513}, // seconds are dropped
        {at(2024, 3, 5, 8, 0, 30), at(2024, 3, 5, 8, 0, 59), 0},
        {at(2024, 3, 5, 17, 31), at(2024, 3, 5, 8, 58), -513},
        {at(2024, 2, 28, 23, 0), at(2024, 3, 1, 1, 0), 1560},   // over a leap day
    };
    for (const Case& c : cases)
        EXPECT_EQ(DateTime::minutesBetween(c.from, c.to), c.minutes) << c.from.toDateTimeText().toStdString();
}

TEST(DateTime, TimesBuiltFromFractionsDecodeToTheMinuteTheyMean)
{
    // 17:31 is not exact in binary; decoding must not give 17:30:59.
    for (int minute = 0; minute < 1440; ++minute) {
        // minute/1440 is inexact in binary, so decoding must round rather than truncate: each
        // minute must come back with second 0 on the same whole day.
        const DateTime t = DateTime::fromDays(45356 + minute / 1440.0);
        ASSERT_EQ(t.hour() * 60 + t.minute(), minute);
        ASSERT_EQ(t.second(), 0);
        ASSERT_EQ(t.wholeDays(), 45356);
    }
    // 1e-9 of a day is 0.0864 ms, so rounding to the millisecond lands on midnight of day 45357.
    EXPECT_EQ(DateTime::fromDays(45356.999999999).wholeDays(), 45357); // rounds to the millisecond
}

TEST(DateTime, ConvertsToAndFromQtDateTimes)
{
    const QDateTime qt(QDate(2024, 3, 5), QTime(8, 7, 9, 250));
    const DateTime value = DateTime::fromQDateTime(qt);
    EXPECT_EQ(value.toQDateTime(), qt);
    EXPECT_EQ(value.toQDate(), QDate(2024, 3, 5));
    EXPECT_EQ(DateTime::fromQDate(QDate(2024, 3, 5)), at(2024, 3, 5));
    EXPECT_EQ(value.date(), at(2024, 3, 5));
    // Milliseconds survive the conversion: 250 ms shows as 9.25 seconds in the time-of-day
    // fraction.
    EXPECT_NEAR(value.timeOfDay(), (8 * 3600 + 7 * 60 + 9.25) / 86400.0, 1e-9);
}
