// "&Synch Data" on a demo site: the day of an employee is recalculated under
// our lock, which is noted while it is held; a client's lock keeps its
// employee's entry queued and survives; the list left is saved for a restart.

#include "app/IniFile.h"
#include "db/Connections.h"
#include "db/EmployeeDatabases.h"
#include "db/RecordLocks.h"
#include "support/DbSite.h"
#include "db/SiteTemplates.h"
#include "engine/OvertimeSchemes.h"
#include "engine/Templates.h"
#include "synch/SiteSynchHost.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::db;
using namespace pendrel::synch;
using namespace pendrel::testing;

namespace {

// date(4) is a Monday and serves as the week date of every entry here.
DateTime date(int day) { return DateTime::fromDate(2024, 3, day).value(); }

// Reads the Employee connection, so the right employee database must be open before calling this.
int lockRows(DbSite& site, const QString& staff, const QString& user)
{
    return site.scalar(connection::Employee,
                       QStringLiteral("select count(*) from TLock where ALockRecord = ? and ALockUser = ?"), {staff, user})
        .toInt();
}

} // namespace

TEST(SiteSynchHost, RecalculatesUnderANotedLockAndKeepsWhatWaits)
{
    DbSite site(true);
    // Our lock rows carry this user name, which lockRows(…, "Pendrel") checks.
    site.modules.currentUser = QStringLiteral("Pendrel");
    ASSERT_TRUE(OpenEmployeeDatabase(site.modules, QStringLiteral("EMP1")));
    site.exec(connection::Employee, QStringLiteral("insert into TLock values (?, ?, ?)"),
              {WorkWeekLock, QStringLiteral("1002"), QStringLiteral("MARY")});
    HeldLocks notes(site.site.path(QStringLiteral("HeldLocks.ini")));
    QStringList recalculated;
    // The callback stands in for the real recalculation. The checks inside it require the lock row
    // and its note to exist while the day is worked on.
    SiteSynchHost host(site.modules, notes, site.messages, site.clock, [&](const SynchEntry& entry) {
        // While the day is recalculated our lock is in the table and noted.
        EXPECT_EQ(lockRows(site, entry.staffNo, QStringLiteral("Pendrel")), 1);
        EXPECT_EQ(notes.held().size(), 1u);
        recalculated << entry.staffNo;
        return RecalcOutcome();
    });
    // 9999 is in no employee database and MARY holds 1002, so only 1001 reaches the callback; the
    // other two stay in the list.
    std::vector<SynchEntry> list = {{QStringLiteral("9999"), date(5), date(4)},
                                    {QStringLiteral("1002"), date(5), date(4)},
                                    {QStringLiteral("1001"), date(5), date(4)}};
    bool busy = false;
    // busy is passed by reference and must be false again once the run returns.
    const SynchRunResult run = SynchData(list, host, busy);

    EXPECT_EQ(recalculated, QStringList({"1001"}));
    EXPECT_TRUE(run.errorText.isEmpty()) << run.errorText.toStdString();
    EXPECT_FALSE(busy);
    // Reopened so the checks read EMP1, whatever connection the run left open.
    ASSERT_TRUE(OpenEmployeeDatabase(site.modules, QStringLiteral("EMP1")));
    EXPECT_EQ(lockRows(site, QStringLiteral("1001"), QStringLiteral("Pendrel")), 0);
    EXPECT_EQ(lockRows(site, QStringLiteral("1002"), QStringLiteral("MARY")), 1);
    EXPECT_TRUE(notes.held().empty());
    EXPECT_TRUE(site.messages.lines().contains(
        QStringLiteral("Unable to Synch record 1002 as it is locked by user MARY. Waiting for record to be released")));
    // The mark of 1001 in the shared SynchList.ini reads 0 once its day is done.
    EXPECT_EQ(site.paths().sharedIni(QStringLiteral("SynchList.ini")).readString(SynchMarksSection, "1001"), "0");
    // The entries left are saved where a restart loads them.
    QStringList problems;
    // Comparing against the list left in memory checks that the Quintel INI holds exactly those
    // entries; the size check pins them to two.
    EXPECT_EQ(LoadSynchList(site.paths().quintelIni(), problems), list);
    EXPECT_EQ(list.size(), 2u);
}

