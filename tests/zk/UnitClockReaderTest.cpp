// Reading clockings from simulated units into the login queue of a test
// site: every record layout, the failures that must keep the unit's log,
// and the guards of the job.
#include "ZkTestUnit.h"

#include "app/Error.h"
#include "app/MainScheduler.h"
#include "db/Connections.h"
#include "db/EmployeeDatabases.h"
#include "db/UnitClockingStore.h"
#include "support/DbSite.h"
#include "zk/UnitClockReader.h"
#include "zk/ZkErrors.h"

#include <QSqlQuery>
#include <QSqlRecord>

#include "app/Progress.h"
#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::testing;
using namespace pendrel::zk;
using unitsim::ZkFault;

namespace {

// A store whose writes fail, as a database that goes away at the commit.
class FailingStore final : public db::UnitClockingStore {
public:
    using db::UnitClockingStore::UnitClockingStore;
    void writeRows(int, const QList<db::ControllerLoginRow>&, const db::UnitReadMark&,
                   const std::optional<db::UnitReadMark>&) override
    {
        throw Error(QStringLiteral("connection lost at commit"));
    }
};

AttendanceRecord attendance(quint16 uid, const char* userId, int day, int hour, int minute, int second,
                            quint32 workCode = 0)
{
    return {uid, userId, 1, *encodeTime({2026, 3, day, hour, minute, second}), 0, workCode};
}

class UnitClockReaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QSqlDatabase global = site.database(db::connection::GlobalWork);
        if (!global.tables().contains("BIOUNITS", Qt::CaseInsensitive))
            site.exec(db::connection::GlobalWork,
                      "CREATE TABLE BioUnits ( CLOCKID INTEGER,AIPADDRESS VARCHAR(20),APORT VARCHAR(10),"
                      "ANAME VARCHAR(10),ONLINE VARCHAR(10), alevel varchar(100), ix integer, iy integer, "
                      "aType varchar(30))");
        if (!global.tables().contains("INDIANUNITS", Qt::CaseInsensitive))
            site.exec(db::connection::GlobalWork,
                      "create table IndianUnits (  Clockid integer, AIpAddress varchar(20), APort varchar(10))");
        // The enrolment number column the suite's client adds to fingerPrint.
        if (global.record("FINGERPRINT").indexOf("BIOID") < 0)
            site.exec(db::connection::GlobalWork, "alter table fingerPrint add bioID varchar(10)");
        site.database(db::connection::GlobalWork).close();
        unit.settingsFor = [](const QString&, int) {
            UnitSettings s;
            s.session = ZkTestUnit::quickSettings();
            return s;
        };
        reader.settings = [this] { return settings; };
        site.clock.set(DateTime::fromDateAndTime(2026, 3, 20, 12, 0).value());
    }
    void addBioUnit(int id, quint16 port, const char* online, const char* type)
    {
        site.exec(db::connection::GlobalWork,
                  "insert into BioUnits (CLOCKID, AIPADDRESS, APORT, ANAME, ONLINE, ATYPE) values (?, ?, ?, ?, ?, ?)",
                  {id, "127.0.0.1", QString::number(port), QString("Unit %1").arg(id), online, type});
    }
    // The queue as (employee, time, time flag, access flag, area), in LOGIN_NUM order.
    QStringList queue()
    {
        QSqlQuery q(site.database(db::connection::GlobalWork));
        q.exec("select EMP_NUM, CONTROLLER_NUM, CONTROLLER_TS, TIME_USER, ACCESS_GRANTED, AREA_CODE, SPRVISOR_NUM, "
               "CONTROLLER_TYPE, PIN_NUM from CONTROLLER_LOGIN_INFO order by LOGIN_NUM");
        QStringList rows;
        while (q.next())
            rows << QStringList{q.value(0).toString().trimmed(), q.value(1).toString(),
                                DateTime::fromQDateTime(q.value(2).toDateTime()).toDateTimeText(), q.value(3).toString(),
                                q.value(4).toString(), q.value(5).toString(), q.value(6).toString(),
                                q.value(7).toString(), q.value(8).toString()}
                        .join(u' ');
        return rows;
    }
    int queued() { return site.scalar(db::connection::GlobalWork, "select count(*) from CONTROLLER_LOGIN_INFO").toInt(); }
    static void setLog(ZkTestUnit& sim, const QList<AttendanceRecord>& log)
    {
        auto data = sim.sim.data();
        data.log = log;
        sim.sim.setData(data);
    }

    static inline bool demoSite = false;
    DbSite site{demoSite};
    QtEventPump pump;
    TransportMemory memory;
    ZkUnit unit{pump, site.clock, memory};
    ZkUnitLink link{unit, site.messages, [] { return false; }};
    RunFlags flags;
    ZkUnitRegistry registry{site.modules, link, site.messages, site.operatorInterface, site.clock, flags};
    UnitClockReader reader{site.modules, registry, link, site.messages, site.clock, flags};
    UnitReadSettings settings;
};

} // namespace

