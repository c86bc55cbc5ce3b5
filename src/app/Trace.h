#pragma once

#include <QString>

namespace pendrel {

class Clock;
class EventPump;
class IniFile;
class ListModel;
class SitePaths;

// Numbered trace entries in an INI file: reads [settings] lastused as n,
// writes lastused = n + 1, [n] Message = text and [n] Time = now, then lets
// pending events run. Throws Error when the file cannot be written.
void WriteTrace(IniFile& file, const QString& text, const Clock& clock, EventPump& pump);

// Debug-mode dump of a list about to be processed, written to
// debug/<yyyymmdd>/<hhnn>/<name>.ini: [List] Message ("List empty" or
// "Contains <n> items") and [Output] <i> = the row's texts, each further
// column preceded by seven spaces. Returns the file name; the processing of
// the list writes its own traces into the same file.
QString DumpList(const ListModel& list, const QString& name, const SitePaths& paths, const Clock& clock);

// One row of a dump: the first text, then each further text after seven spaces.
QString dumpRowText(const QStringList& row);

} // namespace pendrel
