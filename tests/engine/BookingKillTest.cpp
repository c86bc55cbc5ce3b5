// A process booking pairs is killed at random points: afterwards every
// pair is either booked whole (its event, its day row, its week) or not at
// all, as the database shows it.
#include "ClockingSite.h"
#include "db/Connections.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::testing;

// Twenty child processes are started, each given the site root and an offset of run * 200. Each
// child is killed with SIGKILL after a random pause once it has printed something. The SQL checks
// that follow then look for any half-written booking in the employee database.
TEST(BookingKill, EveryPairIsBookedWholeOrNotAtAll)
{
    ClockingSite site;
    // This process holds no open connection while the children write to the same database.
    site.modules.connections().closeAll();
    // A fixed seed makes the sequence of pauses repeat from one run to the next.
    QRandomGenerator random(20240304);
    int killedWhileBooking = 0;
    for (int run = 0; run < 20; ++run) {
        QProcess child;
        child.start(QStringLiteral(ENGINE_KILL_CHILD), {site.site.root(), QString::number(run * 200)});
        ASSERT_TRUE(child.waitForStarted(10000));
        ASSERT_TRUE(child.waitForReadyRead(30000)) << child.readAllStandardError().toStdString();
        // bounded(400) yields 0 to 399, so each pause lasts 20 to 419 ms.
        QThread::msleep(20 + random.bounded(400));
        if (child.state() == QProcess::Running)
            ++killedWhileBooking;
        ::kill(pid_t(child.processId()), SIGKILL);
        child.waitForFinished(10000);
    }
    // Every child must still be running when it is killed; otherwise that run would check a
    // finished process and not an interrupted one.
    EXPECT_EQ(killedWhileBooking, 20);

    // The helper expects the query to count zero rows and labels any failure with the given
    // description.
    const auto none = [&](const char* what, const char* sql) {
        EXPECT_EQ(site.employeeValue(QString::fromLatin1(sql)).toInt(), 0) << what;
    };
    const int booked = site.employeeValue(QStringLiteral("select count(*) from TEMPHRS")).toInt();
    EXPECT_GT(booked, 0) << "pairs were booked";
    RecordProperty("pairs_booked", booked);
    // Each pair is booked as a 510-minute event, so an event of any other length shows a partial
    // write.
    none("an event of another length",
         "select count(*) from TEMPHRS where IEVENTMINS <> 510");
    none("a day booked twice",
         "select count(*) from (select STAFFNO, DEVENT from TEMPHRS group by STAFFNO, DEVENT having count(*) > 1)");
    none("an event without its day row",
         "select count(*) from TEMPHRS h where not exists (select 1 from TTPLWEEK w where w.STAFFNO = h.STAFFNO and "
         "w.DDAYOFWEEK = h.DEVENT and w.IACTUALHOURS = h.IEVENTMINS)");
    none("a day row counting an event that is not there",
         "select count(*) from TTPLWEEK w where coalesce(w.IACTUALHOURS, 0) <> 0 and not exists (select 1 from "
         "TEMPHRS h where h.STAFFNO = w.STAFFNO and h.DEVENT = w.DDAYOFWEEK)");
    // Each TEMPWORK week must have exactly seven day rows, and no day row may be left without its
    // week.
    none("a week without all its day rows",
         "select count(*) from TEMPWORK k where (select count(*) from TTPLWEEK w where w.STAFFNO = k.STAFFNO and "
         "w.DWEEKDATE = k.DDATE) <> 7");
    none("day rows without their week",
         "select count(*) from TTPLWEEK w where not exists (select 1 from TEMPWORK k where k.STAFFNO = w.STAFFNO and "
         "k.DDATE = w.DWEEKDATE)");
}
