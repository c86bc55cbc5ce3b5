/*
 * Integration tests run AnvizStaff (the staff model and sending it to a unit) and AnvizMaster (the
 * master-unit jobs) against a database test site and a simulated Anviz unit. The fixture opens
 * EMP1, ensures the Anviz tables and loads six employees, then starts the simulator. Its bound
 * port goes to every object under test, while helpers insert unit, security and fingerprint rows.
 * Each test builds or runs a job and then checks what the simulator holds, the commands it
 * received, the stored rows, the Master.ini values and the logged lines. Link waits are shortened
 * so that silent or faulty simulated units finish quickly.
 */
#include "anviz/AnvizMaster.h"
#include "anviz/AnvizStaff.h"
#include "anviz/AnvizStaffRules.h"
#include "app/EventPump.h"
#include "app/IniFile.h"
#include "app/MainScheduler.h"
#include "app/Progress.h"
#include "db/AnvizTables.h"
#include "db/Connections.h"
#include "db/EmployeeDatabases.h"
#include "server/AnvizMasterJobs.h"
#include "support/DbSite.h"
#include "support/RecordingEventLog.h"
#include "support/VirtualTimers.h"
#include "unitsim/AnvizSimulator.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::anviz;
using pendrel::testing::DbSite;
using unitsim::AnvizFault;

namespace {

// GlobalWork holds the Anviz unit, security and fingerprint tables. Employee holds the master
// table of employees.
const QString GlobalWork = db::connection::GlobalWork;
const QString Employee = db::connection::Employee;

// Builds a TemplateSize template with the simulator, asked to include CR LF bytes. Tests store it
// as triplets or place it on the simulated unit and then compare raw bytes.
QByteArray templateOf(quint32 seed)
{
    return unitsim::generateAnvizTemplate(seed, TemplateSize, /*crlf=*/true);
}

// A simulator record with a fixed name, PIN 1111 and access 1. Templates are finger 0 and finger 1
// and are empty unless given.
unitsim::AnvizStaff onUnit(const char* id, std::array<QByteArray, 2> templates = {})
{
    unitsim::AnvizStaff staff;
    staff.id = id;
    staff.name = "Someone";
    staff.pin = "1111";
    staff.access = 1;
    staff.templates = templates;
    return staff;
}

// A test site with four employees of EMP1 (a visitor and a leaver besides)
// and a simulated unit on 127.0.0.1; waits of a few milliseconds.
class AnvizStaffTest : public ::testing::Test {
protected:
    // The master table is emptied first so that only the six employees below exist. 1004 has the
    // Visitor class. 1005's leaving date is earlier than 1006's, and the model keeps 1006 but
    // drops 1005. The port the simulator bound is kept for staff() and master().
    void SetUp() override
    {
        ASSERT_TRUE(db::OpenEmployeeDatabase(site.modules, QStringLiteral("EMP1")));
        db::EnsureAnvizTables(site.modules);
        site.exec(Employee, QStringLiteral("delete from master"));
        addEmployee("7", "Ann", "Smith");
        addEmployee("1002", "Bo, (Jr)", "Brown");
        addEmployee("12345", "Cyrilla-Maude", "Cole", "employee");
        addEmployee("1004", "Vi", "Sitor", "Visitor");
        addEmployee("1005", "Lee", "Left", nullptr, DateTime::fromDate(2024, 3, 1).value());
        addEmployee("1006", "Sam", "Stays", nullptr, DateTime::fromDate(2024, 12, 31).value());
        const auto bound = sim.start();
        ASSERT_TRUE(bound.ok()) << bound.error().toStdString();
        port = *bound;
    }

