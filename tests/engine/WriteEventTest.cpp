// WriteEvent: the long-break refusal, the lunch cap, the unpaid morning, the
// pay code and area of the row, the days it queues and the week it needs.
#include "ClockingSite.h"
#include "db/Connections.h"
#include "engine/Templates.h"

#include <gtest/gtest.h>
#include <ostream>

using namespace pendrel;
using namespace pendrel::engine;
using namespace pendrel::testing;

namespace {

// One site setting and the outcome expected for it. A negative minutes value marks a refused
// write, and then end and paid go unchecked.
struct LunchCase {
    const char* name;
    const char* maxLunch;
    const char* deduct;
    bool isBreak;
    bool directInsert;
    int minutes;
    const char* end;
    const char* paid;
};

// Lets the test framework name a case by its name field in its output.
void PrintTo(const LunchCase& c, std::ostream* os) { *os << c.name; }

class LunchCap : public ::testing::TestWithParam<LunchCase> {};

} // namespace

// A 47-minute break 12:00-12:47 under each setting.
TEST_P(LunchCap, ShortensOrUnpaysALongBreak)
{
    const LunchCase& c = GetParam();
    ClockingSite site;
    // The cap and the deduction are written to global.ini as the keys maxlunchMins and DeductMins.
    site.setGlobal("maxlunchMins", QString::fromLatin1(c.maxLunch));
    site.setGlobal("DeductMins", QString::fromLatin1(c.deduct));
    EventToWrite e = c.isBreak ? ClockingSite::breakEvent(Tuesday, Monday, hhnn(12, 0), hhnn(12, 47))
                               : ClockingSite::event(Tuesday, Monday, hhnn(12, 0), hhnn(12, 47));
    // directInsert selects the path used for the synch server's events, as the refusal test below
    // shows.
    const WriteOutcome outcome = WriteEvent(site.context, e, WriteOptions{c.directInsert});

    const std::vector<HoursRow> rows = site.hours();
    // A refused write leaves no row and adds nothing to Tuesday's actual minutes.
    if (c.minutes < 0) { // deductions that would leave nothing: the break is not written
        EXPECT_TRUE(rows.empty());
        EXPECT_EQ(outcome, WriteOutcome::Refused);
        EXPECT_EQ(site.dayRow(Tuesday).actual, 0);
        return;
    }
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].minutes, c.minutes);
    EXPECT_EQ(rows[0].end, QString::fromLatin1(c.end));
    EXPECT_EQ(rows[0].paid, QString::fromLatin1(c.paid));
    // The day row's actual minutes equal the minutes of the written row.
    EXPECT_EQ(site.dayRow(Tuesday).actual, c.minutes);
}

// With a 30-minute cap and 5 minutes deducted, the 47-minute break becomes a paid 27-minute row
// ending 12:27. A 60-minute deduction on the same break is refused.
INSTANTIATE_TEST_SUITE_P(
    Settings, LunchCap,
    // End to end through the database; the whole table runs in memory (LunchCapTable, DayRulesTest).
    ::testing::Values(LunchCase{"DeductFive", "30", "5", true, false, 27, "12:27", "TRUE"},
                      LunchCase{"DeductionLargerThanTheBreakLeavesNoBreak", "30", "60", true, false, -1, "", ""}),
    [](const ::testing::TestParamInfo<LunchCase>& info) { return std::string(info.param.name); });

