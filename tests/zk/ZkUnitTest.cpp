/*
 * Drives ZkUnit against a simulated unit on the loopback port, once over TCP and once over UDP,
 * covering the device clock, attendance log reads and erases, users and fingerprint templates.
 * Each test builds a ZkTestUnit and connects through the fixture. The fixture installs quick
 * session settings and collects the debug and message lines. The test then calls a ZkUnit method
 * and checks its result against the simulator's stored data and its command log. errorOf reads the
 * error code kept from the last call, and commandsOf filters the simulator's command log to prove
 * what was or was not sent.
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

// The unit component connected to a simulated unit, with its debug lines.
class ZkUnitTest : public ::testing::TestWithParam<TransportKind> {
protected:
    // Installs the settings and the two line sinks before NetConnect, so the session already uses
    // the chosen transport and the connect's own lines are captured. On failure the assertion
    // prints the collected debug lines.
    void connect(ZkTestUnit& sim, TransportSetting transport)
    {
        // The lambda ignores the address and number it is given, so any unit reached in the test
        // gets the same quick settings for this transport.
        unit.settingsFor = [transport](const QString&, int) {
            UnitSettings s;
            s.session = ZkTestUnit::quickSettings(transport);
            return s;
        };
        // Tests assert on these captured lines, for example the text of the erase refusal and the
        // PowerOnAll debug line.
        unit.debugLine = [this](const QString& line) { debug.append(line); };
        unit.messageLine = [this](const QString& line) { messages.append(line); };
        ASSERT_TRUE(unit.NetConnect("127.0.0.1", sim.port)) << debug.join("\n").toStdString();
    }
    // Takes the transport from the test parameter, so each TEST_P runs once per transport listed
    // in INSTANTIATE_TEST_SUITE_P.
    void connect(ZkTestUnit& sim) { connect(sim, transportFor(GetParam())); }

    QtEventPump pump;
    // The computer time that SetDeviceTime(1) writes; ClockSetAndReadBack reads it back as
    // 2024-3-5 9:0.
    FakeClock clock{DateTime::fromDateAndTime(2024, 3, 5, 9, 0).value()};
    TransportMemory memory;
    // Declared after pump, clock and memory because it is constructed from them, and members are
    // built in declaration order.
    ZkUnit unit{pump, clock, memory};
    QStringList debug;
    QStringList messages;
};

// Yields 0 if GetErrorCode leaves the value unchanged; in these tests a void call that succeeded,
// such as EraseLog, reports 1.
int errorOf(const ZkUnit& unit)
{
    int error = 0;
    unit.GetErrorCode(error);
    return error;
}

// Keeps the simulator's logged commands with the given code in logged order, so a test can count
// sends or prove none happened.
QList<unitsim::ZkCommand> commandsOf(const ZkTestUnit& sim, quint16 code)
{
    QList<unitsim::ZkCommand> out;
    for (const auto& c : sim.sim.commandLog())
        if (c.command == code)
            out.append(c);
    return out;
}

} // namespace

TEST_P(ZkUnitTest, ClockSetAndReadBack)
{
    ZkTestUnit sim;
    connect(sim);
    // Sets an explicit time and reads it back; the fields are printed unpadded, so July 4 at 13:05
    // compares as 2031-7-4 13:5.
    ASSERT_TRUE(unit.SetDeviceClock(1, 2031, 7, 4, 13, 5, 0));
    int y, mo, d, h, mi, s;
    ASSERT_TRUE(unit.GetDeviceTime(1, y, mo, d, h, mi, s));
    EXPECT_EQ(QString("%1-%2-%3 %4:%5").arg(y).arg(mo).arg(d).arg(h).arg(mi), "2031-7-4 13:5");
    ASSERT_TRUE(unit.SetDeviceTime(1)); // the clock of the computer: the fake clock
    ASSERT_TRUE(unit.GetDeviceTime(1, y, mo, d, h, mi, s));
    EXPECT_EQ(QString("%1-%2-%3 %4:%5").arg(y).arg(mo).arg(d).arg(h).arg(mi), "2024-3-5 9:0");
}

// A year outside 2000-2099 would land in another century on the unit.
TEST_P(ZkUnitTest, TimesTheUnitCannotHoldAreRefused)
{
    ZkTestUnit sim;
    connect(sim);
    // One year below and one above the century, 30 February in a leap year, and hour 25; each must
    // fail with error::Parameter.
    struct Case {
        int y, mo, d, h, mi, s;
    } cases[] = {{1999, 12, 31, 23, 0, 0}, {2100, 1, 1, 0, 0, 0}, {2024, 2, 30, 0, 0, 0}, {2024, 1, 1, 25, 0, 0}};
    for (const Case& c : cases) {
        EXPECT_FALSE(unit.SetDeviceClock(1, c.y, c.mo, c.d, c.h, c.mi, c.s)) << c.y;
        EXPECT_EQ(errorOf(unit), error::Parameter);
    }
    // No SetTime reached the simulator, so every refusal happened in ZkUnit before a frame was
    // sent.
    EXPECT_TRUE(commandsOf(sim, cmd::SetTime).isEmpty());
    // Moving the fake clock to 2101 makes SetDeviceTime refuse as well, since it takes its time
    // from that clock.
    clock.set(DateTime::fromDateAndTime(2101, 1, 1, 0, 0).value());
    EXPECT_FALSE(unit.SetDeviceTime(1));
    EXPECT_EQ(errorOf(unit), error::Parameter);
}

// Every firmware family's log reads back as generated.
TEST_P(ZkUnitTest, LogOfEveryFamily)
{
    // Each profile gets a fresh simulator holding 400 log records; the fixture's one unit is
    // reused across the loop.
    for (const char* profile : {"tft", "bw16", "b49", "old8a", "old8b", "nobulk"}) {
        SCOPED_TRACE(profile);
        ZkTestUnit sim(profile, 30, 400);
        // Profiles whose simulator reports no TCP support are skipped in the TCP run.
        if (!sim.sim.profile().tcp && GetParam() == TransportKind::Tcp)
            continue;
        connect(sim);
        ASSERT_TRUE(unit.LoadLogBuffer(1)) << debug.join("\n").toStdString();
        const auto expected = sim.sim.data().log;
        int count = 0;
        QString id;
        int verify, inOut, y, mo, d, h, mi, s, workCode;
        // NextLogStr returns false once the loaded records are used up; each record is compared
        // with the simulator's entry at the same index, so order must be kept.
        while (unit.NextLogStr(1, id, verify, inOut, y, mo, d, h, mi, s, workCode)) {
            const auto& e = expected[count++];
            // The expected time is decoded from the simulator's stored value, so this checks
            // ZkUnit's decoding against decodeTime.
            const UnitTime t = decodeTime(e.time);
            ASSERT_EQ(id.toLatin1(), e.userId) << count;
            ASSERT_EQ((UnitTime{y, mo, d, h, mi, s}), t) << count;
            ASSERT_EQ(inOut, e.inOut) << count;
            ASSERT_EQ(verify, e.verify) << count;
        }
        EXPECT_EQ(count, 400);
        // For this profile the log must have been fetched with AttLogRead commands.
        if (QString(profile) == "nobulk") {
            EXPECT_FALSE(commandsOf(sim, cmd::AttLogRead).isEmpty());
        }
        // Disconnects before the next iteration connects the same unit to a new simulator.
        unit.NetDisconnect();
    }
}

TEST_P(ZkUnitTest, LogTimeTextAndIntegerIds)
{
    ZkTestUnit sim("tft", 2, 0);
    auto data = sim.sim.data();
    // Two records for ID 1000 with one record for the non-decimal ID AB7 between them.
    data.log = {{1, "1000", 1, *encodeTime({2024, 3, 5, 9, 0, 0}), 0, 0}, {2, "AB7", 1, *encodeTime({2024, 3, 5, 9, 1, 0}), 1, 0},
                {1, "1000", 1, *encodeTime({2024, 3, 5, 17, 2, 3}), 1, 0}};
    sim.sim.setData(data);
    connect(sim);
    ASSERT_TRUE(unit.LoadLogBuffer(1));
    int id, verify, inOut;
    QString text;
    QStringList read;
    // NextLogTimeText gives an integer ID and zero-padded time text; the AB7 record is passed
    // over, so only two lines come out.
    while (unit.NextLogTimeText(1, id, verify, inOut, text))
        read.append(QString::number(id) + " " + text);
    EXPECT_EQ(read, (QStringList{"1000 2024-03-05 09:00:00", "1000 2024-03-05 17:02:03"}));
    // The record without a decimal ID goes to the message log with its raw
    // text and time; the others were handed over, so the log may be erased
    // (otherwise every later read would hand the same records over again).
    EXPECT_TRUE(messages.join("\n").contains("\"AB7\" is not a decimal number (2024-03-05 09:01:00)"))
        << messages.join("\n").toStdString();
    unit.EraseLog(1);
    EXPECT_EQ(errorOf(unit), 1);
    EXPECT_EQ(sim.sim.data().log.size(), 0);
}

// Erasing only follows a complete read that was handed over whole and that
// still matches the unit's count.
TEST_P(ZkUnitTest, EraseLogOnlyAfterACompleteRead)
{
    ZkTestUnit sim("tft", 3, 50);
    connect(sim);
    // With this fault the first load fails with error::Size, and the erase right after is refused
    // with the same code.
    sim.sim.addFault(ZkFault::parse("sizelie@50#1").value());
    EXPECT_FALSE(unit.LoadLogBuffer(1));
    EXPECT_EQ(errorOf(unit), error::Size);
    unit.EraseLog(1);
    EXPECT_EQ(errorOf(unit), error::Size);

    // The next load succeeds; the erase after handing over one record is refused with
    // error::Failed.
    ASSERT_TRUE(unit.LoadLogBuffer(1));
    QString id;
    int v, io, y, mo, d, h, mi, s, w;
    ASSERT_TRUE(unit.NextLogStr(1, id, v, io, y, mo, d, h, mi, s, w));
    unit.EraseLog(1); // only one of 50 handed over
    EXPECT_EQ(errorOf(unit), error::Failed);
    while (unit.NextLogStr(1, id, v, io, y, mo, d, h, mi, s, w)) {
    }
    auto data = sim.sim.data(); // a clocking made while the log was read
    data.log.append(data.log.back());
    sim.sim.setData(data);
    // The unit now holds 51 records against the 50 that were read, so the erase is refused with
    // error::Size and no ClearAttLog is sent.
    unit.EraseLog(1);
    EXPECT_EQ(errorOf(unit), error::Size);
    EXPECT_TRUE(commandsOf(sim, cmd::ClearAttLog).isEmpty());

    // A fresh read matching the unit's count of 51, handed over whole, lets the erase go through
    // with exactly one ClearAttLog.
    ASSERT_TRUE(unit.LoadLogBuffer(1));
    while (unit.NextLogStr(1, id, v, io, y, mo, d, h, mi, s, w)) {
    }
    unit.EraseLog(1);
    EXPECT_EQ(errorOf(unit), 1);
    EXPECT_TRUE(sim.sim.data().log.isEmpty());
    EXPECT_EQ(commandsOf(sim, cmd::ClearAttLog).size(), 1);
}

// A session that read nothing, or whose read was erased already, has
// nothing to vouch for: the erase is refused, said in the message log, and
// the unit keeps its log.
TEST_P(ZkUnitTest, EraseLogWithoutAReadOfThisSessionErasesNothing)
{
    ZkTestUnit sim("tft", 3, 50);
    connect(sim);
    unit.EraseLog(1);
    EXPECT_EQ(errorOf(unit), error::Failed);
    EXPECT_TRUE(commandsOf(sim, cmd::ClearAttLog).isEmpty());
    EXPECT_EQ(sim.sim.data().log.size(), 50);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0], "The attendance log of unit 127.0.0.1 was not erased: this session has not read the log.");

    ASSERT_TRUE(unit.LoadLogBuffer(1));
    QString id;
    int v, io, y, mo, d, h, mi, s, w;
    while (unit.NextLogStr(1, id, v, io, y, mo, d, h, mi, s, w)) {
    }
    // After a successful erase the read is spent: the second erase below is refused with
    // error::Failed, and ClearAttLog stays at one send.
    unit.EraseLog(1);
    EXPECT_EQ(errorOf(unit), 1);
    auto data = sim.sim.data(); // a clocking made after the erase
    data.log.append({1, "1000", 1, *encodeTime({2024, 3, 5, 9, 30, 0}), 0, 0});
    sim.sim.setData(data);
    unit.EraseLog(1);
    EXPECT_EQ(errorOf(unit), error::Failed);
    EXPECT_EQ(sim.sim.data().log.size(), 1) << "the clocking made after the read is kept";
    EXPECT_EQ(commandsOf(sim, cmd::ClearAttLog).size(), 1);
}

TEST_P(ZkUnitTest, UsersWrittenAndReadBack)
{
    ZkTestUnit sim("tft", 3, 0);
    connect(sim);
    // The card text serves the next write only: 489 gets card 12345678 with its leading zeros
    // dropped, while 1001, written after it, keeps card 0.
    unit.SetCardText("0012345678");
    // Privilege 3 is stored on the unit as permission 14 and reads back as privilege 3 through
    // NextUser.
    ASSERT_TRUE(unit.WriteUserStr(1, "489", "", "4321", 3, true));
    ASSERT_TRUE(unit.WriteUser(1, 1001, "Second", "1", 0, false)) << "1001 exists: rewritten in place";
    // A nine-digit password is refused with error::Parameter.
    EXPECT_FALSE(unit.WriteUserStr(1, "77", "", "123456789", 0, true));
    EXPECT_EQ(errorOf(unit), error::Parameter);
    // 4294967296 is one more than fits in 32 bits, so CardNumber refuses it.
    unit.CardNumber(0, 4294967296LL);
    EXPECT_EQ(errorOf(unit), error::Parameter);

    auto full = sim.sim.data();
    // Capacity 4 equals the users already stored (three plus 489), so one more write fails with
    // error::Space.
    full.userCapacity = 4;
    sim.sim.setData(full);
    EXPECT_FALSE(unit.WriteUserStr(1, "490", "", "", 0, true));
    EXPECT_EQ(errorOf(unit), error::Space) << "the unit is full";

    const auto users = sim.sim.data().users;
    ASSERT_EQ(users.size(), 4);
    EXPECT_EQ(users[3].userId, "489");
    // 489 is appended as the fourth entry, with uid 4.
    EXPECT_EQ(users[3].uid, 4);
    EXPECT_EQ(users[3].card, 12345678u);
    EXPECT_EQ(users[3].permission, 14);
    EXPECT_EQ(users[3].password, "4321");
    EXPECT_EQ(users[1].name, "Second");
    EXPECT_EQ(users[1].permission, 1) << "disabled common user";
    EXPECT_EQ(users[1].card, 0u) << "the card served one write only";

    ASSERT_TRUE(unit.LoadUserIds(1));
    QStringList ids;
    int id, privilege;
    QString name, password;
    bool enabled;
    while (unit.NextUser(1, id, name, password, privilege, enabled))
        ids.append(QString("%1 %2 %3").arg(id).arg(privilege).arg(enabled));
    // Users read back in the unit's order; 1001 shows enabled 0 after its rewrite, and 489 shows
    // privilege 3.
    EXPECT_EQ(ids, (QStringList{"1000 0 1", "1001 0 0", "1002 0 1", "489 3 1"}));
}

// Old units speak UDP only and keep users in 28-byte entries.
TEST(ZkOldUnit, NumericIdsInShortEntries)
{
    // Built by hand because this test is not parameterised: quickSettings is called without a
    // transport for this profile.
    QtEventPump pump;
    FakeClock clock;
    TransportMemory memory;
    ZkUnit unit(pump, clock, memory);
    ZkTestUnit sim("old8a", 0, 0);
    unit.settingsFor = [](const QString&, int) {
        UnitSettings s;
        s.session = ZkTestUnit::quickSettings();
        return s;
    };
    ASSERT_TRUE(unit.NetConnect("127.0.0.1", sim.port));
    // A numeric ID fits the short entry; the text ID X1 is refused with error::Parameter, and only
    // 4711 is stored.
    ASSERT_TRUE(unit.WriteUserStr(1, "4711", "Old", "12345", 0, true));
    EXPECT_FALSE(unit.WriteUserStr(1, "X1", "", "", 0, true)) << "no room for a text ID";
    EXPECT_EQ(errorOf(unit), error::Parameter);
    ASSERT_EQ(sim.sim.data().users.size(), 1);
    EXPECT_EQ(sim.sim.data().users[0].userId, "4711");
    unit.NetDisconnect();
}

TEST_P(ZkUnitTest, TemplatesWrittenReadAndErased)
{
    ZkTestUnit sim("tft", 3, 0);
    connect(sim);
    // 3600 hex characters decode to the 1800 template bytes.
    const QByteArray bytes = QByteArray::fromHex(QByteArray("a1b2c3").repeated(600)); // 1800 bytes: two DATA frames
    // The template is passed as hex text; the simulator holds it under the key {2, 6}.
    ASSERT_TRUE(unit.WriteTemplateStr(1, "1001", 6, 1, QString::fromLatin1(bytes.toHex())));
    EXPECT_EQ(sim.sim.data().templates.value({2, 6}).bytes, bytes);
    // XYZ is refused with error::Length.
    EXPECT_FALSE(unit.WriteTemplateStr(1, "1001", 6, 1, "XYZ"));
    EXPECT_EQ(errorOf(unit), error::Length);
    // 5555 is not a user on the unit, so the write fails with error::NotFound.
    EXPECT_FALSE(unit.WriteTemplate(1, 5555, 1, "abc"));
    EXPECT_EQ(errorOf(unit), error::NotFound);

    QString text;
    int length = 0;
    ASSERT_TRUE(unit.ReadTemplateStr(1, "1001", 6, text, length)); // read one by one
    // The text read back is the upper-case hex of the stored bytes.
    EXPECT_EQ(text, QString::fromLatin1(bytes.toHex().toUpper()));
    EXPECT_FALSE(unit.ReadTemplateStr(1, "1001", 5, text, length));
    EXPECT_EQ(errorOf(unit), error::NotFound);
    ASSERT_TRUE(unit.LoadTemplates(1));
    QByteArray back;
    length = 100;
    // length is both capacity and result: 100 is below 1800, so the read fails with error::Length;
    // 0 lets it through and sets length to 1800.
    EXPECT_FALSE(unit.ReadTemplate(1, 1001, 6, back, length)) << "1800 bytes do not fit in 100";
    EXPECT_EQ(errorOf(unit), error::Length);
    length = 0;
    ASSERT_TRUE(unit.ReadTemplate(1, 1001, 6, back, length)); // from the loaded templates
    EXPECT_EQ(back, bytes);
    EXPECT_EQ(length, 1800);

    unit.EraseTemplate(1, 1001, 6);
    EXPECT_EQ(errorOf(unit), 1);
    EXPECT_TRUE(sim.sim.data().templates.isEmpty());
    const auto before = sim.sim.commandLog().size();
    unit.EraseEnrolmentStr(1, "9999", 12); // not on the unit: nothing is sent
    EXPECT_EQ(sim.sim.commandLog().size(), before);
    EXPECT_EQ(errorOf(unit), error::NotFound);
}

TEST_P(ZkUnitTest, WholeUserErasedAndFingerFallback)
{
    ZkTestUnit sim("tft", 3, 0);
    connect(sim);
    ASSERT_TRUE(unit.WriteTemplate(1, 1000, 0, "tmpl-a"));
    ASSERT_TRUE(unit.WriteTemplate(1, 1000, 1, "tmpl-b"));
    ASSERT_TRUE(unit.WriteTemplate(1, 1002, 1, "tmpl-c"));
    sim.sim.addFault(ZkFault::parse("code=65535@134").value()); // firmware without the delete by ID
    // With the fault in place, erasing 1002's finger 1 still succeeds, and exactly one
    // DeleteUserTemplate is sent.
    unit.EraseEnrolment(1, 1002, 1, 1);
    EXPECT_EQ(errorOf(unit), 1);
    EXPECT_EQ(commandsOf(sim, cmd::DeleteUserTemplate).size(), 1);
    // Kind 12 removes user 1000 whole: both of its templates go, and the user count drops from
    // three to two.
    unit.EraseEnrolment(1, 1000, 1, 12);
    EXPECT_EQ(errorOf(unit), 1);
    EXPECT_TRUE(sim.sim.data().templates.isEmpty());
    EXPECT_EQ(sim.sim.data().users.size(), 2);
    ASSERT_TRUE(unit.WriteTemplate(1, 1001, 3, "tmpl-d"));
    // Kind 2 clears the template just written for 1001.
    unit.EraseDataKind(1, 2);
    EXPECT_TRUE(sim.sim.data().templates.isEmpty());
    unit.PowerOnAll();
    // PowerOnAll is checked only through its last debug line.
    EXPECT_TRUE(debug.last().startsWith("PowerOnAll")) << debug.last().toStdString();
}

// The name generator turns each parameter into a readable test name through transportName.
INSTANTIATE_TEST_SUITE_P(Transports, ZkUnitTest, ::testing::Values(TransportKind::Tcp, TransportKind::Udp),
                         [](const auto& info) { return transportName(info.param).toStdString(); });
