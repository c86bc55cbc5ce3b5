/*
 * Checks how the engine finds an employee's week: the date the week starts on and the week
 * template that applies. Cycle templates are inserted straight into TtplCyc and TTplCycW, and an
 * employee's template is swapped by updating tweektpl. Site defaults are written to the [Kelvra]
 * section of global.ini. CycleWeekTemplate turns a week date into a week of its cycle, and
 * WeekOfDate combines that with the employee's template, the site default and the configured first
 * weekday. TemplateOfDay and TemplateForDate add a day's own row from ttplWeek.
 */
#include "EngineSite.h"
#include "app/SitePaths.h"
#include "engine/Templates.h"

#include <QPair>
#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::engine;
using namespace pendrel::testing;

namespace {

// Inserts a cycle of the given length with one TTplCycW row per (week number, week template) pair.
// The list may be out of order, have gaps or be empty.
void addCycle(DbSite& site, const QString& name, DateTime start, int days, const QList<QPair<int, QString>>& weeks)
{
    site.exec(db::connection::GlobalWork,
              QStringLiteral("insert into TtplCyc (ACYCLETEMPLATE, DCYCLESTART, IDAYS) values (?, ?, ?)"),
              {name, sql(start), days});
    for (const auto& [number, weekTemplate] : weeks) {
        site.exec(db::connection::GlobalWork,
                  QStringLiteral("insert into TTplCycW (ACYCLETEMPLATE, AWEEKTEMPLATE, IWEEKNO) values (?, ?, ?)"),
                  {name, weekTemplate, number});
    }
}

// Cycles starting on Monday 6 January 2025: fourteen days of an early and a
// late week, and twenty-one days of which only two weeks are defined.
void addShiftCycles(DbSite& site)
{
    // Shift alternates two weeks. Three lists week 2 before week 1 and has no week 3. Bare has no
    // weeks at all. Between them they reach each fallback of the lookup.
    addCycle(site, QStringLiteral("Shift"), day(2025, 1, 6), 14, {{1, QStringLiteral("Early")}, {2, QStringLiteral("Late")}});
    addCycle(site, QStringLiteral("Three"), day(2025, 1, 6), 21, {{2, QStringLiteral("B")}, {1, QStringLiteral("A")}});
    addCycle(site, QStringLiteral("Bare"), day(2025, 1, 6), 14, {});
}

// This is an update only, so a staff number with no tweektpl row, such as 9999, is still left
// without one.
void assignTemplate(EngineSite& site, const QString& staffNo, const QString& templateName)
{
    site.exec(db::connection::Employee, QStringLiteral("update tweektpl set ATEMPLATE = ? where STAFFNO = ?"),
              {templateName, staffNo});
}

// Any earlier value of the key is overwritten. Nothing here removes a key once it is written.
void setGlobal(DbSite& site, const char* key, const char* value)
{
    IniFile global = site.paths().globalIni();
    global.writeString(QStringLiteral("Kelvra"), QString::fromLatin1(key), QString::fromLatin1(value));
}

const QString Employee = QStringLiteral("1001");

} // namespace

