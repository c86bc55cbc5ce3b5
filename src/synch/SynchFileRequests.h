#pragma once

// The synch server's recalculation requests from synch files: shown in its
// "Synch" list, run through the synch list without removing what is done,
// then each request's section is erased from its file when its day was
// recalculated ("Synch History"), kept and reported when the recalculation
// failed ("Unable to complete", exceptions.dat), and simply kept when it
// waits for a lock or a database (the next pass reads it again).

#include "synch/SynchFiles.h"
#include "synch/SynchList.h"

#include <QList>
#include <functional>
#include <vector>

#include "app/ListModel.h"

namespace pendrel {
class Progress;
}

namespace pendrel::synch {

// The columns of the server's lists.
QList<ListModel::Column> SynchServerColumns();  // Staff, Date, Weekdate, Filename, Submitted at, Completed At
QList<ListModel::Column> SynchHistoryColumns(); // ... Completed at, Time Taken
QList<ListModel::Column> EventsColumns();       // Staff, Start, End, Cost Centre, Date, WeekDate, ...

inline const QString UnableToComplete = QStringLiteral("Unable to complete");

// A synch host for the server's requests: everything goes to the host it
// wraps except the main list's bookkeeping (SynchList.ini marks, the list
// saved in Quintel.ini), which the server's list never touches.
class FileRequestHost final : public SynchHost {
public:
    explicit FileRequestHost(SynchHost& inner) : m_inner(inner) {}
    QString connectGlobal() override { return m_inner.connectGlobal(); }
    QString employeeDatabase(const QString& staffNo) override { return m_inner.employeeDatabase(staffNo); }
    bool employeeConnected() override { return m_inner.employeeConnected(); }
    void openEmployeeDatabase(const QString& database) override { m_inner.openEmployeeDatabase(database); }
    std::optional<QString> lockHolder(const QString& staffNo) override { return m_inner.lockHolder(staffNo); }
    bool setLock(const QString& staffNo) override { return m_inner.setLock(staffNo); }
    std::optional<QString> otherHolder(const QString& staffNo) override { return m_inner.otherHolder(staffNo); }
    void removeOwnLock(const QString& staffNo) override { m_inner.removeOwnLock(staffNo); }
    DateTime weekOfDate(const QString& staffNo, DateTime date) override { return m_inner.weekOfDate(staffNo, date); }
    RecalcOutcome recalculate(const SynchEntry& entry) override { return m_inner.recalculate(entry); }
    void unmark(const QString&) override {}
    void saveList(const std::vector<SynchEntry>&) override {}
    void disconnectAll() override { m_inner.disconnectAll(); }
    void log(const QString& line) override { m_inner.log(line); }
    void trace(const QString& line) override { m_inner.trace(line); }
    DateTime now() override { return m_inner.now(); }

private:
    SynchHost& m_inner;
};

struct SynchFileRunResult {
    SynchRunResult run;
    int done = 0;
    int failed = 0;
    int waiting = 0;
    QStringList problems; // sections that could not be erased, exceptions.dat not written
};

// Steps 5 and 6 of a pass over the requests read from the files. log is the
// Log page; raiseActionItem receives each section that could not be erased
// (action item 27). The caller holds the busy flag. requests is empty
// afterwards, as is the synch list; the history gains the done and failed
// requests.
SynchFileRunResult RunSynchFileRequests(std::vector<SynchFileRequest>& requests, SynchHost& host,
                                        ListModel& synchList, ListModel& synchHistory,
                                        const std::function<void(const QString&)>& log,
                                        const QString& exceptionsDat, Progress* progress,
                                        const std::function<void(const QString&)>& raiseActionItem = {});

// Whole seconds from submitted to completed.
qint64 WholeSecondsBetween(DateTime submitted, DateTime completed);

} // namespace pendrel::synch
