#pragma once

// The operator's edits of the saved synch list ("Load List", "Add Staffno",
// "Delete"): the entries in Quintel.ini [SynchData] and their marks in
// SynchList.ini. The process that holds the site's lock makes them; a
// running server keeps its list in memory and is the only one to edit it.

#include "app/Result.h"
#include "synch/SynchList.h"

#include <QStringList>
#include <vector>

namespace pendrel {
class SitePaths;
}
namespace pendrel::db {
class DataModules;
}

namespace pendrel::synch {

// "Load List": the saved entries, each marked in SynchList.ini; a record
// that does not read is left out and described in problems.
std::vector<SynchEntry> LoadList(const SitePaths& paths, QStringList& problems);

enum class AddResult { Queued, AlreadyQueued };
// "Add Staffno": queues the employee's day with the first day of its week
// (the employee's template decides it) and marks the staff number; the list
// is saved. An unknown staff number, or an employee database that does not
// open, is an error naming it.
Result<AddResult> AddStaffno(db::DataModules& modules, std::vector<SynchEntry>& list, const QString& staffNo,
                             DateTime date);

// "Delete": takes the entry of the staff number and date off the list,
// clears the mark with the staff number's last entry and saves the list;
// false when no such entry is queued.
bool DeleteEntry(const SitePaths& paths, std::vector<SynchEntry>& list, const QString& staffNo, DateTime date);

} // namespace pendrel::synch
