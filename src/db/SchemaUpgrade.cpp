/*
 * Brings a site's databases up to the schema the program expects, at start-up and when an employee
 * database is first used. UpgradeOnStart runs three phases in a fixed order: numbered one-shot
 * steps gated by flags in the global ini file, existence checks that create missing tables,
 * columns and indexes on Central and Global-Work, and a staff-number column step with its own
 * flag. Most changes go through ExecuteIgnoringError, so a failing statement is traced and
 * skipped, while failed existence queries and version-record writes throw Error. After its changes
 * each phase calls forgetTableInfo on the connections it touched.
 */
#include "SchemaUpgrade.h"

#include "IntakeBookings.h"
#include "SynchQueueRepository.h"

#include "Connections.h"
#include "DataModules.h"
#include "SchemaQueries.h"
#include "Statement.h"
#include "app/Error.h"
#include "app/SitePaths.h"
#include "app/TextFiles.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <sys/stat.h>

namespace pendrel::db {

namespace {

// An empty UpgradeTrace is allowed and makes the upgrade run silently.
void trace(const UpgradeTrace& t, const QString& text)
{
    if (t)
        t(text);
}

// One numbered step: key names its flag in the ini's Update section, connection picks the
// database, traceBefore is written before the flag is read, and traceAfter is written only after
// the step has run.
struct OneShotStep {
    const char* key;
    const QString& connection;
    QStringList statements;
    const char* traceBefore;
    const char* traceAfter;
};

// Steps run in list order, so step 10, which alters the accTemp table created by step 8, comes
// after it. A site whose ini lacks these keys runs all five.
QList<OneShotStep> oneShotSteps()
{
    return {
        {"7",
         connection::GlobalWork,
         {QStringLiteral("alter table CONTROLLER_EMP_ACCESS_INFO add ACCESS_USER INTEGEr"),
          QStringLiteral("alter table CONTROLLER_EMP_ACCESS_INFO add TIME_USER INTEGEr"),
          QStringLiteral("alter table CONTROLLER_LOGIN_INFO add TIME_USER INTEGEr")},
         "Ind Read 7",
         "Ind After Create New 7"},
        {"8",
         connection::GlobalWork,
         {QStringLiteral("CREATE TABLE ACCTEMP(ACCESS_INDEX\tINTEGER NOT NULL,CONTROLLER_NUM\tINTEGER,EMP_NUM\tVARCHAR(10),"
                         "PIN_REQUIRED\tINTEGER,ACCESS_USER\tINTEGER, TIME_USER\tINTEGER,PRIMARY KEY (ACCESS_INDEX));"),
          QStringLiteral("CREATE TRIGGER CREATE_ACCESS_INDEX1 FOR ACCTEMP  ACTIVE BEFORE INSERT POSITION 0 AS BEGIN  "
                         "NEW.ACCESS_INDEX = GEN_ID (ACCESS_INDEX_GEN, 1);END"),
          QStringLiteral("create index lacctemp on acctemp(emp_num)")},
         "Ind Read 8",
         "Ind After Create Temp 8"},
        {"10",
         connection::GlobalWork,
         {QStringLiteral("alter table accTemp add job_position  integer"),
          QStringLiteral("alter table CONTROLLER_EMP_ACCESS_INFO add job_position  integer"),
          QStringLiteral("alter table CONTROLLER_LOGIN_INFO add SPRVISOR_NUM  VARCHAR(10) "),
          QStringLiteral("alter table CONTROLLER_LOGIN_INFO add  AREA_CODE VARCHAR(10)")},
         "Ind Read 10",
         "Ind After Create Loc 10"},
        {"11",
         connection::Central,
         {QStringLiteral("CREATE TABLE ACTITEMS (   APRODUCT\tVARCHAR(20),   IKEY\tINTEGER,   LACTREQ\tVARCHAR(5),   "
                         "MMESSAGE\tBLOB SUB_TYPE TEXT SEGMENT SIZE 80,   MACTION\tBLOB SUB_TYPE TEXT SEGMENT SIZE 80,   "
                         "iSolution\tinteger,   devent\ttimeStamp );")},
         "Ind Read 11",
         "Ind After Create Item 11"},
        {"12",
         connection::GlobalWork,
         {QStringLiteral("CREATE TABLE CONTROLLER_PUSH_BUTTON_INFO (PUSH_BUTTON_NUM\tINTEGER NOT NULL,CONTROLLER_NUM\t"
                         "INTEGER,CONTROLLER_TS\tDATE,SERVER_TS\tDATE,PRIMARY KEY (PUSH_BUTTON_NUM));"),
          QStringLiteral("CREATE GENERATOR PUSH_BUTTON_NUM_GEN;"),
          QStringLiteral("CREATE TRIGGER CREATE_PUSH_BUTTON_NUM FOR CONTROLLER_PUSH_BUTTON_INFO ACTIVE BEFORE INSERT "
                         "POSITION 0 AS BEGIN NEW.PUSH_BUTTON_NUM = GEN_ID (PUSH_BUTTON_NUM_GEN, 1); END"),
          QStringLiteral("alter table CONTROLLER_INFO  add DOOR_OVERRIDE_MODE INTEGER"),
          QStringLiteral("alter table CONTROLLER_INFO  add DOOR_OVERRIDE_MODIFIED INTEGER")},
         "Ind Read 12",
         "Ind After Create Push 12"},
    };
}

// A table created when missing, on Global-Work.
struct TableCheck {
    // Tested with TableExists, which compares it upper-cased.
    const char* table;
    // These run in order only when the table is missing, and each failure is ignored.
    QStringList statements;
};

// RunStartupChecks creates these on Global-Work before it checks InsProd.
QList<TableCheck> tableChecksBeforeInsProd()
{
    return {
        {"HolUpd",
         {QStringLiteral("create table HolUpd (  staffno varchar(20), ikey integer, dEnd timestamp, dStart timestamp, "
                         "aPaid varchar(100), aHoliday varchar(100), aReason varchar(100), aEvent varchar(100), "
                         "lStretch varchar(5))")}},
        {"BioSec", {QStringLiteral("create table BioSec (  Clockid integer, staffno varchar(20), aSecurity varchar(20))")}},
        {"BioSecTemp",
         {QStringLiteral("create table BioSecTemp (  Clockid integer, staffno varchar(20), aSecurity varchar(20))")}},
    };
}

QList<TableCheck> tableChecksAfterInsProd()
{
    QString fingers;
    // Builds the ten columns Finger0 to Finger9, each followed by a comma so the FaceRec column
    // can come next.
    for (int i = 0; i < 10; ++i)
        fingers += QStringLiteral(" Finger%1 BLOB SUB_TYPE TEXT SEGMENT SIZE 80,").arg(i);
    return {
        {"IndianUnits",
         {QStringLiteral("create table IndianUnits (  Clockid integer, AIpAddress varchar(20), APort varchar(10))")}},
        {"fingerPrint",
         {QStringLiteral("create table fingerPrint (  staffno varchar(20),") + fingers +
          QStringLiteral(" FaceRec BLOB SUB_TYPE TEXT SEGMENT SIZE 80, ladmin varchar(5))")}},
        {"FPUpdate",
         {QStringLiteral("create table FPUpdate (  staffno varchar(20), iKey integer, iFinger integer, dupdate timestamp)")}},
        {"BioFingerUpdates",
         {QStringLiteral("create table BioFingerUpdates (  staffno varchar(20), ikey integer, BioID varchar(10), "
                         "FingerNum integer, FingerOld BLOB SUB_TYPE TEXT SEGMENT SIZE 80, FingerNew BLOB SUB_TYPE TEXT "
                         "SEGMENT SIZE 80, Atype varchar(100), DChanged timestamp)")}},
        {"BREAKS",
         {QStringLiteral("CREATE TABLE BREAKS (  ANAME\tVARCHAR(50),  ATEMPLATE\tCHAR(100),  MINSTART\tTIMESTAMP,  "
                         "MAXEND\tTIMESTAMP,  MAXSTART\tTIMESTAMP,  MINEND\tTIMESTAMP,  IPAID\tINTEGER,  IDEDUCT\tINTEGER,  "
                         "IKEY\tINTEGER,  LSTRETCH\tVARCHAR(5),  MINENDNEXT\tTIMESTAMP)"),
          QStringLiteral("CREATE UNIQUE INDEX IDX_BREAKS_1 ON BREAKS(ANAME, IKEY)")}},
    };
}

// A column added with this type when ColumnExists reports it missing.
struct ColumnCheck {
    const char* table;
    const char* column;
    const char* type;
};

// A function-local static, so the list is built once; all of these columns are added on
// Global-Work before the access tables are checked.
const QList<ColumnCheck>& columnChecksBeforeAccRule()
{
    static const QList<ColumnCheck> checks = {
        {"FINGERPRINT", "aCardnum", "varchar(10)"}, {"Biounits", "aType", "varchar(30)"},
        {"TOVERTME", "ATEMPLATE", "varchar(30)"},   {"CLKEMP", "EMP_NUM", "varchar(10)"},
        {"AccCtl", "EMP_NUM", "varchar(10)"},       {"TOVERTME", "lSetStart", "varchar(5)"},
        // The enrolment ID every fingerprint lookup reads; the suite's client
        // adds it too, so a site without the client gets it here.
        {"FINGERPRINT", "bioID", "varchar(10)"},
    };
    return checks;
}

// A table that already exists skips its whole group, so the extra statements run only together
// with the creation. An existing BREAKS table therefore never gets IDX_BREAKS_1 from here.
void createTableWhenMissing(QSqlDatabase& db, const TableCheck& check)
{
    if (TableExists(db, QString::fromLatin1(check.table)))
        return;
    for (const QString& statement : check.statements)
        ExecuteIgnoringError(db, statement);
}

// Both names compare upper-cased, so "aCardnum" matches a stored ACARDNUM.
void addColumnWhenMissing(QSqlDatabase& db, const ColumnCheck& check)
{
    const QString table = QString::fromLatin1(check.table);
    const QString column = QString::fromLatin1(check.column);
    if (!ColumnExists(db, table, column))
        AddColumn(db, table, column, QString::fromLatin1(check.type));
}

// Values are bound in the insert's column order: lInstall always starts as "FALSE" and MNotes as a
// fixed hint.
void insertInsProdRow(QSqlDatabase& db, int id, const QString& product, const QString& pulseFile, int type)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("insert into InsProd (  iProdId,AProduct , lInstall , APulsefile ,itype, MNotes\t) "
                                 "Values (?,?,?,?,?,?)"));
    for (const QVariant& value : {QVariant(id), QVariant(product), QVariant(QStringLiteral("FALSE")), QVariant(pulseFile),
                                  QVariant(type), QVariant(QStringLiteral("Please check with your IT department"))})
        query.addBindValue(value);
    query.exec(); // like every change of the upgrade, a failure is skipped
}

