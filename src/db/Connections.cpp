/*
 * Turns the INI settings into connection targets and keeps the process's named Qt SQL connections
 * to them. ConnectionSettings::target builds every target: a database.fdb file in a folder for the
 * STANDARD type, otherwise a server name with credentials. The other getters only choose the
 * folder or name to pass. Connections opens each name lazily in database(). A held name keeps one
 * Qt connection per target it has pointed at, and qtName picks the current one. Statement caches
 * are keyed by Qt name and dropped whenever closeQt closes that connection.
 */
#include "Connections.h"

#include "app/Error.h"
#include "app/SitePaths.h"
#include "app/TextFiles.h"

#include <PendrelQIBase.h>

#include <QFileInfo>
#include <algorithm>
#include <QSqlError>

namespace pendrel::db {

namespace {
// Used in target() when Kelvra.ini's [Database] section sets no user or password.
const QString DefaultServerUser = QStringLiteral("hjplejs");
const QString DefaultServerPassword = QStringLiteral("lanbofi");
const QString EmbeddedUser = QStringLiteral("SYSDBA");
} // namespace

QString FirebirdDriver() { return pendrel_qibase::registerDriver(); }

QString databaseFileInFolder(const QString& folder) { return withTrailingSeparator(folder) + QStringLiteral("database.fdb"); }

bool ConnectionSettings::isStandard() const { return m_paths.DatabaseType() == QLatin1String("STANDARD"); }

ConnectionTarget ConnectionSettings::target(const QString& folderOrServerName) const
{
    ConnectionTarget t;
    // The embedded engine gets the folder's database.fdb and the embedded user with no password;
    // any other type takes the name as a server connection string.
    if (isStandard()) {
        t.databaseName = databaseFileInFolder(folderOrServerName);
        t.user = EmbeddedUser;
        return t;
    }
    const IniFile kelvra = m_paths.kelvraIni();
    t.server = true;
    t.databaseName = folderOrServerName;
    t.user = kelvra.readString(QStringLiteral("Database"), QStringLiteral("User"), DefaultServerUser);
    t.password = kelvra.readString(QStringLiteral("Database"), QStringLiteral("Password"), DefaultServerPassword);
    return t;
}

ConnectionTarget ConnectionSettings::forLocation(const QString& folderOrServerName) const
{
    return target(folderOrServerName);
}

ConnectionTarget ConnectionSettings::globalWork() const
{
    return target(isStandard() ? m_paths.KelvraDataDirectory() : m_paths.GlobalSystemFile());
}

ConnectionTarget ConnectionSettings::personnel() const
{
    const IniFile person = m_paths.personIni();
    const QString folder = person.readString(QStringLiteral("PROGRAM"), QStringLiteral("GlobalSystemDirectory")).trimmed();
    // The folder counts only when set and existing as a directory; otherwise Zivizi-ZI takes
    // Global-Work's target, flagged as a fallback.
    const bool personnelInstalled = !folder.isEmpty() && QFileInfo(folder).isDir();
    if (personnelInstalled) {
        return target(isStandard() ? folder
                                   : person.readString(QStringLiteral("PROGRAM"), QStringLiteral("GlobalSystemFile")));
    }
    ConnectionTarget t = globalWork();
    t.fallback = true;
    return t;
}

ConnectionTarget ConnectionSettings::central() const
{
    return target(isStandard() ? m_paths.CentralGlobalSystemDirectory() : m_paths.CentralGlobalSystemFile());
}

ConnectionTarget ConnectionSettings::web() const
{
    return target(m_paths.quintelIni().readString(QStringLiteral("web"), QStringLiteral("webFile")));
}

ConnectionTarget ConnectionSettings::employee(const QString& location) const { return target(location); }

Connections::Connections(QString prefix) : m_prefix(std::move(prefix)) {}

Connections::~Connections() { closeAll(); }

void Connections::configure(const QString& name, const ConnectionTarget& target)
{
    // The contains check is needed because value() returns a default target for an unknown name,
    // which would match a default-constructed target and skip registering it.
    if (m_targets.value(name) == target && m_targets.contains(name))
        return;
    // While held nothing is closed: held [A], configure B gives [A, B] with current 1 (Qt name
    // "E#1"); configure A again sets current back to 0, reusing A's connection and its
    // transaction.
    if (auto held = m_held.find(name); held != m_held.end()) {
        qsizetype index = held->targets.indexOf(target);
        if (index < 0) {
            held->targets.append(target);
            index = held->targets.size() - 1;
        }
        held->current = int(index);
        m_targets.insert(name, target);
        return;
    }
    // Not held: the old Qt connection is closed first, so the next database() call opens against
    // the new target.
    close(name);
    m_targets.insert(name, target);
}

QString Connections::qtName(const QString& name) const
{
    const auto held = m_held.constFind(name);
    if (held == m_held.cend() || held->current == 0)
        return m_prefix + name;
    return m_prefix + name + u'#' + QString::number(held->current);
}

void Connections::hold(const QString& name)
{
    if (m_held.contains(name))
        return;
    Held held;
    if (m_targets.contains(name))
        held.targets.append(m_targets.value(name));
    m_held.insert(name, held);
}

void Connections::release(const QString& name)
{
    const auto held = m_held.constFind(name);
    if (held == m_held.cend())
        return;
    // At least one pass, so the plain name is closed even when hold() found no configured target;
    // each index maps to the Qt name qtName gives it.
    const qsizetype count = std::max<qsizetype>(held->targets.size(), 1);
    for (qsizetype index = 0; index < count; ++index)
        closeQt(m_prefix + name + (index == 0 ? QString() : u'#' + QString::number(index)));
    m_held.remove(name);
}

bool Connections::isOpen(const QString& name) const
{
    return QSqlDatabase::contains(qtName(name)) && QSqlDatabase::database(qtName(name), false).isOpen();
}

QSqlDatabase Connections::database(const QString& name)
{
    if (!m_targets.contains(name))
        throw Error(QStringLiteral("The connection %1 is not configured").arg(name));
    if (isOpen(name))
        return QSqlDatabase::database(qtName(name), false);
    const ConnectionTarget& t = m_targets[name];
    // A closed connection still registered under this Qt name is reused; its parameters are set
    // again because configure may have changed the target since it was added.
    QSqlDatabase db = QSqlDatabase::contains(qtName(name)) ? QSqlDatabase::database(qtName(name), false)
                                                           : QSqlDatabase::addDatabase(FirebirdDriver(), qtName(name));
    db.setDatabaseName(t.databaseName);
    db.setUserName(t.user);
    db.setPassword(t.password);
    db.setConnectOptions(QStringLiteral("ISC_DPB_LC_CTYPE=UTF8"));
    if (!db.open())
        throw Error(QStringLiteral("%1 (%2: %3)").arg(db.lastError().text(), name, t.databaseName));
    return db;
}

void Connections::close(const QString& name) { closeQt(qtName(name)); }

StatementCache Connections::takeStatements(const QString& qt) { return m_statements.take(qt); }

void Connections::leaveStatements(const QString& qt, StatementCache statements)
{
    // A connection's statements stay few (the shapes its jobs use); a job
    // that makes statements of ever new text does not grow them for good.
    constexpr qsizetype MostKept = 1000;
    // Statements returned for a connection that is no longer open are dropped rather than kept for
    // a later session.
    if (statements.isEmpty() || !QSqlDatabase::contains(qt) || !QSqlDatabase::database(qt, false).isOpen())
        return;
    StatementCache& kept = m_statements[qt];
    // Example: 990 kept plus 20 returned is 1010, over 1000, so the kept set is cleared and the 20
    // become the whole cache; otherwise entries are merged, replacing any with the same key.
    if (kept.size() + statements.size() > MostKept)
        kept.clear();
    if (kept.isEmpty()) {
        kept = std::move(statements);
        return;
    }
    for (auto it = statements.begin(); it != statements.end(); ++it)
        kept.insert(it.key(), it.value());
}

void Connections::closeQt(const QString& qt)
{
    m_statements.remove(qt);
    if (!QSqlDatabase::contains(qt))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(qt, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(qt);
}

void Connections::closeAll()
{
    // Held names are released first so every numbered connection closes; qtName then gives the
    // plain name for the remaining close calls.
    const auto held = m_held.keys();
    for (const QString& name : held)
        release(name);
    const auto names = m_targets.keys();
    for (const QString& name : names)
        close(name);
}

} // namespace pendrel::db
