#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace pendrel::db {

class DataModules;

// One unit as the unit tables hold it, every value as text.
struct ZkUnitRow {
    QString clockId;
    QString address;
    QString port;
    QString online;
    QString type;
};

// The units added on the Finger Print page (IndianUnits) and the units
// entered outside this system (BioUnits), both on "Global-Work". Reads throw
// Error; so do writes, which go through ApplyAndLog.
QList<ZkUnitRow> ReadIndianUnits(DataModules& modules);
QList<ZkUnitRow> ReadBioUnits(DataModules& modules);
// A new IndianUnits row numbered clockId, or max(Clockid) + 1 without one;
// returns its number.
int AddIndianUnit(DataModules& modules, const QString& address, const QString& port,
                  std::optional<int> clockId = std::nullopt);
// False when no IndianUnits row has that number.
bool UpdateIndianUnit(DataModules& modules, int clockId, const QString& address, const QString& port);
bool DeleteIndianUnit(DataModules& modules, int clockId);

} // namespace pendrel::db
