/*
 * Runs each simulator fault from a table against one of two unit jobs, over TCP and over UDP, and
 * checks the result and the state the unit is left in. runJob opens a session through a
 * ConnectedUnit guard on a ZkUnitLink. It then either sets the clock and reads it back, or loads,
 * walks and erases the log, and it returns the main step's result and error code. Every case
 * builds a fresh simulator, unit and message log. It then checks the outcome expected for the
 * transport, that the unit ended enabled and closed, that the log was erased exactly when the read
 * succeeded, and how many disconnect lines were logged.
 */
#include "ZkTestUnit.h"

#include "app/MessageLog.h"
#include "support/FakeClock.h"
#include "zk/ZkUnitLink.h"

#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::testing;
using namespace pendrel::zk;
using unitsim::ZkFault;

namespace {

enum class Job { ReadAndEraseLog, SetClock };

// One table row: the fault strings to add, the job to run, and the expected result and error code
// over TCP and over UDP.
struct FaultCase {
    const char* name;
    QStringList faults;
    Job job;
    bool tcpOk;
    int tcpError;
    bool udpOk;
    int udpError;
};

constexpr int Records = 3000; // two chunks over TCP, eight over UDP

// What a unit job does between connecting and disconnecting; the result and
// the error number of its main step.
struct JobResult {
    bool ok = false;
    int error = 0;
};

// recordsRead is only incremented, so the caller must zero it. The error returned belongs to the
// load or clock step, not to the erase.
JobResult runJob(ZkUnitLink& link, quint16 port, Job job, int* recordsRead)
{
    // The guard is given the port first and the address second; when it fails to connect, the job
    // ends with the unit's error code.
    ConnectedUnit connected(link, QString::number(port), QStringLiteral("127.0.0.1"));
    if (!connected)
        return {false, link.unit().errorCode()};
    ZkUnit& unit = link.unit();
    JobResult result;
    if (job == Job::SetClock) {
        int y, mo, d, h, mi, s;
        // Because of &&, the time is read only if setting it succeeded, and errorCode then belongs
        // to whichever call ran last.
        result.ok = unit.SetDeviceClock(1, 2030, 1, 2, 3, 4, 5) && unit.GetDeviceTime(1, y, mo, d, h, mi, s);
        result.error = unit.errorCode();
        return result;
    }
    result.ok = unit.LoadLogBuffer(1);
    result.error = unit.errorCode();
    if (!result.ok)
        return result; // the job ends early; the guard still disconnects
    QString id;
    int v, io, y, mo, d, h, mi, s, w;
    // Every record is walked before the erase, so the log is cleared only after a full read.
    while (unit.NextLogStr(1, id, v, io, y, mo, d, h, mi, s, w))
        ++*recordsRead;
    // The erase's own result is not kept; the test checks for ClearAttLog among the commands
    // instead.
    unit.EraseLog(1);
    return result;
}

// The transport is the only parameter; the fault cases loop inside a single test.
class ZkFaultTable : public ::testing::TestWithParam<TransportKind> {};

} // namespace