// The limit is the maxAmountMins key. 12:00-13:01 is 61 minutes and is refused; 12:00-13:00 is
// exactly 60 and is written.
TEST(WriteEvent, RefusesABreakLongerThanTheSiteAllows)
{
    ClockingSite site;
    site.setGlobal("maxAmountMins", QStringLiteral("60"));

    EXPECT_EQ(WriteEvent(site.context, ClockingSite::breakEvent(Tuesday, Monday, hhnn(12, 0), hhnn(13, 1))),
              WriteOutcome::Refused);
    EXPECT_TRUE(site.hours().empty());
    EXPECT_TRUE(site.synchList.isEmpty()) << "a refused break queues nothing";

    EXPECT_EQ(WriteEvent(site.context, ClockingSite::breakEvent(Tuesday, Monday, hhnn(12, 0), hhnn(13, 0))),
              WriteOutcome::Written);
    EXPECT_EQ(site.hours().size(), 1u) << "a break of exactly the limit is written";

    WriteEvent(site.context, ClockingSite::event(Tuesday, Monday, hhnn(13, 0), hhnn(17, 0)));
    EXPECT_EQ(site.hours().size(), 2u) << "work is never refused";

    // A two-hour break written with directInsert is still written.
    WriteEvent(site.context, ClockingSite::breakEvent(Tuesday, Monday, hhnn(17, 0), hhnn(19, 0)),
               WriteOptions{.directInsert = true});
    EXPECT_EQ(site.hours().size(), 3u) << "the synch server's events are never refused";
}

TEST(WriteEvent, SplitsOffTheUnpaidMorningBeforeTheExpectedStart)
{
    ClockingSite site;
    // Gives the site template's Tuesday an expected start of 08:00, both as text and as a time.
    site.exec(db::connection::GlobalWork,
              QStringLiteral("update TTPLWEEK set ASTART = ?, TSTART = ? where ATEMPLATE = ? and ADAYOFWEEK = ?"),
              {QStringLiteral("08:00"), sql(hhnn(8, 0)), site.Template, QStringLiteral("Tuesday")});
    EventToWrite e = ClockingSite::event(Tuesday, Monday, hhnn(7, 45), hhnn(16, 0));
    // allowUnpaidMorning permits the split, and setStartToExpected moves the work's start to the
    // expected start.
    e.allowUnpaidMorning = true;
    e.setStartToExpected = true;
    WriteEvent(site.context, e);

    // The work row keeps 08:00-16:00, 480 paid minutes. The 15 minutes from 07:45 become their own
    // unpaid Unpaid Morning row, listed second.
    const std::vector<HoursRow> expected = {{"05/03/2024", "08:00", "16:00", 480, "TRUE", "FALSE", "Work"},
                                            {"05/03/2024", "07:45", "08:00", 15, "false", "TRUE", "Unpaid Morning"}};
    EXPECT_EQ(site.hours(), expected);
    EXPECT_TRUE(site.messages.lines().contains(
        QStringLiteral("Unpaid morning work added for 1001. Start time modified from 07:45 to 08:00")));
    EXPECT_EQ(site.hoursValue(QStringLiteral("LHOLIDAY"), Tuesday, QStringLiteral("07:45")).toString(),
              QStringLiteral("False"));
    EXPECT_EQ(site.hoursValue(QStringLiteral("ADAYTEMPLATE"), Tuesday, QStringLiteral("07:45")).toString(),
              site.Template);
    const DayRow tuesday = site.dayRow(Tuesday);
    EXPECT_EQ(tuesday.start, QStringLiteral("08:00"));
    // Tuesday's start becomes 08:00, and its actual time is 480 without the unpaid 15.
    EXPECT_EQ(tuesday.actual, 480) << "the unpaid morning is not counted";
    // Two RI entries against qryEmpDay are audited.
    EXPECT_EQ(site.audited("RI", "qryEmpDay").size(), 2);
}

// When the unpaid morning does not apply: a table in memory (DayRulesTest).

TEST(WriteEvent, TheSchemesSetStartFlagAsksForTheUnpaidMorningToo)
{
    // The event does not set setStartToExpected here; the Standard scheme's LSETSTART flag has the
    // same effect. This template's Tuesday start, 09:00 as the rows show, splits off 30 minutes.
    ClockingSite site;
    site.exec(db::connection::GlobalWork, QStringLiteral("update TOVERTME set LSETSTART = ? where ASCHEME = ?"),
              {QStringLiteral("True"), QStringLiteral("Standard")});
    EventToWrite e = ClockingSite::event(Tuesday, Monday, hhnn(8, 30), hhnn(12, 0));
    e.allowUnpaidMorning = true;
    WriteEvent(site.context, e);
    const std::vector<HoursRow> expected = {{"05/03/2024", "09:00", "12:00", 180, "TRUE", "FALSE", "Work"},
                                            {"05/03/2024", "08:30", "09:00", 30, "false", "TRUE", "Unpaid Morning"}};
    EXPECT_EQ(site.hours(), expected);
}

