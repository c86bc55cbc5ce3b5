/*
 * Checks the fingerprint jobs in two layers: first the pure rules (hex text of templates, the send
 * plan chosen per unit type and ID, the ID helpers and the handling of read failures) with no unit
 * or database, then whole jobs against simulated units on a DbSite test database. In the second
 * layer each test seeds BioUnits, fingerPrint, BioSec and FPUpdate rows through the fixture
 * helpers and starts one or more SimUnit simulators. It then runs a FingerprintJobs entry point
 * and inspects the simulator's data, the stored rows, the message log and the per-unit stamps in
 * clocks.ini.
 */
#include "ZkTestUnit.h"

#include "app/IniFile.h"
#include "app/MainScheduler.h"
#include "db/Connections.h"
#include "db/Dataset.h"
#include "support/DbSite.h"
#include "zk/FingerprintJobs.h"
#include "zk/ZkErrors.h"

#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::testing;
using namespace pendrel::zk;
using unitsim::ZkFault;

// ---- the rules, without a unit or a database ----

TEST(FingerprintText, BytesAndText)
{
    // Each byte becomes two upper-case hex digits, so 0x0A, 0xFF gives "0AFF", and no bytes give
    // the empty text.
    EXPECT_EQ(TemplateText(QByteArray("\x0A\xFF", 2)), "0AFF");
    EXPECT_EQ(TemplateText({}), "");
    struct Case {
        const char* text;
        QByteArray bytes;
        const char* error;
    } cases[] = {
        {"0AFF", QByteArray("\x0A\xFF", 2), nullptr},
        {"0aff", QByteArray("\x0A\xFF", 2), nullptr}, // lower case is read too
        {"00", QByteArray(1, '\0'), nullptr},
        {"", QByteArray(), nullptr},
        {"0AgF", {}, "Error of Integer: g"},
        {"0A F", {}, "Error of Integer:  "},
        {"0AF", {}, "Error of Integer: a template text of 3 digits is not whole bytes"},
    };
    // Each row expects either bytes or an exact error text: the error names the first character
    // that is no hex digit, a blank included, or reports an odd digit count, as "0AF" does.
    for (const Case& c : cases) {
        const auto bytes = TemplateBytes(c.text);
        if (c.error) {
            ASSERT_FALSE(bytes.ok()) << c.text;
            EXPECT_EQ(bytes.error(), c.error);
        } else {
            ASSERT_TRUE(bytes.ok()) << c.text;
            EXPECT_EQ(*bytes, c.bytes) << c.text;
        }
    }
    // All 256 byte values in order; valueOr({}) turns a failed parse into an empty array, so any
    // failure shows up as a mismatch.
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    EXPECT_EQ(TemplateBytes(TemplateText(all)).valueOr({}), all) << "every byte survives the round trip";
}