    // A null class or a missing leaving date is stored as SQL NULL through an empty QVariant.
    void addEmployee(const char* staffNo, const char* forename, const char* surname, const char* absClass = nullptr,
                     std::optional<DateTime> leaving = std::nullopt)
    {
        site.exec(Employee,
                  QStringLiteral("insert into master (staffno, forenames, surname, absclass, dateofleaving) "
                                 "values (?, ?, ?, ?, ?)"),
                  {QString::fromLatin1(staffNo), QString::fromLatin1(forename), QString::fromLatin1(surname),
                   absClass ? QVariant(QString::fromLatin1(absClass)) : QVariant(),
                   leaving ? QVariant(leaving->toQDateTime()) : QVariant()});
    }
    void addUnit(int clockId, const QString& name, const QString& offline, const QString& address = QStringLiteral("127.0.0.1"))
    {
        site.exec(GlobalWork, QStringLiteral("insert into AnvizUnits (Clockid, AIpAddress, APort, offline, AName) "
                                             "values (?, ?, '5010', ?, ?)"),
                  {clockId, address, offline, name});
    }
    // One fpAnzSec row holds one employee's security on one unit.
    void setSecurity(int clockId, const QString& staffNo, const QString& security)
    {
        site.exec(GlobalWork, QStringLiteral("insert into fpAnzSec (Clockid, staffno, aSecurity) values (?, ?, ?)"),
                  {clockId, staffNo, security});
    }
    // Templates are stored as triplet text, and an empty array stores an empty text. An empty id
    // gives a fingerprint row with no unit ID yet.
    void setFingers(const QString& staffNo, const QString& id, const QByteArray& finger0, const QByteArray& finger1)
    {
        site.exec(GlobalWork, QStringLiteral("insert into fpAnviz (staffno, aID, Finger0, Finger1) values (?, ?, ?, ?)"),
                  {staffNo, id, TripletText(finger0), TripletText(finger1)});
    }
    // Returns the first column of the first result row from GlobalWork as text.
    QString stored(const QString& sql, const QVariantList& values = {})
    {
        return site.scalar(GlobalWork, sql, values).toString();
    }
    int count(const QString& sql, const QVariantList& values = {}) { return site.scalar(GlobalWork, sql, values).toInt(); }

    // Waiting for a connection is bounded at 100 polls of 5 ms, or 0.5 s.
    static LinkTimings quick()
    {
        LinkTimings t;
        t.connectPollMs = 5;
        t.connectPolls = 100;
        t.firstWaitMs = 2;
        t.pollMs = 5;
        t.polls = 60; // a silent unit costs 0.3 s
        t.templateIdleMs = 100;
        t.addressChangeWaitMs = 10;
        return t;
    }
    // Each call gives a new object with an empty model, so tests that build twice get fresh state.
    std::unique_ptr<AnvizStaff> staff()
    {
        return std::make_unique<AnvizStaff>(site.modules, pump, site.messages, site.clock, site.paths(), quick(), port);
    }
    // The master jobs also take the operator interface, for messages, and the run flags, whose
    // SynchBusy they set while running.
    std::unique_ptr<AnvizMaster> master()
    {
        return std::make_unique<AnvizMaster>(site.modules, pump, site.messages, site.clock, site.paths(),
                                             site.operatorInterface, flags, quick(), port);
    }
    IniFile masterIni() { return site.paths().sharedIni(QStringLiteral("Master.ini")); }
    // Matches any log line that contains the text.
    bool logged(const QString& text) const { return site.messages.lines().filter(text).size() > 0; }

    DbSite site;
    QtEventPump pump;
    RunFlags flags;
    unitsim::AnvizSimulator sim;
    quint16 port = 0;
};

} // namespace

