/*
 * Tests NextSystemNumber, which raises a named counter in the SYSNO table and returns the new
 * value. The tests cover counting up from the stored value, waiting on a row that another
 * connection has locked while still returning distinct, later keys, and the failure path. On
 * failure, after 51 tries each followed by a 100 ms wait, it writes the problem to kelerror.ini
 * under a section named from the clock and returns a random number.
 */
#include "app/IniFile.h"
#include "db/Connections.h"
#include "support/DbSite.h"

#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace pendrel;
using namespace pendrel::db;
using namespace pendrel::testing;

TEST(NextSystemNumber, CountsUpFromTheStoredValue)
{
    DbSite site;
    const int stored = site.scalar(connection::GlobalWork, QStringLiteral("select IUNIQUE from SYSNO")).toInt();
    QSet<int> keys;
    for (int i = 1; i <= 5; ++i) {
        // The counter name "iUnique" reaches the IUNIQUE column despite the difference in case.
        const int key = site.modules.NextSystemNumber(QStringLiteral("iUnique"));
        EXPECT_EQ(key, stored + i);
        keys.insert(key);
    }
    EXPECT_EQ(keys.size(), 5);
}

TEST(NextSystemNumber, WaitsForARowAnotherProgramHoldsAndStillGivesDistinctKeys)
{
    DbSite site;
    const QString file = site.site.path(QStringLiteral("data/global/database.fdb"));
    std::atomic<bool> holding{false};
    std::atomic<int> holderKey{0};
    // Another program takes a key and keeps its transaction open for two seconds.
    std::thread holder([&] {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), QStringLiteral("holder"));
            db.setDatabaseName(file);
            db.setUserName(QStringLiteral("SYSDBA"));
            db.open();
            db.transaction();
            QSqlQuery query(db);
            // This update locks the SYSNO row until the commit two seconds later, so the main
            // thread's calls must wait for it.
            query.exec(QStringLiteral("UPDATE SYSNO SET IUNIQUE = IUNIQUE + 1 RETURNING IUNIQUE"));
            query.next();
            holderKey = query.value(0).toInt();
            query.finish();
            holding = true;
            QThread::sleep(2);
            db.commit();
            db.close();
        }
        // The connection is removed only after the inner block has destroyed its last QSqlDatabase
        // handle, as Qt requires.
        QSqlDatabase::removeDatabase(QStringLiteral("holder"));
    });
    // The main thread waits here until the holder has its key and the lock, so the calls below
    // really do meet a locked row.
    while (!holding)
        QThread::msleep(10);
    QSet<int> keys;
    for (int i = 0; i < 3; ++i)
        keys.insert(site.modules.NextSystemNumber());
    holder.join();
    // The keys with no counter name come after the holder's key, which shows that they use the
    // IUNIQUE counter.
    EXPECT_EQ(keys.size(), 3);
    EXPECT_FALSE(keys.contains(holderKey.load()));
    for (int key : keys)
        EXPECT_GT(key, holderKey.load()) << "keys after the holder's";
}

TEST(NextSystemNumber, After51FailuresRecordsTheProblemAndGivesARandomNumber)
{
    DbSite site;
    // A fixed clock makes the error section's name predictable.
    site.clock.set(*DateTime::fromDateAndTime(2024, 3, 5, 14, 7, 45));
    const int key = site.modules.NextSystemNumber(QStringLiteral("NoSuchCounter"));
    EXPECT_GE(key, 0);
    EXPECT_LE(key, 9'999'999);
    // pump.waitedMs adds up the waits, so 51 tries at 100 ms each come to 5100.
    EXPECT_EQ(site.pump.waitedMs, 51 * 100) << "51 tries, each followed by a 100 ms wait";
    const IniFile errors = site.paths().programIni(QStringLiteral("kelerror.ini"));
    // The section names the date with hours and seconds.
    const QString problem = errors.readString(QStringLiteral("05/03/2024 14:45"), QStringLiteral("problem"));
    EXPECT_TRUE(problem.contains(QStringLiteral("NOSUCHCOUNTER"), Qt::CaseInsensitive)) << problem.toStdString();
}
