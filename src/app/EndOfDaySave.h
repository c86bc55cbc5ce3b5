#pragma once

#include "DateTime.h"

namespace pendrel {

class ListModel;
class MessageLog;
class SitePaths;

// The end-of-day save (day change and shut-down): the Clockings list as
// Time.htm, the History list as History.htm and the message-log text as
// exceptions.txt in timedata/<ddmmyyyy>/ of the moment of saving, each under
// the first free numbered name when the plain one exists; then the three are
// cleared. When a file cannot be written the failure goes to the message log
// and nothing is cleared, so the day's records are never lost. Returns
// whether everything was saved.
bool saveEndOfDay(const SitePaths& paths, DateTime now, MessageLog& messages, ListModel& clockings,
                  ListModel& history);

} // namespace pendrel
