/*
 * These tests check how ApplyDayTemplate writes a day template's events into TempHrs and resets
 * that day's row in the employee's week. The results are read back through the qryEmpDay and
 * qryEmpWeek datasets. Most tests first run CreateWeek, because without the day row the call
 * reports an error and writes nothing. They cover the template's three events, the holiday flag,
 * where pay code and area come from, templates with no events for the weekday, and the missing-row
 * report.
 */
#include "EngineSite.h"
#include "db/Dataset.h"
#include "db/Queries.h"
#include "engine/Templates.h"

#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::engine;
using namespace pendrel::testing;

namespace {

const QString Employee = QStringLiteral("1001"); // Production, Machine Operator
const QString Template = QStringLiteral("37.5 hour week");
// Monday is the week date passed last to ApplyDayTemplate; Tuesday is the date of the day being
// applied.
const DateTime Monday = day(2024, 3, 4);
const DateTime Tuesday = day(2024, 3, 5);

// The query is opened with the week date Monday, and the weekday name picks the day within that
// week.
db::Dataset dayEvents(EngineSite& site, const QString& weekday)
{
    db::Dataset events = db::queries::qryEmpDay(site.modules);
    events.open({{QStringLiteral("EmpNo"), Employee},
                 {QStringLiteral("devent"), QVariant::fromValue(Monday)},
                 {QStringLiteral("adayofweek"), weekday}});
    return events;
}

// The employee's day rows of the week, Monday first.
db::Dataset weekRows(EngineSite& site)
{
    db::Dataset week = db::queries::qryEmpWeek(site.modules);
    week.open({{QStringLiteral("EmpNo"), Employee}, {QStringLiteral("Weekdate"), QVariant::fromValue(Monday)}});
    return week;
}

// Every TempHrs row is counted, not just this employee's, so 0 means the table is empty.
int eventCount(EngineSite& site)
{
    return site.employeeValue(QStringLiteral("select count(*) from TempHrs")).toInt();
}

} // namespace