TEST_F(AnvizStaffTest, TheModelHoldsTheEmployeesTheirIdsAndEachUnitsSecurity)
{
    // Three units are set up: one in service, one master at another address, and one out of
    // service, which must get neither a column nor rows.
    addUnit(20001, QStringLiteral("Front"), QStringLiteral("FALSE"));
    addUnit(20002, QStringLiteral("Enrol"), QStringLiteral("Mast"), QStringLiteral("127.0.0.2"));
    addUnit(20003, QStringLiteral("Stores"), QStringLiteral("TRUE"), QStringLiteral("127.0.0.3"));
    const QByteArray t0 = templateOf(1);
    // 1002 holds 2345, which is 12345's last four digits, so 12345 falls back to the first free
    // ID, 0000.
    setFingers(QStringLiteral("1002"), QStringLiteral("2345"), t0, {}); // holds the ID 12345 would want
    setSecurity(20001, QStringLiteral("1002"), QStringLiteral("Time Only"));
    setSecurity(20002, QStringLiteral("1002"), QStringLiteral("Time & Access"));
    // A row in the temp table makes 7's Front cell read Updating.
    site.exec(GlobalWork, QStringLiteral("insert into fpAnzSecTemp (Clockid, staffno, aSecurity) values (20001, '7', 'Time Only')"));
    // "19A" is not triplet text. The error is logged, and 1006's template cell stays empty.
    site.exec(GlobalWork, QStringLiteral("insert into fpAnviz (staffno, aID, Finger0) values ('1006', '1006', '19A')"));

    auto model = staff();
    model->BuildStaffModel();
    EXPECT_TRUE(logged(QStringLiteral(
        "Finger0 of fpAnviz: group 1 of the template text (\"19A\") is not three digits on employee 1006")));

    // Only four employees remain: the Visitor-class 1004 and 1005, whose leaving date is the
    // earlier, are not counted.
    EXPECT_EQ(model->status(), "Employee Count: 4") << "visitors and leavers are left out";
    const ListModel& m = model->model();
    // Unit columns start at SecurityColumns in the order Front then Enrol, and the out-of-service
    // Stores has none.
    ASSERT_EQ(m.columns().size(), staffcol::SecurityColumns + 2) << "one column per unit in service or master";
    EXPECT_EQ(m.columns()[staffcol::SecurityColumns].caption, "Front");
    EXPECT_EQ(m.columns()[staffcol::SecurityColumns + 1].caption, "Enrol");
    struct Expected {
        const char* staffNo;
        const char* id;
        const char* forename;
        const char* front;
        const char* enrol;
    } expected[] = {
        {"1002", "2345", "Bo, (Jr)", "Time Only", "Access Only"},
        {"1006", "1006", "Sam", "No Access", "No Access"},
        {"12345", "0000", "Cyrilla-Maude", "No Access", "No Access"},
        {"7", "0007", "Ann", "Updating", "No Access"},
    };
    // Rows come in staff-number text order, so 1002, 1006 and 12345 come before 7. Each allocated
    // ID is also written back to fpAnviz.
    ASSERT_EQ(m.size(), 4);
    for (qsizetype i = 0; i < 4; ++i) {
        const QStringList& row = m.row(i);
        const Expected& e = expected[i];
        EXPECT_EQ(row[staffcol::StaffNo], e.staffNo);
        EXPECT_EQ(row[staffcol::Id], e.id) << e.staffNo;
        EXPECT_EQ(row[staffcol::Forename], e.forename) << e.staffNo;
        EXPECT_EQ(row[staffcol::SecurityColumns], e.front) << e.staffNo;
        EXPECT_EQ(row[staffcol::SecurityColumns + 1], e.enrol) << e.staffNo;
        EXPECT_EQ(stored(QStringLiteral("select aID from fpAnviz where staffno = ?"), {e.staffNo}), e.id) << e.staffNo;
    }
    // Row 0's Finger1 column carries the template stored as Finger0, decoded back to its bytes.
    EXPECT_EQ(m.row(0)[staffcol::Finger1].toLatin1(), t0) << "the template decoded from its triplets";
    EXPECT_EQ(m.row(1)[staffcol::Finger1], QString()) << "a stored text that is no template is not sent as one";
    // Enrol is the master, so 1002's Time & Access there becomes Access Only in the table as well.
    EXPECT_EQ(stored(QStringLiteral("select aSecurity from fpAnzSec where clockid = 20002 and staffno = '1002'")),
              "Access Only")
        << "the master's rewrite reaches the table";
    // Six rows: 1006, 12345 and 7 had no fpAnzSec rows, and each gets one per unit in use (two).
    // 7's Front cell still shows Updating from the temp table.
    EXPECT_EQ(count(QStringLiteral("select count(*) from fpAnzSec where aSecurity = 'No Access'")), 6)
        << "every employee without a row has one per unit in use";
    EXPECT_EQ(count(QStringLiteral("select count(*) from fpAnzSec where clockid = 20003")), 0);
}

TEST_F(AnvizStaffTest, SendStaffPutsEachAccessKindOnTheUnit)
{
    addUnit(20001, QStringLiteral("Front"), QStringLiteral("FALSE"));
    const QByteArray t0 = templateOf(11), t1 = templateOf(12);
    setFingers(QStringLiteral("7"), QStringLiteral("0007"), t0, t1);
    setSecurity(20001, QStringLiteral("7"), QStringLiteral("Time & Access"));
    setSecurity(20001, QStringLiteral("1002"), QStringLiteral("Time Only"));
    setSecurity(20001, QStringLiteral("12345"), QStringLiteral("Access Only"));
    // A CONTROLLER_EMP_INFO row gives 7 the PIN 4321. The others get the default 6142 seen below.
    site.exec(GlobalWork, QStringLiteral("insert into CONTROLLER_EMP_INFO (EMP_NUM, STAFFNO, PIN_NUM) values ('7', '7', '4321')"));

    auto model = staff();
    model->BuildStaffModel();
    // The report counts three adds (7, 1002 and 12345) and two templates, both fingers of 7. 1006
    // has No Access and is not added.
    const anviz::StaffSendReport report = model->SendStaffToUnit(QStringLiteral("127.0.0.1"), true, false);
    EXPECT_TRUE(report.reached);
    EXPECT_EQ(report.added, 3);
    EXPECT_EQ(report.templates, 2);
    EXPECT_EQ(report.failed, 0);

    const auto held = sim.staff();
    struct Expected {
        const char* id;
        const char* name;
        const char* pin;
        int access;
        bool templates;
    } expected[] = {
        {"0007", "Ann", "4321", 1, true},
        {"1002", "Bo   Jr ", "6142", 0, false}, // the name stays in its field; the default PIN
        {"2345", "Cyrilla-Ma", "6142", 1, false}, // cut to the unit's 10 characters
    };
    ASSERT_EQ(held.size(), 3) << "No Access (1006) is not sent";
    for (const Expected& e : expected) {
        ASSERT_TRUE(held.contains(e.id)) << e.id;
        const unitsim::AnvizStaff& s = held[e.id];
        EXPECT_EQ(s.name, e.name) << e.id;
        EXPECT_EQ(s.pin, e.pin) << e.id;
        EXPECT_EQ(s.access, e.access) << e.id;
        EXPECT_EQ(s.templates[0], e.templates ? t0 : QByteArray()) << e.id;
        EXPECT_EQ(s.templates[1], e.templates ? t1 : QByteArray()) << e.id;
    }
    // No add error was logged for any employee.
    EXPECT_TRUE(site.messages.lines().filter(QStringLiteral("Adding Employee")).isEmpty());
}

