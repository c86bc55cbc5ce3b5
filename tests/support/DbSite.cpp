/*
 * Builds a database site for each test by copying rather than creating databases. A golden site
 * per demo flag is made once per test program, or taken from a prebuilt folder named by
 * PENDREL_TEST_GOLDEN_SITES. Each DbSite copies the golden files into its own temporary site,
 * writes the global.ini flags, points the employee database list at the new folders, and then
 * configures the data modules. scalar and exec run statements with positional values on a named
 * connection and turn errors into non-fatal test failures.
 */
#include "DbSite.h"

#include "app/TextFiles.h"
#include "db/Connections.h"
#include "db/SiteDatabases.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <stdexcept>

namespace pendrel::testing {

namespace {

// Test data only: without forced writes a commit does not wait for the
// disk (make-golden-sites.sh does the same). Sites made by "pendrel init"
// keep them on. Without gfix the databases stay as they are.
void withoutForcedWrites(const SiteLayout& layout, bool demo)
{
    // Each database file of the layout gets its own gfix run, and QProcess::execute's result is
    // not checked.
    for (const db::SiteDatabase& target : db::siteDatabases(layout, demo)) {
        QProcess::execute(QStringLiteral("gfix"), {QStringLiteral("-write"), QStringLiteral("async"), QStringLiteral("-user"),
                                                   QStringLiteral("SYSDBA"), db::databaseFileInFolder(target.folder)});
    }
}

// A site whose database files the tests copy. ctest builds one plain and one
// demo site per run with "pendrel init" (PENDREL_TEST_GOLDEN_SITES); a test
// program started on its own builds them once in a temporary folder.
class GoldenSite {
public:
    explicit GoldenSite(bool demo)
    {
        const QString prebuilt = qEnvironmentVariable("PENDREL_TEST_GOLDEN_SITES");
        const QString folder = prebuilt + (demo ? QStringLiteral("/demo/") : QStringLiteral("/plain/"));
        // The prebuilt folder is used only when the variable is set and its global database exists
        // there, e.g. "/g" with demo checks "/g/demo/data/global/database.fdb"; otherwise the site
        // is built here.
        if (!prebuilt.isEmpty() && QFile::exists(folder + QStringLiteral("data/global/database.fdb"))) {
            m_root = folder;
            return;
        }
        // The TempSite is kept in m_built so its folder and files outlive the constructor, since
        // m_root points into it.
        m_built = std::make_unique<TempSite>(demo);
        MessageLog messages(m_pump);
        RecordingOperator op;
        // The modules borrow the member clock and pump plus the local log and operator; all
        // connections are closed before gfix runs and before any file is copied from this site.
        db::DataModules modules(m_built->paths(), m_clock, m_pump, messages, op, QStringLiteral("golden:"));
        db::createSiteDatabases(m_built->layout(), demo, modules);
        modules.connections().closeAll();
        withoutForcedWrites(m_built->layout(), demo);
        m_root = m_built->root();
    }
    const QString& root() const { return m_root; }

private:
    QString m_root;
    std::unique_ptr<TempSite> m_built;
    FakeClock m_clock;
    ScriptedEventPump m_pump;
};

const GoldenSite& golden(bool demo)
{
    // Keyed by the demo flag, so there are at most two golden sites; each is built on first
    // request and kept until the program exits.
    static std::map<bool, std::unique_ptr<GoldenSite>> sites;
    auto& site = sites[demo];
    if (!site)
        site = std::make_unique<GoldenSite>(demo);
    return *site;
}

void copyDatabases(const QString& fromRoot, const TempSite& to, bool demo)
{
    for (const db::SiteDatabase& target : db::siteDatabases(to.layout(), demo)) {
        const QString file = db::databaseFileInFolder(target.folder);
        // The source is the target path with the new site's root swapped for the golden one, e.g.
        // root "/t/a/" and file "/t/a/data/global/database.fdb" give fromRoot +
        // "data/global/database.fdb", so fromRoot must end in a separator.
        const QString source = fromRoot + file.mid(to.root().size());
        // QFile::copy does not overwrite an existing file, so the target is removed first.
        QFile::remove(file);
        if (!QFile::copy(source, file))
            throw std::runtime_error("cannot copy a test database to " + file.toStdString());
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup);
    }
}

// The copied list still names the golden site's folders.
void repointDatabaseList(DbSite& site, bool demo)
{
    // Only employee databases have entries to repoint; the same connection name is configured
    // again on each pass and closed once after the loop.
    for (const db::SiteDatabase& employee : db::siteDatabases(site.site.layout(), demo)) {
        if (employee.kind != db::DatabaseKind::Employee)
            continue;
        const QString file = db::databaseFileInFolder(site.site.layout().dblistFolder());
        db::ConnectionTarget target{file, false, QStringLiteral("SYSDBA"), {}, false};
        site.modules.connections().configure(QStringLiteral("test-dblist"), target);
        QSqlQuery query(site.modules.connections().database(QStringLiteral("test-dblist")));
        // Names are compared in upper case on both sides, so the list's spelling of a name does
        // not matter.
        query.prepare(QStringLiteral("UPDATE DBList SET Location = ? WHERE UPPER(Name) = ?"));
        query.addBindValue(employee.folder);
        query.addBindValue(employee.name.toUpper());
        if (!query.exec())
            throw std::runtime_error("cannot repoint the test database list");
    }
    site.modules.connections().close(QStringLiteral("test-dblist"));
}

} // namespace

DbSite::DbSite(bool demo)
    : site(demo), modules(site.paths(), clock, pump, messages, operatorInterface)
{
    // The copy has to come first, because repointing and configuring the connections open the
    // copied files.
    copyDatabases(golden(demo).root(), site, demo);
    // What "pendrel init" leaves in global.ini after bringing the databases up to date.
    IniFile global = site.paths().globalIni();
    for (const char* key : {"7", "8", "10", "11", "12"})
        global.writeBool(QStringLiteral("Update"), QString::fromLatin1(key), false);
    global.writeBool(QStringLiteral("main"), QStringLiteral("addstafftoPin"), true);
    repointDatabaseList(*this, demo);
    modules.configureConnections();
    modules.nameAuditLog();
}

// Connections are closed before the members, including the temporary site, are destroyed.
DbSite::~DbSite() { modules.connections().closeAll(); }

QVariant DbSite::scalar(const QString& connection, const QString& sql, const QVariantList& values)
{
    QSqlQuery query(database(connection));
    query.prepare(sql);
    for (const QVariant& value : values)
        query.addBindValue(value);
    // ADD_FAILURE lets the test go on; the caller gets a null QVariant.
    if (!query.exec()) {
        ADD_FAILURE() << sql.toStdString() << ": " << query.lastError().text().toStdString();
        return {};
    }
    // A query with no rows also gives a null QVariant, the same as a failed one.
    return query.next() ? query.value(0) : QVariant();
}

void DbSite::exec(const QString& connection, const QString& sql, const QVariantList& values)
{
    QSqlQuery query(database(connection));
    query.prepare(sql);
    for (const QVariant& value : values)
        query.addBindValue(value);
    if (!query.exec())
        ADD_FAILURE() << sql.toStdString() << ": " << query.lastError().text().toStdString();
}

} // namespace pendrel::testing
