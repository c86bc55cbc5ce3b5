#pragma once

// What a commit leaves to do once its transaction is committed (its audit
// records appended to the day's audit log, the action items it raises
// written) is journaled before the commit, so that a process killed between
// the commit and the rest loses none of it and a rolled-back commit adds
// none of it.
//
// Each process keeps a journal file of its own in the program folder
// (journal/commits-<pid>-<n>.jnl), locked while it lives. Before a commit it
// appends the ticket of the commit (the database, the audit log's file
// name, the audit records as stored, the action items) and inserts the
// ticket's mark row (COMMIT_MARKS) in the committing transaction; once the
// records are in the audit log and the items written it appends "done".
// At start-up the journals of processes that have ended are settled: a
// ticket without "done" whose mark is in its database committed, and what
// of it is missing is written (audit records not found in the log, items
// not found in ACTITEMS), once; a ticket without its mark never committed
// and is dropped. Marks of finished tickets are deleted with the next commit
// on their database and when the process ends; a process that cannot
// delete them all keeps its journal, and the settling deletes every mark
// of a journal it settles.

#include "ActionItems.h"
#include "Connections.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace pendrel {
class Journal;
}

namespace pendrel::db {

class DataModules;

class CommitJournal {
public:
    explicit CommitJournal(DataModules& modules);
    ~CommitJournal();
    CommitJournal(const CommitJournal&) = delete;
    CommitJournal& operator=(const CommitJournal&) = delete;

    // Creates the mark table of a database when it has none. Called before
    // a transaction begins on the connection (a table created inside a
    // transaction cannot be used in it). A failure goes to the message log,
    // and commits on that database are not journaled.
    void prepare(QSqlDatabase database);

    // A commit about to happen on database (its transaction open) with
    // these audit records (as stored) and the action items to raise after
    // it: the mark is inserted in the transaction and the ticket journaled.
    // Returns the ticket, empty when there is nothing to journal. The
    // statements are the transaction's. Throws Error (the caller rolls back).
    QString beforeCommit(QSqlDatabase database, StatementCache& statements, const QList<QByteArray>& records,
                         const QList<ActionItemRow>& items);
    // The commit failed: whether it happened is decided by the settling of
    // a later start-up.
    void commitFailed(const QString& ticket);
    // The commit happened.
    void committed(const QString& ticket);
    // The ticket's action items are written (when they cannot be, the
    // ticket stays open and the settling of a later start-up writes them).
    void itemsWritten(const QString& ticket);
    // The audit log has written every record it had queued.
    void auditLogFlushed();

    // Called between a commit and what follows it (tests stop the process there).
    std::function<void()> afterCommit;

    // Settles the journals of the processes that have ended. What it does
    // and what it cannot goes to the message log; a journal whose database
    // does not open is kept for the next start-up.
    void settleEndedProcesses();

    // The folder of the journals.
    static QString folder(const QString& programFolder);

private:
    struct Ticket {
        QString database;
        bool flushed = false;
        bool itemsWritten = false;
        bool committed = false;
        QStringList marksDeleted; // marks of done tickets this commit deletes
    };
    Journal& journal();
    void finishIfDone(const QString& ticket);
    bool settleFile(const QString& fileName);
    // An open connection to the database, for statements outside any transaction.
    std::optional<QSqlDatabase> openConnectionTo(const QString& database);
    // The journal's own connection, pointed at the database. Throws Error.
    QSqlDatabase settleConnection(const QString& database);

    DataModules& m_modules;
    std::unique_ptr<Journal> m_journal;
    QString m_stem; // the journal's name, the first part of its tickets
    int m_counter = 0;
    QHash<QString, bool> m_prepared;              // database -> whether it has a mark table
    QHash<QString, QStringList> m_doneMarks;      // database -> marks to delete
    std::map<QString, Ticket> m_tickets;          // open tickets
    QList<QStringList> m_pendingDone;             // "done" lines not yet appended
    bool m_keepFile = false;                      // a commit whose outcome only the settling can tell
};

} // namespace pendrel::db
