/*
 * Tests biometric access control, first as pure rules and then against simulated units on a
 * DbSite. The pure tests cover the security text of each level, how a user without a template is
 * written, the difference between wanted and recorded rows of a unit, the record after a send, and
 * report rows. The fixture seeds fingerPrint rows for five employees and adds ZK units and rules
 * through helpers. It runs a step and compares each simulator's users, cards and templates with
 * expected(), which rebuilds them from the employee table. The derived Anviz fixture adds an Anviz
 * simulator so both steps can run together. Records are read from BioSec through
 * BioSecurityRepository so each test can check both the unit and the record.
 */
#include "access/AccessControl.h"
#include "access/BiometricAccess.h"
#include "access/DoorControl.h"
#include "access/BiometricRules.h"
#include "anviz/AnvizLink.h"
#include "anviz/AnvizStaff.h"
#include "anviz/AnvizStaffRules.h"
#include "anviz/AnvizUnitManager.h"
#include "db/AnvizTables.h"
#include "db/EmployeeDatabases.h"
#include "unitsim/AnvizSimulator.h"
#include "app/IniFile.h"
#include "app/MainScheduler.h"
#include "db/Connections.h"
#include "support/DbSite.h"
#include "unitsim/ZkSimulator.h"
#include "zk/FingerprintJobs.h"
#include "zk/ZkSession.h"
#include "zk/ZkUnit.h"
#include "zk/ZkUnitLink.h"

#include <QMap>
#include <QSet>
#include <gtest/gtest.h>
#include <cmath>
#include <random>
#include <sstream>

using namespace pendrel;
using namespace pendrel::testing;
using access::NoFingerWrite;

// ---- the rules, without a unit or a database ----

TEST(BiometricRules, SecurityTextOfEachLevel)
{
    // Level 3's "No Access" is also the text the record keeps for an employee taken off a unit.
    EXPECT_EQ(access::SecurityTextOfLevel(0), "Access Only");
    EXPECT_EQ(access::SecurityTextOfLevel(1), "Time Only");
    EXPECT_EQ(access::SecurityTextOfLevel(2), "Time & Access");
    EXPECT_EQ(access::SecurityTextOfLevel(3), "No Access");
}

// Each case gives unit type, A10 flag, biometric ID and card text, then the expected write, ID and
// numeric card.
TEST(BiometricRules, UserWithoutFinger)
{
    struct Case {
        const char* type;
        bool a10;
        const char* bioId;
        const char* card;
        NoFingerWrite write;
        const char* id;
        qint64 card64;
    } cases[] = {
        {"A12", true, "", "", NoFingerWrite::Nothing, "", 0},
        {"A12", true, "  ", "77", NoFingerWrite::Nothing, "", 0},
        // A300: the numeric ID is also the card; 0 or a text ID gets no card
        {"A300", true, "00042", "", NoFingerWrite::CardAndText, "42", 42},
        {"a300", false, "00042", "9", NoFingerWrite::CardAndText, "42", 42},
        {"A300", true, "0000", "", NoFingerWrite::TextId, "0", 0},
        {"A300", true, "0AB1", "", NoFingerWrite::TextId, "AB1", 0},
        // text IDs without A10, whatever the type
        {"A14", false, "00042", "5555", NoFingerWrite::TextId, "42", 0},
        // A14 with a card: a card-only user; without one an ordinary user
        {"A14", true, "00042", "5555", NoFingerWrite::CardOnly, "42", 0},
        {"a14", true, "00042", " ", NoFingerWrite::IntegerId, "42", 0},
        {"A12", true, "00042", "5555", NoFingerWrite::IntegerId, "42", 0},
        {"A12", true, "0AB1", "", NoFingerWrite::BadId, "AB1", 0},
    };
    for (const Case& c : cases) {
        const access::NoFingerPlan plan = access::PlanUserWithoutFinger(c.type, c.a10, c.bioId, c.card);
        const std::string name = std::string(c.type) + (c.a10 ? " A10 " : " text ") + c.bioId + " card " + c.card;
        EXPECT_EQ(plan.write, c.write) << name;
        // The ID is compared only when something is written, since the Nothing cases give an empty
        // expected ID.
        if (plan.write != NoFingerWrite::Nothing) {
            EXPECT_EQ(plan.id, c.id) << name;
        }
        // The card is checked in every case; only A300 with a numeric ID other than zero gives a
        // non-zero card.
        EXPECT_EQ(plan.card, c.card64) << name;
    }
}

namespace {

// Builds SecurityRow lists from literal (staff number, security text) pairs in the order given.
QList<db::SecurityRow> securityRows(std::initializer_list<std::pair<const char*, const char*>> rows)
{
    QList<db::SecurityRow> list;
    for (const auto& [staffNo, security] : rows)
        list.append(db::SecurityRow{staffNo, security});
    return list;
}

// Joins rows as "staff=security" in list order, so the expected strings pin the order of the rows
// too.
QString staffText(const QList<db::SecurityRow>& rows)
{
    QStringList parts;
    for (const db::SecurityRow& row : rows)
        parts << row.staffNo + "=" + row.security;
    return parts.join(' ');
}

} // namespace

