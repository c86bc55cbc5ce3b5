#pragma once

#include "DateTime.h"
#include "DayListJournal.h"

#include <functional>

namespace pendrel {

class ListModel;
class MessageLog;
class SitePaths;

// Where the end-of-day save takes the day's rows from: the lists, and the
// day-list journal when the process keeps one (it then holds every row of
// the day, those of other processes too, and is what the pages are written
// from).
struct DayLists {
    ListModel& clockings;
    ListModel& history;
    DayListJournal* journal = nullptr;
    DayListJournal::BookedCheck booked{};
    // Called after each step of the save (tests stop the process there).
    std::function<void(const char* step)> testPoint{};
};

// The end-of-day save (day change and shut-down): the Clockings rows as
// Time.htm, the History rows as History.htm and the message-log text as
// exceptions.txt in timedata/<ddmmyyyy>/ of the moment of saving, each under
// the first free numbered name when the plain one exists; then the three are
// cleared. With a journal, the chosen names are recorded in it before any
// page is written, so a save cut short is finished under them
// (finishInterruptedSave). When a file cannot be written the failure goes to
// the message log and nothing is cleared, so the day's records are never
// lost. Returns whether everything was saved.
bool saveEndOfDay(const SitePaths& paths, DateTime now, MessageLog& messages, DayLists lists);
bool saveEndOfDay(const SitePaths& paths, DateTime now, MessageLog& messages, ListModel& clockings,
                  ListModel& history);

// Settles the journal (damaged lines set aside and reported) and finishes a
// save a crash cut short: its pages written again under the names it chose,
// its exceptions file written when it is missing, and its rows taken out of
// the journal. Returns the journal's contents left (what the lists show).
// Throws Error.
DayListJournal::Contents loadDayLists(DayListJournal& journal, MessageLog& messages,
                                      const DayListJournal::BookedCheck& booked);

// The Clockings and History lists' pages of rows (title, captions and widths of the lists).
void writeClockingsPage(const QString& fileName, const QList<QStringList>& rows, DateTime compiledAt);
void writeHistoryPage(const QString& fileName, const QList<QStringList>& rows, DateTime compiledAt);

} // namespace pendrel
