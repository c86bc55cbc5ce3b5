// The Anviz attendance import: the rules of a clocking's flags and log line
// as tables, then imports from a simulated unit into a test site's login
// queue, with the copies that keep a unit's records when the database fails.
#include "AnvizTestSite.h"

#include "anviz/AnvizImport.h"
#include "app/Error.h"
#include "app/SitePaths.h"
#include "app/TextFiles.h"
#include "db/AnvizUnitRepository.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::anviz;
using namespace pendrel::testing;

namespace {

// Security text is matched after trimming and without regard to case; an empty or unknown text
// gives neither flag.
TEST(AnvizImportRules, FlagsFromSecurity)
{
    const struct {
        const char* security;
        bool access;
        bool time;
    } cases[] = {
        {"", false, false},           {"No Access", false, false},   {"NO ACCESS", false, false},
        {"Time & Access", true, true}, {"Access Only", true, false}, {"Time Only", false, true},
        {"time only", false, true},   {"  Access Only ", true, false}, {"Something", false, false},
    };
    for (const auto& c : cases) {
        const SecurityFlags flags = FlagsFromSecurity(QString::fromLatin1(c.security));
        EXPECT_EQ(flags.access, c.access) << c.security;
        EXPECT_EQ(flags.time, c.time) << c.security;
    }
}

TEST(AnvizImportRules, ClockingLogEnding)
{
    // The first flag is access and the second is time, since {true, false} ends in ". Access
    // Grant.".
    EXPECT_EQ(ClockingLogEnding({true, true}), ". Time record and Access Granted.");
    EXPECT_EQ(ClockingLogEnding({false, true}), ". Time record.");
    EXPECT_EQ(ClockingLogEnding({true, false}), ". Access Grant.");
    EXPECT_EQ(ClockingLogEnding({false, false}), ". Finger recorded.");
}

// A repository whose commit fails, as a database that goes away then.
class FailingRepository final : public db::AnvizUnitRepository {
public:
    using db::AnvizUnitRepository::AnvizUnitRepository;
    // Throwing at the booking step leaves the unit's records booked nowhere, so the import must
    // keep them in a pending copy.
    bool bookCopy(int, const QString&, const QList<db::ControllerLoginRow>&, DateTime) override
    {
        throw Error(QStringLiteral("connection lost at commit"));
    }
};

class AnvizImportTest : public ::testing::Test {
protected:
    // The clock at 12:30:15 names this run's copies 20001_123015. Unit ids 1001 and 1002 map to
    // staff E100 and E200, whose security on unit 20001 gives both flags and time only. Only E100
    // has a CONTROLLER_EMP_INFO row, with EMP_NUM 77.
    void SetUp() override
    {
        unit.site.clock.set(DateTime::fromDateAndTime(2026, 3, 20, 12, 30, 15).value());
        unit.site.exec(db::connection::GlobalWork, "insert into fpAnviz (staffno, aID) values ('E100', '1001')");
        unit.site.exec(db::connection::GlobalWork, "insert into fpAnviz (staffno, aID) values ('E200', '1002')");
        unit.site.exec(db::connection::GlobalWork,
                       "insert into fpAnzSec (Clockid, staffno, aSecurity) values (20001, 'E100', 'Time & Access')");
        unit.site.exec(db::connection::GlobalWork,
                       "insert into fpAnzSec (Clockid, staffno, aSecurity) values (20001, 'E200', 'Time Only')");
        unit.site.exec(db::connection::GlobalWork,
                       "insert into CONTROLLER_EMP_INFO (EMP_NUM, STAFFNO, NAME) values ('77', 'E100', 'Ann')");
    }
    void setRecords(const QList<unitsim::AnvizRecord>& records)
    {
        // Replaces the whole record list held by the simulated unit.
        unitsim::AnvizUnitData data = unit.sim.data();
        data.records = records;
        unit.sim.setData(data);
    }
    AnvizImportReport importAll()
    {
        return import.ImportAnvizTimes(db::ReadAnvizUnits(unit.site.modules));
    }
    // The queue as "employee unit time time-flag access-flag pin type", in LOGIN_NUM order.
    QStringList queue()
    {
        QSqlQuery q(unit.site.database(db::connection::GlobalWork));
        q.exec("select EMP_NUM, CONTROLLER_NUM, CONTROLLER_TS, TIME_USER, ACCESS_GRANTED, PIN_NUM, CONTROLLER_TYPE "
               "from CONTROLLER_LOGIN_INFO order by LOGIN_NUM");
        QStringList rows;
        while (q.next()) {
            // EMP_NUM and PIN_NUM come back padded, so they are trimmed before the row is joined.
            rows << QStringList{q.value(0).toString().trimmed(), q.value(1).toString(),
                                DateTime::fromQDateTime(q.value(2).toDateTime()).toDateTimeText(),
                                q.value(3).toString(), q.value(4).toString(), q.value(5).toString().trimmed(),
                                q.value(6).toString()}
                        .join(u' ');
        }
        return rows;
    }
    QStringList filesIn(const QString& folder) const
    {
        return QDir(folder).entryList(QDir::Files, QDir::Name);
    }
    // Dated copies of unit replies are kept in an anviz subfolder under the time data folder of
    // the clock's day.
    QString datedFolder() const { return unit.site.paths().timeDataDayFolder(unit.site.clock.now()) + "anviz/"; }
    bool logged(const QString& line) const { return unit.site.messages.lines().contains(line); }