TEST_F(AnvizStaffTest, NoAccessDeletesOnlyWhatTheUnitHolds)
{
    addUnit(20001, QStringLiteral("Front"), QStringLiteral("FALSE"));
    auto data = sim.data();
    data.staff.insert("1002", onUnit("1002"));
    sim.setData(data);
    setSecurity(20001, QStringLiteral("1002"), QStringLiteral("No Access"));
    setSecurity(20001, QStringLiteral("7"), QStringLiteral("No Access"));

    auto model = staff();
    model->BuildStaffModel();
    // The command log is cleared after the model is built, so only the send's own commands are
    // compared.
    sim.clearCommandLog();
    const anviz::StaffSendReport report = model->SendStaffToUnit(QStringLiteral("127.0.0.1"), true, false);

    EXPECT_EQ(report.deleted, 1);
    EXPECT_EQ(report.added, 0);
    EXPECT_TRUE(sim.staff().isEmpty());
    const QList<QByteArray> commands = sim.commandLog();
    // Only 1002 is on the unit, so the staff list is read once and exactly one ygdel follows. 7
    // has No Access but was never on the unit.
    EXPECT_EQ(commands, (QList<QByteArray>{"(ID,ygdata)", "(ID,ygdel,1002,)"}))
        << "the list read, then one delete; nothing for employees not on the unit";
}

TEST_F(AnvizStaffTest, AnUnknownAddressSendsNothing)
{
    addUnit(20001, QStringLiteral("Front"), QStringLiteral("FALSE"));
    auto model = staff();
    model->BuildStaffModel();
    // The address matches no AnvizUnits row, so the send ends before any connection and logs the
    // address.
    EXPECT_FALSE(model->SendStaffToUnit(QStringLiteral("127.0.0.9"), true, false).reached);
    EXPECT_TRUE(logged(QStringLiteral("Unable to locate unit information for 127.0.0.9")));
    EXPECT_EQ(sim.connectionsOpened(), 0);
}

TEST_F(AnvizStaffTest, TheAccessStepSendsTheChangedAndRemovedRows)
{
    addUnit(20001, QStringLiteral("Front"), QStringLiteral("FALSE"));
    const QByteArray t0 = templateOf(21);
    setFingers(QStringLiteral("7"), QStringLiteral("0007"), t0, {});
    // 1002 has a fingerprint row but no unit ID yet, so one must be allocated during the send.
    setFingers(QStringLiteral("1002"), QString(), {}, {}); // no ID yet
    setFingers(QStringLiteral("1006"), QStringLiteral("1006"), {}, {});
    auto data = sim.data();
    data.staff.insert("1006", onUnit("1006"));
    sim.setData(data);
    // The personnel link supplies 7's forename for the unit. 1002 has no link and goes with an
    // empty name.
    site.exec(db::connection::Personnel,
              QStringLiteral("insert into t_hrlnk (staffno, aforenames, asurname, adatabase) values ('7', 'Ann', 'Smith', 'EMP1')"));

    auto model = staff();
    // The first list holds changed rows to add, and the second holds removed rows, which are
    // deleted from the unit. 9999 has no employee or fingerprint row, and nothing is sent for it.
    model->SendAccessToAnvizUnit({{QStringLiteral("7"), QStringLiteral("Time Only")},
                                  {QStringLiteral("1002"), QStringLiteral("Time & Access")},
                                  {QStringLiteral("9999"), QStringLiteral("Time & Access")}}, // never enrolled
                                 {{QStringLiteral("1006"), QStringLiteral("Time & Access")}}, false,
                                 QStringLiteral("127.0.0.1"));

    const auto held = sim.staff();
    // The unit ends with 0007 at Time Only (access 0) with its template, and 1002 at Time & Access
    // (access 1). 1006 has been removed.
    EXPECT_EQ(held.keys(), (QList<QByteArray>{"0007", "1002"}));
    EXPECT_EQ(held.value("0007").access, 0);
    EXPECT_EQ(held.value("0007").name, "Ann") << "the forename from the employee link";
    EXPECT_EQ(held.value("1002").name, "") << "no link, no name";
    EXPECT_EQ(held.value("0007").templates[0], t0);
    EXPECT_EQ(held.value("1002").access, 1);
    // 1002's last four digits are free, so its ID is 1002 and is stored.
    EXPECT_EQ(stored(QStringLiteral("select aID from fpAnviz where staffno = '1002'")), "1002") << "an ID assigned";
}

