#pragma once

#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>

namespace pendrel::db {

// Prepared statements by their text, on one connection: rows of the same
// shape share one statement. A unit of work holds them for its transaction
// and leaves them with the connection when it ends (Connections).
using StatementCache = QHash<QString, QSqlQuery>;

// Prepares a statement on a connection, binds its values in order and runs it
// (read forward only). A statement the database refuses throws pendrel::Error
// with the database's text.
QSqlQuery runStatement(QSqlDatabase db, const QString& sql, const QVariantList& values = {});

// The statement of sql in the cache, prepared on db (read forward only) when
// the cache has none for db's connection yet. A statement the database
// refuses throws pendrel::Error with the database's text and is not kept.
QSqlQuery& preparedStatement(StatementCache& cache, const QSqlDatabase& db, const QString& sql);
// The cached statement of sql on db with its values bound in order, run.
// Throws pendrel::Error with the database's text; a statement that fails
// leaves the cache (its next use prepares it again: the table it names may
// have changed since).
QSqlQuery& runPrepared(StatementCache& cache, const QSqlDatabase& db, const QString& sql,
                       const QVariantList& values = {});

} // namespace pendrel::db
