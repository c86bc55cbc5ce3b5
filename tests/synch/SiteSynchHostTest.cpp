// "&Synch Data" on a demo site: the day of an employee is recalculated under
// our lock, which is noted while it is held; a client's lock keeps its
// employee's entry queued and survives; the list left is saved for a restart.

#include "app/IniFile.h"
#include "db/Connections.h"
#include "db/EmployeeDatabases.h"
#include "db/RecordLocks.h"
#include "support/DbSite.h"
#include "synch/SiteSynchHost.h"

#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::db;
using namespace pendrel::synch;
using namespace pendrel::testing;

namespace {

DateTime date(int day) { return DateTime::fromDate(2024, 3, day).value(); }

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
    site.modules.currentUser = QStringLiteral("Pendrel");
    ASSERT_TRUE(OpenEmployeeDatabase(site.modules, QStringLiteral("EMP1")));
    site.exec(connection::Employee, QStringLiteral("insert into TLock values (?, ?, ?)"),
              {WorkWeekLock, QStringLiteral("1002"), QStringLiteral("MARY")});
    HeldLocks notes(site.site.path(QStringLiteral("HeldLocks.ini")));
    QStringList recalculated;
    SiteSynchHost host(site.modules, notes, site.messages, site.clock, [&](const SynchEntry& entry) {
        // While the day is recalculated our lock is in the table and noted.
        EXPECT_EQ(lockRows(site, entry.staffNo, QStringLiteral("Pendrel")), 1);
        EXPECT_EQ(notes.held().size(), 1u);
        recalculated << entry.staffNo;
        return RecalcOutcome();
    });
    std::vector<SynchEntry> list = {{QStringLiteral("9999"), date(5), date(4)},
                                    {QStringLiteral("1002"), date(5), date(4)},
                                    {QStringLiteral("1001"), date(5), date(4)}};
    bool busy = false;
    const SynchRunResult run = SynchData(list, host, busy);

    EXPECT_EQ(recalculated, QStringList({"1001"}));
    EXPECT_TRUE(run.errorText.isEmpty()) << run.errorText.toStdString();
    EXPECT_FALSE(busy);
    ASSERT_TRUE(OpenEmployeeDatabase(site.modules, QStringLiteral("EMP1")));
    EXPECT_EQ(lockRows(site, QStringLiteral("1001"), QStringLiteral("Pendrel")), 0);
    EXPECT_EQ(lockRows(site, QStringLiteral("1002"), QStringLiteral("MARY")), 1);
    EXPECT_TRUE(notes.held().empty());
    EXPECT_TRUE(site.messages.lines().contains(
        QStringLiteral("Unable to Synch record 1002 as it is locked by user MARY. Waiting for record to be released")));
    EXPECT_EQ(site.paths().sharedIni(QStringLiteral("SynchList.ini")).readString(SynchMarksSection, "1001"), "0");
    // The entries left are saved where a restart loads them.
    QStringList problems;
    EXPECT_EQ(LoadSynchList(site.paths().quintelIni(), problems), list);
    EXPECT_EQ(list.size(), 2u);
}
