// A lunch break fixed on the employee database: the day's events and its
// recalculation in one transaction with the audit records; a second fix
// writes nothing, a failure in the write leaves the day as it was, and a
// day that changed since the report or that another user holds is left alone.

#include "EngineSite.h"

#include "app/Error.h"
#include "db/RecordLocks.h"
#include "db/SiteTemplates.h"
#include "engine/AlignJob.h"
#include "engine/OvertimeSchemes.h"
#include "engine/Templates.h"

#include <QSqlError>
#include <QSqlQuery>

using namespace pendrel;
using namespace pendrel::engine;
using namespace pendrel::testing;

namespace {

// Employee 1001's Monday is the only day the align tests report on and fix.
const QString Employee = QStringLiteral("1001");
const QString Template = QStringLiteral("37.5 hour week");
const DateTime Monday = day(2024, 3, 4);

// The time of day is placed on day zero, e.g. timeOf(8, 0) is day zero plus 480 minutes, the form
// the event start and end columns take.
DateTime timeOf(int hour, int minute) { return DateTime::fromDays(0).addMinutes(hour * 60 + minute); }

// The fixture creates the week and adds one 08:00-16:00 paid Work event of 480 minutes with no
// break. It loads the overtime schemes and the template grid once, so every report and fix in a
// test shares them.
struct AlignSite {
    EngineSite site;
    OvertimeSchemes schemes;
    std::vector<AlignTemplateDay> grid;
    AlignSite()
    {
        EXPECT_TRUE(CreateWeek(site.modules, Employee, Template, Monday));
        // With no lunch booked, the report sees 0 minutes taken against the 30 expected.
        site.exec(db::connection::Employee,
                  QStringLiteral("insert into TempHrs (STAFFNO, IKEY, DWEEKDATE, DEVENT, ADAYOFWEEK, TEVENTTIMESTART, "
                                 "TEVENTTIMEEND, IEVENTMINS, LPAID, LBREAK, LHOLIDAY, APAYCODE, AEVENT, IAREA) "
                                 "values (?, 900001, ?, ?, 'MONDAY', ?, ?, 480, 'True', 'False', 'False', 'BASE', 'Work', '1')"),
                  {Employee, sql(Monday), sql(Monday), sql(timeOf(8, 0)), sql(timeOf(16, 0))});
        db::SiteTemplates templates(site.modules);
        schemes = LoadOvertimeSchemes(templates);
        grid = LoadTemplateGrid(site.modules);
    }
    std::vector<AlignRow> report() { return AlignReport(site.modules, grid, Monday, Monday, Employee, false, false); }
    // The recalc options are passed through so that a test can hook beforeWrite to fail or to
    // interfere with the write.
    AlignDayResult fix(const AlignRow& row, DayRecalcJobOptions recalc = {})
    {
        AlignFixServices services{site.modules, schemes, std::move(recalc), nullptr, QStringLiteral("Pendrel")};
        return FixAlignDay(services, row, grid, AlignFixOptions{}, false);
    }
    // The employee's events of the day and the day row, without keys.
    QStringList rows() { return rowsFromClient(site.database(db::connection::Employee)); }
    // The database is a parameter so that the same listing can be read through another connection,
    // as the client test does inside its hook. The events come first in start order, then the day
    // row as "day <actual> <start>-<end>".
    QStringList rowsFromClient(QSqlDatabase db)
    {
        QStringList rows;
        QSqlQuery query(db);
        query.exec(QStringLiteral("select TEVENTTIMESTART, TEVENTTIMEEND, IEVENTMINS, AEVENT, APAYCODE from TempHrs "
                                  "where STAFFNO = '1001' order by TEVENTTIMESTART"));
        while (query.next())
            rows << QStringLiteral("%1-%2 %3 %4 %5")
                        .arg(DateTime::fromQDateTime(query.value(0).toDateTime()).toTimeText(),
                             DateTime::fromQDateTime(query.value(1).toDateTime()).toTimeText(), query.value(2).toString(),
                             query.value(3).toString(), query.value(4).toString());
        query.exec(QStringLiteral("select IACTUALHOURS, ASTART, AEND from ttplWeek where STAFFNO = '1001' and DDAYOFWEEK = '2024-03-04'"));
        while (query.next())
            rows << QStringLiteral("day %1 %2-%3").arg(query.value(0).toString(), query.value(1).toString(), query.value(2).toString());
        return rows;
    }
};

} // namespace

