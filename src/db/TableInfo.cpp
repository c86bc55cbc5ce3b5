/*
 * Describes a table's columns by reading the engine's system tables and mapping each field type to
 * a ColumnInfo::Kind. find() then looks up a column by name.
 */
#include "TableInfo.h"

#include "app/Error.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace pendrel::db {

const ColumnInfo* TableInfo::find(const QString& column) const
{
    for (const ColumnInfo& c : columns) {
        // Names compare case-insensitively, so a lower-case name finds the stored upper-case one.
        if (c.name.compare(column, Qt::CaseInsensitive) == 0)
            return &c;
    }
    return nullptr;
}

namespace {

ColumnInfo::Kind kindOf(int type, int subType, int scale)
{
    switch (type) {
    case 7:  // SMALLINT
    case 8:  // INTEGER
    case 16: // BIGINT
        // A negative scale marks a fixed-point decimal stored as an integer, so it counts as
        // Number.
        return scale < 0 ? ColumnInfo::Kind::Number : ColumnInfo::Kind::Integer;
    case 10: // FLOAT
    case 27: // DOUBLE PRECISION
        return ColumnInfo::Kind::Number;
    case 12: // DATE
    case 13: // TIME
    case 35: // TIMESTAMP
        return ColumnInfo::Kind::Timestamp;
    case 14: // CHAR
        return ColumnInfo::Kind::FixedText;
    case 37: // VARCHAR
        return ColumnInfo::Kind::Text;
    case 261: // BLOB
        // BLOB sub-type 1 holds text, so it becomes Memo; every other sub-type is Binary.
        return subType == 1 ? ColumnInfo::Kind::Memo : ColumnInfo::Kind::Binary;
    default:
        return ColumnInfo::Kind::Other;
    }
}

} // namespace

TableInfo readTableInfo(QSqlDatabase& database, const QString& table)
{
    QSqlQuery query(database);
    query.setForwardOnly(true);
    query.prepare(QStringLiteral(
        "select rf.rdb$field_name, f.rdb$field_type, f.rdb$field_sub_type, f.rdb$field_scale, "
        "f.rdb$character_length from rdb$relation_fields rf join rdb$fields f on f.rdb$field_name = "
        "rf.rdb$field_source where rf.rdb$relation_name = ? order by rf.rdb$field_position"));
    // The system tables hold unquoted table names in upper case, so the name is upper-cased for
    // the match.
    query.addBindValue(table.toUpper());
    if (!query.exec())
        throw Error(QStringLiteral("Cannot read the columns of %1: %2").arg(table, query.lastError().text()));
    TableInfo info{table.toUpper(), {}};
    while (query.next()) {
        ColumnInfo column;
        // Field names come back padded to the column width, hence the trim.
        column.name = query.value(0).toString().trimmed();
        column.kind = kindOf(query.value(1).toInt(), query.value(2).toInt(), query.value(3).toInt());
        column.length = query.value(4).toInt();
        info.columns.append(column);
    }
    return info;
}

} // namespace pendrel::db
