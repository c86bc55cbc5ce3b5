#pragma once

// The synch server on a running site: the queues and events through
// QueuedEvents on the server's clocking context, the synch files' events
// and requests, the daily files in timedata/syncServ/<yyyymmdd>/ and the
// file list in synchFil.ini.

#include "synch/SynchFiles.h"
#include "synch/SynchServer.h"

#include <functional>
#include <memory>

namespace pendrel::engine {
struct ClockingContext;
}

namespace pendrel::synch {

class HeldLocks;

class SiteSynchServerHost final : public SynchServerHost {
public:
    // clockings: the main window's Clockings list (the "Quick Edit" rows).
    // locks: where the requests' record locks are noted while held (the
    // server's own notes; without them the program folder's HeldLocks.ini).
    SiteSynchServerHost(engine::ClockingContext& context, ListModel* clockings, HeldLocks* locks = nullptr);
    ~SiteSynchServerHost() override;

    // Where debug mode's dumps and traces go besides (when unset, the dumps
    // are written to the debug folder only in debug mode).
    std::function<void(const QString& name, const ListModel& list)> dumpList;
    std::function<void(const QString& text)> traceLine;

    void runDeletions(const LogLine& log) override;
    std::vector<EventEntry> queuedEvents(const LogLine& log) override;
    std::vector<EventEntry> fileEvents(const QStringList& files, const LogLine& log) override;
    void insertEvents(const std::vector<EventEntry>& entries, const EntryDone& done, const LogLine& log) override;
    void eraseBookedSections(const std::vector<EventEntry>& booked, const LogLine& log) override;
    void runRequests(const QStringList& files, ListModel& synch, ListModel& history, const LogLine& log,
                     const std::function<void(int position, int count)>& progress) override;
    DailySaved saveDailyFiles(const ListModel& history, const ListModel& events, const QString& log) override;
    void saveFileList(const QStringList& added, const QStringList& removed) override;
    void dump(const QString& name, const ListModel& list) override;
    void trace(const QString& text) override;

    // synchFil.ini of the site.
    static QString FileListPath(const engine::ClockingContext& context);

private:
    QueuedEvents& events(const LogLine& log);
    void raiseSectionProblem(const QString& text, const LogLine& log);

    engine::ClockingContext& m_context;
    ListModel* m_clockings;
    QString m_stagesDump; // the pass's "Stages" dump, which takes its traces
    HeldLocks* m_locks;
    std::unique_ptr<QueuedEvents> m_events;
    std::vector<SynchFileRequest> m_requests; // read with the files' events, run in the same pass
};

} // namespace pendrel::synch
