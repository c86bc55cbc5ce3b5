#include "UnitOfWork.h"

#include "DataModules.h"
#include "Dataset.h"
#include "app/Error.h"
#include "app/EventPump.h"

#include <QSqlError>
#include <QSqlQuery>

namespace pendrel::db {

UnitOfWork::UnitOfWork(DataModules& modules, QString connectionName)
    : m_modules(modules), m_connection(std::move(connectionName))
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
    m_auditMarkAtStart = m_modules.auditLog().pendingCount();
}

void UnitOfWork::exec(const QString& statement)
{
    QSqlQuery query(m_modules.database(m_connection));
    if (!query.exec(statement))
        throw Error(query.lastError().text());
}

void UnitOfWork::beginBooking()
{
    if (!m_open)
        begin();
    if (m_inBooking)
        throw Error(QStringLiteral("A booking is already open on %1").arg(m_connection));
    // A savepoint name is reused once released; one name per booking keeps them apart.
    m_savepoint = m_savepoint % 1000 + 1;
    exec(QStringLiteral("SAVEPOINT BOOKING%1").arg(m_savepoint));
    m_auditMarkAtBooking = m_modules.auditLog().pendingCount();
    m_inBooking = true;
}

void UnitOfWork::endBooking()
{
    if (!m_inBooking)
        return;
    m_inBooking = false;
    exec(QStringLiteral("RELEASE SAVEPOINT BOOKING%1").arg(m_savepoint));
    ++m_bookings;
}

void UnitOfWork::failBooking()
{
    if (!m_inBooking)
        return;
    m_inBooking = false;
    m_modules.auditLog().discardQueueFrom(m_auditMarkAtBooking);
    try {
        exec(QStringLiteral("ROLLBACK TO SAVEPOINT BOOKING%1").arg(m_savepoint));
        exec(QStringLiteral("RELEASE SAVEPOINT BOOKING%1").arg(m_savepoint));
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
        try {
            dataset->applyUpdates(db, m_modules.auditLog(), m_modules.currentUser, m_modules.product);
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
    QSqlDatabase db = m_modules.database(m_connection);
    if (!db.commit()) {
        const QString text = db.lastError().text();
        rollback();
        throw Error(text);
    }
    m_open = false;
    m_bookings = 0;
    m_modules.auditLog().FlushLog();
    m_modules.pump().pumpEvents();
}

void UnitOfWork::rollback()
{
    m_inBooking = false;
    m_bookings = 0;
    m_modules.auditLog().discardQueueFrom(m_auditMarkAtStart);
    if (!m_open)
        return;
    m_open = false;
    m_modules.database(m_connection).rollback();
}

} // namespace pendrel::db
