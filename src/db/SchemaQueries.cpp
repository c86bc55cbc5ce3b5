/*
 * Answers existence questions against the engine's system tables and runs schema-change
 * statements, either throwing Error on failure or tracing and dropping the failure. The three
 * existence tests share one helper that binds each value upper-cased and reads a single count, so
 * callers may pass names in any case.
 */
#include "SchemaQueries.h"

#include "app/Error.h"
#include "app/Logging.h"

#include <QSqlError>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QVariant>

namespace pendrel::db {

namespace {

// Binds the values in order to the ? placeholders, so their count must match. A count query
// without grouping returns one row when it runs, so a missing row is treated like a failed exec
// and throws.
bool countIsPositive(QSqlDatabase& database, const QString& sql, const QStringList& values)
{
    QSqlQuery query(database);
    query.setForwardOnly(true);
    query.prepare(sql);
    for (const QString& value : values)
        query.addBindValue(value.toUpper());
    if (!query.exec() || !query.next())
        throw Error(query.lastError().text());
    return query.value(0).toInt() > 0;
}

} // namespace

bool TableExists(QSqlDatabase& database, const QString& table)
{
    return countIsPositive(
        database, QStringLiteral("SELECT count(RDB$RELATION_NAME) FROM RDB$RELATIONS where UPPER(rdb$relation_name) = ?"),
        {table});
}

bool ColumnExists(QSqlDatabase& database, const QString& table, const QString& column)
{
    return countIsPositive(database,
                           QStringLiteral("select count(rdb$field_name) from rdb$relation_fields where "
                                          "UPPER(rdb$relation_name) = ? and UPPER(rdb$Field_name) = ?"),
                           {table, column});
}

bool IndexExists(QSqlDatabase& database, const QString& index)
{
    return countIsPositive(
        database, QStringLiteral("select count(RDB$INDEX_NAME) from RDB$INDICES where UPPER(rdb$INDEX_NAME) = ?"),
        {index});
}

bool isPlainSqlName(const QString& name)
{
    // The name must start with a letter and hold only letters, digits, underscores or dollar
    // signs: "ACCESS_USER" passes, while "A B" and an empty name fail.
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z][A-Za-z0-9_$]*$"));
    return identifier.match(name).hasMatch();
}

bool ExecuteIgnoringError(QSqlDatabase& database, const QString& statement)
{
    QSqlQuery query(database);
    if (query.exec(statement))
        return true;
    qCDebug(lcDb) << "ignored schema change failure:" << statement << query.lastError().text();
    return false;
}

void Execute(QSqlDatabase& database, const QString& statement)
{
    QSqlQuery query(database);
    if (!query.exec(statement))
        throw Error(QStringLiteral("%1 (%2)").arg(query.lastError().text(), statement.simplified()));
}

bool AddColumn(QSqlDatabase& database, const QString& table, const QString& column, const QString& type)
{
    // Table, column and type are pasted into the text, not bound; false comes back on any failure,
    // such as a column that is already there.
    return ExecuteIgnoringError(database, QStringLiteral("alter table %1 add %2 %3").arg(table, column, type));
}

} // namespace pendrel::db
