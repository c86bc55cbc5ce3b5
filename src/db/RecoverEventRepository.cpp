/*
 * Lists an employee's TempHrs events for a date range and stages their deletion. listEvents reads
 * through the shared qryEmpDayR dataset and keeps nothing. readForDeletion builds its own audited
 * dataset, binds it to the unit's statements and keeps it in m_rows, so that deleteEvent can mark
 * rows and apply can write them through the unit.
 */
#include "RecoverEventRepository.h"

#include "Connections.h"
#include "DataModules.h"
#include "Queries.h"
#include "UnitOfWork.h"

namespace pendrel::db {

namespace {

// The recovery's own query of an employee's events, on the employee
// database the unit of work writes to.
Dataset eventsForDeletion(DataModules& modules)
{
    Dataset d(modules, connection::Employee, QStringLiteral("dmEmpDts"), QStringLiteral("qryEmpDayR"),
              QStringLiteral("SELECT * From TempHrs where StaffNo = :EmpNo and DEVENT <= :dend and DEVENT >= :dstart "
                             "order by TeventTimestart"),
              QStringLiteral("TempHrs"), {QStringLiteral("STAFFNO"), QStringLiteral("IKEY"), QStringLiteral("DWEEKDATE")});
    // Makes each deleted row leave an audit record when the unit writes it.
    d.logsChanges = true;
    return d;
}

// Only the dates are bound, and both bounds are inclusive in the statement (<= dend, >= dstart).
Params periodParams(const QString& staffNo, DateTime firstDay, DateTime lastDay)
{
    return {{QStringLiteral("EmpNo"), staffNo},
            {QStringLiteral("dend"), QVariant::fromValue(lastDay.date())},
            {QStringLiteral("dstart"), QVariant::fromValue(firstDay.date())}};
}

} // namespace

std::vector<RecoverEvent> RecoverEventRepository::eventsOf(const Dataset& rows)
{
    std::vector<RecoverEvent> events;
    events.reserve(size_t(rows.rowCount()));
    for (int r = 0; r < rows.rowCount(); ++r) {
        RecoverEvent e;
        e.key = rows.integer(r, QStringLiteral("IKEY"));
        e.staffNo = rows.text(r, QStringLiteral("STAFFNO"));
        e.weekDate = rows.dateTime(r, QStringLiteral("DWEEKDATE")).date();
        e.day = rows.dateTime(r, QStringLiteral("DEVENT")).date();
        e.from = e.day + rows.dateTime(r, QStringLiteral("TEVENTTIMESTART")).timeOfDay();
        // 24:00 is stored as the day after the zero date: one whole day.
        e.to = e.day + rows.dateTime(r, QStringLiteral("TEVENTTIMEEND")).days();
        e.holiday = rows.text(r, QStringLiteral("LHOLIDAY")).trimmed().compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0;
        events.push_back(std::move(e));
    }
    return events;
}

std::vector<RecoverEvent> RecoverEventRepository::listEvents(const QString& staffNo, DateTime firstDay, DateTime lastDay)
{
    Dataset rows = queries::qryEmpDayR(m_modules);
    rows.open(periodParams(staffNo, firstDay, lastDay));
    std::vector<RecoverEvent> events = eventsOf(rows);
    // The rows are already copied into events, so the dataset can be closed before returning.
    rows.close();
    return events;
}

std::vector<RecoverEvent> RecoverEventRepository::readForDeletion(UnitOfWork& unit, const QString& staffNo, DateTime firstDay,
                                                             DateTime lastDay)
{
    // Each call replaces the previous dataset, dropping any deletions staged on it that were not
    // yet applied.
    m_rows = std::make_unique<Dataset>(eventsForDeletion(m_modules));
    // Bound before open so that the read itself runs inside the unit's transaction.
    m_rows->setStatementCache(unit.statements());
    m_rows->open(periodParams(staffNo, firstDay, lastDay));
    return eventsOf(*m_rows);
}

bool RecoverEventRepository::deleteEvent(int key)
{
    if (!m_rows)
        return false;
    // Linear search; the first row with the key is the one deleted.
    const int row = m_rows->find([&](int r) { return m_rows->integer(r, QStringLiteral("IKEY")) == key; });
    if (row < 0)
        return false;
    m_rows->deleteRow(row);
    return true;
}

void RecoverEventRepository::apply(UnitOfWork& unit)
{
    // Nothing reaches the unit when no dataset was read or no row was deleted.
    if (m_rows && m_rows->hasPendingUpdates())
        unit.apply({m_rows.get()});
}

} // namespace pendrel::db