TEST(ApplyDayTemplate, WritesTheTemplateEventsAndSetsTheDayRow)
{
    EngineSite site;
    ASSERT_TRUE(CreateWeek(site.modules, Employee, Template, Monday));
    // The count taken before the call lets only this call's audit records be checked.
    const int recordsBefore = int(site.auditRecords().size());

    ASSERT_TRUE(ApplyDayTemplate(site.modules, Employee, QStringLiteral("Tuesday"), Template, QStringLiteral("FALSE"),
                                 Tuesday, Monday));

    struct Event {
        const char* start;
        const char* end;
        int minutes;
        const char* event;
        const char* eventClass;
        const char* paid;
        const char* isBreak;
    };
    const Event expected[] = {
        {"09:00", "12:30", 210, "Work", "", "TRUE", "FALSE"},
        {"12:30", "13:00", 30, "Lunch", "Break", "FALSE", "TRUE"},
        {"13:00", "17:00", 240, "Work", "", "TRUE", "FALSE"},
    };
    const db::Dataset events = dayEvents(site, QStringLiteral("TUESDAY"));
    ASSERT_EQ(events.rowCount(), 3);
    for (int i = 0; i < 3; ++i) {
        const Event& e = expected[i];
        const auto text = [&](const char* column) { return events.text(i, QString::fromLatin1(column)).toStdString(); };
        EXPECT_EQ(text("STAFFNO"), "1001");
        EXPECT_GT(events.integer(i, QStringLiteral("IKEY")), 0);
        EXPECT_EQ(text("ADAYTEMPLATE"), "37.5 hour week");
        EXPECT_EQ(events.dateTime(i, QStringLiteral("DWEEKDATE")), Monday);
        EXPECT_EQ(events.dateTime(i, QStringLiteral("DEVENT")), Tuesday);
        EXPECT_EQ(text("ADAYOFWEEK"), "TUESDAY");
        EXPECT_EQ(events.dateTime(i, QStringLiteral("TEVENTTIMESTART")).toTimeText().toStdString(), e.start);
        EXPECT_EQ(events.dateTime(i, QStringLiteral("TEVENTTIMEEND")).toTimeText().toStdString(), e.end);
        EXPECT_EQ(text("ASTART"), e.start);
        EXPECT_EQ(text("AEND"), e.end);
        EXPECT_EQ(events.integer(i, QStringLiteral("IEVENTMINS")), e.minutes);
        EXPECT_EQ(text("AEVENT"), e.event);
        EXPECT_EQ(text("AEVENTCLASS"), e.eventClass);
        EXPECT_EQ(text("LPAID"), e.paid);
        EXPECT_EQ(text("LBREAK"), e.isBreak);
        EXPECT_EQ(text("LHOLIDAY"), "FALSE");
        EXPECT_EQ(text("APAYCODE"), "MOP");
        EXPECT_EQ(text("IAREA"), "1   Production");
    }

    const db::Dataset week = weekRows(site);
    ASSERT_EQ(week.rowCount(), 7);
    // weekRows lists Monday first, so Tuesday is row 1.
    const int tuesday = 1;
    EXPECT_EQ(week.text(tuesday, QStringLiteral("ATEMPLATE")), Template);
    EXPECT_EQ(week.dateTime(tuesday, QStringLiteral("TSTART")).toTimeText(), QStringLiteral("09:00"));
    EXPECT_EQ(week.dateTime(tuesday, QStringLiteral("TEND")).toTimeText(), QStringLiteral("17:00"));
    EXPECT_EQ(week.text(tuesday, QStringLiteral("ASTART")), QStringLiteral("09:00"));
    EXPECT_EQ(week.text(tuesday, QStringLiteral("AEND")), QStringLiteral("17:00"));
    EXPECT_EQ(week.integer(tuesday, QStringLiteral("IHOURS")), 450);
    EXPECT_EQ(week.integer(tuesday, QStringLiteral("IACTUALHOURS")), 450);
    EXPECT_EQ(week.integer(tuesday, QStringLiteral("IHOLIDAY")), 0);
    for (const char* column : {"NOT1", "NOT2", "NOT3", "NMORNINGOT"})
        EXPECT_EQ(week.number(tuesday, QString::fromLatin1(column)), 0.0) << column;
    // The other days keep their empty rows.
    EXPECT_EQ(week.integer(0, QStringLiteral("IHOURS")), 0);
    // Monday's untouched row reads 0 hours while its IACTUALHOURS stays null.
    EXPECT_TRUE(week.isNull(0, QStringLiteral("IACTUALHOURS")));
    EXPECT_EQ(week.integer(2, QStringLiteral("IHOURS")), 0);

    // The call adds exactly four audit records: three RI records on qryEmpDay for the inserted
    // events, then one RM record on qryEmpWeek for the changed day row.
    const QStringList records = site.auditRecords().mid(recordsBefore);
    ASSERT_EQ(records.size(), 4);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(records[i].startsWith(QStringLiteral("RI,05/03/2024,09:00:00,,Data Centre,dmEmpDts,qryEmpDay,")))
            << records[i].toStdString();
    EXPECT_TRUE(records[3].startsWith(QStringLiteral("RM,05/03/2024,09:00:00,,Data Centre,dmEmpDts,qryEmpWeek,")))
        << records[3].toStdString();
    // A successful apply writes no message line.
    EXPECT_TRUE(site.messages.lines().isEmpty());
}