TEST(SiteSynchHost, SynchDataRecalculatesTheQueuedDayOnTheDatabase)
{
    DbSite site(true);
    site.modules.currentUser = QStringLiteral("Pendrel");
    ASSERT_TRUE(OpenEmployeeDatabase(site.modules, QStringLiteral("EMP1")));
    // Gives 1001 a week from its template starting at date(4), for the recalculation to work on.
    ASSERT_TRUE(engine::CreateWeek(site.modules, QStringLiteral("1001"), QStringLiteral("37.5 hour week"), date(4)));
    // 08:00-19:00 on Monday, booked without recalculation.
    site.exec(connection::Employee,
              QStringLiteral("insert into TempHrs (STAFFNO, IKEY, DWEEKDATE, DEVENT, ADAYOFWEEK, TEVENTTIMESTART, "
                             "TEVENTTIMEEND, IEVENTMINS, LPAID, LBREAK, LHOLIDAY, APAYCODE, AEVENT) "
                             "values ('1001', 900001, ?, ?, 'MONDAY', ?, ?, 660, 'TRUE', 'FALSE', 'FALSE', 'BASE', 'Work')"),
              {date(4).toQDateTime(), date(4).toQDateTime(), DateTime::fromDays(8.0 / 24).toQDateTime(),
               DateTime::fromDays(19.0 / 24).toQDateTime()});
    db::SiteTemplates templates(site.modules);
    HeldLocks notes(site.site.path(QStringLiteral("HeldLocks.ini")));
    // The real day recalculation, using the site's overtime schemes and default options.
    SiteSynchHost host(site.modules, notes, site.messages, site.clock,
                       DayRecalculation(site.modules, engine::LoadOvertimeSchemes(templates), {}, site.messages));
    std::vector<SynchEntry> list = {{QStringLiteral("1001"), date(4), date(4)}};
    bool busy = false;
    const SynchRunResult run = SynchData(list, host, busy);
    EXPECT_TRUE(run.errorText.isEmpty()) << run.errorText.toStdString();
    // An entry that is done leaves the list.
    EXPECT_TRUE(list.empty());
    // 08:00 to 19:00 is 660 minutes: 450 basic, 120 and 60 in the first two bands, and the
    // remaining 30 in the third, which the query joins as 120/60/30/450.
    ASSERT_TRUE(OpenEmployeeDatabase(site.modules, QStringLiteral("EMP1")));
    // The demo scheme: 450 basic, bands of 120 and 60, the rest in the third.
    EXPECT_EQ(site.scalar(connection::Employee,
                          QStringLiteral("select cast(NOT1 as integer) || '/' || cast(NOT2 as integer) || '/' || "
                                         "cast(NOT3 as integer) || '/' || cast(NWEEKHOURS as integer) from tempWork "
                                         "where STAFFNO = '1001'"))
                  .toString(),
              "120/60/30/450");
}

