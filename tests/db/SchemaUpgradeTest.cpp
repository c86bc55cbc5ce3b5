/*
 * Tests the start-up upgrade and the employee database upgrade against a full test site built by
 * DbSite, each test with a site of its own. A test changes the site's schema or global.ini by
 * hand, calls UpgradeOnStart, RunStartupChecks or OpenEmployeeDatabase through site.modules, and
 * reads the result back through the site's connections and the schema query helpers. The Central
 * database's VersionNo table holds the upgrade version and is read by the two helpers at the top.
 * Where a test alters a GlobalWork table through SQL, forgetTableInfo is called before the upgrade
 * or lookup that follows.
 */
#include "app/IniFile.h"
#include "db/Connections.h"
#include "db/EmployeeDatabases.h"
#include "db/SchemaQueries.h"
#include "db/SchemaUpgrade.h"
#include "support/DbSite.h"

#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::db;
using namespace pendrel::testing;

namespace {

// Counts VersionNo rows; the tests expect exactly one after any number of upgrade runs.
int versionRows(DbSite& site)
{
    return site.scalar(connection::Central, QStringLiteral("select count(*) from VersionNo")).toInt();
}

int currentVersion(DbSite& site)
{
    // Reads the version of the product row named DATA CENTRE.
    return site.scalar(connection::Central, QStringLiteral("select icurrent from VersionNo where aproduct = ?"),
                       {QStringLiteral("DATA CENTRE")})
        .toInt();
}

} // namespace

TEST(UpgradeOnStart, OneShotStepsRunOnTheFirstStartOnly)
{
    DbSite site;
    IniFile global = site.paths().globalIni();
    // Marks the steps 7, 8, 10, 11 and 12 as pending in the Update section of global.ini.
    for (const char* key : {"7", "8", "10", "11", "12"})
        global.writeBool(QStringLiteral("Update"), QString::fromLatin1(key), true);
    QStringList traces;
    // Collects each step's trace text so the test can tell which steps ran.
    UpgradeOnStart(site.modules, [&](const QString& t) { traces << t; });
    for (const char* key : {"7", "8", "10", "11", "12"})
        EXPECT_FALSE(global.readBool(QStringLiteral("Update"), QString::fromLatin1(key), true)) << key;
    EXPECT_TRUE(traces.contains(QStringLiteral("Ind After Create Push 12")));

    // A step that ran is not run again, even when what it made has gone.
    QSqlDatabase db = site.database(connection::GlobalWork);
    // The column must exist first, so that its absence after the second run shows that run left it
    // alone.
    ASSERT_TRUE(ColumnExists(db, QStringLiteral("CONTROLLER_INFO"), QStringLiteral("DOOR_OVERRIDE_MODE")));
    site.exec(connection::GlobalWork, QStringLiteral("alter table CONTROLLER_INFO drop DOOR_OVERRIDE_MODE"));
    traces.clear();
    UpgradeOnStart(site.modules, [&](const QString& t) { traces << t; });
    EXPECT_FALSE(ColumnExists(db, QStringLiteral("CONTROLLER_INFO"), QStringLiteral("DOOR_OVERRIDE_MODE")));
    EXPECT_FALSE(traces.contains(QStringLiteral("Ind After Create Push 12")));
    // Two runs still leave a single version row.
    EXPECT_EQ(versionRows(site), 1);
}

TEST(UpgradeOnStart, ASecondRunChangesNothing)
{
    DbSite site;
    // Summarises a connection's schema as counts of user tables, fields, indexes and triggers,
    // where RDB$SYSTEM_FLAG = 0 leaves out the engine's own objects.
    const auto schema = [&](const QString& connection) {
        return QStringList{
            site.scalar(connection, QStringLiteral("select count(*) from rdb$relations where rdb$system_flag = 0")).toString(),
            site.scalar(connection, QStringLiteral("select count(*) from rdb$relation_fields where rdb$system_flag = 0"))
                .toString(),
            site.scalar(connection, QStringLiteral("select count(*) from rdb$indices where rdb$system_flag = 0")).toString(),
            site.scalar(connection, QStringLiteral("select count(*) from rdb$triggers where rdb$system_flag = 0")).toString()};
    };
    // The first run brings the site up to date; everything read after it is the baseline that the
    // second run must keep.
    UpgradeOnStart(site.modules);
    const QStringList site1 = schema(connection::GlobalWork);
    const QStringList central1 = schema(connection::Central);
    const int insProd = site.scalar(connection::GlobalWork, QStringLiteral("select count(*) from InsProd")).toInt();
    // global.ini is compared as raw text, so any rewrite of the file that changes its text is
    // caught.
    const QString global = QString::fromLatin1(site.site.readFile(QStringLiteral("shared/global.ini")));
    UpgradeOnStart(site.modules);
    EXPECT_EQ(schema(connection::GlobalWork), site1);
    EXPECT_EQ(schema(connection::Central), central1);
    EXPECT_EQ(site.scalar(connection::GlobalWork, QStringLiteral("select count(*) from InsProd")).toInt(), insProd);
    EXPECT_EQ(versionRows(site), 1);
    EXPECT_EQ(QString::fromLatin1(site.site.readFile(QStringLiteral("shared/global.ini"))), global);
}

