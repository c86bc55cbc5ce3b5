/*
 * Reads the synch server's insert and delete queues from Global-Work and deletes handled queue
 * rows in batched transactions. It also looks up hours rows, week-template rows and booked-event
 * marks on the employee database. Marks are keyed by a SHA-256 digest of source and item, so
 * booked() and recordBooked() agree on the key; recordBooked() runs in the unit of work that
 * writes the event. Reads repeated for every row go through m_statements on the Employee
 * connection, while the unit-of-work variants run inside the caller's transaction.
 */
#include "SynchQueueRepository.h"

#include "Connections.h"
#include "DataModules.h"
#include "SchemaQueries.h"
#include "Statement.h"
#include "UnitOfWork.h"
#include "app/Error.h"

#include <QCryptographicHash>
#include <QSqlError>
#include <QSqlQuery>

namespace pendrel::db {

namespace {

const QString MarkTable = QStringLiteral("SYNCH_BOOKED");
constexpr qsizetype KeyWidth = 250;

// A source or item longer than its column is kept as its first characters
// and a digest of the whole text, so that two long texts that differ only
// after the cut still differ.
QString stored(const QString& text)
{
    if (text.size() <= KeyWidth)
        return text;
    const QString digest =
        QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
    const QString mark = QStringLiteral("~sha256:");
    // With KeyWidth 250, the eight-character marker and a 64-character hex digest, a 300-character
    // text keeps its first 178 characters, so the result is exactly 250 long.
    return text.first(KeyWidth - mark.size() - digest.size()) + mark + digest;
}

// The mark of an item of a source: a digest of both.
QString markOf(const QString& source, const QString& item)
{
    // The newline between the texts keeps source "ab" with item "c" apart from source "a" with
    // item "bc". The 64 hex characters exactly fill MARK CHAR(64).
    return QString::fromLatin1(
        QCryptographicHash::hash((source + u'\n' + item).toUtf8(), QCryptographicHash::Sha256).toHex());
}

std::optional<DateTime> timeOf(const QSqlQuery& query, int column)
{
    const QVariant value = query.value(column);
    // A null column gives no time rather than a default DateTime, so callers can tell an empty
    // column from a real value.
    if (value.isNull())
        return std::nullopt;
    return DateTime::fromQDateTime(value.toDateTime());
}

std::vector<QueuedDelete> deletions(QSqlQuery query)
{
    std::vector<QueuedDelete> rows;
    while (query.next())
        rows.push_back({query.value(0).toString().trimmed(), query.value(1).toInt()});
    return rows;
}

} // namespace

void SynchQueueRepository::ensureMarkTable(DataModules& modules)
{
    QSqlDatabase db = modules.database(connection::Employee);
    // An existing table is left as it is, so a repeated upgrade of the same employee database does
    // nothing here.
    if (TableExists(db, MarkTable))
        return;
    // The key is a digest of source and item: the two texts together are
    // longer than an index key may be.
    ExecuteIgnoringError(db, QStringLiteral("create table %1 (MARK CHAR(64) NOT NULL PRIMARY KEY, SOURCE VARCHAR(250), "
                                            "ITEM VARCHAR(250), STAFFNO VARCHAR(20), BOOKED TIMESTAMP)")
                                 .arg(MarkTable));
}

std::vector<QueuedInsert> SynchQueueRepository::pendingInserts()
{
    // LPROCESSED is compared case-insensitively and a null counts as not processed. The ordering
    // groups each staff number's rows by date, then by key.
    QSqlQuery query = runStatement(
        m_modules.database(connection::GlobalWork),
        QStringLiteral("select STAFFNO, IKEY, DDATE, TTIMESTART, TTIMEEND, ACOSTAREA, ACOSTCODE, AJOBCODE, ADATABASE, "
                       "APAIDBREAK from TEmpClkIns where LPROCESSED is null or upper(LPROCESSED) <> 'TRUE' "
                       "order by STAFFNO, DDATE, IKEY"));
    std::vector<QueuedInsert> rows;
    while (query.next()) {
        QueuedInsert row;
        row.staffNo = query.value(0).toString().trimmed();
        row.key = query.value(1).toInt();
        row.date = timeOf(query, 2);
        row.start = timeOf(query, 3);
        row.end = timeOf(query, 4);
        row.costArea = query.value(5).toString();
        row.costCode = query.value(6).toString();
        row.jobCode = query.value(7).toString();
        row.database = query.value(8).toString().trimmed();
        row.paidBreak = query.value(9).toString();
        rows.push_back(row);
    }
    return rows;
}

std::vector<QueuedDelete> SynchQueueRepository::processedInserts()
{
    return deletions(runStatement(m_modules.database(connection::GlobalWork),
                                  QStringLiteral("select STAFFNO, IKEY from TEmpClkIns where upper(LPROCESSED) = 'TRUE' "
                                                 "order by STAFFNO, IKEY")));
}

std::vector<QueuedDelete> SynchQueueRepository::deletionsOf(const QString& staffNo)
{
    return deletions(runStatement(m_modules.database(connection::GlobalWork),
                                  QStringLiteral("select STAFFNO, IKEY from TEmpClkDel where STAFFNO = ? order by IKEY"),
                                  {staffNo}));
}

std::vector<QueuedDelete> SynchQueueRepository::deletionsWithoutInserts()
{
    // Staff numbers that have any unprocessed insert row are excluded; the inner select uses the
    // same test as pendingInserts.
    return deletions(runStatement(m_modules.database(connection::GlobalWork),
                                  QStringLiteral("select STAFFNO, IKEY from TEmpClkDel where not STAFFNO in "
                                                 "(select STAFFNO from TEmpClkIns where LPROCESSED is null or "
                                                 "upper(LPROCESSED) <> 'TRUE') order by STAFFNO, IKEY")));
}

namespace {

// Runs the statement once per row, binding each row's values, in one
// transaction on the connection.
template <class Row, class Bind>
void removeRows(QSqlDatabase db, const QString& sql, const std::vector<Row>& rows, Bind bind)
{
    // An empty batch opens no transaction.
    if (rows.empty())
        return;
    if (!db.transaction())
        throw Error(db.lastError().text());
    try {
        // The statement is prepared once and rebound for each row. Any failure, in prepare or in
        // any row's exec, rolls back every row of the batch before the error is rethrown.
        QSqlQuery query(db);
        if (!query.prepare(sql))
            throw Error(query.lastError().text());
        for (const Row& row : rows) {
            bind(query, row);
            if (!query.exec())
                throw Error(query.lastError().text());
        }
    } catch (...) {
        db.rollback();
        throw;
    }
    if (!db.commit())
        throw Error(db.lastError().text());
}

void bindRequest(QSqlQuery& query, const QueuedDelete& row)
{
    query.addBindValue(row.staffNo);
    query.addBindValue(row.key);
}

QVariant timeValue(const std::optional<DateTime>& time)
{
    // A null QVariant typed as QDateTime binds a SQL null timestamp. The "is not distinct from"
    // tests match that null against a null column, which a plain "=" never would.
    return time ? QVariant(time->toQDateTime()) : QVariant(QMetaType::fromType<QDateTime>());
}

} // namespace

// Each row goes as it was read: the key alone would also take a row a client
// queued under the same key after the read, whose event was never written.
void SynchQueueRepository::removeInserts(const std::vector<QueuedInsert>& rows)
{
    removeRows(m_modules.database(connection::GlobalWork),
               QStringLiteral("delete from TEmpClkIns where STAFFNO = ? and IKEY = ? and DDATE is not distinct from ? "
                              "and TTIMESTART is not distinct from ? and TTIMEEND is not distinct from ?"),
               rows, [](QSqlQuery& query, const QueuedInsert& row) {
                   query.addBindValue(row.staffNo);
                   query.addBindValue(row.key);
                   query.addBindValue(timeValue(row.date));
                   query.addBindValue(timeValue(row.start));
                   query.addBindValue(timeValue(row.end));
               });
}

void SynchQueueRepository::removeDeletions(const std::vector<QueuedDelete>& rows)
{
    removeRows(m_modules.database(connection::GlobalWork),
               QStringLiteral("delete from TEmpClkDel where STAFFNO = ? and IKEY = ?"), rows, bindRequest);
}

std::optional<QueuedHoursDay> SynchQueueRepository::hoursDay(UnitOfWork& unit, const QString& staffNo, int key)
{
    // This runs inside the caller's transaction, so an hours row that transaction already wrote or
    // deleted is seen as it stands there.
    QSqlQuery& query =
        unit.run(QStringLiteral("select DEVENT, DWEEKDATE, ADAYOFWEEK from TempHrs where STAFFNO = ? and IKEY = ?"), {staffNo, key});
    std::optional<QueuedHoursDay> found;
    bool undated = false;
    if (query.next()) {
        const std::optional<DateTime> day = timeOf(query, 0);
        const std::optional<DateTime> week = timeOf(query, 1);
        if (day && week)
            found = QueuedHoursDay{day->date(), week->date(), query.value(2).toString().trimmed().toUpper()};
        else
            undated = true;
    }
    // The cursor is closed before the throw below, so the unit's statement is not left open on
    // either path.
    query.finish();
    // A row that is there must not count as gone: its request would be
    // removed and the row kept.
    if (undated)
        throw Error(QStringLiteral("the hours row has no date or week date"));
    return found;
}

std::optional<SynchQueueRepository::DayRow> SynchQueueRepository::dayRow(const QString& staffNo, DateTime date)
{
    // Only the day part of the date is bound, so a date that carries a time still matches the
    // stored day.
    QSqlQuery& query =
        runPrepared(m_statements, m_modules.database(connection::Employee),
                    QStringLiteral("select DWEEKDATE, ATEMPLATE from TTPLWEEK where STAFFNO = ? and DDAYOFWEEK = ?"),
                    {staffNo, date.date().toQDateTime()});
    std::optional<DayRow> row;
    if (query.next()) {
        // A row whose DWEEKDATE is null counts as no row.
        if (const std::optional<DateTime> week = timeOf(query, 0))
            row = DayRow{week->date(), query.value(1).toString().trimmed()};
    }
    query.finish();
    return row;
}

bool SynchQueueRepository::booked(const QString& source, const QString& item)
{
    QSqlQuery& query = runPrepared(m_statements, m_modules.database(connection::Employee),
                                   QStringLiteral("select 1 from SYNCH_BOOKED where MARK = ?"), {markOf(source, item)});
    // Only the presence of a row is tested; finish() then releases the cached statement for the
    // next call.
    const bool found = query.next();
    query.finish();
    return found;
}

bool SynchQueueRepository::booked(UnitOfWork& unit, const QString& source, const QString& item)
{
    // Because this runs on the unit's transaction, it sees the marks that unit recorded but has
    // not yet committed.
    QSqlQuery& query =
        unit.run(QStringLiteral("select 1 from SYNCH_BOOKED where MARK = ?"), {markOf(source, item)});
    const bool found = query.next();
    query.finish();
    return found;
}

void SynchQueueRepository::recordBooked(UnitOfWork& unit, const QString& source, const QString& item,
                                        const QString& staffNo, DateTime at)
{
    // MARK is the primary key, so a second record of the same source and item fails here. SOURCE
    // and ITEM keep the shortened, readable texts.
    unit.run(QStringLiteral("insert into SYNCH_BOOKED (MARK, SOURCE, ITEM, STAFFNO, BOOKED) values (?, ?, ?, ?, ?)"),
             {markOf(source, item), stored(source), stored(item), staffNo, at.toQDateTime()});
}

} // namespace pendrel::db
