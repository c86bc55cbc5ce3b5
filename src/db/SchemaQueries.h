#pragma once

#include <QSqlDatabase>
#include <QString>

namespace pendrel::db {

// Existence tests on the engine's system tables; names compare upper-cased.
// They throw Error when the query fails.
bool TableExists(QSqlDatabase& database, const QString& table);
bool ColumnExists(QSqlDatabase& database, const QString& table, const QString& column);
bool IndexExists(QSqlDatabase& database, const QString& index);

// Whether a name taken from configuration (a column or counter name) is a
// plain SQL name and nothing more, so it may go into statement text.
bool isPlainSqlName(const QString& name);

// A schema change that may fail harmlessly (the object exists already):
// its error is ignored and only traced for developers. Returns whether it ran.
bool ExecuteIgnoringError(QSqlDatabase& database, const QString& statement);
// A statement whose failure matters. Throws Error.
void Execute(QSqlDatabase& database, const QString& statement);
// "alter table <table> add <column> <type>", its error ignored.
bool AddColumn(QSqlDatabase& database, const QString& table, const QString& column, const QString& type);

} // namespace pendrel::db
