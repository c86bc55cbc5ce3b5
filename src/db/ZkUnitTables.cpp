/*
 * Reads and edits the unit tables on the Global-Work connection. Reads run a plain forward-only
 * query and map each row to text fields. Writes open an audited dataset on the IndianUnits rows of
 * one clock number, change it, and apply it through ApplyAndLog with logsChanges set, so the
 * changes are audited.
 */
#include "ZkUnitTables.h"

#include "Connections.h"
#include "DataModules.h"
#include "Dataset.h"
#include "app/Error.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace pendrel::db {

namespace {

// Columns are read by position, so sql must select the clock ID, address and port first. With
// withState it must also select the online flag and the type, in that order.
QList<ZkUnitRow> readUnits(DataModules& modules, const QString& sql, bool withState)
{
    QSqlQuery query(modules.database(connection::GlobalWork));
    query.setForwardOnly(true);
    if (!query.exec(sql))
        throw Error(QStringLiteral("Reading the units failed: %1").arg(query.lastError().text()));
    QList<ZkUnitRow> rows;
    while (query.next()) {
        ZkUnitRow row;
        // A null clock ID becomes an empty string. The other fields are trimmed, and a null among
        // them reads as empty.
        row.clockId = query.value(0).isNull() ? QString() : query.value(0).toString();
        row.address = query.value(1).toString().trimmed();
        row.port = query.value(2).toString().trimmed();
        if (withState) {
            row.online = query.value(3).toString().trimmed();
            row.type = query.value(4).toString().trimmed();
        }
        rows.append(row);
    }
    return rows;
}

// Changes to the unit list are audited: a unit added, moved or removed
// changes where clockings are read from and where access rights go.
Dataset indianUnits(DataModules& modules, const QString& where = {})
{
    Dataset units(modules, connection::GlobalWork, QStringLiteral("Main"), QStringLiteral("qryFpClocks"),
                  QStringLiteral("select * from IndianUnits") + where, QStringLiteral("IndianUnits"),
                  {QStringLiteral("CLOCKID")});
    units.logsChanges = true;
    return units;
}

} // namespace

QList<ZkUnitRow> ReadIndianUnits(DataModules& modules)
{
    return readUnits(modules, QStringLiteral("select Clockid, AIpAddress, APort from IndianUnits order by Clockid"),
                     false);
}

QList<ZkUnitRow> ReadBioUnits(DataModules& modules)
{
    return readUnits(modules,
                     QStringLiteral("select Clockid, AIpAddress, APort, OnLine, atype from BioUnits order by Clockid"),
                     true);
}

int AddIndianUnit(DataModules& modules, const QString& address, const QString& port, std::optional<int> number)
{
    // A given number is used as it is and is not checked against existing rows. Without one, an
    // empty table gives a null max, which reads as 0, so the first unit is numbered 1.
    int clockId = number.value_or(0);
    if (!number) {
        QSqlQuery max(modules.database(connection::GlobalWork));
        if (!max.exec(QStringLiteral("select max(clockid) from  IndianUnits")) || !max.next())
            throw Error(QStringLiteral("Numbering the new unit failed: %1").arg(max.lastError().text()));
        clockId = max.value(0).toInt() + 1;
    }
    Dataset units = indianUnits(modules, QStringLiteral(" where Clockid = :id"));
    // The dataset is opened on the new number only, so the appended row is the one change it
    // applies.
    units.open({{QStringLiteral("id"), clockId}});
    const int row = units.appendRow();
    units.setValue(row, QStringLiteral("CLOCKID"), clockId);
    units.setValue(row, QStringLiteral("AIPADDRESS"), address);
    units.setValue(row, QStringLiteral("APORT"), port);
    units.post(row);
    modules.ApplyAndLog(connection::GlobalWork, {&units});
    return clockId;
}

bool UpdateIndianUnit(DataModules& modules, int clockId, const QString& address, const QString& port)
{
    Dataset units = indianUnits(modules, QStringLiteral(" where Clockid = :id"));
    units.open({{QStringLiteral("id"), clockId}});
    if (units.rowCount() == 0)
        return false;
    // When several rows share the number, only the first one is changed.
    units.setValue(0, QStringLiteral("AIPADDRESS"), address);
    units.setValue(0, QStringLiteral("APORT"), port);
    units.post(0);
    modules.ApplyAndLog(connection::GlobalWork, {&units});
    return true;
}

bool DeleteIndianUnit(DataModules& modules, int clockId)
{
    Dataset units = indianUnits(modules, QStringLiteral(" where Clockid = :id"));
    units.open({{QStringLiteral("id"), clockId}});
    if (units.rowCount() == 0)
        return false;
    // Every row with the number is deleted, from the last index down.
    for (int row = units.rowCount() - 1; row >= 0; --row)
        units.deleteRow(row);
    modules.ApplyAndLog(connection::GlobalWork, {&units});
    return true;
}

} // namespace pendrel::db
