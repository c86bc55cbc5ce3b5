#pragma once

#include "ActionItems.h"
#include "Dataset.h"
#include "app/AuditLog.h"

#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariantList>
#include <QString>
#include <initializer_list>
#include <vector>

namespace pendrel::db {

class DataModules;
class Dataset;
class SystemKeys;

// One transaction on one connection in which a job writes its bookings:
// every read and every applied change of a booking happens inside it, with
// one audit record per applied row (the rules of ApplyAndLog). A job may
// group several bookings in one transaction: each booking runs inside a
// savepoint, so a failing booking is rolled back alone (its rows and its
// audit records) while the others are committed. Nothing is visible to
// other connections, and no audit record reaches the log file, before
// commit(). A unit of work that is destroyed without commit() rolls back.
class UnitOfWork {
public:
    // Starts the transaction. Throws Error.
    UnitOfWork(DataModules& modules, QString connectionName);
    ~UnitOfWork();
    UnitOfWork(const UnitOfWork&) = delete;
    UnitOfWork& operator=(const UnitOfWork&) = delete;

    const QString& connectionName() const { return m_connection; }
    // Statements prepared on the transaction's connection, for the datasets
    // that read and write in it; left with the connection when the
    // transaction ends, for the next one on it.
    StatementCache* statements() { return &m_statements; }
    bool isOpen() const { return m_open; }
    // The connection of the open transaction (invalid when none is open).
    QSqlDatabase database() const { return m_db; }
    // A statement prepared once in this transaction on its connection, its
    // values bound in order and run. Throws Error.
    QSqlQuery& run(const QString& sql, const QVariantList& values = {});

    // A booking inside the transaction: begin sets a savepoint; end keeps
    // what the booking wrote; fail rolls back to the savepoint and drops the
    // audit records queued since. Bookings nest (a clocking that books
    // hours through the engine): each level has a savepoint of its own, and
    // only the outermost counts as a booking. Throw Error.
    void beginBooking();
    void endBooking();
    void failBooking();
    bool inBooking() const { return !m_bookingMarks.empty(); }
    // Bookings kept since the last commit.
    int bookingsSinceCommit() const { return m_bookings; }

    // Writes the pending changes of the datasets (all on this connection)
    // inside the transaction, queuing one audit record per applied row. A
    // failure cancels the failing dataset's changes and is passed on; the
    // caller rolls back the booking or the whole unit. Throws Error.
    void apply(std::initializer_list<Dataset*> datasets);
    void apply(const QList<Dataset*>& datasets);

    // Commits and appends the audit records to the log file; records that
    // cannot be written stay queued for the next commit and the failure goes
    // to the message log (the rows are committed). (The datasets of a
    // unit of work are read for it and dropped after it, so they are not
    // marked as written). The unit stays usable: the next
    // statement starts a new transaction. Throws Error.
    void commit();
    // Rolls everything back since the last commit; the queued audit records go.
    void rollback();

    // Action items the next commit raises: journaled with its audit records
    // before it and written right after it (their keys from keys), so that
    // they are written once if it commits and never if it does not. They
    // go with a rollback. deleteOld: the acted-on old items are cleaned first.
    void raiseAfterCommit(const QList<ActionItemRow>& items, SystemKeys& keys, bool deleteOld);

private:
    void begin();
    // Writes the items raised for the commit; whether there were any and they were written.
    bool writeRaisedItems();
    void exec(const QString& statement);
    void leaveStatements();
    QString savepointName() const;

    DataModules& m_modules;
    // The unit's own audit records, apart from the log's queue: another
    // apply that flushes the log meanwhile neither writes them before the
    // commit nor moves the marks a rolled-back booking drops them from.
    TLogFile m_log;
    QString m_connection;
    // The connection the open transaction began on: a name whose database
    // changes meanwhile (several employee databases held open by one job)
    // still commits the transaction where it began.
    QSqlDatabase m_db;
    StatementCache m_statements;
    bool m_open = false;
    int m_bookings = 0;
    // The audit mark of each open booking level, outermost first.
    std::vector<qsizetype> m_bookingMarks;
    QList<ActionItemRow> m_items;
    SystemKeys* m_itemKeys = nullptr;
    bool m_deleteOldItems = false;
};

} // namespace pendrel::db