// A "True" holiday flag is stored on every event as the same text. The day row's IHOLIDAY then
// equals its hours: 450, alongside IHOURS and IACTUALHOURS.
TEST(ApplyDayTemplate, AHolidayDayCountsItsHoursAsHoliday)
{
    EngineSite site;
    ASSERT_TRUE(CreateWeek(site.modules, Employee, Template, Monday));
    ASSERT_TRUE(ApplyDayTemplate(site.modules, Employee, QStringLiteral("WEDNESDAY"), Template, QStringLiteral("True"),
                                 day(2024, 3, 6), Monday));
    const db::Dataset events = dayEvents(site, QStringLiteral("Wednesday"));
    ASSERT_EQ(events.rowCount(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(events.text(i, QStringLiteral("LHOLIDAY")), QStringLiteral("True"));
    const db::Dataset week = weekRows(site);
    EXPECT_EQ(week.integer(2, QStringLiteral("IHOLIDAY")), 450);
    EXPECT_EQ(week.integer(2, QStringLiteral("IHOURS")), 450);
    EXPECT_EQ(week.integer(2, QStringLiteral("IACTUALHOURS")), 450);
}

// The template's TTplDay rows are first set to pay code TPL and area "9   Template". Each case
// then shows where the pay code and the area come from. A job title or department the employee
// tables know wins, after surrounding spaces are trimmed, so "  Supervisor " gives SUP. An unknown
// or null value falls back to the template event's value. Each of the two is looked up on its own:
// "Payroll Clerk" with "Moon" gives PAY and the template area.
TEST(ApplyDayTemplate, PayCodeAndAreaComeFromTheEmployeeElseFromTheTemplateEvent)
{
    EngineSite site;
    site.exec(db::connection::GlobalWork,
              QStringLiteral("update TTplDay set APAYCODE = 'TPL', IAREA = '9   Template' where ADAYTEMPLATE = ?"),
              {Template});
    ASSERT_TRUE(CreateWeek(site.modules, Employee, Template, Monday));
    struct Case {
        QVariant jobTitle;
        QVariant department;
        const char* payCode;
        const char* area;
    };
    const Case cases[] = {
        {QStringLiteral("Machine Operator"), QStringLiteral("Production"), "MOP", "1   Production"},
        {QStringLiteral("  Supervisor "), QStringLiteral("Office  "), "SUP", "3   Office"},
        {QStringLiteral("Astronaut"), QStringLiteral("Moon"), "TPL", "9   Template"},
        {QVariant(), QVariant(), "TPL", "9   Template"},
        {QStringLiteral("Payroll Clerk"), QStringLiteral("Moon"), "PAY", "9   Template"},
    };
    for (const Case& c : cases) {
        // TempHrs is emptied each round so that exactly the three events of this case are read
        // back.
        site.exec(db::connection::Employee, QStringLiteral("delete from TempHrs"));
        site.exec(db::connection::Employee, QStringLiteral("update master set JOBTITLE = ?, DEPARTMENT = ? where STAFFNO = ?"),
                  {c.jobTitle, c.department, Employee});
        ASSERT_TRUE(ApplyDayTemplate(site.modules, Employee, QStringLiteral("Thursday"), Template, QStringLiteral("FALSE"),
                                     day(2024, 3, 7), Monday));
        const db::Dataset events = dayEvents(site, QStringLiteral("THURSDAY"));
        ASSERT_EQ(events.rowCount(), 3);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(events.text(i, QStringLiteral("APAYCODE")).toStdString(), c.payCode) << c.jobTitle.toString().toStdString();
            EXPECT_EQ(events.text(i, QStringLiteral("IAREA")).toStdString(), c.area) << c.department.toString().toStdString();
        }
    }
}

// Saturday has no events in the 37.5 hour week, and "Off" has no rows at all. The day row is first
// filled with non-zero times and counts, so that the checks show the apply resetting it.
// Afterwards its times are null, its text times read "00:00", every count is 0, no event exists
// and no message is written.
TEST(ApplyDayTemplate, ADayTemplateWithoutEventsForTheWeekdayStillResetsTheDayRow)
{
    struct Case {
        const char* weekday;
        const char* dayTemplate; // "Off" has no week template rows at all
        int row;                 // of the week, Monday = 0
    };
    for (const Case c : {Case{"Saturday", "37.5 hour week", 5}, Case{"Tuesday", "Off", 1}}) {
        EngineSite site;
        ASSERT_TRUE(CreateWeek(site.modules, Employee, Template, Monday));
        // ADAYOFWEEK holds upper-case names, so the weekday is upper-cased for this update.
        site.exec(db::connection::Employee,
                  QStringLiteral("update ttplWeek set TSTART = ?, TEND = ?, ASTART = '08:00', AEND = '14:00', "
                                 "IHOURS = 300, IACTUALHOURS = 360, NOT1 = 60, NOT2 = 5, NOT3 = 5, NMORNINGOT = 15, "
                                 "IHOLIDAY = 300 where STAFFNO = ? and ADAYOFWEEK = ?"),
                  {sql(*DateTime::fromTime(8, 0)), sql(*DateTime::fromTime(14, 0)), Employee,
                   QString::fromLatin1(c.weekday).toUpper()});
        const QString dayTemplate = QString::fromLatin1(c.dayTemplate);
        // The date is Monday plus the row, e.g. Saturday is row 5, which gives 9 March. The
        // holiday flag is TRUE, yet IHOLIDAY still ends at 0 because no event is written.
        ASSERT_TRUE(ApplyDayTemplate(site.modules, Employee, QString::fromLatin1(c.weekday), dayTemplate,
                                     QStringLiteral("TRUE"), Monday.addDays(c.row), Monday))
            << c.dayTemplate;

        EXPECT_EQ(eventCount(site), 0) << c.dayTemplate;
        const db::Dataset week = weekRows(site);
        EXPECT_EQ(week.text(c.row, QStringLiteral("ATEMPLATE")), dayTemplate);
        EXPECT_EQ(week.dateTime(c.row, QStringLiteral("TSTART")), DateTime()) << c.dayTemplate;
        EXPECT_EQ(week.dateTime(c.row, QStringLiteral("TEND")), DateTime()) << c.dayTemplate;
        EXPECT_EQ(week.text(c.row, QStringLiteral("ASTART")), QStringLiteral("00:00"));
        EXPECT_EQ(week.text(c.row, QStringLiteral("AEND")), QStringLiteral("00:00"));
        for (const char* column : {"IHOURS", "IACTUALHOURS", "IHOLIDAY", "NOT1", "NOT2", "NOT3", "NMORNINGOT"})
            EXPECT_EQ(week.number(c.row, QString::fromLatin1(column)), 0.0) << c.dayTemplate << " " << column;
        EXPECT_TRUE(site.messages.lines().isEmpty());
    }
}

// CreateWeek is not called here, so the week has no TUESDAY row. ApplyDayTemplate returns false
// and writes no event. It writes four message lines: the reason, the clock's time, "Error update
// week,2023" and a blank line. It also raises action item 2023.
TEST(ApplyDayTemplate, AWeekWithoutTheDayRowIsReportedAndNothingIsWritten)
{
    EngineSite site;
    // A fixed clock makes the timestamp lines exact.
    site.clock.set(at(2024, 3, 5, 10, 20, 30));
    EXPECT_FALSE(ApplyDayTemplate(site.modules, Employee, QStringLiteral("Tuesday"), Template, QStringLiteral("FALSE"),
                                  Tuesday, Monday));
    EXPECT_EQ(eventCount(site), 0);
    const QStringList lines = site.messages.lines();
    ASSERT_EQ(lines.size(), 4) << lines.join(u'|').toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("The week of 1001 starting 04/03/2024 has no TUESDAY row"));
    EXPECT_EQ(lines[1], QStringLiteral("05/03/2024 10:20:30"));
    EXPECT_EQ(lines[2], QStringLiteral("Error update week,2023"));
    EXPECT_EQ(lines[3], QString());
    // The action item holds the reason plus the clock time to the minute, without the seconds, and
    // "No".
    EXPECT_EQ(site.actionItem(2023),
              (QStringList{lines[0] + QStringLiteral(" at 05/03/2024 10:20"), QStringLiteral("No")}));
}
