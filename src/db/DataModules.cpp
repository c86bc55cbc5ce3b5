/*
 * Holds the process's database state and runs its two ordered write paths. ApplyAndLog writes
 * datasets in one transaction, journals the audit records it queued before committing, reports the
 * outcome to the commit journal, then flushes the log. The journal learns of flushes through the
 * audit log's OnFlushed hook, set in the constructor. NextSystemNumber takes keys from SYSNO in
 * short transactions on a connection of its own.
 */
#include "DataModules.h"

#include "Dataset.h"
#include "SchemaQueries.h"
#include "app/Clock.h"
#include "app/Error.h"
#include "app/EventPump.h"
#include "app/MessageLog.h"
#include "app/SitePaths.h"
#include "app/TextFiles.h"

#include <QRandomGenerator>
#include <cmath>
#include <QSqlError>
#include <QSqlQuery>

namespace pendrel::db {

DataModules::DataModules(const SitePaths& paths, const Clock& clock, EventPump& pump, MessageLog& messages,
                         Operator& operatorInterface, QString connectionPrefix)
    : m_paths(paths), m_clock(clock), m_pump(pump), m_messages(messages), m_operator(operatorInterface),
      m_connections(std::move(connectionPrefix)),
      m_auditLog(clock), m_commitJournal(*this)
{
    m_auditLog.OnFlushed = [this] { m_commitJournal.auditLogFlushed(); };
    m_jobGate.report = [this](const QString& text) { m_messages.LogMessage(text); };
}

void DataModules::pumpEvents()
{
    m_jobGate.runWaiting();
    m_pump.pumpEvents();
}

DataModules::~DataModules() = default;

void DataModules::configureConnections()
{
    const ConnectionSettings settings(m_paths);
    try {
        m_connections.configure(connection::GlobalWork, settings.globalWork());
        // Template starts at Global-Work's database. A failure skips the configure calls after it;
        // the web settings are tried separately so they are still set.
        m_connections.configure(connection::Template, settings.globalWork());
        m_connections.configure(connection::Personnel, settings.personnel());
        m_connections.configure(connection::Central, settings.central());
    } catch (const Error& error) {
        m_messages.LogMessage(error.message() + QStringLiteral(" unable to connect central server"));
    }
    try {
        if (m_paths.quintelIni().readBool(QStringLiteral("web"), QStringLiteral("Used"), false))
            m_connections.configure(connection::Web, settings.web());
    } catch (const Error& error) {
        m_messages.LogMessage(error.message());
    }
}

void DataModules::nameAuditLog()
{
    const DateTime now = m_clock.now();
    ensureFolder(m_paths.timeDataFolder());
    m_auditLog.setLogFileName(m_paths.auditLogFile(now));
}

const TableInfo& DataModules::tableInfo(const QString& connectionName, const QString& table)
{
    // The database name is part of the key, so a repointed connection reads its columns anew; the
    // newlines keep the parts from running together.
    const QString key = connectionName + u'\n' + m_connections.target(connectionName).databaseName + u'\n' + table.toUpper();
    auto it = m_tableInfo.find(key);
    if (it == m_tableInfo.end()) {
        QSqlDatabase db = database(connectionName);
        TableInfo info = readTableInfo(db, table);
        if (!info.exists())
            return m_missingTable = info; // not cached: the table may be created later
        it = m_tableInfo.insert(key, info);
    }
    return *it;
}

void DataModules::forgetTableInfo(const QString& connectionName)
{
    for (auto it = m_tableInfo.begin(); it != m_tableInfo.end();) {
        // Matching the name plus its newline keeps a name from clearing the entries of longer
        // names it prefixes.
        if (it.key().startsWith(connectionName + u'\n'))
            it = m_tableInfo.erase(it);
        else
            ++it;
    }
}

void DataModules::ApplyAndLog(const QString& connectionName, std::initializer_list<Dataset*> datasets)
{
    for (Dataset* dataset : datasets)
        dataset->postPending();
    QSqlDatabase db = database(connectionName);
    m_commitJournal.prepare(db);
    if (!db.transaction())
        throw Error(db.lastError().text());
    // Records still queued belong to changes committed earlier (their flush
    // failed): a failure of this apply drops only its own records.
    const qsizetype queuedBefore = m_auditLog.pendingCount();
    Dataset* current = nullptr;
    QString ticket;
    StatementCache statements = m_connections.takeStatements(db.connectionName());
    const auto leaveStatements = [&] { m_connections.leaveStatements(db.connectionName(), std::move(statements)); };
    try {
        for (Dataset* dataset : datasets) {
            current = dataset;
            dataset->applyUpdates(db, m_auditLog, currentUser, product);
        }
        current = nullptr;
        // Example: 3 records left from a failed flush plus 2 from this apply give mid(3), the 2
        // new ones; the catch likewise drops from index 3, keeping the earlier 3.
        ticket = m_commitJournal.beforeCommit(db, statements, m_auditLog.queuedRecords().mid(queuedBefore), {});
        if (!db.commit())
            throw Error(db.lastError().text());
        leaveStatements();
    } catch (...) {
        // ticket is empty when the failure came before beforeCommit. Only the dataset that was
        // applying is cancelled.
        m_commitJournal.commitFailed(ticket);
        db.rollback();
        leaveStatements();
        m_auditLog.discardQueueFrom(queuedBefore);
        if (current)
            current->cancelUpdates();
        throw;
    }
    // Only after a successful commit are the updates made final, waiting jobs run and the records
    // flushed.
    m_commitJournal.committed(ticket);
    for (Dataset* dataset : datasets)
        dataset->commitUpdates();
    pumpEvents();
    m_auditLog.FlushLog();
}

namespace {

int incrementCounter(QSqlDatabase& db, const QString& counter)
{
    // The name is pasted into the SQL text, so it must be a plain SQL name.
    if (!isPlainSqlName(counter))
        throw Error(QStringLiteral("\"%1\" is not a counter name").arg(counter));
    if (!db.transaction())
        throw Error(db.lastError().text());
    QSqlQuery query(db);
    // A null counter counts from 0, so its first value is 1; RETURNING yields the new value in the
    // same statement.
    const QString sql = QStringLiteral("UPDATE SYSNO SET %1 = COALESCE(%1, 0) + 1 RETURNING %1").arg(counter);
    if (!query.exec(sql) || !query.next()) {
        // An exec that succeeds with no row means SYSNO is empty, which carries no SQL error text.
        const QString text = query.lastError().isValid() ? query.lastError().text() : QStringLiteral("SYSNO has no row");
        query.finish();
        db.rollback();
        throw Error(text);
    }
    const int value = query.value(0).toInt();
    query.finish();
    if (!db.commit())
        throw Error(db.lastError().text());
    return value;
}

} // namespace

int DataModules::NextSystemNumber(const QString& counter)
{
    // Keys are taken on a connection of their own, so that a transaction
    // open on Global-Work (an apply in progress) neither blocks nor holds them.
    m_connections.configure(SystemNumberConnection, m_connections.target(connection::GlobalWork));
    QString lastError;
    // failures runs 0 through 50: 51 tries, each failure sleeping 100 ms, about 5 s in all.
    for (int failures = 0; failures <= 50;) {
        try {
            QSqlDatabase db = database(SystemNumberConnection);
            return incrementCounter(db, counter);
        } catch (const Error& error) {
            lastError = error.message();
            ++failures;
            m_pump.sleep(100); // nothing else may run in the middle of taking a key
        }
    }
    const DateTime now = m_clock.now();
    try {
        m_paths.programIni(QStringLiteral("kelerror.ini")).writeString(now.format(u"dd/mm/yyyy hh:ss"),
                                                                       QStringLiteral("problem"), lastError);
    } catch (const Error& error) {
        m_messages.LogMessage(error.message());
    }
    // The fallback is seeded from the current time in milliseconds and lies in 0 to 9,999,999.
    QRandomGenerator random(quint32(std::llround(now.days() * DateTime::MsecsPerDay)));
    return int(random.bounded(10'000'000));
}

} // namespace pendrel::db