TEST_F(AnvizStaffTest, MasterStaffChangedComparesTheCount)
{
    addUnit(20002, QStringLiteral("Enrol"), QStringLiteral("MAST"));
    // The simulated master is filled so that it reports three staff, as the stored count shows.
    sim.generate(3, 0, 0, 5);
    auto jobs = master();

    // The first check finds a count different from the stored one. It stores 3 and sets
    // Update/Master.
    EXPECT_TRUE(jobs->MasterStaffChanged());
    EXPECT_EQ(masterIni().readInteger(QStringLiteral("Count"), QStringLiteral("Staff"), -1), 3);
    EXPECT_TRUE(masterIni().readBool(QStringLiteral("Update"), QStringLiteral("Master"), false));
    masterIni().writeBool(QStringLiteral("Update"), QStringLiteral("Master"), false);
    // The flag is cleared by hand. An unchanged count returns false and does not set it again.
    EXPECT_FALSE(jobs->MasterStaffChanged()) << "the same count";
    EXPECT_FALSE(masterIni().readBool(QStringLiteral("Update"), QStringLiteral("Master"), true));

    // An error reply to ygdata makes the read fail. The count is taken as 0, which differs from 3,
    // so the check again reports a change.
    sim.addFault(AnvizFault{AnvizFault::Kind::Error, "ygdata"});
    EXPECT_TRUE(jobs->MasterStaffChanged()) << "a failed read counts 0";
    EXPECT_TRUE(logged(QStringLiteral("Error 101 - On read Staff Count")));
    EXPECT_EQ(masterIni().readInteger(QStringLiteral("Count"), QStringLiteral("Staff"), -1), 0);
}