// The difference of one unit and the record after it, from the wanted rows
// and the record: A unchanged, B level changed (case alone is no change), C
// new, D revoked, E revoked before, F enrolled only, G wanted and "No Access"
// before.
TEST(BiometricRules, DifferenceAndRecordOfAUnit)
{
    // C is wanted twice and only its first row, "Time Only", is used. H differs from its record
    // only in case, which counts as no change in a normal run. G is wanted but recorded as "No
    // Access", so it is both changed and added.
    const auto wanted = securityRows({{"A", "Time & Access"}, {"B", "Access Only"}, {"C", "Time Only"},
                                      {"C", "Access Only"}, {"G", "Time Only"}, {"H", "TIME ONLY"}});
    const auto recorded = securityRows({{"A", "Time & Access"}, {"B", "Time & Access"}, {"D", "Time Only"},
                                        {"E", "No Access"}, {"G", "No Access"}, {"H", "Time Only"}});
    // A, C and E are enrolled and also in the lists above; F is enrolled only.
    const QStringList enrolled = {"A", "C", "E", "F"};
    struct Case {
        const char* what;
        bool forced;
        QStringList enrolled;
        const char* changed;
        const char* removed;
        QStringList added;
    } cases[] = {
        {"normal", false, {}, "B=Access Only C=Time Only G=Time Only", "D=Time Only", {"C", "G"}},
        {"forced: every wanted one sent, the revoked and the No Access ones removed", true, {},
         "A=Time & Access B=Access Only C=Time Only G=Time Only H=TIME ONLY", "D=Time Only E=No Access", {"C", "G"}},
        {"forced ZK: enrolled ones not wanted removed too, never a wanted one", true, enrolled,
         "A=Time & Access B=Access Only C=Time Only G=Time Only H=TIME ONLY", "D=Time Only E=No Access F=No Access",
         {"C", "G"}},
    };
    for (const Case& c : cases) {
        // Normally D, recorded with access and now unwanted, is removed, while E, already "No
        // Access", is not. Forced, every wanted row is sent and E is removed again. With the
        // enrolled list, F is also removed as "No Access", but A and C are not, because they are
        // wanted.
        const access::UnitDifference d = access::DiffUnitAccess(wanted, recorded, c.forced, c.enrolled);
        EXPECT_EQ(staffText(d.changed), c.changed) << c.what;
        EXPECT_EQ(staffText(d.removed), c.removed) << c.what;
        EXPECT_EQ(d.added, c.added) << c.what;
    }
    // After the send, B, G and H take their wanted text (H only in case) and D becomes "No
    // Access". C gets a new row with its first wanted text, and F, enrolled but never recorded,
    // gets a "No Access" row. A and E need nothing.
    const access::RecordChanges record = access::RecordAfterSend(wanted, recorded, enrolled);
    EXPECT_EQ(staffText(record.updates), "B=Access Only G=Time Only H=TIME ONLY D=No Access");
    EXPECT_EQ(staffText(record.inserts), "C=Time Only F=No Access");
}

TEST(BiometricRules, AnEmployeeRecordedTwiceIsPutRightWhicheverRowComesFirst)
{
    // A record with two rows of one employee (a send's own "No Access" row
    // beside the row the step recorded) must not hide a revoked or changed
    // employee from the next run.
    const auto doubled = securityRows({{"A", "No Access"}, {"A", "Time Only"}, {"B", "No Access"}, {"B", "Time Only"}});
    const auto wanted = securityRows({{"B", "Time Only"}});
    // A has a "No Access" and a "Time Only" row and is not wanted, so the row with access decides
    // and A is removed. B has a "No Access" row beside a matching one, so B is sent again.
    const access::UnitDifference d = access::DiffUnitAccess(wanted, doubled, false, {});
    EXPECT_EQ(staffText(d.removed), "A=Time Only") << "A was revoked";
    EXPECT_EQ(staffText(d.changed), "B=Time Only") << "one of B's rows says No Access";
    const access::RecordChanges record = access::RecordAfterSend(wanted, doubled, {});
    // Both employees already have rows, so the record needs updates only: B to its wanted text and
    // A to "No Access".
    EXPECT_EQ(staffText(record.updates), "B=Time Only A=No Access");
    EXPECT_TRUE(record.inserts.isEmpty());
}

TEST(BiometricRules, ReportRowsOfTheEmployeeList)
{
    // Links are keyed by staff number and hold a name, a database and the staff number.
    const QHash<QString, db::HrLinkRow> links = {{"E1", {"Ann Smith", "EMP1", "e1"}}, {"E2", {"Bo Brown", "EMP1", "E2"}}};
    // Each row holds a unit number, unit name, staff number, unit ID and security text.
    const QList<db::BioReportRow> rows = {
        {1, "Gate", "e1", "00101", "Time & Access"},
        {1, "Gate", "E2", "00102", "access only"},
        {2, "Door", "E2", "0102", "Time Only"},
        {2, "Door", "E9", "0109", "Time Only"}, // not in the list
    };
    // Each expected row is a "staff unit" key, the staff number, the name from the link, the unit
    // and its name, two empty columns, the unit ID and then two flags. From the texts, Time &
    // Access gives 1 1, Access Only 1 0 and Time Only 0 1. "access only" in lower case still gives
    // 1 0, and E9, which has no link, is left out.
    const QList<QStringList> expected = {
        {"e1 1", "e1", "Ann Smith", "1", "Gate", "", "", "00101", "1", "1", "0"},
        {"E2 1", "E2", "Bo Brown", "1", "Gate", "", "", "00102", "1", "0", "0"},
        {"E2 2", "E2", "Bo Brown", "2", "Door", "", "", "0102", "0", "1", "0"},
    };
    EXPECT_EQ(access::BiometricReportRows(rows, links), expected);
}

// ---- against simulated units on a test site ----

