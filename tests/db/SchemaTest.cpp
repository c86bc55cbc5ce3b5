/*
 * Checks the schema and demo-data builders against real embedded databases, each test working on
 * its own scratch file. ScratchDatabase creates that file in a temporary folder, opens a uniquely
 * named QIBASE connection to it and offers helpers that read the Firebird system tables. The
 * parameterised tests run schemaStatements and insertDemoData for every kind in AllKinds, and the
 * SchemaTest fixture builds one kind per test. A table's expected columns come from parsing its
 * DDL column text with columnNames. Tests that need two databases at once, such as personnel
 * beside employee, create a second ScratchDatabase next to the fixture's.
 */
#include "app/Error.h"
#include "db/DatabaseFile.h"
#include "db/DemoData.h"
#include "db/Schema.h"

#include <QCoreApplication>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

namespace pendrel::db {
// Test names and failure messages show the kind by its name.
void PrintTo(DatabaseKind kind, std::ostream* os)
{
    *os << databaseKindName(kind).toStdString();
}
} // namespace pendrel::db

using namespace pendrel;
using namespace pendrel::db;

namespace {

// Every kind the parameterised suite runs over; a kind left out of this list is not covered by any
// SchemaKindTest case.
const QList<DatabaseKind> AllKinds = {DatabaseKind::GlobalWork, DatabaseKind::Central,
                                      DatabaseKind::Personnel, DatabaseKind::DatabaseList,
                                      DatabaseKind::Employee, DatabaseKind::Web};

// Driver plugins want an application object; one for the whole program.
void ensureApplication()
{
    // Once an application object exists, whether made here or elsewhere, no second one is created.
    if (QCoreApplication::instance())
        return;
    // The locals are static because QCoreApplication takes the argument count by reference and
    // keeps using argv, so both must outlive the application, which itself lives until the program
    // exits.
    static int argc = 1;
    static char name[] = "test_db_schema";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
}

// The column names of a DDL column list ("A VARCHAR(5), B INTEGER NOT NULL
// PRIMARY KEY"), upper-cased.
QStringList columnNames(const QString& columns)
{
    // Splits on commas only at parenthesis depth zero, so a type such as NUMERIC(9,2) stays in one
    // item; for "A VARCHAR(5), B NUMERIC(9,2)" the items are "A VARCHAR(5)" and " B NUMERIC(9,2)",
    // giving A and B.
    QStringList names;
    int depth = 0;
    QString item;
    // Keeps the first space-separated word of the trimmed item, upper-cased, then starts a new
    // item; blank items, as from empty input or a trailing comma, add nothing.
    auto take = [&] {
        const QString trimmed = item.trimmed();
        if (!trimmed.isEmpty())
            names << trimmed.section(u' ', 0, 0).toUpper();
        item.clear();
    };
    for (const QChar c : columns) {
        if (c == u'(')
            ++depth;
        else if (c == u')')
            --depth;
        // The separating comma itself goes into neither item.
        if (c == u',' && depth == 0)
            take();
        else
            item += c;
    }
    // The last item has no comma after it, so it is taken once the loop ends.
    take();
    return names;
}

// A fresh embedded database file in a temporary folder with an open
// connection of its own; the connection is removed when the object goes.
class ScratchDatabase {
public:
    // A fresh UUID in the connection name lets several scratch databases be open in one process at
    // once, as the two-database tests need.
    ScratchDatabase()
        : m_connectionName(QStringLiteral("schema-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
    {
        // The application object has to exist before addDatabase loads the QIBASE driver.
        ensureApplication();
        // m_dir is declared first, so the temporary folder already exists when the path inside it
        // is formed.
        m_path = m_dir.filePath(QStringLiteral("database.fdb"));
        // createDatabaseFile is called on the path before any connection is opened on it.
        createDatabaseFile(m_path);
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), m_connectionName);
        database.setDatabaseName(m_path);
        database.setUserName(QStringLiteral("SYSDBA"));
        database.setConnectOptions(QStringLiteral("ISC_DPB_LC_CTYPE=UTF8"));
        // A failed open is not thrown; the tests assert opened() and print openError(), which
        // keeps the driver's last error text.
        m_opened = database.open();
        m_openError = database.lastError().text();
    }
    ~ScratchDatabase()
    {
        {
            // The handle lives only in this block because removeDatabase expects no QSqlDatabase
            // copy of the connection to remain; open is false so that fetching it does not reopen
            // a closed connection.
            QSqlDatabase database = QSqlDatabase::database(m_connectionName, false);
            database.close();
        }
        // m_dir is destroyed after this body runs, so the connection is gone before the temporary
        // folder and its database file are deleted.
        QSqlDatabase::removeDatabase(m_connectionName);
    }
    // Copying is refused because two copies would each close and remove the same named connection.
    ScratchDatabase(const ScratchDatabase&) = delete;
    ScratchDatabase& operator=(const ScratchDatabase&) = delete;

