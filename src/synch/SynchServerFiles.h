#pragma once

// The synch server's daily files in timedata/syncServ/<yyyymmdd>/: the
// requests that could not be completed (exceptions.dat), and what a run
// leaves when it ends: History.htm, Events.htm and Log.txt, each under the
// first free name (History.htm, History1.htm, ...).

#include "app/DateTime.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <vector>

namespace pendrel {
class ListModel;
class SitePaths;
} // namespace pendrel

namespace pendrel::synch {

inline const QString ExceptionsFileName = QStringLiteral("exceptions.dat");
inline const QString DailyHistoryTitle = QStringLiteral("History"); // of both reports

// <GlobalSystemDirectory>timedata/syncServ/<yyyymmdd>/
QString SynchServerDayFolder(const SitePaths& paths, DateTime day);

// A request that could not be completed: section "<staff>%-%<date>" with
// weekdate and submit.
struct SynchException {
    QString staffNo;
    DateTime date;
    DateTime weekDate; // null: unknown
    DateTime submitted;
};
// Adds the sections to exceptions.dat in one write, creating its folder.
// Throws Error when it cannot be written.
void WriteSynchExceptions(const QString& exceptionsDat, const std::vector<SynchException>& exceptions);
// The sections of exceptions.dat as section name and values (none when the
// file does not exist).
QList<QPair<QString, QList<QPair<QString, QString>>>> ReadSynchExceptions(const QString& exceptionsDat);

struct SavedDailyFiles {
    bool history = false; // written: the caller clears that list
    bool events = false;
    bool log = false;
    QStringList written;  // the files' paths
    QStringList problems; // what could not be written (its list is kept)
};

// Writes each list or text that is not empty into the first free name of its
// kind, created exclusively, so two processes saving into one folder never
// write the same file. A file that cannot be written is removed again and
// named in problems.
SavedDailyFiles SaveDailyFiles(const QString& folder, const ListModel& synchHistory, const ListModel& eventsHistory,
                               const QString& logText, DateTime compiledAt);

} // namespace pendrel::synch