namespace {

// Deterministic bytes seed + 7 * i, wrapping in char, so templates of different seeds or sizes
// differ and compare byte for byte.
QByteArray templateBytes(int size, char seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(seed + i * 7);
    return bytes;
}

// What a unit holds of one user: its card and its templates by finger.
struct UserView {
    quint32 card = 0;
    QMap<int, QByteArray> fingers;
    bool operator==(const UserView&) const = default;
};
using UnitView = QMap<QByteArray, UserView>; // by user ID

// Prints only the template sizes, so a failure message stays short.
std::ostream& operator<<(std::ostream& out, const UnitView& view)
{
    for (auto it = view.begin(); it != view.end(); ++it) {
        out << "[" << it.key().toStdString() << " card " << it->card << " fingers";
        for (auto f = it->fingers.begin(); f != it->fingers.end(); ++f)
            out << " " << f.key() << ":" << f->size() << "b";
        out << "] ";
    }
    return out;
}

// A ZK simulator with the "tft" profile, seeded with generated data and started on a free port;
// start() falling back to 0 makes EXPECT_NE fail when no port was bound.
struct SimUnit {
    SimUnit() : sim(unitsim::ZkProfile::parse(QStringLiteral("tft")).value())
    {
        unitsim::ZkUnitData data;
        unitsim::generateUnitData(data, 0, 0, 11);
        sim.setData(data);
        port = sim.start().valueOr(0);
        EXPECT_NE(port, 0);
    }
    // Reads the simulator's data and, for each user, collects the templates of fingers 0 to 9
    // stored under its uid.
    UnitView view() const
    {
        const unitsim::ZkUnitData d = sim.data();
        UnitView v;
        for (const zk::UserEntry& u : d.users) {
            UserView user;
            user.card = u.card;
            for (int finger = 0; finger <= 9; ++finger) {
                const auto it = d.templates.find({u.uid, quint8(finger)});
                if (it != d.templates.end())
                    user.fingers.insert(finger, it->bytes);
            }
            v.insert(u.userId, user);
        }
        return v;
    }
    // A user the system does not know put on the unit by hand.
    void addStranger(const QByteArray& id, quint16 uid, const QByteArray& bytes)
    {
        auto d = sim.data();
        zk::UserEntry user;
        user.uid = uid;
        user.userId = id;
        d.users.append(user);
        d.templates.insert({uid, quint8(0)}, {uid, quint8(0), 1, bytes});
        sim.setData(d);
    }
    // Removes only the first user with this ID and its templates for fingers 0 to 9; if no user
    // matches, the data is written back as it was.
    void removeUser(const QByteArray& id)
    {
        auto d = sim.data();
        for (qsizetype i = 0; i < d.users.size(); ++i) {
            if (d.users[i].userId != id)
                continue;
            const quint16 uid = d.users[i].uid;
            d.users.removeAt(i);
            for (int f = 0; f <= 9; ++f)
                d.templates.remove({uid, quint8(f)});
            break;
        }
        sim.setData(d);
    }
    unitsim::ZkSimulator sim;
    quint16 port = 0;
};

// A fingerPrint row to seed: staff number, biometric ID, card text and templates by finger number.
struct Employee {
    const char* staffNo;
    const char* bioId;
    const char* card;
    QMap<int, QByteArray> fingers;
};

const QList<Employee>& employees()
{
    // E3 has a card and no template and E4 has neither; the card-only test relies on E3.
    static const QList<Employee> list = {
        {"E1", "00101", "", {{0, templateBytes(400, 1)}, {3, templateBytes(300, 2)}}},
        {"E2", "00102", "", {{1, templateBytes(350, 3)}}},
        {"E3", "00103", "5555", {}}, // no template, a card
        {"E4", "00104", "", {}},     // neither
        {"E5", "00105", "", {{2, templateBytes(500, 4)}}},
    };
    return list;
}

const Employee& employee(const QString& staffNo)
{
    for (const Employee& e : employees())
        if (staffNo == QLatin1String(e.staffNo))
            return e;
    // An unknown staff number throws rather than yielding an empty employee, so a misspelt name in
    // a test fails at once.
    throw std::logic_error("no such employee");
}

// What a unit of a type should hold for a set of employees.
UnitView expected(const QString& type, const QStringList& staff, const UnitView& strangers = {})
{
    UnitView v = strangers;
    for (const QString& s : staff) {
        const Employee& e = employee(s);
        const QByteArray id = QByteArray::number(QByteArray(e.bioId).toInt());
        UserView user;
        user.fingers = e.fingers;
        if (type == QLatin1String("A300"))
            user.card = id.toUInt();
        v.insert(id, user);
    }
    return v;
}

class BiometricAccessTest : public ::testing::Test {
protected:
    // Every unit uses TCP with timeouts of a few hundred milliseconds, so a unit whose port
    // nothing listens on fails quickly.
    void SetUp() override
    {
        unit.settingsFor = [](const QString&, int) {
            zk::UnitSettings s;
            s.session.transport = zk::TransportSetting::Tcp;
            s.session.connectTimeoutMs = 400;
            s.session.replyTimeoutMs = 300;
            s.session.prepareTimeoutMs = 600;
            s.session.chunkTimeoutMs = 300;
            return s;
        };
        access.zkLink = &link;
        access.fingerprints = &jobs;
        // The helpers below run on June 2025, where day 9 is the Monday and day 10 the Tuesday
        // used by the tests.
        setTime(9, 10, 0); // Monday
        // Templates are stored as upper-case hex text in the Finger<n> column of their finger
        // number.
        for (const Employee& e : employees()) {
            site.exec(db::connection::GlobalWork,
                      "insert into fingerPrint (staffno, bioID, aCardnum, ladmin) values (?, ?, ?, 'FALSE')",
                      {e.staffNo, e.bioId, e.card});
            for (auto it = e.fingers.begin(); it != e.fingers.end(); ++it)
                site.exec(db::connection::GlobalWork,
                          QString("update fingerPrint set Finger%1 = ? where staffno = ?").arg(it.key()),
                          {QString::fromLatin1(it->toHex().toUpper()), e.staffNo});
        }
    }
    void setTime(int day, int hour, int minute)
    {
        site.clock.set(DateTime::fromDateAndTime(2025, 6, day, hour, minute).value());
    }
    // The port is stored as text, and a unit is online unless told otherwise.
    void addUnit(int id, quint16 port, const char* type, const char* online = "YES")
    {
        site.exec(db::connection::GlobalWork,
                  "insert into BioUnits (CLOCKID, AIPADDRESS, APORT, ANAME, ONLINE, ATYPE) values (?, ?, ?, ?, ?, ?)",
                  {id, "127.0.0.1", QString::number(port), QString("Unit %1").arg(id), online, type});
    }
    void setPort(int id, quint16 port)
    {
        site.exec(db::connection::GlobalWork, "update BioUnits set APORT = ? where CLOCKID = ?",
                  {QString::number(port), id});
    }
    // Minutes past day 0, the form the rule times are stored in.
    static QVariant timeOfDay(int hour, int minute)
    {
        return DateTime::fromDays(0).addMinutes(hour * 60 + minute).toQDateTime();
    }
    // A member of a unit at a level with one rule; times "all day" when start < 0.
    void rule(int unitNo, const char* staffNo, int level, const char* day = "ALL", int startHour = -1,
              int endHour = -1)
    {
        const QString emp = QString("K") + staffNo;
        site.exec(db::connection::GlobalWork,
                  "insert into CLKEMP (CONTROLLER_NUM, EMP_NUM, IACCESSLEVEL, READER_SIDE_RIGHTS) values (?, ?, ?, '0')",
                  {unitNo, emp, level});
        const bool allDay = startHour < 0;
        site.exec(db::connection::GlobalWork,
                  "insert into Accctl (CONTROLLER_NUM, STAFFNO, EMP_NUM, ADAYOFWEEK, LALLDAY, TSTART, TEND, LPINREQ) "
                  "values (?, ?, ?, ?, ?, ?, ?, 'FALSE')",
                  {unitNo, staffNo, emp, day, allDay ? "TRUE" : "False", timeOfDay(allDay ? 0 : startHour, 0),
                   timeOfDay(allDay ? 0 : endHour, 0)});
    }
    void setLevel(int unitNo, const char* staffNo, int level)
    {
        site.exec(db::connection::GlobalWork, "update CLKEMP set IACCESSLEVEL = ? where CONTROLLER_NUM = ? and EMP_NUM = ?",
                  {level, unitNo, QString("K") + staffNo});
    }
    // The CLKEMP row is found by EMP_NUM and the Accctl row by STAFFNO, matching how rule wrote
    // them.
    void dropRule(int unitNo, const char* staffNo)
    {
        site.exec(db::connection::GlobalWork, "delete from CLKEMP where CONTROLLER_NUM = ? and EMP_NUM = ?",
                  {unitNo, QString("K") + staffNo});
        site.exec(db::connection::GlobalWork, "delete from Accctl where CONTROLLER_NUM = ? and STAFFNO = ?",
                  {unitNo, staffNo});
    }
    // The ZK record of a unit as staff number to security text; a later row of the same staff
    // number overwrites an earlier one in the map.
    QMap<QString, QString> record(int unitNo)
    {
        QMap<QString, QString> rows;
        for (const db::SecurityRow& row : db::BioSecurityRepository(site.modules, db::BioFamily::Zk).recorded(unitNo))
            rows.insert(row.staffNo, row.security);
        return rows;
    }
    // The force flag goes in as a box the step clears, and every run checks that it was cleared,
    // forced or not.
    access::AccessStepResult run(bool force = false)
    {
        bool box = force;
        access::AccessStepResult result = access.RebuildUnitAccess(site.clock.now(), box);
        EXPECT_FALSE(box) << "the box is cleared after the ZK step";
        return result;
    }
    // Sorted, so the order units receive employees in does not matter.
    static QStringList staffOf(const QList<db::SecurityRow>& rows)
    {
        QStringList staff;
        for (const db::SecurityRow& row : rows)
            staff << row.staffNo;
        staff.sort();
        return staff;
    }
    // Returns nullptr when the step has no outcome for that unit.
    static const access::UnitAccessOutcome* outcomeOf(const access::AccessStepResult& result, int unitNo)
    {
        for (const access::UnitAccessOutcome& o : result.units)
            if (o.unit == unitNo)
                return &o;
        return nullptr;
    }