    bool opened() const { return m_opened; }
    const QString& openError() const { return m_openError; }
    // Each call returns a new handle to the named connection without opening it.
    QSqlDatabase database() const { return QSqlDatabase::database(m_connectionName, false); }

    // Runs every statement; the first failure is returned with its statement.
    std::optional<QString> run(const QStringList& statements) const
    {
        // Each statement gets its own query, and statements after the first failure are not run;
        // an empty list reports no failure.
        for (const QString& statement : statements) {
            QSqlQuery query(database());
            if (!query.exec(statement))
                return statement + QStringLiteral("\n  -> ") + query.lastError().text();
        }
        return std::nullopt;
    }

    // The first column of the first row of a query with bound values.
    QVariant value(const QString& statement, const QVariantList& values = {}) const
    {
        // Failures come back as text inside the QVariant rather than as an error, so a comparison
        // with the expected value fails and shows the message; count turns such text into -1.
        QSqlQuery query(database());
        if (!query.prepare(statement))
            return QStringLiteral("prepare failed: ") + query.lastError().text();
        // Values bind by position, in order, to the ? placeholders.
        for (const QVariant& value : values)
            query.addBindValue(value);
        // A query that runs but returns no row is reported the same way as one that fails.
        if (!query.exec() || !query.next())
            return QStringLiteral("query failed: ") + query.lastError().text();
        return query.value(0);
    }

    int count(const QString& statement, const QVariantList& values = {}) const
    {
        // -1 can never be a COUNT(*) result, so it marks a failed query or a first value that is
        // not a number.
        bool ok = false;
        const int result = value(statement, values).toInt(&ok);
        return ok ? result : -1;
    }

    bool tableExists(const QString& table) const
    {
        // Unquoted Firebird names are stored upper-case in the system tables, so the name is
        // upper-cased before the comparison.
        return count(QStringLiteral("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = ?"),
                     {table.toUpper()}) == 1;
    }

    int columnCount(const QString& table) const
    {
        // Counts the table's rows in RDB$RELATION_FIELDS; an unknown table gives 0, not -1.
        return count(QStringLiteral("SELECT COUNT(*) FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = ?"),
                     {table.toUpper()});
    }

