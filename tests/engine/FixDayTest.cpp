// Fixed days: which minutes a run checks and which templates fix then
// (rules without a database), and a fix on the demo site: the template's
// day replaces the clockings once, an open presence closes without hours,
// a client's lock leaves the day alone.

#include "engine/ClockingSite.h"
#include "engine/FixDay.h"

#include "db/ActionItems.h"
#include "db/EmployeeDatabases.h"

#include <gtest/gtest.h>

namespace pendrel::testing {
namespace {

// The override and previous flags are passed as text. fromTime is dereferenced, so the hour and
// minute must form a valid time.
db::FixTemplate cycle(const char* override, const char* previous, int hour, int minute)
{
    return {QStringLiteral("Cycle"), QString::fromLatin1(override), QString::fromLatin1(previous),
            *DateTime::fromTime(hour, minute)};
}

TEST(FixDayRules, TemplatesFixAtTheirMinute)
{
    // The run checks 06:05 on Tuesday 03/03/2026.
    const DateTime minute = at(2026, 3, 3, 6, 5);
    const struct {
        const char* name;
        db::FixTemplate cycle;
        bool fixes;
        DateTime date;
    } cases[] = {
        {"06:05 fixes the day", cycle("TRUE", "FALSE", 6, 5), true, day(2026, 3, 3)},
        {"LPREV fixes the day before", cycle("True", "TRUE", 6, 5), true, day(2026, 3, 2)},
        {"not marked for fixing", cycle("FALSE", "FALSE", 6, 5), false, day(2026, 3, 3)},
        {"another minute (6:50 is not 6:5)", cycle("TRUE", "FALSE", 6, 50), false, day(2026, 3, 3)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(engine::FixesAt(c.cycle, minute), c.fixes) << c.name;
        EXPECT_EQ(engine::FixDate(c.cycle, minute), c.date) << c.name;
    }
    EXPECT_EQ(engine::FixTimeText(at(2026, 3, 3, 6, 5)), QStringLiteral("6:5"));
    // A template with no fix time never fixes, even when its override flag is TRUE.
    EXPECT_FALSE(engine::FixesAt({QStringLiteral("Cycle"), QStringLiteral("TRUE"), {}, std::nullopt}, minute));
}

// Two ticks less than a minute apart still check every minute once.
TEST(FixDayRules, EveryMinuteCheckedOnce)
{
    const auto texts = [](const std::vector<DateTime>& minutes) {
        QStringList out;
        for (DateTime m : minutes)
            out << m.toTimeText();
        return out.join(u' ');
    };
    // 50/60.0 of a minute is 50 seconds.
    const DateTime first = at(2026, 3, 3, 6, 4).addMinutes(50 / 60.0);   // 06:04:50
    const DateTime second = at(2026, 3, 3, 6, 5).addMinutes(20 / 60.0);  // 06:05:20
    // The range excludes its start minute and includes only minutes already begun by the end tick.
    // From 06:03 to 06:04:50, only 06:04 is checked. From 06:01 to 06:04, the checked minutes are
    // 06:02, 06:03 and 06:04.
    EXPECT_EQ(texts(engine::MinutesToCheck(at(2026, 3, 3, 6, 3), first)), QStringLiteral("06:04"));
    EXPECT_EQ(texts(engine::MinutesToCheck(at(2026, 3, 3, 6, 4), second)), QStringLiteral("06:05"));
    EXPECT_EQ(texts(engine::MinutesToCheck(at(2026, 3, 3, 6, 5), second)), QString());
    EXPECT_EQ(texts(engine::MinutesToCheck(at(2026, 3, 3, 6, 1), at(2026, 3, 3, 6, 4))),
              QStringLiteral("06:02 06:03 06:04"));
    // A long pause catches up a day at most.
    EXPECT_EQ(engine::MinutesToCheck(at(2026, 2, 1, 0, 0), at(2026, 3, 3, 6, 5)).size(), 1440u);
}

// Site for the fix tests. Every cycle template is set to fix the previous day at 06:05 on
// 03/03/2026, and EMP1's clockings are emptied so that each test adds its own.
class FixDaySite : public ClockingSite {
public:
    // Counts calls to the recalculation callback that services() hands out.
    int recalculated = 0;
    FixDaySite()
    {
        exec(db::connection::Template, QStringLiteral("update TTPLCYC set LOVERRIDE = 'TRUE', LPREV = 'TRUE', DOVERRIDE = ?"),
             {sql(at(2026, 3, 3, 6, 5))});
        if (!db::OpenEmployeeDatabase(modules, QStringLiteral("EMP1")))
            ADD_FAILURE() << "cannot open EMP1";
        exec(db::connection::Employee, QStringLiteral("delete from TEMPCLK"));
    }
    // Both lambdas capture this, so the site must outlive the services and any job built from
    // them.
    engine::FixDayServices services()
    {
        return {modules, messages,
                [this](const QString& required, const QString& text, int number) {
                    db::AddActionItem(modules, required, text, number);
                },
                [this](const QString&, DateTime, DateTime) { ++recalculated; }};
    }
    // Adds an EMPACC access row on that date with the fixed key 990001. The second test shows that
    // a day without such a row is not fixed.
    void accessOn(DateTime when)
    {
        exec(db::connection::GlobalWork,
             QStringLiteral("insert into EMPACC (STAFFNO, IKEY, DACCESS, DTIMESTAMP) values (?, ?, ?, ?)"),
             {Employee, 990001, sql(when.date()), sql(when)});
    }
    // Reopens EMP1 before reading, then returns Monday 02/03/2026's TEMPHRS rows, ordered by
    // start, as "start-end" texts.
    QStringList mondayEvents()
    {
        db::OpenEmployeeDatabase(modules, QStringLiteral("EMP1"));
        QSqlQuery query(database(db::connection::Employee));
        query.prepare(QStringLiteral("select TEVENTTIMESTART, TEVENTTIMEEND, AEVENT from TEMPHRS where STAFFNO = ? and "
                                     "DEVENT = ? order by TEVENTTIMESTART"));
        query.addBindValue(Employee);
        query.addBindValue(sql(day(2026, 3, 2)));
        QStringList rows;
        if (!query.exec())
            ADD_FAILURE() << "cannot read TempHrs";
        while (query.next())
            rows << DateTime::fromQDateTime(query.value(0).toDateTime()).toTimeText() + u'-' +
                        DateTime::fromQDateTime(query.value(1).toDateTime()).toTimeText();
        return rows;
    }
};

// Monday 02/03/2026 is fixed at 06:05 on Tuesday (LPREV) by the tick at
// 06:05:20 after one at 06:04:50; a later tick fixes nothing more. The
// employee, still in since Monday, is out afterwards with no hours added.
TEST(FixDay, FixedOnceByTheJob)
{
    FixDaySite s;
    s.book(at(2026, 3, 2, 7, 0), at(2026, 3, 2, 12, 0));
    s.accessOn(at(2026, 3, 2, 7, 0));
    // A clocking with an IN at 13:00 and no OUT: the presence still open since Monday.
    s.exec(db::connection::Employee, QStringLiteral("insert into TEMPCLK (STAFFNO, IKEY, DIN, LDISCARD) values (?, ?, ?, ?)"),
           {ClockingSite::Employee, 77, sql(at(2026, 3, 2, 13, 0)), QStringLiteral("FALSE")});
    // The first tick checks only 06:04 and fixes nothing. The 06:05:20 tick reaches 06:05 and
    // fixes one day. The third call also returns 0, although start is still 06:04.
    engine::FixDayJob job(s.services());
    const DateTime start = at(2026, 3, 3, 6, 4);
    EXPECT_EQ(job.run(at(2026, 3, 3, 6, 4).addMinutes(50 / 60.0), start), 0);
    EXPECT_EQ(job.run(at(2026, 3, 3, 6, 5).addMinutes(20 / 60.0), start), 1);
    EXPECT_EQ(job.run(at(2026, 3, 3, 6, 6), start), 0);
    // Exactly one such message, so the day was fixed only once over the three runs.
    EXPECT_EQ(s.messages.lines().count(QStringLiteral("Fixed day for1001 on 02/03/2026")), 1);
    EXPECT_TRUE(s.messages.lines().contains(QStringLiteral("checked template 37.5 hour week for 02/03/2026")));
    EXPECT_EQ(s.recalculated, 1);
    const QStringList events = s.mondayEvents();
    // The template's day alone: neither the clocking nor the open presence left hours.
    EXPECT_EQ(events.join(u' '), QStringLiteral("09:00-12:30 12:30-13:00 13:00-17:00"));
    // The open clocking is removed by the fix.
    EXPECT_EQ(s.employeeValue(QStringLiteral("select count(*) from TEMPCLK")).toInt(), 0);
    // After the fix, the test expects exactly one access row of the employee with ICLOCKNO -1.
    EXPECT_EQ(s.scalar(db::connection::GlobalWork, QStringLiteral("select count(*) from EMPACC where STAFFNO = ? and ICLOCKNO = -1"),
                       {ClockingSite::Employee})
                  .toInt(),
              1);
}

// Without an access record that day, or under a client's lock, the day stays as it was.
TEST(FixDay, NotFixedWithoutAccessOrUnderLock)
{
    {
        FixDaySite s;
        s.book(at(2026, 3, 2, 7, 0), at(2026, 3, 2, 12, 0));
        // With no accessOn call for Monday, fixTemplate fixes nothing and the booking stays.
        EXPECT_EQ(engine::FixDayJob(s.services()).fixTemplate(ClockingSite::Template, day(2026, 3, 2), at(2026, 3, 3, 6, 5)), 0);
        EXPECT_TRUE(s.mondayEvents().contains(QStringLiteral("07:00-12:00")));
    }
    FixDaySite s;
    s.book(at(2026, 3, 2, 7, 0), at(2026, 3, 2, 12, 0));
    // A WorkWeekLock row naming user "clerk" on the employee.
    s.exec(db::connection::Employee, QStringLiteral("insert into TLOCK values (?, ?, ?)"),
           {db::WorkWeekLock, ClockingSite::Employee, QStringLiteral("clerk")});
    engine::FixDayServices services = s.services();
    // FixDay reports Locked, leaves the events alone, adds one action item numbered 1006 and logs
    // the locking user's name.
    EXPECT_EQ(engine::FixDay(services, ClockingSite::Employee, day(2026, 3, 2), at(2026, 3, 3, 6, 5)),
              engine::FixDayResult::Locked);
    EXPECT_TRUE(s.mondayEvents().contains(QStringLiteral("07:00-12:00")));
    EXPECT_EQ(s.actionItems(1006), 1);
    EXPECT_TRUE(s.messages.lines().contains(
        QStringLiteral("Unable to fix day of 1001 on 02/03/2026 as it is locked by user clerk")));
    s.exec(db::connection::Employee, QStringLiteral("delete from TLOCK"));
}

} // namespace
} // namespace pendrel::testing
