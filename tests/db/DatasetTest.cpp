/*
 * Tests Dataset, a query result held in memory whose appended, edited and deleted rows are written
 * back to one table by ApplyAndLog. When the dataset logs changes, the apply also writes one audit
 * record per changed row. The fixture creates a TESTROWS table with text, timestamp, memo and
 * number columns, and rows() builds a dataset over it keyed on ID. The tests cover the record
 * format and full rollback of database and audit log when any dataset in an apply fails. They also
 * cover errors for values that cannot be stored, parameter binding, and the per-query rules that
 * fill in keys and derived columns for the suite's tables.
 */
#include "app/Error.h"
#include "db/Connections.h"
#include "db/Dataset.h"
#include "db/EmployeeDatabases.h"
#include "db/Queries.h"
#include "support/DbSite.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::db;
using namespace pendrel::testing;

namespace {

// A small table of its own, with a key and a short text, on the site database.
class DatasetTest : public ::testing::Test {
protected:
    // Runs on each test's fresh DbSite, so every test starts with an empty TESTROWS table.
    void SetUp() override
    {
        site.exec(connection::GlobalWork,
                  QStringLiteral("CREATE TABLE TESTROWS (ID INTEGER NOT NULL PRIMARY KEY, ANAME VARCHAR(20), "
                                 "DWHEN TIMESTAMP, MNOTE BLOB SUB_TYPE TEXT, NRATE DOUBLE PRECISION)"));
    }
    Dataset rows()
    {
        // The arguments are the module and query names that appear in each audit record, the
        // select text, the table to write, and the key columns. The caller opens the dataset.
        Dataset d(site.modules, connection::GlobalWork, QStringLiteral("dmTest"), QStringLiteral("qryRows"),
                  QStringLiteral("SELECT * FROM TESTROWS order by ID"), QStringLiteral("TESTROWS"), {QStringLiteral("ID")});
        d.logsChanges = true;
        return d;
    }
    int insert(Dataset& d, int id, const QString& name)
    {
        // Appends, fills the key and name, then posts. It returns the row index so a test can set
        // more columns, and the first test shows values set after the post are still written by
        // the apply.
        const int row = d.appendRow();
        d.setValue(row, QStringLiteral("ID"), id);
        d.setValue(row, QStringLiteral("ANAME"), name);
        d.post(row);
        return row;
    }
    // A missing file gives an empty list. An undecodable one gives a single marker entry, so any
    // comparison fails visibly.
    QStringList auditRecords()
    {
        QFile file(site.modules.auditLog().LogFileName());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return TLogFile::decodeRecords(file.readAll()).valueOr({QStringLiteral("undecodable")});
    }
    int count() { return site.scalar(connection::GlobalWork, QStringLiteral("select count(*) from TESTROWS")).toInt(); }

    DbSite site;
};

} // namespace