TEST(UpgradeOnStart, KeepsANewerVersionRecordAndReplacesAnOlderOne)
{
    struct Case {
        int stored;
        int expected;
    };
    // A stored 7000 is kept, 6000 is replaced by 6465, and 6465 stays as it is; each case gets a
    // new site.
    for (const Case c : {Case{7000, 7000}, Case{6000, 6465}, Case{6465, 6465}}) {
        DbSite site;
        site.exec(connection::Central, QStringLiteral("delete from VersionNo"));
        // The product is stored in mixed case here; one row afterwards means the upgrade updated
        // or replaced it and did not add a second row beside it.
        site.exec(connection::Central, QStringLiteral("insert into VersionNo (aproduct, icurrent) values (?, ?)"),
                  {QStringLiteral("Data Centre"), c.stored});
        UpgradeOnStart(site.modules);
        EXPECT_EQ(versionRows(site), 1) << c.stored;
        EXPECT_EQ(site.scalar(connection::Central, QStringLiteral("select icurrent from VersionNo")).toInt(), c.expected)
            << c.stored;
    }
    // With the table emptied, the upgrade writes the program's own version number.
    DbSite fresh;
    fresh.exec(connection::Central, QStringLiteral("delete from VersionNo"));
    UpgradeOnStart(fresh.modules);
    EXPECT_EQ(currentVersion(fresh), ProgramVersionNumber) << "no row counts as version 0";
}

TEST(UpgradeOnStart, CreatesMissingTablesAndColumns)
{
    DbSite site;
    site.exec(connection::GlobalWork, QStringLiteral("drop table HolUpd"));
    site.exec(connection::GlobalWork, QStringLiteral("drop table InsProd"));
    site.exec(connection::GlobalWork, QStringLiteral("alter table EMPACC drop Reader_side_rights"));
    // Positions of an older version name no access record.
    site.exec(connection::GlobalWork, QStringLiteral("drop table INTAKE_ACCESS_BOOKED"));
    // Recreated in an older shape without EMPACC_KEY, with one row that must survive the upgrade.
    site.exec(connection::GlobalWork, QStringLiteral("create table INTAKE_ACCESS_BOOKED (SOURCE VARCHAR(250) NOT NULL, "
                                                     "IDX BIGINT NOT NULL, PRIMARY KEY (SOURCE, IDX))"));
    site.exec(connection::GlobalWork, QStringLiteral("insert into INTAKE_ACCESS_BOOKED values ('door.dat', 3)"));
    // Called after the hand-made schema changes and before the upgrade reads the site's table
    // information.
    site.modules.forgetTableInfo(connection::GlobalWork);
    UpgradeOnStart(site.modules);
    QSqlDatabase db = site.database(connection::GlobalWork);
    // The dropped tables and the dropped column are all back.
    EXPECT_TRUE(TableExists(db, QStringLiteral("holupd")));
    EXPECT_TRUE(ColumnExists(db, QStringLiteral("EmpAcc"), QStringLiteral("READER_SIDE_RIGHTS")));
    EXPECT_TRUE(ColumnExists(db, QStringLiteral("INTAKE_ACCESS_BOOKED"), QStringLiteral("EMPACC_KEY")));
    EXPECT_TRUE(IndexExists(db, QStringLiteral("IDX_INTAKE_ACCESS_EMPACC")));
    // The kept row is given a null EMPACC_KEY.
    EXPECT_EQ(site.scalar(connection::GlobalWork,
                          QStringLiteral("select count(*) from INTAKE_ACCESS_BOOKED where IDX = 3 and EMPACC_KEY is null"))
                  .toInt(),
              1);
    // InsProd comes back with two rows, product 1 naming pulse.dat.
    EXPECT_EQ(site.scalar(connection::GlobalWork, QStringLiteral("select count(*) from InsProd")).toInt(), 2);
    EXPECT_EQ(site.scalar(connection::GlobalWork, QStringLiteral("select APulsefile from InsProd where iProdId = 1"))
                  .toString(),
              QStringLiteral("pulse.dat"));
}