// Each fault of the simulator against a job, over TCP and over UDP: the
// job's result and error number, and afterwards the unit enabled, its
// session closed, and its log erased only after a complete read.
TEST_P(ZkFaultTable, EveryFaultEndsWithTheUnitEnabledAndClosed)
{
    // A successful step leaves errorCode at 1, so Ok stands for the error expected after success.
    const int Ok = 1;
    // Most rows expect the same outcome on both transports. Truncated reply, bad checksum and
    // reset mid-read fail with ReadWrite over TCP but succeed over UDP.
    const FaultCase cases[] = {
        {"no fault", {}, Job::ReadAndEraseLog, true, Ok, true, Ok},
        {"dropped chunk reply", {"drop@1504#1"}, Job::ReadAndEraseLog, true, Ok, true, Ok},
        {"dropped time reply", {"drop@201"}, Job::SetClock, false, error::ReadWrite, false, error::ReadWrite},
        {"delay within the time-out", {"delay=100@201"}, Job::SetClock, true, Ok, true, Ok},
        {"delay beyond the time-out", {"delay=450@201"}, Job::SetClock, false, error::ReadWrite, false, error::ReadWrite},
        {"reply byte by byte", {"split=1@201"}, Job::SetClock, true, Ok, true, Ok},
        {"chunk in pieces", {"split=1000@1504#1"}, Job::ReadAndEraseLog, true, Ok, true, Ok},
        {"replies in one write", {"coalesce@1504"}, Job::ReadAndEraseLog, true, Ok, true, Ok},
        {"truncated reply", {"truncate=20@1504#1"}, Job::ReadAndEraseLog, false, error::ReadWrite, true, Ok},
        {"bad checksum", {"badsum@1504#1"}, Job::ReadAndEraseLog, false, error::ReadWrite, true, Ok},
        {"stale reply first", {"stale@201"}, Job::SetClock, true, Ok, true, Ok},
        {"unsolicited event", {"event@1504"}, Job::ReadAndEraseLog, true, Ok, true, Ok},
        {"time refused", {"code=2001@202"}, Job::SetClock, false, error::Failed, false, error::Failed},
        {"bulk read refused", {"code=65535@1503"}, Job::ReadAndEraseLog, true, Ok, true, Ok},
        {"record count lies", {"sizelie@50"}, Job::ReadAndEraseLog, false, error::Size, false, error::Size},
        {"buffer size lies", {"sizelie@1503"}, Job::ReadAndEraseLog, false, error::Size, false, error::Size},
        {"slow preparation", {"prepare=250@1503"}, Job::ReadAndEraseLog, true, Ok, true, Ok},
        {"reset mid-read", {"reset=30000@1504#2"}, Job::ReadAndEraseLog, false, error::ReadWrite, true, Ok},
        {"connect refused", {"code=2001@1000"}, Job::SetClock, false, error::Failed, false, error::Failed},
    };
    const TransportKind kind = GetParam();
    for (const FaultCase& c : cases) {
        // Failures are tagged with the case name, since every case runs inside one test.
        SCOPED_TRACE(c.name);
        ZkTestUnit sim("tft", 10, Records);
        for (const QString& text : c.faults)
            sim.sim.addFault(ZkFault::parse(text).value());
        // Fresh objects for each case keep one case's faults and state away from the next.
        QtEventPump pump;
        FakeClock clock;
        TransportMemory memory;
        ZkUnit unit(pump, clock, memory);
        unit.settingsFor = [kind](const QString&, int) {
            UnitSettings s;
            s.session = ZkTestUnit::quickSettings(transportFor(kind));
            return s;
        };
        MessageLog log(pump);
        // With debug on, the link writes its lines into log, and log is printed when a check
        // fails.
        bool debug = true;
        ZkUnitLink link(unit, log, [&debug] { return debug; });
        int read = 0;
        const JobResult result = runJob(link, sim.port, c.job, &read);
        const bool expectOk = kind == TransportKind::Tcp ? c.tcpOk : c.udpOk;
        const int expectError = kind == TransportKind::Tcp ? c.tcpError : c.udpError;
        EXPECT_EQ(result.ok, expectOk) << log.text().toStdString();
        EXPECT_EQ(result.error, expectError) << log.text().toStdString();
        EXPECT_FALSE(sim.sim.disabled()) << "the unit ended enabled";
        EXPECT_FALSE(sim.sim.sessionOpen()) << "the session ended";
        EXPECT_FALSE(unit.isConnected());
        const QList<quint16> codes = sim.sim.commandCodes();
        if (c.job == Job::ReadAndEraseLog) {
            // The erase happened exactly when the read succeeded. After success the simulator's
            // log is empty; after failure it still holds all Records.
            const bool erased = codes.contains(cmd::ClearAttLog);
            EXPECT_EQ(erased, result.ok);
            EXPECT_EQ(sim.sim.data().log.size(), result.ok ? 0 : Records) << "nothing lost";
            if (result.ok) {
                EXPECT_EQ(read, Records);
            }
        }
        // Checked only when the clock job failed after the unit was disabled: EnableDevice must
        // still follow.
        if (codes.contains(cmd::DisableDevice) && c.job == Job::SetClock && !result.ok) {
            EXPECT_TRUE(codes.contains(cmd::EnableDevice)) << "enabled again after the failure";
        }
        // "Disconnected Unit." is logged once when DisableDevice was sent, and not at all
        // otherwise.
        EXPECT_EQ(log.lines().count(QStringLiteral("Disconnected Unit.")), codes.contains(cmd::DisableDevice) ? 1 : 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Transports, ZkFaultTable, ::testing::Values(TransportKind::Tcp, TransportKind::Udp),
                         [](const auto& info) { return transportName(info.param).toStdString(); });
