/*
 * Tests AddActionItem, which inserts a row into the central database's ACTITEMS table. It also
 * removes old rows that were acted on, and reports a failed insert to the message log instead of
 * throwing. DbSite supplies the databases, a settable clock, the module set and the message log.
 */
#include "app/AuditLog.h"
#include "db/ActionItems.h"
#include "db/Connections.h"
#include "support/DbSite.h"

#include <QFile>
#include <QSqlQuery>
#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::db;
using namespace pendrel::testing;

TEST(AddActionItem, WritesARowForTheSuitesOtherPrograms)
{
    DbSite site;
    site.clock.set(*DateTime::fromDateAndTime(2024, 3, 5, 9, 30));
    // The last argument is the solution number: 0 leaves ISOLUTION null, while 4 is stored as
    // given.
    AddActionItem(site.modules, QStringLiteral("No"), QStringLiteral("Pendrel Started at 05/03/2024 09:30"), 0);
    AddActionItem(site.modules, QStringLiteral("Yes"), QStringLiteral("Unable to determine events for : 1001"), 4);

    QSqlQuery query(site.database(connection::Central));
    // Every row is stamped with the product Kelvra, and IKEY rises with each call.
    ASSERT_TRUE(query.exec(QStringLiteral("select APRODUCT, IKEY, LACTREQ, MMESSAGE, DEVENT, ISOLUTION from ACTITEMS order by IKEY")));
    ASSERT_TRUE(query.next());
    EXPECT_EQ(query.value(0).toString(), QStringLiteral("Kelvra"));
    const int firstKey = query.value(1).toInt();
    EXPECT_EQ(query.value(2).toString(), QStringLiteral("No"));
    // MMESSAGE is read back as bytes and decoded as UTF-8.
    EXPECT_EQ(QString::fromUtf8(query.value(3).toByteArray()), QStringLiteral("Pendrel Started at 05/03/2024 09:30"));
    // DEVENT takes the fake clock's time, not the wall clock's.
    EXPECT_EQ(query.value(4).toDateTime(), QDateTime(QDate(2024, 3, 5), QTime(9, 30)));
    EXPECT_TRUE(query.value(5).isNull()) << "solution 0 leaves ISOLUTION empty";
    ASSERT_TRUE(query.next());
    EXPECT_GT(query.value(1).toInt(), firstKey);
    EXPECT_EQ(query.value(2).toString(), QStringLiteral("Yes"));
    EXPECT_EQ(query.value(5).toInt(), 4);

    // The audit log records changes of hours, weeks and exceptions only.
    EXPECT_FALSE(QFile::exists(site.modules.auditLog().LogFileName()));
}

TEST(AddActionItem, RemovesActedOnItemsOlderThan30Days)
{
    DbSite site;
    site.clock.set(*DateTime::fromDateAndTime(2024, 3, 31, 12, 0));
    // The helper inserts rows directly, bypassing AddActionItem, so each row's LACTREQ and date
    // can be chosen.
    const auto add = [&](const char* actReq, QDate day) {
        site.exec(connection::Central,
                  QStringLiteral("insert into ACTITEMS (APRODUCT, IKEY, LACTREQ, DEVENT) values ('Kelvra', ?, ?, ?)"),
                  {site.modules.NextSystemNumber(), QString::fromLatin1(actReq), QDateTime(day, QTime(10, 0))});
    };
    // With the clock at 31 March 2024, 20 February is 40 days back, past the limit, while 15 March
    // is 16 days back. The TRUE spelling shows the acted-on check ignores case.
    add("True", QDate(2024, 2, 20));  // acted on, old: removed
    add("TRUE", QDate(2024, 3, 15));  // acted on, recent: kept
    add("Yes", QDate(2024, 1, 1));    // still open: kept
    AddActionItem(site.modules, QStringLiteral("No"), QStringLiteral("Clocks Checked at 31/03/2024 12:00"), 0);
    // Three rows remain: the recent acted-on row, the open one, and the row just added.
    EXPECT_EQ(site.scalar(connection::Central, QStringLiteral("select count(*) from ACTITEMS")).toInt(), 3);
}

TEST(AddActionItem, AFailureIsSwallowedAndGoesToTheMessageLog)
{
    DbSite site;
    // Dropping the table makes the insert fail. The call must still return normally, write one
    // message naming the item in brackets, and leave nothing pending in the audit log.
    site.exec(connection::Central, QStringLiteral("drop table ACTITEMS"));
    AddActionItem(site.modules, QStringLiteral("No"), QStringLiteral("Clocks Checked at 05/03/2024 09:30"), 0);
    EXPECT_EQ(site.modules.auditLog().pendingCount(), 0);
    ASSERT_EQ(site.messages.lines().size(), 1);
    EXPECT_TRUE(site.messages.lines()[0].startsWith(QStringLiteral("Action item not written: ")));
    EXPECT_TRUE(site.messages.lines()[0].endsWith(QStringLiteral("(Clocks Checked at 05/03/2024 09:30)")));
}
