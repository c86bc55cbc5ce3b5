/*
 * Tests the unit registry and the code around it. Covered are merging the two unit tables into one
 * list, checking addresses and ports, the link's error lines, and the bio.ini keys for transport,
 * layout and waits. The registry's jobs run on a temporary site database: adding, editing and
 * deleting units, the clock synch against simulated units, typed units under the access-control
 * flag, and the proximity card test and power-up. Database tests share one fixture, which creates
 * the IndianUnits and BioUnits tables if missing and wires unit, link and registry together.
 */
#include "ZkTestUnit.h"

#include "app/MainScheduler.h"
#include "db/Connections.h"
#include "support/DbSite.h"
#include "zk/ZkUnitRegistry.h"

#include <QTcpServer>
#include <QUdpSocket>

#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::testing;
using namespace pendrel::zk;
using unitsim::ZkFault;

namespace {

// Rows built here leave the online and type columns empty unless given.
db::ZkUnitRow row(const char* id, const char* address, const char* port, const char* online = "", const char* type = "")
{
    return {id, address, port, online, type};
}

// A port on 127.0.0.1 where nothing listens, neither TCP nor UDP.
quint16 deadPort()
{
    // Binding to port 0 gets a free port from the system; closing the socket leaves that port with
    // no listener, so a connect to it is refused.
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    const quint16 port = probe.localPort();
    probe.close();
    return port;
}

} // namespace

TEST(ZkUnitList, MergeRules)
{
    EXPECT_TRUE(MergeUnitList({}, {}).isEmpty()) << "no units: row 1 stays blank";
    // Rows of the first list always come out with "Yes" and "A10". Rows of the second keep their
    // online value, and an empty type becomes A12. The first list comes before the second.
    const auto list = MergeUnitList({row("1", "10.0.0.5", "4370")},
                                    {row("7", "10.0.0.7", "4370", "MASTER", ""), row("8", "10.0.0.8", "4371", "no", "A300")});
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0], (UnitListRow{"1", "10.0.0.5", "4370", "Yes", "A10"}));
    EXPECT_EQ(list[1], (UnitListRow{"7", "10.0.0.7", "4370", "MASTER", "A12"})) << "an empty type is A12";
    EXPECT_EQ(list[2].type, "A300");
}

TEST(ZkUnitList, StatesAndTypes)
{
    struct Case {
        const char* value;
        bool inService;
        bool typed;
    } cases[] = {{"YES", true, false},  {"yes", true, false},  {"Master", true, false}, {"No", false, false},
                 {"", false, false},    {"A12", false, true},  {"a12", false, true},    {"A300", false, true},
                 {"a300", false, true}, {"A14", false, true},  {"a14", false, false},   {"A10", false, false}};
    // isInService accepts "yes" and "master" in any case. takesTypedClock accepts A12 and A300 in
    // any case, but A14 only in capitals, and never A10.
    for (const Case& c : cases) {
        EXPECT_EQ(isInService(c.value), c.inService) << c.value;
        EXPECT_EQ(takesTypedClock(c.value), c.typed) << c.value;
    }
    // Only digits count as a unit number, so the list's header text "Unit No." and an empty string
    // are refused.
    EXPECT_TRUE(isUnitNumber("12"));
    EXPECT_FALSE(isUnitNumber("Unit No."));
    EXPECT_FALSE(isUnitNumber(""));
}

TEST(ZkUnitFields, AddressAndPortChecks)
{
    struct Case {
        const char* value;
        bool good;
    } addresses[] = {{"10.0.0.5", true},      {" 192.168.1.201 ", true}, {"0.0.0.0", true},  {"255.255.255.255", true},
                     {"10.0.0.256", false},    {"10.0.0", false},         {"10.0.0.5.1", false}, {"10.0..5", false},
                     {"unit-7.local", false}, {"", false},               {"1e1.0.0.1", false}, {"+1.2.3.4", false},
                     {"0010.0.0.1", false}};
    // Accepted addresses are four dot-separated parts from 0 to 255, with spaces around them
    // allowed. Padded parts, signs, exponents, missing or extra parts and host names are refused,
    // and every refusal starts with "IP address".
    for (const Case& c : addresses) {
        const auto bad = CheckUnitAddress(c.value);
        EXPECT_EQ(!bad, c.good) << c.value;
        if (bad) {
            EXPECT_TRUE(bad->startsWith("IP address")) << bad->toStdString();
        }
    }
    // Ports run from 1 to 65535 and may have spaces around them; decimals, signs and letters are
    // refused, and every refusal starts with "port".
    Case ports[] = {{"4370", true}, {"1", true},   {"65535", true}, {" 5005 ", true}, {"0", false},
                    {"65536", false}, {"-1", false}, {"43x", false},  {"", false},      {"4370.0", false}};
    for (const Case& c : ports) {
        const auto bad = CheckUnitPort(c.value);
        EXPECT_EQ(!bad, c.good) << c.value;
        if (bad) {
            EXPECT_TRUE(bad->startsWith("port")) << bad->toStdString();
        }
    }
}