TEST_F(DatasetTest, AppliedRowsAreWrittenWithOneAuditRecordEach)
{
    // User and clock are fixed so each record's user, date and time fields can be compared
    // exactly.
    site.modules.currentUser = QStringLiteral("admin");
    site.clock.set(*DateTime::fromDateAndTime(2024, 3, 5, 10, 15, 30));
    Dataset d = rows();
    d.open();
    const int row = insert(d, 1, QStringLiteral("Ann"));
    d.setValue(row, QStringLiteral("DWHEN"), QVariant::fromValue(*DateTime::fromDateAndTime(2024, 3, 5, 8, 58)));
    d.setValue(row, QStringLiteral("MNOTE"), QStringLiteral("memo, with a comma"));
    d.setValue(row, QStringLiteral("NRATE"), 1.5);
    insert(d, 2, QStringLiteral("Bob"));
    site.modules.ApplyAndLog(connection::GlobalWork, {&d});

    EXPECT_EQ(count(), 2);
    EXPECT_FALSE(d.hasPendingUpdates());
    const QStringList records = auditRecords();
    ASSERT_EQ(records.size(), 2);
    // An insert record (RI) holds the date, time, user, Data Centre, module and query, then each
    // column name with its value. A value containing a comma is quoted, and a timestamp is written
    // as dd/MM/yyyy hh:mm:ss.
    EXPECT_EQ(records[0], QStringLiteral("RI,05/03/2024,10:15:30,admin,Data Centre,dmTest,qryRows,ID,1,ANAME,Ann,"
                                         "DWHEN,05/03/2024 08:58:00,MNOTE,\"memo, with a comma\",NRATE,1.5"));
    EXPECT_TRUE(records[1].startsWith(QStringLiteral("RI,05/03/2024,10:15:30,admin,Data Centre,dmTest,qryRows,ID,2,")));

    Dataset again = rows();
    again.open();
    ASSERT_EQ(again.rowCount(), 2);
    EXPECT_EQ(again.dateTime(0, QStringLiteral("DWHEN")), *DateTime::fromDateAndTime(2024, 3, 5, 8, 58));
    EXPECT_EQ(again.text(0, QStringLiteral("MNOTE")), QStringLiteral("memo, with a comma"));
    again.setValue(0, QStringLiteral("ANAME"), QStringLiteral("Anne"));
    // One apply carries both an edit and a delete. The delete record (RD) comes first. The modify
    // record (RM) gives each column's old and new value, so ID,1,1 is followed by ANAME,Ann,Anne.
    again.deleteRow(1);
    site.modules.ApplyAndLog(connection::GlobalWork, {&again});
    const QStringList all = auditRecords();
    ASSERT_EQ(all.size(), 4);
    EXPECT_TRUE(all[2].startsWith(QStringLiteral("RD,05/03/2024,10:15:30,admin,Data Centre,dmTest,qryRows,ID,2,ANAME,Bob,")));
    EXPECT_TRUE(all[3].startsWith(QStringLiteral("RM,05/03/2024,10:15:30,admin,Data Centre,dmTest,qryRows,ID,1,1,ANAME,Ann,Anne,")));
    EXPECT_EQ(site.scalar(connection::GlobalWork, QStringLiteral("select ANAME from TESTROWS")).toString(),
              QStringLiteral("Anne"));
}

TEST_F(DatasetTest, AFailingApplyLeavesTheDatabaseAndTheAuditLogAsTheyWere)
{
    Dataset first = rows();
    first.open();
    insert(first, 1, QStringLiteral("Ann"));
    Dataset second = rows();
    second.open();
    insert(second, 5, QStringLiteral("Eve"));
    // The two datasets collide on ID 1 at commit, so the whole apply is rolled back. No rows are
    // stored, no audit records are added and nothing is left pending.
    insert(second, 1, QStringLiteral("Dup")); // the key is taken by the first dataset's row
    const QStringList before = auditRecords();

    try {
        site.modules.ApplyAndLog(connection::GlobalWork, {&first, &second});
        FAIL() << "a duplicate key must fail";
    } catch (const Error& error) {
        EXPECT_TRUE(error.message().contains(QStringLiteral("TESTROWS"), Qt::CaseInsensitive)) << error.message().toStdString();
    }
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(auditRecords(), before);
    EXPECT_EQ(site.modules.auditLog().pendingCount(), 0);
    EXPECT_TRUE(first.hasPendingUpdates()) << "a dataset that applied keeps its changes";
    EXPECT_FALSE(second.hasPendingUpdates()) << "the failing dataset's changes are cancelled";
    EXPECT_EQ(second.rowCount(), 0);

    // The first dataset kept its changes, so applying it alone now succeeds.
    site.modules.ApplyAndLog(connection::GlobalWork, {&first});
    EXPECT_EQ(count(), 1);
}