// The week number is the days from the start to the week date, taken modulo the cycle length,
// divided by seven, plus one; dates before the start count as week 1. For Shift on 29 December
// 2025: 357 days, 357 mod 14 = 7, week 2, Late. For Three on 3 February: 28 mod 21 = 7, week 2, B.
// On 20 January Three reaches week 3, which has no row, so week 1's template applies.
TEST(CycleWeekTemplate, CountsWeeksFromTheCycleStartAndWrapsAtTheCycleLength)
{
    DbSite site(true);
    addShiftCycles(site);
    struct Case {
        const char* cycle;
        int days;
        DateTime weekDate;
        const char* expected;
    };
    // The length and start passed in govern the count. With a length of 0, Shift answers with week
    // 1 although its row says 14 days.
    const DateTime start = day(2025, 1, 6);
    const Case cases[] = {
        {"Shift", 14, day(2025, 1, 6), "Early"},
        {"Shift", 14, day(2025, 1, 13), "Late"},  // 7 days: week 2
        {"Shift", 14, day(2025, 1, 20), "Early"}, // 14 mod 14 = 0: week 1
        {"Shift", 14, day(2025, 1, 27), "Late"},
        {"Shift", 14, day(2025, 12, 29), "Late"}, // 357 days, 7 into the cycle
        {"Shift", 14, day(2024, 12, 30), "Early"}, // before the start: week 1
        {"Shift", 14, day(2024, 12, 23), "Early"},
        {"Three", 21, day(2025, 1, 6), "A"},
        {"Three", 21, day(2025, 1, 13), "B"},
        {"Three", 21, day(2025, 1, 20), "A"}, // week 3 is not defined: week 1's template
        {"Three", 21, day(2025, 1, 27), "A"},
        {"Three", 21, day(2025, 2, 3), "B"},
        {"Bare", 14, day(2025, 1, 13), "Bare"}, // no weeks at all: the cycle's own name
        {"Shift", 0, day(2025, 1, 13), "Early"}, // no length: always week 1
    };
    for (const Case& c : cases) {
        // Compared as std::string so that a failure prints both names. The cycle and week date are
        // added to the message.
        EXPECT_EQ(CycleWeekTemplate(site.modules, QString::fromLatin1(c.cycle), c.days, c.weekDate, start).toStdString(),
                  c.expected)
            << c.cycle << " " << c.weekDate.toDateText().toStdString();
    }
}

TEST(WeekOfDate, FindsTheWeekAndTheWeekTemplateOfACycleTemplate)
{
    EngineSite site;
    addShiftCycles(site);
    // The demo template is a one-week cycle starting on a Monday.
    struct Case {
        const char* templateName;
        DateTime date;
        DateTime weekDate;
        const char* weekTemplate;
    };
    // The demo template's week runs from 4 to 10 March 2024, so Monday 00:00 and Sunday 23:59 both
    // map to 4 March. Shift on 15 January is 9 days in, which is the week of 13 January, week 2,
    // Late. 26 January is 20 days in, the week of 20 January; 14 mod 14 = 0, so week 1, Early.
    // Three on 22 January falls in the undefined week 3 and gets A.
    const Case cases[] = {
        {"37.5 hour week", at(2024, 3, 6, 14, 30), day(2024, 3, 4), "37.5 hour week"},
        {"37.5 hour week", at(2024, 3, 4, 0, 0), day(2024, 3, 4), "37.5 hour week"},
        {"37.5 hour week", at(2024, 3, 10, 23, 59), day(2024, 3, 4), "37.5 hour week"},
        {"Shift", at(2025, 1, 15, 8, 0), day(2025, 1, 13), "Late"},
        {"Shift", at(2025, 1, 26, 8, 0), day(2025, 1, 20), "Early"},
        {"Three", at(2025, 1, 22, 8, 0), day(2025, 1, 20), "A"},
    };
    for (const Case& c : cases) {
        // The same employee is reassigned for each case, so each lookup has to read the template
        // again.
        assignTemplate(site, Employee, QString::fromLatin1(c.templateName));
        const EmployeeWeek week = WeekOfDate(site.modules, Employee, c.date, true);
        EXPECT_EQ(week.weekDate, c.weekDate) << c.templateName << " " << c.date.toDateTimeText().toStdString();
        EXPECT_EQ(week.weekTemplate.toStdString(), c.weekTemplate);
        EXPECT_EQ(week.employeeTemplate.toStdString(), c.templateName);
        EXPECT_TRUE(week.cycleTemplate);
    }
    // Reporting is on, yet no message appears, because the employee in every case has a template
    // row.
    EXPECT_TRUE(site.messages.lines().isEmpty());
}

TEST(WeekOfDate, ACycleStartingMidweekStartsItsWeeksOnThatWeekday)
{
    EngineSite site;
    addCycle(site, QStringLiteral("Midweek"), day(2024, 1, 3), 7, {{1, QStringLiteral("37.5 hour week")}}); // a Wednesday
    assignTemplate(site, Employee, QStringLiteral("Midweek"));
    // 5 March 2024 is 62 days after Wednesday 3 January; 62 mod 7 = 6, so its week began six days
    // earlier, on 28 February. 6 March is 63 days after; 63 mod 7 = 0, so a week starts that day.
    EXPECT_EQ(WeekOfDate(site.modules, Employee, at(2024, 3, 5, 12, 0), false).weekDate, day(2024, 2, 28));
    EXPECT_EQ(WeekOfDate(site.modules, Employee, at(2024, 3, 6, 12, 0), false).weekDate, day(2024, 3, 6));
}

