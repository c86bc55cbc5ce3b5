/*
 * Creates the databases of a new site and brings them to a usable state. siteDatabases lists the
 * fixed databases and the employee databases, each with its folder. createSiteDatabases builds
 * each missing file through buildDatabase. That step creates the file, runs the schema statements
 * for its kind over a private BuildConnection, and writes the DBList rows or the demo data. It
 * then configures the shared connections, runs the start-up upgrade and checks, and opens every
 * employee database. Any failure throws Error and stops the run, leaving the databases already
 * built in place.
 */
#include "SiteDatabases.h"

#include "Connections.h"
#include "DataModules.h"
#include "DatabaseFile.h"
#include "DemoData.h"
#include "EmployeeDatabases.h"
#include "SchemaUpgrade.h"
#include "app/Error.h"
#include "app/SiteLayout.h"

#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace pendrel::db {

namespace {

// A connection of its own for building one database, removed afterwards.
class BuildConnection {
public:
    // The connection name carries a fresh UUID, so it never clashes with the application's named
    // connections or with another build.
    explicit BuildConnection(const QString& file)
        : m_name(QStringLiteral("pendrel-build-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(FirebirdDriver(), m_name);
        db.setDatabaseName(file);
        db.setUserName(QStringLiteral("SYSDBA"));
        db.setConnectOptions(QStringLiteral("ISC_DPB_LC_CTYPE=UTF8"));
        if (!db.open())
            throw Error(QStringLiteral("Cannot open %1: %2").arg(file, db.lastError().text()));
    }
    ~BuildConnection()
    {
        // Closes the connection before removing it. database(m_name, false) fetches the connection
        // without opening it again.
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    QSqlDatabase database() const { return QSqlDatabase::database(m_name, false); }

private:
    QString m_name;
};

void runStatements(QSqlDatabase db, const QStringList& statements, const QString& file)
{
    for (const QString& statement : statements) {
        QSqlQuery query(db);
        // Stops at the first statement that fails. The error names the file and gives the first 80
        // characters of the statement.
        if (!query.exec(statement))
            throw Error(QStringLiteral("Cannot build %1: %2 (%3)").arg(file, query.lastError().text(), statement.left(80)));
    }
}

QList<DemoEmployeeDatabase> employeeDatabasesOf(const QList<SiteDatabase>& databases, bool demo)
{
    QStringList locations;
    for (const SiteDatabase& db : databases) {
        if (db.kind == DatabaseKind::Employee)
            locations << db.folder;
    }
    // A demo site with at least two employee databases takes its list from demoEmployeeDatabases,
    // given the first two folders. Otherwise each employee database is listed with its name and
    // folder.
    if (demo && locations.size() >= 2)
        return demoEmployeeDatabases(locations[0], locations[1]);
    QList<DemoEmployeeDatabase> plain;
    for (const SiteDatabase& db : databases) {
        if (db.kind == DatabaseKind::Employee)
            plain.append({db.name, db.folder, {}});
    }
    return plain;
}

void listEmployeeDatabases(QSqlDatabase db, const QList<DemoEmployeeDatabase>& employees)
{
    for (const DemoEmployeeDatabase& employee : employees) {
        QSqlQuery query(db);
        query.prepare(QStringLiteral("INSERT INTO DBList (Name, Location) VALUES (?, ?)"));
        query.addBindValue(employee.name);
        query.addBindValue(employee.location);
        if (!query.exec())
            throw Error(QStringLiteral("Cannot list the database %1: %2").arg(employee.name, query.lastError().text()));
    }
}

void buildDatabase(const SiteDatabase& database, bool demo, const QList<DemoEmployeeDatabase>& employees)
{
    const QString file = databaseFileInFolder(database.folder);
    createDatabaseFile(file);
    BuildConnection connection(file);
    runStatements(connection.database(), schemaStatements(database.kind), file);
    // Declared after connection, so it is destroyed first and no handle is alive when the
    // connection is removed.
    QSqlDatabase db = connection.database();
    // For a demo site, DBList is not written here; insertDemoData receives the same employee list
    // instead.
    if (database.kind == DatabaseKind::DatabaseList && !demo)
        listEmployeeDatabases(db, employees);
    if (demo)
        insertDemoData(database.kind, db, employees, database.name);
}

} // namespace

QList<SiteDatabase> siteDatabases(const SiteLayout& layout, bool demo)
{
    QList<SiteDatabase> databases = {
        {DatabaseKind::GlobalWork, QStringLiteral("Global-Work"), layout.globalWorkFolder()},
        {DatabaseKind::Central, QStringLiteral("CentralGlobal-Work"), layout.centralFolder()},
        {DatabaseKind::Personnel, QStringLiteral("Zivizi-ZI"), layout.personnelFolder()},
        {DatabaseKind::DatabaseList, QStringLiteral("DBList"), layout.dblistFolder()},
        // The web application's database; read only when Quintel.ini [web] Used.
        {DatabaseKind::Web, QStringLiteral("PendrelWeb"), layout.webFolder()},
    };
    // The employee databases follow the fixed ones. Their names come from SiteLayout for a plain
    // or a demo site.
    for (const QString& name : SiteLayout::employeeDatabaseNames(demo))
        databases.append({DatabaseKind::Employee, name, layout.employeeFolder(name)});
    return databases;
}

void createSiteDatabases(const SiteLayout& layout, bool demo, DataModules& modules,
                         const std::function<void(const QString&)>& progress)
{
    // progress is optional, and an empty function is never called.
    const auto say = [&](const QString& text) {
        if (progress)
            progress(text);
    };
    const QList<SiteDatabase> databases = siteDatabases(layout, demo);
    const QList<DemoEmployeeDatabase> employees = employeeDatabasesOf(databases, demo);
    for (const SiteDatabase& database : databases) {
        // An existing database file is never rebuilt here.
        if (QFileInfo::exists(databaseFileInFolder(database.folder))) {
            say(QStringLiteral("%1: exists, kept").arg(database.name));
            continue;
        }
        say(QStringLiteral("%1: creating %2").arg(database.name, databaseFileInFolder(database.folder)));
        buildDatabase(database, demo, employees);
    }
    say(QStringLiteral("Bringing the databases up to date"));
    // This runs after the loop, so every database file exists before the connections are set up.
    modules.configureConnections();
    UpgradeOnStart(modules);
    // A few checks add columns to tables that later checks create; a second
    // pass leaves a new site complete instead of waiting for the next start.
    RunStartupChecks(modules);
    for (const SiteDatabase& database : databases) {
        // Opening each employee database confirms that the new site is usable; a failure throws.
        if (database.kind == DatabaseKind::Employee && !OpenEmployeeDatabase(modules, database.name))
            throw Error(QStringLiteral("Cannot open the employee database %1").arg(database.name));
    }
    modules.connections().closeAll();
}

} // namespace pendrel::db
