/*
 * Drives a ServerCore against simulated ZK units on localhost, with a database site, a fake clock
 * and virtual timers, and calls scheduler methods directly instead of waiting for timers. Each
 * test seeds BioUnits rows that point at a simulator's port and writes a bio.ini that forces TCP.
 * Only after that does it start the core, which has to find those units when it starts. The checks
 * then look at the simulators' data and command logs, the core's message lines, ini values and
 * database rows.
 */
#include "ZkTestUnit.h"

#include "db/Connections.h"
#include "server/ServerCore.h"
#include "server/ZkServerJobs.h"
#include "support/DbSite.h"
#include "support/RecordingEventLog.h"
#include "support/VirtualTimers.h"

#include <QSqlRecord>

#include <gtest/gtest.h>
#include <memory>

using namespace pendrel;
using namespace pendrel::testing;
using namespace pendrel::zk;

// The running server sets the clocks of the units in service at the daily
// time synch of its minute tick, with the unit lines in its message log.
TEST(ZkServerJobs, DailyTimeSynchSetsTheUnitClocks)
{
    DbSite site{true};
    // The expected "DeviceTime=" line is this clock value printed without zero padding, so both
    // must change together.
    FakeClock clock{*DateTime::fromDateAndTime(2024, 3, 5, 9, 0)};
    VirtualTimers timers{clock};
    ScriptedEventPump pump;
    RecordingOperator operatorInterface;
    RecordingEventLog eventLog;
    ZkTestUnit unit;
    // APORT is stored as text, taken from the simulator's ephemeral port, so the core reaches this
    // exact simulator.
    site.exec(db::connection::GlobalWork,
              "insert into BioUnits (CLOCKID, AIPADDRESS, APORT, ANAME, ONLINE, ATYPE) values (?, ?, ?, ?, ?, ?)",
              {901, "127.0.0.1", QString::number(unit.port), "ZK TCP", "YES", "A12"});
    // The unit's first logged command is checked below to be non-UDP, which proves that this file
    // overrides the default transport.
    site.site.writeFile("shared/bio.ini", "[ZK]\nTransport=tcp\n");

    ServerCore::Options options;
    options.folders = SiteFolders{site.site.root(), site.site.root()};
    ServerCore core(options, clock, pump, eventLog, timers, &operatorInterface);
    // start() returns an empty optional on success; a value would carry the startup failure.
    ASSERT_FALSE(core.start().has_value());
    EXPECT_EQ(core.zkUnits().unitCount(), 1);
    core.scheduler().minuteTick();
    const QStringList lines = core.messages().lines();
    const qsizetype at = lines.indexOf("setting time for 901");
    ASSERT_GE(at, 0) << lines.join("\n").toStdString();
    // The five lines must be consecutive, starting at the first "setting time" line: connect, set,
    // read back and disconnect for that one unit.
    EXPECT_EQ(lines.mid(at, 5), (QStringList{"setting time for 901", "Connected Unit 127.0.0.1", "SetDeviceTime OK. ",
                                             "DeviceTime=2024-3-5 9:0:0", "Disconnected Unit."}));
    EXPECT_FALSE(unit.sim.commandLog().front().udp) << "bio.ini forces TCP";
    EXPECT_FALSE(unit.sim.disabled());
    // The synch must close its session, or the unit would be left with a session open.
    EXPECT_FALSE(unit.sim.sessionOpen());

    // Each readBool default is the opposite of the expected value, so a missing A10 key fails the
    // check instead of passing by chance.
    core.zkUnits().cbxA10Click(false);
    EXPECT_FALSE(core.paths().quintelIni().readBool("Settings", "A10", true));
    core.zkUnits().cbxA10Click(true);
    EXPECT_TRUE(core.paths().quintelIni().readBool("Settings", "A10", false));
}

