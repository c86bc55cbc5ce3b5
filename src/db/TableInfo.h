#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>

namespace pendrel::db {

// A column as the engine's system tables describe it.
struct ColumnInfo {
    enum class Kind { Text, FixedText, Integer, Number, Timestamp, Memo, Binary, Other };
    QString name; // upper case
    Kind kind = Kind::Other;
    int length = 0; // characters, for text columns
};

// The columns of one table in their stored order.
struct TableInfo {
    QString table;
    QList<ColumnInfo> columns;
    const ColumnInfo* find(const QString& column) const;
    bool exists() const { return !columns.isEmpty(); }
};

// Reads a table's columns from RDB$RELATION_FIELDS / RDB$FIELDS. A table that
// does not exist gives no columns. Throws Error when the query fails.
TableInfo readTableInfo(QSqlDatabase& database, const QString& table);

} // namespace pendrel::db