// With the employee's usual job title the pay code is MOP. After the job title becomes Astronaut
// it is BASIC. Once no TPAYCODE row is marked default it is empty, so BASIC is the default's code
// in this data.
TEST(WriteEvent, ThePayCodeComesFromTheJobTitleOrTheDefault)
{
    ClockingSite site;
    WriteEvent(site.context, ClockingSite::event(Tuesday, Monday, hhnn(9, 0), hhnn(10, 0)));
    EXPECT_EQ(site.hoursValue(QStringLiteral("APAYCODE"), Tuesday, QStringLiteral("09:00")).toString(),
              QStringLiteral("MOP"));

    site.exec(db::connection::Employee, QStringLiteral("update MASTER set JOBTITLE = ? where STAFFNO = ?"),
              {QStringLiteral("Astronaut"), site.Employee});
    WriteEvent(site.context, ClockingSite::event(Tuesday, Monday, hhnn(10, 0), hhnn(11, 0)));
    EXPECT_EQ(site.hoursValue(QStringLiteral("APAYCODE"), Tuesday, QStringLiteral("10:00")).toString(),
              QStringLiteral("BASIC"));

    site.exec(db::connection::Personnel, QStringLiteral("update TPAYCODE set LDEFAULT = ?"), {QStringLiteral("FALSE")});
    WriteEvent(site.context, ClockingSite::event(Tuesday, Monday, hhnn(11, 0), hhnn(12, 0)));
    EXPECT_EQ(site.hoursValue(QStringLiteral("APAYCODE"), Tuesday, QStringLiteral("11:00")).toString(), QString());
}

TEST(WriteEvent, TheAreaComesFromTheClockingTheLocationOrTheDepartment)
{
    struct Case {
        const char* name;
        const char* area;
        bool monitor;
        const char* costCentre;
        const char* department;
        // The value is compared with isNull as well as with toString, because a null value and an
        // empty one give the same string.
        QVariant expected; // null: not set
    };
    // Precedence shown: the clocking's own area first, then, with monitoring, the location's cost
    // centre, then the department. An unknown department gives NULL after a monitored unknown
    // location, but an empty string without monitoring.
    const Case cases[] = {
        {"the clocking's area wins", "7   Yard", true, "Warehouse", "Production", QStringLiteral("7   Yard")},
        {"a monitored location", "", true, "Warehouse", "Production", QStringLiteral("2   Warehouse")},
        {"an unknown location falls back to the department", "", true, "Moon", "Office", QStringLiteral("3   Office")},
        {"unknown location and department leave it unset", "", true, "Moon", "Nowhere", QVariant()},
        {"the location is ignored without monitoring", "", false, "Warehouse", "Production",
         QStringLiteral("1   Production")},
        {"an unknown department gives no area", "", false, "", "Nowhere", QString()},
    };
    for (const Case& c : cases) {
        ClockingSite site;
        site.exec(db::connection::Employee, QStringLiteral("update MASTER set DEPARTMENT = ? where STAFFNO = ?"),
                  {QString::fromLatin1(c.department), site.Employee});
        EventToWrite e = ClockingSite::event(Tuesday, Monday, hhnn(9, 0), hhnn(10, 0));
        e.area = QString::fromLatin1(c.area);
        e.monitorLocation = c.monitor;
        e.locationCostCentre = QString::fromLatin1(c.costCentre);
        WriteEvent(site.context, e);
        const QVariant area = site.hoursValue(QStringLiteral("IAREA"), Tuesday, QStringLiteral("09:00"));
        EXPECT_EQ(area.isNull(), c.expected.isNull()) << c.name;
        EXPECT_EQ(area.toString(), c.expected.toString()) << c.name;
    }
}