TEST(FingerprintRules, SendCases)
{
    // Inputs are the unit type, the A10 setting, the stored bioID, whether the finger has a
    // template and the finger number; the outputs are the case, the ID sent, text IDs or not,
    // removal or not, the backup number to erase and whether the ID is unusable.
    struct Case {
        const char* type;
        bool a10;
        const char* bioId;
        bool hasTemplate;
        int finger;
        FingerCase sendCase;
        const char* id;
        bool textIds, removal;
        int eraseBackup;
        bool badId;
    } cases[] = {
        // A: A300 with a numeric ID other than 0, stripped
        {"A300", true, "00042", true, 1, FingerCase::A, "42", true, false, 12, false},
        {"a300", false, "00042", false, 3, FingerCase::A, "42", true, true, 12, false},
        // B: text IDs; A300 with an ID that is no number or 0 stays on text IDs
        {"A12", false, "00042", true, 2, FingerCase::B, "42", true, false, 12, false},
        {"A12", false, "0AB12", false, 3, FingerCase::B, "AB12", true, true, 12, false},
        {"A300", true, "0AB12", true, 0, FingerCase::B, "AB12", true, false, 12, false},
        {"A300", true, "00000", true, 0, FingerCase::B, "0", true, false, 12, false},
        // C: integer IDs; finger 3 removed alone, finger 0 removes the user
        {"A12", true, "00042", true, 5, FingerCase::C, "42", false, false, 5, false},
        {"", true, "00042", false, 3, FingerCase::C, "42", false, true, 3, false},
        {"A12", true, "00042", false, 0, FingerCase::C, "42", false, true, 12, false},
        {"a14", true, "7", true, 1, FingerCase::C, "7", false, false, 1, false},
        {"A12", true, "AB12", true, 1, FingerCase::C, "AB12", false, false, 1, true},
        // D: card-only users on A14 units, never a removal of one finger
        {"A14", true, "00042", true, 4, FingerCase::D, "42", false, false, 12, false},
        {"A14", true, "00042", false, 4, FingerCase::D, "42", false, false, 12, false},
        {"A14", false, "00042", true, 4, FingerCase::B, "42", true, false, 12, false},
    };
    // eraseBackup is compared only for removals: in the table only the case C removal of finger 3
    // expects the finger number, and every other removal row expects 12.
    for (const Case& c : cases) {
        const FingerSendPlan plan = PlanFingerSend(c.type, c.a10, c.bioId, c.hasTemplate, c.finger);
        // The label built from the inputs names the failing row in every assertion message.
        const std::string name = std::string(c.type) + (c.a10 ? " A10 " : " text ") + c.bioId + " finger " +
                                 std::to_string(c.finger) + (c.hasTemplate ? " template" : " empty");
        EXPECT_EQ(plan.sendCase, c.sendCase) << name;
        EXPECT_EQ(plan.id, c.id) << name;
        EXPECT_EQ(plan.textIds, c.textIds) << name;
        EXPECT_EQ(plan.removal, c.removal) << name;
        if (plan.removal) {
            EXPECT_EQ(plan.eraseBackup, c.eraseBackup) << name;
        }
        EXPECT_EQ(plan.badId, c.badId) << name;
    }
}

TEST(FingerprintRules, HelpersOfTheSend)
{
    // Only leading zeros go: "0000" keeps one zero, "4200" keeps its trailing zeros, "0A" becomes
    // "A" and blanks stay as they are.
    struct Strip {
        const char* text;
        const char* stripped;
    } strips[] = {{"00042", "42"}, {"0000", "0"}, {"0", "0"}, {"", ""}, {"  ", "  "}, {"4200", "4200"}, {"0A", "A"}};
    for (const Strip& s : strips)
        EXPECT_EQ(StripLeadingZeros(s.text), s.stripped) << s.text;
    // Upper- and lower-case words and the single letters y and T count as administrator; "1" and
    // the empty text do not.
    for (const char* yes : {"TRUE", "true", "Yes", "y", "T"})
        EXPECT_TRUE(IsAdministrator(yes)) << yes;
    for (const char* no : {"FALSE", "", "no", "1"})
        EXPECT_FALSE(IsAdministrator(no)) << no;
    // Integer IDs need the A10 setting and a type other than A300 in either case; an empty type
    // counts as an integer-ID unit.
    EXPECT_TRUE(UsesIntegerIds("A12", true));
    EXPECT_TRUE(UsesIntegerIds("", true));
    EXPECT_FALSE(UsesIntegerIds("a300", true));
    EXPECT_FALSE(UsesIntegerIds("A12", false));
}

// A master user is erased only when every finger was read: "not found" means
// no template for that finger; every other failure may be a passing one.
TEST(FingerprintRules, ReadFailuresOfTheMaster)
{
    // Only NotFound counts as a finger without a template; each other listed code leaves the user
    // incomplete, so the user is kept on the master.
    EXPECT_TRUE(ReadFailureKeepsUserComplete(error::NotFound));
    for (int error : {error::NotConnected, error::ReadWrite, error::Size, error::Space, error::Length, error::Failed,
                      error::Parameter})
        EXPECT_FALSE(ReadFailureKeepsUserComplete(error)) << error;
}

// ---- against simulated units on a test site ----

