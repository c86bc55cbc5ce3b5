// The Anviz unit list and the unit operations: the dialogs' rules as tables,
// then the operations against a simulated unit on a test site.
#include "AnvizTestSite.h"

#include "anviz/AnvizUnitManager.h"
#include "app/IniFile.h"
#include "app/Progress.h"
#include "app/SitePaths.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::anviz;
using namespace pendrel::testing;
using unitsim::AnvizFault;

namespace {

// Each row pairs a text with whether ValidIpText accepts it. The rows show the rules: four
// dot-separated parts of one to three digits, each at most 255, no leading zeros, a first part
// that is not 0, and no spaces or other separators.
TEST(AnvizUnitRules, ValidIpText)
{
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"10.0.0.1", true},       {"192.168.1.218", true}, {"255.255.255.0", true}, {"1.2.3.4", true},
        {"0.1.2.3", false},       // first part "0"
        {"01.2.3.4", false},      // leading zero in the first part
        {"10.01.0.1", false},     // leading zero before other digits
        {"10.0.00.1", false},     {"10.0.0.01", false},
        {"1234.1.1.1", false},    // four digits
        {"10.0.0.1234", false},   // four digits in the last part: no address
        {"10.0.0.300", false},    {"256.1.1.1", false},    // above 255
        {"10.0.0", false},        {"10.0.0.1.5", false}, {"10..0.1", false}, {"10.0.0.", false},
        {"10.0.0.a", false},      {" 10.0.0.1", false},  {"", false},        {"10,0,0,1", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ValidIpText(QString::fromLatin1(c.text)), c.valid) << c.text;
}

// The rows pin the mapping from the highest stored unit number to the next one, starting from an
// empty list (0) which gives 20001.
TEST(AnvizUnitRules, NextAnvizUnitNumber)
{
    const struct {
        int highest;
        int next;
    } cases[] = {{0, 20001}, {20005, 20006}, {19999, 20000}, {1, 20002}, {20001, 20002}};
    for (const auto& c : cases)
        EXPECT_EQ(NextAnvizUnitNumber(c.highest), c.next) << c.highest;
}

// Each offline text is built into a row. "FALSE" in any case means "Yes", "MAST" in any case means
// "Master", and any other text, empty included, means "No". The grid row lists number, address,
// port and name, with that online text last.
TEST(AnvizUnitRules, OnlineTextAndGridRow)
{
    const struct {
        const char* offline;
        const char* online;
    } cases[] = {{"FALSE", "Yes"}, {"False", "Yes"}, {"Mast", "Master"}, {"MAST", "Master"},
                 {"True", "No"},   {"TRUE", "No"},   {"", "No"},          {"x", "No"}};
    for (const auto& c : cases) {
        const db::AnvizUnitRow row{20001, "10.0.0.1", "5010", QString::fromLatin1(c.offline), "Gate"};
        EXPECT_EQ(row.online(), QString::fromLatin1(c.online)) << c.offline;
        EXPECT_EQ(UnitGridRow(row), (QStringList{"20001", "10.0.0.1", "5010", "Gate", QString::fromLatin1(c.online)}));
    }
}

