#pragma once

#include "ZkSimulator.h"

#include "app/Result.h"

#include <QString>
#include <optional>

// What a simulated unit holds (users, templates, attendance log, options,
// clock offset), kept in a JSON file between runs of the simulator.
namespace pendrel::unitsim {

QByteArray unitStateJson(const ZkUnitData& data);
Result<ZkUnitData> unitStateFromJson(const QByteArray& json);

// Written whole to a temporary file that then replaces the old one, so a
// simulator stopped halfway leaves the previous state. Nothing or the error.
std::optional<QString> saveUnitState(const QString& path, const ZkUnitData& data);
// The error names the file and what was wrong with it.
Result<ZkUnitData> loadUnitState(const QString& path);

// Whether the two hold the very same lists (a change made since one was
// copied gives the other lists of their own).
bool sameUnitState(const ZkUnitData& a, const ZkUnitData& b);

} // namespace pendrel::unitsim