namespace {

// Byte i is seed + 7 * i wrapped to a char, so seed 3 gives 3, 10, 17, and so on; different seeds
// give templates that compare unequal.
QByteArray templateBytes(int size, char seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(seed + i * 7);
    return bytes;
}

// A unit with users "1000".."1000+n-1" (uids 1..n), no log, no templates.
struct SimUnit : ZkTestUnit {
    // The base unit is built with the profile, the user count and no log records.
    explicit SimUnit(int users = 0, const QString& profile = QStringLiteral("tft")) : ZkTestUnit(profile, users, 0) {}
    // Read-modify-write of the simulator data: the template is keyed by uid and finger, so a
    // second enrol of the same pair replaces the first.
    void enrol(quint16 uid, int finger, const QByteArray& bytes)
    {
        auto d = sim.data();
        d.templates.insert({uid, quint8(finger)}, {uid, quint8(finger), 1, bytes});
        sim.setData(d);
    }
    // The returned pointer points into the caller's d, which each call overwrites with a fresh
    // copy of the simulator data; it is only usable while that d lives and is not reassigned by
    // another call.
    const zk::UserEntry* user(const QByteArray& id, unitsim::ZkUnitData& d) const
    {
        d = sim.data();
        for (const auto& u : d.users)
            if (u.userId == id)
                return &u;
        return nullptr;
    }
    // The template bytes of a user id and finger, empty when none.
    QByteArray templateOf(const QByteArray& id, int finger) const
    {
        unitsim::ZkUnitData d;
        const auto* u = user(id, d);
        if (!u)
            return {};
        return d.templates.value({u->uid, quint8(finger)}).bytes;
    }
    bool holds(const QByteArray& id) const
    {
        unitsim::ZkUnitData d;
        return user(id, d) != nullptr;
    }
};

class FingerprintJobsTest : public ::testing::Test {
protected:
    // Every unit address and number gets the same quick TCP session settings, so each simulator is
    // reached over TCP on its own port.
    void SetUp() override
    {
        unit.settingsFor = [](const QString&, int) {
            UnitSettings s;
            s.session = ZkTestUnit::quickSettings(TransportSetting::Tcp);
            return s;
        };
        // The clock stays at 10:00 of the default day of at() until a test moves it, so a send
        // started now stamps at(10, 0). With clockings allowed the master also takes clockings and
        // keeps its users after a read; tests that need the erase turn this off.
        site.clock.set(DateTime::fromDateAndTime(2025, 6, 10, 10, 0).value());
        setQuintel("allowclockings", true);
    }
    void setQuintel(const char* key, bool on) { site.paths().quintelIni().writeBool("Settings", key, on); }
    void addBioUnit(int id, quint16 port, const char* online, const char* type)
    {
        site.exec(db::connection::GlobalWork,
                  "insert into BioUnits (CLOCKID, AIPADDRESS, APORT, ANAME, ONLINE, ATYPE) values (?, ?, ?, ?, ?, ?)",
                  {id, "127.0.0.1", QString::number(port), QString("Unit %1").arg(id), online, type});
    }
    // The bioID is stored exactly as given, with or without leading zeros; card and admin default
    // to no card and "FALSE".
    void addEmployee(const char* staffNo, const char* bioId, const char* card = "", const char* admin = "FALSE")
    {
        site.exec(db::connection::GlobalWork, "insert into fingerPrint (staffno, bioID, aCardnum, ladmin) values (?, ?, ?, ?)",
                  {staffNo, bioId, card, admin});
    }
    // Tests pass "no access" to grant a unit to an employee who is never sent to it.
    void grant(int unitNo, const char* staffNo, const char* security = "Full")
    {
        site.exec(db::connection::GlobalWork, "insert into BioSec (Clockid, staffno, aSecurity) values (?, ?, ?)",
                  {unitNo, staffNo, security});
    }
    // A template changed by the suite's client at a time: the text and its FPUpdate row.
    void changeTemplate(const char* staffNo, int finger, const QString& text, DateTime at)
    {
        site.exec(db::connection::GlobalWork, QString("update fingerPrint set Finger%1 = ? where staffno = ?").arg(finger),
                  {text, staffNo});
        site.exec(db::connection::GlobalWork, "insert into FPUpdate (staffno, iKey, iFinger, dupdate) values (?, ?, ?, ?)",
                  {staffNo, ++key, finger, db::toSqlValue(QVariant::fromValue(at))});
    }
    int count(const QString& sql, const QVariantList& values = {})
    {
        return site.scalar(db::connection::GlobalWork, sql, values).toInt();
    }
    QString stored(const char* staffNo, int finger)
    {
        return site.scalar(db::connection::GlobalWork, QString("select Finger%1 from fingerPrint where staffno = ?").arg(finger),
                           {staffNo})
            .toString();
    }
    IniFile clocksIni() { return site.paths().sharedIni("clocks.ini"); }
    // The stamp is written to the unit number's section, key "Updated", and read back through
    // jobs.lastUpdate, so tests see the value the jobs use.
    void setStamp(int unitNo, DateTime at) { clocksIni().writeDateTime(QString::number(unitNo), "Updated", at); }
    DateTime stamp(int unitNo) { return jobs.lastUpdate(QString::number(unitNo)); }
    bool logged(const QString& line) { return site.messages.lines().contains(line); }
    // An incremental send unless full is set, to the loopback address on the simulator's port, for
    // an A12 unit by default.
    SendResult send(int unitNo, const SimUnit& sim, bool full = false, const QString& type = "A12")
    {
        return jobs.SendFingerprintsToUnit(QString::number(unitNo), QString::number(sim.port), full, type, "127.0.0.1");
    }