// The fingerprint lookups read fingerPrint.bioID, which the table's create
// statement lacks: a new site has it, and so has an older table after a start.
TEST(UpgradeOnStart, FingerprintTableHasTheEnrolmentId)
{
    DbSite site;
    // Forgets the cached table information before every lookup so each call sees the current
    // schema; the column is copied into the optional, and an absent column gives nullopt.
    const auto bioId = [&] {
        site.modules.forgetTableInfo(connection::GlobalWork);
        const ColumnInfo* column = site.modules.tableInfo(connection::GlobalWork, QStringLiteral("FINGERPRINT"))
                                       .find(QStringLiteral("BIOID"));
        return column ? std::optional<ColumnInfo>(*column) : std::nullopt;
    };
    ASSERT_TRUE(bioId().has_value()) << "pendrel init makes it";
    // The column is text of length 10, both as first made and as added back.
    EXPECT_EQ(bioId()->kind, ColumnInfo::Kind::Text);
    EXPECT_EQ(bioId()->length, 10);
    // After the column is dropped through SQL, a fresh lookup must miss it before the upgrade
    // runs.
    site.exec(connection::GlobalWork, QStringLiteral("alter table fingerPrint drop bioID"));
    ASSERT_FALSE(bioId().has_value());
    UpgradeOnStart(site.modules);
    ASSERT_TRUE(bioId().has_value()) << "the start-up check adds it";
    EXPECT_EQ(bioId()->length, 10);
}

TEST(UpgradeOnStart, IndexesTheDateTheActionItemCleanUpFiltersBy)
{
    DbSite site;
    QSqlDatabase central = site.database(connection::Central);
    // The index is dropped if present, so the check starts from a schema without it.
    if (IndexExists(central, QStringLiteral("IDX_ACTITEMS_DEVENT")))
        site.exec(connection::Central, QStringLiteral("drop index IDX_ACTITEMS_DEVENT"));
    RunStartupChecks(site.modules);
    // Counts indexes on ACTITEMS whose first segment is DEVENT, whatever their names, so a second
    // index on that column would give 2.
    const QString indexedColumns = QStringLiteral(
        "select count(*) from RDB$INDICES i join RDB$INDEX_SEGMENTS s on s.RDB$INDEX_NAME = i.RDB$INDEX_NAME "
        "where i.RDB$RELATION_NAME = 'ACTITEMS' and s.RDB$FIELD_NAME = 'DEVENT' and s.RDB$FIELD_POSITION = 0");
    EXPECT_EQ(site.scalar(connection::Central, indexedColumns).toInt(), 1);
    // A second run finds the index and makes no other.
    RunStartupChecks(site.modules);
    EXPECT_EQ(site.scalar(connection::Central, indexedColumns).toInt(), 1) << "made once";
}

TEST(UpgradeEmployeeDatabase, AddsItsIndexesAndColumnsToAnOlderDatabase)
{
    DbSite site;
    // Make the database older before this process first opens it as an employee database.
    Connections& connections = site.modules.connections();
    // Points the Employee connection straight at EMP1, so the changes below happen before
    // OpenEmployeeDatabase has opened that database in this process.
    connections.configure(connection::Employee,
                          ConnectionSettings(site.paths()).employee(DatabaseLocation(site.modules, QStringLiteral("EMP1"))));
    site.exec(connection::Employee, QStringLiteral("drop index IDX_TEMPEXC_2"));
    site.exec(connection::Employee, QStringLiteral("alter table TEMPHRS drop DREALEVENT"));
    connections.close(connection::Employee);
    ASSERT_TRUE(OpenEmployeeDatabase(site.modules, QStringLiteral("EMP1")));
    QSqlDatabase db = site.database(connection::Employee);
    // Both the dropped index and the dropped column are restored by the open.
    EXPECT_TRUE(IndexExists(db, QStringLiteral("idx_tempexc_2")));
    EXPECT_TRUE(ColumnExists(db, QStringLiteral("TempHrs"), QStringLiteral("dRealEvent")));
}

