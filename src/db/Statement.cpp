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

} // namespace pendrel::db