TEST(ZkUnitLinkLines, ErrorTextsAndConnectFailures)
{
    QtEventPump pump;
    FakeClock clock;
    TransportMemory memory;
    ZkUnit unit(pump, clock, memory);
    unit.settingsFor = [](const QString&, int) {
        UnitSettings s;
        s.session = ZkTestUnit::quickSettings();
        return s;
    };
    MessageLog log(pump);
    // The debug flag stays off for this link.
    ZkUnitLink link(unit, log, [] { return false; });
    struct Case {
        int number;
        const char* line;
    } cases[] = {{0, "Job. 0 Data not found or data repeated"}, {4, "Job. 4 Parameter is incorrect "},
                 {-1, "Job. -1 SDK is not initialized and needs to be reconnected"},
                 {-3, "Job. -3 Error size "},        {-100, "Job. -100 Operation failed or data not exist"},
                 {7, "Job. 7"}};
    // Each line reads job, ". ", the number, then the number's text where one is known; some texts
    // end with a space, and an unknown number such as 7 gets no text.
    for (const Case& c : cases) {
        link.DescribeUnitError(c.number, "Job");
        EXPECT_EQ(log.lines().last(), c.line);
    }
    log.clear();
    // A port that is not an integer fails before any connect and logs one combined line.
    EXPECT_FALSE(link.ConnectUnit("43x", "10.1.1.1"));
    EXPECT_EQ(log.lines(), QStringList{"Error: '43x' is not a valid integer value.Unable to connect to Address:10.1.1.1:43x"});
    log.clear();
    const quint16 port = deadPort();
    // A refused connect logs a single line with ErrorNo.=-2 and the reason.
    EXPECT_FALSE(link.ConnectUnit(QString::number(port), "127.0.0.1"));
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines()[0].startsWith("! ConnectDevice ErrorNo.=-2, ip= 127.0.0.1 (refused: "))
        << log.lines()[0].toStdString();
}

TEST(ZkUnitSettings, BioIniKeys)
{
    TempSite site;
    IniFile bio = site.paths().sharedIni("bio.ini");
    bio.writeString("ZK", "Transport", "udp");
    bio.writeString("ZK", "CommKey", "1234");
    bio.writeString("ZK 10.0.0.9", "Transport", "tcp");
    bio.writeString("ZK 10.0.0.9", "AttLog", "8b");
    bio.writeString("ZK 10.0.0.9", "StrictChecksum", "0");
    // Keys in [ZK] apply to every unit. A [ZK <address>] section overrides only the keys it sets,
    // so CommKey still comes from [ZK] for that unit. StrictChecksum is on unless set to 0, and
    // AttLog "8b" selects EightByteLayout::B.
    const UnitSettings general = unitSettingsFromIni(bio, "10.0.0.1");
    EXPECT_EQ(general.session.transport, TransportSetting::Udp);
    EXPECT_EQ(general.session.commKey, 1234u);
    EXPECT_TRUE(general.session.strictChecksum);
    EXPECT_EQ(general.attendanceLayout, EightByteLayout::Auto);
    const UnitSettings own = unitSettingsFromIni(bio, "10.0.0.9");
    EXPECT_EQ(own.session.transport, TransportSetting::Tcp);
    EXPECT_EQ(own.session.commKey, 1234u);
    EXPECT_EQ(own.attendanceLayout, EightByteLayout::B);
    EXPECT_FALSE(own.session.strictChecksum);
    // A missing file gives the Auto transport and no comm key.
    const UnitSettings none = unitSettingsFromIni(site.paths().sharedIni("missing.ini"), "10.0.0.1");
    EXPECT_EQ(none.session.transport, TransportSetting::Auto);
    EXPECT_FALSE(none.session.commKey);
}