// The first fix splits the 480-minute event into 240 and 210 minutes of work, and the day row's
// actual becomes 450. The next report sees 30 minutes taken, so the second fix returns Unchanged
// and adds no rows and no audit records.
TEST(AlignJob, ReportsFixesOnceAndWritesNothingTheSecondTime)
{
    AlignSite s;
    const std::vector<AlignRow> before = s.report();
    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(before[0].taken, 0);
    EXPECT_EQ(before[0].expected, 30);

    const AlignDayResult fixed = s.fix(before[0]);
    EXPECT_EQ(fixed.outcome, AlignDayOutcome::Written);
    EXPECT_EQ(fixed.plan.action, AlignAction::Add);
    const QStringList afterFix = s.rows();
    // Indexes 0 and 1 are the two work parts, and the last entry is the day row.
    ASSERT_GE(afterFix.size(), 3);
    EXPECT_TRUE(afterFix[0].startsWith(QStringLiteral("08:00-12:00 240"))) << afterFix.join(u'\n').toStdString();
    EXPECT_TRUE(afterFix[1].startsWith(QStringLiteral("12:30-16:00 210"))) << afterFix.join(u'\n').toStdString();
    EXPECT_TRUE(afterFix.last().startsWith(QStringLiteral("day 450 08:00-16:00"))) << afterFix.join(u'\n').toStdString();
    // The audit count is kept to show that the second fix adds no record.
    const qsizetype auditAfterFix = s.site.auditRecords().size();
    EXPECT_GT(auditAfterFix, 0);

    const std::vector<AlignRow> again = s.report();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].taken, 30);
    const AlignDayResult second = s.fix(again[0]);
    EXPECT_EQ(second.outcome, AlignDayOutcome::Unchanged);
    EXPECT_EQ(s.rows(), afterFix);
    EXPECT_EQ(s.site.auditRecords().size(), auditAfterFix);
}

TEST(AlignJob, AFailureInTheWriteLeavesTheDayAsItWas)
{
    AlignSite s;
    const std::vector<AlignRow> rows = s.report();
    ASSERT_EQ(rows.size(), 1u);
    const QStringList before = s.rows();
    const qsizetype auditBefore = s.site.auditRecords().size();
    DayRecalcJobOptions failing;
    // The throw stands for a failure just before the write. It must leave both the events and the
    // audit log untouched.
    failing.beforeWrite = [] { throw Error(QStringLiteral("the disk is full")); };
    EXPECT_THROW(s.fix(rows[0], failing), Error);
    EXPECT_EQ(s.rows(), before);
    EXPECT_EQ(s.site.auditRecords().size(), auditBefore);
    // A new run goes on and fixes it.
    EXPECT_EQ(s.fix(rows[0]).outcome, AlignDayOutcome::Written);
    // The retry without the hook actually changes the day.
    EXPECT_NE(s.rows(), before);
}

// A row whose taken minutes differ from the database gives Changed and writes nothing. A fresh row
// for a day whose work week another user has locked gives Locked, with the lock holder's name in
// the result text.
TEST(AlignJob, ADayChangedSinceTheReportOrLockedIsLeftAlone)
{
    AlignSite s;
    std::vector<AlignRow> rows = s.report();
    ASSERT_EQ(rows.size(), 1u);
    const QStringList before = s.rows();
    AlignRow stale = rows[0];
    stale.taken = 20; // what the report saw before a client changed the day
    const AlignDayResult changed = s.fix(stale);
    EXPECT_EQ(changed.outcome, AlignDayOutcome::Changed);
    EXPECT_EQ(s.rows(), before);

    // The row passed next is the fresh one from the report, so only the lock can stop the fix.
    ASSERT_TRUE(db::SetLock(s.site.modules, Employee, db::WorkWeekLock, QStringLiteral("clerk")));
    const AlignDayResult locked = s.fix(rows[0]);
    EXPECT_EQ(locked.outcome, AlignDayOutcome::Locked);
    EXPECT_EQ(locked.text, QStringLiteral("clerk"));
    EXPECT_EQ(s.rows(), before);
}

// A client writes the day row between our reads and our writes: the day is
// left as the client made it and named as changed; a new run fixes it.
TEST(AlignJob, AClientWritingMeanwhileLeavesTheDayUntouched)
{
    AlignSite s;
    const std::vector<AlignRow> rows = s.report();
    ASSERT_EQ(rows.size(), 1u);
    const QString clientName = QStringLiteral("align-client");
    // A separate Connections with its own prefix opens a second connection to the employee
    // database. Its writes therefore happen outside the fix's own reads and writes.
    db::Connections client(QStringLiteral("client:"));
    client.configure(clientName, s.site.modules.connections().target(db::connection::Employee));
    QStringList changed;
    DayRecalcJobOptions meanwhile;
    // The hook sets the day row's actual to 1 and takes a snapshot through the client connection.
    // ADD_FAILURE reports a failed update without leaving the lambda.
    meanwhile.beforeWrite = [&] {
        QSqlQuery query(client.database(clientName));
        query.prepare(QStringLiteral("update ttplWeek set IACTUALHOURS = 1 where STAFFNO = '1001' and DDAYOFWEEK = ?"));
        query.addBindValue(sql(Monday));
        if (!query.exec())
            ADD_FAILURE() << query.lastError().text().toStdString();
        changed = s.rowsFromClient(client.database(clientName));
    };
    const qsizetype auditBefore = s.site.auditRecords().size();
    const AlignDayResult result = s.fix(rows[0], meanwhile);
    EXPECT_EQ(result.outcome, AlignDayOutcome::Changed) << result.text.toStdString();
    // A non-empty snapshot proves the hook ran.
    ASSERT_FALSE(changed.isEmpty());
    EXPECT_EQ(s.rows(), changed) << "nothing of the fix is written";
    EXPECT_EQ(s.site.auditRecords().size(), auditBefore);
    // A fresh report sees the client's value, and fixing from it writes.
    EXPECT_EQ(s.fix(s.report()[0]).outcome, AlignDayOutcome::Written);
}