TEST_F(DatasetTest, RecordsOfCommittedChangesOutliveALaterFailedApply)
{
    const QString logFile = site.modules.auditLog().LogFileName();
    // With the log pointed into a folder that does not exist, the audit write fails after the
    // database commit. The row stays stored and its record is held as pending.
    site.modules.auditLog().setLogFileName(site.site.path(QStringLiteral("no/such/folder/log.tdl")));
    Dataset committed = rows();
    committed.open();
    insert(committed, 1, QStringLiteral("Ann"));
    EXPECT_THROW(site.modules.ApplyAndLog(connection::GlobalWork, {&committed}), Error) << "the audit file fails";
    EXPECT_EQ(count(), 1) << "after the commit";
    ASSERT_EQ(site.modules.auditLog().pendingCount(), 1);

    Dataset failing = rows();
    failing.open();
    insert(failing, 1, QStringLiteral("Dup"));
    EXPECT_THROW(site.modules.ApplyAndLog(connection::GlobalWork, {&failing}), Error);
    EXPECT_EQ(site.modules.auditLog().pendingCount(), 1) << "only the failed apply's records go";

    // Once the file name is valid again, the next apply writes the held record before its own, so
    // both appear in order.
    site.modules.auditLog().setLogFileName(logFile);
    Dataset next = rows();
    next.open();
    insert(next, 2, QStringLiteral("Bob"));
    site.modules.ApplyAndLog(connection::GlobalWork, {&next});
    const QStringList records = auditRecords();
    ASSERT_EQ(records.size(), 2);
    EXPECT_TRUE(records[0].contains(QStringLiteral(",ID,1,ANAME,Ann,")));
    EXPECT_TRUE(records[1].contains(QStringLiteral(",ID,2,ANAME,Bob,")));
}

TEST_F(DatasetTest, ADatabaseThatHasGoneFailsTheApplyWithItsError)
{
    Dataset d = rows();
    d.open();
    insert(d, 1, QStringLiteral("Ann"));
    // Closing every connection and deleting the database file makes the apply fail before any
    // audit record is made or the log file created.
    site.modules.connections().closeAll();
    QFile::remove(site.site.path(QStringLiteral("data/global/database.fdb")));
    EXPECT_THROW(site.modules.ApplyAndLog(connection::GlobalWork, {&d}), Error);
    EXPECT_EQ(site.modules.auditLog().pendingCount(), 0);
    EXPECT_FALSE(QFileInfo::exists(site.modules.auditLog().LogFileName()));
}

TEST_F(DatasetTest, AValueLongerThanItsColumnIsAnErrorNotACut)
{
    Dataset d = rows();
    d.open();
    insert(d, 1, QStringLiteral("Bartholomew Ravenscroft"));
    try {
        site.modules.ApplyAndLog(connection::GlobalWork, {&d});
        FAIL() << "a 23-character name in a 20-character column must fail";
    } catch (const Error& error) {
        for (const char* part : {"TESTROWS", "ANAME", "Bartholomew Ravenscroft"})
            EXPECT_TRUE(error.message().contains(QString::fromLatin1(part))) << error.message().toStdString();
    }
    EXPECT_EQ(count(), 0);
}

TEST_F(DatasetTest, TextWithQuotesCommasAndSqlIsStoredAndFoundAsItIs)
{
    // The values are bound as parameters, so quotes, commas and SQL text are stored and matched
    // exactly as written. Each one finds only its own row.
    const QStringList values = {QStringLiteral("O'Neill"), QStringLiteral("a,\"b\""), QStringLiteral("1' or '1'='1"),
                                QStringLiteral("x;drop t")};
    Dataset d = rows();
    d.open();
    for (int i = 0; i < values.size(); ++i)
        insert(d, i + 1, values[i]);
    site.modules.ApplyAndLog(connection::GlobalWork, {&d});
    for (int i = 0; i < values.size(); ++i) {
        Dataset found(site.modules, connection::GlobalWork, QStringLiteral("dmTest"), QStringLiteral("qryOne"),
                      QStringLiteral("SELECT * FROM TESTROWS where ANAME = :name"), QStringLiteral("TESTROWS"),
                      {QStringLiteral("ID")});
        found.open({{QStringLiteral("name"), values[i]}});
        ASSERT_EQ(found.rowCount(), 1) << values[i].toStdString();
        EXPECT_EQ(found.integer(0, QStringLiteral("ID")), i + 1);
    }
}