    // Members are built in declaration order: the unit needs the pump, clock and memory, the link
    // needs the unit, and jobs needs the link and the flags, so none may move above what it uses.
    DbSite site;
    QtEventPump pump;
    TransportMemory memory;
    ZkUnit unit{pump, site.clock, memory};
    ZkUnitLink link{unit, site.messages, [] { return false; }};
    RunFlags flags;
    FingerprintJobs jobs{site.modules, link, site.messages, site.paths(), site.clock, flags, pump};
    int key = 9000;
};

// Hour and minute on the fixture's day, or on another day of the same month.
DateTime at(int hour, int minute, int day = 10)
{
    return DateTime::fromDateAndTime(2025, 6, day, hour, minute).value();
}

} // namespace

// Templates enrolled on the master reach fingerPrint, whatever their length,
// and from there a second unit; complete users leave the master, an
// unmatched one stays.
TEST_F(FingerprintJobsTest, MasterRoundTrip)
{
    // The master holds 1000, 1001 and 1002 as uids 1 to 3; unitB already holds 1000 and 1001 as
    // uids 1 and 2, which the send must keep.
    SimUnit master(3), unitB(2);
    // The 30,000 bytes become 60,000 hex characters, which the size check below relies on.
    const QByteArray big = templateBytes(30000, 3); // longer than any fixed buffer of 20,480 bytes
    master.enrol(1, 0, templateBytes(600, 1));
    master.enrol(1, 1, templateBytes(700, 2));
    master.enrol(2, 6, big);
    master.enrol(3, 0, templateBytes(500, 4)); // "1002": no fingerPrint row
    addBioUnit(50, master.port, "MASTER", "A12");
    addBioUnit(51, unitB.port, "YES", "A12");
    addEmployee("E1", "01000");
    addEmployee("E2", "01001");
    grant(51, "E1");
    grant(51, "E2");
    // With clockings off, complete users are erased after the read and the master is left out of
    // SendUpdatedFingerprints.
    setQuintel("allowclockings", false);

    jobs.ReadMasterUnit();
    EXPECT_TRUE(logged("Read in templates")) << site.messages.text().toStdString();
    EXPECT_EQ(stored("E1", 0), TemplateText(templateBytes(600, 1)));
    EXPECT_EQ(stored("E1", 1), TemplateText(templateBytes(700, 2)));
    EXPECT_EQ(stored("E2", 6).size(), 60000) << "the whole template, not a fixed buffer's worth";
    EXPECT_EQ(stored("E2", 6), TemplateText(big));
    // One FPUpdate row per matched template: E1 fingers 0 and 1 and E2 finger 6; the unmatched
    // 1002 adds none.
    EXPECT_EQ(count("select count(*) from FPUpdate"), 3);
    EXPECT_EQ(count("select count(*) from BioFingerUpdates where Atype = 'New Entry' and BioID = '01000'"), 2);
    EXPECT_TRUE(logged("Unmatched fingerprint: 1002"));
    EXPECT_TRUE(logged("Unable to find employee no: 1002"));
    EXPECT_FALSE(master.holds("1000")) << "complete users leave the master";
    EXPECT_FALSE(master.holds("1001")) << "the user after an erased one is read and erased too";
    EXPECT_TRUE(master.holds("1002")) << "an unmatched user stays on the master";

    // Unit 51 has no stamp yet, so every change the read just wrote counts as new and is sent.
    const auto results = jobs.SendUpdatedFingerprints();
    ASSERT_EQ(results.size(), 1) << "the master is no unit to send to while it takes no clockings";
    EXPECT_EQ(results[0].second, SendResult::Complete) << site.messages.text().toStdString();
    EXPECT_EQ(unitB.templateOf("1000", 0), templateBytes(600, 1));
    EXPECT_EQ(unitB.templateOf("1000", 1), templateBytes(700, 2));
    EXPECT_EQ(unitB.templateOf("1001", 6), big);
    // Each user() call reloads d, so each uid is read straight after its own call.
    unitsim::ZkUnitData d;
    ASSERT_NE(unitB.user("1000", d), nullptr);
    EXPECT_EQ(unitB.user("1000", d)->uid, 1) << "an existing user keeps its number";
    EXPECT_EQ(unitB.user("1001", d)->uid, 2);
    // The clock never moved, so the stamp is the start of the send, 10:00.
    EXPECT_EQ(stamp(51), at(10, 0));
}

