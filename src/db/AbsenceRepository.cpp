/*
 * Reads the HolUpd rows on Global-Work as AbsenceRequest values, deletes them one at a time, and
 * keeps booking marks in INTAKE_BOOKED on the employee connection. requests() has to be called
 * first: it opens the dataset that deleteRequest edits and resets the record of deleted positions.
 * A mark is a text key with a fixed prefix. It is written at position 0 through IntakeBookings
 * inside the caller's unit of work, found again by its prefix in marks(), and removed by forget().
 */
#include "AbsenceRepository.h"

#include "Connections.h"
#include "DataModules.h"
#include "IntakeBookings.h"
#include "Statement.h"
#include "UnitOfWork.h"
#include "app/Error.h"

#include <QSqlQuery>
#include <algorithm>

namespace pendrel::db {

namespace {
// The prefix is what marks() selects on with "starting with", keeping these marks apart from other
// sources in the same table.
const QString MarkPrefix = QStringLiteral("holupd:");
} // namespace

AbsenceRepository::AbsenceRepository(DataModules& modules) : m_modules(modules) {}
AbsenceRepository::~AbsenceRepository() = default;

std::vector<AbsenceRequest> AbsenceRepository::requests()
{
    // HolUpd has no key: a deletion matches the row on all its columns.
    m_rows = std::make_unique<Dataset>(m_modules, connection::GlobalWork, QStringLiteral("dmGlobal"),
                                       QStringLiteral("qryHolUpd"),
                                       QStringLiteral("select * from HolUpd order by staffno"),
                                       QStringLiteral("HolUpd"), QStringList{});
    // Logging the dataset's changes is what gives each deletion its audit record.
    m_rows->logsChanges = true;
    m_rows->open();
    // A fresh read numbers rows from 0 again, so positions deleted under the old dataset no longer
    // apply.
    m_deletedRows.clear();
    std::vector<AbsenceRequest> out;
    for (int row = 0; row < m_rows->rowCount(); ++row) {
        AbsenceRequest r;
        r.row = row;
        r.staffNo = m_rows->text(row, QStringLiteral("STAFFNO")).trimmed();
        // A null IKEY leaves key empty, and markOf then writes an empty field between two colons.
        if (!m_rows->isNull(row, QStringLiteral("IKEY")))
            r.key = m_rows->integer(row, QStringLiteral("IKEY"));
        r.start = m_rows->dateTime(row, QStringLiteral("DSTART"));
        r.end = m_rows->dateTime(row, QStringLiteral("DEND"));
        r.paid = m_rows->text(row, QStringLiteral("APAID"));
        r.holiday = m_rows->text(row, QStringLiteral("AHOLIDAY"));
        r.reason = m_rows->text(row, QStringLiteral("AREASON"));
        r.event = m_rows->text(row, QStringLiteral("AEVENT"));
        r.stretch = m_rows->text(row, QStringLiteral("LSTRETCH"));
        out.push_back(r);
    }
    return out;
}

void AbsenceRepository::deleteRequest(const AbsenceRequest& request)
{
    // The dataset drops a deleted row from its list, so the rows read after
    // it move up by one for each request deleted before them.
    const auto deletedBefore = std::lower_bound(m_deletedRows.begin(), m_deletedRows.end(), request.row);
    if (!m_rows || request.row < 0 || (deletedBefore != m_deletedRows.end() && *deletedBefore == request.row))
        throw Error(QStringLiteral("The absence request of %1 is not one of the rows read").arg(request.staffNo));
    const int position = request.row - int(deletedBefore - m_deletedRows.begin());
    // This catches a position past the current end of the dataset, which the checks against the
    // deleted list cannot see.
    if (position >= m_rows->rowCount())
        throw Error(QStringLiteral("The absence request of %1 is not one of the rows read").arg(request.staffNo));
    try {
        UnitOfWork unit(m_modules, connection::GlobalWork);
        m_rows->deleteRow(position);
        // The deletion is sent and committed in a Global-Work transaction of its own, one for each
        // request.
        unit.apply({m_rows.get()});
        unit.commit();
    } catch (...) {
        // The row is back in the list and no deletion stays pending.
        m_rows->cancelUpdates();
        throw;
    }
    // Committed: the next request's unit must not delete this row again.
    m_rows->commitUpdates();
    // Inserting at deletedBefore keeps m_deletedRows sorted, which lower_bound needs.
    m_deletedRows.insert(deletedBefore, request.row);
}

QString AbsenceRepository::markOf(const AbsenceRequest& r)
{
    // Fields are joined with ':' in the order prefix, staff, key, start, end. Requests that agree
    // on all four fields share one mark.
    return MarkPrefix + r.staffNo + u':' + (r.key ? QString::number(*r.key) : QString()) + u':' +
           r.start.toDateTimeText() + u':' + r.end.toDateTimeText();
}

bool AbsenceRepository::booked(UnitOfWork& unit, const QString& mark)
{
    // Position 0 is the one markBooked writes and marks() and forget() look for.
    return IntakeBookings::booked(unit, mark, 0).has_value();
}

void AbsenceRepository::markBooked(UnitOfWork& unit, const QString& mark, const QString& staffNo)
{
    // The mark goes into the caller's unit, so it is committed or rolled back together with the
    // booked days.
    IntakeBookings(m_modules).record(unit, mark, 0, staffNo, BookedDirection::None);
}

QStringList AbsenceRepository::marks()
{
    // The query runs straight on the employee connection, outside any unit of work.
    QSqlQuery query = runStatement(m_modules.database(connection::Employee),
                                   QStringLiteral("select SOURCE from INTAKE_BOOKED where IDX = 0 and SOURCE starting with ?"),
                                   {MarkPrefix});
    QStringList found;
    while (query.next())
        found << query.value(0).toString();
    return found;
}

void AbsenceRepository::forget(const QString& mark)
{
    runStatement(m_modules.database(connection::Employee),
                 QStringLiteral("delete from INTAKE_BOOKED where SOURCE = ? and IDX = 0"), {mark});
}

} // namespace pendrel::db