    AnvizTestSite unit;
    // Declared after unit, so the site, pump, timings and port it takes already exist.
    AnvizImport import{unit.site.modules, unit.site.paths(), unit.site.clock, unit.pump, unit.site.messages,
                       unit.timings, unit.port};
};

TEST_F(AnvizImportTest, RecordsGoIntoTheQueueInTheOrderTheyWereMadeWithTheirEmployeeAndFlags)
{
    unit.addUnit(20001, "FALSE");
    // Dates are yymmdd and times hhmmss, so 260319 073000 books as 07:30:00 on the 19th; 9999 is
    // no known unit id.
    setRecords({{"1001", "260319", "073000"}, {"1002", "260319", "073105"}, {"9999", "260319", "080000"}});
    const AnvizImportReport report = importAll();
    EXPECT_EQ(report.unitsRead, 1);
    EXPECT_EQ(report.booked.size(), 3);
    // E100 books under its EMP_NUM 77. E200 has no EMP_INFO row, so it goes in as its staff number
    // zero-padded to eight, "0000E200". The unknown id gives eight zeros and neither flag. The
    // flags follow the security: 1 1 for both, and 1 0 for Time Only.
    EXPECT_EQ(queue(), (QStringList{"77 20001 19/03/2026 07:30:00 1 1 xxxx 1",
                                    "0000E200 20001 19/03/2026 07:31:05 1 0 xxxx 1",
                                    "00000000 20001 19/03/2026 08:00:00 0 0 xxxx 1"}));
    EXPECT_TRUE(logged("Clocking on Unit 20001 for E100 at 19/03/2026 07:30:00. Time record and Access Granted."));
    EXPECT_TRUE(logged("Clocking on Unit 20001 for E200 at 19/03/2026 07:31:05. Time record."));
    // With no staff for id 9999 the name is empty, which leaves two spaces after "for".
    EXPECT_TRUE(logged("Clocking on Unit 20001 for  at 19/03/2026 08:00:00. Finger recorded."));
    // The grid keeps the unit's order.
    ASSERT_EQ(import.attendance().size(), 3);
    EXPECT_EQ(import.attendance().row(0).mid(0, 6), (QStringList{"1001", "19/03/2026 07:30:00", "20001", "YES", "YES", "E100"}));
    EXPECT_EQ(import.attendance().row(2).mid(0, 6), (QStringList{"9999", "19/03/2026 08:00:00", "20001", "NO", "NO", ""}));
    // The copy of the reply is kept; nothing waits.
    EXPECT_EQ(filesIn(datedFolder()), QStringList{"20001_123015.txt"});
    EXPECT_TRUE(filesIn(import.pendingFolder()).isEmpty());
}

TEST_F(AnvizImportTest, ASecondImportBooksNothingNew)
{
    unit.addUnit(20001, "FALSE");
    setRecords({{"1001", "260319", "073000"}, {"1002", "260319", "073105"}});
    importAll();
    // The unit hands over only records it has not yet sent, so the repeat books nothing until a
    // new record is added.
    const AnvizImportReport second = importAll();
    EXPECT_TRUE(second.booked.isEmpty());
    EXPECT_EQ(queue().size(), 2);
    unit.sim.addRecord("1001");
    EXPECT_EQ(importAll().booked.size(), 1);
    EXPECT_EQ(queue().size(), 3);
}

TEST_F(AnvizImportTest, MasterUnitsAreImportedAndUnitsOutOfServiceAreNot)
{
    unit.addUnit(20001, "Mast");
    unit.addUnit(20002, "True");
    unit.addUnit(20003, "FALSE", "");
    setRecords({{"1001", "260319", "073000"}});
    const AnvizImportReport report = importAll();
    // Of the three units, only one is read and only one connection is opened.
    EXPECT_EQ(report.unitsRead, 1);
    EXPECT_EQ(queue(), QStringList{"77 20001 19/03/2026 07:30:00 1 1 xxxx 1"});
    EXPECT_EQ(unit.sim.connectionsOpened(), 1);
}

TEST_F(AnvizImportTest, ARecordWithAnImpossibleDateIsSkippedAndTheRestImported)
{
    unit.addUnit(20001, "FALSE");
    setRecords({{"1001", "260319", "073000"}, {"1002", "000000", "073105"}, {"1002", "260319", "170000"}});
    const AnvizImportReport report = importAll();
    // The bad record is counted and logged with its raw line; the records either side of it are
    // booked.
    EXPECT_EQ(report.skipped, 1);
    EXPECT_EQ(queue().size(), 2);
    EXPECT_TRUE(logged("Unit 20001: a record with an impossible date or time was skipped: (kqdata,1002,000000,073105,0)"));
}

TEST_F(AnvizImportTest, AUnitThatDoesNotAnswerIsLoggedAndSkipped)
{
    unit.addUnit(20001, "FALSE");
    unit.sim.addFault({unitsim::AnvizFault::Kind::NoReply, "kqnewdata"});
    setRecords({{"1001", "260319", "073000"}});
    const AnvizImportReport report = importAll();
    // A unit with no reply to kqnewdata counts as failed and books nothing.
    EXPECT_EQ(report.unitsFailed, 1);
    EXPECT_TRUE(logged("07 Time out Error on import from 127.0.0.1"));
    EXPECT_TRUE(queue().isEmpty());
}

TEST_F(AnvizImportTest, RecordsOfAFailedCommitAreKeptInTheirCopyAndBookedOnceByTheNextRun)
{
    unit.addUnit(20001, "FALSE");
    setRecords({{"1001", "260319", "073000"}, {"1002", "260319", "073105"}});
    import.setRepository(std::make_unique<FailingRepository>(unit.site.modules));
    const AnvizImportReport failed = importAll();
    EXPECT_EQ(failed.unitsFailed, 1);
    EXPECT_TRUE(queue().isEmpty());
    // The unit has handed its records over: the dated copy holds them whole.
    const std::optional<QString> copy = readLatin1File(datedFolder() + "20001_123015.txt");
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(*copy, "(kqdata,1001,260319,073000,0)\r\n(kqdata,1002,260319,073105,0)\r\n(cmd,kqdataend,ok)\r\n");
    EXPECT_EQ(filesIn(import.pendingFolder()), QStringList{"20032026_20001_123015.txt"});
    EXPECT_TRUE(logged("Unit 20001: the records of 20032026/20001_123015 were not booked and wait for the next run: "
                       "connection lost at commit"));

    import.setRepository(std::make_unique<db::AnvizUnitRepository>(unit.site.modules));
    // Moving the clock a minute on gives this run's own copy a new name.
    unit.site.clock.set(unit.site.clock.now().addMinutes(1));
    const AnvizImportReport next = importAll();
    // The pending copy is booked, both rows appear once and the pending folder empties; a further
    // run finds nothing new to book.
    EXPECT_EQ(next.copiesRecovered, 1);
    EXPECT_EQ(queue().size(), 2);
    EXPECT_TRUE(filesIn(import.pendingFolder()).isEmpty());
    EXPECT_EQ(importAll().booked.size(), 0);
    EXPECT_EQ(queue().size(), 2);
}

TEST_F(AnvizImportTest, APendingCopyWhoseRowsCommittedIsDroppedNotBookedAgain)
{
    // A run stopped after its commit, before the pending name went.
    unit.addUnit(20001, "FALSE");
    setRecords({{"1001", "260319", "073000"}});
    importAll();
    ASSERT_EQ(queue().size(), 1);
    // Puts back a pending copy whose rows are already committed, as a run stopped between its
    // commit and removing the pending file; the next run drops it without booking it again.
    ASSERT_TRUE(QFile::copy(datedFolder() + "20001_123015.txt", import.pendingFolder() + "20032026_20001_123015.txt"));
    const AnvizImportReport next = importAll();
    EXPECT_EQ(next.copiesRecovered, 0);
    EXPECT_EQ(queue().size(), 1);
    EXPECT_TRUE(filesIn(import.pendingFolder()).isEmpty());
}

TEST_F(AnvizImportTest, ReplyFormsOfTheUnit)
{
    // Each reply form books the unit's two records once, over two imports.
    const struct {
        const char* fault;
        int rows;
    } cases[] = {
        {"upper@kqnewdata", 2},
        {"bytewise@kqnewdata", 2},
        {"junk@kqnewdata", 2},
        // A line pushed in real-time mode during the exchange: a third
        // record, which the unit sends again at the next kqnewdata.
        {"unsolicited@kqnewdata#1", 3},
    };
    unit.addUnit(20001, "FALSE");
    int day = 10;
    for (const auto& c : cases) {
        // The queue is cleared and each case takes a new day (260310, then 260311, and so on), so
        // the records of one case cannot match another's.
        unit.site.exec(db::connection::GlobalWork, "delete from CONTROLLER_LOGIN_INFO");
        const QByteArray date = "2603" + QByteArray::number(day++);
        setRecords({{"1001", date, "073000"}, {"1002", date, "073105"}});
        unit.sim.clearFaults();
        unit.sim.addFault(unitsim::AnvizFault::parse(QString::fromLatin1(c.fault)).value());
        importAll();
        // The clock moves between runs so that the two runs' copies get different names.
        unit.site.clock.set(unit.site.clock.now().addMinutes(1));
        importAll();
        unit.site.clock.set(unit.site.clock.now().addMinutes(1));
        EXPECT_EQ(queue().size(), c.rows) << c.fault;
        QSqlQuery q(unit.site.database(db::connection::GlobalWork));
        // Groups rows by EMP_NUM and CONTROLLER_TS; any group with more than one row is a record
        // booked twice.
        q.exec("select count(*) from (select EMP_NUM, CONTROLLER_TS from CONTROLLER_LOGIN_INFO group by 1, 2 having count(*) > 1)");
        EXPECT_TRUE(q.next() && q.value(0).toInt() == 0) << c.fault << ": a record booked twice";
    }
}

TEST_F(AnvizImportTest, TheRepositoryBooksACopyOnceWhoeverAsks)
{
    // Two runs that both found the same copy pending: the second writes nothing.
    db::AnvizUnitRepository first(unit.site.modules);
    db::AnvizUnitRepository second(unit.site.modules);
    // Both repositories begin before either books, as two runs that found the same pending copy
    // would.
    first.beginImport();
    second.beginImport();
    db::ControllerLoginRow row;
    row.empNum = "77";
    row.controllerNum = 20001;
    row.controllerTs = unit.site.clock.now();
    row.pinNum = "xxxx";
    row.readerSide = "0";
    EXPECT_TRUE(first.bookCopy(20001, "20032026/20001_123015", {row}, unit.site.clock.now()));
    // A second booking of the same copy key answers false and writes no row, and bookedCopy
    // reports the key last booked for the unit.
    EXPECT_FALSE(second.bookCopy(20001, "20032026/20001_123015", {row}, unit.site.clock.now()));
    EXPECT_EQ(queue().size(), 1);
    EXPECT_EQ(second.bookedCopy(20001), QString("20032026/20001_123015"));
}

TEST_F(AnvizImportTest, ACopyStoppedWhileTheReplyCameInBooksItsCompleteLines)
{
    unit.addUnit(20001, "FALSE");
    ensureFolder(import.pendingFolder());
    // Three copies cut off while the reply was being written: one whole with its end marker, one
    // with a complete line and then a broken one, and one with only a fragment.
    writeLatin1FileAtomically(import.pendingFolder() + "20032026_20001_120000.txt.part",
                              "(kqdata,1001,260319,073000,0)\r\n(cmd,kqdataend,ok)\r\n");
    writeLatin1FileAtomically(import.pendingFolder() + "20032026_20001_120100.txt.part",
                              "(kqdata,1002,260319,073105,0)\r\n(kqdata,1002,2603");
    writeLatin1FileAtomically(import.pendingFolder() + "20032026_20001_120200.txt.part", "(kqda");
    const AnvizImportReport report = importAll();
    // Only copies with at least one complete line count as recovered. Every .part file leaves the
    // pending folder, and the whole one is filed under its day as a dated copy.
    EXPECT_EQ(report.copiesRecovered, 2);
    EXPECT_EQ(queue(), (QStringList{"77 20001 19/03/2026 07:30:00 1 1 xxxx 1", "0000E200 20001 19/03/2026 07:31:05 1 0 xxxx 1"}));
    EXPECT_TRUE(filesIn(import.pendingFolder()).isEmpty());
    EXPECT_TRUE(QFile::exists(unit.site.paths().timeDataFolder() + "20032026/anviz/20001_120000.txt"));
}

TEST_F(AnvizImportTest, RecordsThatCameBeforeAFailedReplyAreBooked)
{
    // The unit sends its records, then its error marker: it counts them as
    // handed over.
    unit.addUnit(20001, "FALSE");
    setRecords({{"1001", "260319", "073000"}});
    // The Both fault sends the records and then the error marker; the records still book once, and
    // the next run books nothing.
    unit.sim.addFault({unitsim::AnvizFault::Kind::Both, "kqnewdata"});
    const AnvizImportReport report = importAll();
    EXPECT_TRUE(logged("07 Error on import from 127.0.0.1"));
    EXPECT_EQ(queue(), QStringList{"77 20001 19/03/2026 07:30:00 1 1 xxxx 1"});
    EXPECT_TRUE(importAll().booked.isEmpty());
}

} // namespace