// The waits for units behind slow links: for all units and per unit, today's
// values when a key is missing, and a clear word for one that is not a number.
TEST(ZkUnitSettings, WaitsForAllAndPerUnit)
{
    TempSite site;
    IniFile bio = site.paths().sharedIni("bio.ini");
    bio.writeString("ZK", "ReplyTimeout", "9000");
    bio.writeString("ZK", "ChunkTimeout", "15000");
    bio.writeString("ZK 10.0.0.9", "ChunkTimeout", "60000");
    bio.writeString("ZK 10.0.0.9", "ConnectTimeout", "10000");
    bio.writeString("ZK 10.0.0.9", "PrepareTimeout", "90000");
    bio.writeString("ZK 10.0.0.9", "ExchangeTimeout", "600000");
    // A per-unit value that is not a valid number of milliseconds falls back to the built-in
    // default, not to the [ZK] value, and adds one problem line. That is why the reply wait here
    // is 3000 rather than 9000, and why this unit has two problem lines.
    bio.writeString("ZK 10.0.0.7", "ConnectTimeout", "soon");
    bio.writeString("ZK 10.0.0.7", "ReplyTimeout", "-5");
    const SessionSettings defaults;
    struct Case {
        const char* address;
        int connect, reply, prepare, chunk, exchange;
        int problems;
    } cases[] = {
        {"10.0.0.1", defaults.connectTimeoutMs, 9000, defaults.prepareTimeoutMs, 15000, defaults.exchangeTimeoutMs, 0},
        {"10.0.0.9", 10000, 9000, 90000, 60000, 600000, 0},
        {"10.0.0.7", defaults.connectTimeoutMs, defaults.replyTimeoutMs, defaults.prepareTimeoutMs, 15000,
         defaults.exchangeTimeoutMs, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        QStringList problems;
        const SessionSettings s = unitSettingsFromIni(bio, c.address, &problems).session;
        EXPECT_EQ(s.connectTimeoutMs, c.connect);
        EXPECT_EQ(s.replyTimeoutMs, c.reply);
        EXPECT_EQ(s.prepareTimeoutMs, c.prepare);
        EXPECT_EQ(s.chunkTimeoutMs, c.chunk);
        EXPECT_EQ(s.exchangeTimeoutMs, c.exchange);
        EXPECT_EQ(problems.size(), c.problems) << problems.join("\n").toStdString();
    }
    QStringList problems;
    unitSettingsFromIni(bio, "10.0.0.7", &problems);
    // A problem line names the file, section, key and value, and the default that is used instead.
    EXPECT_TRUE(problems.contains("bio.ini [ZK 10.0.0.7] ConnectTimeout=soon is not a number of milliseconds; 3000 is used"))
        << problems.join("\n").toStdString();
    // The built-in defaults, fixed so that the table above keeps its meaning.
    EXPECT_EQ(defaults.connectTimeoutMs, 3000);
    EXPECT_EQ(defaults.replyTimeoutMs, 3000);
    EXPECT_EQ(defaults.prepareTimeoutMs, 30000);
    EXPECT_EQ(defaults.chunkTimeoutMs, 5000);
}

namespace {

// A site with its unit tables, the unit component on a real event pump and
// the registry's jobs.
class ZkRegistryTest : public ::testing::Test {
protected:
    // The tables are created only when the site lacks them; the check ignores case because the
    // names appear in different cases.
    void SetUp() override
    {
        // The unit tables as the start-up schema check creates them.
        QSqlDatabase global = site.database(db::connection::GlobalWork);
        if (!global.tables().contains("INDIANUNITS", Qt::CaseInsensitive))
            site.exec(db::connection::GlobalWork,
                      "create table IndianUnits (  Clockid integer, AIpAddress varchar(20), APort varchar(10))");
        if (!global.tables().contains("BIOUNITS", Qt::CaseInsensitive))
            site.exec(db::connection::GlobalWork,
                      "CREATE TABLE BioUnits ( CLOCKID INTEGER,AIPADDRESS VARCHAR(20),APORT VARCHAR(10),"
                      "ANAME VARCHAR(10),ONLINE VARCHAR(10), alevel varchar(100), ix integer, iy integer, "
                      "aType varchar(30))");
        // Every unit the registry reaches gets the quick test session settings.
        unit.settingsFor = [](const QString&, int) {
            UnitSettings s;
            s.session = ZkTestUnit::quickSettings();
            return s;
        };
    }
    // Each BioUnits row points at the local address, with the given port and the name "Unit <id>".
    void addBioUnit(int id, quint16 port, const char* online, const char* type)
    {
        site.exec(db::connection::GlobalWork,
                  "insert into BioUnits (CLOCKID, AIPADDRESS, APORT, ANAME, ONLINE, ATYPE) values (?, ?, ?, ?, ?, ?)",
                  {id, "127.0.0.1", QString::number(port), QString("Unit %1").arg(id), online, type});
    }

    // Members are built in declaration order: the unit needs site.clock, the link needs the unit
    // and site.messages, and the registry needs the link, so this order must stay.
    DbSite site;
    QtEventPump pump;
    TransportMemory memory;
    ZkUnit unit{pump, site.clock, memory};
    bool debug = false;
    // The link reads debug through the lambda on every call, so a test can switch it on midway.
    ZkUnitLink link{unit, site.messages, [this] { return debug; }};
    RunFlags flags;
    ZkUnitRegistry registry{site.modules, link, site.messages, site.operatorInterface, site.clock, flags};
};

} // namespace

TEST_F(ZkRegistryTest, AddEditDeleteUnits)
{
    EXPECT_TRUE(registry.LoadUnitList().isEmpty());
    // The clicks add IndianUnits numbered 1 and 2 and rebuild the list, while a row inserted
    // straight into BioUnits only appears after LoadUnitList.
    registry.cmdAddFPClick("10.0.0.5", "4370");
    registry.cmdAddFPClick("10.0.0.6", "4371");
    addBioUnit(30, 4370, "YES", "");
    ASSERT_EQ(registry.units().size(), 2) << "the list is rebuilt after the add, before the BioUnits row";
    registry.LoadUnitList();
    ASSERT_EQ(registry.units().size(), 3);
    EXPECT_EQ(registry.units()[1], (UnitListRow{"2", "10.0.0.6", "4371", "Yes", "A10"}));

    registry.cmdEditFPClick("2", "10.0.0.66", "5000");
    EXPECT_EQ(registry.units()[1].address, "10.0.0.66");
    // Units from BioUnits are left unchanged by this handler, and the header text as a unit number
    // changes nothing.
    registry.cmdEditFPClick("30", "1.1.1.1", "1"); // a BioUnits row cannot be changed here
    EXPECT_EQ(registry.units()[2].address, "127.0.0.1");
    registry.cmdEditFPClick("Unit No.", "1.1.1.1", "1");

    // When the operator answers no, nothing is deleted, and the question is asked with the text
    // below.
    site.operatorInterface.answer = false;
    registry.cmdDeleteFPClick("1");
    EXPECT_EQ(registry.units().size(), 3);
    EXPECT_EQ(site.operatorInterface.asked.last(), "Tolvex|Are you sure you wish to delete this Clock");
    site.operatorInterface.answer = true;
    registry.cmdDeleteFPClick("1");
    ASSERT_EQ(registry.units().size(), 2);
    EXPECT_EQ(registry.units()[0].unitNo, "2");
    // The next number is the highest IndianUnits number plus one: after unit 1 is deleted only 2
    // is left, so the new unit is 3. BioUnits number 30 does not count.
    registry.cmdAddFPClick("10.0.0.7", "4370");
    EXPECT_EQ(registry.units()[1].unitNo, "3") << "max + 1";
}

TEST_F(ZkRegistryTest, AddingAUnitThatDoesNotFitIsReported)
{
    // The address fails the address check. The log then shows that reason four lines from the end
    // and "Error in addfpclock,1005" second to last, and one ACTITEMS row with isolution 1005 is
    // written.
    registry.cmdAddFPClick("an address far longer than twenty characters", "4370");
    const QStringList lines = site.messages.lines();
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines[lines.size() - 2], "Error in addfpclock,1005");
    EXPECT_TRUE(lines[lines.size() - 4].contains("IP address \"an address far longer than twenty characters\""))
        << lines.join("\n").toStdString();
    EXPECT_EQ(site.scalar(db::connection::Central, "select count(*) from ACTITEMS where isolution = 1005").toInt(), 1);
}