// A master with text IDs (the A10 box off, or an A300 unit) is read by text
// ID; the stored text is the same hexadecimal text.
TEST_F(FingerprintJobsTest, TextIdMaster)
{
    SimUnit master(2);
    // The second user, uid 2, gets the text ID AB12; E2's bioID "0AB12" is that ID padded to five
    // characters.
    auto data = master.sim.data();
    data.users[1].userId = "AB12";
    master.sim.setData(data);
    master.enrol(1, 4, templateBytes(320, 6));
    master.enrol(2, 9, templateBytes(330, 7));
    // An A300 type keeps text IDs even with the A10 setting on.
    addBioUnit(50, master.port, "MASTER", "A300");
    addEmployee("E1", "01000");
    addEmployee("E2", "0AB12");
    setQuintel("allowclockings", false);
    jobs.ReadMasterUnit();
    EXPECT_EQ(stored("E1", 4), TemplateText(templateBytes(320, 6))) << site.messages.text().toStdString();
    EXPECT_EQ(stored("E2", 9), TemplateText(templateBytes(330, 7))) << "an ID that is no number is read too";
    EXPECT_FALSE(master.holds("1000"));
    EXPECT_FALSE(master.holds("AB12")) << "erased by its text ID";
}

TEST_F(FingerprintJobsTest, UnchangedTemplateReadTwice)
{
    SimUnit master(1);
    master.enrol(1, 2, templateBytes(400, 9));
    // ONLINE "master" in lower case with an empty type still marks the master; clockings stay
    // allowed, so nothing is erased and the second read sees the same template.
    addBioUnit(50, master.port, "master", "");
    addEmployee("E1", "01000");
    jobs.ReadMasterUnit();
    // The second read adds a BioFingerUpdates row of type 'Update' for finger 2 but no FPUpdate
    // row, since the bytes did not change.
    site.clock.advanceMinutes(5);
    jobs.ReadMasterUnit();
    EXPECT_TRUE(master.holds("1000")) << "the master keeps its users while it takes clockings";
    EXPECT_EQ(count("select count(*) from FPUpdate"), 1) << "only a changed template is a change";
    EXPECT_EQ(count("select count(*) from BioFingerUpdates"), 2);
    EXPECT_EQ(count("select count(*) from BioFingerUpdates where Atype = 'Update' and FingerNum = 2"), 1);
    EXPECT_EQ(count("select count(*) from BioFingerUpdates where BioID = '01000'"), 2) << "the ID padded to 5";
}

TEST_F(FingerprintJobsTest, NoMasterAndTheMenuGuard)
{
    // There is no BioUnits row at all.
    jobs.ReadMasterUnit();
    EXPECT_TRUE(site.messages.lines().isEmpty()) << "no master: nothing to say outside debug mode";
    // With the flag set each handler only logs that it skipped; the expected list gives the order
    // of their lines, one of them the clock's time.
    flags.AccessRunning = true;
    jobs.mnuCheckBioMasterClick();
    jobs.mnuUpdateClick();
    jobs.cmdUpdateAllClick();
    EXPECT_EQ(site.messages.lines(),
              (QStringList{"Access Control already running", "10/06/2025 10:00:00",
                           "Access control running, skipped Update Finger Prints", "Access control running, skipped fix day"}));
    flags.AccessRunning = false;
    site.messages.clear();
    jobs.mnuUpdateClick();
    EXPECT_FALSE(flags.AccessRunning) << "the flag is cleared after the job";
}

