#include "db/Connections.h"
#include "db/EmployeeDatabases.h"
#include "db/RecordLocks.h"
#include "support/DbSite.h"

#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::db;
using namespace pendrel::testing;

namespace {

class RecordLocksTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(OpenEmployeeDatabase(site.modules, QStringLiteral("EMP1"))); }
    DbSite site;
};

} // namespace

TEST_F(RecordLocksTest, ALockOfAnyKindLocksTheRecordForEveryKind)
{
    site.exec(connection::Employee, QStringLiteral("insert into TLock values (?, ?, ?)"),
              {QStringLiteral("-ALL-"), QStringLiteral("1234"), QStringLiteral("admin")});
    struct Case {
        const char *record, *lockId;
        bool locked;
    };
    for (const Case c : {Case{"1234", "frmEmpWork", true}, Case{"1234", "", true}, Case{"1234", "other", true},
                         Case{"9999", "frmEmpWork", false}}) {
        const LockState state = IsLocked(site.modules, QString::fromLatin1(c.record), QString::fromLatin1(c.lockId));
        EXPECT_EQ(state.locked, c.locked) << c.record << "/" << c.lockId;
        EXPECT_EQ(state.user, c.locked ? QStringLiteral("admin") : QString());
    }
}

TEST_F(RecordLocksTest, SetAndRemoveAWorkWeekLock)
{
    EXPECT_FALSE(IsLocked(site.modules, QStringLiteral("1001"), WorkWeekLock).locked);
    EXPECT_TRUE(SetLock(site.modules, QStringLiteral("1001"), WorkWeekLock, QStringLiteral("Pendrel")));
    EXPECT_EQ(IsLocked(site.modules, QStringLiteral("1001"), WorkWeekLock).user, QStringLiteral("Pendrel"));
    EXPECT_FALSE(IsLocked(site.modules, QStringLiteral("1002"), WorkWeekLock).locked);
    EXPECT_TRUE(RemoveLock(site.modules, QStringLiteral("1001"), WorkWeekLock));
    EXPECT_FALSE(IsLocked(site.modules, QStringLiteral("1001"), WorkWeekLock).locked);
    EXPECT_TRUE(RemoveLock(site.modules, QStringLiteral("1001"), WorkWeekLock)) << "removing a missing lock succeeds";
    EXPECT_TRUE(site.operatorInterface.shown.isEmpty());
}

TEST_F(RecordLocksTest, AFailureIsShownAndCountsAsNotLocked)
{
    site.exec(connection::Employee, QStringLiteral("drop table TLock"));
    EXPECT_FALSE(IsLocked(site.modules, QStringLiteral("1001"), WorkWeekLock).locked);
    EXPECT_FALSE(SetLock(site.modules, QStringLiteral("1001"), WorkWeekLock, QStringLiteral("Pendrel")));
    ASSERT_EQ(site.operatorInterface.shown.size(), 2);
    EXPECT_TRUE(site.operatorInterface.shown[0].startsWith(QStringLiteral("Tolvex Data Centre|Error in retrieving lock status\n\r")));
    EXPECT_TRUE(site.operatorInterface.shown[1].startsWith(QStringLiteral("Tolvex Data Centre|Error in setting record lock")));
}
