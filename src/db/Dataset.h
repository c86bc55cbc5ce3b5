#pragma once

#include "Statement.h"
#include "TableInfo.h"
#include "app/AuditLog.h"
#include "app/DateTime.h"

#include <QHash>
#include <QList>
#include <QSqlQuery>
#include <QPair>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

namespace pendrel::db {

class DataModules;

// Named parameters of a query: (":name" without the colon, value).
using Params = QList<QPair<QString, QVariant>>;


// Binds values, turning DateTime into the engine's timestamp.
QVariant toSqlValue(const QVariant& value);
// The text of a value in an audit record: dates as dd/mm/yyyy hh:nn:ss
// (dd/mm/yyyy alone at midnight, hh:nn:ss alone for a time of day), numbers
// in their shortest form, null as empty text.
QString auditText(const QVariant& value);

// Rows read by a query into memory, edited, inserted into and deleted from
// there ("cached updates"), then written by DataModules::ApplyAndLog in one
// transaction together with one audit record per applied row. Inserts write
// the table's columns that hold a value; modifies and deletes match the row
// on its key columns (all columns when the table has no key) and fail when
// no row matches, so a row changed by another program is never overwritten
// blindly. Text values are checked against their column's length before they
// are bound: a value that does not fit is an error naming table, column and
// value. Timestamps are held as DateTime, memo texts as QString.
class Dataset {
public:
    Dataset(DataModules& modules, QString connectionName, QString moduleName, QString datasetName, QString sql,
            QString table, QStringList keyColumns);

    // The new-row rule (runs in appendRow) and the before-post rule (runs in post).
    std::function<void(Dataset&, int row)> onNewRow;
    std::function<void(Dataset&, int row)> beforePost;
    // Whether each applied row is recorded in the audit log. The hours, week,
    // work, presence and exception datasets of the employee details record
    // their changes; the others do not.
    bool logsChanges = false;

    const QString& connectionName() const { return m_connection; }
    const QString& moduleName() const { return m_module; }
    const QString& datasetName() const { return m_name; }
    const QString& tableName() const { return m_table; }
    void setSql(const QString& sql) { m_sql = sql; }
    // Statements prepared in the caller's transaction, reused by open() and
    // applyUpdates() instead of preparing their own; nullptr: their own.
    void setStatementCache(StatementCache* statements) { m_statements = statements; }
    const QString& sql() const { return m_sql; }

    // Runs the query and holds its rows. Throws Error.
    void open(const Params& params = {});
    void close();
    bool isOpen() const { return m_open; }

    int rowCount() const { return int(m_rows.size()); }
    const QStringList& columnNames() const { return m_columnNames; }
    int columnIndex(const QString& column) const;
    bool hasColumn(const QString& column) const { return columnIndex(column) >= 0; }

    QVariant value(int row, const QString& column) const;
    bool isNull(int row, const QString& column) const { return value(row, column).isNull(); }
    QString text(int row, const QString& column) const;
    int integer(int row, const QString& column) const;
    double number(int row, const QString& column) const;
    DateTime dateTime(int row, const QString& column) const;
    // The first row for which the test is true, or -1.
    int find(const std::function<bool(int row)>& test) const;

    void setValue(int row, const QString& column, const QVariant& value);
    int appendRow();
    void post(int row);
    void deleteRow(int row);

    bool hasPendingUpdates() const;
    // Forgets the cached changes: inserted rows go, modified and deleted rows come back as read.
    void cancelUpdates();

    // Runs the before-post rule of every edited row not posted yet (before
    // ApplyAndLog opens its transaction, since a rule may take a new key).
    void postPending();
    // Used by ApplyAndLog: writes the pending changes inside the caller's
    // transaction, queuing one audit record per applied row. Throws Error.
    void applyUpdates(QSqlDatabase& database, TLogFile& log, const QString& user, const QString& product);
    // Marks the written changes as committed.
    void commitUpdates();

private:
    enum class State { Unchanged, Modified, Inserted };
    struct Row {
        QList<QVariant> values;
        QList<QVariant> original;
        State state = State::Unchanged;
        bool posted = true;
    };
    struct DeletedRow {
        Row row;
        int index;
    };

    int requireColumn(const QString& column) const;
    const TableInfo& tableInfo();
    void applyRow(QSqlDatabase& database, StatementCache& statements, const Row& row, UpdateKind kind);
    QString whereClause(QList<QVariant>& binds, const Row& row) const;
    void checkFits(const ColumnInfo& column, const QVariant& value) const;
    AuditedRow auditedRow(const Row& row) const;
    QVariant fromSqlValue(const QVariant& value, int column) const;

    DataModules& m_modules;
    QString m_connection, m_module, m_name, m_sql, m_table;
    QStringList m_keyColumns;
    QStringList m_columnNames;
    QList<ColumnInfo::Kind> m_kinds; // per column; Other for columns outside the table
    QList<Row> m_rows;
    QList<DeletedRow> m_deleted;
    bool m_open = false;
    StatementCache* m_statements = nullptr;
};

} // namespace pendrel::db
