#pragma once

// How a recalculated day's failed stages and overtime steps are reported:
// each one as the engine reports a failed step (message log lines and an
// action item with its number).

namespace pendrel::db {
class DataModules;
}
namespace pendrel::engine {
struct StoredDay;
}

namespace pendrel::synch {

// The stages first (2002 or 2003), then the overtime steps, each in the
// order they failed.
void ReportRecalcFailures(db::DataModules& modules, const engine::StoredDay& day);

} // namespace pendrel::synch