// The same log in every firmware family's record layout (40, 16, 8 in both
// orders, 49; user entries of 72 and 28 bytes) books the same rows.
TEST_F(UnitClockReaderTest, EveryProfileGivesTheSameClockings)
{
    QStringList first;
    int unitNo = 10;
    for (const char* profile : {"tft", "bw16", "old8a", "old8b", "b49"}) {
        SCOPED_TRACE(profile);
        ZkTestUnit sim(profile, 4, 0);
        setLog(sim, {attendance(1, "1000", 2, 8, 59, 59), attendance(2, "1001", 2, 9, 0, 5),
                     attendance(1, "1000", 2, 17, 30, 0), attendance(3, "1002", 3, 7, 45, 30)});
        site.exec(db::connection::GlobalWork, "delete from CONTROLLER_LOGIN_INFO");
        site.exec(db::connection::GlobalWork, "delete from BioUnits");
        addBioUnit(++unitNo, sim.port, "YES", "A10");
        const auto reports = reader.ReadUnitClockings();
        ASSERT_EQ(reports.size(), 1);
        EXPECT_TRUE(reports[0].erased) << site.messages.text().toStdString();
        QStringList rows = queue();
        for (QString& r : rows)
            r.replace(QStringLiteral(" %1 ").arg(unitNo), " U ");
        EXPECT_EQ(rows.size(), 4);
        if (first.isEmpty())
            first = rows;
        EXPECT_EQ(rows, first);
        EXPECT_TRUE(sim.sim.data().log.isEmpty());
        EXPECT_FALSE(sim.sim.disabled());
    }
    // Seconds are dropped; T1 writes time only with the padded ID.
    EXPECT_EQ(first[0], "00001000 U 02/03/2026 08:59:00 1 0   0 xxxx");
}

// A unit's records show how far the read has come, and the log gets one
// summary line with the count and the time it took.
TEST_F(UnitClockReaderTest, TheReadShowsItsProgressAndSumsItUp)
{
    struct Recorded final : Progress {
        QList<QPair<qint64, qint64>> steps;
        QStringList endedWork;
        void advanced(const QString& what, qint64 done, qint64 total) override
        {
            EXPECT_EQ(what, "Unit 7");
            steps << qMakePair(done, total);
        }
        void ended(const QString& what) override { endedWork << what; }
    } recorded;
    reader.progress = &recorded;
    ZkTestUnit sim("tft", 4, 0);
    setLog(sim, {attendance(1, "1000", 2, 8, 0, 0), attendance(2, "1001", 2, 9, 0, 0), attendance(1, "1000", 2, 17, 0, 0)});
    addBioUnit(7, sim.port, "YES", "A10");
    ASSERT_EQ(reader.ReadUnitClockings().size(), 1);
    EXPECT_EQ(recorded.steps, (QList<QPair<qint64, qint64>>{{1, 3}, {2, 3}, {3, 3}}));
    EXPECT_EQ(recorded.endedWork, QStringList{"Unit 7"});
    EXPECT_EQ(site.messages.lines().filter("Unit 7: 3 record(s) read, 3 row(s) written in ").size(), 1)
        << site.messages.text().toStdString();
}

