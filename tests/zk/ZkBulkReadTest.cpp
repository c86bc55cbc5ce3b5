/*
 * Tests reading a unit's attendance log in bulk from a simulated unit, over TCP and over UDP. Each
 * test starts a ZkTestUnit simulator on a local port and adds faults to it from ZkFault strings.
 * It points a ZkUnit at the simulator through settingsFor, then checks both what the unit hands
 * back and the command codes the simulator logged. The cases cover chunks dropped and asked for
 * again, units that refuse the bulk read, a lossy UDP link, a reset in the middle of a read, and a
 * second connect attempted while a job waits for its reply.
 */
#include "ZkTestUnit.h"

#include "support/FakeClock.h"
#include "zk/ZkUnit.h"

#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::testing;
using namespace pendrel::zk;
using unitsim::ZkFault;

namespace {

// The test parameter is the transport. Every test gets its own event pump, a fake clock fixed at a
// set start, in-memory transport state and a unit built on all three.
class ZkBulkRead : public ::testing::TestWithParam<TransportKind> {
protected:
    // Reads the whole log and compares every record with the generated one.
    void readAndCompare(ZkTestUnit& sim, int expected)
    {
        // settingsFor is asked for the settings of any address and unit number, so this lambda
        // fixes the session for the whole test; the transport is taken from the test parameter.
        const TransportKind kind = GetParam();
        unit.settingsFor = [kind](const QString&, int) {
            UnitSettings s;
            s.session = ZkTestUnit::quickSettings(transportFor(kind));
            // With a 400 ms chunk wait, a chunk the simulator drops is asked for again after a
            // short silence, which the dropped-chunk test relies on.
            s.session.chunkTimeoutMs = 400;
            return s;
        };
        // The collected lines are printed when the load fails and are searched for "ErrorNo" by
        // the dropped-chunk test.
        unit.debugLine = [this](const QString& line) { debug.append(line); };
        ASSERT_TRUE(unit.NetConnect("127.0.0.1", sim.port));
        ASSERT_TRUE(unit.LoadLogBuffer(1)) << debug.join("\n").toStdString();
        // The simulator's own log is the reference. The size check makes sure the loop below
        // compares against the full set.
        const auto log = sim.sim.data().log;
        ASSERT_EQ(log.size(), expected);
        int i = 0;
        QString id;
        int verify, inOut, y, mo, d, h, mi, s, w;
        // NextLogStr fills the out-parameters and returns false once every record has been handed
        // out; w is read but never compared.
        while (unit.NextLogStr(1, id, verify, inOut, y, mo, d, h, mi, s, w)) {
            // This stops the loop before log[i] could be indexed past the end if the unit returned
            // more records than the simulator holds.
            ASSERT_LT(i, expected);
            const auto& e = log[i++];
            ASSERT_EQ(id.toLatin1(), e.userId) << i;
            // The six time parts are encoded back into the unit's time value and compared with the
            // stored one, so any field that differs shows up.
            ASSERT_EQ(*encodeTime({y, mo, d, h, mi, s}), e.time) << i;
            ASSERT_EQ(verify, e.verify) << i;
            ASSERT_EQ(inOut, e.inOut) << i;
        }
        // A loop that stopped early leaves i below expected.
        EXPECT_EQ(i, expected);
        unit.NetDisconnect();
    }

    QtEventPump pump;
    FakeClock clock{DateTime::fromDateAndTime(2026, 1, 1, 12, 0).value()};
    TransportMemory memory;
    ZkUnit unit{pump, clock, memory};
    QStringList debug;
};

// The number of times one command code appears in the simulator's command list, as an int so it
// compares with int counts.
int count(const QList<quint16>& codes, quint16 code)
{
    return int(codes.count(code));
}

} // namespace