// A day queued again without any change is recalculated without writing a
// row or an audit record; both runs leave no lock row and no lock note.
TEST(SiteSynchHost, ASecondRunOverAnUnchangedDayWritesNothing)
{
    DbSite site(true);
    site.modules.currentUser = QStringLiteral("Pendrel");
    ASSERT_TRUE(OpenEmployeeDatabase(site.modules, QStringLiteral("EMP1")));
    ASSERT_TRUE(engine::CreateWeek(site.modules, QStringLiteral("1001"), QStringLiteral("37.5 hour week"), date(4)));
    // Two booked days of 600 minutes, with keys 900004 and 900005, both in the week of date(4).
    for (const int day : {4, 5}) {
        site.exec(connection::Employee,
                  QStringLiteral("insert into TempHrs (STAFFNO, IKEY, DWEEKDATE, DEVENT, ADAYOFWEEK, TEVENTTIMESTART, "
                                 "TEVENTTIMEEND, IEVENTMINS, LPAID, LBREAK, LHOLIDAY, APAYCODE, AEVENT) "
                                 "values ('1001', ?, ?, ?, ?, ?, ?, 600, 'TRUE', 'FALSE', 'FALSE', 'BASE', 'Work')"),
                  {900000 + day, date(4).toQDateTime(), date(day).toQDateTime(), date(day).weekdayNameUpper(),
                   DateTime::fromDays(8.0 / 24).toQDateTime(), DateTime::fromDays(18.0 / 24).toQDateTime()});
    }
    int audited = 0;
    // Counts audit records through the hook, to tell whether a run wrote anything.
    site.modules.auditLog().OnLogged = [&](UpdateKind, const QString&, const QString&, const QString&) { ++audited; };
    HeldLocks notes(site.site.path(QStringLiteral("HeldLocks.ini")));
    // Templates, schemes and host are built anew at each call, as a separate run would build them.
    const auto synchData = [&] {
        db::SiteTemplates templates(site.modules);
        engine::DayRecalcJobOptions options;
        options.payField = site.paths().PayField();
        SiteSynchHost host(site.modules, notes, site.messages, site.clock,
                           DayRecalculation(site.modules, engine::LoadOvertimeSchemes(templates), options, site.messages));
        std::vector<SynchEntry> list = {{QStringLiteral("1001"), date(4), date(4)}, {QStringLiteral("1001"), date(5), date(4)}};
        bool busy = false;
        const SynchRunResult run = SynchData(list, host, busy);
        EXPECT_TRUE(run.errorText.isEmpty()) << run.errorText.toStdString();
        // Both entries count as done in either run, even when the second changes nothing.
        EXPECT_EQ(run.done, 2);
    };
    synchData();
    // The first run must write, so a zero count later means nothing changed rather than a hook
    // that never fires.
    EXPECT_GT(audited, 0);
    ASSERT_TRUE(OpenEmployeeDatabase(site.modules, QStringLiteral("EMP1")));
    const QString week = QStringLiteral("select cast(NOT1 as integer) || '/' || cast(NWEEKHOURS as integer) from tempWork "
                                        "where STAFFNO = '1001'");
    // NOT1 and NWEEKHOURS after the first run, the baseline that the second run must leave
    // unchanged.
    const QString totals = site.scalar(connection::Employee, week).toString();

    audited = 0;
    synchData();
    EXPECT_EQ(audited, 0);
    ASSERT_TRUE(OpenEmployeeDatabase(site.modules, QStringLiteral("EMP1")));
    EXPECT_EQ(site.scalar(connection::Employee, week).toString(), totals);
    // No lock row is left in the table after both runs.
    EXPECT_EQ(site.scalar(connection::Employee, QStringLiteral("select count(*) from TLock")).toInt(), 0);
    EXPECT_TRUE(notes.held().empty());
}

// An employee database that is not where the database list says (moved away
// by an administrator) holds back its own employee only: the others queued
// behind it are recalculated, and once it is back its entry is too.
TEST(SiteSynchHost, AnEmployeeDatabaseThatDoesNotOpenHoldsBackOnlyItsOwnEntries)
{
    DbSite site(true);
    site.modules.currentUser = QStringLiteral("Pendrel");
    HeldLocks notes(site.site.path(QStringLiteral("HeldLocks.ini")));
    QStringList recalculated;
    SiteSynchHost host(site.modules, notes, site.messages, site.clock, [&](const SynchEntry& entry) {
        recalculated << entry.staffNo;
        return RecalcOutcome();
    });
    // The EMP2 folder is renamed aside so it cannot be opened, and renamed back before the second
    // run.
    const QString emp2 = site.site.layout().employeeFolder(QStringLiteral("EMP2"));
    QDir data;
    ASSERT_TRUE(data.rename(emp2, emp2.chopped(1) + QStringLiteral(".moved")));
    // 1001 and 1002 are in EMP1, 1007 in EMP2; the walk takes 1002 first.
    std::vector<SynchEntry> list = {{QStringLiteral("1001"), date(5), date(4)},
                                    {QStringLiteral("1007"), date(5), date(4)},
                                    {QStringLiteral("1002"), date(5), date(4)}};
    bool busy = false;
    const SynchRunResult run = SynchData(list, host, busy);
    // The EMP1 entries are done even though 1007 of EMP2 sits between them in the list.
    EXPECT_EQ(recalculated, QStringList({"1002", "1001"}));
    EXPECT_EQ(list, (std::vector<SynchEntry>{{QStringLiteral("1007"), date(5), date(4)}}));
    // The failure is still reported in errorText while EMP2's entry waits.
    EXPECT_TRUE(run.errorText.contains(QStringLiteral("the entries of EMP2 stay queued"))) << run.errorText.toStdString();

    ASSERT_TRUE(data.rename(emp2.chopped(1) + QStringLiteral(".moved"), emp2));
    recalculated.clear();
    // With the same host, the next run tries EMP2 again and now recalculates 1007.
    const SynchRunResult next = SynchData(list, host, busy);
    EXPECT_EQ(recalculated, QStringList({"1007"}));
    EXPECT_TRUE(list.empty());
    EXPECT_TRUE(next.errorText.isEmpty()) << next.errorText.toStdString();
}
