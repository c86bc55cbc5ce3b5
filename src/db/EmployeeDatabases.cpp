/*
 * Finds which employee database holds a staff number and where that database lives, then points
 * the Employee connection at it. Staff links come from t_hrlnk on the Personnel connection, and
 * logons, access counts and messages come from GlobalWork. Database locations come from the DBList
 * table, reached through a DBList connection that is configured before each lookup and closed
 * after it. OpenEmployeeDatabase turns a name into a location with DatabaseLocation, then hands
 * over to OpenEmployeeDatabaseAt, which reconnects only when the target changed and then calls
 * UpgradeEmployeeDatabaseOnce. Connect failures become log lines and an action item, and the
 * caller gets false instead of an exception.
 */
#include "EmployeeDatabases.h"

#include "ActionItems.h"
#include "Connections.h"
#include "DataModules.h"
#include "SchemaQueries.h"
#include "SchemaUpgrade.h"
#include "app/Error.h"
#include "db/Statement.h"
#include "app/EventPump.h"
#include "app/MessageLog.h"
#include "app/SitePaths.h"

#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace pendrel::db {

namespace {

// Runs a query with positional values; throws Error naming the statement.
const QString DatabaseListConnection = QStringLiteral("DBList");

// Keeps the configured name when isPlainSqlName accepts it and otherwise gives the fallback. The
// refusal text names the key, the value and the fallback, and refusedSettingsReported on the
// shared DataModules remembers every text already logged. So each distinct bad value is logged
// once per DataModules, however often the column is asked for.
QString masterColumn(DataModules& modules, const QString& key, const QString& configured, const QString& fallback)
{
    if (isPlainSqlName(configured))
        return configured;
    const QString text = QStringLiteral("global.ini [Kelvra] %1 \"%2\" is not a column name of master (letters, "
                                        "digits and _ only); the column %3 is used")
                             .arg(key, configured, fallback);
    if (!modules.refusedSettingsReported.contains(text)) {
        modules.refusedSettingsReported.insert(text);
        modules.messages().LogMessage(text);
    }
    return fallback;
}

// location is empty when the lookup itself failed. The same text goes to the action item with \n\r
// between its parts, so it reads as three lines there too.
void reportConnectFailure(DataModules& modules, const Error& error, const QString& name, const QString& location)
{
    MessageLog& log = modules.messages();
    log.LogMessage(error.message() + QStringLiteral(", unable to connect Database"));
    log.LogMessage(QStringLiteral("Name: ") + name);
    log.LogMessage(QStringLiteral("Location: ") + location);
    AddActionItem(modules, QStringLiteral("Yes"),
                  error.message() + QStringLiteral(", unable to connect Database\n\rName: ") + name +
                      QStringLiteral("\n\rLocation: ") + location,
                  1);
}

} // namespace

QString MasterDepartmentColumn(DataModules& modules, const QString& configured)
{
    return masterColumn(modules, QStringLiteral("Fieldname"), configured, QStringLiteral("Department"));
}

QString MasterPayColumn(DataModules& modules, const QString& configured)
{
    return masterColumn(modules, QStringLiteral("paycode"), configured, QStringLiteral("jobtitle"));
}

// Only spaces and tabs at the end are dropped; leading and inner blanks stay. Example: "0042 \t "
// gives "0042", and an all-blank number gives an empty string.
QString StaffNoWithoutTrailingBlanks(const QString& staffNo)
{
    qsizetype end = staffNo.size();
    while (end > 0 && (staffNo[end - 1] == u' ' || staffNo[end - 1] == u'\t'))
        --end;
    return staffNo.first(end);
}

// Each name is trimmed, empty ones are skipped, and a name that differs from one already kept only
// by case is dropped, so the first spelling read is the one returned.
QStringList LinkedEmployeeDatabases(DataModules& modules)
{
    QSqlQuery query = runStatement(modules.database(connection::Personnel), QStringLiteral("select distinct adatabase from t_hrlnk"));
    QStringList names;
    while (query.next()) {
        const QString name = query.value(0).toString().trimmed();
        if (!name.isEmpty() && !names.contains(name, Qt::CaseInsensitive))
            names.append(name);
    }
    return names;
}

// When a staff number has several link rows, only the first row the query returns counts.
QString LookupEmployeeDatabase(DataModules& modules, const QString& staffNo)
{
    QSqlQuery query = runStatement(modules.database(connection::Personnel),
                               QStringLiteral("select adatabase from t_hrlnk where upper(staffno) = ?"),
                               {staffNo.toUpper()});
    return query.next() ? query.value(0).toString().trimmed() : InvalidDatabase;
}

