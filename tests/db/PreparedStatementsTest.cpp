// Statements prepared once per connection: the driver runs a statement in
// the connection's current transaction, and the units of work leave the
// statements they prepared with the connection for the next one.
#include "db/Connections.h"
#include "db/UnitOfWork.h"
#include "app/Error.h"
#include "support/DbSite.h"

#include <QSqlError>
#include <QSqlQuery>
#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::testing;

namespace {

const QString Connection = db::connection::GlobalWork;
const QString Insert = QStringLiteral("insert into REUSE_TEST (ID, NAME) values (?, ?)");
const QString Count = QStringLiteral("select count(*) from REUSE_TEST where ID = ?");

class PreparedStatements : public ::testing::Test {
protected:
    void SetUp() override
    {
        site.exec(Connection, QStringLiteral("create table REUSE_TEST (ID integer not null primary key, NAME varchar(20))"));
    }
    int rows(int id)
    {
        return site.scalar(Connection, QStringLiteral("select count(*) from REUSE_TEST where ID = ?"), {id}).toInt();
    }
    QString qtName() { return site.database(Connection).connectionName(); }

    DbSite site;
};

} // namespace

TEST_F(PreparedStatements, AStatementPreparedInOneTransactionRunsInTheConnectionsLaterOnes)
{
    QSqlDatabase db = site.database(Connection);
    QSqlQuery insert(db);
    ASSERT_TRUE(db.transaction());
    ASSERT_TRUE(insert.prepare(Insert));
    insert.addBindValue(1);
    insert.addBindValue(QStringLiteral("first"));
    ASSERT_TRUE(insert.exec()) << insert.lastError().text().toStdString();
    ASSERT_TRUE(db.commit());

    // The same prepared statement in a second transaction that is rolled
    // back: the row goes with it (it ran in that transaction, not in one of
    // its own, and not in the ended one, which would fail).
    ASSERT_TRUE(db.transaction());
    insert.addBindValue(2);
    insert.addBindValue(QStringLiteral("second"));
    ASSERT_TRUE(insert.exec()) << insert.lastError().text().toStdString();
    ASSERT_TRUE(db.rollback());
    EXPECT_EQ(rows(1), 1);
    EXPECT_EQ(rows(2), 0);

    // Outside any transaction it runs in one of its own, committed at once.
    insert.addBindValue(3);
    insert.addBindValue(QStringLiteral("third"));
    ASSERT_TRUE(insert.exec()) << insert.lastError().text().toStdString();
    EXPECT_EQ(rows(3), 1);
}

TEST_F(PreparedStatements, UnitsOfWorkOnAConnectionShareTheStatementsTheyPrepared)
{
    {
        db::UnitOfWork unit(site.modules, Connection);
        unit.run(Insert, {1, QStringLiteral("first")});
        unit.commit();
        EXPECT_TRUE(unit.statements()->isEmpty()) << "left with the connection at the commit";
    }
    db::UnitOfWork unit(site.modules, Connection);
    ASSERT_TRUE(unit.statements()->contains(Insert)) << "taken up by the next transaction on the connection";
    const QSqlResult* prepared = unit.statements()->value(Insert).result();
    unit.run(Insert, {2, QStringLiteral("second")});
    EXPECT_EQ(unit.statements()->value(Insert).result(), prepared) << "run without preparing it again";
    QSqlQuery& count = unit.run(Count, {2});
    ASSERT_TRUE(count.next());
    EXPECT_EQ(count.value(0).toInt(), 1) << "the unit reads its own row";
    unit.rollback();
    EXPECT_EQ(rows(1), 1);
    EXPECT_EQ(rows(2), 0) << "the reused statement wrote in the rolled-back transaction";

    // A statement that fails leaves the cache; the unit goes on with the others.
    unit.run(Insert, {4, QStringLiteral("fourth")});
    EXPECT_THROW(unit.run(Insert, {4, QStringLiteral("again")}), Error);
    EXPECT_FALSE(unit.statements()->contains(Insert));
    unit.run(Insert, {5, QStringLiteral("fifth")});
    unit.commit();
    EXPECT_EQ(rows(4), 1);
    EXPECT_EQ(rows(5), 1);

    // Closing the connection drops them.
    db::Connections& connections = site.modules.connections();
    const QString name = qtName();
    ASSERT_FALSE(connections.takeStatements(name).isEmpty());
    {
        db::UnitOfWork again(site.modules, Connection);
        again.run(Count, {5});
        again.commit();
    }
    connections.close(Connection);
    EXPECT_TRUE(connections.takeStatements(name).isEmpty());
    EXPECT_EQ(rows(5), 1) << "the connection opens again";
}
