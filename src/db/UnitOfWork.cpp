#include "UnitOfWork.h"

#include "DataModules.h"
#include "Dataset.h"
#include "app/Error.h"
#include "app/EventPump.h"
#include "app/MessageLog.h"

#include <QSqlError>
#include <QSqlQuery>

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
    if (!db.transaction())
        throw Error(db.lastError().text());
    m_open = true;
    m_bookings = 0;
    m_log.OnLogged = m_modules.auditLog().OnLogged;
}

void UnitOfWork::exec(const QString& statement)
{
    QSqlQuery& query = m_statements[statement];
    if (query.lastQuery() != statement) {
        query = QSqlQuery(m_modules.database(m_connection));
        if (!query.prepare(statement)) {
            const QString text = query.lastError().text();
            m_statements.remove(statement);
            throw Error(text);
        }
    }
    if (!query.exec())
        throw Error(query.lastError().text());
}

void UnitOfWork::beginBooking()
{
    if (!m_open)
        begin();
    if (m_inBooking)
        throw Error(QStringLiteral("A booking is already open on %1").arg(m_connection));
    // One name serves every booking: a booking's savepoint is released before the next is set.
    exec(QStringLiteral("SAVEPOINT BOOKING"));
    m_auditMarkAtBooking = m_log.pendingCount();
    m_inBooking = true;
}

void UnitOfWork::endBooking()
{
    if (!m_inBooking)
        return;
    m_inBooking = false;
    exec(QStringLiteral("RELEASE SAVEPOINT BOOKING"));
    ++m_bookings;
}

void UnitOfWork::failBooking()
{
    if (!m_inBooking)
        return;
    m_inBooking = false;
    m_log.discardQueueFrom(m_auditMarkAtBooking);
    try {
        exec(QStringLiteral("ROLLBACK TO SAVEPOINT BOOKING"));
        exec(QStringLiteral("RELEASE SAVEPOINT BOOKING"));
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
    QSqlDatabase db = m_modules.database(m_connection);
    for (Dataset* dataset : datasets) {
        dataset->setStatementCache(&m_statements);
        try {
            dataset->applyUpdates(db, m_log, m_modules.currentUser, m_modules.product);
        } catch (...) {
            dataset->cancelUpdates();
            throw;
        }
    }
}

void UnitOfWork::commit()
{
    if (m_inBooking)
        endBooking();
    if (!m_open)
        return;
    m_statements.clear();
    QSqlDatabase db = m_modules.database(m_connection);
    if (!db.commit()) {
        const QString text = db.lastError().text();
        rollback();
        throw Error(text);
    }
    m_open = false;
    m_bookings = 0;
    try {
        m_log.setLogFileName(m_modules.auditLog().LogFileName());
        m_log.FlushLog();
    } catch (const Error& error) {
        m_modules.messages().LogMessage(error.message());
    }
    m_modules.pump().pumpEvents();
}

void UnitOfWork::rollback()
{
    m_inBooking = false;
    m_bookings = 0;
    m_log.discardQueue();
    m_statements.clear();
    if (!m_open)
        return;
    m_open = false;
    m_modules.database(m_connection).rollback();
}

} // namespace pendrel::db