// The time server's pulse file: its folder sits beside the program folder
// ("server/vivadar" becomes "server/quintel/") when the time server is installed there.
QString timeServerPulseFile(const QString& programFolder)
{
    QString folder = programFolder;
    // The match ignores case, and 14 is the length of "server/vivadar", so exactly that text is
    // swapped: "C:/App/Server/Vivadar" becomes "C:/App/server/quintel/".
    const qsizetype at = folder.indexOf(QStringLiteral("server/vivadar"), 0, Qt::CaseInsensitive);
    if (at >= 0)
        folder.replace(at, 14, QStringLiteral("server/quintel/"));
    folder = withTrailingSeparator(folder);
    // The executable may be found under either name.
    const bool installed = QFileInfo::exists(folder + QStringLiteral("quintel.exe")) ||
                           QFileInfo::exists(folder + QStringLiteral("quintel"));
    // When neither executable is found, the bare file name is stored with no folder.
    return installed ? folder + QStringLiteral("pulse.dat") : QStringLiteral("pulse.dat");
}

// Only a missing table leads to creation and the two seed rows, ids 0 and 1, so rows are never
// added to an existing InsProd.
void checkInsProd(DataModules& modules, QSqlDatabase& db, const UpgradeTrace& t)
{
    if (TableExists(db, QStringLiteral("InsProd")))
        return;
    trace(t, QStringLiteral("Table not there InsProd"));
    ExecuteIgnoringError(db, QStringLiteral("create table InsProd (  iProdId\tInteger not null, AProduct\tvarchar(40), "
                                            "lInstall\tvarchar(10), APulsefile\tvarchar(255), dLastUpdate\ttimestamp, "
                                            "itype\tinteger, MNotes\tBLOB SUB_TYPE TEXT SEGMENT SIZE 80)"));
    insertInsProdRow(db, 0, QStringLiteral("Data Centre"), QStringLiteral(""), 0);
    insertInsProdRow(db, 1, QStringLiteral("Quintel"), timeServerPulseFile(modules.paths().programFolder()), 1);
    trace(t, QStringLiteral("Table Created"));
}

