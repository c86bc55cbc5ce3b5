/*
 * Hands out SYSNO.IUNIQUE keys from blocks, each reserved by a single counter update. The update
 * runs on a connection separate from Global-Work's, so the reservation commits whatever
 * transaction the caller has open there.
 */
#include "SystemKeys.h"

#include "Connections.h"
#include "DataModules.h"
#include "app/Error.h"

#include <QSqlError>
#include <QSqlQuery>

namespace pendrel::db {

namespace {

const QString KeyConnection = QStringLiteral("Global-Work key blocks");

// Moves the counter on by count in a transaction of its own; the last key of
// the block. Throws Error.
long long reserveBlock(DataModules& modules, int count)
{
    Connections& connections = modules.connections();
    connections.configure(KeyConnection, connections.target(connection::GlobalWork));
    QSqlDatabase db = connections.database(KeyConnection);
    if (!db.transaction())
        throw Error(db.lastError().text());
    long long last = 0;
    {
        QSqlQuery query(db);
        if (!query.prepare(QStringLiteral("UPDATE SYSNO SET IUNIQUE = COALESCE(IUNIQUE, 0) + ? RETURNING IUNIQUE"))) {
            const QString text = query.lastError().text();
            db.rollback();
            throw Error(text);
        }
        query.addBindValue(count);
        if (!query.exec() || !query.next()) {
            const QString text = query.lastError().isValid() ? query.lastError().text() : QStringLiteral("SYSNO has no row");
            query.finish();
            db.rollback();
            throw Error(text);
        }
        last = query.value(0).toLongLong();
    }
    if (!db.commit())
        throw Error(db.lastError().text());
    return last;
}

} // namespace

int SystemKeys::next()
{
    // The starting values m_next 0 and m_last -1 make the first call reserve a block. For example,
    // if the counter stood at 100, a block of 8 sets m_last to 108 and m_next to 101, and the next
    // block asks for 16. A failed reservation leaves the range empty, so the following call tries
    // again.
    if (m_next > m_last) {
        try {
            m_last = reserveBlock(m_modules, m_blockSize);
            m_next = m_last - m_blockSize + 1;
            m_blockSize = std::min(m_blockSize * 2, 256);
        } catch (const Error&) {
            return m_modules.NextSystemNumber(QStringLiteral("iunique"));
        }
    }
    return int(m_next++);
}

} // namespace pendrel::db
