/*
 * Supplies the synch server's passes with the site's operations. A QueuedEvents is created on
 * first use and rebuilt at each runDeletions. The queued, file and insert steps share it, and each
 * of them hands it the current log. fileEvents keeps the requests it reads in m_requests, and
 * runRequests runs those through a SiteSynchHost, so in a pass fileEvents must come before
 * runRequests. Booked file sections are erased from their files, and sections that cannot be
 * erased are raised as action items. In debug mode the "Stages" dump becomes the file that later
 * traces are written into.
 */
#include "SiteSynchServer.h"

#include "app/Clock.h"
#include "app/Error.h"
#include "app/EventPump.h"
#include "app/IniFile.h"
#include "app/MessageLog.h"
#include "app/Progress.h"
#include "app/SitePaths.h"
#include "app/Trace.h"
#include "db/ActionItems.h"
#include "db/DataModules.h"
#include "db/SiteTemplates.h"
#include "engine/ClockingContext.h"
#include "engine/OvertimeSchemes.h"
#include "synch/HeldLocks.h"
#include "synch/SiteSynchHost.h"
#include "synch/SiteSynchRun.h"
#include "synch/SynchFileRequests.h"
#include "synch/SynchServerFiles.h"

#include <map>

namespace pendrel::synch {

SiteSynchServerHost::SiteSynchServerHost(engine::ClockingContext& context, ListModel* clockings, HeldLocks* locks)
    : m_context(context), m_clockings(clockings), m_locks(locks)
{
}

SiteSynchServerHost::~SiteSynchServerHost() = default;

QString SiteSynchServerHost::FileListPath(const engine::ClockingContext& context)
{
    return context.modules.paths().programFolder() + SynchFilesIniName;
}

QueuedEvents& SiteSynchServerHost::events(const LogLine& log)
{
    // Built lazily from the clocking context and the Clockings list. It is dropped only by
    // runDeletions.
    if (!m_events)
        m_events = std::make_unique<QueuedEvents>(m_context, m_clockings);
    // The log is replaced on every access, so the queue always writes to the caller's current log.
    m_events->log = log;
    return *m_events;
}

void SiteSynchServerHost::runDeletions(const LogLine& log)
{
    // A pass starts from the connections and links as they are now.
    m_events.reset();
    events(log).runDeletions();
}

std::vector<EventEntry> SiteSynchServerHost::queuedEvents(const LogLine& log)
{
    // Rows marked processed (LPROCESSED true) are not booked, and not
    // removed either: this server never marks a row, so such a row was left
    // by another program whose events may never have been written. They are
    // named on the Log page.
    return events(log).queuedEntries();
}

std::vector<EventEntry> SiteSynchServerHost::fileEvents(const QStringList& files, const LogLine& log)
{
    // Requests read by an earlier call and not yet run are dropped here.
    m_requests.clear();
    std::vector<SynchFileEvent> fileEvents;
    for (const QString& file : files) {
        const SynchFileContents contents = ReadSynchFile(file);
        // A file's problems are logged, but its readable requests and events are still used.
        for (const QString& problem : contents.problems)
            log(problem);
        m_requests.insert(m_requests.end(), contents.requests.begin(), contents.requests.end());
        fileEvents.insert(fileEvents.end(), contents.events.begin(), contents.events.end());
    }
    // The events of all files are turned into entries in one call.
    return events(log).fileEntries(fileEvents);
}

void SiteSynchServerHost::insertEvents(const std::vector<EventEntry>& entries, const EntryDone& done,
                                       const LogLine& log)
{
    events(log).insertAll(entries, done);
    // In debug mode the Clockings list is dumped after the insert as "Final report".
    if (m_context.debugMode && m_clockings)
        dump(QStringLiteral("Final report"), *m_clockings);
}

void SiteSynchServerHost::raiseSectionProblem(const QString& text, const LogLine& log)
{
    db::DataModules& modules = m_context.modules;
    // The problem text is stamped with the current date and time, as "<text> at <date time>".
    const QString line = text + QStringLiteral(" at ") + modules.clock().now().toDateTimeText();
    log(line);
    try {
        // The problem is raised as action item 27. If adding the item fails, the failure is only
        // logged.
        db::AddActionItem(modules, QStringLiteral("Yes"), line, 27);
    } catch (const Error& error) {
        log(error.message());
    }
}

void SiteSynchServerHost::eraseBookedSections(const std::vector<EventEntry>& booked, const LogLine& log)
{
    // One rewrite per file; each section only while it holds what was read.
    std::map<QString, std::vector<SynchFileSection>> byFile;
    for (const EventEntry& entry : booked) {
        // Only entries that came from files have sections to erase. Queued entries are skipped.
        if (entry.origin.kind == EventOrigin::Kind::File)
            byFile[entry.origin.file].push_back({entry.origin.file, entry.origin.section, entry.origin.values});
    }
    // std::map groups the sections by file, so each file is rewritten once, in file-name order.
    for (const auto& [file, sections] : byFile) {
        QStringList changed;
        QStringList problems;
        try {
            problems = EraseSynchSections(file, sections, &changed);
        } catch (const Error& error) {
            // A failure of one file's rewrite becomes a single problem. The remaining files are
            // still processed.
            problems << error.message();
        }
        // A section a client changed meanwhile is read again next pass: its
        // mark keeps the event it held from being booked twice.
        for (const QString& text : changed)
            log(text);
        for (const QString& problem : problems)
            raiseSectionProblem(problem, log);
    }
}

namespace {

// The request run's progress handed to the server's bar and label.
class ReportedProgress final : public Progress {
public:
    // Only a reference to the report is kept. This is valid because the object lives only inside
    // runRequests, where the report argument is alive.
    explicit ReportedProgress(const std::function<void(int, int)>& report) : m_report(report) {}
    void advanced(const QString&, qint64 done, qint64 total) override
    {
        // An empty report is ignored. The 64-bit counts are narrowed to int.
        if (m_report)
            m_report(int(done), int(total));
    }
    void ended(const QString&) override {}

private:
    const std::function<void(int, int)>& m_report;
};

} // namespace

void SiteSynchServerHost::runRequests(const QStringList&, ListModel& synch, ListModel& history, const LogLine& log,
                                      const std::function<void(int, int)>& report)
{
    // When the files held no requests, no host is built and no database is touched.
    if (m_requests.empty())
        return;
    db::DataModules& modules = m_context.modules;
    std::unique_ptr<HeldLocks> own;
    // Without the server's own notes, this call notes its locks in a HeldLocks on the program
    // folder's HeldLocks.ini, which is discarded when the call returns.
    if (!m_locks)
        own = std::make_unique<HeldLocks>(modules.paths().programFolder() + QStringLiteral("HeldLocks.ini"));
    HeldLocks& locks = m_locks ? *m_locks : *own;
    db::SiteTemplates templates(modules);
    // The settings and the pay field are read from global.ini again on each call, so changes there
    // take effect at the next pass.
    SiteSynchHost host(modules, locks, modules.messages(), modules.clock(),
                       DayRecalculation(modules, engine::LoadOvertimeSchemes(templates),
                                        SiteRecalcOptions(modules.paths(), modules.paths().PayField()),
                                        modules.messages()));
    // exceptions.dat goes into the day folder of the current clock time.
    const QString exceptionsDat =
        SynchServerDayFolder(modules.paths(), modules.clock().now()) + ExceptionsFileName;
    ReportedProgress progress(report);
    RunSynchFileRequests(m_requests, host, synch, history, log, exceptionsDat, &progress,
                         [&](const QString& text) { raiseSectionProblem(text, log); });
    m_requests.clear();
}

DailySaved SiteSynchServerHost::saveDailyFiles(const ListModel& history, const ListModel& events, const QString& log)
{
    db::DataModules& modules = m_context.modules;
    const DateTime now = modules.clock().now();
    // The files are saved into today's day folder. Problems are logged, and the three saved
    // results are handed back.
    const SavedDailyFiles saved = SaveDailyFiles(SynchServerDayFolder(modules.paths(), now), history, events, log, now);
    for (const QString& problem : saved.problems)
        modules.messages().LogMessage(problem);
    return {saved.history, saved.events, saved.log};
}

void SiteSynchServerHost::saveFileList(const QStringList& added, const QStringList& removed)
{
    // Removals are applied before additions. changed is true when any removal or addition altered
    // the stored list.
    ChangeSynchFiles(FileListPath(m_context), [&](QStringList& stored) {
        bool changed = false;
        for (const QString& file : removed)
            changed |= stored.removeAll(file) > 0;
        for (const QString& file : added)
            changed |= AddSynchFile(stored, file);
        return changed;
    });
}

// In debug mode each list is dumped into the day's debug folder, and the
// pass's traces follow into the dump of its Events list ("Stages").
void SiteSynchServerHost::dump(const QString& name, const ListModel& list)
{
    // A set dumpList replaces the file dump entirely, even outside debug mode. In that case no
    // "Stages" dump is recorded for traces.
    if (dumpList) {
        dumpList(name, list);
        return;
    }
    if (!m_context.debugMode)
        return;
    db::DataModules& modules = m_context.modules;
    try {
        const QString file = DumpList(list, name, modules.paths(), modules.clock());
        // Only the "Stages" dump receives the pass's traces.
        if (name == QLatin1String("Stages"))
            m_stagesDump = file;
    } catch (const Error& error) {
        modules.messages().LogMessage(error.message());
    }
}

void SiteSynchServerHost::trace(const QString& text)
{
    // traceLine gets every line. The file is written only once a "Stages" dump exists.
    if (traceLine)
        traceLine(text);
    if (m_stagesDump.isEmpty())
        return;
    db::DataModules& modules = m_context.modules;
    try {
        // The dump is reopened for each line, and a failed write is only logged.
        IniFile file(m_stagesDump);
        WriteTrace(file, text, modules.clock(), modules.pump());
    } catch (const Error& error) {
        modules.messages().LogMessage(error.message());
    }
}

} // namespace pendrel::synch