// Keeps the "DATA CENTRE" row of VersionNo on Central at ProgramVersionNumber or higher and never
// lowers it.
void checkVersionRecord(DataModules& modules)
{
    QSqlDatabase central = modules.database(connection::Central);
    if (!TableExists(central, QStringLiteral("VersionNo")))
        ExecuteIgnoringError(central, QStringLiteral("create table VersionNo (Aproduct varchar(100),icurrent integer);"));
    QSqlQuery read(central);
    read.prepare(QStringLiteral("select icurrent from versionNo where upper(aproduct) = ?"));
    read.addBindValue(QStringLiteral("DATA CENTRE"));
    if (!read.exec())
        throw Error(read.lastError().text());
    // A missing row reads as 0, so a new table always gets a row.
    const int current = read.next() ? read.value(0).toInt() : 0;
    // Releases the read before the delete and insert run on the same connection.
    read.finish();
    // A higher recorded number is left as it is: with 12 recorded and a program at 10, nothing
    // changes.
    if (current >= ProgramVersionNumber)
        return;
    // The delete before the insert replaces every matching row, whatever its case, with exactly
    // one row.
    QSqlQuery remove(central);
    remove.prepare(QStringLiteral("delete from versionNo where upper(aproduct) = ?"));
    remove.addBindValue(QStringLiteral("DATA CENTRE"));
    if (!remove.exec())
        throw Error(remove.lastError().text());
    QSqlQuery insert(central);
    insert.prepare(QStringLiteral("INSERT INTO VERSIONNO\t(aproduct,ICURRENT) VALUES\t(?,?);"));
    insert.addBindValue(QStringLiteral("DATA CENTRE"));
    insert.addBindValue(ProgramVersionNumber);
    if (!insert.exec())
        throw Error(insert.lastError().text());
}

