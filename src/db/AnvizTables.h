#pragma once

namespace pendrel::db {

class DataModules;

// The Anviz unit tables of "Global-Work" (AnvizUnits, AnvisDoorLock,
// fpAnviz, fpAnzSec, fpAnzSecTemp) and their later columns, created when
// missing. Cheap when they exist; throws Error when the check itself fails.
void EnsureAnvizTables(DataModules& modules);

} // namespace pendrel::db