    bool columnExists(const QString& table, const QString& column) const
    {
        // Both names are upper-cased, so callers may use any spelling, as the tests do with
        // TempHrs.
        return count(QStringLiteral("SELECT COUNT(*) FROM RDB$RELATION_FIELDS "
                                    "WHERE RDB$RELATION_NAME = ? AND RDB$FIELD_NAME = ?"),
                     {table.toUpper(), column.toUpper()}) == 1;
    }

private:
    // Declared first, so it is constructed before and destroyed after every member that refers to
    // the file inside it.
    QTemporaryDir m_dir;
    QString m_path;
    QString m_connectionName;
    bool m_opened = false;
    QString m_openError;
};

// Names each instantiated test after its kind, so failures read as
// AllDatabases/SchemaKindTest.<test>/<kind name>.
std::string kindName(const ::testing::TestParamInfo<DatabaseKind>& info)
{
    return databaseKindName(info.param).toStdString();
}

// Parameterised by DatabaseKind; the INSTANTIATE_TEST_SUITE_P below runs every case once per kind
// in AllKinds.
class SchemaKindTest : public ::testing::TestWithParam<DatabaseKind> {};

TEST_P(SchemaKindTest, EveryStatementRunsAndEveryTableHasItsColumns)
{
    ScratchDatabase scratch;
    ASSERT_TRUE(scratch.opened()) << scratch.openError().toStdString();
    const std::optional<QString> failure = scratch.run(schemaStatements(GetParam()));
    // The message is streamed only when the assertion fails, that is when failure holds a value,
    // so the dereference is reached only in that case.
    ASSERT_FALSE(failure) << failure->toStdString();

    // suiteTables gives the definitions the kind's statements are checked against: each table must
    // exist with exactly as many columns as its column text lists, and each listed name must be
    // present.
    for (const TableDefinition& table : suiteTables(GetParam())) {
        // Labels every failure inside the loop with the table it came from.
        SCOPED_TRACE(table.name.toStdString());
        EXPECT_TRUE(scratch.tableExists(table.name));
        const QStringList columns = columnNames(table.columns);
        // Equal counts, with every listed name present, mean the statements added no column beyond
        // the definition's list.
        EXPECT_EQ(scratch.columnCount(table.name), columns.size());
        for (const QString& column : columns)
            EXPECT_TRUE(scratch.columnExists(table.name, column)) << column.toStdString();
    }
}

TEST_P(SchemaKindTest, TableAndColumnNamesAreUnique)
{
    // Needs no database, only the definitions; names are upper-cased so that spellings differing
    // only in case count as duplicates.
    QSet<QString> tables;
    for (const TableDefinition& table : suiteTables(GetParam())) {
        EXPECT_FALSE(tables.contains(table.name.toUpper())) << table.name.toStdString();
        tables.insert(table.name.toUpper());
        const QStringList columns = columnNames(table.columns);
        // A set drops duplicate column names, so a set smaller than the list means one table names
        // a column twice.
        EXPECT_EQ(QSet<QString>(columns.begin(), columns.end()).size(), columns.size())
            << table.name.toStdString();
    }
}

TEST_P(SchemaKindTest, LeavesTheUpgradesTablesToTheUpgrade)
{
    // Tables made by the start-up upgrade; a fresh schema of any kind must not define them.
    const QStringList upgradeTables = {
        QStringLiteral("VERSIONNO"),     QStringLiteral("ACTITEMS"),   QStringLiteral("HOLUPD"),
        QStringLiteral("BIOSEC"),        QStringLiteral("BIOSECTEMP"), QStringLiteral("INSPROD"),
        QStringLiteral("INDIANUNITS"),   QStringLiteral("FINGERPRINT"), QStringLiteral("FPUPDATE"),
        QStringLiteral("BIOFINGERUPDATES"), QStringLiteral("BREAKS"),  QStringLiteral("ACCRULE"),
        QStringLiteral("CLKGROUP"),      QStringLiteral("ACCGROUP"),   QStringLiteral("CLOCK_DOOR_MODES"),
        QStringLiteral("BIOUNITS"),      QStringLiteral("CLOCK_DOOR_OVERRIDE"), QStringLiteral("DOOR_EMER"),
        QStringLiteral("ACCTEMP"),       QStringLiteral("CONTROLLER_PUSH_BUTTON_INFO")};
    // The list is upper-case, so definitions are upper-cased before the lookup.
    for (const TableDefinition& table : suiteTables(GetParam()))
        EXPECT_FALSE(upgradeTables.contains(table.name.toUpper())) << table.name.toStdString();
}

TEST_P(SchemaKindTest, DemoDataGoesIntoAFreshSchema)
{
    ScratchDatabase scratch;
    ASSERT_TRUE(scratch.opened()) << scratch.openError().toStdString();
    const std::optional<QString> failure = scratch.run(schemaStatements(GetParam()));
    ASSERT_FALSE(failure) << failure->toStdString();
    QSqlDatabase database = scratch.database();
    // Every kind gets the same two employee databases and the name EMP1, and nothing may be thrown
    // on a freshly built schema.
    EXPECT_NO_THROW(insertDemoData(GetParam(), database,
                                   demoEmployeeDatabases(QStringLiteral("/site/data/employees/EMP1"),
                                                         QStringLiteral("/site/data/employees/EMP2")),
                                   QStringLiteral("EMP1")));
}

// ValuesIn runs each SchemaKindTest case over the six kinds of AllKinds, named by kindName.
INSTANTIATE_TEST_SUITE_P(AllDatabases, SchemaKindTest, ::testing::ValuesIn(AllKinds), kindName);

// A database of one kind with its schema in place.
class SchemaTest : public ::testing::Test {
protected:
    // An ASSERT in this helper ends only the helper; the calling test goes on, and its own checks
    // then fail against the missing schema.
    void build(DatabaseKind kind)
    {
        ASSERT_TRUE(scratch.opened()) << scratch.openError().toStdString();
        const std::optional<QString> failure = scratch.run(schemaStatements(kind));
        ASSERT_FALSE(failure) << failure->toStdString();
    }
    // Writes the kind's demo rows using the fixture's two employee databases; employeeDatabase
    // chooses which of them an Employee database is filled as.
    void fillDemo(DatabaseKind kind, const QString& employeeDatabase = {})
    {
        QSqlDatabase database = scratch.database();
        insertDemoData(kind, database, databases, employeeDatabase);
    }

