#include "app/Error.h"
#include "db/Connections.h"
#include "db/JobGate.h"

#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::db;

namespace {

// The connections member is declared before the gate, so it is built first and can be handed to
// the gate. start logs a job's name in ran only when the job actually runs, and report collects
// the text of failing jobs.
struct GateFixture {
    Connections connections{QStringLiteral("gate-test ")};
    JobGate gate{connections};
    QStringList ran;
    QStringList reported;
    GateFixture()
    {
        gate.report = [this](const QString& text) { reported << text; };
    }
    JobGate::Start start(const QString& job, JobGate::Needs needs = JobGate::Needs::NoOpenTransaction)
    {
        return gate.startOrWait(job, needs, [this, job] { ran << job; });
    }
};

} // namespace

TEST(JobGate, AJobWaitsForTheOpenTransactionsAndRunsOnceAfterThem)
{
    GateFixture f;
    EXPECT_EQ(f.start(QStringLiteral("free")), JobGate::Start::Now);
    f.gate.transactionBegan();
    f.gate.transactionBegan();
    EXPECT_EQ(f.start(QStringLiteral("buzzer")), JobGate::Start::Waiting);
    // The same name again is not queued twice: it runs only once later.
    EXPECT_EQ(f.start(QStringLiteral("buzzer")), JobGate::Start::AlreadyWaiting);
    EXPECT_EQ(f.start(QStringLiteral("door")), JobGate::Start::Waiting);
    f.gate.transactionEnded();
    // After one of the two ends, one transaction is still open, so runWaiting runs nothing.
    f.gate.runWaiting();
    EXPECT_TRUE(f.ran.isEmpty()) << "one transaction is still open";
    f.gate.transactionEnded();
    f.gate.runWaiting();
    EXPECT_EQ(f.ran, (QStringList{QStringLiteral("buzzer"), QStringLiteral("door")})) << "in the order they began to wait";
    f.gate.runWaiting();
    EXPECT_EQ(f.ran.size(), 2);
    // The extra end does not leave the count low enough to cancel the next begin: after it, a job
    // must wait again.
    f.gate.transactionEnded(); // one end too many does not open the gate for the next transaction
    f.gate.transactionBegan();
    EXPECT_EQ(f.start(QStringLiteral("door")), JobGate::Start::Waiting);
}

TEST(JobGate, AJobThatRunsNowDropsItsWait)
{
    GateFixture f;
    f.gate.transactionBegan();
    EXPECT_EQ(f.start(QStringLiteral("door")), JobGate::Start::Waiting);
    f.gate.transactionEnded();
    // A name that was waiting and now starts with nothing open runs at once and leaves the queue.
    EXPECT_EQ(f.start(QStringLiteral("door")), JobGate::Start::Now);
    EXPECT_FALSE(f.gate.isWaiting(QStringLiteral("door")));
    f.gate.runWaiting();
    EXPECT_TRUE(f.ran.isEmpty()) << "it ran where it was started, not a second time";
}

TEST(JobGate, AHeldConnectionKeepsOnlyTheJobsThatNeedItFree)
{
    GateFixture f;
    f.connections.hold(connection::Employee);
    // The default need is no open transaction, so a held connection does not stop this job.
    EXPECT_EQ(f.start(QStringLiteral("door")), JobGate::Start::Now);
    EXPECT_EQ(f.start(QStringLiteral("access"), JobGate::Needs::NoHeldConnections), JobGate::Start::Waiting);
    f.gate.runWaiting();
    EXPECT_TRUE(f.ran.isEmpty());
    f.connections.release(connection::Employee);
    f.gate.runWaiting();
    EXPECT_EQ(f.ran, QStringList{QStringLiteral("access")});
}

TEST(JobGate, AFailingJobIsReportedAndTheOthersRun)
{
    GateFixture f;
    f.gate.transactionBegan();
    // The failing job is queued ahead of door, so door runs after the failure has been reported.
    f.gate.startOrWait(QStringLiteral("failing"), JobGate::Needs::NoOpenTransaction,
                       [] { throw Error(QStringLiteral("the door table is gone")); });
    f.start(QStringLiteral("door"));
    f.gate.transactionEnded();
    f.gate.runWaiting();
    EXPECT_EQ(f.reported, QStringList{QStringLiteral("the door table is gone")});
    EXPECT_EQ(f.ran, QStringList{QStringLiteral("door")});
}

// A waiting job that opens and commits a transaction of its own runs the
// gate again from its commit: the other waiting jobs do not run inside it.
TEST(JobGate, RunningTheWaitingJobsIsNotReentered)
{
    GateFixture f;
    f.gate.transactionBegan();
    // Inside the job, the gate is free and runWaiting is called again, yet door only runs after
    // "access ends", from the outer runWaiting.
    f.gate.startOrWait(QStringLiteral("access"), JobGate::Needs::NoOpenTransaction, [&f] {
        f.ran << QStringLiteral("access");
        f.gate.transactionBegan();
        f.gate.transactionEnded();
        f.gate.runWaiting();
        f.ran << QStringLiteral("access ends");
    });
    f.start(QStringLiteral("door"));
    f.gate.transactionEnded();
    f.gate.runWaiting();
    EXPECT_EQ(f.ran, (QStringList{QStringLiteral("access"), QStringLiteral("access ends"), QStringLiteral("door")}));
}