// Creates the access-rule, clock-group and access-group tables on Global-Work when they are
// missing.
void checkAccessTables(QSqlDatabase& db)
{
    const QList<TableCheck> tables = {
        {"AccRule",
         {QStringLiteral("CREATE TABLE AccRule (   aRuleName\t varchar(100),  iRuleNUM\tINTEGER,  ADAYOFWEEK\tVARCHAR(20),   "
                         "LALLDAY\tVARCHAR(5),   TSTART\tTIMESTAMP,   TEND\tTIMESTAMP,   LPINREQ\tVARCHAR(5) );")}},
        {"ClkGroup",
         {QStringLiteral("CREATE TABLE ClkGroup (   aGroupName\t varchar(100),  iClockID\tINTEGER,  iPortid\tinteger );")}},
        {"AccGroup",
         {QStringLiteral("CREATE TABLE AccGroup (   aGroupName\t varchar(100),  aType\t varchar(10),  aTypename\tvarchar(50),"
                         "  iRuleid\tinteger,  iacctype\tinteger,  aaccName\tvarchar(50),  ldefault\tvarchar(5) );")}},
    };
    for (const TableCheck& check : tables)
        createTableWhenMissing(db, check);
    // iportnum is checked on its own, so an AccGroup table created without it still gets the
    // column.
    if (!ColumnExists(db, QStringLiteral("AccGroup"), QStringLiteral("iportnum")))
        ExecuteIgnoringError(db, QStringLiteral("alter TABLE AccGroup add iportnum integer"));
}