TEST_F(FingerprintJobsTest, IncrementalSendStampsAndMargin)
{
    // b starts empty, so any user on it afterwards was written by a send.
    SimUnit b(0);
    addBioUnit(51, b.port, "YES", "A12");
    addEmployee("E1", "1000");
    addEmployee("E2", "1001");
    addEmployee("E3", "1002");
    grant(51, "E1");
    grant(51, "E2");
    grant(51, "E3", "no access"); // no access on the unit: never sent

    // Nothing changed: the stamp still moves to the start of the send.
    EXPECT_EQ(send(51, b), SendResult::Complete);
    // Nothing was sent, yet the stamp moves to the clock at the start of the send.
    EXPECT_EQ(stamp(51), at(10, 0));
    EXPECT_TRUE(logged("Unit last update time finished"));

    // With the stamp at 12:00 and a two-minute margin, a change at 11:59 is sent and one at 11:57
    // is taken as sent already; E3's change at 11:59 is skipped for its grant. The clock at 12:30
    // becomes the new stamp.
    setStamp(51, at(12, 0));
    changeTemplate("E1", 1, TemplateText(templateBytes(300, 1)), at(11, 59)); // inside the 2-minute margin
    changeTemplate("E2", 1, TemplateText(templateBytes(300, 2)), at(11, 57)); // before it, same day
    changeTemplate("E3", 1, TemplateText(templateBytes(300, 3)), at(11, 59));
    site.clock.set(at(12, 30));
    site.messages.clear();
    EXPECT_EQ(send(51, b), SendResult::Complete);
    EXPECT_EQ(b.templateOf("1000", 1), templateBytes(300, 1)) << site.messages.text().toStdString();
    EXPECT_FALSE(b.holds("1001")) << "a change before stamp - 2 minutes was sent before";
    EXPECT_FALSE(b.holds("1002"));
    EXPECT_EQ(stamp(51), at(12, 30));
    // The connect line is the first line the send logs.
    EXPECT_EQ(site.messages.lines().first(), "Connected Unit 127.0.0.1");
    EXPECT_TRUE(logged("Downloading Fingerprints for unit 127.0.0.1 id: 51"));
    EXPECT_TRUE(logged("Update OK: User=E1,id=1000 FP=1"));
}

TEST_F(FingerprintJobsTest, RefusedWriteOrBadTextStopsTheUnitAndKeepsItsStamp)
{
    SimUnit b(0);
    addBioUnit(51, b.port, "YES", "A12");
    addEmployee("E1", "1000");
    addEmployee("E2", "1001");
    grant(51, "E1");
    grant(51, "E2");
    // Both changes at 9:30 are newer than the 9:00 stamp.
    setStamp(51, at(9, 0));
    changeTemplate("E1", 1, TemplateText(templateBytes(300, 1)), at(9, 30));
    changeTemplate("E2", 1, TemplateText(templateBytes(300, 2)), at(9, 30));

    // The send stops at E1's refused write, so E2's pending change is never written.
    b.sim.addFault(*ZkFault::parse("code=2001@87#1")); // the first template write refused
    EXPECT_EQ(send(51, b), SendResult::Stopped);
    EXPECT_TRUE(logged("Update Fail: User=E1,id=1000, FP=1, Error=-100")) << site.messages.text().toStdString();
    EXPECT_FALSE(b.holds("1001")) << "nothing after the refused write is sent";
    EXPECT_TRUE(logged("Finished Update"));
    // Without the finished line the stamp stays at 9:00, so the next send retries every pending
    // change.
    EXPECT_FALSE(logged("Unit last update time finished"));
    EXPECT_EQ(stamp(51), at(9, 0));

    b.sim.clearFaults();
    // With the faults cleared, only this text can stop the send: TemplateBytes rejects the g.
    changeTemplate("E1", 2, "0AgF", at(9, 40));
    site.messages.clear();
    EXPECT_EQ(send(51, b), SendResult::Stopped);
    // The logged line is a fixed prefix joined to the parse error with no separator.
    EXPECT_TRUE(logged("Check Bio Finger PrintError of Integer: g")) << site.messages.text().toStdString();
    EXPECT_EQ(stamp(51), at(9, 0));
    EXPECT_TRUE(logged("Disconnected Unit.")) << "the unit is left enabled";
    EXPECT_FALSE(b.sim.disabled());
}

