/*
 * Reads, on the Employee connection, the open presences of employees on the master table and that
 * connection's database name, trimming text columns.
 */
#include "ClockOutRepository.h"

#include "Connections.h"
#include "DataModules.h"
#include "Statement.h"

#include <QSqlQuery>
#include <QVariant>

namespace pendrel::db {

namespace {
QString text(const QVariant& value) { return value.isNull() ? QString() : value.toString().trimmed(); }
} // namespace

std::vector<Presence> ClockOutRepository::openPresences()
{
    QSqlQuery query = runStatement(
        m_modules.database(connection::Employee),
        QStringLiteral("select staffno, din, ldiscard from tempclk where staffno in (select staffno from master)"));
    std::vector<Presence> rows;
    while (query.next()) {
        Presence row;
        row.staffNo = text(query.value(0));
        // A null din gives a default DateTime instead of a converted null.
        row.in = query.value(1).isNull() ? DateTime{} : DateTime::fromQDateTime(query.value(1).toDateTime());
        row.discard = text(query.value(2));
        rows.push_back(row);
    }
    return rows;
}

QString ClockOutRepository::employeeConnectionPath()
{
    return m_modules.database(connection::Employee).databaseName();
}

} // namespace pendrel::db
