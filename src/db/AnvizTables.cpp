/*
 * Creates the Anviz tables of Global-Work when they are missing, adds the columns that came later,
 * and reads the unit list. EnsureAnvizTables walks Tables and then LaterColumns, checking
 * TableExists or ColumnExists before each create or add, so repeated calls change nothing once the
 * schema is complete. The tables are created first, so a table created moments earlier still gets
 * its later columns in the second loop. online() turns the offline column into the state shown for
 * a unit.
 */
#include "AnvizTables.h"

#include "Connections.h"
#include "DataModules.h"
#include "SchemaQueries.h"
#include "Statement.h"

#include <QSqlQuery>

namespace pendrel::db {

namespace {

// Pairs a table name with the exact statement that creates it.
struct TableDefinition {
    const char* name;
    const char* create;
};

// The statements as the suite's other programs create these tables, so a
// table made by either side looks the same.
const TableDefinition Tables[] = {
    {"AnvizUnits",
     "create table AnvizUnits (  Clockid integer, AIpAddress varchar(20), APort varchar(10), offline varchar(5), "
     "AName varchar(100))"},
    {"AnvisDoorLock",
     "CREATE TABLE  AnvisDoorLock (   Clockid\t INTEGER,   Time1Start timestamp,   Time1End timestamp,   Time2Start "
     "timestamp,   Time2End timestamp,   Time3Start timestamp,   Time3End timestamp ); "},
    {"fpAnviz",
     "create table fpAnviz (  staffno varchar(20), Finger0 BLOB SUB_TYPE TEXT SEGMENT SIZE 80, Finger1 BLOB SUB_TYPE "
     "TEXT SEGMENT SIZE 80, Finger2 BLOB SUB_TYPE TEXT SEGMENT SIZE 80, Finger3 BLOB SUB_TYPE TEXT SEGMENT SIZE 80, "
     "Finger4 BLOB SUB_TYPE TEXT SEGMENT SIZE 80, Finger5 BLOB SUB_TYPE TEXT SEGMENT SIZE 80, Finger6 BLOB SUB_TYPE "
     "TEXT SEGMENT SIZE 80, Finger7 BLOB SUB_TYPE TEXT SEGMENT SIZE 80, Finger8 BLOB SUB_TYPE TEXT SEGMENT SIZE 80, "
     "Finger9 BLOB SUB_TYPE TEXT SEGMENT SIZE 80, ladmin varchar(5))"},
    {"fpAnzSec", "create table fpAnzSec (  Clockid integer, staffno varchar(20), aSecurity varchar(20))"},
    {"fpAnzSecTemp", "create table fpAnzSecTemp (  Clockid integer, staffno varchar(20), aSecurity varchar(20))"},
};

struct ColumnDefinition {
    const char* table;
    const char* column;
    const char* type;
};

// These columns are not in the create statements; they are checked only after every table exists,
// so a newly created table receives them too.
const ColumnDefinition LaterColumns[] = {
    {"AnvizUnits", "ALEVEL", "varchar(100)"},
    {"AnvizUnits", "iX", "integer"},
    {"AnvizUnits", "iY", "integer"},
    {"fpAnviz", "aID", "varchar(4)"},
};

} // namespace

void EnsureAnvizTables(DataModules& modules)
{
    QSqlDatabase db = modules.database(connection::GlobalWork);
    for (const TableDefinition& table : Tables) {
        // The existence check means each create runs at most once per database.
        if (!TableExists(db, QString::fromLatin1(table.name)))
            Execute(db, QString::fromLatin1(table.create));
    }
    for (const ColumnDefinition& column : LaterColumns) {
        const QString table = QString::fromLatin1(column.table);
        if (!ColumnExists(db, table, QString::fromLatin1(column.column)))
            AddColumn(db, table, QString::fromLatin1(column.column), QString::fromLatin1(column.type));
    }
}

QString AnvizUnitRow::online() const
{
    // The value is trimmed and uppercased first: " false " gives "Yes", "mast" gives "Master", and
    // anything else, empty included, gives "No".
    const QString state = offline.trimmed().toUpper();
    if (state == QLatin1String("FALSE"))
        return QStringLiteral("Yes");
    if (state == QLatin1String("MAST"))
        return QStringLiteral("Master");
    return QStringLiteral("No");
}

QList<AnvizUnitRow> ReadAnvizUnits(DataModules& modules)
{
    QList<AnvizUnitRow> units;
    // There is no order by, so units come back in the engine's order.
    QSqlQuery query = runStatement(modules.database(connection::GlobalWork),
                                   QStringLiteral("select Clockid, AIpAddress, APort, offline, AName from AnvizUnits"));
    while (query.next()) {
        units.append({query.value(0).toInt(), query.value(1).toString().trimmed(), query.value(2).toString().trimmed(),
                      query.value(3).toString().trimmed(), query.value(4).toString().trimmed()});
    }
    return units;
}

} // namespace pendrel::db