// The duplicate check over the queue as the database holds it: each
// employee's rows in LOGIN_NUM order, employees apart, a lone row kept.
TEST_F(UnitClockReaderTest, DuplicatesInTheQueueAreRemovedPerEmployee)
{
    settings.duplicateMinutes = 5;
    const auto at = [](int hour, int minute) {
        return QVariant(DateTime::fromDateAndTime(2026, 3, 20, hour, minute).value().toQDateTime());
    };
    const auto login = [&](int key, const char* employee, int hour, int minute, const char* area) {
        site.exec(db::connection::GlobalWork,
                  "insert into CONTROLLER_LOGIN_INFO (LOGIN_NUM, EMP_NUM, CONTROLLER_NUM, PIN_NUM, PIN_REQUIRED, "
                  "ACCESS_GRANTED, CONTROLLER_TYPE, VALIDATED, CONTROLLER_TS, SERVER_TS, TIME_USER, READER_SIDE, "
                  "AREA_CODE) values (?, ?, 1, 'xxxx', 0, 1, 0, 1, ?, ?, 1, 0, ?)",
                  {key, employee, at(hour, minute), at(hour, minute), area});
    };
    site.exec(db::connection::GlobalWork, "delete from CONTROLLER_LOGIN_INFO");
    login(1, "00000001", 8, 0, "");  // goes: the later row 3 minutes on carries an area
    login(2, "00000003", 9, 0, "5"); // stays: the later row has none
    login(3, "00000001", 8, 3, "5");
    login(4, "00000002", 8, 1, "");  // alone
    login(5, "00000003", 9, 2, "");
    login(6, "00000003", 9, 30, ""); // well apart
    reader.RemoveDuplicateLogins();
    // (The queue numbers its rows itself, in the order they were inserted.)
    QSqlQuery left(site.database(db::connection::GlobalWork));
    ASSERT_TRUE(left.exec("select EMP_NUM, CONTROLLER_TS from CONTROLLER_LOGIN_INFO order by EMP_NUM, CONTROLLER_TS"));
    QStringList rows;
    while (left.next())
        rows << left.value(0).toString().trimmed() + u' ' + left.value(1).toDateTime().toString("hh:mm");
    EXPECT_EQ(rows, (QStringList{"00000001 08:03", "00000002 08:01", "00000003 09:00", "00000003 09:30"}));
}

TEST_F(UnitClockReaderTest, ASizeThatFitsNoLayoutWritesAndErasesNothing)
{
    ZkTestUnit sim("tft", 3, 50);
    sim.sim.addFault(ZkFault::parse("sizelie@50").value());
    addBioUnit(1, sim.port, "YES", "A10");
    const auto reports = reader.ReadUnitClockings();
    ASSERT_EQ(reports.size(), 1);
    EXPECT_FALSE(reports[0].logRead);
    EXPECT_TRUE(reports[0].problem.contains("error -3 Error size")) << reports[0].problem.toStdString();
    EXPECT_EQ(queued(), 0);
    EXPECT_EQ(sim.sim.data().log.size(), 50);
    EXPECT_TRUE(sim.sim.commandCodes().contains(cmd::EnableDevice));
    EXPECT_FALSE(sim.sim.disabled());
}

// A commit that fails keeps every record on the unit; the next run writes
// each of them once and erases the log.
TEST_F(UnitClockReaderTest, AFailedCommitKeepsTheLog)
{
    ZkTestUnit sim("tft", 3, 30);
    addBioUnit(1, sim.port, "YES", "A10");
    reader.setStore(std::make_unique<FailingStore>(site.modules));
    auto reports = reader.ReadUnitClockings();
    ASSERT_EQ(reports.size(), 1);
    EXPECT_FALSE(reports[0].committed);
    EXPECT_FALSE(reports[0].erased);
    EXPECT_EQ(queued(), 0);
    EXPECT_EQ(sim.sim.data().log.size(), 30);
    EXPECT_FALSE(sim.sim.commandCodes().contains(cmd::ClearAttLog));
    EXPECT_FALSE(sim.sim.disabled());
    const QStringList lines = site.messages.lines();
    EXPECT_TRUE(lines.contains("Error in ClockingtoTable,1001")) << lines.join("\n").toStdString();
    EXPECT_TRUE(site.messages.text().contains(
        "connection lost at commit; none of the 30 records of unit 1 was written and its log was kept"));

    reader.setStore(std::make_unique<db::UnitClockingStore>(site.modules));
    reports = reader.ReadUnitClockings();
    EXPECT_TRUE(reports[0].erased);
    EXPECT_EQ(queued(), 30);
    EXPECT_TRUE(sim.sim.data().log.isEmpty());
}

