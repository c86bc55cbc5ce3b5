#pragma once

// Days to recalculate that a process other than the running server queued
// (a recovery run from the command line): the server's Synch list lives in
// the server's memory, so they wait in a file beside Quintel.ini that the
// server's synch run and its start-up take over. The file is locked
// (flock) for every read and write, so that a day appended while the server
// takes the file over is either taken or stays.

#include "SynchList.h"
#include "engine/Booking.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace pendrel {
class SitePaths;
}

namespace pendrel::synch {

// "SynchInbox.txt" in the program folder.
QString SynchInboxPath(const SitePaths& paths);

// Adds days (one line each: staff number, date, week date as dd/mm/yyyy,
// separated by tabs) and flushes them to disk. Throws Error naming the file.
void AppendToSynchInbox(const QString& path, const std::vector<SynchEntry>& entries);

// The same for the days the engine queues (ClockingContext::rememberQueuedDays
// of a process beside the running server).
void AppendToSynchInbox(const QString& path, const std::vector<engine::SynchEntry>& days);

// Takes every day out of the file: keep receives them (the taker adds
// them to its list and saves it) before the file is emptied, so a crash in
// between leaves them in the file. A line that does not read is left out
// and described in problems. Throws Error naming the file, or what keep
// throws (the file then stays as it was).
std::vector<SynchEntry> TakeSynchInbox(const QString& path, QStringList& problems,
                                       const std::function<void(const std::vector<SynchEntry>&)>& keep);

} // namespace pendrel::synch
