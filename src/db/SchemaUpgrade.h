#pragma once

#include <QString>
#include <functional>

namespace pendrel::db {

class DataModules;

// Start-up trace of the upgrade steps (Debug.ini entries when tracing is on).
using UpgradeTrace = std::function<void(const QString&)>;

// The version this program records in VersionNo.
constexpr int ProgramVersionNumber = 6465;

// The one-shot steps listed in global.ini [Update] (keys 7, 8, 10, 11, 12):
// each runs while its key is true and then writes it false.
void RunOneShotUpdateSteps(DataModules& modules, const UpgradeTrace& trace = {});
// The start-up checks: the version record and every table and column the
// server needs, created when missing. Existence tests that fail throw Error.
void RunStartupChecks(DataModules& modules, const UpgradeTrace& trace = {});
// global.ini [main] addstafftoPin: runs while false, then written true.
void RunAddStaffToPinStep(DataModules& modules);

// All of the above in their start-up order.
void UpgradeOnStart(DataModules& modules, const UpgradeTrace& trace = {});

// Indexes and columns every employee database needs (run on each open of
// an employee database), and TTplDay.IJobCode on the site database.
void UpgradeEmployeeDatabase(DataModules& modules);

} // namespace pendrel::db
