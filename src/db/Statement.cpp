/*
 * Runs SQL on a connection, either prepared afresh each time or through a per-connection cache
 * keyed by the statement text. Every statement the database refuses becomes an Error carrying the
 * driver's text.
 */
#include "Statement.h"

#include "app/Error.h"

#include <QSqlError>
#include <QVariant>

namespace pendrel::db {

QSqlQuery runStatement(QSqlDatabase db, const QString& sql, const QVariantList& values)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        throw Error(query.lastError().text());
    for (const QVariant& value : values)
        query.addBindValue(value);
    if (!query.exec())
        throw Error(query.lastError().text());
    return query;
}

QSqlQuery& preparedStatement(StatementCache& cache, const QSqlDatabase& db, const QString& sql)
{
    const auto found = cache.find(sql);
    // A cached entry that was prepared through another connection's driver is not reused. The
    // insert below replaces it.
    if (found != cache.end() && found->driver() == db.driver())
        return *found;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(sql)) {
        cache.remove(sql);
        throw Error(query.lastError().text());
    }
    return *cache.insert(sql, std::move(query));
}

QSqlQuery& runPrepared(StatementCache& cache, const QSqlDatabase& db, const QString& sql, const QVariantList& values)
{
    QSqlQuery& query = preparedStatement(cache, db, sql);
    for (const QVariant& value : values)
        query.addBindValue(value);
    if (!query.exec()) {
        // The text is copied first because removing the entry destroys the query it belongs to.
        const QString text = query.lastError().text();
        cache.remove(sql);
        throw Error(text);
    }
    return query;
}

} // namespace pendrel::db