TEST_F(FingerprintJobsTest, FullSendClearsTemplatesFirstAndForceUpdate)
{
    // b holds user 1000 (uid 1) with a finger 5 template from before; c is empty.
    SimUnit b(1), c(0);
    b.enrol(1, 5, templateBytes(200, 7)); // an old template of a user nobody sends any more
    addBioUnit(51, b.port, "YES", "A12");
    addBioUnit(52, c.port, "Yes", "A12");
    addEmployee("E1", "1001");
    // Changes on day 1 are far older than both 9:00 stamps, so only a forced full send writes
    // them.
    changeTemplate("E1", 0, TemplateText(templateBytes(300, 1)), at(8, 0, 1));
    changeTemplate("E1", 4, TemplateText(templateBytes(300, 4)), at(8, 0, 1));
    grant(51, "E1");
    grant(52, "E1");
    setStamp(51, at(9, 0));
    setStamp(52, at(9, 0));
    IniFile bio = site.paths().sharedIni("bio.ini");
    // The Forceupdate key in the shared bio.ini asks for a full send to unit 51.
    bio.writeBool("Forceupdate", "51", true);

    const auto results = jobs.SendUpdatedFingerprints();
    ASSERT_EQ(results.size(), 2);
    EXPECT_EQ(results[0].second, SendResult::Complete);
    // readBool defaults to true here, so false means the key is now present and false.
    EXPECT_FALSE(bio.readBool("Forceupdate", "51", true)) << "a finished forced send is not asked for again";
    EXPECT_TRUE(b.templateOf("1000", 5).isEmpty()) << "the full send clears the unit's templates";
    EXPECT_EQ(b.templateOf("1001", 0), templateBytes(300, 1));
    EXPECT_EQ(b.templateOf("1001", 4), templateBytes(300, 4));
    // The simulator records command codes in order; the first 14 must come before the first 87,
    // and a missing 87 gives -1, which fails the check.
    const QList<quint16> codes = b.sim.commandCodes();
    ASSERT_TRUE(codes.contains(14));
    EXPECT_LT(codes.indexOf(14), codes.indexOf(87)) << "cleared before the first template";
    EXPECT_FALSE(c.sim.commandCodes().contains(14)) << "an unforced unit gets the changes only";
    EXPECT_FALSE(c.holds("1001")) << "E1's changes are older than unit 52's stamp";
    EXPECT_FALSE(bio.valueExists("Forceupdate", "52"));

    // A forced send to a unit that cannot be reached is asked for again.
    EXPECT_EQ(stamp(52), at(10, 0)) << "nothing to send moves the stamp too";
    bio.writeBool("Forceupdate", "52", true);
    // With c stopped, unit 52 cannot be reached; the clock at 11:00 shows the stamp is left alone.
    c.sim.stop();
    site.clock.set(at(11, 0));
    const auto unreached = jobs.SendUpdatedFingerprints();
    ASSERT_EQ(unreached.size(), 2);
    EXPECT_EQ(unreached[1].second, SendResult::NotReached);
    EXPECT_TRUE(bio.readBool("Forceupdate", "52", false));
    EXPECT_EQ(stamp(52), at(10, 0));
}

