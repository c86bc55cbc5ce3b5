#pragma once

#include "CommitJournal.h"
#include "Connections.h"
#include "JobGate.h"
#include "TableInfo.h"
#include "app/AuditLog.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <functional>
#include <initializer_list>

namespace pendrel {
class Clock;
class EventPump;
class MessageLog;
class Operator;
class SitePaths;
} // namespace pendrel

namespace pendrel::db {

class Dataset;

// The application-wide database state: the named connections, the audit log
// every applied change is recorded in, and the operator and product names
// those records carry. Created once at start-up and kept until exit.
class DataModules {
public:
    DataModules(const SitePaths& paths, const Clock& clock, EventPump& pump, MessageLog& messages,
                Operator& operatorInterface, QString connectionPrefix = {});
    ~DataModules();

    const SitePaths& paths() const { return m_paths; }
    const Clock& clock() const { return m_clock; }
    EventPump& pump() { return m_pump; }
    MessageLog& messages() { return m_messages; }
    Operator& operatorInterface() { return m_operator; }
    Connections& connections() { return m_connections; }
    TLogFile& auditLog() { return m_auditLog; }
    CommitJournal& commitJournal() { return m_commitJournal; }
    // Keeps the writing timer jobs out of the transactions other jobs hold open.
    JobGate& jobGate() { return m_jobGate; }
    // A point where pending events may run, once a job's transaction has
    // ended: the jobs that waited for it run first.
    void pumpEvents();

    QString currentUser;
    QString product = QStringLiteral("Data Centre");
    // The employee details' master query; OpenEmployeeDatabase replaces it so
    // that it reads the department and pay columns the site has chosen.
    QString masterQuerySql = QStringLiteral("select * from master where staffno = :empno");
    // Told of each action item written, with its error number (0: a notice
    // such as a start or stop), for a journal that marks errors.
    std::function<void(const QString& message, int solutionNumber)> actionItemWritten;
    // Settings refused this run and already reported in the message log.
    QSet<QString> refusedSettingsReported;

    // Points every connection at the databases the INI files name (nothing
    // is opened). A failure to read the central settings goes to the message log.
    void configureConnections();
    // Names today's audit log, creating its folder.
    void nameAuditLog();

    QSqlDatabase database(const QString& connectionName) { return m_connections.database(connectionName); }
    // The columns of a table, read once per database. Throws Error.
    const TableInfo& tableInfo(const QString& connectionName, const QString& table);
    void forgetTableInfo(const QString& connectionName);

    // Writes the pending changes of the datasets (all on this connection) in
    // one transaction, one audit record per applied row, then appends the
    // records to the audit log. On failure the transaction is rolled back,
    // the queued records are dropped, the failing dataset's changes are
    // cancelled (the others keep theirs) and the Error is passed on.
    void ApplyAndLog(const QString& connectionName, std::initializer_list<Dataset*> datasets);

    // The next value of a counter column of the one-row table SYSNO. A busy
    // or failing row is tried again every 100 ms; after 51 failures the last
    // error goes to kelerror.ini and a random number is returned.
    int NextSystemNumber(const QString& counter = QStringLiteral("iUnique"));

private:
    const SitePaths& m_paths;
    const Clock& m_clock;
    EventPump& m_pump;
    MessageLog& m_messages;
    Operator& m_operator;
    Connections m_connections;
    JobGate m_jobGate{m_connections};
    TLogFile m_auditLog;
    // After the audit log: gone before it, while the connections are open.
    CommitJournal m_commitJournal;
    QHash<QString, TableInfo> m_tableInfo; // key: connection, database, table
    TableInfo m_missingTable;
    inline static const QString SystemNumberConnection = QStringLiteral("Global-Work keys");
};

} // namespace pendrel::db
