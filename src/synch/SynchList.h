#pragma once

// The synch list: the employee-days waiting for recalculation, their saved
// form in Quintel.ini, and the run that recalculates them one day at a time
// under the employee's record lock. The run reaches databases, locks and
// the recalculation through SynchHost, so the walk itself (order, locks,
// what stays queued and every text it logs) is one plain function.

#include "app/DateTime.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace pendrel {
class IniFile;
class ListModel;
class Progress;
}

namespace pendrel::synch {

struct SynchEntry {
    QString staffNo;
    DateTime date;     // the day to recalculate
    DateTime weekDate; // the first day of its week
    friend bool operator==(const SynchEntry&, const SynchEntry&) = default;
};

inline const QString SynchDataSection = QStringLiteral("SynchData"); // Quintel.ini
inline const QString SynchMarksSection = QStringLiteral("synch");    // SynchList.ini
inline const QString InvalidDatabase = QStringLiteral("INVALID DATABASE");
inline const QString LastRunLabel = QStringLiteral("Synch Data was last run on :");

// "&Save List": the section is erased and the entries written as
// staffno<i>, date<i>, weekdate<i> (dd/mm/yyyy).
void SaveSynchList(IniFile& quintel, const std::vector<SynchEntry>& entries);
// "Load List": the saved entries; a record whose dates do not read is left
// out and described in problems ("[SynchData] date3: ...").
std::vector<SynchEntry> LoadSynchList(const IniFile& quintel, QStringList& problems);

// The main window's Synch list ("Staff No", "Date", "Week Date") as
// entries, and back. A row whose dates do not read is left out and
// described in problems.
std::vector<SynchEntry> EntriesOfList(const ListModel& list, QStringList& problems);
void ShowEntries(ListModel& list, const std::vector<SynchEntry>& entries);

// Adds an entry unless one with the same staff number and date is queued;
// returns whether it was added.
bool AddSynchEntry(std::vector<SynchEntry>& list, const SynchEntry& entry);

// How the recalculation of an entry ended.
struct RecalcOutcome {
    enum class Kind {
        Done,     // written (dayError may carry the missing-scheme text)
        Conflict, // a client changed a row meanwhile: nothing written, retry next run
        Failed,   // an error: nothing of the day written
    };
    Kind kind = Kind::Done;
    QString text; // the error, or the day error of a done entry
};

class SynchHost {
public:
    virtual ~SynchHost() = default;
    // Connects CentralGlobal-Work and Global-Work: an error text, or empty.
    virtual QString connectGlobal() = 0;
    // LookupEmployeeDatabase: a database name or InvalidDatabase.
    virtual QString employeeDatabase(const QString& staffNo) = 0;
    virtual bool employeeConnected() = 0;
    // OpenEmployeeDatabase and the master list. Throws Error.
    virtual void openEmployeeDatabase(const QString& database) = 0;
    // The holder of the employee's "frmEmpWork" lock (or "-ALL-"), or nothing.
    virtual std::optional<QString> lockHolder(const QString& staffNo) = 0;
    // Inserts our lock row; false when that failed.
    virtual bool setLock(const QString& staffNo) = 0;
    // Another holder's row besides ours (a client that raced in between the
    // check and our insert): the holder, or nothing.
    virtual std::optional<QString> otherHolder(const QString& staffNo) = 0;
    // Deletes our own lock row only.
    virtual void removeOwnLock(const QString& staffNo) = 0;
    // The first day of the employee's week of a date (WeekOfDate).
    virtual DateTime weekOfDate(const QString& staffNo, DateTime date) = 0;
    // Recalculates the day and writes it with the week totals in one
    // transaction. Throws Error for a failure outside the recalculation.
    virtual RecalcOutcome recalculate(const SynchEntry& entry) = 0;
    // SynchList.ini [synch] <staff> = 0.
    virtual void unmark(const QString& staffNo) = 0;
    // Keeps the pending list where a restart finds it ("&Save List").
    virtual void saveList(const std::vector<SynchEntry>& list) = 0;
    // Closes the master list and disconnects the databases the run used.
    virtual void disconnectAll() = 0;
    virtual void log(const QString& line) = 0;
    virtual void trace(const QString& line) = 0;
    virtual DateTime now() = 0;
};

// How one entry of a run ended.
struct EntryOutcome {
    enum class Kind {
        Waiting, // stays queued: a lock, a database, a conflict, or not reached
        Done,    // recalculated at completedAt
        Failed,  // the recalculation failed with text
    };
    Kind kind = Kind::Waiting;
    DateTime completedAt;
    QString text;
};

struct SynchRunResult {
    QString errorText; // the run's result text (empty when all went well)
    int done = 0;      // recalculated or failed: the entries a run with removeDone removes
    int kept = 0;
    DateTime finishedAt; // shown beside LastRunLabel by "&Synch Data"
    // One outcome per entry of the list as it was handed in, in its order
    // (with removeDone the list itself loses the done and failed entries).
    std::vector<EntryOutcome> outcomes;
};

// The progress of a run without removeDone ("<position> of <count>").
inline const QString SynchProgressText = QStringLiteral("Synch");
QString SynchProgressLabel(qint64 position, qint64 count);

// ProcessSynchList: walks the list from the last entry to the first. With
// removeDone the recalculated entries leave the list; entries that wait
// for a lock, for an employee database or for a retry stay.
// showLength (the hidden "ShowLength" box) logs how long each entry took.
// progress (optional) is told of each entry walked, as SynchProgressText.
SynchRunResult ProcessSynchList(std::vector<SynchEntry>& list, SynchHost& host, bool removeDone = true,
                                bool showLength = false, Progress* progress = nullptr);

// "&Synch Data": saves the list, runs it, disconnects, and saves what is
// left so that a restart finds it. Holds the busy flag meanwhile and gives
// it back the value it had before (a job that holds it keeps holding it).
SynchRunResult SynchData(std::vector<SynchEntry>& list, SynchHost& host, bool& synchBusy, bool showLength = false);

} // namespace pendrel::synch