namespace {

TEST_F(AnvizImportTest, WaitingCopiesAndTheirRecordsAreQueuedInTimeOrder)
{
    // Copies of two days (their names sort the later day first) and a copy
    // whose records came out of order: the queue gets them by their moment.
    unit.addUnit(20001, "FALSE");
    ensureFolder(import.pendingFolder());
    // By name the 01042026 copy sorts before 31032026, and the second copy holds 17:00 before
    // 08:00; the queue must still run in clocking-time order.
    writeLatin1FileAtomically(import.pendingFolder() + "01042026_20001_080000.txt",
                              "(kqdata,1001,260401,075500,0)\r\n(cmd,kqdataend,ok)\r\n");
    writeLatin1FileAtomically(import.pendingFolder() + "31032026_20001_180000.txt",
                              "(kqdata,1001,260331,170000,0)\r\n(kqdata,1001,260331,080000,0)\r\n(cmd,kqdataend,ok)\r\n");
    // A file not named as a unit's copy is logged, left in place and not booked.
    writeLatin1FileAtomically(import.pendingFolder() + "stray.txt", "(kqdata,1001,260331,090000,0)\r\n");
    const AnvizImportReport report = importAll();
    EXPECT_TRUE(logged(import.pendingFolder() + "stray.txt is not named as a unit's copy "
                       "(<ddmmyyyy>_<unit>_<hhnnss>.txt): it is left where it is and not booked"));
    EXPECT_TRUE(QFile::exists(import.pendingFolder() + "stray.txt"));
    EXPECT_EQ(report.copiesRecovered, 2);
    EXPECT_EQ(queue(), (QStringList{"77 20001 31/03/2026 08:00:00 1 1 xxxx 1", "77 20001 31/03/2026 17:00:00 1 1 xxxx 1",
                                    "77 20001 01/04/2026 07:55:00 1 1 xxxx 1"}));
}

} // namespace