    DbSite site;
    QtEventPump pump;
    zk::TransportMemory memory;
    zk::ZkUnit unit{pump, site.clock, memory};
    zk::ZkUnitLink link{unit, site.messages, [] { return false; }};
    RunFlags flags;
    zk::FingerprintJobs jobs{site.modules, link, site.messages, site.paths(), site.clock, flags, pump};
    access::BiometricAccess access{site.modules, site.messages, site.clock, site.paths()};
};

// The user ID of the stranger put on unit 1 by hand; it never comes from the rules.
const QByteArray StrangerId("999");

} // namespace

// Runs over changing rules and times against two units: after each run the
// units hold exactly the employees the rules allow (users, cards and
// templates), and the record says what each unit holds.
TEST_F(BiometricAccessTest, RunsKeepUnitsEqualToTheRules)
{
    // Unit 1 is an A12 with a stranger on it, and unit 2 is an A300, whose users carry their ID as
    // card.
    SimUnit one, two;
    addUnit(1, one.port, "A12");
    addUnit(2, two.port, "A300");
    const UnitView stranger{{StrangerId, UserView{0, {{0, templateBytes(90, 9)}}}}};
    one.addStranger(StrangerId, 500, templateBytes(90, 9));
    rule(1, "E1", 2);
    rule(1, "E2", 0, "MONDAY", 9, 11);
    // The day "all" in lower case still holds on every day, so E3 is on unit 1 from the first run.
    rule(1, "E3", 1, "all");
    rule(2, "E4", 2);
    rule(2, "E5", 0, "TUESDAY");
    // E1's window on unit 2 is 12:00 to 13:00, so E1 reaches unit 2 only once the clock is at
    // 12:30.
    rule(2, "E1", 0, "ALL", 12, 13);

    struct Step {
        const char* what;
        std::function<void()> change;
        bool force;
        QStringList onOne, onTwo;                  // who each unit holds afterwards
        QStringList changedOne, removedOne;        // what travelled to unit 1
        QMap<QString, QString> recordOne;          // BioSec of unit 1 afterwards
    };
    const QList<Step> steps = {
        {"first run: weekday ALL and the weekday of the run, all day and a window containing the time",
         [] {}, false, {"E1", "E2", "E3"}, {"E4"}, {"E1", "E2", "E3"}, {},
         {{"E1", "Time & Access"}, {"E2", "Access Only"}, {"E3", "Time Only"}}},
        {"nothing changed: nothing travels", [] {}, false, {"E1", "E2", "E3"}, {"E4"}, {}, {},
         {{"E1", "Time & Access"}, {"E2", "Access Only"}, {"E3", "Time Only"}}},
        {"Time & Access -> Access Only is sent again (the user was lost on the unit)",
         [&] {
             // E1 changes from level 2 to 0 and its user disappears from unit 1; the level change
             // makes the step send E1 again, which also restores the lost user.
             setLevel(1, "E1", 0);
             one.removeUser("101");
         },
         false, {"E1", "E2", "E3"}, {"E4"}, {"E1"}, {},
         {{"E1", "Access Only"}, {"E2", "Access Only"}, {"E3", "Time Only"}}},
        {"the window closes: E2 is removed and recorded as No Access", [&] { setTime(9, 11, 30); }, false,
         {"E1", "E3"}, {"E4"}, {}, {"E2"}, {{"E1", "Access Only"}, {"E2", "No Access"}, {"E3", "Time Only"}}},
        {"already No Access: not removed again", [] {}, false, {"E1", "E3"}, {"E4"}, {}, {},
         {{"E1", "Access Only"}, {"E2", "No Access"}, {"E3", "Time Only"}}},
        {"window at 12:00 on unit 2 only", [&] { setTime(9, 12, 30); }, false, {"E1", "E3"}, {"E1", "E4"}, {}, {},
         {{"E1", "Access Only"}, {"E2", "No Access"}, {"E3", "Time Only"}}},
        {"forced: every wanted employee travels, every No Access one (enrolled ones too) and the one revoked "
         "since the last run are removed",
         [&] {
             // E2 put back on the unit by hand: the forced run takes it off.
             one.addStranger("102", 600, templateBytes(20, 5));
             // With E3 revoked and the run forced, E2's hand-added user goes, E3 goes, and E4 and
             // E5 are removed too: they are enrolled in fingerPrint but not wanted on unit 1. The
             // stranger stays throughout.
             dropRule(1, "E3");
         },
         true, {"E1"}, {"E1", "E4"}, {"E1"}, {"E2", "E3", "E4", "E5"},
         {{"E1", "Access Only"}, {"E2", "No Access"}, {"E3", "No Access"}, {"E4", "No Access"}, {"E5", "No Access"}}},
        {"Tuesday: the weekday rule of unit 2 holds, unit 1's Monday rule not", [&] { setTime(10, 10, 0); }, false,
         {"E1"}, {"E4", "E5"}, {}, {},
         {{"E1", "Access Only"}, {"E2", "No Access"}, {"E3", "No Access"}, {"E4", "No Access"}, {"E5", "No Access"}}},
        {"a forced run on a new unit record: the employees sent are not taken off again",
         [&] { site.exec(db::connection::GlobalWork, "delete from BioSec"); }, true, {"E1"}, {"E4", "E5"}, {"E1"},
         {"E2", "E3", "E4", "E5"},
         {{"E1", "Access Only"}, {"E2", "No Access"}, {"E3", "No Access"}, {"E4", "No Access"}, {"E5", "No Access"}}},
    };
    // Each step applies its change, runs, and checks unit 1's outcome, both units' contents and
    // unit 1's record.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        const access::AccessStepResult result = run(step.force);
        ASSERT_FALSE(result.failed) << result.error.toStdString();
        ASSERT_EQ(result.units.size(), 2);
        const access::UnitAccessOutcome* o = outcomeOf(result, 1);
        ASSERT_TRUE(o);
        EXPECT_TRUE(o->reached);
        EXPECT_EQ(staffOf(o->changed), step.changedOne);
        EXPECT_EQ(staffOf(o->removed), step.removedOne);
        EXPECT_EQ(one.view(), expected("A12", step.onOne, stranger));
        EXPECT_EQ(two.view(), expected("A300", step.onTwo));
        EXPECT_EQ(record(1), step.recordOne);
    }
}

