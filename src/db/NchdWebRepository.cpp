/*
 * Reads the rota queue and the rota rows of the web database, removes handled queue rows, and
 * offers two lookups on the employee and personnel databases. begin, commit and rollback bracket
 * one transaction on the Web connection, and m_open records whether it is still open so that the
 * destructor rolls back one left open. rotaRows reads each day's 24 hour cells as text and
 * rereads, as raw bytes, any row whose text came back with replacement characters. Queue rows keep
 * their key values as read, so isQueued and removeQueued match the stored row exactly.
 */
#include "NchdWebRepository.h"

#include "Connections.h"
#include "DataModules.h"
#include "Statement.h"
#include "app/Error.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace pendrel::db {

namespace {

QVariant dateValue(DateTime value) { return value.toQDateTime(); }
DateTime dateOf(const QVariant& value) { return DateTime::fromQDateTime(value.toDateTime()); }

// Each cell as the bytes it holds: through OCTETS no character set is
// converted, and a binary blob reaches the program unchanged.
QString cellColumns()
{
    // Builds A0 to A23, each cast first to octets and then to a binary blob, in hour order, so
    // column n of the reread query is hour n.
    QStringList columns;
    for (int hour = 0; hour < 24; ++hour)
        columns << QStringLiteral("cast(cast(A%1 as varchar(200) character set octets) as blob sub_type binary)")
                       .arg(hour);
    return columns.join(QStringLiteral(", "));
}

// Bool values are taken as they are; any other value counts as true only for TRUE, T, 1, Y or YES
// after trimming and upper-casing, so null or any other text is false.
bool truthy(const QVariant& value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    const QString text = value.toString().trimmed().toUpper();
    return text == u"TRUE" || text == u"T" || text == u"1" || text == u"Y" || text == u"YES";
}

} // namespace

NchdWebRepository::~NchdWebRepository()
{
    if (m_open)
        rollback();
}

// The returned database is discarded; the call is made for the connection it opens.
void NchdWebRepository::connect() { m_modules.database(connection::Web); }

std::vector<NchdQueueRow> NchdWebRepository::queuedPeriods()
{
    QSqlQuery query = runStatement(m_modules.database(connection::Web),
                                   QStringLiteral("select STAFFNO, DDATE, L5WEEK from NCHDWORK order by DDATE, STAFFNO"));
    std::vector<NchdQueueRow> rows;
    while (query.next())
        rows.push_back({query.value(0).toString().trimmed(), dateOf(query.value(1)), truthy(query.value(2)),
                        query.value(0), query.value(1)});
    return rows;
}

void NchdWebRepository::begin()
{
    QSqlDatabase db = m_modules.database(connection::Web);
    if (!db.transaction())
        throw Error(QStringLiteral("PendrelWeb: %1").arg(db.lastError().text()));
    m_open = true;
}

void NchdWebRepository::commit()
{
    QSqlDatabase db = m_modules.database(connection::Web);
    // m_open is cleared before the commit, so a failed commit is rolled back here and the
    // destructor does not roll back again.
    m_open = false;
    if (!db.commit()) {
        const QString text = db.lastError().text();
        db.rollback();
        throw Error(QStringLiteral("PendrelWeb: %1").arg(text));
    }
}

void NchdWebRepository::rollback()
{
    m_open = false;
    // Only an open connection is rolled back, so a rollback from the destructor does not open the
    // web connection.
    if (m_modules.connections().isOpen(connection::Web))
        m_modules.database(connection::Web).rollback();
}

bool NchdWebRepository::isQueued(const NchdQueueRow& period)
{
    QSqlQuery query = runStatement(m_modules.database(connection::Web),
                                   QStringLiteral("select count(*) from NCHDWORK where STAFFNO = ? and DDATE = ?"),
                                   {period.storedStaffNo, period.storedDate});
    return query.next() && query.value(0).toInt() > 0;
}

std::vector<NchdRotaRow> NchdWebRepository::rotaRows(const QString& staffNo, DateTime start, int days)
{
    // The range is whole days, from start's date up to but not including the date `days` later.
    // For example, a start at 14:30 on the 3rd with days 7 reads the 3rd through the 9th.
    const DateTime first = start.date();
    QStringList plain;
    for (int hour = 0; hour < 24; ++hour)
        plain << QStringLiteral("A%1").arg(hour);
    QSqlQuery query = runStatement(
        m_modules.database(connection::Web),
        QStringLiteral("select DDATE, IONCALL, %1, STAFFNO from NCHDHRS where upper(STAFFNO) = upper(?) "
                       "and DDATE >= ? and DDATE < ? order by DDATE")
            .arg(plain.join(QStringLiteral(", "))),
        {staffNo, dateValue(first), dateValue(first.addDays(days))});
    std::vector<NchdRotaRow> rows;
    std::vector<std::pair<std::size_t, QVariantList>> asBytes; // rows whose text did not come through
    while (query.next()) {
        NchdRotaRow row;
        row.date = dateOf(query.value(0));
        row.onCall = query.value(1).isNull() ? 0.0 : query.value(1).toDouble();
        bool lost = false;
        for (int hour = 0; hour < 24; ++hour) {
            const QString text = query.value(2 + hour).toString();
            // Once a replacement character is seen in any cell, lost stays true for the rest of
            // the row.
            lost = lost || text.contains(QChar::ReplacementCharacter);
            row.cells[std::size_t(hour)] = text.toUtf8();
        }
        if (lost)
            asBytes.push_back({rows.size(), {query.value(26), query.value(0)}});
        rows.push_back(std::move(row));
    }
    // Bytes that are no UTF-8 in a column without a character set (NONE):
    // the row's cells again, as the bytes stored.
    for (const auto& [index, key] : asBytes) {
        QSqlQuery bytes = runStatement(m_modules.database(connection::Web),
                                       QStringLiteral("select %1 from NCHDHRS where STAFFNO = ? and DDATE = ?")
                                           .arg(cellColumns()),
                                       key);
        // A row that was just read but cannot be found again is an error, rather than keeping its
        // damaged text cells.
        if (!bytes.next())
            throw Error(QStringLiteral("nchdHRS row of %1 for %2 cannot be read again")
                            .arg(staffNo, rows[index].date.toDateText()));
        for (int hour = 0; hour < 24; ++hour)
            rows[index].cells[std::size_t(hour)] = bytes.value(hour).toByteArray();
    }
    return rows;
}

void NchdWebRepository::removeQueued(const NchdQueueRow& period)
{
    runStatement(m_modules.database(connection::Web),
                 QStringLiteral("delete from NCHDWORK where STAFFNO = ? and DDATE = ?"),
                 {period.storedStaffNo, period.storedDate});
}

bool HasMasterRow(DataModules& modules, const QString& staffNo)
{
    QSqlQuery query = runStatement(modules.database(connection::Employee),
                                   QStringLiteral("select count(*) from MASTER where STAFFNO = ?"), {staffNo});
    return query.next() && query.value(0).toInt() > 0;
}

QString AreaNumberOf(DataModules& modules, const QString& description)
{
    const QString wanted = description.trimmed();
    if (wanted.isEmpty())
        return {};
    QSqlQuery query = runStatement(modules.database(connection::Personnel),
                                   QStringLiteral("select IAREA from TAREA where upper(trim(ADESC)) = upper(?)"),
                                   {wanted});
    return query.next() && !query.value(0).isNull() ? query.value(0).toString().trimmed() : QString();
}

} // namespace pendrel::db