TEST_F(UnitClockReaderTest, AConnectionResetMidReadWritesAndErasesNothing)
{
    ZkTestUnit sim("tft", 5, 5'000);
    sim.sim.addFault(ZkFault::parse("reset=50000@1504#1").value());
    addBioUnit(1, sim.port, "YES", "A10");
    unit.settingsFor = [](const QString&, int) {
        UnitSettings s;
        s.session = ZkTestUnit::quickSettings(TransportSetting::Tcp);
        return s;
    };
    const auto reports = reader.ReadUnitClockings();
    ASSERT_EQ(reports.size(), 1);
    EXPECT_FALSE(reports[0].logRead);
    EXPECT_EQ(queued(), 0);
    EXPECT_EQ(sim.sim.data().log.size(), 5'000);
    EXPECT_FALSE(sim.sim.disabled()) << "the unit is enabled again";
    EXPECT_FALSE(sim.sim.sessionOpen());
}

// The program stopped after the commit and before the erase (here: the unit
// refuses the erase): the next read recognises the records and writes none twice.
TEST_F(UnitClockReaderTest, RecordsCommittedBeforeAreNotWrittenTwice)
{
    ZkTestUnit sim("tft", 3, 20);
    addBioUnit(1, sim.port, "YES", "A10");
    sim.sim.addFault(ZkFault::parse("code=2001@15").value());
    auto reports = reader.ReadUnitClockings();
    EXPECT_TRUE(reports[0].committed);
    EXPECT_FALSE(reports[0].erased);
    EXPECT_EQ(queued(), 20);
    EXPECT_EQ(sim.sim.data().log.size(), 20);

    // Two more records arrive; the fault is gone.
    sim.sim.clearFaults();
    auto data = sim.sim.data();
    data.log << attendance(1, "1000", 19, 8, 0, 0) << attendance(2, "1001", 19, 8, 1, 0);
    sim.sim.setData(data);
    site.messages.clear();
    reports = reader.ReadUnitClockings();
    EXPECT_EQ(reports[0].writtenBefore, 20);
    EXPECT_EQ(reports[0].rows.size(), 2);
    EXPECT_TRUE(reports[0].erased);
    EXPECT_EQ(queued(), 22);
    EXPECT_TRUE(site.messages.lines().contains("20 records of unit 1 were written before; the log was not erased then"));

    // Erased and forgotten: the next read starts afresh.
    data.log = {attendance(1, "1000", 20, 8, 0, 0)};
    sim.sim.setData(data);
    reports = reader.ReadUnitClockings();
    EXPECT_EQ(reports[0].writtenBefore, 0);
    EXPECT_EQ(queued(), 23);
}

// Two jobs reading one unit at once (the server and pendrel units read):
// the second to commit finds the unit's mark changed and writes nothing.
TEST_F(UnitClockReaderTest, ASecondJobWithTheSameReadWritesNothing)
{
    db::UnitClockingStore first(site.modules), second(site.modules);
    first.beginRun();
    second.beginRun();
    const auto seen = first.readMark(3);
    ASSERT_FALSE(seen);
    db::ControllerLoginRow row;
    row.empNum = "00001000";
    row.controllerNum = 3;
    row.controllerTs = DateTime::fromDateAndTime(2026, 3, 2, 8, 0).value();
    first.writeRows(3, {row}, {1, "digest", site.clock.now()}, seen);
    EXPECT_THROW(second.writeRows(3, {row}, {1, "digest", site.clock.now()}, seen), Error);
    EXPECT_EQ(queued(), 1);
    // With the mark it finds now, a later read writes again.
    second.writeRows(3, {row, row}, {2, "digest2", site.clock.now()}, second.readMark(3));
    EXPECT_EQ(queued(), 3);
}

TEST_F(UnitClockReaderTest, ANonDecimalIdIsLoggedAndSkipped)
{
    ZkTestUnit sim("tft", 3, 0);
    setLog(sim, {attendance(1, "1000", 2, 8, 0, 0), attendance(2, "7A", 2, 8, 1, 0), attendance(3, "1002", 2, 8, 2, 0)});
    addBioUnit(1, sim.port, "YES", "A10");
    const auto reports = reader.ReadUnitClockings();
    EXPECT_EQ(reports[0].rows.size(), 2);
    EXPECT_TRUE(reports[0].erased);
    EXPECT_TRUE(site.messages.text().contains("the user ID \"7A\" is not a decimal number (2026-03-02 08:01:00)"))
        << site.messages.text().toStdString();
}

// A row that does not fit the queue is logged with its error lines and
// dropped alone; the unit's other rows are written and its log erased.
TEST_F(UnitClockReaderTest, ARowThatDoesNotFitIsDroppedAlone)
{
    ZkTestUnit sim("tft", 3, 0);
    auto data = sim.sim.data();
    data.users[1].userId = "ABCDEFGHIJK";
    data.log = {attendance(1, "1000", 2, 8, 0, 0), attendance(2, "ABCDEFGHIJK", 2, 8, 1, 0),
                attendance(3, "1002", 2, 8, 2, 0)};
    sim.sim.setData(data);
    addBioUnit(1, sim.port, "YES", "A10");
    settings.integerIds = false; // path S: the text ID itself
    const auto reports = reader.ReadUnitClockings();
    EXPECT_EQ(reports[0].rows.size(), 2);
    EXPECT_TRUE(reports[0].erased);
    EXPECT_EQ(queued(), 2);
    const QStringList lines = site.messages.lines();
    EXPECT_TRUE(lines.contains("employee number \"ABCDEFGHIJK\" is longer than 10 characters"))
        << lines.join("\n").toStdString();
    EXPECT_TRUE(lines.contains("Error in ClockingtoTable,1001"));
}

TEST_F(UnitClockReaderTest, MasterIsReadOnlyWithClockingsFromMaster)
{
    ZkTestUnit sim("tft", 2, 5);
    addBioUnit(1, sim.port, "Master", "A10");
    settings.clockingsFromMaster = false;
    EXPECT_TRUE(reader.ReadUnitClockings().isEmpty());
    EXPECT_EQ(sim.sim.sessionsOpened(), 0);
    settings.clockingsFromMaster = true;
    const auto reports = reader.ReadUnitClockings();
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(queued(), 5);
}

// The demo site: employees linked to their databases, with card numbers.
class UnitClockReaderDemoTest : public UnitClockReaderTest {
protected:
    static void SetUpTestSuite() { demoSite = true; }
    static void TearDownTestSuite() { demoSite = false; }
};

// Path W on a site: translation through fingerPrint and BioSec, a work
// code, a return from the area it named (a row of the same read), an
// unknown bio ID, and the duplicate check.
// An employee still booked into an area that day (the open presence of his
// employee database carries it) is clocked back from it by a record without
// a work code; on another day the presence does not count.
TEST_F(UnitClockReaderDemoTest, ReturnFromTheAreaOfTheOpenPresence)
{
    const QString g = db::connection::GlobalWork;
    site.exec(g, "delete from CONTROLLER_LOGIN_INFO");
    site.exec(g, "insert into fingerPrint (staffno, bioID) values ('1005', '01005')");
    site.exec(g, "insert into BioSec (Clockid, staffno, aSecurity) values (5, '1005', 'Time')");
    const QString database = db::LookupEmployeeDatabase(site.modules, "1005");
    ASSERT_TRUE(db::OpenEmployeeDatabase(site.modules, database));
    site.exec(db::connection::Employee, "delete from tEmpclk where staffno = '1005'");
    site.exec(db::connection::Employee, "insert into tEmpclk (staffno, ikey, din, aarea) values ('1005', 1, ?, 'Ward 7')",
              {DateTime::fromDateAndTime(2026, 3, 2, 7, 0).value().toQDateTime()});
    ZkTestUnit sim("tft", 2, 0);
    auto data = sim.sim.data();
    data.users[0].userId = "1005";
    data.log = {attendance(1, "1005", 2, 11, 0, 0), attendance(1, "1005", 3, 11, 0, 0)};
    sim.sim.setData(data);
    addBioUnit(5, sim.port, "YES", "A12");
    settings.workCodes = true;
    const auto reports = reader.ReadUnitClockings();
    ASSERT_EQ(reports.size(), 1);
    ASSERT_EQ(reports[0].rows.size(), 2) << site.messages.text().toStdString();
    EXPECT_EQ(reports[0].rows[0].areaCode, "-1");
    EXPECT_EQ(reports[0].rows[0].supervisorNum, "4444444");
    EXPECT_EQ(reports[0].rows[0].timeUser, 0);
    EXPECT_EQ(reports[0].rows[1].areaCode, "");
    EXPECT_EQ(reports[0].rows[1].timeUser, 1);
    EXPECT_EQ(site.messages.lines().count("Clock employee back after returning from Ward 7"), 1);
}

TEST_F(UnitClockReaderDemoTest, WorkCodePathOnASite)
{
    const QString g = db::connection::GlobalWork;
    site.exec(g, "delete from CONTROLLER_LOGIN_INFO");
    site.exec(g, "insert into fingerPrint (staffno, bioID) values ('1001', '01000')");
    site.exec(g, "insert into fingerPrint (staffno, bioID) values ('1002', '01001')");
    site.exec(g, "insert into BioSec (Clockid, staffno, aSecurity) values (5, '1001', 'Time and Access')");
    site.exec(g, "insert into BioSec (Clockid, staffno, aSecurity) values (5, '1002', 'Time')");
    const QString card1 = site.scalar(g, "select EMP_NUM from CONTROLLER_EMP_INFO where STAFFNO = '1001'").toString().trimmed();
    const QString card2 = site.scalar(g, "select EMP_NUM from CONTROLLER_EMP_INFO where STAFFNO = '1002'").toString().trimmed();
    ZkTestUnit sim("tft", 4, 0);
    setLog(sim, {attendance(1, "1000", 2, 8, 0, 0, 12),   // work code 12: off to an area
                 attendance(1, "1000", 2, 12, 0, 0),      // back from it
                 attendance(2, "1001", 2, 9, 0, 0), attendance(2, "1001", 2, 9, 3, 0), // 3 minutes apart
                 attendance(3, "1002", 2, 9, 5, 0)});     // no fingerprint row
    addBioUnit(5, sim.port, "YES", "A12");
    settings.workCodes = true;
    const auto reports = reader.ReadUnitClockings();
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports[0].erased);
    EXPECT_EQ(queue(), (QStringList{card1 + " 5 02/03/2026 08:00:00 0 1 12 4444444 2 xxxx",
                                    card1 + " 5 02/03/2026 12:00:00 0 1 -1 4444444 2 xxxx",
                                    card2 + " 5 02/03/2026 09:03:00 1 0   0 xxxx"}))
        << site.messages.text().toStdString();
    const QStringList lines = site.messages.lines();
    EXPECT_TRUE(lines.contains("Clock employee back after returning from 12")) << lines.join("\n").toStdString();
    EXPECT_TRUE(lines.contains("Access denied recorded, no employee number found."));
    EXPECT_TRUE(lines.contains("Reading FP Clock, IP:127.0.0.1"));
}

TEST_F(UnitClockReaderTest, TheMenuWaitsForTheAccessJob)
{
    ZkTestUnit sim("tft", 2, 5);
    addBioUnit(1, sim.port, "YES", "A10");
    flags.AccessRunning = true;
    reader.MnuReadBioClockClick();
    EXPECT_EQ(site.messages.lines(), QStringList{"Access control running, read bio clocks"});
    EXPECT_EQ(queued(), 0);
    flags.AccessRunning = false;
    reader.MnuReadBioClockClick();
    EXPECT_EQ(queued(), 5);
    EXPECT_FALSE(flags.AccessRunning);
}