// One logon can map to several staff numbers; each number is trimmed, and repeats are kept.
QStringList LogonStaffNumbers(DataModules& modules, const QString& logonName)
{
    QSqlQuery query = runStatement(modules.database(connection::GlobalWork),
                               QStringLiteral("select staffno from tlogins where upper(alogin) = ?"), {logonName.toUpper()});
    QStringList staff;
    while (query.next())
        staff << query.value(0).toString().trimmed();
    return staff;
}

// The names are returned as stored, untrimmed, unlike the trimmed database name.
std::optional<EmployeeName> LookupEmployeeName(DataModules& modules, const QString& staffNo)
{
    QSqlQuery query = runStatement(modules.database(connection::Personnel),
                               QStringLiteral("select aforenames,asurname from t_hrlnk where upper(staffno) = ?"),
                               {staffNo.toUpper()});
    if (!query.next())
        return std::nullopt;
    return EmployeeName{query.value(0).toString(), query.value(1).toString()};
}

namespace {
// Points the DBList connection at the list in use: the one in
// GlobalSystemDirectory dblist/ when it exists, else the local one.
Connections& configureDatabaseList(DataModules& modules)
{
    // The file's existence is checked on every call, so a list that appears under or vanishes from
    // the global folder changes which database the next lookup reads.
    const QString listFolder = modules.paths().GlobalSystemDirectory() + QStringLiteral("dblist/");
    const QString folder = QFileInfo::exists(databaseFileInFolder(listFolder)) ? listFolder
                                                                                : modules.paths().LocalDataDirectory();
    ConnectionTarget target;
    target.databaseName = databaseFileInFolder(folder);
    // Only the file and the user are set; the rest of the target keeps ConnectionTarget's
    // defaults.
    target.user = QStringLiteral("SYSDBA");
    Connections& connections = modules.connections();
    connections.configure(DatabaseListConnection, target);
    return connections;
}
} // namespace

QStringList ListedEmployeeDatabases(DataModules& modules)
{
    Connections& connections = configureDatabaseList(modules);
    QStringList names;
    {
        // The query lives in its own block so that it is destroyed before the connection it ran on
        // is closed.
        QSqlQuery query = runStatement(connections.database(DatabaseListConnection),
                                       QStringLiteral("SELECT Name FROM DBList ORDER BY Name"));
        while (query.next())
            names << query.value(0).toString().trimmed();
    }
    connections.close(DatabaseListConnection);
    return names;
}

QString DatabaseLocation(DataModules& modules, const QString& name)
{
    // The list is opened and closed for each lookup, so a list replaced on disk is read afresh.
    Connections& connections = configureDatabaseList(modules);
    QString location;
    {
        QSqlQuery query = runStatement(connections.database(DatabaseListConnection),
                                   QStringLiteral("SELECT Location FROM DBList WHERE UPPER(Name) = ?"), {name.toUpper()});
        // Only the first row whose name matches regardless of case is used; an unknown name leaves
        // location empty.
        if (query.next())
            location = query.value(0).toString().trimmed();
    }
    connections.close(DatabaseListConnection);
    return location;
}

void OpenCurrentEmployeeDatabase(DataModules& modules)
{
    const QString name =
        modules.paths().kelvraIni().readString(QStringLiteral("CURRENTEmployeeDATABASE"), QStringLiteral("Name")).trimmed();
    // An unknown name makes OpenEmployeeDatabase return false without logging anything, so this
    // throw is the only report of that case.
    if (!OpenEmployeeDatabase(modules, name))
        throw Error(QStringLiteral("the employee database ") + name + QStringLiteral(" could not be opened"));
}

bool OpenEmployeeDatabase(DataModules& modules, const QString& name)
{
    QString location;
    try {
        location = DatabaseLocation(modules, name);
    } catch (const Error& error) {
        reportConnectFailure(modules, error, name, location);
        return false;
    }
    // An unknown name changes nothing: the Employee connection and the master query text stay as
    // they were.
    if (location.isEmpty())
        return false;
    return OpenEmployeeDatabaseAt(modules, name, location);
}