// While the master takes no clockings, the clock tick reads it and then sends
// the changes to the units in service.
TEST(ZkServerJobs, ClockTickReadsTheMasterAndSendsTheChanges)
{
    DbSite site{true};
    FakeClock clock{*DateTime::fromDateAndTime(2024, 3, 5, 9, 0)};
    VirtualTimers timers{clock};
    ScriptedEventPump pump;
    RecordingOperator operatorInterface;
    RecordingEventLog eventLog;
    // The master holds one generated user and no log; unit B starts empty, so every user it ends
    // with was sent by the tick.
    ZkTestUnit master("tft", 1, 0), unitB("tft", 0, 0);
    const QByteArray bytes = QByteArray::fromHex("0AFF0AFF0102");
    auto data = master.sim.data();
    data.templates.insert({1, 3}, {1, 3, 1, bytes});
    master.sim.setData(data);
    const char* insertUnit = "insert into BioUnits (CLOCKID, AIPADDRESS, APORT, ANAME, ONLINE, ATYPE) values (?, ?, ?, ?, ?, ?)";
    // ONLINE "MASTER" rather than "YES" marks the unit the tick reads from.
    site.exec(db::connection::GlobalWork, insertUnit, {950, "127.0.0.1", QString::number(master.port), "M", "MASTER", "A12"});
    site.exec(db::connection::GlobalWork, insertUnit, {951, "127.0.0.1", QString::number(unitB.port), "B", "YES", "A12"});
    site.exec(db::connection::GlobalWork, "insert into fingerPrint (staffno, bioID) values ('1001', '01000')");
    site.exec(db::connection::GlobalWork, "insert into BioSec (Clockid, staffno, aSecurity) values (951, '1001', 'Full')");
    // The access run of the same tick keeps on unit B only those its rules allow there.
    site.exec(db::connection::GlobalWork, "insert into CLKEMP (CONTROLLER_NUM, EMP_NUM, IACCESSLEVEL) values (951, 'Z1001', 2)");
    site.exec(db::connection::GlobalWork, "insert into Accctl (CONTROLLER_NUM, STAFFNO, EMP_NUM, ADAYOFWEEK, LALLDAY) "
                                          "values (951, '1001', 'Z1001', 'ALL', 'TRUE')");
    site.site.writeFile("shared/bio.ini", "[ZK]\nTransport=tcp\n");
    // With clockings switched off, the clock tick takes the read-the-master path.
    site.paths().quintelIni().writeBool("Settings", "allowclockings", false);

    ServerCore::Options options;
    options.folders = SiteFolders{site.site.root(), site.site.root()};
    ServerCore core(options, clock, pump, eventLog, timers, &operatorInterface);
    ASSERT_FALSE(core.start().has_value());
    core.scheduler().clockTick();
    const auto held = unitB.sim.data();
    ASSERT_EQ(held.users.size(), 1) << core.messages().text().toStdString();
    EXPECT_EQ(held.users.front().userId, "1000");
    // The lookup is keyed by B's own uid for the user, because the uid on B need not match the
    // master's.
    EXPECT_EQ(held.templates.value({held.users.front().uid, 3}).bytes, bytes);
    EXPECT_TRUE(master.sim.data().users.isEmpty()) << "the complete user left the master";
    EXPECT_TRUE(core.paths().sharedIni("clocks.ini").valueExists("951", "Updated"));
}

// The clock-import run reads the units' clockings into the login queue, and
// the login import of the same run books them (the employee's access
// record), and the unit's log is erased.
TEST(ZkServerJobs, ClockImportRunBooksTheUnitsClockings)
{
    DbSite site{true};
    FakeClock clock{*DateTime::fromDateAndTime(2024, 3, 5, 12, 0)};
    VirtualTimers timers{clock};
    ScriptedEventPump pump;
    RecordingOperator operatorInterface;
    RecordingEventLog eventLog;
    ZkTestUnit unit("tft", 2, 0);
    auto data = unit.sim.data();
    // users[1] is the second of the two generated users; the log entry below names its uid 2 and
    // the same id "1005".
    data.users[1].userId = "1005";
    data.log = {{2, "1005", 1, *encodeTime({2024, 3, 5, 8, 0, 10}), 0, 0}};
    unit.sim.setData(data);
    const QString g = db::connection::GlobalWork;
    site.exec(g, "insert into BioUnits (CLOCKID, AIPADDRESS, APORT, ANAME, ONLINE, ATYPE) values (?, ?, ?, ?, ?, ?)",
              {901, "127.0.0.1", QString::number(unit.port), "ZK TCP", "YES", "A12"});
    // indexOf gives -1 when the column is absent, so bioID is added only on schemas that lack it.
    if (site.database(g).record("FINGERPRINT").indexOf("BIOID") < 0)
        site.exec(g, "alter table fingerPrint add bioID varchar(10)");
    site.exec(g, "insert into fingerPrint (staffno, bioID) values ('1005', '01005')");
    site.exec(g, "insert into BioSec (Clockid, staffno, aSecurity) values (901, '1005', 'Time and Access')");
    site.site.writeFile("shared/bio.ini", "[ZK]\nTransport=tcp\n");

    ServerCore::Options options;
    options.folders = SiteFolders{site.site.root(), site.site.root()};
    ServerCore core(options, clock, pump, eventLog, timers, &operatorInterface);
    ASSERT_FALSE(core.start().has_value());
    core.scheduler().clockImportRun();
    const QStringList lines = core.messages().lines();
    // The message shows the staff number zero-padded to eight digits.
    EXPECT_TRUE(lines.contains("Time and access recorded for 00001005")) << lines.join("\n").toStdString();
    EXPECT_TRUE(unit.sim.data().log.isEmpty());
    // An empty login queue together with one EMPACC row shows that the clocking was booked and
    // then removed from the queue.
    EXPECT_EQ(site.scalar(g, "select count(*) from CONTROLLER_LOGIN_INFO").toInt(), 0) << "booked and removed";
    EXPECT_EQ(site.scalar(g, "select count(*) from EMPACC where STAFFNO = '1005' and ICLOCKNO = 901").toInt(), 1);
}