TEST(WriteEvent, FieldSettingsThatAreNoColumnNamesFallBackToTheDefaultColumns)
{
    ClockingSite site;
    // Two events with the same settings show that each bad key is reported only once.
    for (const auto& [start, end] : {std::pair{hhnn(9, 0), hhnn(10, 0)}, std::pair{hhnn(11, 0), hhnn(12, 0)}}) {
        EventToWrite e = ClockingSite::event(Tuesday, Monday, start, end);
        // Neither value is a bare column name, so the default department and pay code columns are
        // used. The results match an event that sets neither field.
        e.departmentField = QStringLiteral("Department,surname");
        e.payCodeField = QStringLiteral("jobtitle from master --");
        WriteEvent(site.context, e);
    }
    for (const char* start : {"09:00", "11:00"}) {
        EXPECT_EQ(site.hoursValue(QStringLiteral("IAREA"), Tuesday, QString::fromLatin1(start)).toString(),
                  QStringLiteral("1   Production"))
            << start;
        EXPECT_EQ(site.hoursValue(QStringLiteral("APAYCODE"), Tuesday, QString::fromLatin1(start)).toString(),
                  QStringLiteral("MOP"))
            << start;
    }
    EXPECT_EQ(site.messages.lines().filter(QStringLiteral("global.ini [Kelvra]")).size(), 2) << "each refused key once";
    // A refused key logs a message but raises no action item under 101.
    EXPECT_EQ(site.actionItems(101), 0);
}

// A Monday event queues Monday and the Sunday before it, which falls in the week of 26 February.
// The Tuesday event queues Tuesday; its day before, Monday, is already queued, so no duplicate row
// appears.
TEST(WriteEvent, QueuesTheDayAndTheDayBeforeInItsOwnWeek)
{
    ClockingSite site;
    WriteEvent(site.context, ClockingSite::event(Monday, Monday, hhnn(9, 0), hhnn(10, 0)));
    WriteEvent(site.context, ClockingSite::event(Tuesday, Monday, hhnn(9, 0), hhnn(10, 0)));
    EXPECT_EQ(site.synchRows(), (QStringList{QStringLiteral("1001 04/03/2024 04/03/2024"),
                                             QStringLiteral("1001 03/03/2024 26/02/2024"),
                                             QStringLiteral("1001 05/03/2024 04/03/2024")}));
}

// With no week rows yet for 4 March, the write creates one TEMPWORK row and seven TTPLWEEK day
// rows, then books the 60 minutes on Tuesday.
TEST(WriteEvent, CreatesTheWeekOfAnEventWhoseWeekHasNoRows)
{
    ClockingSite site;
    WriteEvent(site.context, ClockingSite::event(Tuesday, Monday, hhnn(9, 0), hhnn(10, 0)));
    EXPECT_EQ(site.employeeValue(QStringLiteral("select count(*) from TEMPWORK where DDATE = ?"), {sql(Monday)}).toInt(), 1);
    EXPECT_EQ(site.employeeValue(QStringLiteral("select count(*) from TTPLWEEK where DWEEKDATE = ?"), {sql(Monday)}).toInt(),
              7);
    EXPECT_EQ(site.dayRow(Tuesday).actual, 60);
}

TEST(WriteEvent, AddsABlankDayRowToAWeekThatLacksIt)
{
    ClockingSite site;
    ASSERT_TRUE(CreateWeek(site.modules, site.Employee, site.Template, Monday));
    // Removes only Tuesday's day row from the week just created.
    site.exec(db::connection::Employee, QStringLiteral("delete from TTPLWEEK where DDAYOFWEEK = ?"), {sql(Tuesday)});

    // The write rebuilds Tuesday's row from the event: 90 minutes from 09:00.
    WriteEvent(site.context, ClockingSite::event(Tuesday, Monday, hhnn(9, 0), hhnn(10, 30)));
    const DayRow tuesday = site.dayRow(Tuesday);
    ASSERT_TRUE(tuesday.found);
    EXPECT_EQ(tuesday.actual, 90);
    EXPECT_EQ(tuesday.start, QStringLiteral("09:00"));
    EXPECT_EQ(site.dayRow(Monday).actual, 0) << "no other day takes its place";
}