    // gtest builds a new fixture object per test, so each test gets its own scratch database.
    ScratchDatabase scratch;
    // The two demo employee databases, EMP1 and EMP2, at fixed locations; the personnel and
    // database-list demo data name them.
    const QList<DemoEmployeeDatabase> databases =
        demoEmployeeDatabases(QStringLiteral("/site/data/employees/EMP1"),
                              QStringLiteral("/site/data/employees/EMP2"));
};

TEST_F(SchemaTest, SiteWorkDatabaseStartsWithOneKeyCounterRow)
{
    build(DatabaseKind::GlobalWork);
    EXPECT_EQ(scratch.count(QStringLiteral("SELECT COUNT(*) FROM SYSNO")), 1);
    // The single SYSNO row starts its IUNIQUE counter at 1000 on a new site work database.
    EXPECT_EQ(scratch.count(QStringLiteral("SELECT IUNIQUE FROM SYSNO")), 1000);
}

TEST_F(SchemaTest, HoursTableHasTheEngineColumnsAndLeavesTheUpgradeColumnsOut)
{
    build(DatabaseKind::Employee);
    // Columns the hours table must have straight from the schema, before any upgrade has run.
    for (const char* column : {"STAFFNO", "IKEY", "DWEEKDATE", "DEVENT", "TEVENTTIMESTART", "TEVENTTIMEEND",
                               "IEVENTMINS", "ADAYOFWEEK", "LPAID", "LBREAK", "APAYCODE", "IAREA"})
        EXPECT_TRUE(scratch.columnExists(QStringLiteral("TempHrs"), QString::fromLatin1(column))) << column;
    // Added when the employee database is opened.
    EXPECT_FALSE(scratch.columnExists(QStringLiteral("TempHrs"), QStringLiteral("DREALEVENT")));
    EXPECT_FALSE(scratch.columnExists(QStringLiteral("TempHrs"), QStringLiteral("IJOBCODE")));
    // The presence's area is part of a new site: its readers do not wait for
    // the clock import to add it.
    EXPECT_TRUE(scratch.columnExists(QStringLiteral("TEMPCLK"), QStringLiteral("AAREA")));
}

TEST_F(SchemaTest, OpenPresenceTableAnswersToBothSpellings)
{
    build(DatabaseKind::Employee);
    // Unquoted identifiers are case-insensitive in Firebird, so both spellings reach TEMPCLK; an
    // empty table gives 0, while a missing one would give -1.
    EXPECT_EQ(scratch.count(QStringLiteral("SELECT COUNT(*) FROM tEmpclk")), 0);
    EXPECT_EQ(scratch.count(QStringLiteral("SELECT COUNT(*) FROM tempClk")), 0);
}

TEST_F(SchemaTest, LockColumnsAreInTheOrderTheLockInsertExpects)
{
    build(DatabaseKind::Employee);
    QSqlQuery insert(scratch.database());
    // The insert names no columns, so the three values fill TLock's columns in declared order; the
    // select then shows that order is ALOCKID, ALOCKRECORD, ALOCKUSER.
    ASSERT_TRUE(insert.prepare(QStringLiteral("INSERT INTO TLock VALUES (?, ?, ?)")));
    insert.addBindValue(QStringLiteral("-ALL-"));
    insert.addBindValue(QStringLiteral("1234"));
    insert.addBindValue(QStringLiteral("admin"));
    ASSERT_TRUE(insert.exec()) << insert.lastError().text().toStdString();
    EXPECT_EQ(scratch.value(QStringLiteral("SELECT ALOCKUSER FROM TLock WHERE ALOCKRECORD = ? AND ALOCKID = ?"),
                            {QStringLiteral("1234"), QStringLiteral("-ALL-")})
                  .toString(),
              QStringLiteral("admin"));
}

TEST_F(SchemaTest, ControllerRowsAreNumberedByTheDatabase)
{
    build(DatabaseKind::GlobalWork);
    // Both rounds insert the same values into each table.
    for (int i = 0; i < 2; ++i) {
        // Writers of the login queue pass 1 for every row.
        QSqlQuery login(scratch.database());
        ASSERT_TRUE(login.prepare(QStringLiteral(
            "INSERT INTO CONTROLLER_LOGIN_INFO (LOGIN_NUM, CONTROLLER_NUM, EMP_NUM) VALUES (1, 1, ?)")));
        login.addBindValue(QStringLiteral("00001001"));
        ASSERT_TRUE(login.exec()) << login.lastError().text().toStdString();
        // ACCESS_INDEX is not passed at all, so its values can only come from the database.
        QSqlQuery access(scratch.database());
        ASSERT_TRUE(access.prepare(QStringLiteral(
            "INSERT INTO CONTROLLER_EMP_ACCESS_INFO (CONTROLLER_NUM, EMP_NUM, PIN_REQUIRED) VALUES (1, ?, 0)")));
        access.addBindValue(QStringLiteral("00001001"));
        ASSERT_TRUE(access.exec()) << access.lastError().text().toStdString();
    }
    // Two distinct numbers from two rows that both passed LOGIN_NUM 1 show the database replaced
    // the given value.
    EXPECT_EQ(scratch.count(QStringLiteral("SELECT COUNT(DISTINCT LOGIN_NUM) FROM CONTROLLER_LOGIN_INFO")), 2);
    EXPECT_EQ(scratch.count(QStringLiteral("SELECT COUNT(DISTINCT ACCESS_INDEX) FROM CONTROLLER_EMP_ACCESS_INFO")),
              2);
}

TEST_F(SchemaTest, UpgradeCanBuildItsAccessTableOnTheGenerator)
{
    build(DatabaseKind::GlobalWork);
    // Runs the upgrade's own ACCTEMP statements on a fresh site work schema: the trigger needs the
    // generator ACCESS_INDEX_GEN to exist there, and the insert without ACCESS_INDEX succeeds only
    // if the trigger fills it.
    const std::optional<QString> failure = scratch.run(
        {QStringLiteral("CREATE TABLE ACCTEMP(ACCESS_INDEX INTEGER NOT NULL,CONTROLLER_NUM INTEGER,"
                        "EMP_NUM VARCHAR(10),PIN_REQUIRED INTEGER,ACCESS_USER INTEGER, TIME_USER INTEGER,"
                        "PRIMARY KEY (ACCESS_INDEX));"),
         QStringLiteral("CREATE TRIGGER CREATE_ACCESS_INDEX1 FOR ACCTEMP  ACTIVE BEFORE INSERT POSITION 0 AS "
                        "BEGIN  NEW.ACCESS_INDEX = GEN_ID (ACCESS_INDEX_GEN, 1);END"),
         QStringLiteral("INSERT INTO ACCTEMP (CONTROLLER_NUM, EMP_NUM) VALUES (1, '00001001')")});
    // As above, failure is dereferenced only when the assertion fails, which means it holds a
    // value.
    EXPECT_FALSE(failure) << failure->toStdString();
}

TEST_F(SchemaTest, DemoPersonnelDatabaseLinksTwelveEmployeesAndHasOneDefaultPayCode)
{
    build(DatabaseKind::Personnel);
    // Personnel demo data is filled without naming an employee database.
    fillDemo(DatabaseKind::Personnel);
    // The twelve and the NCHD doctor of EMP2.
    EXPECT_EQ(scratch.count(QStringLiteral("SELECT COUNT(*) FROM t_hrLnk")), 13);
    // Six links point at EMP1, leaving seven for EMP2, staff number 1012 among them.
    EXPECT_EQ(scratch.count(QStringLiteral("SELECT COUNT(*) FROM t_hrLnk WHERE ADATABASE = ?"),
                            {QStringLiteral("EMP1")}),
              6);
    // Flags are stored as text and upper-cased before comparing; exactly one pay code may be the
    // default.
    EXPECT_EQ(scratch.count(QStringLiteral("SELECT COUNT(*) FROM tpaycode WHERE UPPER(LDEFAULT) = ?"),
                            {QStringLiteral("TRUE")}),
              1);
    // Areas only need to exist here; each employee's department is matched to a single area in
    // DemoMasterRowsMatchAnAreaAndAPayCode.
    EXPECT_GT(scratch.count(QStringLiteral("SELECT COUNT(*) FROM tArea")), 0);
    EXPECT_EQ(scratch.value(QStringLiteral("SELECT ADATABASE FROM t_hrLnk WHERE UPPER(STAFFNO) = ?"),
                            {QStringLiteral("1012")})
                  .toString(),
              QStringLiteral("EMP2"));
}

TEST_F(SchemaTest, DemoEmployeeDatabasesHoldSixEmployeesEach)
{
    // Each pass builds its own scratch database, destroyed at the end of the pass, and fills it as
    // that employee database.
    for (const QString& name : {QStringLiteral("EMP1"), QStringLiteral("EMP2")}) {
        SCOPED_TRACE(name.toStdString());
        ScratchDatabase employeeDatabase;
        ASSERT_TRUE(employeeDatabase.opened()) << employeeDatabase.openError().toStdString();
        const std::optional<QString> failure = employeeDatabase.run(schemaStatements(DatabaseKind::Employee));
        ASSERT_FALSE(failure) << failure->toStdString();
        QSqlDatabase database = employeeDatabase.database();
        insertDemoData(DatabaseKind::Employee, database, databases, name);
        // EMP2 also holds the NCHD doctor.
        const int employees = name == u"EMP2" ? 7 : 6;
        EXPECT_EQ(employeeDatabase.count(QStringLiteral("SELECT COUNT(*) FROM master")), employees);
        // Each employee has one row of the 37.5 hour week template, so this count equals the
        // number of employees.
        EXPECT_EQ(employeeDatabase.count(QStringLiteral("SELECT COUNT(*) FROM tweektpl WHERE ATEMPLATE = ?"),
                                         {QStringLiteral("37.5 hour week")}),
                  employees);
    }
}

TEST_F(SchemaTest, DemoMasterRowsMatchAnAreaAndAPayCode)
{
    // A personnel database next to the fixture's; both stay open at once under different
    // connection names.
    ScratchDatabase personnel;
    ASSERT_TRUE(personnel.opened());
    // run reports success as an empty optional, which tests false.
    ASSERT_FALSE(personnel.run(schemaStatements(DatabaseKind::Personnel)));
    QSqlDatabase personnelDatabase = personnel.database();
    insertDemoData(DatabaseKind::Personnel, personnelDatabase, databases);

    build(DatabaseKind::Employee);
    // The fixture's database is filled as EMP1, whose six employees are then checked one by one.
    fillDemo(DatabaseKind::Employee, QStringLiteral("EMP1"));
    QSqlQuery employees(scratch.database());
    ASSERT_TRUE(employees.exec(QStringLiteral("SELECT DEPARTMENT, JOBTITLE FROM master")));
    int rows = 0;
    while (employees.next()) {
        ++rows;
        // Each employee's department must name exactly one personnel area and its job title
        // exactly one pay code; a missing or duplicated match fails.
        EXPECT_EQ(personnel.count(QStringLiteral("SELECT COUNT(*) FROM tArea WHERE ADESC = ?"),
                                  {employees.value(0)}),
                  1);
        EXPECT_EQ(personnel.count(QStringLiteral("SELECT COUNT(*) FROM tpaycode WHERE ADESC = ?"),
                                  {employees.value(1)}),
                  1);
    }
    // Six rows show that the loop went over all of EMP1's employees and did not pass because it
    // ran over none.
    EXPECT_EQ(rows, 6);
}

TEST_F(SchemaTest, DemoSiteWorkDatabaseHasTheWeekTemplateSchemeCardsAndController)
{
    build(DatabaseKind::GlobalWork);
    fillDemo(DatabaseKind::GlobalWork);
    // One row per day of the week.
    EXPECT_EQ(scratch.count(QStringLiteral("SELECT COUNT(*) FROM TTplWeek WHERE ATEMPLATE = ?"),
                            {QStringLiteral("37.5 hour week")}),
              7);
    // The hours of the seven day rows must add up to 2250, written as five days of 450.
    EXPECT_EQ(scratch.count(QStringLiteral("SELECT SUM(IHOURS) FROM TTplWeek WHERE ATEMPLATE = ?"),
                            {QStringLiteral("37.5 hour week")}),
              5 * 450);
    // The engine reads a day's events under the week template's name.
    EXPECT_EQ(scratch.count(QStringLiteral("SELECT COUNT(*) FROM TTplDay WHERE UPPER(ADAYTEMPLATE) = ? "
                                           "AND UPPER(ADAYOFWEEK) = ?"),
                            {QStringLiteral("37.5 HOUR WEEK"), QStringLiteral("MONDAY")}),
              3);
    // The week template is also used as a one-row cycle template of the same name.
    EXPECT_EQ(scratch.count(QStringLiteral("SELECT COUNT(*) FROM TtplCyc WHERE ACYCLETEMPLATE = ?"),
                            {QStringLiteral("37.5 hour week")}),
              1);
    EXPECT_EQ(scratch.count(QStringLiteral("SELECT COUNT(*) FROM tOvertme WHERE UPPER(ASCHEME) = ?"),
                            {QStringLiteral("STANDARD")}),
              1);
    // One demo controller, holding the twelve carded employees.
    EXPECT_EQ(scratch.count(QStringLiteral("SELECT COUNT(*) FROM CONTROLLER_INFO")), 1);
    EXPECT_EQ(scratch.count(QStringLiteral("SELECT COUNT(*) FROM CONTROLLER_EMP_INFO")), 12);
    // In this pair the card number is the staff number zero-padded to eight characters.
    EXPECT_EQ(scratch.value(QStringLiteral("SELECT STAFFNO FROM CONTROLLER_EMP_INFO WHERE EMP_NUM = ?"),
                            {QStringLiteral("00001001")})
                  .toString(),
              QStringLiteral("1001"));
    EXPECT_EQ(scratch.count(QStringLiteral("SELECT COUNT(*) FROM tlogins")), 13); // the NCHD doctor has no card
    // The key counter stays above every key the demo wrote.
    EXPECT_EQ(scratch.count(QStringLiteral("SELECT IUNIQUE FROM SYSNO")), 1000);
}

TEST_F(SchemaTest, DemoTimesOfDayLieOnTheFirstDayOfTheCalendar)
{
    build(DatabaseKind::GlobalWork);
    fillDemo(DatabaseKind::GlobalWork);
    // Times of day are stored as full timestamps; the date part is checked as well, so a demo time
    // written with any other date fails even when its clock time is right.
    const QDateTime start = scratch.value(QStringLiteral("SELECT TSTART FROM TTplWeek WHERE ADAYOFWEEK = ?"),
                                          {QStringLiteral("Monday")})
                                .toDateTime();
    EXPECT_EQ(start.date(), QDate(1899, 12, 30));
    EXPECT_EQ(start.time(), QTime(9, 0));
}

TEST_F(SchemaTest, DemoCentralDatabaseHasTheAdministrator)
{
    build(DatabaseKind::Central);
    fillDemo(DatabaseKind::Central);
    // The administrator flag is stored as the text TRUE.
    EXPECT_EQ(scratch.value(QStringLiteral("SELECT LADMINISTRATOR FROM users WHERE UPPER(ASYSTEM) = ? "
                                           "AND CUSERCODE = ?"),
                            {QStringLiteral("KELVRA"), QStringLiteral("admin")})
                  .toString(),
              QStringLiteral("TRUE"));
}

TEST_F(SchemaTest, DemoDatabaseListNamesBothEmployeeDatabases)
{
    build(DatabaseKind::DatabaseList);
    fillDemo(DatabaseKind::DatabaseList);
    // The location is the path given to demoEmployeeDatabases, unchanged.
    EXPECT_EQ(scratch.value(QStringLiteral("SELECT Location FROM DBList WHERE UPPER(Name) = ?"),
                            {QStringLiteral("EMP2")})
                  .toString(),
              QStringLiteral("/site/data/employees/EMP2"));
    EXPECT_EQ(scratch.count(QStringLiteral("SELECT COUNT(*) FROM DBList")), 2);
}

TEST_F(SchemaTest, DemoDataWithoutTheSchemaFailsNamingTheTable)
{
    // No build here, so the scratch database starts with no user tables.
    ASSERT_TRUE(scratch.opened());
    QSqlDatabase database = scratch.database();
    try {
        insertDemoData(DatabaseKind::DatabaseList, database, databases);
        // FAIL ends the test if insertDemoData returns instead of throwing.
        FAIL() << "no error";
    } catch (const Error& error) {
        // The Error text must name the table that was missing.
        EXPECT_TRUE(error.message().contains(QStringLiteral("DBList"))) << error.message().toStdString();
    }
    // Still no user table afterwards, so insertDemoData does not create a schema it cannot find.
    EXPECT_EQ(scratch.count(QStringLiteral("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$SYSTEM_FLAG = 0")), 0);
}

TEST_F(SchemaTest, DemoValueLongerThanItsColumnIsRefusedRatherThanCut)
{
    build(DatabaseKind::DatabaseList);
    QSqlDatabase database = scratch.database();
    // A location of 301 characters, which must not fit DBList's Location column.
    const QString longLocation = QStringLiteral("/") + QString(300, u'x');
    try {
        insertDemoData(DatabaseKind::DatabaseList, database,
                       demoEmployeeDatabases(QStringLiteral("/site/EMP1"), longLocation));
        FAIL() << "no error";
    } catch (const Error& error) {
        // The message names the column as table.column and quotes the whole refused value.
        EXPECT_TRUE(error.message().contains(QStringLiteral("DBList.LOCATION"))) << error.message().toStdString();
        EXPECT_TRUE(error.message().contains(longLocation));
    }
    // Nothing of the failed run stays behind.
    EXPECT_EQ(scratch.count(QStringLiteral("SELECT COUNT(*) FROM DBList")), 0);
}

TEST_F(SchemaTest, DemoDataForAnUnknownEmployeeDatabaseIsRefused)
{
    build(DatabaseKind::Employee);
    // EMP9 is not among the fixture's two demo databases, so filling it throws Error and leaves
    // master empty.
    EXPECT_THROW(fillDemo(DatabaseKind::Employee, QStringLiteral("EMP9")), Error);
    EXPECT_EQ(scratch.count(QStringLiteral("SELECT COUNT(*) FROM master")), 0);
}

TEST(DemoEmployeeDatabases, SpreadTwelveStaffNumbersOverTwoDatabases)
{
    // No database is needed: the list is built from the two locations alone.
    const QList<DemoEmployeeDatabase> databases =
        demoEmployeeDatabases(QStringLiteral("/a"), QStringLiteral("/b"));
    ASSERT_EQ(databases.size(), 2);
    EXPECT_EQ(databases[0].name, QStringLiteral("EMP1"));
    EXPECT_EQ(databases[0].location, QStringLiteral("/a"));
    EXPECT_EQ(databases[1].name, QStringLiteral("EMP2"));
    EXPECT_EQ(databases[1].location, QStringLiteral("/b"));
    QStringList all = databases[0].staffNumbers + databases[1].staffNumbers;
    EXPECT_EQ(databases[0].staffNumbers.size(), 6);
    EXPECT_EQ(databases[1].staffNumbers.size(), 6);
    // Sorting removes any effect of how the staff numbers are ordered across the two databases; a
    // duplicate or missing number still makes the lists differ.
    all.sort();
    QStringList expected;
    for (int n = 1001; n <= 1012; ++n)
        expected << QString::number(n);
    EXPECT_EQ(all, expected);
}

} // namespace
