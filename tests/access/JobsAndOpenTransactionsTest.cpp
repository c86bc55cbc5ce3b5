#include "AccessSite.h"
#include "DoorSite.h"
#include "db/UnitOfWork.h"

#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::access;
using namespace pendrel::testing;

// Another job's transaction is open on Global-Work (the clocking writer
// between its commits) when the door check comes: the check waits, and
// runs once a job has committed. A check written inside that transaction
// would go with its rollback.
TEST(JobsAndOpenTransactions, DoorCheckWaitsForTheOpenTransaction)
{
    DoorSite s;
    s.addSchedule(1, 1, QStringLiteral("TUESDAY"), QStringLiteral("07:00"), QStringLiteral("08:00"), ForcedClosed);
    s.site.clock.set(DoorSite::at(2024, 3, 5, 7, 30));
    {
        db::UnitOfWork other(s.site.modules, db::connection::GlobalWork);
        s.doors.CheckDoorModes();
        EXPECT_TRUE(s.messages().contains(QStringLiteral("Delayed Door Mode checker to allow a running job to save its work")));
        s.doors.CheckDoorModes();
        EXPECT_EQ(s.messages().count(QStringLiteral("Delayed Door Mode checker to allow a running job to save its work")), 1)
            << "one line while it waits";
        other.rollback();
    }
    EXPECT_EQ(s.state(1), QStringLiteral("0/0"));
    // The next commit of any job lets the waiting check run.
    db::UnitOfWork next(s.site.modules, db::connection::GlobalWork);
    next.commit();
    EXPECT_EQ(s.state(1), QStringLiteral("2/1")) << s.messages().join(u'\n').toStdString();
    s.simulator->poll();
    s.simulator->poll();
    s.simulator->poll();
    EXPECT_EQ(s.simulator->applied, (QList<QPair<int, int>>{{1, ForcedClosed}})) << "seen by the controller software";
    EXPECT_EQ(s.messages().count(QStringLiteral("Checking Door Access Modes at 05/03/2024 07:30:00")), 1);
}

// The access job started while another job's transaction is open waits,
// and publishes once that job has committed.
TEST(JobsAndOpenTransactions, AccessJobWaitsForTheOpenTransaction)
{
    AccessSite s;
    s.member(1, QStringLiteral("1001"), 2);
    s.rule(1, QStringLiteral("1001"), QStringLiteral("ALL"), true, QStringLiteral("00:00"), QStringLiteral("00:00"), false);
    db::UnitOfWork other(s.site.modules, db::connection::GlobalWork);
    s.access.RunAccessControl();
    EXPECT_TRUE(s.messages().contains(QStringLiteral("Delayed Access Control to allow a running job to save its work")));
    EXPECT_FALSE(s.messages().contains(QStringLiteral("Access Control Started")));
    other.commit();
    EXPECT_EQ(s.published(1), QStringList{QStringLiteral("00001001 0 1 1 0 0")}) << s.messages().join(u'\n').toStdString();
    EXPECT_FALSE(s.messages().contains(QStringLiteral("A problem occured updating Access Control.")));
    EXPECT_EQ(s.messages().count(QStringLiteral("Access Control Finished")), 1);
    EXPECT_FALSE(s.flags.AccessRunning);
}

// A connection held by a job between several employee databases keeps the
// access job (which moves Employee-Server itself) waiting too, but not the
// door check, which writes only Global-Work.
TEST(JobsAndOpenTransactions, HeldEmployeeConnectionKeepsOnlyTheAccessJobWaiting)
{
    AccessSite s;
    s.site.modules.connections().hold(db::connection::Employee);
    s.access.RunAccessControl();
    EXPECT_FALSE(s.messages().contains(QStringLiteral("Access Control Started")));
    s.doors.CheckDoorModes();
    EXPECT_TRUE(s.messages().contains(QStringLiteral("Checking Door Access Modes at 04/03/2024 10:00:00")));
    s.site.modules.connections().release(db::connection::Employee);
    db::UnitOfWork next(s.site.modules, db::connection::GlobalWork);
    next.commit();
    EXPECT_EQ(s.messages().count(QStringLiteral("Access Control Started")), 1);
}