// The checked operations refuse bad fields, taken numbers and units of
// BioUnits with the field or the unit named, and write nothing then.
TEST_F(ZkRegistryTest, CheckedOperationsRefuseBadInputAndWriteNothing)
{
    addBioUnit(30, 4370, "YES", "");
    int audited = 0;
    // Every successful write raises one audit call, so the count shows whether a refused call
    // wrote anything.
    site.modules.auditLog().OnLogged = [&](UpdateKind, const QString&, const QString&, const QString&) { ++audited; };
    // AddUnit returns the number given to the unit: the next free number, or the one passed in
    // when it is free.
    ASSERT_EQ(registry.AddUnit("10.0.0.5", "4370").valueOr(0), 1);
    ASSERT_EQ(registry.AddUnit("10.0.0.6", "4371", 12).valueOr(0), 12);
    EXPECT_EQ(audited, 2) << "each new unit is an audit record";
    struct Case {
        const char* name;
        Result<int> result;
        const char* error;
    } cases[] = {
        {"bad address", registry.AddUnit("10.0.0.300", "4370"), "IP address \"10.0.0.300\""},
        {"port out of range", registry.AddUnit("10.0.0.7", "70000"), "port \"70000\""},
        {"number of IndianUnits", registry.AddUnit("10.0.0.7", "4370", 12), "unit number 12 is taken"},
        {"number of BioUnits", registry.AddUnit("10.0.0.7", "4370", 30), "unit number 30 is taken"},
        {"edit: bad port", registry.EditUnit(1, std::nullopt, QString("0")), "port \"0\""},
        {"edit: BioUnits unit", registry.EditUnit(30, QString("10.0.0.9"), std::nullopt), "BioUnits"},
        {"edit: no such unit", registry.EditUnit(5, QString("10.0.0.9"), std::nullopt), "no unit number 5"},
        {"delete: BioUnits unit", registry.DeleteUnit(30), "BioUnits"},
    };
    // Every refused call returns an error naming the field, the number or BioUnits.
    for (const Case& c : cases) {
        EXPECT_FALSE(c.result) << c.name;
        EXPECT_TRUE(c.result.error().contains(c.error)) << c.name << ": " << c.result.error().toStdString();
    }
    EXPECT_EQ(audited, 2) << "nothing was written";
    EXPECT_TRUE(site.operatorInterface.asked.isEmpty()) << "a unit that cannot be deleted is not asked about";
    registry.LoadUnitList();
    ASSERT_EQ(registry.units().size(), 3);
    EXPECT_EQ(registry.units()[0], (UnitListRow{"1", "10.0.0.5", "4370", "Yes", "A10"}));
    EXPECT_EQ(registry.units()[1], (UnitListRow{"12", "10.0.0.6", "4371", "Yes", "A10"}));

    // std::nullopt leaves that field as it is, so only the port changes.
    ASSERT_TRUE(registry.EditUnit(12, std::nullopt, QString("5005")));
    registry.LoadUnitList();
    EXPECT_EQ(registry.units()[1], (UnitListRow{"12", "10.0.0.6", "5005", "Yes", "A10"})) << "the address is kept";
    site.operatorInterface.answer = false;
    // When the operator answers no, the delete fails with an error saying so.
    const Result<int> kept = registry.DeleteUnit(12);
    ASSERT_FALSE(kept);
    EXPECT_TRUE(kept.error().contains("answered No"));
    site.operatorInterface.answer = true;
    EXPECT_TRUE(registry.DeleteUnit(12));
    EXPECT_EQ(registry.LoadUnitList().size(), 2);
}

