#pragma once

#include <QList>
#include <QString>

namespace pendrel::db {

class DataModules;

// One AnvizUnits row. offline: "FALSE" in service, "Mast" the master unit,
// anything else out of service (any case).
struct AnvizUnitRow {
    int clockId = 0;
    QString address;
    QString port; // shown only: units are always reached on their one port
    QString offline;
    QString name;

    // The grid's "Online" text: "Yes", "Master" or "No".
    QString online() const;
    bool isMaster() const { return online() == QLatin1String("Master"); }
    // In service or the master: the units the imports and the staff jobs use.
    bool inUse() const { return online() != QLatin1String("No"); }
};

// The Anviz unit tables of "Global-Work" (AnvizUnits, AnvisDoorLock,
// fpAnviz, fpAnzSec, fpAnzSecTemp) and their later columns, created when
// missing. Cheap when they exist; throws Error when the check itself fails.
void EnsureAnvizTables(DataModules& modules);

// The AnvizUnits rows in table order. Throws Error.
QList<AnvizUnitRow> ReadAnvizUnits(DataModules& modules);

} // namespace pendrel::db
