#pragma once

// The synch server: passes over the clocking queues (TEmpClkIns,
// TEmpClkDel) and the listed synch files, the window's lists (Synch, Synch
// History, Files, Events, Events History) as list models, its Log text and
// progress, Start/Stop/Exit, and the automatic run of the clock-import run
// and "Check Employee Edits". The databases, files and daily files are
// reached through SynchServerHost, so a pass's rules run in tests with a
// fake clock and a scripted pump.

#include "app/ListModel.h"
#include "synch/QueuedEvents.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace pendrel {
class Clock;
class EventPump;
class MessageLog;
struct RunFlags;
} // namespace pendrel

namespace pendrel::synch {

using LogLine = std::function<void(const QString&)>;

// Which daily files a save wrote (each is cleared once written).
struct DailySaved {
    bool history = false;
    bool events = false;
    bool log = false;
};

class SynchServerHost {
public:
    virtual ~SynchServerHost() = default;
    // Step 3: the queued deletions, then the events of the insert queue
    // and of the listed files. Rows that cannot be events are logged.
    virtual void runDeletions(const LogLine& log) = 0;
    virtual std::vector<EventEntry> queuedEvents(const LogLine& log) = 0;
    virtual std::vector<EventEntry> fileEvents(const QStringList& files, const LogLine& log) = 0;
    // Step 4: the events, each a booking of its own; done hears of each
    // entry once its fate is known (after its commit).
    virtual void insertEvents(const std::vector<EventEntry>& entries, const EntryDone& done, const LogLine& log) = 0;
    // The sections of the file events booked (or found booked) leave their
    // files, one rewrite per file, each only while its values are as read.
    virtual void eraseBookedSections(const std::vector<EventEntry>& booked, const LogLine& log) = 0;
    // Steps 5 and 6: the recalculation requests of the listed files through
    // the synch list; completed entries go to the history, failed ones to
    // the history and exceptions.dat.
    virtual void runRequests(const QStringList& files, ListModel& synch, ListModel& history, const LogLine& log,
                             const std::function<void(int position, int count)>& progress) = 0;
    // The daily files (History.htm, Events.htm, Log.txt, or the first free
    // numbered name): each only when its list or text is not empty.
    virtual DailySaved saveDailyFiles(const ListModel& history, const ListModel& events, const QString& log) = 0;
    // synchFil.ini [files] 0, 1, ...: the files the operator added and
    // removed, applied to the list as stored now (another process may have
    // changed it meanwhile).
    virtual void saveFileList(const QStringList& added, const QStringList& removed) = 0;
    // Debug mode: dumps a list into the debug tree ("Stages", "Files", ...)
    // and writes a trace.
    virtual void dump(const QString& name, const ListModel& list) = 0;
    virtual void trace(const QString& text) = 0;
};

class SynchServer {
public:
    SynchServer(SynchServerHost& host, RunFlags& flags, const Clock& clock, EventPump& pump,
                QStringList files = {});

    ListModel synch;         // Staff, Date, Weekdate, Filename, Submitted at, Completed At
    ListModel history;       // ... Completed at, Time Taken
    ListModel files;         // Filename
    ListModel events;        // the event entry's columns
    ListModel eventsHistory; // the same
    bool debugMode = false;
    // How long a manual loop rests after a pass that found nothing to do,
    // letting events run meanwhile.
    int idleWaitMs = 1000;

    // Told of every line the Log page gets (a command prints them).
    std::function<void(const QString&)> onLog;
    // Events booked and events that failed since the server was made.
    int eventsBooked() const { return m_eventsBooked; }
    int eventsFailed() const { return m_eventsFailed; }

    const QString& logText() const { return m_log; }
    const QString& progressText() const { return m_progress; }
    bool progressVisible() const { return m_progressVisible; }
    bool started() const { return m_started; }
    QStringList fileNames() const;

    // "+": adds a file unless it is listed; "-": removes a listed file.
    // Both return whether the list changed.
    bool addFile(const QString& path);
    bool removeFile(int index);

    // One pass (steps 1-6). Returns false when it did nothing: SynchBusy was
    // set, or a pass of this server is running.
    bool pass();
    // Start: one pass when automatic (then Exit), else passes until Stop,
    // letting events run after each pass.
    void start(bool automatic);
    void stop() { m_stopRequested = true; }
    // Exit: the file list written when it changed, the daily files saved,
    // the Log text and the history lists cleared of what was saved.
    void exit();

    void log(const QString& line);

private:
    void saveDailyFiles();
    void insertEvents(const std::vector<EventEntry>& entries);
    void setProgress(int position, int count);

    SynchServerHost& m_host;
    RunFlags& m_flags;
    const Clock& m_clock;
    EventPump& m_pump;
    QString m_log;
    QString m_progress;
    bool m_progressVisible = false;
    bool m_started = false;
    bool m_stopRequested = false;
    bool m_inPass = false;
    QStringList m_added;   // files added since the list was loaded or saved
    QStringList m_removed; // files removed since then
    bool m_didWork = false;
    int m_eventsBooked = 0;
    int m_eventsFailed = 0;
};

inline const QString AutoRunProblem = QStringLiteral("A problem occured running the Auto Synch Server Routine");
inline const QString AlreadyRunning = QStringLiteral("Synch server already running");

// What the automatic run needs of the running server.
struct AutoSynchServer {
    RunFlags& flags;
    MessageLog& messages;
    const Clock& clock;
    std::function<void(const QString& actionRequired, const QString& message, int number)> addActionItem;
    // Closes the controller PIN list and disconnects Employee-Server.
    std::function<void()> closeConnections;
    // Whether an operator's synch server is started (no automatic pass then).
    std::function<bool()> manualStarted;
};

// RunSynchServerOnce: unless AutoSynchServerRunning is set or a manual
// server is started, one pass of a fresh server (empty lists) made by
// makeServer, then Exit. An error goes to the message log with
// AutoRunProblem and action item 19. Returns whether it ran.
bool RunSynchServerOnce(AutoSynchServer& services, const std::function<void()>& runFreshServer);

// "Check Employee Edits": the automatic run guarded by AccessRunning
// ("Synch server already running" and a time stamp line).
bool CheckEmployeeEdits(AutoSynchServer& services, const std::function<void()>& runFreshServer);

} // namespace pendrel::synch
