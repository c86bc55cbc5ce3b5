// Locks left behind by a process that ended while holding them are removed
// at the next start, and nobody else's lock goes with them.

#include "db/Connections.h"
#include "db/EmployeeDatabases.h"
#include "db/RecordLocks.h"
#include "support/DbSite.h"
#include "synch/HeldLocks.h"

#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::db;
using namespace pendrel::synch;
using namespace pendrel::testing;

TEST(HeldLocks, LocksOfAnEndedRunAreRemovedAtStartUpAndClientsKeepTheirs)
{
    DbSite site;
    ASSERT_TRUE(OpenEmployeeDatabase(site.modules, QStringLiteral("EMP1")));
    HeldLocks notes(site.site.path(QStringLiteral("HeldLocks.ini")));
    // The run noted and set its lock, then ended before removing it.
    notes.remember({QStringLiteral("EMP1"), QStringLiteral("1001"), QStringLiteral("Pendrel")});
    ASSERT_TRUE(SetLock(site.modules, QStringLiteral("1001"), WorkWeekLock, QStringLiteral("Pendrel")));
    site.exec(connection::Employee, QStringLiteral("insert into TLock values (?, ?, ?)"),
              {WorkWeekLock, QStringLiteral("1002"), QStringLiteral("MARY")});
    // A note of a database that does not open stays for the next start.
    notes.remember({QStringLiteral("NOSUCH"), QStringLiteral("1003"), QStringLiteral("Pendrel")});

    const QStringList problems = ReleaseHeldLocks(site.modules, notes, WorkWeekLock);

    ASSERT_TRUE(OpenEmployeeDatabase(site.modules, QStringLiteral("EMP1")));
    EXPECT_FALSE(IsLocked(site.modules, QStringLiteral("1001"), WorkWeekLock).locked);
    EXPECT_EQ(IsLocked(site.modules, QStringLiteral("1002"), WorkWeekLock).user, QStringLiteral("MARY"));
    EXPECT_EQ(notes.held(), std::vector<HeldLocks::Held>({{QStringLiteral("NOSUCH"), QStringLiteral("1003"),
                                                           QStringLiteral("Pendrel")}}));
    ASSERT_EQ(problems.size(), 1);
    EXPECT_TRUE(problems[0].contains(QStringLiteral("1003 in NOSUCH"))) << problems[0].toStdString();
}