TEST_F(DatasetTest, ARowChangedByAnotherProgramIsNotOverwritten)
{
    Dataset d = rows();
    d.open();
    insert(d, 1, QStringLiteral("Ann"));
    site.modules.ApplyAndLog(connection::GlobalWork, {&d});
    Dataset mine = rows();
    mine.open();
    // The row is deleted outside the dataset, so the edit matches no stored row. The apply throws
    // instead of writing it back.
    site.exec(connection::GlobalWork, QStringLiteral("DELETE FROM TESTROWS"));
    mine.setValue(0, QStringLiteral("ANAME"), QStringLiteral("Anne"));
    EXPECT_THROW(site.modules.ApplyAndLog(connection::GlobalWork, {&mine}), Error);
    EXPECT_EQ(count(), 0);
}

TEST_F(DatasetTest, ADatasetThatDoesNotRecordItsChangesLeavesTheAuditLogAlone)
{
    Dataset d = rows();
    // With logsChanges off, the row is still written but the audit log gets no records.
    d.logsChanges = false;
    d.open();
    insert(d, 1, QStringLiteral("Ann"));
    site.modules.ApplyAndLog(connection::GlobalWork, {&d});
    EXPECT_EQ(count(), 1);
    EXPECT_TRUE(auditRecords().isEmpty());
}

TEST_F(DatasetTest, AValueForAColumnThatIsNotStoredIsAnError)
{
    Dataset d(site.modules, connection::GlobalWork, QStringLiteral("dmTest"), QStringLiteral("qryNamed"),
              QStringLiteral("SELECT ID, ANAME, 'x' AS LABEL FROM TESTROWS"), QStringLiteral("TESTROWS"),
              {QStringLiteral("ID")});
    d.open();
    const int row = insert(d, 1, QStringLiteral("Ann"));
    // LABEL is a computed column of the select, not a column of TESTROWS, so a value for it fails
    // the apply and no row is written.
    d.setValue(row, QStringLiteral("LABEL"), QStringLiteral("lost"));
    EXPECT_THROW(site.modules.ApplyAndLog(connection::GlobalWork, {&d}), Error);
    EXPECT_EQ(count(), 0);
}

TEST(DatasetRules, NewHoursRowsGetTheirTimeTextsAndKeys)
{
    DbSite site;
    // Opens EMP1's database so the Employee connection used below has a target.
    ASSERT_TRUE(OpenEmployeeDatabase(site.modules, QStringLiteral("EMP1")));
    Dataset day = queries::qryEmpDay(site.modules);
    day.open({{QStringLiteral("EmpNo"), QStringLiteral("1001")},
              {QStringLiteral("devent"), QVariant::fromValue(*DateTime::fromDate(2024, 3, 4))},
              {QStringLiteral("adayofweek"), QStringLiteral("TUESDAY")}});
    const int row = day.appendRow();
    day.setValue(row, QStringLiteral("STAFFNO"), QStringLiteral("1001"));
    day.setValue(row, QStringLiteral("IKEY"), site.modules.NextSystemNumber());
    day.setValue(row, QStringLiteral("DWEEKDATE"), QVariant::fromValue(*DateTime::fromDate(2024, 3, 4)));
    day.setValue(row, QStringLiteral("TEVENTTIMESTART"), QVariant::fromValue(*DateTime::fromTime(8, 58)));
    day.setValue(row, QStringLiteral("TEVENTTIMEEND"), QVariant::fromValue(*DateTime::fromTime(24, 0)));
    day.post(row);
    // Posting fills ASTART and AEND from the two times as hh:mm, with 24:00 shown as 00:00, and
    // sets IDAYNO to 0 here.
    EXPECT_EQ(day.text(row, QStringLiteral("ASTART")), QStringLiteral("08:58"));
    EXPECT_EQ(day.text(row, QStringLiteral("AEND")), QStringLiteral("00:00"));
    EXPECT_EQ(day.integer(row, QStringLiteral("IDAYNO")), 0);
    site.modules.ApplyAndLog(connection::Employee, {&day});
    // 24:00 is stored as the day after the day of times, so the suite reads 1.0.
    EXPECT_EQ(site.scalar(connection::Employee, QStringLiteral("select TEVENTTIMEEND from TEMPHRS")).toDateTime(),
              QDateTime(QDate(1899, 12, 31), QTime(0, 0)));

    Dataset clock = queries::qryClock(site.modules);
    clock.open({{QStringLiteral("empno"), QStringLiteral("1001")}});
    const int a = clock.appendRow();
    const int b = clock.appendRow();
    // qryClock gives each appended row its own IKEY at append time, before any post.
    EXPECT_NE(clock.integer(a, QStringLiteral("IKEY")), clock.integer(b, QStringLiteral("IKEY")));
}

