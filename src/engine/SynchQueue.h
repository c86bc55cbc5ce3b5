#pragma once

#include "app/DateTime.h"

#include <QObject>
#include <QSet>
#include <QString>

namespace pendrel {
class ListModel;
}

namespace pendrel::engine {

// The days waiting for recalculation, keyed by staff number and date, with
// the main window's Synch list ("Staff No", "Date", "Week Date") as its
// view. A day is queued once: a second request for the same staff number
// and date finds the key without walking the list. The list may be changed
// by others (the synch-list run removes what it did, the operator clears
// it); the keys are then read from the list again.
class SynchQueue {
public:
    explicit SynchQueue(ListModel& list);
    ~SynchQueue();
    SynchQueue(const SynchQueue&) = delete;
    SynchQueue& operator=(const SynchQueue&) = delete;

    ListModel& list() { return m_list; }

    // Whether SynchList.ini ([synch] <staff number> = 1) marks the staff
    // number, and the mark. The file is read again only when it changed on
    // disk (a client clears marks when it has done their days), so that the
    // mark is still checked for every new entry without reading the file
    // each time. Throw Error.
    bool isMarked(const QString& iniPath, const QString& staffNo);
    void mark(const QString& iniPath, const QString& staffNo);
    // Marks several staff numbers in one write of the file.
    void mark(const QString& iniPath, const QStringList& staffNos);
    // The marks alone, for a job without a queue (the clockings viewer
    // marks the employees it lists). Throws Error.
    static void writeMarks(const QString& iniPath, const QStringList& staffNos);
    bool contains(const QString& staffNo, DateTime date);
    // Adds the day unless it is queued; returns whether it was added.
    bool add(const QString& staffNo, DateTime weekDate, DateTime date);

private:
    static QString key(const QString& staffNo, const QString& dateText) { return staffNo + u'\n' + dateText; }
    void rebuild();

    ListModel& m_list;
    QSet<QString> m_keys;
    bool m_stale = true;
    bool m_adding = false;
    QString m_marksPath;
    qint64 m_marksStamp = -1; // modification time in ms, with the size, of the file last read
    qint64 m_marksSize = -1;
    QSet<QString> m_marks;    // upper case: INI keys are compared without regard to case
    void readMarks(const QString& iniPath);
    QObject m_watch; // ends the connections to the list with the queue
};

} // namespace pendrel::engine