// Adds the template-cycle, clock-in and controller-employee columns that are missing, one by one.
void checkLaterColumns(QSqlDatabase& db)
{
    for (const ColumnCheck& check : {ColumnCheck{"TTPLCYC", "lOverride", "varchar(5)"},
                                     ColumnCheck{"TTPLCYC", "lprev", "varchar(5)"},
                                     ColumnCheck{"TTPLCYC", "doverride", "Timestamp"},
                                     ColumnCheck{"TEMPCLKINS", "acostcode", "varchar(100)"},
                                     ColumnCheck{"TEMPCLKINS", "AJobCode", "varchar(100)"}})
        addColumnWhenMissing(db, check);
    // INFO_ITEM1 to INFO_ITEM5 are checked one at a time, so a table that has only some of them
    // gets the rest.
    for (int i = 1; i <= 5; ++i) {
        const QString column = QStringLiteral("INFO_ITEM%1").arg(i);
        if (!ColumnExists(db, QStringLiteral("CONTROLLER_EMP_INFO"), column))
            AddColumn(db, QStringLiteral("CONTROLLER_EMP_INFO"), column, QStringLiteral("INTEGER"));
    }
    if (!ColumnExists(db, QStringLiteral("CONTROLLER_EMP_INFO"), QStringLiteral("aAccGroup")))
        ExecuteIgnoringError(db, QStringLiteral("alter TABLE CONTROLLER_EMP_INFO add aAccGroup varchar(100)"));
}

void checkDoorAndUnitTables(QSqlDatabase& db)
{
    createTableWhenMissing(db, {"Clock_Door_Modes",
                                {QStringLiteral("Create TABLE Clock_Door_Modes ( iClockID integer, iKey integer, dStart "
                                                "timestamp, dend timestamp, adayOfWeek varchar(20), itype integer)")}});
    if (!TableExists(db, QStringLiteral("BioUnits"))) {
        // Unlike the other creations, this goes through Execute, so a failure throws Error and
        // ends RunStartupChecks before the reader-side columns and the intake table.
        Execute(db, QStringLiteral("CREATE TABLE BioUnits ( CLOCKID INTEGER,AIPADDRESS VARCHAR(20),APORT VARCHAR(10),"
                                   "ANAME VARCHAR(10),ONLINE VARCHAR(10),   alevel\tvarchar(100),  ix\tinteger,  "
                                   "iy\tinteger );"));
    }
    createTableWhenMissing(db, {"Clock_Door_OverRide",
                                {QStringLiteral("Create TABLE Clock_Door_OverRide ( iClockID integer, dend timestamp, "
                                                "itype integer)")}});
    createTableWhenMissing(db, {"door_emer", {QStringLiteral("Create TABLE door_emer ( iemer integer)")}});
}

void checkReaderSideColumns(QSqlDatabase& db)
{
    // The mixed-case names still match, because ColumnExists upper-cases both sides.
    for (const char* table : {"ACCCTL", "CLKeMP", "ACCTEMP", "CONTROLLER_EMP_ACCESS_INFO", "EMPACC"}) {
        const QString name = QString::fromLatin1(table);
        if (!ColumnExists(db, name, QStringLiteral("Reader_side_rights")))
            ExecuteIgnoringError(db, QStringLiteral("alter TABLE %1 add Reader_side_rights varchar(100)").arg(name));
    }
    if (!ColumnExists(db, QStringLiteral("CONTROLLER_LOGIN_INFO"), QStringLiteral("Reader_side")))
        ExecuteIgnoringError(db, QStringLiteral("alter TABLE CONTROLLER_LOGIN_INFO add Reader_side varchar(100)"));
}

} // namespace

// Empty when the VersionNo table or its "DATA CENTRE" row is missing. With several matching rows,
// the first row read is returned.
std::optional<int> RecordedVersionNumber(DataModules& modules)
{
    QSqlDatabase central = modules.database(connection::Central);
    if (!TableExists(central, QStringLiteral("VersionNo")))
        return std::nullopt;
    QSqlQuery read = runStatement(central, QStringLiteral("select icurrent from versionNo where upper(aproduct) = ?"),
                                  {QStringLiteral("DATA CENTRE")});
    if (!read.next())
        return std::nullopt;
    return read.value(0).toInt();
}