TEST(WriteEvent, ABlankEmployeeNumberWritesNothing)
{
    ClockingSite site;
    EventToWrite e = ClockingSite::event(Tuesday, Monday, hhnn(9, 0), hhnn(10, 0));
    // A staff number of spaces counts as blank, so no hours row is written and nothing is queued.
    e.employee = QStringLiteral("  ");
    WriteEvent(site.context, e);
    EXPECT_EQ(site.employeeValue(QStringLiteral("select count(*) from TEMPHRS")).toInt(), 0);
    EXPECT_TRUE(site.synchList.isEmpty());
}

TEST(WriteEvent, UnPaidReportsItsFailure)
{
    ClockingSite site;
    // With a 1200-character staff number the call fails. The failure is reported as action item
    // 2040 and an "Error in UnPaid,2040" message, and no row is left.
    UnPaid(site.context, QString(1200, u'x'), site.Template, Tuesday, Monday, hhnn(9, 0), hhnn(8, 30));
    EXPECT_EQ(site.actionItems(2040), 1);
    EXPECT_TRUE(site.messages.lines().contains(QStringLiteral("Error in UnPaid,2040")));
    EXPECT_EQ(site.employeeValue(QStringLiteral("select count(*) from TEMPHRS")).toInt(), 0);
}

TEST(WriteEvent, AFailedWriteLeavesNothingBehindForTheNextEvent)
{
    ClockingSite site;
    // One writer serves both events, so its state has to recover after the throw.
    EventWriter writer(site.context);
    EventToWrite tooLong = ClockingSite::event(Tuesday, Monday, hhnn(9, 0), hhnn(10, 0));
    tooLong.event = QString(150, u'x'); // AEVENT holds 100 characters
    EXPECT_THROW(writer.WriteEvent(tooLong), std::exception);

    writer.WriteEvent(ClockingSite::event(Tuesday, Monday, hhnn(10, 0), hhnn(11, 0)));
    const std::vector<HoursRow> rows = site.hours();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].start, QStringLiteral("10:00"));
    const DayRow tuesday = site.dayRow(Tuesday);
    EXPECT_EQ(tuesday.actual, 60) << "the failed event's minutes are not carried into the day row";
    EXPECT_EQ(tuesday.start, QStringLiteral("10:00"));
}

TEST(WriteEvent, AJobReadsTheSiteTablesOnce)
{
    ClockingSite site;
    // While a JobScope lives, the site tables read by the first write are reused, so the pay code
    // renamed afterwards is not seen.
    JobScope job(site.context);
    WriteEvent(site.context, ClockingSite::event(Tuesday, Monday, hhnn(9, 0), hhnn(10, 0)));
    // A pay code changed during the job takes effect with the next job.
    site.exec(db::connection::Personnel, QStringLiteral("update TPAYCODE set APAYCODE = ? where APAYCODE = ?"),
              {QStringLiteral("MOP2"), QStringLiteral("MOP")});
    WriteEvent(site.context, ClockingSite::event(Tuesday, Monday, hhnn(10, 0), hhnn(11, 0)));
    EXPECT_EQ(site.hoursValue(QStringLiteral("APAYCODE"), Tuesday, QStringLiteral("10:00")).toString(),
              QStringLiteral("MOP"));
    {
        // A second scope, opened while the first still lives, reads the tables again and sees
        // MOP2.
        JobScope next(site.context);
        WriteEvent(site.context, ClockingSite::event(Tuesday, Monday, hhnn(11, 0), hhnn(12, 0)));
    }
    EXPECT_EQ(site.hoursValue(QStringLiteral("APAYCODE"), Tuesday, QStringLiteral("11:00")).toString(),
              QStringLiteral("MOP2"));
}
