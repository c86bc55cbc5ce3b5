#pragma once

// The main window's report buttons, free of widgets: each writes its file
// and returns the path the window opens (in the browser or text editor).

#include "app/DateTime.h"

#include <QString>
#include <Qt>

namespace pendrel {
class DayListJournal;
class ListModel;
class MessageLog;
} // namespace pendrel

namespace pendrel::housekeeping {

// "Save &Report" (Clockings page): the list as Time.htm ("Employee In
// Report") in the program folder, replacing the file. Throws Error.
QString SaveReport(const QString& programFolder, const ListModel& clockings, DateTime now);
// "Save History" (History page): History.htm ("Employee events report"). Throws Error.
QString SaveHistory(const QString& programFolder, const ListModel& history, DateTime now);
// "&Save Exceptions" (Messages page): the message-log text as wcompare.txt. Throws Error.
QString SaveExceptions(const QString& programFolder, const MessageLog& messages);
// "Erase History": the History list and the journal's History rows are
// cleared; the Clockings rows stay. Throws Error (the list is then left as it was).
void EraseHistory(ListModel& history, DayListJournal* journal);

// The header-click sort of a main-window list: by the clicked column's text
// (byte-wise; the first column is the row caption), each click the other
// way round from the click before, whichever column it was on.
class HeaderSort {
public:
    void clicked(ListModel& list, int column);
    Qt::SortOrder lastOrder() const { return m_order; }

private:
    Qt::SortOrder m_order = Qt::DescendingOrder; // so the first click sorts ascending
};

} // namespace pendrel::housekeeping
