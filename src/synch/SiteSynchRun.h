#pragma once

// "&Synch Data" on a site: the run of the synch list over the site's
// databases with the recalculation settings of global.ini, as the server's
// clock-import run and the "pendrel synch run" command both do it.

#include "synch/SiteSynchHost.h"
#include "synch/SynchList.h"

#include <vector>

namespace pendrel {
class Progress;
class SitePaths;
} // namespace pendrel

namespace pendrel::synch {

struct SiteSynchRunOptions {
    QString payField; // the master column of the pay description (global.ini [Kelvra] paycode)
    // Debug mode ("Debug Mode On"): the list is dumped as "Synch List" into
    // the debug tree and the run's traces are written into that dump.
    bool debugMode = false;
    // The hidden "ShowLength" box: each entry's time goes to the message log
    // and each day's stage timings to the operator.
    bool showLength = false;
    // Where the run's traces go outside debug mode (nowhere when empty).
    SiteSynchHost::Trace trace;
    // Told of each day recalculated (none: nobody watches).
    Progress* progress = nullptr;
};

inline const QString RecalculationProgressText = QStringLiteral("Recalculating days");
// The message-log line after a run that recalculated days: how many, how
// long it took (days, as DateTime differences are) and the rate.
QString RecalculationSummaryText(int days, double elapsedDays);

// The recalculation's settings as global.ini has them now.
engine::DayRecalcJobOptions SiteRecalcOptions(const SitePaths& paths, const QString& payField);

// Runs the list as "&Synch Data" does: recalculated entries leave it, the
// ones that wait stay; the list left is saved to Quintel.ini. Throws Error
// when the site's rows the run needs cannot be read.
SynchRunResult RunSiteSynchList(db::DataModules& modules, HeldLocks& locks, std::vector<SynchEntry>& entries,
                                bool& synchBusy, const SiteSynchRunOptions& options);

} // namespace pendrel::synch
