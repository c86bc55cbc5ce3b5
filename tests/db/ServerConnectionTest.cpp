// The connection and dataset code against a Firebird server, the way a site
// whose database type is not STANDARD runs. scripts/firebird-test-server
// starts the server on 127.0.0.1 (make test does it).
#include "app/IniFile.h"
#include "app/MessageLog.h"
#include "db/DataModules.h"
#include "db/Connections.h"
#include "db/DatabaseFile.h"
#include "db/NchdWebRepository.h"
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

// The host is read from the PENDREL_TEST_SERVER environment variable and falls back to 127.0.0.1.
// Both tests and the readiness probe call this, so they always point at the same machine.
QString serverHost() { return qEnvironmentVariable("PENDREL_TEST_SERVER", QStringLiteral("127.0.0.1")); }

bool serverListening()
{
    // This is only a TCP connect that waits at most two seconds. It shows that something listens
    // on the port, not that a database answers there.
    QTcpSocket socket;
    socket.connectToHost(serverHost(), 3050);
    return socket.waitForConnected(2000);
}

} // namespace

TEST(ServerConnection, ConnectionsAndDatasetsWorkOnAServerDatabase)
{
    // This asserts rather than skips. With nothing listening, the test stops here with a hint on
    // how to start the server, instead of failing later inside a connect.
    ASSERT_TRUE(serverListening()) << "no Firebird server on " << serverHost().toStdString()
                                   << ":3050; start it with scripts/firebird-test-server start";
    TempSite site;
    // Joining the host and a file path with a colon names a database on the server. The path lies
    // inside the temporary site, and createDatabaseFile makes the empty file under the given user
    // before any connection is configured.
    const QString serverName = serverHost() + u':' + site.path(QStringLiteral("data/global/server.fdb"));
    createDatabaseFile(serverName, QStringLiteral("hjplejs"), QStringLiteral("lanbofi"));

    IniFile kelvra = site.paths().kelvraIni();
    // configureConnections reads these ini values, so they must be written before it runs. The
    // target checks afterwards confirm that GlobalWork came out as a server connection with the
    // creating user.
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

    // The schema is built one statement at a time. A failing statement stops the test and prints
    // its own text.
    QSqlDatabase db = modules.database(connection::GlobalWork);
    for (const QString& statement : schemaStatements(DatabaseKind::GlobalWork))
        ASSERT_TRUE(QSqlQuery(db).exec(statement)) << statement.toStdString();
    EXPECT_TRUE(TableExists(db, QStringLiteral("sysno")));

    // Two calls in a row must differ by one. For example, if the first returns 5, the next must
    // return 6; the sysno table was just created on the server.
    const int first = modules.NextSystemNumber();
    EXPECT_EQ(modules.NextSystemNumber(), first + 1);

    // The dataset is keyed on IKEY. appendRow returns the index of the new row, and setValue fills
    // the columns of that row.
    Dataset events(modules, connection::GlobalWork, QStringLiteral("dmGlobal"), QStringLiteral("qryMessages"),
                   QStringLiteral("select * from messages"), QStringLiteral("messages"), {QStringLiteral("IKEY")});
    events.open();
    const int row = events.appendRow();
    events.setValue(row, QStringLiteral("IKEY"), 1003);
    events.setValue(row, QStringLiteral("MESSAGEEN"), QStringLiteral("Error in Create week"));
    // After ApplyAndLog, a separate query reads the row back to prove it reached the server. The
    // audit log must then hold nothing pending.
    modules.ApplyAndLog(connection::GlobalWork, {&events});
    QSqlQuery check(db);
    ASSERT_TRUE(check.exec(QStringLiteral("select MESSAGEEN from messages where IKEY = 1003")));
    ASSERT_TRUE(check.next());
    EXPECT_EQ(check.value(0).toString(), QStringLiteral("Error in Create week"));
    // finish releases the open result before closeAll, so no active query is left on the
    // connection when it closes.
    check.finish();
    EXPECT_EQ(modules.auditLog().pendingCount(), 0);
    modules.connections().closeAll();
}