// A unit that cannot be reached keeps its record: the revoked employee is
// sent again by the next run with the unit back, and then the unit is right.
TEST_F(BiometricAccessTest, UnreachableUnitIsPutRightByTheNextRun)
{
    // Both units start in step: unit 2 holds E1 and E2 after the first run.
    SimUnit one, two;
    addUnit(1, one.port, "A12");
    addUnit(2, two.port, "A12");
    rule(1, "E1", 2);
    rule(2, "E1", 2);
    rule(2, "E2", 0);
    ASSERT_FALSE(run().failed);
    ASSERT_EQ(two.view(), expected("A12", {"E1", "E2"}));

    dropRule(2, "E2");
    // With unit 2 pointed at port 1 the run cannot reach it, so E2's revocation is not delivered
    // and its "Access Only" record must stay.
    setPort(2, 1); // nothing listens there
    access::AccessStepResult result = run();
    ASSERT_FALSE(result.failed);
    EXPECT_FALSE(outcomeOf(result, 2)->reached);
    EXPECT_EQ(record(2).value("E2"), "Access Only") << "an unreached unit's record stays";
    EXPECT_TRUE(site.messages.lines().contains(
        "Biometric unit number 2 (127.0.0.1) was not reached: its record is kept and the next run sends the "
        "differences again"));

    // With the port restored, the kept record still shows E2 with access, so the next run removes
    // it and records "No Access".
    setPort(2, two.port);
    result = run();
    ASSERT_FALSE(result.failed);
    EXPECT_EQ(staffOf(outcomeOf(result, 2)->removed), QStringList{"E2"});
    EXPECT_EQ(two.view(), expected("A12", {"E1"}));
    EXPECT_EQ(record(2).value("E2"), "No Access");
}