// CheckNetworkSettings returns the refusal text for the operator, or nullopt when it accepts. An
// empty optional mask, gateway or MAC is not checked. A mask or gateway is refused on texts such
// as "255.255.0" or "10.0.0.0254" that ValidIpText also refuses.
TEST(AnvizUnitRules, NetworkSettingsChecks)
{
    const struct {
        NetworkSettings settings;
        std::optional<QString> refusal;
    } cases[] = {
        {{"10.0.0.2", {}, {}, {}}, std::nullopt},
        {{"10.0.0.2", QString("255.255.0.0"), QString("10.0.0.254"), QString("00:11")}, std::nullopt},
        {{"0.0.0.2", {}, {}, {}}, QString("Invalid IP Address")},
        {{"10.0.0.2", QString("255.255.0"), {}, {}}, QString("Invalid Subnet Mask")},
        {{"10.0.0.2", {}, QString("10.0.0.0254"), {}}, QString("Invalid Gateway")},
        // The MAC address is sent as typed.
        {{"10.0.0.2", {}, {}, QString("anything")}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CheckNetworkSettings(c.settings), c.refusal) << c.settings.newAddress.toStdString();
}

// A check returns a message only when its value is out of range. The accepted ranges, bounds
// included, are 1 to 9999 for the password, 0 to 2 for the match level and 1 to 10 for the lock
// duration.
TEST(AnvizUnitRules, ValueRanges)
{
    EXPECT_TRUE(CheckPassword(0).has_value());
    EXPECT_FALSE(CheckPassword(1).has_value());
    EXPECT_FALSE(CheckPassword(9999).has_value());
    EXPECT_TRUE(CheckPassword(10000).has_value());
    EXPECT_TRUE(CheckMatchLevel(-1).has_value());
    EXPECT_FALSE(CheckMatchLevel(0).has_value());
    EXPECT_FALSE(CheckMatchLevel(2).has_value());
    EXPECT_TRUE(CheckMatchLevel(3).has_value());
    EXPECT_TRUE(CheckLockDuration(0).has_value());
    EXPECT_FALSE(CheckLockDuration(1).has_value());
    EXPECT_FALSE(CheckLockDuration(10).has_value());
    EXPECT_TRUE(CheckLockDuration(11).has_value());
}

// A clock that moves on by a second each time it is read.
class TickingClock final : public Clock {
public:
    // The first read returns start itself; each later read is one second (1/60 of a minute)
    // further on.
    explicit TickingClock(DateTime start) : m_next(start) {}
    DateTime now() const override
    {
        const DateTime now = m_next;
        // now() is const but must advance, so m_next and reads are mutable.
        m_next = m_next.addMinutes(1.0 / 60);
        ++reads;
        return now;
    }
    mutable int reads = 0;

private:
    mutable DateTime m_next;
};

class RecordingProgress final : public Progress {
public:
    // Only the step text is kept, so a test can count steps and read one by index; the totals are
    // ignored.
    void advanced(const QString& what, qint64, qint64) override { steps << what; }
    void ended(const QString&) override {}
    QStringList steps;
};

class AnvizUnitManagerTest : public ::testing::Test {
protected:
    AnvizTestSite unit;
    // Members are built in declaration order, so unit (site, simulator, port and timings) exists
    // before manager takes references to its parts.
    AnvizUnitManager manager{unit.site.modules, unit.site.paths(), unit.site.clock, unit.pump, unit.site.messages,
                             unit.site.operatorInterface, unit.timings, unit.port};

    IniFile fpLog() const { return IniFile(unit.site.paths().GlobalSystemDirectory() + "FP.log"); }
    QString fpLogText(const QString& key = "Message0") const
    {
        // The section is the site clock's current time as text and the key defaults to Message0,
        // so the lookup finds what was written under the same clock text.
        return fpLog().readString(unit.site.clock.now().toDateTimeText(), key);
    }
    // True only when the message log holds exactly this line.
    bool logged(const QString& line) const { return unit.site.messages.lines().contains(line); }
};

// An added unit is sent the real-time mode command and then the sleep-off command. With both
// accepted the row shows "Yes" and the simulator holds real-time mode with sleep 0. Numbering
// starts at 20001 and the next add gets 20002.
TEST_F(AnvizUnitManagerTest, AddedUnitThatAcceptsRealTimeModeGoesInServiceWithItsSleepOff)
{
    const int number = manager.AddUnit({"127.0.0.1", "5010", "Front door"});
    EXPECT_EQ(number, 20001);
    ASSERT_EQ(manager.units().size(), 1);
    EXPECT_EQ(manager.units().row(0), (QStringList{"20001", "127.0.0.1", "5010", "Front door", "Yes"}));
    EXPECT_EQ(unit.commands(), (QStringList{"(ID,anviz,B)", "(ID,setsleepclock,0)"}));
    EXPECT_TRUE(unit.sim.data().realTime);
    EXPECT_EQ(unit.sim.data().sleepMinutes, 0);
    EXPECT_EQ(fpLogText(), "Added Clock Front door IP Address: 127.0.0.1");
    EXPECT_EQ(manager.AddUnit({"127.0.0.1", "5010", "Back door"}), 20002);
}

// When the real-time command is refused, the row is stored with offline "True" and the grid shows
// "No". No sleep-off command is sent and error 05 is logged.
TEST_F(AnvizUnitManagerTest, AddedUnitThatRefusesRealTimeModeStaysOutOfService)
{
    unit.sim.addFault({AnvizFault::Kind::Error, "anviz"});
    manager.AddUnit({"127.0.0.1", "5010", "Front door"});
    ASSERT_EQ(manager.units().size(), 1);
    EXPECT_EQ(manager.units().row(0).value(4), "No");
    EXPECT_EQ(unit.site.scalar(db::connection::GlobalWork, "select offline from AnvizUnits").toString().trimmed(), "True");
    EXPECT_EQ(unit.commands(), QStringList{"(ID,anviz,B)"});
    EXPECT_TRUE(logged("Error 05 - Real Time Setting"));
}

// A refused sleep-off leaves the unit in service. Its logged line writes "setting sleep time" in
// lower case, unlike the line SleepOff logs on its own further below.
TEST_F(AnvizUnitManagerTest, AddedUnitWhoseSleepOffFailsLogsTheAddVariantOfItsLine)
{
    unit.sim.addFault({AnvizFault::Kind::Error, "setsleepclock"});
    manager.AddUnit({"127.0.0.1", "5010", "Front door"});
    EXPECT_EQ(manager.units().row(0).value(4), "Yes");
    EXPECT_TRUE(logged("Error 10 - setting sleep time"));
}

// The edit line in FP.log gives old -> new for the name and the address, but not the port. An edit
// of a number with no row is refused. Delete asks first: answered no, it returns Cancelled and
// leaves the row; answered yes, it removes the row and logs the deletion.
TEST_F(AnvizUnitManagerTest, EditAndDeleteWriteFpLogAndDeleteAsksFirst)
{
    unit.addUnit(20001, "FALSE");
    ASSERT_EQ(manager.EditUnit(20001, {"10.0.0.9", "5011", "Gate"}), UnitOutcome::Done);
    EXPECT_EQ(manager.units().row(0), (QStringList{"20001", "10.0.0.9", "5011", "Gate", "Yes"}));
    EXPECT_EQ(fpLogText(), "Changed Clock Name Unit 20001 -> Gate IP Address: 127.0.0.1 -> 10.0.0.9");
    EXPECT_EQ(manager.EditUnit(20099, {"10.0.0.9", "5011", "Gate"}), UnitOutcome::Refused);

    unit.site.operatorInterface.answer = false;
    EXPECT_EQ(manager.DeleteUnit(20001), UnitOutcome::Cancelled);
    EXPECT_EQ(manager.units().size(), 1);
    EXPECT_EQ(unit.site.operatorInterface.asked, QStringList{"Tolvex|Are you sure you wish to Delete this Unit"});
    unit.site.operatorInterface.answer = true;
    EXPECT_EQ(manager.DeleteUnit(20001), UnitOutcome::Done);
    EXPECT_TRUE(manager.units().isEmpty());
    EXPECT_EQ(fpLogText(), "Deleted Clock Name: Gate IP Address: 10.0.0.9");
}

TEST_F(AnvizUnitManagerTest, MaskOnlyChangeSendsTheMaskAndNoAddress)
{
    unit.addUnit(20001, "FALSE");
    NetworkSettings settings{"127.0.0.1", QString("255.255.0.0"), {}, {}};
    EXPECT_EQ(manager.ChangeNetworkSettings(20001, settings), UnitOutcome::Done);
    EXPECT_EQ(unit.commands(), QStringList{"(ID,setlanmask,255,255,0,0)"});
    EXPECT_EQ(unit.sim.data().mask, "255.255.0.0");
    EXPECT_EQ(fpLogText("Message0"), "Changed Network setting  IP Address: 127.0.0.1 -> 127.0.0.1");
    EXPECT_EQ(fpLogText("Message2"), "Changed Network setting  New Subway: 255.255.0.0");
    EXPECT_FALSE(logged("Successfully set new IP address"));
}

// The steps go gateway, MAC, mask and then the address. The dots in the MAC text become commas,
// and the address command has a space after its parenthesis. Once all are accepted, the stored
// address becomes 127.0.0.2.
TEST_F(AnvizUnitManagerTest, FullNetworkChangeRunsItsStepsInOrderAndStoresTheNewAddress)
{
    unit.addUnit(20001, "FALSE");
    NetworkSettings settings{"127.0.0.2", QString("255.255.0.0"), QString("10.1.1.1"), QString("00.0c.29.5a.10.02")};
    EXPECT_EQ(manager.ChangeNetworkSettings(20001, settings), UnitOutcome::Done);
    EXPECT_EQ(unit.commands(), (QStringList{"(ID,setlangw,10,1,1,1)", "(ID,setlanmac,00,0c,29,5a,10,02)",
                                            "(ID,setlanmask,255,255,0,0)", "( ID,setlanip,127,0,0,2)"}));
    EXPECT_TRUE(logged("Successfully set new IP address"));
    EXPECT_EQ(manager.unit(20001)->address, "127.0.0.2");
}

// The refused gateway step stops the sequence after one command, and the stored address stays
// 127.0.0.1. The log is then cleared, and a three-part mask is refused before anything is sent,
// with its refusal shown to the operator.
TEST_F(AnvizUnitManagerTest, NetworkChangeStopsAtAFailedStepAndRefusesBadValues)
{
    unit.addUnit(20001, "FALSE");
    unit.sim.addFault({AnvizFault::Kind::Error, "setlangw"});
    NetworkSettings settings{"127.0.0.2", QString("255.255.0.0"), QString("10.1.1.1"), {}};
    EXPECT_EQ(manager.ChangeNetworkSettings(20001, settings), UnitOutcome::Failed);
    EXPECT_EQ(unit.commands(), QStringList{"(ID,setlangw,10,1,1,1)"});
    EXPECT_TRUE(logged("Error 31 - Setting Gateway"));
    EXPECT_EQ(manager.unit(20001)->address, "127.0.0.1");

    unit.sim.clearCommandLog();
    EXPECT_EQ(manager.ChangeNetworkSettings(20001, {"127.0.0.2", QString("255.0.0"), {}, {}}), UnitOutcome::Refused);
    EXPECT_TRUE(unit.commands().isEmpty());
    EXPECT_EQ(unit.site.operatorInterface.shown, QStringList{"Tolvex|Invalid Subnet Mask"});
}

TEST_F(AnvizUnitManagerTest, OnlineToggleAndMaster)
{
    unit.addUnit(20001, "FALSE");
    unit.addUnit(20002, "Mast");
    unit.addUnit(20003, "True");
    // ToggleOnline returns the new online text: Yes goes to No and back, and Master goes to No.
    EXPECT_EQ(manager.ToggleOnline(20001), "No");
    EXPECT_EQ(manager.ToggleOnline(20001), "Yes");
    EXPECT_EQ(manager.ToggleOnline(20002), "No");
    EXPECT_EQ(manager.SetAsMaster(20003), UnitOutcome::Done);
    EXPECT_EQ(manager.units().row(2).value(4), "Master");
    // Making 20001 master sends the earlier master 20003 back to "Yes" rather than to its earlier
    // "No".
    EXPECT_EQ(manager.SetAsMaster(20001), UnitOutcome::Done);
    QStringList online;
    for (const QStringList& row : manager.units().rows())
        online << row.value(4);
    EXPECT_EQ(online, (QStringList{"Master", "No", "Yes"}));
}

TEST_F(AnvizUnitManagerTest, UnitClockTakesDateAndTimeFromOneReading)
{
    // The clock reads 23:59:59 and a second later the next day: both
    // commands carry the first reading.
    TickingClock clock(DateTime::fromDateAndTime(2026, 3, 20, 23, 59, 59).value());
    // This manager reads the ticking clock instead of the site clock.
    AnvizUnitManager ticking(unit.site.modules, unit.site.paths(), clock, unit.pump, unit.site.messages,
                             unit.site.operatorInterface, unit.timings, unit.port);
    EXPECT_EQ(ticking.SetUnitClock("127.0.0.1"), UnitOutcome::Done);
    // The reading 2026-03-20 23:59:59 gives date 26,03,20 and time 23,59,59. A second reading
    // would have been the 21st at 00:00:00, so a date and time taken from separate readings would
    // be a day out.
    EXPECT_EQ(unit.commands(), (QStringList{"( ID,setdate,26,03,20)", "( ID,settime,23,59,59)"}));
}

TEST_F(AnvizUnitManagerTest, UnitClockSendsNoTimeAfterARefusedDate)
{
    unit.sim.addFault({AnvizFault::Kind::Error, "setdate"});
    // A refused date ends the operation, and only the date command is in the log.
    EXPECT_EQ(manager.SetUnitClock("127.0.0.1"), UnitOutcome::Failed);
    EXPECT_EQ(unit.commands().size(), 1);
    EXPECT_TRUE(logged("Error 08 Setting Date"));
}

TEST_F(AnvizUnitManagerTest, SettingsAreValidatedBeforeTheyAreSent)
{
    const struct {
        std::function<UnitOutcome()> run;
        UnitOutcome outcome;
        const char* command;
    } cases[] = {
        {[&] { return manager.SetPassword("127.0.0.1", 2857); }, UnitOutcome::Done, "(ID,setpassword,2857)"},
        {[&] { return manager.SetPassword("127.0.0.1", 0); }, UnitOutcome::Refused, nullptr},
        {[&] { return manager.SetMatchLevel("127.0.0.1", 2); }, UnitOutcome::Done, "(ID,setomjd,2)"},
        {[&] { return manager.SetMatchLevel("127.0.0.1", 3); }, UnitOutcome::Refused, nullptr},
        {[&] { return manager.SetLockDuration("127.0.0.1", 10); }, UnitOutcome::Done, "(ID,setlockdelay,10)"},
        {[&] { return manager.SetLockDuration("127.0.0.1", 11); }, UnitOutcome::Refused, nullptr},
        {[&] { return manager.SleepOff("127.0.0.1"); }, UnitOutcome::Done, "(ID,setsleepclock,0)"},
    };
    // The log is cleared before each case, so the expected list is what that one call sent. A
    // refused value sends nothing, and the simulator keeps the last accepted values checked below.
    for (const auto& c : cases) {
        unit.sim.clearCommandLog();
        EXPECT_EQ(c.run(), c.outcome) << (c.command ? c.command : "refused");
        EXPECT_EQ(unit.commands(), c.command ? QStringList{QString::fromLatin1(c.command)} : QStringList{});
    }
    EXPECT_EQ(unit.sim.data().password, "2857");
    EXPECT_EQ(unit.sim.data().matchLevel, 2);
    EXPECT_EQ(unit.sim.data().lockDelaySecs, 10);
}

TEST_F(AnvizUnitManagerTest, FailedSettingLogsItsLine)
{
    const struct {
        const char* fault;
        std::function<UnitOutcome()> run;
        const char* line;
    } cases[] = {
        {"error@setpassword", [&] { return manager.SetPassword("127.0.0.1", 5); }, "Error 20 - Setting Password"},
        {"error@setomjd", [&] { return manager.SetMatchLevel("127.0.0.1", 0); }, "Error 21 - Setting Match"},
        {"noreply@setlockdelay", [&] { return manager.SetLockDuration("127.0.0.1", 3); },
         "Time out Error 22 - Setting lock delay"},
        {"error@setsleepclock", [&] { return manager.SleepOff("127.0.0.1"); }, "Error 10 - Setting Sleep Time"},
    };
    // Faults are cleared each time, so only this case's fault applies. A noreply fault logs the
    // time-out form of the line, while an error fault logs the plain line.
    for (const auto& c : cases) {
        unit.sim.clearFaults();
        unit.sim.addFault(AnvizFault::parse(QString::fromLatin1(c.fault)).value());
        EXPECT_EQ(c.run(), UnitOutcome::Failed) << c.fault;
        EXPECT_TRUE(logged(QString::fromLatin1(c.line))) << c.line;
    }
}

TEST_F(AnvizUnitManagerTest, InitialiseRunsItsSevenSteps)
{
    RecordingProgress progress;
    manager.progress = &progress;
    // The operator is asked to confirm before anything is sent, and the default answer goes on.
    EXPECT_EQ(manager.InitialiseUnit("127.0.0.1"), UnitOutcome::Done);
    EXPECT_EQ(unit.site.operatorInterface.asked,
              QStringList{"Biometric Units|Are you sure you wish to do this? All infomation on unit will be wiped"});
    const QStringList commands = unit.commands();
    // Seven progress steps cover eight commands. Date and time come last, with their values taken
    // from the clock, so only their prefixes are checked.
    ASSERT_EQ(commands.size(), 8);
    EXPECT_EQ(commands.mid(0, 6), (QStringList{"(ID,setsleepclock,0)", "(ID,setpassword,2857)", "(ID,setlockdelay,1)",
                                               "(ID,kqdelall)", "(ID,ygdelall)", "(ID,anviz,B)"}));
    EXPECT_TRUE(commands[6].startsWith("( ID,setdate,"));
    EXPECT_TRUE(commands[7].startsWith("( ID,settime,"));
    EXPECT_EQ(progress.steps.size(), 7);
    EXPECT_EQ(progress.steps.value(3), "Initialising Unit: Removing all Transactions");
}

TEST_F(AnvizUnitManagerTest, InitialiseStopsAtAFailedWipeStep)
{
    unit.sim.addFault({AnvizFault::Kind::Error, "setlockdelay"});
    EXPECT_EQ(manager.InitialiseUnit("127.0.0.1"), UnitOutcome::Failed);
    // The refused lock delay is the third command, and nothing after it is sent.
    EXPECT_EQ(unit.commands(), (QStringList{"(ID,setsleepclock,0)", "(ID,setpassword,2857)", "(ID,setlockdelay,1)"}));
    EXPECT_TRUE(logged("Error 22 - Setting lock delay"));
}

TEST_F(AnvizUnitManagerTest, InitialiseSetsTheClockWhenRealTimeModeFails)
{
    unit.sim.addFault({AnvizFault::Kind::Error, "anviz"});
    // A refused real-time command still lets the date and time go out, but the outcome is Failed
    // and error 05 is logged.
    EXPECT_EQ(manager.InitialiseUnit("127.0.0.1"), UnitOutcome::Failed);
    const QStringList commands = unit.commands();
    ASSERT_EQ(commands.size(), 8);
    EXPECT_TRUE(commands[6].startsWith("( ID,setdate,"));
    EXPECT_TRUE(commands[7].startsWith("( ID,settime,"));
    EXPECT_TRUE(logged("Error 05 - Real Time Setting"));
}

TEST_F(AnvizUnitManagerTest, InitialiseAnsweredNoSendsNothing)
{
    unit.site.operatorInterface.answer = false;
    // A no answer returns before the first command.
    EXPECT_EQ(manager.InitialiseUnit("127.0.0.1"), UnitOutcome::Cancelled);
    EXPECT_TRUE(unit.commands().isEmpty());
}

TEST_F(AnvizUnitManagerTest, UnitInformationReport)
{
    // The simulator's data is copied, given two staff with access 1 and 0, and set back. The
    // report then shows their access as "allowed" and "barred" after the other settings.
    unitsim::AnvizUnitData data = unit.sim.data();
    data.staff.insert("0012", {"0012", "Ann", "6142", 1, {}});
    data.staff.insert("0013", {"0013", "Bob", "6142", 0, {}});
    unit.sim.setData(data);
    const std::optional<QStringList> report = manager.UnitInformation("127.0.0.1");
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(*report, (QStringList{"TCP/IP module firmware version: TCP-V1.30", "IP address: 192.168.1.218",
                                    "Default gateway: 192.168.1.1", "Subnet mask: 255.255.255.0",
                                    "MAC address: 00:0c:29:5a:10:01", "Baud rate 57600bps: 1",
                                    "Software flow control: 0", "Lock Open time: 5", "Serial Number: AZ00000001",
                                    "Password: 12345", "Match precision: 1", "Sleep Time: 5",
                                    "FirmWare Version: T50-V2.17", "Staff Records: 2", "ID No :0012 access allowed",
                                    "ID No :0013 access barred"}));
}

TEST_F(AnvizUnitManagerTest, UnitInformationGoesOnPastAFailedGroup)
{
    // The refused syslan group is left out, so the report starts at the lock open time, and an
    // error line names syslan.
    unit.sim.addFault({AnvizFault::Kind::Error, "syslan"});
    const std::optional<QStringList> report = manager.UnitInformation("127.0.0.1");
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->value(0), "Lock Open time: 5");
    EXPECT_TRUE(logged("Error unable to get syslan info"));
}

} // namespace