TEST_P(ZkBulkRead, HundredThousandRecords)
{
    ZkTestUnit sim("tft", 200, 100'000);
    readAndCompare(sim, 100'000);
    // The chunk size per transport: 0xFFC0 bytes over TCP and 16 KiB over UDP.
    const int chunkBytes = GetParam() == TransportKind::Tcp ? 0xFFC0 : 16 * 1024;
    // This is ceiling division of 40 bytes per record plus 4 bytes. For example, 4,000,004 bytes
    // over TCP is 61 full chunks of 65472 bytes plus 6,212 bytes, which gives 62. Over UDP it is
    // 244 chunks of 16384 plus 2,308 bytes, which gives 245.
    const int chunks = (100'000 * 40 + 4 + chunkBytes - 1) / chunkBytes;
    // One DataReady command per chunk and no more, so a clean read never asks for a chunk twice.
    EXPECT_EQ(count(sim.sim.commandCodes(), cmd::DataReady), chunks);
    // The unit's buffer is freed exactly once, after the whole read.
    EXPECT_EQ(count(sim.sim.commandCodes(), cmd::FreeData), 1);
}

TEST_P(ZkBulkRead, DroppedChunkIsAskedForAgain)
{
    ZkTestUnit sim("tft", 20, 5000);
    // The two faults hit the second and third occurrence of the same request, so the same chunk
    // goes unanswered twice in a row.
    sim.sim.addFault(ZkFault::parse("drop@1504#2").value());
    sim.sim.addFault(ZkFault::parse("drop@1504#3").value());
    readAndCompare(sim, 5000);
    const auto log = sim.sim.commandLog();
    QList<int> unanswered;
    // A DataReady entry with reply code 0 is one the simulator left unanswered; each drop leaves
    // one.
    for (const auto& c : log)
        if (c.command == cmd::DataReady && c.replyCode == 0)
            unanswered.append(c.replyId);
    EXPECT_EQ(unanswered.size(), 2) << "the second chunk was dropped twice and asked for a third time";
    // Retries that succeed are not reported as errors in the debug lines.
    EXPECT_FALSE(debug.join("\n").contains("ErrorNo")) << debug.join("\n").toStdString();
}

TEST_P(ZkBulkRead, ChunkDroppedThreeTimesFailsTheRead)
{
    ZkTestUnit sim("tft", 20, 5000);
    // Three drops in a row, with the chunk wait left as quickSettings gives it, use up the tries
    // for that chunk.
    for (int nth : {2, 3, 4})
        sim.sim.addFault(ZkFault::parse(QString("drop@1504#%1").arg(nth)).value());
    unit.settingsFor = [kind = GetParam()](const QString&, int) {
        UnitSettings s;
        s.session = ZkTestUnit::quickSettings(transportFor(kind));
        return s;
    };
    ASSERT_TRUE(unit.NetConnect("127.0.0.1", sim.port));
    EXPECT_FALSE(unit.LoadLogBuffer(1));
    // The failed read reports error::ReadWrite, while FreeData is still sent once.
    EXPECT_EQ(unit.errorCode(), error::ReadWrite);
    EXPECT_EQ(count(sim.sim.commandCodes(), cmd::FreeData), 1) << "the unit's buffer is freed after a failure too";
}

TEST_P(ZkBulkRead, UnitsThatRefuseTheBulkReadAreReadDirectly)
{
    // The "nobulk" simulator refuses the bulk read. The unit then sends DataWithBuffer once and
    // AttLogRead once, never DataReady, and still reads all 2000 records.
    ZkTestUnit sim("nobulk", 20, 2000);
    readAndCompare(sim, 2000);
    const auto codes = sim.sim.commandCodes();
    EXPECT_EQ(count(codes, cmd::DataWithBuffer), 1);
    EXPECT_EQ(count(codes, cmd::AttLogRead), 1);
    EXPECT_EQ(count(codes, cmd::DataReady), 0);
}

TEST(ZkBulkReadUdp, LossyLinkStillReadsEverything)
{
    QtEventPump pump;
    FakeClock clock{DateTime::fromDateAndTime(2026, 1, 1, 12, 0).value()};
    TransportMemory memory;
    ZkUnit unit(pump, clock, memory);
    ZkTestUnit sim("udponly", 20, 20'000);
    sim.sim.addFault(ZkFault::parse("udploss=20").value()); // 2% of data datagrams lost
    unit.settingsFor = [](const QString&, int) {
        UnitSettings s;
        s.session = ZkTestUnit::quickSettings(TransportSetting::Udp);
        // The short chunk wait and six tries let each lost datagram's chunk be asked for again
        // several times before the read gives up.
        s.session.chunkTimeoutMs = 150;
        s.session.chunkTries = 6;
        return s;
    };
    ASSERT_TRUE(unit.NetConnect("127.0.0.1", sim.port));
    ASSERT_TRUE(unit.LoadLogBuffer(1));
    int n = 0;
    int id, v, io;
    QString text;
    // Only the count is checked here; every one of the 20,000 records must come through.
    while (unit.NextLogTimeText(1, id, v, io, text))
        ++n;
    EXPECT_EQ(n, 20'000);
}

// The suite runs once per transport, and each run is named by transportName.
INSTANTIATE_TEST_SUITE_P(Transports, ZkBulkRead, ::testing::Values(TransportKind::Tcp, TransportKind::Udp),
                         [](const auto& info) { return transportName(info.param).toStdString(); });

// A connection reset in the middle of the read loses nothing: the log stays
// on the unit, the unit is enabled again, and the next run reads it all.
TEST(ZkBulkReadTcp, ResetMidReadThenTheNextRunReadsEverything)
{
    QtEventPump pump;
    FakeClock clock{DateTime::fromDateAndTime(2026, 1, 1, 12, 0).value()};
    TransportMemory memory;
    ZkUnit unit(pump, clock, memory);
    ZkTestUnit sim("tft", 20, 10'000);
    sim.sim.addFault(ZkFault::parse("reset=100000@1504#3").value());
    unit.settingsFor = [](const QString&, int) {
        UnitSettings s;
        s.session = ZkTestUnit::quickSettings(TransportSetting::Tcp);
        return s;
    };
    ASSERT_TRUE(unit.NetConnect("127.0.0.1", sim.port));
    // The unit is disabled before the read, so the test can check that it is enabled again after
    // the reset.
    unit.EnableUnit(1, false);
    EXPECT_FALSE(unit.LoadLogBuffer(1));
    EXPECT_EQ(unit.errorCode(), error::ReadWrite);
    // The reset has dropped the link, so the erase is not sent and reports NotConnected; the log
    // stays on the unit.
    unit.EraseLog(1);
    EXPECT_EQ(unit.errorCode(), error::NotConnected);
    unit.RefreshUnit(1);
    unit.EnableUnit(1, true); // over a new session: the old link is gone
    unit.NetDisconnect();
    // Afterwards the unit is enabled, its session closed, all 10,000 records are still there, and
    // two sessions have been opened in all.
    EXPECT_FALSE(sim.sim.disabled());
    EXPECT_FALSE(sim.sim.sessionOpen());
    EXPECT_EQ(sim.sim.data().log.size(), 10'000);
    EXPECT_EQ(sim.sim.sessionsOpened(), 2);

    ASSERT_TRUE(unit.NetConnect("127.0.0.1", sim.port));
    ASSERT_TRUE(unit.LoadLogBuffer(1));
    int n = 0;
    int id, v, io;
    QString text;
    while (unit.NextLogTimeText(1, id, v, io, text))
        ++n;
    EXPECT_EQ(n, 10'000);
    unit.NetDisconnect();
}

// While a unit job waits for a reply, pending events run; a job they start
// cannot open a second session meanwhile.
TEST(ZkUnitWaits, PendingEventsRunAndASecondSessionIsRefused)
{
    // ScriptedEventPump runs a queued callback on its next pump and counts its pumps in pumps.
    ScriptedEventPump pump;
    FakeClock clock;
    TransportMemory memory;
    ZkUnit unit(pump, clock, memory);
    ZkTestUnit sim;
    // A delay on the time reply keeps GetDeviceTime waiting, so the pump runs while the session is
    // open.
    sim.sim.addFault(ZkFault::parse("delay=120@201").value());
    unit.settingsFor = [](const QString&, int) {
        UnitSettings s;
        s.session = ZkTestUnit::quickSettings(TransportSetting::Tcp);
        return s;
    };
    ASSERT_TRUE(unit.NetConnect("127.0.0.1", sim.port));
    // Both values start as the opposite of what is expected, so a callback that never ran fails
    // the checks below.
    bool secondConnect = true;
    int secondError = 0;
    pump.onNextPump([&] {
        secondConnect = unit.NetConnect("127.0.0.1", sim.port);
        secondError = unit.errorCode();
    });
    int y, mo, d, h, mi, s;
    EXPECT_TRUE(unit.GetDeviceTime(1, y, mo, d, h, mi, s));
    // The pump ran at least once during the wait, and the nested NetConnect was refused with
    // NotConnected without opening a session.
    EXPECT_GT(pump.pumps, 0);
    EXPECT_FALSE(secondConnect);
    EXPECT_EQ(secondError, error::NotConnected);
    EXPECT_EQ(sim.sim.sessionsOpened(), 1);
    unit.NetDisconnect();
}
