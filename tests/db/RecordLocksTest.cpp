/*
 * Checks record locks kept as rows of TLock in the employee database: checking, setting and
 * removing a lock, and finding or removing only the locks held by other users. Before each test
 * the fixture opens EMP1 on the Employee connection, where the lock rows live. A second connection
 * plays another program that writes a lock row directly, which lets a test check that our set and
 * remove leave the other user's row in place. Failures are shown through the operator interface
 * and count as not locked.
 */
#include "db/Connections.h"
#include "db/EmployeeDatabases.h"
#include "db/RecordLocks.h"
#include "support/DbSite.h"

#include <QSqlQuery>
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
    // The values are lock kind, record and user, in that order. A lock of kind "-ALL-" on 1234
    // locks it for every lock id, the empty one included, and reports admin; record 9999 stays
    // unlocked with an empty user.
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
    // Removing a lock that is no longer there still counts as success, and neither this test nor
    // the previous steps show any message.
    EXPECT_TRUE(RemoveLock(site.modules, QStringLiteral("1001"), WorkWeekLock)) << "removing a missing lock succeeds";
    EXPECT_TRUE(site.operatorInterface.shown.isEmpty());
}

TEST_F(RecordLocksTest, AFailureIsShownAndCountsAsNotLocked)
{
    // With the table gone, each call fails: the check reads as not locked, the set returns false,
    // and each shows one message as title, a bar, then the text.
    site.exec(connection::Employee, QStringLiteral("drop table TLock"));
    EXPECT_FALSE(IsLocked(site.modules, QStringLiteral("1001"), WorkWeekLock).locked);
    EXPECT_FALSE(SetLock(site.modules, QStringLiteral("1001"), WorkWeekLock, QStringLiteral("Pendrel")));
    ASSERT_EQ(site.operatorInterface.shown.size(), 2);
    EXPECT_TRUE(site.operatorInterface.shown[0].startsWith(QStringLiteral("Tolvex Data Centre|Error in retrieving lock status\n\r")));
    EXPECT_TRUE(site.operatorInterface.shown[1].startsWith(QStringLiteral("Tolvex Data Centre|Error in setting record lock")));
}

namespace {

// A client program on its own connection to the employee database.
class ClientConnection {
public:
    // Opens a second QIBASE connection, named "lock-client", to the same file as SYSDBA; m_open
    // keeps whether the open succeeded.
    explicit ClientConnection(const QString& file)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), name());
        db.setDatabaseName(file);
        db.setUserName(QStringLiteral("SYSDBA"));
        m_open = db.open();
    }
    // The QSqlDatabase handles in the constructor and in exec are locals that are already gone
    // here, so removeDatabase finds the connection no longer in use.
    ~ClientConnection() { QSqlDatabase::removeDatabase(name()); }
    static QString name() { return QStringLiteral("lock-client"); }
    bool isOpen() const { return m_open; }
    // Binds the values by position and returns only the result of exec, so a failed prepare also
    // shows up as false.
    bool exec(const QString& sql, const QVariantList& values = {})
    {
        QSqlQuery query(QSqlDatabase::database(name()));
        query.prepare(sql);
        for (const QVariant& value : values)
            query.addBindValue(value);
        return query.exec();
    }

private:
    bool m_open = false;
};

} // namespace

TEST_F(RecordLocksTest, AClientLockTakenBetweenOurCheckAndOurInsertSurvives)
{
    const QString staff = QStringLiteral("1001");
    {
        ClientConnection client(site.database(connection::Employee).databaseName());
        ASSERT_TRUE(client.isOpen());
        ASSERT_FALSE(IsLocked(site.modules, staff, WorkWeekLock).locked);
        // The client takes the week between our check and our insert.
        ASSERT_TRUE(client.exec(QStringLiteral("insert into TLock values (?, ?, ?)"), {WorkWeekLock, staff, QStringLiteral("MARY")}));
        // The set still succeeds after the client's insert, adding our own row next to MARY's;
        // OtherLockHolder then names MARY, and RemoveOwnLock deletes only the Pendrel row.
        ASSERT_TRUE(SetLock(site.modules, staff, WorkWeekLock, QStringLiteral("Pendrel")));
        EXPECT_EQ(OtherLockHolder(site.modules, staff, WorkWeekLock, QStringLiteral("Pendrel")), QStringLiteral("MARY"));
        EXPECT_TRUE(RemoveOwnLock(site.modules, staff, WorkWeekLock, QStringLiteral("Pendrel")));
    }
    // After the client is gone, one row for 1001 remains, and it belongs to MARY.
    EXPECT_EQ(site.scalar(connection::Employee, QStringLiteral("select count(*) from TLock where ALockRecord = ?"), {staff}).toInt(), 1);
    EXPECT_EQ(IsLocked(site.modules, staff, WorkWeekLock).user, QStringLiteral("MARY"));
    // Alone, our own row is the only one and nobody else holds the record.
    EXPECT_TRUE(SetLock(site.modules, QStringLiteral("1002"), WorkWeekLock, QStringLiteral("Pendrel")));
    // Our row is the only one for 1002, so there is no other holder.
    EXPECT_FALSE(OtherLockHolder(site.modules, QStringLiteral("1002"), WorkWeekLock, QStringLiteral("Pendrel")).has_value());
    EXPECT_TRUE(site.operatorInterface.shown.isEmpty());
}