bool OpenEmployeeDatabaseAt(DataModules& modules, const QString& name, const QString& location)
{
    try {
        const SitePaths& paths = modules.paths();
        Connections& connections = modules.connections();
        const ConnectionTarget target = ConnectionSettings(paths).employee(location);
        // When the connection is held and already open, the new target is configured and the
        // function returns at once, so the master query is not rebuilt and the upgrade is skipped.
        if (connections.isHeld(connection::Employee)) {
            // A held database connected before is taken up as it was left.
            connections.configure(connection::Employee, target);
            if (connections.isOpen(connection::Employee))
                return true;
        }
        // The text is rebuilt on each open because the department and pay settings may be refused.
        // For example, a pay field "job title" fails the plain-name test, so jobtitle is selected
        // instead.
        modules.masterQuerySql =
            QStringLiteral("select staffno,") +
            MasterDepartmentColumn(modules, paths.DepartmentField()) + u',' +
            MasterPayColumn(modules, paths.PayField()) +
                                 QStringLiteral(",forenames,surname from master where staffno = :empno");
        // A job that comes back to the database it is on keeps its connection;
        // only another database or changed settings mean connecting anew.
        const bool sameConnection = connections.isConfigured(connection::Employee) &&
                                    connections.target(connection::Employee) == target &&
                                    connections.isOpen(connection::Employee);
        // Switching databases: a connection that is not held is closed, pending events are pumped,
        // the new target is configured, table information cached for the old database is dropped,
        // and database() is called so the connection is made inside this try.
        if (!sameConnection) {
            if (!connections.isHeld(connection::Employee))
                connections.close(connection::Employee);
            modules.pump().pumpEvents();
            connections.configure(connection::Employee, target);
            modules.forgetTableInfo(connection::Employee);
            connections.database(connection::Employee);
        }
        UpgradeEmployeeDatabaseOnce(modules);
        return true;
    } catch (const Error& error) {
        reportConnectFailure(modules, error, name, location);
        return false;
    }
}

// The map is cleared first, so a second read replaces the cache; if the query throws, the cache
// stays empty.
void EmployeeLinks::read(DataModules& modules)
{
    m_links.clear();
    QSqlQuery query = runStatement(modules.database(connection::Personnel),
                                   QStringLiteral("select staffno, adatabase, aforenames, asurname from t_hrlnk"));
    while (query.next()) {
        // The key is normalised exactly as find normalises its argument, so "ab12  " stored and
        // "AB12" asked for both give "AB12".
        const QString key = StaffNoWithoutTrailingBlanks(query.value(0).toString()).toUpper();
        // Of two rows of one staff number the first read is kept; the database name is trimmed,
        // the names are not.
        if (!m_links.contains(key))
            m_links.insert(key, {query.value(1).toString().trimmed(),
                                 {query.value(2).toString(), query.value(3).toString()}});
    }
}

const EmployeeLink* EmployeeLinks::find(const QString& staffNo) const
{
    const auto found = m_links.constFind(StaffNoWithoutTrailingBlanks(staffNo).toUpper());
    // The pointer points into the hash and stays usable only until the next read.
    return found == m_links.cend() ? nullptr : &*found;
}

QString EmployeeLinks::database(const QString& staffNo) const
{
    const EmployeeLink* link = find(staffNo);
    return link ? link->database : InvalidDatabase;
}

std::optional<EmployeeName> EmployeeLinks::name(const QString& staffNo) const
{
    const EmployeeLink* link = find(staffNo);
    return link ? std::optional<EmployeeName>(link->name) : std::nullopt;
}

int CountAccessOnDay(DataModules& modules, const QString& staffNo, DateTime day)
{
    // Only the date of day is passed, so only rows whose Daccess equals that date at midnight are
    // counted, whatever the time of day in the argument.
    QSqlQuery query =
        runStatement(modules.database(connection::GlobalWork),
                 QStringLiteral("select count(staffno) from empacc where staffno = ? AND Daccess= ?"),
                 {staffNo, day.date().toQDateTime()});
    return query.next() ? query.value(0).toInt() : 0;
}

QString MessageText(DataModules& modules, int key)
{
    // Any query failure, not only a missing table, falls back to the number as text; a missing row
    // or a NULL text does the same, so key 12 without a row gives "12".
    try {
        QSqlQuery query = runStatement(modules.database(connection::GlobalWork),
                                   QStringLiteral("select messageEN from messages where ikey = ?"), {key});
        if (query.next() && !query.value(0).isNull())
            return query.value(0).toString();
    } catch (const Error&) {
        // No message table: the number stands for itself.
    }
    return QString::number(key);
}

QString MessageText(DataModules& modules, const QString& english)
{
    // A row equal to the text gives its stored messageEN; no row, a NULL value or a failed query
    // gives the text itself.
    try {
        QSqlQuery query = runStatement(modules.database(connection::GlobalWork),
                                   QStringLiteral("select messageEN from messages where MessageEN = ?"), {english});
        if (query.next() && !query.value(0).isNull())
            return query.value(0).toString();
    } catch (const Error&) {
        // No message table: the text stands for itself.
    }
    return english;
}

} // namespace pendrel::db