TEST_F(AnvizStaffTest, TemplatesFromTheMasterAreStoredOnceWithTheirBackups)
{
    addUnit(20001, QStringLiteral("Front"), QStringLiteral("FALSE"), QStringLiteral("127.0.0.2"));
    addUnit(20002, QStringLiteral("Enrol"), QStringLiteral("Mast"));
    const QByteArray t0 = templateOf(31), t1 = templateOf(32);
    auto data = sim.data();
    data.staff.insert("0007", onUnit("0007", {t0, t1}));
    data.staff.insert("1006", onUnit("1006"));
    sim.setData(data);
    setFingers(QStringLiteral("1006"), QStringLiteral("1006"), {}, {});
    setSecurity(20001, QStringLiteral("7"), QStringLiteral("Time & Access"));
    setSecurity(20001, QStringLiteral("1006"), QStringLiteral("Time & Access"));
    masterIni().writeBool(QStringLiteral("Update"), QStringLiteral("Master"), true);

    // Records each progress step together with the SynchBusy state at that moment, so the test can
    // see the flag held during the fetch.
    struct BusyWhileReading final : Progress {
        RunFlags* flags;
        QStringList seen;
        void advanced(const QString& what, qint64, qint64) override
        {
            seen << what + (flags->SynchBusy ? QStringLiteral(" busy") : QStringLiteral(" free"));
        }
        void ended(const QString& what) override { seen << what + QStringLiteral(" ended"); }
    } progress;
    progress.flags = &flags;
    auto jobs = master();
    jobs->progress = &progress;
    // With Update/Master set, the periodic check fetches the master's templates.
    jobs->PeriodicCheck();
    EXPECT_EQ(progress.seen.first(), "Getting Fingerprints busy") << "SynchBusy held while the job runs";
    EXPECT_EQ(progress.seen.last(), "Getting Fingerprints ended");

    EXPECT_EQ(stored(QStringLiteral("select Finger0 from fpAnviz where aid = '0007'")), TripletText(t0));
    EXPECT_EQ(stored(QStringLiteral("select Finger1 from fpAnviz where aid = '0007'")), TripletText(t1));
    EXPECT_EQ(stored(QStringLiteral("select Finger0 from fpAnviz where aid = '0007'")).left(3), "192");
    // 7's templates are new, so all of 7's security rows are removed and every unit gets the
    // employee again. 1006 has no templates and keeps its row.
    EXPECT_EQ(count(QStringLiteral("select count(*) from fpAnzSec where staffno = '7'")), 0)
        << "a changed template: every unit gets the employee again";
    EXPECT_EQ(count(QStringLiteral("select count(*) from fpAnzSec where staffno = '1006' and clockid = 20001")), 1)
        << "nothing changed for an employee without templates";
    // A complete fetch clears Update/Master, and finger 1's raw bytes are backed up as 7_1.anv in
    // the day folder.
    EXPECT_FALSE(masterIni().readBool(QStringLiteral("Update"), QStringLiteral("Master"), true));
    const QString day = site.paths().GlobalSystemDirectory() + QStringLiteral("fp/03/05/");
    QFile backup(day + QStringLiteral("7_1.anv"));
    ASSERT_TRUE(backup.open(QIODevice::ReadOnly));
    EXPECT_EQ(backup.readAll(), t1);
    EXPECT_TRUE(logged(QStringLiteral("Checking Master unit updates at 05/03/2024 09:00:00")));
    EXPECT_TRUE(logged(QStringLiteral("Finished Master unit updates at 09:00:00")));
    EXPECT_FALSE(flags.SynchBusy);

    // The same templates again: nothing is written, the unit rows stay.
    setSecurity(20001, QStringLiteral("7"), QStringLiteral("Time & Access"));
    // A second fetch of identical templates leaves the stored text and 7's new security row alone.
    // The backup is still written again, so the first copy moves to backup/0007_1_1.anv.
    master()->UpdateFromMaster();
    EXPECT_EQ(count(QStringLiteral("select count(*) from fpAnzSec where staffno = '7' and clockid = 20001")), 1);
    EXPECT_EQ(stored(QStringLiteral("select Finger0 from fpAnviz where aid = '0007'")), TripletText(t0));
    EXPECT_TRUE(QFile::exists(day + QStringLiteral("backup/0007_1_1.anv"))) << "the earlier copy kept aside";
}

TEST_F(AnvizStaffTest, ATimeOutKeepsTheUpdatePending)
{
    addUnit(20002, QStringLiteral("Enrol"), QStringLiteral("Mast"));
    auto data = sim.data();
    data.staff.insert("0007", onUnit("0007", {templateOf(41), templateOf(42)}));
    data.staff.insert("1002", onUnit("1002", {templateOf(43), {}}));
    sim.setData(data);
    // The simulator stops answering gettemplet as set by this fault, part way through reading the
    // templates.
    sim.addFault(AnvizFault{AnvizFault::Kind::NoReply, "gettemplet", 2});
    masterIni().writeBool(QStringLiteral("Update"), QStringLiteral("Master"), true);

    master()->ClearMaster();

    // After a time-out, Update/Master stays set and 1002's partial row is not stored. The unit
    // keeps both employees, and the finishing line is still logged.
    EXPECT_TRUE(logged(QStringLiteral("Time out, unable to communicate with unit")));
    EXPECT_TRUE(masterIni().readBool(QStringLiteral("Update"), QStringLiteral("Master"), false));
    EXPECT_EQ(stored(QStringLiteral("select Finger0 from fpAnviz where staffno = '1002'")), QString())
        << "a row cut short by the time-out is not stored";
    EXPECT_EQ(sim.staff().size(), 2) << "a unit whose templates were not all taken is not cleared";
    EXPECT_TRUE(logged(QStringLiteral("Finished Clearing Master unit at 09:00:00")));
}

