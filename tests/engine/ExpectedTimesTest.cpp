/*
 * Checks the company-holiday test and the expected start, end and hours that a week template gives
 * for a weekday, all against the demo site that DbSite(true) builds. Each test runs a table of
 * cases through the function under test, and tags a failing case with its date or with its
 * template and weekday. The holiday rows on the site decide which dates return zero times. The
 * tables also show that template and weekday names match in any letter case.
 */
#include "EngineSite.h"
#include "engine/Templates.h"

#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::engine;
using namespace pendrel::testing;

namespace {
// Used only by the last check of TemplateDayStart. The case tables spell the same name out, in
// mixed letter case.
const QString Template = QStringLiteral("37.5 hour week");
}

TEST(IsCompanyHoliday, IsTrueOnADayOnWhichAHolidayStarts)
{
    // The insert adds a holiday with only a start, at noon on 31/12/2025. The cases expect all of
    // that day to count, 08:00 included, so it is the day on which a holiday starts that matters,
    // not its time.
    DbSite site(true); // holidays 25/12/2025, 26/12/2025, 01/01/2026
    site.exec(db::connection::Personnel, QStringLiteral("insert into TCmpHexp (DDATEFROM, ADESC) values (?, ?)"),
              {sql(at(2025, 12, 31, 12, 0)), QStringLiteral("New Year's Eve, afternoon")});
    struct Case {
        DateTime date;
        bool holiday;
    };
    // A time of day inside a holiday also counts, as 18:00 on 25/12 and 23:59 on 26/12 show. The
    // days either side of the holidays do not.
    const Case cases[] = {
        {day(2025, 12, 24), false},       {day(2025, 12, 25), true},        {at(2025, 12, 25, 18, 0), true},
        {at(2025, 12, 26, 23, 59), true}, {day(2025, 12, 27), false},       {day(2025, 12, 31), true},
        {at(2025, 12, 31, 8, 0), true},   {day(2026, 1, 1), true},          {day(2026, 1, 2), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsCompanyHoliday(site.modules, c.date), c.holiday) << c.date.toDateTimeText().toStdString();
}

TEST(ExpectedTimes, ComeFromTheWeekTemplateExceptOnACompanyHoliday)
{
    DbSite site(true);
    struct Case {
        const char* templateName;
        const char* weekday;
        DateTime date;
        const char* start;
        const char* end;
        double hours;
    };
    // 09:00 to 17:00 spans 480 minutes, yet the expected hours are 450. On a holiday or a
    // non-working Saturday the start and end are "00:00" with no hours. An unknown template gives
    // empty texts on an ordinary Monday but "00:00" on 01/01/2026, so the holiday is checked
    // before the template is looked up.
    const Case cases[] = {
        {"37.5 hour week", "Thursday", day(2025, 12, 18), "09:00", "17:00", 450},
        {"37.5 HOUR WEEK", "THURSDAY", day(2025, 12, 18), "09:00", "17:00", 450},
        {"37.5 hour week", "thursday", day(2025, 12, 25), "00:00", "00:00", 0}, // Christmas Day
        {"37.5 hour week", "Friday", at(2025, 12, 26, 10, 0), "00:00", "00:00", 0},
        {"37.5 hour week", "Saturday", day(2025, 12, 20), "00:00", "00:00", 0}, // not a working day
        {"No such template", "Monday", day(2025, 12, 15), "", "", 0},
        {"No such template", "Monday", day(2026, 1, 1), "00:00", "00:00", 0},
    };
    for (const Case& c : cases) {
        const QString name = QString::fromLatin1(c.templateName);
        const QString weekday = QString::fromLatin1(c.weekday);
        // The failure message names the case so that the table row can be found.
        EXPECT_EQ(ExpectedStart(site.modules, name, weekday, c.date).toStdString(), c.start) << c.templateName << c.weekday;
        EXPECT_EQ(ExpectedEnd(site.modules, name, weekday, c.date).toStdString(), c.end) << c.templateName << c.weekday;
        EXPECT_EQ(ExpectedHours(site.modules, name, weekday, c.date), c.hours) << c.templateName << c.weekday;
    }
}

TEST(TemplateDayStart, IsTheExpectedStartOfAWorkingWeekdayElseError)
{
    DbSite site(true);
    struct Case {
        const char* templateName;
        const char* weekday;
        const char* start;
    };
    // Unlike the Expected* functions, a non-working day, an unknown template and an empty name all
    // give the text "ERROR". Template and weekday still match in any case.
    const Case cases[] = {
        {"37.5 hour week", "Monday", "09:00"},   {"37.5 Hour Week", "FRIDAY", "09:00"},
        {"37.5 hour week", "Saturday", "ERROR"}, {"37.5 hour week", "Sunday", "ERROR"},
        {"No such template", "Monday", "ERROR"}, {"", "Monday", "ERROR"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TemplateDayStart(site.modules, QString::fromLatin1(c.templateName), QString::fromLatin1(c.weekday))
                      .toStdString(),
                  c.start)
            << c.templateName << " " << c.weekday;
    }
    // A company holiday does not matter here.
    EXPECT_EQ(TemplateDayStart(site.modules, Template, QStringLiteral("Thursday")), QStringLiteral("09:00"));
}
