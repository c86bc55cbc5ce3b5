/*
 * Runs one database transaction for a job's bookings. begin() opens the transaction and borrows
 * the statements prepared on the connection. run() and apply() write inside it, and each booking's
 * savepoint lets it be kept or undone alone. commit() journals the audit records and raised items
 * before committing, then hands the statements back to the connection, moves the audit records to
 * the site's audit log and writes the items. After commit() or rollback(), the next statement or
 * booking opens a fresh transaction.
 */
#include "UnitOfWork.h"

#include "DataModules.h"
#include "Dataset.h"
#include "CommitJournal.h"
#include "app/Error.h"
#include "app/EventPump.h"
#include "app/MessageLog.h"

#include <QSqlError>
#include <QSqlQuery>
#include <utility>

namespace pendrel::db {

UnitOfWork::UnitOfWork(DataModules& modules, QString connectionName)
    : m_modules(modules), m_log(modules.clock()), m_connection(std::move(connectionName))
{
    begin();
}

UnitOfWork::~UnitOfWork()
{
    if (m_open)
        rollback();
}

void UnitOfWork::begin()
{
    QSqlDatabase db = m_modules.database(m_connection);
    // The journal is prepared before the transaction opens. When transaction() fails, nothing
    // below runs and the unit stays closed.
    m_modules.commitJournal().prepare(db);
    if (!db.transaction())
        throw Error(db.lastError().text());
    m_db = db;
    // What was prepared before on this connection runs in this transaction too.
    m_statements = m_modules.connections().takeStatements(db.connectionName());
    m_open = true;
    m_modules.jobGate().transactionBegan();
    m_bookings = 0;
    m_log.OnLogged = m_modules.auditLog().OnLogged;
}

void UnitOfWork::exec(const QString& statement)
{
    runPrepared(m_statements, m_db, statement);
}

QSqlQuery& UnitOfWork::run(const QString& sql, const QVariantList& values)
{
    // After commit() or rollback() the unit is closed, so the next statement opens a new
    // transaction here.
    if (!m_open)
        begin();
    return runPrepared(m_statements, m_db, sql, values);
}

// Called after the push in beginBooking() and before the pop elsewhere, so both see the same size.
// The first level is BOOKING1 and a nested one is BOOKING2.
QString UnitOfWork::savepointName() const
{
    // One name per level serves every booking: a level's savepoint is released before the next is set.
    return QStringLiteral("BOOKING") + QString::number(m_bookingMarks.size());
}

void UnitOfWork::beginBooking()
{
    if (!m_open)
        begin();
    // The length of the audit queue now; failBooking() drops the records queued after this mark.
    m_bookingMarks.push_back(m_log.pendingCount());
    try {
        exec(QStringLiteral("SAVEPOINT ") + savepointName());
    } catch (...) {
        // The level is undone when its savepoint could not be set, so the marks still match the
        // savepoints that exist.
        m_bookingMarks.pop_back();
        throw;
    }
}

void UnitOfWork::endBooking()
{
    if (m_bookingMarks.empty())
        return;
    const QString name = savepointName();
    m_bookingMarks.pop_back();
    exec(QStringLiteral("RELEASE SAVEPOINT ") + name);
    if (m_bookingMarks.empty())
        ++m_bookings;
}

void UnitOfWork::failBooking()
{
    if (m_bookingMarks.empty())
        return;
    const QString name = savepointName();
    // The audit records of this booking, nested levels included, are dropped before its savepoint
    // is rolled back.
    m_log.discardQueueFrom(m_bookingMarks.back());
    m_bookingMarks.pop_back();
    try {
        exec(QStringLiteral("ROLLBACK TO SAVEPOINT ") + name);
        exec(QStringLiteral("RELEASE SAVEPOINT ") + name);
    } catch (const Error&) {
        // Without its savepoint the transaction cannot keep the others' work apart.
        rollback();
        throw;
    }
}

void UnitOfWork::apply(std::initializer_list<Dataset*> datasets) { apply(QList<Dataset*>(datasets)); }

void UnitOfWork::apply(const QList<Dataset*>& datasets)
{
    if (!m_open)
        begin();
    for (Dataset* dataset : datasets)
        dataset->postPending();
    QSqlDatabase db = m_db;
    for (Dataset* dataset : datasets) {
        dataset->setStatementCache(&m_statements);
        try {
            dataset->applyUpdates(db, m_log, m_modules.currentUser, m_modules.product);
        } catch (...) {
            // Datasets applied before the failing one stay written in the transaction until the
            // caller rolls back.
            dataset->cancelUpdates();
            throw;
        }
    }
}

void UnitOfWork::commit()
{
    while (inBooking())
        endBooking();
    if (!m_open) {
        writeRaisedItems(); // nothing to commit them with
        return;
    }
    CommitJournal& journal = m_modules.commitJournal();
    QString ticket;
    try {
        ticket = journal.beforeCommit(m_db, m_statements, m_log.queuedRecords(), m_items);
    } catch (const Error&) {
        rollback();
        throw;
    }
    if (!m_db.commit()) {
        // The error text is read before rollback() touches the same connection.
        const QString text = m_db.lastError().text();
        journal.commitFailed(ticket);
        rollback();
        throw Error(text);
    }
    m_open = false;
    leaveStatements();
    m_db = QSqlDatabase();
    m_bookings = 0;
    m_modules.jobGate().transactionEnded();
    // The journal hears of the commit only after the transaction has ended. itemsWritten() follows
    // only when there were items and they were written.
    journal.committed(ticket);
    // The records go through the site's audit log: when they cannot be
    // written now (a full disk), they wait there for its next flush instead
    // of going with this unit.
    try {
        m_modules.auditLog().takeQueue(m_log);
        m_modules.auditLog().FlushLog();
    } catch (const Error& error) {
        m_modules.messages().LogMessage(error.message());
    }
    if (writeRaisedItems())
        journal.itemsWritten(ticket);
    m_modules.pumpEvents();
}

void UnitOfWork::leaveStatements()
{
    m_modules.connections().leaveStatements(m_db.connectionName(), std::exchange(m_statements, {}));
}

bool UnitOfWork::writeRaisedItems()
{
    // The items and the delete flag are cleared before writing, so a failed write is not repeated
    // by the next commit.
    const QList<ActionItemRow> items = std::exchange(m_items, {});
    const bool deleteOld = std::exchange(m_deleteOldItems, false);
    return !items.isEmpty() && AddActionItems(m_modules, *m_itemKeys, items, deleteOld);
}

void UnitOfWork::raiseAfterCommit(const QList<ActionItemRow>& items, SystemKeys& keys, bool deleteOld)
{
    m_items += items;
    m_itemKeys = &keys;
    // Sticky: one request to clean old items holds until the items are written or rolled back.
    m_deleteOldItems = m_deleteOldItems || deleteOld;
}

void UnitOfWork::rollback()
{
    m_items.clear();
    m_deleteOldItems = false;
    m_bookingMarks.clear();
    m_bookings = 0;
    m_log.discardQueue();
    if (!m_open) {
        // With no transaction open there is no connection to leave the statements with, so they
        // are dropped.
        m_statements.clear();
        return;
    }
    m_open = false;
    m_db.rollback();
    leaveStatements();
    m_db = QSqlDatabase();
    m_modules.jobGate().transactionEnded();
}

} // namespace pendrel::db