// The daily time synch against two simulated units, one of them gone: the
// lines of the message log, and the commands the working unit received.
TEST_F(ZkRegistryTest, ClockSettingJobAgainstTwoUnits)
{
    ZkTestUnit good;
    // Unit 1 answers, unit 2 points at a port with no listener, and unit 3 is not in service, so
    // it is skipped without a line.
    addBioUnit(1, good.port, "yes", "A12");
    addBioUnit(2, deadPort(), "MASTER", "A300");
    addBioUnit(3, good.port, "NO", "A12");
    site.clock.set(DateTime::fromDateAndTime(2025, 6, 7, 8, 9, 10).value());
    registry.cmdSynchFpClick();
    const QStringList lines = site.messages.lines();
    ASSERT_EQ(lines.size(), 7) << lines.join("\n").toStdString();
    // Lines for the good unit come first; the unreachable unit adds its announce line and a
    // refused-connect line, seven lines in all.
    EXPECT_EQ(lines.first(6), (QStringList{"setting time for 1", "Connected Unit 127.0.0.1", "SetDeviceTime OK. ",
                                           "DeviceTime=2025-6-7 8:9:10", "Disconnected Unit.", "setting time for 2"}));
    EXPECT_TRUE(lines[6].startsWith("! ConnectDevice ErrorNo.=-2, ip= 127.0.0.1 (refused: ")) << lines[6].toStdString();
    // The unit is disabled around setting and reading the time and enabled again before Exit, with
    // a refresh after each of the two time commands.
    EXPECT_EQ(good.sim.commandCodes(),
              (QList<quint16>{cmd::Connect, cmd::OptionsWrite, cmd::DisableDevice, cmd::SetTime, cmd::RefreshData,
                              cmd::GetTime, cmd::RefreshData, cmd::EnableDevice, cmd::Exit}));
    EXPECT_FALSE(good.sim.disabled());
    EXPECT_FALSE(good.sim.sessionOpen());
}