// The web database ("PendrelWeb") on the server: with [web] Used its
// connection points at webFile there; the queue and the rota are read, the
// fractions of a WIN1252 cell come through, and a period leaves the queue
// in the transaction that read it.
TEST(ServerConnection, TheWebDatabaseOnAServer)
{
    ASSERT_TRUE(serverListening()) << "no Firebird server on " << serverHost().toStdString()
                                   << ":3050; start it with scripts/firebird-test-server start";
    TempSite site;
    const QString webName = serverHost() + u':' + site.path(QStringLiteral("data/web/server.fdb"));
    createDatabaseFile(webName, QStringLiteral("hjplejs"), QStringLiteral("lanbofi"));
    // Only the database type goes into the kelvra ini. The web database is switched on, and its
    // file is named, in the [web] section of the quintel ini.
    site.paths().kelvraIni().writeString(QStringLiteral("Database"), QStringLiteral("Type"), QStringLiteral("intrbase"));
    IniFile quintel = site.paths().quintelIni();
    quintel.writeBool(QStringLiteral("web"), QStringLiteral("Used"), true);
    quintel.writeString(QStringLiteral("web"), QStringLiteral("webFile"), webName);

    FakeClock clock(*DateTime::fromDateAndTime(2024, 3, 5, 9, 0));
    ScriptedEventPump pump;
    MessageLog messages(pump);
    RecordingOperator op;
    DataModules modules(site.paths(), clock, pump, messages, op, QStringLiteral("server-web:"));
    modules.configureConnections();
    const ConnectionTarget target = modules.connections().target(connection::Web);
    ASSERT_TRUE(target.server);
    // The web target must carry the exact host:path name that was written to webFile.
    EXPECT_EQ(target.databaseName, webName);

    QSqlDatabase db = modules.database(connection::Web);
    for (const QString& statement : schemaStatements(DatabaseKind::Web))
        ASSERT_TRUE(QSqlQuery(db).exec(statement)) << statement.toStdString();
    // The queue row in NCHDWORK starts at midnight on this day and has L5WEEK set, which the
    // repository must report as fiveWeeks. The NCHDHRS row falls one day later, so it lies inside
    // the 35-day read below.
    const QDateTime monday(QDate(2024, 3, 4), QTime(0, 0));
    QSqlQuery insert(db);
    ASSERT_TRUE(insert.prepare(QStringLiteral("insert into NCHDWORK (STAFFNO, DDATE, L5WEEK) values (?, ?, ?)")));
    insert.addBindValue(QStringLiteral("1001"));
    insert.addBindValue(monday);
    insert.addBindValue(true);
    ASSERT_TRUE(insert.exec());
    ASSERT_TRUE(insert.prepare(QStringLiteral("insert into NCHDHRS (STAFFNO, DDATE, IONCALL, A9) values (?, ?, 2, ?)")));
    insert.addBindValue(QStringLiteral("1001"));
    insert.addBindValue(monday.addDays(1));
    // The value written into A9 is two one-half characters followed by 'c'. These are the fraction
    // characters that the WIN1252 column must carry through.
    insert.addBindValue(QStringLiteral("\u00BD\u00BDc"));
    ASSERT_TRUE(insert.exec());

    NchdWebRepository web(modules);
    const std::vector<NchdQueueRow> periods = web.queuedPeriods();
    ASSERT_EQ(periods.size(), 1u);
    EXPECT_TRUE(periods[0].fiveWeeks);
    // The check, the read, the removal and the commit all run in one transaction opened by begin.
    // Only after commit must a fresh queuedPeriods come back empty.
    web.begin();
    ASSERT_TRUE(web.isQueued(periods[0]));
    const std::vector<NchdRotaRow> rows = web.rotaRows(QStringLiteral("1001"), periods[0].date, 35);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].onCall, 2.0);
    // The cell is taken as UTF-8 bytes and trimmed before comparing, so padding in the stored cell
    // does not count. Index 9 is compared against what went into A9.
    EXPECT_EQ(QString::fromUtf8(rows[0].cells[9]).trimmed(), QStringLiteral("\u00BD\u00BDc"));
    web.removeQueued(periods[0]);
    web.commit();
    EXPECT_TRUE(web.queuedPeriods().empty());
}