TEST_F(AnvizStaffTest, ATemplateThatCannotBeKeptKeepsTheUpdatePendingAndTheMasterFull)
{
    addUnit(20002, QStringLiteral("Enrol"), QStringLiteral("Mast"));
    auto data = sim.data();
    data.staff.insert("0007", onUnit("0007", {templateOf(61), {}}));
    sim.setData(data);
    masterIni().writeBool(QStringLiteral("Update"), QStringLiteral("Master"), true);
    // A file where the backup folder belongs: no template can be backed up.
    QFile blocker(site.paths().GlobalSystemDirectory() + QStringLiteral("fp"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    // ClearMaster reports Incomplete. The update stays pending, and the employee whose template
    // could not be kept stays on the master.
    EXPECT_EQ(master()->ClearMaster(), AnvizMaster::Outcome::Incomplete);

    EXPECT_TRUE(masterIni().readBool(QStringLiteral("Update"), QStringLiteral("Master"), false))
        << "the next check takes the template again";
    EXPECT_EQ(sim.staff().size(), 1) << "the master keeps the employee whose template was not kept";
}

TEST_F(AnvizStaffTest, ClearMasterTakesTheTemplatesThenEmptiesTheUnit)
{
    addUnit(20002, QStringLiteral("Enrol"), QStringLiteral("Mast"));
    const QByteArray t0 = templateOf(51);
    auto data = sim.data();
    data.staff.insert("0007", onUnit("0007", {t0, {}}));
    data.staff.insert("2345", onUnit("2345"));
    sim.setData(data);

    // Templates are stored first, then every employee is removed from the master, including 2345,
    // which had no templates.
    master()->ClearMaster();

    EXPECT_TRUE(sim.staff().isEmpty());
    EXPECT_EQ(stored(QStringLiteral("select Finger0 from fpAnviz where aid = '0007'")), TripletText(t0));
    EXPECT_TRUE(logged(QStringLiteral("Clearing Master unit at 09:00:00")));
}

TEST_F(AnvizStaffTest, AJobKeepsSynchBusyWhenItWasSet)
{
    addUnit(20002, QStringLiteral("Enrol"), QStringLiteral("Mast"));
    // The flag is set by another job before the run. The job must leave it set when it ends.
    flags.SynchBusy = true;
    master()->UpdateFromMaster();
    EXPECT_TRUE(flags.SynchBusy) << "another job's flag is not cleared";
}

TEST_F(AnvizStaffTest, UpdateFromMasterAsked)
{
    // A request sets Update/Master and shows the operator a message given as title|text.
    master()->RequestUpdateFromMaster();
    EXPECT_TRUE(masterIni().readBool(QStringLiteral("Update"), QStringLiteral("Master"), false));
    EXPECT_EQ(site.operatorInterface.shown,
              QStringList{QStringLiteral("Tolvex Data Centre|The server will now upload all the Fingerprints.")});
}

TEST_F(AnvizStaffTest, TheServerWiresTheMasterCheckAndTheClearing)
{
    // The scheduler runs on virtual timers over the site clock. wire() must fill both job slots
    // before they are called.
    pendrel::testing::VirtualTimers timers{site.clock};
    pendrel::testing::RecordingEventLog eventLog;
    MainScheduler scheduler(site.paths(), site.clock, pump, site.messages, site.operatorInterface, eventLog, timers);
    AnvizMasterJobs jobs(site.paths(), site.clock, pump, site.messages, site.operatorInterface, site.modules, scheduler);
    jobs.wire(scheduler.jobs);
    ASSERT_TRUE(scheduler.jobs.t50MasterCheck && scheduler.jobs.clearMaster);

    // No AnvizUnits row is a master, so the check reads nothing and leaves Count/Staff at the -1
    // default.
    scheduler.jobs.t50MasterCheck(); // no master unit: nothing read, nothing written
    EXPECT_EQ(masterIni().readInteger(QStringLiteral("Count"), QStringLiteral("Staff"), -1), -1);
    scheduler.jobs.clearMaster();
    // Clearing with no master builds no staff model and writes no fpAnviz rows.
    EXPECT_EQ(count(QStringLiteral("select count(*) from fpAnviz")), 0) << "no staff model without a master";
}

// This site never ensures the Anviz tables. Neither job may create them, and no line containing
// "99 - Unable" may be logged.
TEST(AnvizMasterJobs, ASiteWithoutAnvizTablesIsLeftAlone)
{
    DbSite site;
    QtEventPump pump;
    RunFlags flags;
    AnvizMaster master(site.modules, pump, site.messages, site.clock, site.paths(), site.operatorInterface, flags);
    EXPECT_FALSE(master.MasterStaffChanged());
    master.ClearMaster();
    QSqlDatabase db = site.database(GlobalWork);
    EXPECT_FALSE(db.tables().contains(QStringLiteral("FPANVIZ"), Qt::CaseInsensitive));
    EXPECT_TRUE(site.messages.lines().filter(QStringLiteral("99 - Unable")).isEmpty());
}

TEST_F(AnvizStaffTest, MarkIdsOnUnitInBothModes)
{
    addUnit(20001, QStringLiteral("Front"), QStringLiteral("FALSE"));
    auto data = sim.data();
    data.staff.insert("0007", onUnit("0007"));
    // 4444 is on the unit but is no employee of the site, so it marks no row.
    data.staff.insert("4444", onUnit("4444")); // no employee of the site
    sim.setData(data);
    auto model = staff();
    model->BuildStaffModel();
    const auto column = [&](int c) {
        QStringList cells;
        for (const QStringList& row : model->model().rows())
            cells << row[c];
        return cells.join(u',');
    };
    // Select mode writes Y or N into Selected, and OnClock mode writes Yes or No into OnClock.
    // Only 7 (ID 0007) is on the unit.
    ASSERT_TRUE(model->MarkIdsOnUnit(QStringLiteral("127.0.0.1"), MarkMode::Select));
    EXPECT_EQ(column(staffcol::Selected), "N,N,N,Y") << "rows 1002, 1006, 12345, 7";
    ASSERT_TRUE(model->MarkIdsOnUnit(QStringLiteral("127.0.0.1"), MarkMode::OnClock));
    EXPECT_EQ(column(staffcol::OnClock), "No,No,No,Yes");

    struct Case {
        MarkMode mode;
        const char* line;
    } failures[] = {{MarkMode::Select, "Error 01 - On read Data"}, {MarkMode::OnClock, "Error 12 - Reading Employee"}};
    // With ygdata failing, each mode returns false and logs its own error line. Marks set earlier
    // stay as they were.
    sim.addFault(AnvizFault{AnvizFault::Kind::Error, "ygdata"});
    for (const Case& c : failures) {
        EXPECT_FALSE(model->MarkIdsOnUnit(QStringLiteral("127.0.0.1"), c.mode));
        EXPECT_TRUE(logged(QString::fromLatin1(c.line))) << c.line;
    }
    EXPECT_EQ(column(staffcol::Selected), "N,N,N,Y") << "a failed read changes no mark";
    // An address with no unit row returns false.
    EXPECT_FALSE(model->MarkIdsOnUnit(QStringLiteral("127.0.0.9"), MarkMode::Select)) << "no unit there";
}

TEST_F(AnvizStaffTest, RefusedAddsAndTemplatesAreLogged)
{
    addUnit(20001, QStringLiteral("Front"), QStringLiteral("FALSE"));
    setFingers(QStringLiteral("7"), QStringLiteral("0007"), templateOf(61), {});
    setSecurity(20001, QStringLiteral("7"), QStringLiteral("Time Only"));
    setSecurity(20001, QStringLiteral("1002"), QStringLiteral("Time Only"));
    struct Case {
        AnvizFault fault;
        const char* line;
        int held;
    } cases[] = {
        {{AnvizFault::Kind::Full, "ygadd"}, "Error 11 - Adding Employee", 0},
        {{AnvizFault::Kind::Error, "sendtemplet"}, "Error 03 - Error sending finger print for employee 0007", 2},
        {{AnvizFault::Kind::NoReply, "ygadd", 1}, "Time out Error 11 - Adding Employee", 1},
    };
    // Each case starts from an empty simulated unit with only its own fault. A Full reply to ygadd
    // keeps everyone off the unit. A template error still leaves both employees on. A missed reply
    // to ygadd leaves one held.
    for (const Case& c : cases) {
        sim.setData({});
        sim.clearFaults();
        sim.addFault(c.fault);
        auto model = staff();
        model->BuildStaffModel();
        model->SendStaffToUnit(QStringLiteral("127.0.0.1"), true, false);
        EXPECT_TRUE(logged(QString::fromLatin1(c.line))) << c.line;
        EXPECT_EQ(sim.staff().size(), c.held) << c.line << ": the other employee still goes on";
    }
}

// Kept as the suite has always done it: each call first rebuilds the unit
// columns over the rows the previous call left in the model.
TEST_F(AnvizStaffTest, TheAccessStepRebuildsOverThePreviousUnitsRows)
{
    // Two units are in use. The first call starts from an empty model, so sending 7 at Time Only
    // adds no security rows for 7.
    addUnit(20001, QStringLiteral("Front"), QStringLiteral("FALSE"));
    addUnit(20002, QStringLiteral("Enrol"), QStringLiteral("Mast"), QStringLiteral("127.0.0.2"));
    setFingers(QStringLiteral("7"), QStringLiteral("0007"), templateOf(71), {});
    auto model = staff();
    model->SendAccessToAnvizUnit({{QStringLiteral("7"), QStringLiteral("Time Only")}}, {}, false,
                                 QStringLiteral("127.0.0.1"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from fpAnzSec where staffno = '7'")), 0)
        << "the first unit of a run starts from an empty model";

    // The second call sends nothing, but 7's row is still in the model. Rebuilding the unit
    // columns gives 7 a No Access row on each of the two units in use.
    model->SendAccessToAnvizUnit({}, {}, false, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from fpAnzSec where staffno = '7' and aSecurity = 'No Access'")), 2)
        << "the previous rows get their rows on every unit in use";
}