// An error on the second of three units ends the step: the third unit waits
// for the next run, the first is done.
TEST_F(BiometricAccessTest, ErrorOnTheSecondUnitEndsTheStep)
{
    SimUnit one, two, three;
    addUnit(1, one.port, "A12");
    addUnit(2, two.port, "A12");
    addUnit(3, three.port, "A12");
    // BAD's stored finger 0 is the input the test expects the step to fail on when it reaches unit
    // 2.
    site.exec(db::connection::GlobalWork, "insert into fingerPrint (staffno, bioID, Finger0) values ('BAD', '00200', '0AgF')");
    rule(1, "E1", 2);
    rule(2, "BAD", 2);
    rule(3, "E1", 2);
    // Unit 1 is done before the failure, unit 2 fails and unit 3 is never started, so there is a
    // single outcome and neither later unit has a record.
    const access::AccessStepResult result = run();
    EXPECT_TRUE(result.failed);
    ASSERT_EQ(result.units.size(), 1);
    EXPECT_EQ(one.view(), expected("A12", {"E1"}));
    EXPECT_TRUE(three.view().isEmpty());
    EXPECT_TRUE(record(2).isEmpty());
    EXPECT_TRUE(record(3).isEmpty());
    EXPECT_TRUE(site.messages.lines().contains("A problem occured running biometric Unit access control."));
}

// A card-only user on an A14 unit; a dry run sends nothing and writes nothing.
TEST_F(BiometricAccessTest, CardOnlyUserAndDryRun)
{
    // E3 has card 5555 and no template, so on an A14 it is a card-only user.
    SimUnit one;
    addUnit(1, one.port, "A14");
    rule(1, "E3", 2);
    access.dryRun = true;
    // A dry run still reports E3 as changed, but reaches no unit, writes no record and leaves
    // BioSecTemp empty.
    access::AccessStepResult result = run();
    ASSERT_EQ(result.units.size(), 1);
    EXPECT_EQ(staffOf(result.units[0].changed), QStringList{"E3"});
    EXPECT_FALSE(result.units[0].reached);
    EXPECT_TRUE(one.view().isEmpty());
    EXPECT_TRUE(record(1).isEmpty());
    EXPECT_EQ(site.scalar(db::connection::GlobalWork, "select count(*) from BioSecTemp").toInt(), 0);

    access.dryRun = false;
    result = run();
    ASSERT_FALSE(result.failed);
    // The real run puts user "103" on the unit with card 5555 and no fingers.
    EXPECT_EQ(one.view(), (UnitView{{"103", UserView{5555, {}}}}));
}

// The access job runs the step with its time: one access run brings the
// unit to the rules, and only the first run after start-up is a full one.
TEST_F(BiometricAccessTest, TheAccessJobRunsTheStep)
{
    // Here the step runs through AccessControl rather than directly, with the force box reached
    // through forceDownloadToBiometric.
    SimUnit one;
    addUnit(1, one.port, "A12");
    rule(1, "E1", 2);
    rule(1, "E2", 0);
    access::DoorControl doors(site.modules, flags, site.messages, site.clock);
    access::AccessControl job(site.modules, flags, site.messages, site.clock, doors);
    bool box = true;
    job.forceDownloadToBiometric = &box;
    job.biometric = &access;
    // The box starts true, so this first run is a full one and must clear it.
    job.RunAccessControl();
    EXPECT_EQ(one.view(), expected("A12", {"E1", "E2"}));
    EXPECT_FALSE(box) << "cleared after the first run";

    dropRule(1, "E2");
    // The second run is a normal one, yet it still removes E2 after its rule is dropped and
    // records "No Access".
    job.RunAccessControl();
    EXPECT_EQ(one.view(), expected("A12", {"E1"}));
    EXPECT_EQ(record(1).value("E2"), "No Access");
}

// Fifty runs over random rule changes and times, one unit down in some of
// them: after every run each reached unit holds what the rules want, and
// after a last run with every unit up, every unit does.
namespace {

// The fixture with a simulated Anviz unit on 127.0.0.1 (its port given to
// the sender) and waits of a few milliseconds.
class BiometricAnvizTest : public BiometricAccessTest {
protected:
    // EnsureAnvizTables adds the Anviz tables to the site. The simulator's bound port goes to both
    // the staff sender and the unit manager, and timings of a few milliseconds keep the polling
    // short.
    void SetUp() override
    {
        BiometricAccessTest::SetUp();
        db::EnsureAnvizTables(site.modules);
        const auto bound = anvizSim.start();
        ASSERT_TRUE(bound.ok()) << bound.error().toStdString();
        anviz::LinkTimings t;
        t.connectPollMs = 5;
        t.connectPolls = 40;
        t.firstWaitMs = 2;
        t.pollMs = 5;
        t.polls = 60;
        t.templateIdleMs = 100;
        t.addressChangeWaitMs = 10;
        anvizStaff = std::make_unique<anviz::AnvizStaff>(site.modules, pump, site.messages, site.clock, site.paths(),
                                                         t, *bound);
        access.anvizStaff = anvizStaff.get();
        anvizUnits = std::make_unique<anviz::AnvizUnitManager>(site.modules, site.paths(), site.clock, pump,
                                                               site.messages, site.operatorInterface, t, *bound);
        access.anvizUnits = anvizUnits.get();
    }
    // The stored port is text, and offline is the text flag the step reads to skip a unit.
    void addAnvizUnit(int clockId, const char* offline, const char* address = "127.0.0.1")
    {
        site.exec(db::connection::GlobalWork,
                  "insert into AnvizUnits (Clockid, AIpAddress, APort, offline, AName) values (?, ?, '5010', ?, ?)",
                  {clockId, address, offline, QString("Anviz %1").arg(clockId)});
    }
    // Finger 0 is stored as TripletText of the template bytes, and Finger1 is left empty.
    void enrolAnviz(const char* staffNo, const char* id, const QByteArray& finger0)
    {
        site.exec(db::connection::GlobalWork, "insert into fpAnviz (staffno, aID, Finger0, Finger1) values (?, ?, ?, '')",
                  {staffNo, id, anviz::TripletText(finger0)});
    }
    // The unit's employees with their door access flag and first template.
    QMap<QByteArray, std::pair<int, QByteArray>> anvizView() const
    {
        QMap<QByteArray, std::pair<int, QByteArray>> view;
        const auto staff = anvizSim.staff();
        for (auto it = staff.begin(); it != staff.end(); ++it)
            view.insert(it.key(), {it->access, it->templates[0]});
        return view;
    }
    QMap<QString, QString> anvizRecord(int unitNo)
    {
        QMap<QString, QString> rows;
        for (const db::SecurityRow& row : db::BioSecurityRepository(site.modules, db::BioFamily::Anviz).recorded(unitNo))
            rows.insert(row.staffNo, row.security);
        return rows;
    }