// Booked positions of an older version have no times: the columns are added,
// the positions kept, their times empty.
TEST(UpgradeEmployeeDatabase, BookedPositionsGainTheirTimeColumns)
{
    DbSite site;
    Connections& connections = site.modules.connections();
    connections.configure(connection::Employee,
                          ConnectionSettings(site.paths()).employee(DatabaseLocation(site.modules, QStringLiteral("EMP1"))));
    bool exists = false;
    {
        QSqlDatabase old = site.database(connection::Employee);
        exists = TableExists(old, QStringLiteral("INTAKE_BOOKED"));
    }
    // Any current INTAKE_BOOKED is dropped and rebuilt without RECEIVED and ROUNDED, holding one
    // booked position.
    if (exists)
        site.exec(connection::Employee, QStringLiteral("drop table INTAKE_BOOKED"));
    site.exec(connection::Employee, QStringLiteral("create table INTAKE_BOOKED (SOURCE VARCHAR(250) NOT NULL, IDX BIGINT "
                                                   "NOT NULL, STAFFNO VARCHAR(20), DIRECTION SMALLINT, "
                                                   "PRIMARY KEY (SOURCE, IDX))"));
    site.exec(connection::Employee, QStringLiteral("insert into INTAKE_BOOKED values ('door.dat', 3, '1001', 1)"));
    connections.close(connection::Employee);
    ASSERT_TRUE(OpenEmployeeDatabase(site.modules, QStringLiteral("EMP1")));
    QSqlDatabase db = site.database(connection::Employee);
    EXPECT_TRUE(ColumnExists(db, QStringLiteral("INTAKE_BOOKED"), QStringLiteral("RECEIVED")));
    EXPECT_TRUE(ColumnExists(db, QStringLiteral("INTAKE_BOOKED"), QStringLiteral("ROUNDED")));
    EXPECT_TRUE(IndexExists(db, QStringLiteral("IDX_INTAKE_BOOKED_RECEIVED")));
    // The old position keeps its values, and both new time columns are null.
    EXPECT_EQ(site.scalar(connection::Employee,
                          QStringLiteral("select count(*) from INTAKE_BOOKED where IDX = 3 and DIRECTION = 1 and "
                                         "RECEIVED is null and ROUNDED is null"))
                  .toInt(),
              1);
}

// A job moving between databases: coming back to the database it is on keeps
// the connection, and no database is upgraded twice in one process.
TEST(UpgradeEmployeeDatabase, RunsOncePerProcessAndReopeningKeepsTheConnection)
{
    DbSite site(true);
    // current_connection gives the server's id for the connection, so equal ids mean the same
    // connection was kept.
    const QString connectionId = QStringLiteral("select current_connection from rdb$database");
    ASSERT_TRUE(OpenEmployeeDatabase(site.modules, QStringLiteral("EMP1")));
    const QVariant first = site.scalar(connection::Employee, connectionId);
    // The index is dropped after the first open; if a later open upgraded EMP1 again, it would
    // come back.
    site.exec(connection::Employee, QStringLiteral("drop index IDX_TEMPEXC_2"));
    ASSERT_TRUE(OpenEmployeeDatabase(site.modules, QStringLiteral("EMP1")));
    EXPECT_EQ(site.scalar(connection::Employee, connectionId), first) << "the same connection";
    ASSERT_TRUE(OpenEmployeeDatabase(site.modules, QStringLiteral("EMP2")));
    // Switching to EMP2 points the Employee connection at that database's file.
    EXPECT_EQ(site.modules.connections().target(connection::Employee).databaseName,
              site.site.path(QStringLiteral("data/employees/emp2/database.fdb")));
    ASSERT_TRUE(OpenEmployeeDatabase(site.modules, QStringLiteral("EMP1")));
    EXPECT_NE(site.scalar(connection::Employee, connectionId), first) << "back on EMP1 after EMP2: connected anew";
    QSqlDatabase db = site.database(connection::Employee);
    EXPECT_FALSE(IndexExists(db, QStringLiteral("idx_tempexc_2")))
        << "upgraded at the first open only";
    // The whole sequence must report no message to the site.
    EXPECT_TRUE(site.messages.lines().isEmpty());
}