TEST_F(ZkRegistryTest, TypedUnitsAndTheAccessFlag)
{
    ZkTestUnit unitA12, unitA14, unitLower14;
    addBioUnit(1, unitA12.port, "YES", "a12");
    addBioUnit(2, unitA14.port, "YES", "A14");
    addBioUnit(3, unitLower14.port, "YES", "a14");
    // While access control runs, the synch logs one line and contacts no unit.
    flags.AccessRunning = true;
    registry.mnuSynchClick();
    EXPECT_EQ(site.messages.lines(), QStringList{"Access control running, skipped fix day"});
    EXPECT_TRUE(unitA12.sim.commandLog().isEmpty());
    flags.AccessRunning = false;
    debug = true;
    // Only units whose type takes the typed clock are contacted, so "a14" is left alone; with
    // debug on, the link also logs each connect attempt.
    registry.mnuSynchClick();
    EXPECT_FALSE(flags.AccessRunning);
    EXPECT_FALSE(unitA12.sim.commandLog().isEmpty());
    EXPECT_FALSE(unitA14.sim.commandLog().isEmpty());
    EXPECT_TRUE(unitLower14.sim.commandLog().isEmpty()) << "\"a14\" is not \"A14\"";
    EXPECT_TRUE(site.messages.lines().contains("Attempting to connect to 127.0.0.1:" + QString::number(unitA12.port)));
}

TEST_F(ZkRegistryTest, ProximityCardTestAndPowerUp)
{
    ZkTestUnit test("tft", 0, 0);
    registry.testUnitPort = QString::number(test.port);
    // The card test writes one user with a fixed id, card, password and permission to the unit on
    // testUnitPort, and logs only the connect and disconnect lines.
    registry.mnuTestCardClick();
    const auto users = test.sim.data().users;
    ASSERT_EQ(users.size(), 1);
    EXPECT_EQ(users[0].userId, "489");
    EXPECT_EQ(users[0].card, 1234567890u);
    EXPECT_EQ(users[0].password, "1234");
    EXPECT_EQ(users[0].permission, 14);
    EXPECT_EQ(site.messages.lines(), (QStringList{"Connected Unit 127.0.0.1", "Disconnected Unit."}));

    const CardTestOutcome again = registry.TestCard();
    EXPECT_TRUE(again.connected && again.written);
    // A refused write still counts as connected but not written, with error::Failed; an
    // unreachable port gives not connected and error::ReadWrite.
    test.sim.addFault(ZkFault::parse("code=2001@8").value());
    const CardTestOutcome refused = registry.TestCard();
    EXPECT_TRUE(refused.connected);
    EXPECT_FALSE(refused.written);
    EXPECT_EQ(refused.error, error::Failed);
    registry.testUnitPort = QString::number(deadPort());
    const CardTestOutcome unreachable = registry.TestCard();
    EXPECT_FALSE(unreachable.connected);
    EXPECT_EQ(unreachable.error, error::ReadWrite);

    site.messages.clear();
    addBioUnit(1, deadPort(), "YES", "");
    debug = true;
    // Power-up sends nothing and says so in the log; exactly one "Disconnected Unit." line is
    // expected.
    registry.mnuPowerOnClick();
    EXPECT_TRUE(site.messages.lines().contains("PowerOnAll: the units have no documented wake-up command; nothing was sent"))
        << site.messages.text().toStdString();
    EXPECT_EQ(site.messages.lines().count("Disconnected Unit."), 1);
}