namespace {

// A unit that answers syslan and sysinfo with cut replies and every other
// command with its error reply, served from the test's own thread (the
// link's waits let its events run).
class CutRepliesUnit {
public:
    // The server listens on a free localhost port, which the test reads from serverPort.
    CutRepliesUnit()
    {
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            QTcpSocket* socket = server.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, [socket] {
                const QByteArray command = socket->readAll();
                // The replies have fewer fields than the simulator's, so the report can hold only
                // the fields that arrive.
                if (command.contains("syslan"))
                    socket->write("(cmd,syslan,ok,TCP-V9,10.0.0.5)\r\n");
                else if (command.contains("sysinfo"))
                    socket->write("(sysinfo,SN7)\r\n");
                else {
                    // The name starts after the four bytes "(ID," and runs to the first comma or
                    // ')', so "(ID,ygdata)" gives "ygdata". That name is answered as ygdataend, so
                    // the staff list read ends on an error line.
                    QByteArray name = command.mid(4, command.indexOf(')') - 4).split(',').value(0);
                    if (name == "ygdata")
                        name = "ygdataend";
                    socket->write("(cmd," + name + ",err)\r\n");
                }
            });
        });
    }
    QTcpServer server;
};

TEST(AnvizUnitInformation, AReplyTooShortForAFieldEndsItsGroup)
{
    AnvizTestSite unit;
    CutRepliesUnit cut;
    AnvizUnitManager manager(unit.site.modules, unit.site.paths(), unit.site.clock, unit.pump, unit.site.messages,
                             unit.site.operatorInterface, unit.timings, cut.server.serverPort());
    const std::optional<QStringList> report = manager.UnitInformation("127.0.0.1");
    ASSERT_TRUE(report.has_value());
    // Only firmware, IP and serial number come from the short replies. The refused commands show
    // up only as logged lines, such as error 101 for the staff count.
    EXPECT_EQ(*report, (QStringList{"TCP/IP module firmware version: TCP-V9", "IP address: 10.0.0.5",
                                    "Serial Number: SN7"}));
    EXPECT_TRUE(unit.site.messages.lines().contains("Error unable to get firmware info"));
    EXPECT_TRUE(unit.site.messages.lines().contains("Error 101 - On read Staff Count"));
}

} // namespace