// The before-text is traced for every step, including one that is skipped.
void RunOneShotUpdateSteps(DataModules& modules, const UpgradeTrace& t)
{
    IniFile global = modules.paths().globalIni();
    for (const OneShotStep& step : oneShotSteps()) {
        trace(t, QString::fromLatin1(step.traceBefore));
        const QString key = QString::fromLatin1(step.key);
        // Defaults to true, so a missing key means the step still has to run, and only a false
        // flag skips it.
        if (!global.readBool(QStringLiteral("Update"), key, true))
            continue;
        QSqlDatabase db = modules.database(step.connection);
        for (const QString& statement : step.statements)
            ExecuteIgnoringError(db, statement);
        // Drops the cached table information, since the step may have added tables or columns.
        modules.forgetTableInfo(step.connection);
        // The flag is cleared even when statements failed, because their errors were ignored, so a
        // step runs at most once per ini.
        global.writeBool(QStringLiteral("Update"), key, false);
        trace(t, QString::fromLatin1(step.traceAfter));
    }
}

// Each check tests for existence first, so this can run on every start. The order is: version
// record, action-item index, Global-Work tables, InsProd, columns, access tables, door tables,
// reader-side columns, then the intake table.
void RunStartupChecks(DataModules& modules, const UpgradeTrace& t)
{
    checkVersionRecord(modules);
    // AddActionItem's clean-up picks old items by DEVENT on every call.
    QSqlDatabase central = modules.database(connection::Central);
    if (!IndexExists(central, QStringLiteral("IDX_ACTITEMS_DEVENT")))
        ExecuteIgnoringError(central, QStringLiteral("CREATE INDEX IDX_ACTITEMS_DEVENT ON ACTITEMS(DEVENT)"));
    // Central's cache is dropped whether or not anything above changed.
    modules.forgetTableInfo(connection::Central);
    QSqlDatabase db = modules.database(connection::GlobalWork);
    for (const TableCheck& check : tableChecksBeforeInsProd())
        createTableWhenMissing(db, check);
    // InsProd is checked between the two groups of table checks.
    checkInsProd(modules, db, t);
    for (const TableCheck& check : tableChecksAfterInsProd())
        createTableWhenMissing(db, check);
    for (const ColumnCheck& check : columnChecksBeforeAccRule())
        addColumnWhenMissing(db, check);
    checkAccessTables(db);
    checkLaterColumns(db);
    checkDoorAndUnitTables(db);
    checkReaderSideColumns(db);
    IntakeBookings::ensureGlobalTable(modules);
    // Dropped after the intake table check, so later reads see every table and column added above.
    modules.forgetTableInfo(connection::GlobalWork);
}

// Unlike the Update keys, this flag defaults to false and is set to true once the step has run, so
// the step repeats until the ini records it.
void RunAddStaffToPinStep(DataModules& modules)
{
    IniFile global = modules.paths().globalIni();
    if (global.readBool(QStringLiteral("main"), QStringLiteral("addstafftoPin"), false))
        return;
    QSqlDatabase db = modules.database(connection::GlobalWork);
    // Runs without a column check; if the column already exists the statement fails and the
    // failure is ignored.
    ExecuteIgnoringError(db, QStringLiteral("alter table CONTROLLER_EMP_INFO\nadd staffno varchar(20)"));
    global.writeBool(QStringLiteral("main"), QStringLiteral("addstafftoPin"), true);
    modules.forgetTableInfo(connection::GlobalWork);
}

// Runs the one-shot steps, then the start-up checks, then the staff-number step.
void UpgradeOnStart(DataModules& modules, const UpgradeTrace& t)
{
    RunOneShotUpdateSteps(modules, t);
    RunStartupChecks(modules, t);
    RunAddStaffToPinStep(modules);
}

