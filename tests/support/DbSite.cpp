#include "DbSite.h"

#include "app/TextFiles.h"
#include "db/Connections.h"
#include "db/SiteDatabases.h"

#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <stdexcept>

namespace pendrel::testing {

namespace {

// A site built once per program and kind, whose database files are copied.
class GoldenSite {
public:
    explicit GoldenSite(bool demo) : m_site(demo)
    {
        MessageLog messages(m_pump);
        RecordingOperator op;
        db::DataModules modules(m_site.paths(), m_clock, m_pump, messages, op, QStringLiteral("golden:"));
        db::createSiteDatabases(m_site.layout(), demo, modules);
    }
    const TempSite& site() const { return m_site; }

private:
    TempSite m_site;
    FakeClock m_clock;
    ScriptedEventPump m_pump;
};

const GoldenSite& golden(bool demo)
{
    static std::map<bool, std::unique_ptr<GoldenSite>> sites;
    auto& site = sites[demo];
    if (!site)
        site = std::make_unique<GoldenSite>(demo);
    return *site;
}

void copyDatabases(const TempSite& from, const TempSite& to, bool demo)
{
    for (const db::SiteDatabase& source : db::siteDatabases(from.layout(), demo)) {
        const QString target = db::databaseFileInFolder(to.root() + source.folder.mid(from.root().size()));
        QFile::remove(target);
        if (!QFile::copy(db::databaseFileInFolder(source.folder), target))
            throw std::runtime_error("cannot copy a test database to " + target.toStdString());
    }
}

// The copied list still names the golden site's folders.
void repointDatabaseList(DbSite& site, bool demo)
{
    for (const db::SiteDatabase& employee : db::siteDatabases(site.site.layout(), demo)) {
        if (employee.kind != db::DatabaseKind::Employee)
            continue;
        const QString file = db::databaseFileInFolder(site.site.layout().dblistFolder());
        db::ConnectionTarget target{file, false, QStringLiteral("SYSDBA"), {}, false};
        site.modules.connections().configure(QStringLiteral("test-dblist"), target);
        QSqlQuery query(site.modules.connections().database(QStringLiteral("test-dblist")));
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
    const GoldenSite& source = golden(demo);
    copyDatabases(source.site(), site, demo);
    // What "pendrel init" leaves in global.ini after bringing the databases up to date.
    IniFile global = site.paths().globalIni();
    for (const char* key : {"7", "8", "10", "11", "12"})
        global.writeBool(QStringLiteral("Update"), QString::fromLatin1(key), false);
    global.writeBool(QStringLiteral("main"), QStringLiteral("addstafftoPin"), true);
    repointDatabaseList(*this, demo);
    modules.configureConnections();
    modules.nameAuditLog();
}

DbSite::~DbSite() { modules.connections().closeAll(); }

QVariant DbSite::scalar(const QString& connection, const QString& sql, const QVariantList& values)
{
    QSqlQuery query(database(connection));
    query.prepare(sql);
    for (const QVariant& value : values)
        query.addBindValue(value);
    if (!query.exec()) {
        ADD_FAILURE() << sql.toStdString() << ": " << query.lastError().text().toStdString();
        return {};
    }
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
