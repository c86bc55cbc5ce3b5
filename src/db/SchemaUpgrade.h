#pragma once

#include <QString>
#include <functional>
#include <optional>

namespace pendrel::db {

class DataModules;

// Start-up trace of the upgrade steps (Debug.ini entries when tracing is on).
using UpgradeTrace = std::function<void(const QString&)>;

// The version this program records in VersionNo.
constexpr int ProgramVersionNumber = 6465;

// The version the site's central database records (VersionNo), or nothing
// when it records none. Reads only. Throws Error.
std::optional<int> RecordedVersionNumber(DataModules& modules);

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

// Indexes and columns every employee database needs, and TTplDay.IJobCode
// on the site database, for the database the Employee-Server connection is on.
void UpgradeEmployeeDatabase(DataModules& modules);
// The same, once per process for each employee database: a database file is
// known by its path and its identity on disk (a file put in its place, such as
// a restored copy, is upgraded again); a server database by its connection
// string. A failed upgrade is tried again at the next open. Throws Error.
void UpgradeEmployeeDatabaseOnce(DataModules& modules);

} // namespace pendrel::db
