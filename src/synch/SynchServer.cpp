/*
 * Runs the synch server's passes. Each pass takes SynchBusy, runs the queued deletions, gathers
 * events from the insert queue and the listed files into the Events list, books them through the
 * host, and then runs the files' recalculation requests into the Synch and History lists. start
 * drives either one pass (automatic) or a loop of passes with event pumping until stop, and exit
 * writes the file-list changes and the daily files. Edits to the file list are tracked as net
 * additions and removals against the list as loaded. RunSynchServerOnce and CheckEmployeeEdits
 * guard the automatic run with RunFlags and report its errors to the message log.
 */
#include "SynchServer.h"

#include "app/Clock.h"
#include "app/Error.h"
#include "app/EventPump.h"
#include "app/MainScheduler.h"
#include "app/MessageLog.h"
#include "app/RunningFlag.h"
#include "synch/SynchFileRequests.h"

namespace pendrel::synch {

namespace {

// Every column gets the same width of 100.
QList<ListModel::Column> columnsOf(const QStringList& captions)
{
    QList<ListModel::Column> columns;
    for (const QString& caption : captions)
        columns.push_back({caption, 100});
    return columns;
}

// Holds SynchBusy for a scope and gives it back the value it had: a job
// that held it before keeps holding it.
class BusyHold {
public:
    explicit BusyHold(bool& flag) : m_flag(flag), m_before(flag) { m_flag = true; }
    ~BusyHold() { m_flag = m_before; }
    BusyHold(const BusyHold&) = delete;
    BusyHold& operator=(const BusyHold&) = delete;

private:
    bool& m_flag;
    bool m_before;
};

} // namespace

SynchServer::SynchServer(SynchServerHost& host, RunFlags& flags, const Clock& clock, EventPump& pump, QStringList fileList)
    : synch(SynchServerColumns()), history(SynchHistoryColumns()), files(columnsOf({QStringLiteral("Filename")})),
      events(EventsColumns()), eventsHistory(EventsColumns()), m_host(host), m_flags(flags), m_clock(clock), m_pump(pump)
{
    // The initial files go straight into the list and not into m_added, so exit writes the list
    // back only if it is edited later.
    for (const QString& file : fileList)
        files.addRow({file});
}

QStringList SynchServer::fileNames() const
{
    QStringList names;
    for (const QStringList& row : files.rows())
        names << row.value(0);
    return names;
}

bool SynchServer::addFile(const QString& path)
{
    // Blank paths and exact duplicates are refused; the comparison is case-sensitive.
    if (path.trimmed().isEmpty() || fileNames().contains(path))
        return false;
    files.addRow({path});
    // Re-adding a file removed earlier in this session cancels the removal instead of recording an
    // addition, so m_added and m_removed hold only net changes: removing A and then adding A
    // leaves both empty.
    if (!m_removed.removeAll(path))
        m_added << path;
    return true;
}

bool SynchServer::removeFile(int index)
{
    if (index < 0 || index >= files.size())
        return false;
    const QString path = files.row(index).value(0);
    files.removeRowAt(index);
    // In the same way, removing a file added in this session only forgets the addition.
    if (!m_added.removeAll(path))
        m_removed << path;
    return true;
}

void SynchServer::log(const QString& line)
{
    // Every line also collects in m_log, which saveDailyFiles clears once Log.txt has been
    // written.
    m_log += line + u'\n';
    if (onLog)
        onLog(line);
}

void SynchServer::setProgress(int position, int count)
{
    m_progress = QStringLiteral("%1 of %2").arg(position).arg(count);
}

bool SynchServer::pass()
{
    // A pass is refused while another job holds SynchBusy, and m_inPass refuses a pass started
    // while this one is still running.
    if (m_flags.SynchBusy || m_inPass)
        return false;
    const RunningFlag inPass(m_inPass);
    // The pass holds SynchBusy from the queues to the end of the requests,
    // so that the clock-file import and the door-mode check keep away.
    const BusyHold busy(m_flags.SynchBusy);
    // m_didWork tells start's loop whether to rest; it is set when events were found or the
    // history grew.
    m_didWork = false;
    const LogLine logLine = [this](const QString& line) { log(line); };
    if (debugMode) {
        m_host.dump(QStringLiteral("Stages"), events);
        m_host.trace(QStringLiteral("1"));
    }
    m_host.runDeletions(logLine);
    std::vector<EventEntry> entries = m_host.queuedEvents(logLine);
    if (debugMode) {
        m_host.trace(QStringLiteral("1a %1").arg(entries.size()));
        m_host.dump(QStringLiteral("Files"), files);
    }
    const QStringList fileList = fileNames();
    // File events are appended after the insert queue's events, so both the Events list and the
    // booking take the queue first.
    for (EventEntry& entry : m_host.fileEvents(fileList, logLine))
        entries.push_back(std::move(entry));
    for (const EventEntry& entry : entries)
        events.addRow(entry.columns());
    if (debugMode) {
        m_host.dump(QStringLiteral("Events"), events);
        m_host.trace(QStringLiteral("1b "));
    }
    if (!entries.empty()) {
        m_didWork = true;
        insertEvents(entries);
    }
    if (debugMode)
        m_host.trace(QStringLiteral("1f "));
    // runRequests returns nothing, so growth of the history is the only sign that it completed or
    // failed any request.
    const int historyBefore = int(history.size());
    m_host.runRequests(
        fileList, synch, history, logLine, [this](int position, int count) {
            m_progressVisible = true;
            setProgress(position, count);
        });
    m_progressVisible = false;
    if (history.size() != historyBefore)
        m_didWork = true;
    if (debugMode)
        m_host.trace(QStringLiteral("1j "));
    return true;
}

void SynchServer::insertEvents(const std::vector<EventEntry>& entries)
{
    m_progressVisible = true;
    const LogLine logLine = [this](const QString& line) { log(line); };
    std::vector<EventEntry> booked;
    const int count = int(entries.size());
    int position = 0;
    setProgress(0, count);
    // position counts outcomes as they arrive, so the progress reads "3 of 5" after the third
    // outcome whatever the entries' indexes.
    m_host.insertEvents(
        entries,
        [&](std::size_t index, const EventOutcome& outcome) {
            setProgress(++position, count);
            if (outcome.kind == EventOutcome::Kind::Failed) {
                // The entry stays where it came from and is read again next pass.
                ++m_eventsFailed;
                log(outcome.text);
                return;
            }
            ++m_eventsBooked;
            booked.push_back(entries[index]);
            eventsHistory.addRow(entries[index].columns());
        },
        logLine);
    if (debugMode)
        m_host.trace(QStringLiteral("1c "));
    // Sections are erased only after every entry has its outcome, which lets the host rewrite each
    // file once.
    m_host.eraseBookedSections(booked, logLine);
    const QString finished = QStringLiteral("Finished Events Update at ") + m_clock.now().format(u"hh:nn:ss");
    log(finished);
    if (debugMode) {
        m_host.trace(QStringLiteral("1d "));
        m_host.trace(QStringLiteral("1e ") + finished);
    }
    events.clear();
    m_progressVisible = false;
}

void SynchServer::start(bool automatic)
{
    // A second start while running returns at once; m_started also makes exit do nothing until
    // start has finished.
    if (m_started)
        return;
    m_started = true;
    m_stopRequested = false;
    log(QStringLiteral("Log started at ") + m_clock.now().format(u"hh:nn:ss dd/mm/yyyy"));
    try {
        if (automatic) {
            pass();
        } else {
            while (!m_stopRequested) {
                const bool ran = pass();
                m_pump.pumpEvents();
                // Past 1000 history rows a manual loop saves the daily files mid-run and writes a
                // new start line, because the Log text may just have been cleared.
                if (history.size() > 1000) {
                    saveDailyFiles();
                    log(QStringLiteral("Log Started at ") + m_clock.now().format(u"hh:nn:ss dd/mm/yyyy"));
                }
                // The loop rests only when the pass was refused or found nothing; after a busy
                // pass it goes straight to the next one, with only the event pump in between.
                if ((!ran || !m_didWork) && !m_stopRequested)
                    m_pump.wait(idleWaitMs);
            }
        }
    } catch (...) {
        // On any exception the Log gets its stop line and m_started is reset before exit is
        // called, because exit does nothing while m_started is set; an error from exit is
        // swallowed so that the original exception is rethrown.
        log(QStringLiteral("Log Stopped at ") + m_clock.now().format(u"hh:nn:ss"));
        m_started = false;
        // An automatic run ends with Exit whatever happened: its Log and
        // what it booked are saved to the day's files.
        if (automatic) {
            try {
                exit();
            } catch (...) {
            }
        }
        throw;
    }
    log(QStringLiteral("Log Stopped at ") + m_clock.now().format(u"hh:nn:ss"));
    m_started = false;
    if (automatic)
        exit();
}

void SynchServer::saveDailyFiles()
{
    // Each list and the Log text are cleared only if their file was written, so an entry whose
    // write failed is kept for the next save.
    const DailySaved saved = m_host.saveDailyFiles(history, eventsHistory, m_log);
    if (saved.history)
        history.clear();
    if (saved.events)
        eventsHistory.clear();
    if (saved.log)
        m_log.clear();
}

void SynchServer::exit()
{
    // exit refuses while the server is started, so a manual loop must be stopped first.
    if (m_started)
        return;
    // saveFileList gets only the net changes, which are then cleared, so a second exit writes
    // nothing new.
    if (!m_added.isEmpty() || !m_removed.isEmpty()) {
        m_host.saveFileList(m_added, m_removed);
        m_added.clear();
        m_removed.clear();
    }
    saveDailyFiles();
}

bool RunSynchServerOnce(AutoSynchServer& services, const std::function<void()>& runFreshServer)
{
    RunFlags& flags = services.flags;
    // Returns false without running while an automatic run is on or an operator's server is
    // started; an empty manualStarted counts as not started.
    if (flags.AutoSynchServerRunning || (services.manualStarted && services.manualStarted()))
        return false;
    const RunningFlag running(flags.AutoSynchServerRunning);
    try {
        runFreshServer();
    } catch (const std::exception& error) {
        // An Error contributes its own message; any other std::exception contributes what() read
        // in the local encoding.
        const QString text = dynamic_cast<const Error*>(&error) ? static_cast<const Error&>(error).message()
                                                                 : QString::fromLocal8Bit(error.what());
        const DateTime now = services.clock.now();
        services.messages.LogMessage(text);
        services.messages.LogMessage(AutoRunProblem);
        services.messages.LogMessage(now.toDateTimeText());
        // The action item, numbered 19, is added only when the callback is set; its text joins the
        // error, AutoRunProblem and the time to the minute.
        if (services.addActionItem)
            services.addActionItem(QStringLiteral("Yes"),
                                   text + QStringLiteral(". ") + AutoRunProblem + QStringLiteral(" at ") +
                                       now.toDateTimeMinutesText(),
                                   19);
    }
    // Connections are closed whether or not the run succeeded, and a failure while closing is only
    // logged, so the function still returns true.
    if (services.closeConnections) {
        try {
            services.closeConnections();
        } catch (const std::exception& error) {
            services.messages.LogMessage(QString::fromLocal8Bit(error.what()));
        }
    }
    return true;
}

bool CheckEmployeeEdits(AutoSynchServer& services, const std::function<void()>& runFreshServer)
{
    // AccessRunning is checked first and held for the whole automatic run, so a second check
    // during a run logs AlreadyRunning with a time stamp and returns false.
    if (services.flags.AccessRunning) {
        services.messages.LogMessage(AlreadyRunning);
        services.messages.LogMessage(services.clock.now().toDateTimeText());
        return false;
    }
    const RunningFlag access(services.flags.AccessRunning);
    return RunSynchServerOnce(services, runFreshServer);
}

} // namespace pendrel::synch