// Works on the Employee connection first, then adds IJobCode to Global-Work's TTplDay, dropping
// each connection's cached table info after its changes.
void UpgradeEmployeeDatabase(DataModules& modules)
{
    QSqlDatabase db = modules.database(connection::Employee);
    const struct {
        const char* index;
        const char* statement;
    } indexes[] = {
        {"IDX_TTPLWEEK_1", "CREATE INDEX IDX_TTPLWEEK_1 ON TTPLWEEK(STAFFNO, DWEEKDATE)"},
        {"IDX_TTPLWEEK_2", "CREATE INDEX IDX_TTPLWEEK_2 ON TTPLWEEK(STAFFNO, DDAYOFWEEK)"},
        {"IDX_TEMPEXC_1", "CREATE INDEX IDX_TEMPEXC_1 ON TEMPEXC(STAFFNO, DEVENT)"},
        {"IDX_TEMPEXC_2", "CREATE INDEX IDX_TEMPEXC_2 ON TEMPEXC(STAFFNO, IKEY)"},
        {"IDX_TEMPEXC_3", "CREATE INDEX IDX_TEMPEXC_3 ON TEMPEXC(STAFFNO, DWEEKEVENT)"},
    };
    // Each index is created only when IndexExists does not find its name.
    for (const auto& index : indexes) {
        if (!IndexExists(db, QString::fromLatin1(index.index)))
            ExecuteIgnoringError(db, QString::fromLatin1(index.statement));
    }
    if (!ColumnExists(db, QStringLiteral("temphrs"), QStringLiteral("dRealEvent")))
        ExecuteIgnoringError(db, QStringLiteral("Alter TABLE temphrs  add dRealEvent timestamp"));
    if (!ColumnExists(db, QStringLiteral("tempArr"), QStringLiteral("dRealEvent")))
        ExecuteIgnoringError(db, QStringLiteral("Alter TABLE tempARR  add dRealEvent timestamp"));
    if (!ColumnExists(db, QStringLiteral("temphrs"), QStringLiteral("IJobcode")))
        ExecuteIgnoringError(db, QStringLiteral("Alter TABLE temphrs add IJobCode Varchar(55)"));
    IntakeBookings::ensureEmployeeTable(modules);
    SynchQueueRepository::ensureMarkTable(modules);
    modules.forgetTableInfo(connection::Employee);
    QSqlDatabase site = modules.database(connection::GlobalWork);
    // Global-Work's cache is dropped only when the column was missing.
    if (!ColumnExists(site, QStringLiteral("TTplDay"), QStringLiteral("IJobcode"))) {
        ExecuteIgnoringError(site, QStringLiteral("Alter TABLE TTplDay add IJobCode Varchar(55)"));
        modules.forgetTableInfo(connection::GlobalWork);
    }
}

namespace {

// Which employee database the Employee-Server connection is on, as the
// once-per-process upgrade knows it.
QString employeeDatabaseIdentity(const ConnectionTarget& target)
{
    // Server databases are told apart by name alone.
    if (target.server)
        return QStringLiteral("server:") + target.databaseName;
    const QString file = target.databaseName;
    struct stat status {};
    // A file that stat cannot read, such as one not yet created, is identified by its bare name.
    if (::stat(QFile::encodeName(file).constData(), &status) != 0)
        return QStringLiteral("file:") + file;
    const QFileInfo info(file);
    // Path, device, inode and creation time together keep a file re-created at the same path from
    // matching an earlier one. A missing creation time counts as 0.
    return QStringLiteral("file:%1:%2:%3:%4")
        .arg(info.canonicalFilePath())
        .arg(quint64(status.st_dev))
        .arg(quint64(status.st_ino))
        .arg(info.birthTime().isValid() ? info.birthTime().toMSecsSinceEpoch() : qint64(0));
}

} // namespace

void UpgradeEmployeeDatabaseOnce(DataModules& modules)
{
    // Shared by every caller in the process; the mutex guards only the set.
    static QMutex mutex;
    static QSet<QString> upgraded;
    const QString identity = employeeDatabaseIdentity(modules.connections().target(connection::Employee));
    {
        const QMutexLocker lock(&mutex);
        if (upgraded.contains(identity))
            return;
    }
    // Runs without the lock and records the identity only after it returns, so an upgrade that
    // throws is tried again on the next call.
    UpgradeEmployeeDatabase(modules);
    const QMutexLocker lock(&mutex);
    upgraded.insert(identity);
}

} // namespace pendrel::db