    unitsim::AnvizSimulator anvizSim;
    std::unique_ptr<anviz::AnvizStaff> anvizStaff;
    std::unique_ptr<anviz::AnvizUnitManager> anvizUnits;
};

} // namespace

// The Anviz twin: only units not offline, its own security tables, the box
// still ticked for the ZK step after a forced Anviz step; a revoked employee
// leaves the unit; an unreachable unit keeps its record until it is back.
TEST_F(BiometricAnvizTest, TheAnvizStepRunsFirstWithItsOwnTables)
{
    SimUnit one;
    addUnit(1, one.port, "A12");
    addAnvizUnit(20001, "FALSE");
    // Unit 20002 is offline, so the Anviz step leaves it alone and it gets no record.
    addAnvizUnit(20002, "TRUE", "127.0.0.3");
    const QByteArray t7 = unitsim::generateAnvizTemplate(7, anviz::TemplateSize, true);
    const QByteArray t6 = unitsim::generateAnvizTemplate(6, anviz::TemplateSize, true);
    enrolAnviz("E1", "0101", t7);
    enrolAnviz("E2", "0102", t6);
    rule(20001, "E1", 1);
    rule(20001, "E2", 2);
    rule(20002, "E2", 2);
    rule(1, "E1", 2);

    // With the box ticked the Anviz step runs forced and the box is still ticked for the ZK step,
    // which then clears it.
    bool box = true;
    QList<access::AccessStepResult> results = access.RunBothSteps(site.clock.now(), box);
    EXPECT_FALSE(box) << "cleared after the ZK step";
    ASSERT_EQ(results.size(), 2);
    ASSERT_EQ(results[0].units.size(), 1) << "the offline unit is left alone";
    EXPECT_EQ(results[0].units[0].unit, 20001);
    EXPECT_TRUE(results[0].units[0].forced);
    ASSERT_EQ(results[1].units.size(), 1);
    EXPECT_TRUE(results[1].units[0].forced) << "the box ticked again for the ZK step";
    // E1 at level 1 gets access flag 0 and E2 at level 2 gets 1, each with its enrolled template.
    EXPECT_EQ(anvizView(), (QMap<QByteArray, std::pair<int, QByteArray>>{{"0101", {0, t7}}, {"0102", {1, t6}}}));
    EXPECT_EQ(anvizRecord(20001), (QMap<QString, QString>{{"E1", "Time Only"}, {"E2", "Time & Access"}}));
    const QList<QByteArray> commands = anvizSim.commandLog();
    EXPECT_EQ(std::count_if(commands.begin(), commands.end(), [](const QByteArray& c) { return c.contains("settime"); }),
              1)
        << "the unit's clock set before the send";
    EXPECT_TRUE(anvizRecord(20002).isEmpty());
    EXPECT_EQ(one.view(), expected("A12", {"E1"}));
    // On ZK unit 1 the forced run records E2 as "No Access", because E2 is enrolled in fingerPrint
    // and unit 1 does not want it.
    EXPECT_TRUE(record(1).value("E2") == "No Access") << "the ZK record, not the Anviz one, got the forced rows";

    dropRule(20001, "E2");
    site.exec(db::connection::GlobalWork, "update AnvizUnits set AIpAddress = '127.0.0.9' where Clockid = 20001");
    results = access.RunBothSteps(site.clock.now(), box);
    ASSERT_EQ(results[0].units.size(), 1);
    EXPECT_FALSE(results[0].units[0].reached);
    EXPECT_EQ(anvizRecord(20001).value("E2"), "Time & Access") << "an unreached unit's record stays";

    site.exec(db::connection::GlobalWork, "update AnvizUnits set AIpAddress = '127.0.0.1' where Clockid = 20001");
    results = access.RunBothSteps(site.clock.now(), box);
    ASSERT_EQ(results[0].units.size(), 1);
    EXPECT_TRUE(results[0].units[0].reached);
    EXPECT_EQ(staffOf(results[0].units[0].removed), QStringList{"E2"});
    EXPECT_EQ(anvizView(), (QMap<QByteArray, std::pair<int, QByteArray>>{{"0101", {0, t7}}}));
    EXPECT_EQ(anvizRecord(20001).value("E2"), "No Access");

    // The access report's rows of both families: those with access, with the unit's ID of the employee.
    const auto reported = [&](db::BioFamily family) {
        QStringList rows;
        for (const db::BioReportRow& row : db::BioSecurityRepository(site.modules, family).reportRows())
            rows << QString("%1 %2 %3 %4 %5").arg(row.unit).arg(row.unitName, row.staffNo, row.id, row.security);
        return rows;
    };
    EXPECT_EQ(reported(db::BioFamily::Anviz), QStringList{"20001 Anviz 20001 E1 0101 Time Only"});
    EXPECT_EQ(reported(db::BioFamily::Zk), QStringList{"1 Unit 1 E1 00101 Time & Access"});
}