TEST(WeekOfDate, AnEmployeeWithoutATemplateRowGetsTheSiteDefault)
{
    EngineSite site;
    // The fixed clock makes the logged stamp predictable.
    site.clock.set(at(2024, 3, 5, 10, 20, 30));
    // Without reporting, a missing template row quietly yields the site default, here the 37.5
    // hour week. No message is logged and no action item is added under 2.
    const EmployeeWeek quiet = WeekOfDate(site.modules, QStringLiteral("9999"), at(2024, 3, 6, 9, 0), false);
    EXPECT_EQ(quiet.employeeTemplate, QStringLiteral("37.5 hour week"));
    EXPECT_EQ(quiet.weekTemplate, QStringLiteral("37.5 hour week"));
    EXPECT_EQ(quiet.weekDate, day(2024, 3, 4));
    EXPECT_TRUE(site.messages.lines().isEmpty());
    EXPECT_EQ(site.actionItems(2), 0);

    // With reporting, the log gets the text, the clock's stamp with seconds and an empty line. One
    // action item under 2 holds the text with a minute stamp and "Yes".
    const EmployeeWeek reported = WeekOfDate(site.modules, QStringLiteral("9999"), at(2024, 3, 6, 9, 0), true);
    EXPECT_EQ(reported.weekTemplate, QStringLiteral("37.5 hour week"));
    EXPECT_EQ(site.messages.lines(), (QStringList{QStringLiteral("employee no: 9999 has no template."),
                                                  QStringLiteral("05/03/2024 10:20:30"), QString()}));
    EXPECT_EQ(site.actionItem(2), (QStringList{QStringLiteral("employee no: 9999 has no template. at 05/03/2024 10:20"),
                                               QStringLiteral("Yes")}));
    EXPECT_EQ(site.actionItems(2), 1);

    // The configured default, here a plain weekly template.
    setGlobal(site, "template", "Nine to five");
    // Once global.ini names a default, that template is used, and a plain weekly template is not a
    // cycle. Reporting is off, so the action item count stays at one.
    const EmployeeWeek configured = WeekOfDate(site.modules, QStringLiteral("9999"), at(2024, 3, 6, 9, 0), false);
    EXPECT_EQ(configured.employeeTemplate, QStringLiteral("Nine to five"));
    EXPECT_EQ(configured.weekTemplate, QStringLiteral("Nine to five"));
    EXPECT_FALSE(configured.cycleTemplate);
    EXPECT_EQ(site.actionItems(2), 1);
}

TEST(WeekOfDate, APlainWeeklyTemplateIsItsOwnWeekTemplateAndStartsOnTheConfiguredWeekday)
{
    struct Case {
        const char* dayOfWeek; // global.ini [Kelvra] Dayofweek; nullptr: not set
        DateTime weekDate;     // of Wednesday 6 March 2024
    };
    // An unset, unknown or empty Dayofweek leaves Monday. Names match in any letter case and with
    // spaces around them. The week starts on the latest such weekday on or before Wednesday 6
    // March: Thursday gives 29 February, and Wednesday gives the day itself.
    const Case cases[] = {
        {nullptr, day(2024, 3, 4)},     {"Monday", day(2024, 3, 4)},   {"Sunday", day(2024, 3, 3)},
        {"sunday", day(2024, 3, 3)},    {"Wednesday", day(2024, 3, 6)}, {"THURSDAY", day(2024, 2, 29)},
        {" Saturday ", day(2024, 3, 2)}, {"Someday", day(2024, 3, 4)},  {"", day(2024, 3, 4)},
    };
    EngineSite site;
    assignTemplate(site, Employee, QStringLiteral("Nine to five"));
    for (const Case& c : cases) {
        // The key stays set for the later cases, so the unset case has to run first.
        if (c.dayOfWeek)
            setGlobal(site, "Dayofweek", c.dayOfWeek);
        const EmployeeWeek week = WeekOfDate(site.modules, Employee, at(2024, 3, 6, 16, 45), true);
        EXPECT_EQ(week.weekDate, c.weekDate) << (c.dayOfWeek ? c.dayOfWeek : "(not set)");
        EXPECT_EQ(week.weekTemplate, QStringLiteral("Nine to five"));
        EXPECT_FALSE(week.cycleTemplate);
    }
    EXPECT_TRUE(site.messages.lines().isEmpty());
}

