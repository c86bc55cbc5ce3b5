// The connection and dataset code against a Firebird server, the way a site
// whose database type is not STANDARD runs. scripts/firebird-test-server
// starts the server on 127.0.0.1 (make test does it).
#include "app/IniFile.h"
#include "app/MessageLog.h"
#include "db/DataModules.h"
#include "db/Connections.h"
#include "db/DatabaseFile.h"
#include "db/Dataset.h"
#include "db/Schema.h"
#include "db/SchemaQueries.h"
#include "support/FakeClock.h"
#include "support/RecordingOperator.h"
#include "support/TempSite.h"

#include <QSqlQuery>
#include <QTcpSocket>
#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::db;
using namespace pendrel::testing;

namespace {

QString serverHost() { return qEnvironmentVariable("PENDREL_TEST_SERVER", QStringLiteral("127.0.0.1")); }

bool serverListening()
{
    QTcpSocket socket;
    socket.connectToHost(serverHost(), 3050);
    return socket.waitForConnected(2000);
}

} // namespace

TEST(ServerConnection, ConnectionsAndDatasetsWorkOnAServerDatabase)
{
    ASSERT_TRUE(serverListening()) << "no Firebird server on " << serverHost().toStdString()
                                   << ":3050; start it with scripts/firebird-test-server start";
    TempSite site;
    const QString serverName = serverHost() + u':' + site.path(QStringLiteral("data/global/server.fdb"));
    createDatabaseFile(serverName, QStringLiteral("hjplejs"), QStringLiteral("lanbofi"));

    IniFile kelvra = site.paths().kelvraIni();
    kelvra.writeString(QStringLiteral("Database"), QStringLiteral("Type"), QStringLiteral("intrbase"));
    kelvra.writeString(QStringLiteral("PROGRAM"), QStringLiteral("GlobalSystemFile"), serverName);

    FakeClock clock(*DateTime::fromDateAndTime(2024, 3, 5, 9, 0));
    ScriptedEventPump pump;
    MessageLog messages(pump);
    RecordingOperator op;
    DataModules modules(site.paths(), clock, pump, messages, op, QStringLiteral("server:"));
    modules.configureConnections();
    modules.nameAuditLog();
    const ConnectionTarget target = modules.connections().target(connection::GlobalWork);
    ASSERT_TRUE(target.server);
    EXPECT_EQ(target.user, QStringLiteral("hjplejs"));

    QSqlDatabase db = modules.database(connection::GlobalWork);
    for (const QString& statement : schemaStatements(DatabaseKind::GlobalWork))
        ASSERT_TRUE(QSqlQuery(db).exec(statement)) << statement.toStdString();
    EXPECT_TRUE(TableExists(db, QStringLiteral("sysno")));

    const int first = modules.NextSystemNumber();
    EXPECT_EQ(modules.NextSystemNumber(), first + 1);

    Dataset events(modules, connection::GlobalWork, QStringLiteral("dmGlobal"), QStringLiteral("qryMessages"),
                   QStringLiteral("select * from messages"), QStringLiteral("messages"), {QStringLiteral("IKEY")});
    events.open();
    const int row = events.appendRow();
    events.setValue(row, QStringLiteral("IKEY"), 1003);
    events.setValue(row, QStringLiteral("MESSAGEEN"), QStringLiteral("Error in Create week"));
    modules.ApplyAndLog(connection::GlobalWork, {&events});
    QSqlQuery check(db);
    ASSERT_TRUE(check.exec(QStringLiteral("select MESSAGEEN from messages where IKEY = 1003")));
    ASSERT_TRUE(check.next());
    EXPECT_EQ(check.value(0).toString(), QStringLiteral("Error in Create week"));
    check.finish();
    EXPECT_EQ(modules.auditLog().pendingCount(), 0);
    modules.connections().closeAll();
}
