/*
 * Holds a query's rows in memory, each row keeping its current values beside the values it was
 * read with and a state of unchanged, modified or inserted; deleted rows are kept apart with their
 * positions. open reads the rows and takes each column's kind from the table description held by
 * DataModules. The editing calls change only the memory copy. The writer then calls postPending,
 * applyUpdates and commitUpdates in that order, and cancelUpdates undoes the edits instead. Values
 * pass through toSqlValue and fromSqlValue, so timestamps are held as DateTime and go to the
 * driver as UTC QDateTime.
 */
#include "Dataset.h"

#include "DataModules.h"
#include "app/Error.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

namespace pendrel::db {

QVariant toSqlValue(const QVariant& value)
{
    if (value.metaType() == QMetaType::fromType<DateTime>()) {
        // Wall-clock fields without a time zone, so no daylight-saving rule
        // can move them; as UTC fields they are bound without a look at the
        // local time zone (the driver stores the fields as they are).
        const qint64 msecsPerDay = DateTime::MsecsPerDay;
        // The fraction of a day is rounded to whole milliseconds and then split with floor
        // division, so a negative value still gets a time of day from 0 to 24 h. For example,
        // -0.25 days gives ms = -21600000 and day = -1, so the time is -21600000 + 86400000 ms =
        // 18:00 on the day before.
        const qint64 ms = std::llround(value.value<DateTime>().days() * double(msecsPerDay));
        const qint64 day = ms >= 0 ? ms / msecsPerDay : -((-ms + msecsPerDay - 1) / msecsPerDay);
        return QDateTime(DateTime::fromDays(double(day)).toQDate(),
                         QTime::fromMSecsSinceStartOfDay(int(ms - day * msecsPerDay)), Qt::UTC);
    }
    return value;
}

QString auditText(const QVariant& value)
{
    if (value.isNull())
        return QString();
    if (value.metaType() == QMetaType::fromType<DateTime>()) {
        const DateTime dt = value.value<DateTime>();
        // A value with no whole days is a bare time of day, and a value with no fraction is a bare
        // date, so each is printed with only the part it holds.
        if (dt.wholeDays() == 0)
            return dt.format(u"hh:nn:ss");
        if (dt.timeOfDay() == 0.0)
            return dt.format(u"dd/mm/yyyy");
        return dt.toDateTimeText();
    }
    if (value.metaType() == QMetaType::fromType<double>())
        return QString::number(value.toDouble(), 'g', 15);
    return value.toString();
}

Dataset::Dataset(DataModules& modules, QString connectionName, QString moduleName, QString datasetName, QString sql,
                 QString table, QStringList keyColumns)
    : m_modules(modules), m_connection(std::move(connectionName)), m_module(std::move(moduleName)),
      m_name(std::move(datasetName)), m_sql(std::move(sql)), m_table(std::move(table)),
      m_keyColumns(std::move(keyColumns))
{
}

const TableInfo& Dataset::tableInfo() { return m_modules.tableInfo(m_connection, m_table); }

// Converts one value read by the driver, using the column's kind found when the dataset was
// opened. Null stays null, memo bytes are decoded as UTF-8, fixed-length text loses the trailing
// blanks that pad it to the column's length, and dates and timestamps become DateTime.
QVariant Dataset::fromSqlValue(const QVariant& value, int column) const
{
    if (value.isNull())
        return QVariant();
    switch (m_kinds[column]) {
    case ColumnInfo::Kind::Memo:
        return value.metaType() == QMetaType::fromType<QByteArray>() ? QString::fromUtf8(value.toByteArray())
                                                                   : value.toString();
    case ColumnInfo::Kind::FixedText: {
        QString text = value.toString();
        while (text.endsWith(u' '))
            text.chop(1);
        return text;
    }
    default:
        break;
    }
    if (value.metaType() == QMetaType::fromType<QDateTime>())
        return QVariant::fromValue(DateTime::fromQDateTime(value.toDateTime()));
    if (value.metaType() == QMetaType::fromType<QDate>())
        return QVariant::fromValue(DateTime::fromQDate(value.toDate()));
    return value;
}

void Dataset::open(const Params& params)
{
    // Closing first drops the rows, deleted rows and columns of any earlier read, so pending
    // changes are lost on reopen.
    close();
    QSqlDatabase db = m_modules.connections().database(m_connection);
    const TableInfo& info = tableInfo();
    // When no shared cache has been set, the statement is prepared into this local cache and lives
    // only for this call.
    StatementCache own;
    QSqlQuery* prepared = nullptr;
    try {
        prepared = &preparedStatement(m_statements ? *m_statements : own, db, m_sql);
    } catch (const Error& error) {
        throw Error(QStringLiteral("%1 (%2.%3)").arg(error.message(), m_module, m_name));
    }
    QSqlQuery& query = *prepared;
    for (const auto& [name, value] : params)
        query.bindValue(u':' + name, toSqlValue(value));
    if (!query.exec()) {
        const QString text = query.lastError().text();
        // A cached statement that failed to run is dropped, so the next open prepares it afresh.
        if (m_statements)
            m_statements->remove(m_sql);
        throw Error(QStringLiteral("%1 (%2.%3)").arg(text, m_module, m_name));
    }
    const QSqlRecord record = query.record();
    for (int i = 0; i < record.count(); ++i) {
        // Names are upper-cased so columnIndex usually finds them on its exact pass. A column that
        // the table description does not know, such as a computed one, gets the kind Other.
        m_columnNames.append(record.fieldName(i).toUpper());
        const ColumnInfo* column = info.find(record.fieldName(i));
        m_kinds.append(column ? column->kind : ColumnInfo::Kind::Other);
    }
    while (query.next()) {
        Row row;
        for (int i = 0; i < record.count(); ++i)
            row.values.append(fromSqlValue(query.value(i), i));
        // The copy kept as original is what later decides which columns changed and what the WHERE
        // clause matches on.
        row.original = row.values;
        m_rows.append(row);
    }
    // Ends the result set, so a cached statement can run again.
    query.finish();
    m_open = true;
}

void Dataset::close()
{
    m_rows.clear();
    m_deleted.clear();
    m_columnNames.clear();
    m_kinds.clear();
    m_open = false;
}

int Dataset::columnIndex(const QString& column) const
{
    // Column names are held upper-cased, as most callers name them.
    const qsizetype exact = m_columnNames.indexOf(column);
    if (exact >= 0)
        return int(exact);
    for (int i = 0; i < m_columnNames.size(); ++i) {
        if (m_columnNames[i].compare(column, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

int Dataset::requireColumn(const QString& column) const
{
    const int index = columnIndex(column);
    if (index < 0)
        throw Error(QStringLiteral("%1.%2 has no column %3").arg(m_module, m_name, column));
    return index;
}

QVariant Dataset::value(int row, const QString& column) const { return m_rows.at(row).values.at(requireColumn(column)); }

QString Dataset::text(int row, const QString& column) const
{
    const QVariant v = value(row, column);
    return v.metaType() == QMetaType::fromType<DateTime>() ? auditText(v) : v.toString();
}

int Dataset::integer(int row, const QString& column) const
{
    const QVariant v = value(row, column);
    // A double is rounded to the nearest integer (2.5 gives 3). Any other value goes through its
    // trimmed text, so text that is not a number, and null, give 0.
    if (v.metaType() == QMetaType::fromType<double>())
        return int(std::lround(v.toDouble()));
    return v.toString().trimmed().toInt();
}

double Dataset::number(int row, const QString& column) const
{
    const QVariant v = value(row, column);
    // A DateTime comes back as its count of days, so it can be used in arithmetic.
    if (v.metaType() == QMetaType::fromType<DateTime>())
        return v.value<DateTime>().days();
    return v.toDouble();
}

DateTime Dataset::dateTime(int row, const QString& column) const
{
    const QVariant v = value(row, column);
    if (v.metaType() == QMetaType::fromType<DateTime>())
        return v.value<DateTime>();
    // A null value gives a default DateTime. Other values are taken as a number of days.
    if (v.isNull())
        return DateTime();
    return DateTime::fromDays(v.toDouble());
}

int Dataset::find(const std::function<bool(int row)>& test) const
{
    for (int row = 0; row < m_rows.size(); ++row) {
        if (test(row))
            return row;
    }
    return -1;
}

void Dataset::setValue(int row, const QString& column, const QVariant& value)
{
    Row& r = m_rows[row];
    r.values[requireColumn(column)] = value;
    // An inserted row stays Inserted so that it is still written as an INSERT. Clearing posted
    // makes postPending run the before-post rule for this row again.
    if (r.state == State::Unchanged)
        r.state = State::Modified;
    r.posted = false;
}

int Dataset::appendRow()
{
    if (!m_open)
        throw Error(QStringLiteral("%1.%2 is not open").arg(m_module, m_name));
    Row row;
    // Every value of the new row starts as null, one per column read.
    for (int i = 0; i < m_columnNames.size(); ++i)
        row.values.append(QVariant());
    row.state = State::Inserted;
    row.posted = false;
    m_rows.append(row);
    const int index = int(m_rows.size() - 1);
    // The rule runs after the row has been appended, so it can use setValue on the returned index.
    if (onNewRow)
        onNewRow(*this, index);
    return index;
}

void Dataset::post(int row)
{
    // If the rule throws, posted stays false and postPending will try the row again.
    if (beforePost)
        beforePost(*this, row);
    m_rows[row].posted = true;
}

void Dataset::deleteRow(int row)
{
    // A row inserted in memory has nothing to delete in the table and simply goes. Any other row
    // gets its values as read back, then waits with its position for applyUpdates or
    // cancelUpdates.
    Row removed = m_rows.takeAt(row);
    if (removed.state == State::Inserted)
        return;
    removed.values = removed.original;
    m_deleted.append({removed, row});
}

bool Dataset::hasPendingUpdates() const
{
    if (!m_deleted.isEmpty())
        return true;
    // A modified row counts even when its values have been set back to the ones read; applyUpdates
    // skips such a row.
    return std::any_of(m_rows.cbegin(), m_rows.cend(), [](const Row& r) { return r.state != State::Unchanged; });
}

void Dataset::cancelUpdates()
{
    // Walking backwards keeps removeAt from shifting rows that are still to be visited.
    for (qsizetype i = m_rows.size() - 1; i >= 0; --i) {
        if (m_rows[i].state == State::Inserted) {
            m_rows.removeAt(i);
            continue;
        }
        m_rows[i].values = m_rows[i].original;
        m_rows[i].state = State::Unchanged;
        m_rows[i].posted = true;
    }
    // Deleted rows go back in reverse order of deletion, each at its old position, clamped to the
    // end. For example, deleting row 2 twice records (r2, 2) and then (r3, 2); inserting r3 at 2
    // and then r2 at 2 restores r2 before r3.
    for (auto it = m_deleted.crbegin(); it != m_deleted.crend(); ++it)
        m_rows.insert(qMin<qsizetype>(it->index, m_rows.size()), it->row);
    m_deleted.clear();
}

void Dataset::checkFits(const ColumnInfo& column, const QVariant& value) const
{
    // Only Text and FixedText columns with a length above zero are checked. For example, 12
    // characters for a column of length 10 throw.
    if (value.isNull() || (column.kind != ColumnInfo::Kind::Text && column.kind != ColumnInfo::Kind::FixedText))
        return;
    const QString text = value.toString();
    if (column.length > 0 && text.size() > column.length) {
        throw Error(QStringLiteral("The value \"%1\" is longer than the %2 characters of column %3 of table %4")
                        .arg(text)
                        .arg(column.length)
                        .arg(column.name, m_table.toUpper()));
    }
}

AuditedRow Dataset::auditedRow(const Row& row) const
{
    AuditedRow audited{m_module, m_name, {}};
    for (int i = 0; i < m_columnNames.size(); ++i) {
        // Binary columns are left out of the audit record.
        if (m_kinds[i] == ColumnInfo::Kind::Binary)
            continue;
        // QList::value gives a null QVariant when the index is beyond the list, which auditText
        // turns into empty text.
        audited.fields.append({m_columnNames[i], auditText(row.original.value(i)), auditText(row.values.value(i))});
    }
    return audited;
}

// Builds the WHERE clause that finds the stored row and appends its bind values after any already
// in binds, which the positional ? marks need. It matches on the key columns when there are any;
// otherwise it uses every column read that belongs to the table, except memo and binary ones.
QString Dataset::whereClause(QList<QVariant>& binds, const Row& row) const
{
    const TableInfo& info = m_modules.tableInfo(m_connection, m_table);
    QStringList conditions;
    const auto matchOn = [&](const QString& column) {
        const int index = columnIndex(column);
        if (index < 0)
            throw Error(QStringLiteral("%1.%2 cannot match rows of %3: column %4 is not read")
                            .arg(m_module, m_name, m_table, column));
        // IS NOT DISTINCT FROM lets a null value match a null column, which = would not.
        conditions << column.toUpper() + QStringLiteral(" IS NOT DISTINCT FROM ?");
        // The original values are matched, so a row that another writer changed after the read is
        // not found.
        binds << toSqlValue(row.original[index]);
    };
    if (!m_keyColumns.isEmpty()) {
        for (const QString& key : m_keyColumns)
            matchOn(key);
    } else {
        for (int i = 0; i < m_columnNames.size(); ++i) {
            const ColumnInfo* column = info.find(m_columnNames[i]);
            if (column && column->kind != ColumnInfo::Kind::Memo && column->kind != ColumnInfo::Kind::Binary)
                matchOn(m_columnNames[i]);
        }
    }
    return conditions.join(QStringLiteral(" AND "));
}

void Dataset::applyRow(QSqlDatabase& database, StatementCache& statements, const Row& row, UpdateKind kind)
{
    const TableInfo& info = m_modules.tableInfo(m_connection, m_table);
    if (!info.exists())
        throw Error(QStringLiteral("Table %1 does not exist").arg(m_table));
    QString sql;
    QList<QVariant> binds;
    QStringList columns;
    for (int i = 0; i < m_columnNames.size(); ++i) {
        const ColumnInfo* column = info.find(m_columnNames[i]);
        // An insert writes the columns that hold a value, and a modify writes only the columns
        // whose value differs from the one read. A delete writes no column, so the loop only skips
        // for it.
        const bool wanted = kind == UpdateKind::Insert ? !row.values[i].isNull() : row.values[i] != row.original[i];
        if (!wanted || kind == UpdateKind::Delete)
            continue;
        if (!column) {
            // A calculated or joined column cannot be stored; a value given to
            // it would be lost without a word.
            throw Error(QStringLiteral("Column %1 of %2.%3 is not a column of table %4; its value cannot be written")
                            .arg(m_columnNames[i], m_module, m_name, m_table));
        }
        checkFits(*column, row.values[i]);
        columns << column->name;
        binds << toSqlValue(row.values[i]);
    }
    if (kind == UpdateKind::Insert) {
        if (columns.isEmpty())
            throw Error(QStringLiteral("A new row of %1 has no values").arg(m_table));
        QStringList marks(columns.size(), QStringLiteral("?"));
        // Ends up like INSERT INTO T (A,B) VALUES (?,?), with one mark per column.
        sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(m_table, columns.join(u','), marks.join(u','));
    } else if (kind == UpdateKind::Modify) {
        if (columns.isEmpty())
            return;
        // Joining with " = ?, " and adding the closing " = ?" gives SET A = ?, B = ? for the
        // columns A and B.
        sql = QStringLiteral("UPDATE %1 SET %2 = ? WHERE ").arg(m_table, columns.join(QStringLiteral(" = ?, ")));
        sql += whereClause(binds, row);
    } else {
        sql = QStringLiteral("DELETE FROM %1 WHERE ").arg(m_table);
        sql += whereClause(binds, row);
    }
    QSqlQuery* prepared = nullptr;
    try {
        prepared = &preparedStatement(statements, database, sql);
    } catch (const Error& error) {
        throw Error(QStringLiteral("%1 (%2.%3)").arg(error.message(), m_module, m_name));
    }
    QSqlQuery& query = *prepared;
    for (const QVariant& value : binds)
        query.addBindValue(value);
    if (!query.exec()) {
        const QString text = query.lastError().text();
        // The failed statement is dropped from the cache, so the next attempt prepares it again.
        statements.remove(sql);
        throw Error(QStringLiteral("%1 (%2.%3)").arg(text, m_module, m_name));
    }
    // Zero rows affected by an update or delete means the WHERE clause matched no row, so the
    // write is reported as failed instead of passing silently.
    if (kind != UpdateKind::Insert && query.numRowsAffected() == 0) {
        throw Error(QStringLiteral("The row of %1 was changed or deleted by another user; %2.%3 did not write it")
                        .arg(m_table, m_module, m_name));
    }
}

void Dataset::postPending()
{
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (!m_rows[i].posted)
            post(int(i));
    }
}

void Dataset::applyUpdates(QSqlDatabase& database, TLogFile& log, const QString& user, const QString& product)
{
    // The before-post rules run first, because they can still change values that are about to be
    // written.
    postPending();
    StatementCache own;
    StatementCache& statements = m_statements ? *m_statements : own;
    // Deletes are written before inserts and modifies. Each audit record is queued before its row
    // is written, and any Error stops the loop with the earlier writes left in the caller's
    // transaction.
    for (const DeletedRow& deleted : std::as_const(m_deleted)) {
        if (logsChanges)
            log.LogChange(UpdateKind::Delete, user, auditedRow(deleted.row), product);
        applyRow(database, statements, deleted.row, UpdateKind::Delete);
    }
    for (const Row& row : std::as_const(m_rows)) {
        // A modified row whose values match the ones read has nothing to write and gets no audit
        // record.
        if (row.state == State::Unchanged || (row.state == State::Modified && row.values == row.original))
            continue;
        const UpdateKind kind = row.state == State::Inserted ? UpdateKind::Insert : UpdateKind::Modify;
        if (logsChanges)
            log.LogChange(kind, user, auditedRow(row), product);
        applyRow(database, statements, row, kind);
    }
}

void Dataset::commitUpdates()
{
    // The values written become the new originals, so a later applyUpdates writes nothing until
    // the rows are edited again.
    for (Row& row : m_rows) {
        row.original = row.values;
        row.state = State::Unchanged;
        row.posted = true;
    }
    m_deleted.clear();
}

} // namespace pendrel::db