TEST(TemplateOfDay, IsTheTemplateOnTheEmployeesDayRow)
{
    EngineSite site;
    site.exec(db::connection::Employee,
              QStringLiteral("insert into ttplWeek (STAFFNO, IKEY, DWEEKDATE, DDAYOFWEEK, ADAYOFWEEK, ATEMPLATE) "
                             "values (?, ?, ?, ?, ?, ?)"),
              {Employee, 900001, sql(day(2025, 1, 13)), sql(day(2025, 1, 15)), QStringLiteral("WEDNESDAY"),
               QStringLiteral("Off")});
    EXPECT_EQ(TemplateOfDay(site.modules, Employee, day(2025, 1, 15)), QStringLiteral("Off"));
    // The time of day is ignored: 13:30 on the same date still finds the row.
    EXPECT_EQ(TemplateOfDay(site.modules, Employee, at(2025, 1, 15, 13, 30)), QStringLiteral("Off"));
    // Another date or another staff number has no row and gives an empty string.
    EXPECT_EQ(TemplateOfDay(site.modules, Employee, day(2025, 1, 16)), QString());
    EXPECT_EQ(TemplateOfDay(site.modules, QStringLiteral("1002"), day(2025, 1, 15)), QString());
}

// Within a cycle the week template applies unless the employee has a ttplWeek row for that day. 21
// January is 15 days in; 15 mod 14 = 1, so week 1, Early.
TEST(TemplateForDate, PrefersTheDaysOwnTemplateWithinACycleElseThePlainTemplate)
{
    EngineSite site;
    addShiftCycles(site);
    assignTemplate(site, Employee, QStringLiteral("Shift"));
    EXPECT_EQ(TemplateForDate(site.modules, Employee, at(2025, 1, 15, 8, 0)), QStringLiteral("Late"));
    EXPECT_EQ(TemplateForDate(site.modules, Employee, at(2025, 1, 21, 8, 0)), QStringLiteral("Early"));

    site.exec(db::connection::Employee,
              QStringLiteral("insert into ttplWeek (STAFFNO, IKEY, DWEEKDATE, DDAYOFWEEK, ADAYOFWEEK, ATEMPLATE) "
                             "values (?, ?, ?, ?, ?, ?)"),
              {Employee, 900001, sql(day(2025, 1, 13)), sql(day(2025, 1, 15)), QStringLiteral("WEDNESDAY"),
               QStringLiteral("Off")});
    // The day row now wins for 15 January. 16 January has no day row and keeps week 2's Late.
    EXPECT_EQ(TemplateForDate(site.modules, Employee, at(2025, 1, 15, 8, 0)), QStringLiteral("Off"));
    EXPECT_EQ(TemplateForDate(site.modules, Employee, at(2025, 1, 16, 8, 0)), QStringLiteral("Late"));

    // A plain weekly template is its own week template; the day's own template
    // only counts within a cycle.
    assignTemplate(site, Employee, QStringLiteral("Nine to five"));
    EXPECT_EQ(TemplateForDate(site.modules, Employee, at(2025, 1, 16, 8, 0)), QStringLiteral("Nine to five"));
    EXPECT_EQ(TemplateForDate(site.modules, Employee, at(2025, 1, 15, 8, 0)), QStringLiteral("Nine to five"));

    // Without a template row there is no template (and nothing is reported).
    EXPECT_EQ(TemplateForDate(site.modules, QStringLiteral("9999"), at(2025, 1, 16, 8, 0)), QString());
    EXPECT_TRUE(site.messages.lines().isEmpty());
}