TEST(DatasetRules, AnAccessRowGetsANewKeyAtEverySaveEvenInsideTheApply)
{
    DbSite site;
    Dataset access = queries::qryEmpAcce(site.modules);
    access.open({{QStringLiteral("empno"), QStringLiteral("1001")}});
    const int row = access.appendRow();
    access.setValue(row, QStringLiteral("STAFFNO"), QStringLiteral("1001"));
    access.post(row);
    // The first apply saves the row under one key. The second apply, after an edit that was not
    // posted, must give it a new key and store that key in EmpAcc.
    site.modules.ApplyAndLog(connection::GlobalWork, {&access});
    const int first = access.integer(row, QStringLiteral("IKEY"));
    // Edited and not posted: the key rule runs when the apply posts the row.
    access.setValue(row, QStringLiteral("ICLOCKNO"), 3);
    site.modules.ApplyAndLog(connection::GlobalWork, {&access});
    const int second = access.integer(row, QStringLiteral("IKEY"));
    EXPECT_NE(first, second);
    EXPECT_EQ(site.pump.waitedMs, 0) << "no key was refused";
    EXPECT_EQ(site.scalar(connection::GlobalWork, QStringLiteral("select IKEY from EmpAcc")).toInt(), second);
}

TEST(DatasetRules, TemplateEventsGetTheirLengthAndModeChangesTheirKeys)
{
    DbSite site;
    Dataset events = queries::qryDayHour(site.modules);
    events.open({{QStringLiteral("aname"), QStringLiteral("Work")}});
    const int row = events.appendRow();
    events.setValue(row, QStringLiteral("ADAYTEMPLATE"), QStringLiteral("Work"));
    events.setValue(row, QStringLiteral("IKEY"), 1);
    events.setValue(row, QStringLiteral("TEVENTTIMESTART"), QVariant::fromValue(*DateTime::fromTime(12, 30)));
    events.setValue(row, QStringLiteral("TEVENTTIMEEND"), QVariant::fromValue(*DateTime::fromTime(13, 15)));
    events.post(row);
    // Posting sets IEVENTMINS to the minutes from start to end, so 12:30 to 13:15 gives 45. It
    // also sets TEVENTTIME to the same length as a time, 00:45.
    EXPECT_EQ(events.integer(row, QStringLiteral("IEVENTMINS")), 45);
    EXPECT_EQ(events.dateTime(row, QStringLiteral("TEVENTTIME")).toTimeText(), QStringLiteral("00:45"));

    Dataset modes = queries::qryClkMode(site.modules);
    modes.open();
    const int a = modes.appendRow();
    const int b = modes.appendRow();
    // qryClkMode gives each appended row a positive IKEY of its own.
    EXPECT_GT(modes.integer(a, QStringLiteral("IKEY")), 0);
    EXPECT_NE(modes.integer(a, QStringLiteral("IKEY")), modes.integer(b, QStringLiteral("IKEY")));
}