TEST_F(FingerprintJobsTest, FingerRemovalOnIntegerAndTextUnits)
{
    // Integer IDs: finger 3 alone goes.
    SimUnit b(0);
    // The unit uses integer IDs here, so bioID 01000 goes out as 1000.
    addBioUnit(51, b.port, "YES", "A12");
    addEmployee("E1", "01000");
    grant(51, "E1");
    changeTemplate("E1", 2, TemplateText(templateBytes(300, 2)), at(9, 10));
    changeTemplate("E1", 3, TemplateText(templateBytes(300, 3)), at(9, 10));
    // This first send at 10:00 stamps 10:00.
    ASSERT_EQ(send(51, b), SendResult::Complete);
    ASSERT_FALSE(b.templateOf("1000", 3).isEmpty());
    site.clock.set(at(10, 30));
    // Empty text at 10:20, after the 10:00 stamp and before the 10:30 send, is a removal; with
    // integer IDs only finger 3 is erased.
    changeTemplate("E1", 3, "", at(10, 20));
    ASSERT_EQ(send(51, b), SendResult::Complete);
    EXPECT_TRUE(logged("Removing Fingerprint no 3"));
    EXPECT_TRUE(logged("Fingers removed : User=E1,id=1000"));
    EXPECT_TRUE(b.templateOf("1000", 3).isEmpty());
    EXPECT_FALSE(b.templateOf("1000", 2).isEmpty()) << "the other fingers stay";

    // Text IDs: the whole user goes, by its text ID (no number at all).
    SimUnit t(0);
    // With A10 off the unit uses text IDs whatever its type.
    setQuintel("A10", false);
    addBioUnit(52, t.port, "YES", "A12");
    addEmployee("E2", "0AB12");
    grant(52, "E2");
    changeTemplate("E2", 3, TemplateText(templateBytes(300, 5)), at(10, 40));
    // Unit 52 has no stamp yet, so the 10:40 change is sent; 10:45 becomes its stamp, so the 10:50
    // removal is newer when sent at 11:00.
    site.clock.set(at(10, 45));
    ASSERT_EQ(send(52, t), SendResult::Complete) << site.messages.text().toStdString();
    ASSERT_EQ(t.templateOf("AB12", 3), templateBytes(300, 5)) << "written under the ID without leading zeros";
    site.clock.set(at(11, 0));
    changeTemplate("E2", 3, "", at(10, 50));
    site.messages.clear();
    ASSERT_EQ(send(52, t), SendResult::Complete);
    EXPECT_TRUE(logged("Fingers removed : User=E2,id=AB12")) << site.messages.text().toStdString();
    EXPECT_FALSE(t.holds("AB12")) << "text-ID units lose the whole user";
}

TEST_F(FingerprintJobsTest, CardOnlyUsersOnA14Units)
{
    // An A14 unit sent with type A14 gets card-only users and no templates.
    SimUnit b(0);
    addBioUnit(51, b.port, "YES", "A14");
    addEmployee("E1", "1000", "123456", "TRUE");
    addEmployee("E2", "1001", "");
    addEmployee("E3", "1002", "777");
    grant(51, "E1");
    grant(51, "E2");
    grant(51, "E3");
    // The PIN row is keyed by the bioID written with eight digits.
    site.exec(db::connection::GlobalWork, "insert into CONTROLLER_EMP_INFO (EMP_NUM, STAFFNO, PIN_NUM) values (?, ?, ?)",
              {"00001000", "E1", "4321"});
    changeTemplate("E1", 1, TemplateText(templateBytes(300, 1)), at(9, 10));
    changeTemplate("E2", 1, TemplateText(templateBytes(300, 2)), at(9, 11));
    changeTemplate("E3", 1, TemplateText(templateBytes(300, 3)), at(9, 12));
    // The send stops at E3, as the assertions below expect, and the stamp stays unset.
    EXPECT_EQ(send(51, b, false, "A14"), SendResult::Stopped);
    unitsim::ZkUnitData d;
    const zk::UserEntry* e1 = b.user("1000", d);
    ASSERT_NE(e1, nullptr);
    // The card number and the PIN from CONTROLLER_EMP_INFO land in the user's card and password;
    // permission 14 marks the administrator.
    EXPECT_EQ(e1->card, 123456u);
    EXPECT_EQ(e1->password, "4321");
    EXPECT_EQ(e1->permission, 14) << "administrator";
    EXPECT_TRUE(d.templates.isEmpty()) << "no template is written to an A14 unit";
    EXPECT_TRUE(logged("Employee Added with card number : User=E1,bioID=1000,card number=123456"));
    EXPECT_TRUE(logged("Removing All details for User E2"));
    EXPECT_FALSE(b.holds("1002")) << "a user without a card stops the send of the unit";
    // The stamp was never written, so it still reads as day zero.
    EXPECT_EQ(stamp(51), DateTime::fromDays(0));
}