// Random rule changes over two ZK units and an Anviz unit, a random unit
// down in some runs, some runs forced: after a last run with every unit up,
// each unit holds exactly what the rules want.
TEST_F(BiometricAnvizTest, RandomRunsEndWithEveryUnitAsWanted)
{
    SimUnit one, two;
    constexpr int AnvizUnit = 20001;
    addAnvizUnit(AnvizUnit, "FALSE");
    QMap<QString, std::pair<QByteArray, QByteArray>> anvizIds; // staff -> ID, template
    for (qsizetype i = 0; i < employees().size(); ++i) {
        // Anviz IDs are "02" followed by 10 + i, so the first employee gets "0210", each with a
        // template of its own seed.
        const QByteArray id = "02" + QByteArray::number(10 + i);
        const QByteArray finger = unitsim::generateAnvizTemplate(quint32(40 + i), anviz::TemplateSize, false);
        enrolAnviz(employees()[i].staffNo, id.constData(), finger);
        anvizIds.insert(QString::fromLatin1(employees()[i].staffNo), {id, finger});
    }
    const QList<std::pair<int, SimUnit*>> units = {{1, &one}, {2, &two}};
    const QMap<int, QString> types = {{1, "A12"}, {2, "A300"}};
    addUnit(1, one.port, "A12");
    addUnit(2, two.port, "A300");
    struct Rule {
        int level;
        QString day;
        int start, end; // hours; start < 0: all day
    };
    // The rules as the test set them, keyed by unit and staff number, so the wanted set can be
    // worked out apart from the code under test.
    QMap<std::pair<int, QString>, Rule> rules; // the test's own model of the rules
    const QStringList days = {"ALL", "MONDAY", "TUESDAY"};
    // The seed is googletest's random seed and goes into every trace, so a failing sequence can be
    // replayed with the same seed.
    const unsigned seed = ::testing::UnitTest::GetInstance()->random_seed();
    std::mt19937 random(seed);
    const auto pick = [&](int n) { return int(random() % unsigned(n)); };
    // Works out who a unit should hold at the clock's time: minutes of the day, rounded; the day
    // is ALL or today's upper-case weekday; both window ends inclusive. At 10:00 (600 minutes) a 9
    // to 10 rule holds, since 540 <= 600 <= 600.
    const auto wantedOn = [&](int unitNo) {
        const DateTime now = site.clock.now();
        const int minutes = int(std::lround((now.days() - std::floor(now.days())) * 24 * 60));
        QStringList staff;
        for (auto it = rules.begin(); it != rules.end(); ++it) {
            const Rule& r = it.value();
            const bool day = r.day == "ALL" || r.day == now.weekdayNameUpper();
            const bool time = r.start < 0 || (r.start * 60 <= minutes && minutes <= r.end * 60);
            if (it.key().first == unitNo && day && time)
                staff << it.key().second;
        }
        return staff;
    };
    // Runs 0 to 50, 51 in all, the last with every unit up.
    for (int runNo = 0; runNo <= 50; ++runNo) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " run " + std::to_string(runNo));
        const bool last = runNo == 50;
        // Each run makes 0 to 3 changes. Each change drops one rule; a third of them stop there as
        // a revocation. The rest add a rule of level 0 to 2 on one of the three days, either all
        // day or starting at 8 to 11 and ending 1 to 3 hours later.
        for (int change = pick(4); change > 0; --change) {
            const int unitNo = QList<int>{1, 2, AnvizUnit}[pick(3)];
            const QString staffNo = QString::fromLatin1(employees()[pick(int(employees().size()))].staffNo);
            const QByteArray staffText = staffNo.toLatin1();
            dropRule(unitNo, staffText.constData());
            rules.remove({unitNo, staffNo});
            if (pick(3) == 0)
                continue; // revoked
            const bool allDay = pick(2) == 0;
            const int start = allDay ? -1 : 8 + pick(4);
            Rule r{pick(3), days[pick(3)], start, allDay ? -1 : start + 1 + pick(3)};
            rule(unitNo, staffText.constData(), r.level, r.day.toLatin1().constData(), r.start, r.end);
            rules.insert({unitNo, staffNo}, r);
        }
        // Monday or Tuesday, between 08:00 and 13:59.
        setTime(9 + pick(2), 8 + pick(6), pick(60));
        // In two runs of three, and always in the last, no unit is down; otherwise one of the
        // three units is. A ZK unit goes down through port 1, the Anviz unit through address
        // 127.0.0.9.
        const int down = last || pick(3) != 0 ? 0 : QList<int>{1, 2, AnvizUnit}[pick(3)];
        for (const auto& [unitNo, sim] : units)
            setPort(unitNo, unitNo == down ? 1 : sim->port);
        site.exec(db::connection::GlobalWork, "update AnvizUnits set AIpAddress = ? where Clockid = ?",
                  {down == AnvizUnit ? "127.0.0.9" : "127.0.0.1", AnvizUnit});
        // About one run in ten is forced.
        bool box = pick(10) == 0;
        for (const access::AccessStepResult& result : access.RunBothSteps(site.clock.now(), box))
            ASSERT_FALSE(result.failed) << result.error.toStdString();
        // The Anviz unit is checked only when it was reached; a down unit's contents lag until a
        // later run.
        if (down != AnvizUnit) {
            // Levels 0 and 2 open the door, 1 is a time record only.
            QMap<QByteArray, std::pair<int, QByteArray>> wanted;
            for (const QString& staffNo : wantedOn(AnvizUnit))
                wanted.insert(anvizIds[staffNo].first,
                              {rules[{AnvizUnit, staffNo}].level == 1 ? 0 : 1, anvizIds[staffNo].second});
            ASSERT_EQ(anvizView(), wanted) << "the Anviz unit\n" << site.messages.text().toStdString();
        }
        for (const auto& [unitNo, sim] : units) {
            if (unitNo == down)
                continue;
            // Each reached ZK unit must hold exactly the users expected() builds for its type from
            // the employees the model wants on it.
            const UnitView held = sim->view(), wanted = expected(types[unitNo], wantedOn(unitNo));
            std::ostringstream text;
            text << "unit " << unitNo << " holds " << held << " but should hold " << wanted << "\n"
                 << site.messages.text().toStdString();
            ASSERT_TRUE(held == wanted) << text.str();
        }
    }
}
