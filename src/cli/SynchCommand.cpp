/*
 * Implements the "synch" command-line verb. runSynch checks the arguments, builds a SynchRequest
 * and passes it through runOnSite to applySynchCommand, which chooses what to do by action. list,
 * files, pending and edits run without taking the site lock; add, delete and run first need the
 * SiteLock, because a running server keeps the saved list in memory. edits runs the synch server
 * once and sends the days it queues to the saved list when it holds the site, or to the synch
 * inbox otherwise. RunSavedSynchList merges that inbox into the saved list before it recalculates.
 */
#include "CommandLine.h"
#include "CommandLineOperator.h"
#include "TerminalProgress.h"
#include "CommandLineText.h"

#include "app/Clock.h"
#include "app/Error.h"
#include "app/IniFile.h"
#include "app/MessageLog.h"
#include "app/ServerSettings.h"
#include "app/SiteLock.h"
#include "db/DataModules.h"
#include "db/RecordLocks.h"
#include "engine/Booking.h"
#include "synch/HeldLocks.h"
#include "synch/SiteSynchRun.h"
#include "synch/SynchInbox.h"
#include "synch/SynchList.h"
#include "synch/SynchListEdits.h"
#include "synch/SynchFiles.h"
#include "synch/SynchServerFiles.h"
#include "synch/SiteSynchServer.h"
#include "synch/SynchServer.h"
#include "app/ListModel.h"
#include "app/MainScheduler.h"
#include "db/ActionItems.h"
#include "db/Connections.h"
#include "db/CommitJournal.h"
#include "engine/ClockingContext.h"

#include <csignal>

#include <QCommandLineParser>
#include <QFileInfo>

namespace pendrel::cli {

namespace {

// Printed after every usage error from runSynch, so the whole grammar shows whichever check
// failed.
const QString UsageText = QStringLiteral(
    "pendrel synch [--home DIR] (list | add STAFF dd/mm/yyyy | delete STAFF dd/mm/yyyy | run [--wait SECONDS] "
    "[--show-length] | files [--add FILE | --remove FILE [--yes]] | pending | edits)");

// The checked arguments of one call, filled only by runSynch. staffNo and date are set only for
// add and delete, and waitSeconds stays 0 unless --wait is given with run.
struct SynchRequest {
    QString action;
    QString staffNo;
    DateTime date;
    int waitSeconds = 0;
    bool showLength = false;
    QString addFile;    // files --add, as an absolute path
    QString removeFile; // files --remove, as given
    bool yes = false;   // --yes: the removal's question answered Yes
};

// Loads the saved synch list from the site ini. Entries LoadSynchList cannot read come back as
// problems, are printed as "left out" and are missing from the returned vector, so add and delete
// work only on the readable entries.
std::vector<synch::SynchEntry> savedList(db::DataModules& modules)
{
    QStringList problems;
    std::vector<synch::SynchEntry> entries = synch::LoadSynchList(modules.paths().quintelIni(), problems);
    for (const QString& problem : problems)
        printError(QStringLiteral("left out: ") + problem);
    return entries;
}

void printList(const std::vector<synch::SynchEntry>& entries)
{
    // The first row is the header, so the count on the last line uses entries.size() rather than
    // rows.size().
    QList<QStringList> rows{{QStringLiteral("Staff No"), QStringLiteral("Date"), QStringLiteral("Week Date")}};
    for (const synch::SynchEntry& entry : entries)
        rows << QStringList{entry.staffNo, entry.date.toDateText(), entry.weekDate.toDateText()};
    printTable(rows);
    printLine(QStringLiteral("%1 day(s) wait for recalculation.").arg(entries.size()));
}

int addEntry(db::DataModules& modules, const SynchRequest& request)
{
    std::vector<synch::SynchEntry> entries = savedList(modules);
    // On success, entries.back() is read below as the day just queued. The error and AlreadyQueued
    // cases return before that read, so it is reached only on the plain added result.
    const Result<synch::AddResult> added = synch::AddStaffno(modules, entries, request.staffNo, request.date);
    if (!added) {
        printError(added.error());
        return Failure;
    }
    if (added.value() == synch::AddResult::AlreadyQueued) {
        printLine(QStringLiteral("%1 on %2 is queued already.").arg(request.staffNo, request.date.toDateText()));
        return Success;
    }
    const synch::SynchEntry& queued = entries.back();
    printLine(QStringLiteral("Queued %1 on %2 (week of %3).")
                  .arg(queued.staffNo, queued.date.toDateText(), queued.weekDate.toDateText()));
    return Success;
}

int deleteEntry(db::DataModules& modules, const SynchRequest& request)
{
    std::vector<synch::SynchEntry> entries = savedList(modules);
    // DeleteEntry returns false when no entry has this staff number and date. The list is then
    // left as it was and the command fails with a pointer to "synch list".
    if (!synch::DeleteEntry(modules.paths(), entries, request.staffNo, request.date)) {
        printError(QStringLiteral("%1 on %2 is not in the synch list (pendrel synch list shows it)")
                       .arg(request.staffNo, request.date.toDateText()));
        return Failure;
    }
    printLine(QStringLiteral("Deleted %1 on %2 from the synch list.").arg(request.staffNo, request.date.toDateText()));
    return Success;
}

// The synch file list is kept in the program folder under SynchFilesIniName. files, pending and
// edits all read this same path.
QString synchFilesIni(db::DataModules& modules)
{
    return modules.paths().programFolder() + synch::SynchFilesIniName;
}

// The synch server's file list: shown, or changed in one locked write of
// synchFil.ini (a synch server reads the list when its window opens).
int synchFiles(db::DataModules& modules, MessageLog& messages, const SynchRequest& request)
{
    const QString ini = synchFilesIni(modules);
    if (!request.addFile.isEmpty()) {
        bool added = false;
        // added is set inside the edit, so the message reports what the locked write actually
        // found, not an earlier unlocked read.
        synch::ChangeSynchFiles(ini, [&](QStringList& files) { return added = synch::AddSynchFile(files, request.addFile); });
        printLine(added ? QStringLiteral("Added %1 to the synch files.").arg(request.addFile)
                        : QStringLiteral("%1 is listed already.").arg(request.addFile));
    } else if (!request.removeFile.isEmpty()) {
        // --add stores absolute paths, but the list may also hold names as typed. Both forms are
        // therefore checked: "--remove a.syn" run in /site matches either "a.syn" or
        // "/site/a.syn".
        const QString absolute = QFileInfo(request.removeFile).absoluteFilePath();
        const QStringList listed = synch::LoadSynchFiles(ini);
        if (!listed.contains(request.removeFile) && !listed.contains(absolute)) {
            printError(QStringLiteral("%1 is not in the synch files (pendrel synch files lists them)")
                           .arg(request.removeFile));
            return Failure;
        }
        // request.yes answers the question Yes. Otherwise the operator asks, with No as the
        // default, and the help text says it is answered No when there is no terminal.
        CommandLineOperator answers(messages, request.yes);
        if (!answers.askYesNo(QStringLiteral("Tolvex Data Centre"),
                              QStringLiteral("Are you sure you wish to delete this item?"), false)) {
            printLine(QStringLiteral("%1 kept (not confirmed; --yes confirms).").arg(request.removeFile));
            return Failure;
        }
        QString removed;
        // The list is searched again inside the locked change, first for the name as given and
        // then for its absolute form. Only one occurrence is removed. removed stays empty if
        // another process took the file off between the check above and this write.
        synch::ChangeSynchFiles(ini, [&](QStringList& files) {
            for (const QString& name : {request.removeFile, absolute}) {
                if (files.removeOne(name)) {
                    removed = name;
                    return true;
                }
            }
            return false;
        });
        if (removed.isEmpty()) {
            printError(QStringLiteral("%1 was taken off the synch files meanwhile").arg(request.removeFile));
            return Failure;
        }
        printLine(QStringLiteral("Removed %1 from the synch files.").arg(removed));
    }
    // Each change ends by listing the files as they are now. Names that are not existing regular
    // files are marked "(missing)" but are kept in the list.
    const QStringList files = synch::LoadSynchFiles(ini);
    for (const QString& file : files)
        printLine(QFileInfo(file).isFile() ? file : file + QStringLiteral("  (missing)"));
    printLine(QStringLiteral("%1 synch file(s) in %2.").arg(files.size()).arg(ini));
    return Success;
}

// A null week date is shown as "0".
QString dateOrUnknown(DateTime value) { return value.isNull() ? QStringLiteral("0") : value.toDateText(); }

// What waits for the synch server: the requests and events of the listed
// files, the sections it cannot use, and today's requests that could not be
// completed.
int showPending(db::DataModules& modules, const Clock& clock)
{
    // Only reads: nothing in the synch files or the exceptions file is changed. Each table starts
    // with its header row.
    const QStringList files = synch::LoadSynchFiles(synchFilesIni(modules));
    QList<QStringList> requests{{QStringLiteral("Staff"), QStringLiteral("Date"), QStringLiteral("Weekdate"),
                                 QStringLiteral("Submitted at"), QStringLiteral("File")}};
    QList<QStringList> events{{QStringLiteral("Staff"), QStringLiteral("Start"), QStringLiteral("End"),
                               QStringLiteral("Area"), QStringLiteral("Date"), QStringLiteral("WeekDate"),
                               QStringLiteral("Template"), QStringLiteral("File")}};
    QStringList problems;
    for (const QString& file : files) {
        // Problems from every file are gathered into one list. Their sections are left in their
        // files.
        const synch::SynchFileContents contents = synch::ReadSynchFile(file);
        for (const synch::SynchFileRequest& r : contents.requests)
            requests << QStringList{r.staffNo, r.date.toDateText(), dateOrUnknown(r.weekDate),
                                    r.submitted.toDateTimeText(), file};
        for (const synch::SynchFileEvent& e : contents.events)
            events << QStringList{e.staffNo,       e.start.toTimeDateText(), e.end.toTimeDateText(),
                                  e.area,          e.date.toDateText(),      dateOrUnknown(e.weekDate),
                                  e.weekTemplate, file};
        problems << contents.problems;
    }
    const DateTime today = clock.now();
    // The exceptions file is taken from the server's folder for the day given by clock.now(), so
    // only today's requests that could not be completed are shown.
    const QString exceptionsDat = synch::SynchServerDayFolder(modules.paths(), today) + synch::ExceptionsFileName;
    QList<QStringList> exceptions{
        {QStringLiteral("Staff"), QStringLiteral("Date"), QStringLiteral("Weekdate"), QStringLiteral("Submitted at")}};
    // Each section name holds a staff number and a date joined by RequestMarker. The text before
    // the first marker becomes the Staff column and everything after it becomes Date. The weekdate
    // and submit keys match in any case, and a missing key leaves its column blank.
    for (const auto& [section, values] : synch::ReadSynchExceptions(exceptionsDat)) {
        QString weekDate, submitted;
        for (const auto& [key, value] : values) {
            if (key.compare(QLatin1String("weekdate"), Qt::CaseInsensitive) == 0)
                weekDate = value;
            else if (key.compare(QLatin1String("submit"), Qt::CaseInsensitive) == 0)
                submitted = value;
        }
        exceptions << QStringList{section.section(synch::RequestMarker, 0, 0),
                                  section.section(synch::RequestMarker, 1), weekDate, submitted};
    }
    // A table with only its header has size 1, so each part is printed only when it has at least
    // one row. The counts below subtract that header.
    if (requests.size() > 1) {
        printLine(QStringLiteral("Recalculation requests:"));
        printTable(requests);
    }
    if (events.size() > 1) {
        printLine(QStringLiteral("Events to insert:"));
        printTable(events);
    }
    if (!problems.isEmpty()) {
        printLine(QStringLiteral("Sections that cannot be used:"));
        for (const QString& problem : problems)
            printLine(problem);
    }
    if (exceptions.size() > 1) {
        printLine(QStringLiteral("Unable to complete today (%1):").arg(exceptionsDat));
        printTable(exceptions);
    }
    printLine(QStringLiteral("%1 request(s) and %2 event(s) wait in %3 synch file(s); %4 section(s) cannot be used; "
                             "%5 request(s) could not be completed today.")
                  .arg(requests.size() - 1)
                  .arg(events.size() - 1)
                  .arg(files.size())
                  .arg(problems.size())
                  .arg(exceptions.size() - 1));
    return Success;
}

// "Check Employee Edits": one automatic run of the synch server now, on the
// queues and the listed synch files. It may run beside a running server
// (each event is booked once whoever books it): the days it queues then go
// to the server's inbox, else to the saved list.
int runEdits(db::DataModules& modules, MessageLog& messages, const Clock& clock)
{
    // The current user and the audit log name are set before anything is booked.
    modules.currentUser = modules.paths().CurrentUserName();
    modules.nameAuditLog();
    SiteLock lock(modules.paths().programFolder());
    // tryLock(0) does not wait. alone is true only when this process got the site, and it decides
    // where queued days go: the saved list when alone, the inbox otherwise, so that a running
    // server, which keeps the list in memory, does not save over them.
    const bool alone = lock.tryLock(0);
    const QString inbox = synch::SynchInboxPath(modules.paths());
    // In-memory models for the engine context and the server host. They are not printed here.
    ListModel history(ListModel::historyColumns());
    ListModel synchList(ListModel::synchColumns());
    ListModel clockings(ListModel::clockingsColumns());
    engine::ClockingContext context{modules, history, synchList};
    context.debugMode = ServerSettings::load(modules.paths().quintelIni()).debugMode;
    context.rememberQueuedDays = [&](const std::vector<engine::SynchEntry>& days) {
        if (alone)
            QueueDaysInSavedList(modules, days);
        else
            synch::AppendToSynchInbox(inbox, days);
    };
    // Tests stop the process between a commit and what follows it: the
    // commit numbered $PENDREL_TEST_KILL_AFTER_COMMIT of those journaled.
    if (const int killAt = qEnvironmentVariableIntValue("PENDREL_TEST_KILL_AFTER_COMMIT"); killAt > 0) {
        // commits counts the journaled commits in this run. With PENDREL_TEST_KILL_AFTER_COMMIT=3
        // the process is killed right after the third. An unset or non-numeric variable reads as
        // 0, and then no hook is installed.
        modules.commitJournal().afterCommit = [killAt, commits = 0]() mutable {
            if (++commits == killAt)
                ::raise(SIGKILL);
        };
    }
    RunFlags flags;
    // Action items raised by the server are written through AddActionItem, and the second callback
    // closes the Employee connection.
    synch::AutoSynchServer services{flags, messages, clock,
                                    [&](const QString& required, const QString& text, int number) {
                                        db::AddActionItem(modules, required, text, number);
                                    },
                                    [&] { modules.connections().close(db::connection::Employee); },
                                    {}};
    bool errored = false;
    int booked = 0;
    int failed = 0;
    // The server is built inside the callback each time it runs, from the host and from the file
    // list found by FileListPath.
    synch::RunSynchServerOnce(services, [&] {
        synch::SiteSynchServerHost host(context, &clockings);
        synch::SynchServer server(host, flags, clock, modules.pump(),
                                  synch::LoadSynchFiles(synch::SiteSynchServerHost::FileListPath(context)));
        server.debugMode = context.debugMode;
        server.onLog = [](const QString& line) { printLine(line); };
        // start(true) runs the server once.
        try {
            server.start(true);
        } catch (...) {
            // The counts are copied before the rethrow so the summary still reports what was
            // booked before the error. errored then makes the command fail below.
            errored = true;
            booked = server.eventsBooked();
            failed = server.eventsFailed();
            throw;
        }
        booked = server.eventsBooked();
        failed = server.eventsFailed();
    });
    printLine(QStringLiteral("Booked %1 event(s); %2 could not be booked and wait in their queue or file.")
                  .arg(booked)
                  .arg(failed));
    if (errored)
        printError(synch::AutoRunProblem + QStringLiteral(" (the message log has the error)"));
    // Failure when the run threw or any event could not be booked, which gives the exit status 1
    // described in the help.
    return errored || failed > 0 ? Failure : Success;
}

// The actions that do not need the site lock are handled first. add, delete and run fall through
// to the lock below.
int applySynchCommand(db::DataModules& modules, MessageLog& messages, const Clock& clock, const SynchRequest& request)
{
    if (request.action == QLatin1String("list")) {
        printList(savedList(modules));
        return Success;
    }
    if (request.action == QLatin1String("files"))
        return synchFiles(modules, messages, request);
    if (request.action == QLatin1String("pending"))
        return showPending(modules, clock);
    if (request.action == QLatin1String("edits"))
        return runEdits(modules, messages, clock);
    // A running server keeps the list in memory and saves it over any edit:
    // the list is changed and run only by the process that holds the site.
    SiteLock lock(modules.paths().programFolder());
    // Waits waitSeconds × 1000 ms. runSynch accepts --wait only with run, so add and delete try
    // once with 0. The hint in the refusal is chosen by action.
    if (!LockSiteForCommand(lock, request.waitSeconds * 1000,
                            QStringLiteral("the synch list of ") + modules.paths().programFolder(),
                            QStringLiteral("running on this site"),
                            request.action == QLatin1String("run")
                                ? QStringLiteral("it runs the list at every clock import (or wait with --wait SECONDS)")
                                : QStringLiteral("stop it to change the list")))
        return Failure;
    if (request.action == QLatin1String("add"))
        return addEntry(modules, request);
    if (request.action == QLatin1String("delete"))
        return deleteEntry(modules, request);
    // By this point runSynch has left only run.
    return RunSavedSynchList(modules, messages, request.showLength);
}

} // namespace

// "&Synch Data" on the saved list: the locks an ended run left are removed
// first, as a server's start does.
int RunSavedSynchList(db::DataModules& modules, MessageLog& messages, bool showLength)
{
    // The work-week locks recorded in HeldLocks.ini are released first. Their problems go to the
    // message log, not to stderr.
    modules.currentUser = modules.paths().CurrentUserName();
    synch::HeldLocks held(modules.paths().programFolder() + QStringLiteral("HeldLocks.ini"));
    for (const QString& problem : synch::ReleaseHeldLocks(modules, held, db::WorkWeekLock))
        messages.LogMessage(problem);
    QStringList problems;
    // Days another process queued (a recovery beside a server that has
    // since stopped) join the saved list first.
    synch::TakeSynchInbox(synch::SynchInboxPath(modules.paths()), problems,
                          [&](const std::vector<synch::SynchEntry>& taken) {
                              // The list is reloaded inside the callback and the taken days are
                              // added through AddSynchEntry before saving, so the inbox days join
                              // whatever the saved list already held.
                              IniFile quintel = modules.paths().quintelIni();
                              QStringList savedProblems;
                              std::vector<synch::SynchEntry> saved = synch::LoadSynchList(quintel, savedProblems);
                              for (const synch::SynchEntry& entry : taken)
                                  synch::AddSynchEntry(saved, entry);
                              synch::SaveSynchList(quintel, saved);
                          });
    // Reads the list after the inbox merge. Problems from both the inbox and this load are
    // printed.
    std::vector<synch::SynchEntry> entries = synch::LoadList(modules.paths(), problems);
    for (const QString& problem : problems)
        printError(QStringLiteral("left out: ") + problem);
    // Captured before the run because RunSiteSynchList takes done days out of entries. With 5
    // queued and 3 done, the summary prints "3 of 5" and "2 wait".
    const int queued = int(entries.size());
    synch::SiteSynchRunOptions options;
    options.payField = modules.paths().PayField();
    options.debugMode = ServerSettings::load(modules.paths().quintelIni()).debugMode;
    options.showLength = showLength;
    TerminalProgress progress;
    // The progress display is attached only when TerminalProgress::wanted() says so.
    if (TerminalProgress::wanted())
        options.progress = &progress;
    bool busy = false;
    const synch::SynchRunResult run = synch::RunSiteSynchList(modules, held, entries, busy, options);
    if (!run.errorText.isEmpty())
        messages.LogMessage(run.errorText);
    printLine(QStringLiteral("Recalculated %1 of %2 queued day(s); %3 wait in the list.")
                  .arg(run.done)
                  .arg(queued)
                  .arg(entries.size()));
    // The exit status follows run.errorText only: Failure when it is non-empty.
    return run.errorText.isEmpty() ? Success : Failure;
}

// Used by runEdits when it holds the site alone. Each engine day's employee, date and week date
// become a synch entry, are added through AddSynchEntry, and the whole list is saved again.
void QueueDaysInSavedList(db::DataModules& modules, const std::vector<engine::SynchEntry>& days)
{
    QStringList problems;
    IniFile quintel = modules.paths().quintelIni();
    std::vector<synch::SynchEntry> entries = synch::LoadSynchList(quintel, problems);
    for (const engine::SynchEntry& day : days)
        synch::AddSynchEntry(entries, synch::SynchEntry{day.employee, day.date, day.weekDate});
    synch::SaveSynchList(quintel, entries);
}

// The checks run in order: the action and the positional count, the options tied to an action,
// --add and --remove, --wait, and then the staff number and date. Each failure returns Usage
// before the site is touched.
int runSynch(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Shows and changes the synch list, the employee-days waiting to be recalculated (the list the server\n"
        "keeps in Quintel.ini [SynchData] and runs at the end of every clock import), or runs it.\n"
        "\n"
        "  list                      the queued days: staff number, date and the first day of its week\n"
        "  add STAFF dd/mm/yyyy      queue a day of an employee (the week follows the employee's template)\n"
        "  delete STAFF dd/mm/yyyy   take a day off the list\n"
        "  run                       recalculate the queued days now, each under the employee's record lock;\n"
        "                            days whose week a client program holds, or whose employee database does\n"
        "                            not open, stay queued. Exit status 1 when a day failed.\n"
        "  files                     the synch files the synch server reads (synchFil.ini in the program\n"
        "                            folder); --add FILE lists a file (it must exist), --remove FILE takes it\n"
        "                            off after asking (--yes answers Yes). A synch server reads the list\n"
        "                            when its window opens.\n"
        "  pending                   what waits for the synch server: the recalculation requests and events\n"
        "                            of the listed files, the sections it cannot use (file, section and what is\n"
        "                            wrong; they stay in their files), and today's requests that could not be\n"
        "                            completed (timedata/syncServ/<yyyymmdd>/exceptions.dat).\n"
        "  edits                     \"Check Employee Edits\": one run of the synch server now: the queued\n"
        "                            deletions and quick edits (TEmpClkDel, TEmpClkIns) and the listed synch\n"
        "                            files' events and requests; prints its Log page. It may run beside a\n"
        "                            running server (each edit is booked once); the days it queues then go\n"
        "                            to the server. Exit status 1 when an edit could not be booked.\n"
        "\n"
        "add, delete and run need the site to themselves: beside a running server they are refused (run waits\n"
        "up to --wait seconds for the server to end). With Quintel.ini [Settings] Debug=1 the list is dumped to\n"
        "debug/<yyyymmdd>/<hhnn>/Synch List.ini with the run's traces."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("action"),
                                 QStringLiteral("list, add, delete, run, files, pending or edits"));
    parser.addPositionalArgument(QStringLiteral("staff"), QStringLiteral("staff number (add, delete)"),
                                 QStringLiteral("[STAFF dd/mm/yyyy]"));
    // Supplies the --home and system directory options shared with other verbs.
    const SiteOptions site;
    const QCommandLineOption wait(QStringLiteral("wait"),
                                  QStringLiteral("run: wait up to SECONDS for a running server to end."),
                                  QStringLiteral("SECONDS"), QStringLiteral("0"));
    const QCommandLineOption showLength(
        QStringLiteral("show-length"),
        QStringLiteral("run: log how long each day took, and each day's stage timings."));
    const QCommandLineOption addFile(QStringLiteral("add"), QStringLiteral("files: list the synch file FILE."),
                                     QStringLiteral("FILE"));
    const QCommandLineOption removeFile(QStringLiteral("remove"),
                                        QStringLiteral("files: take the synch file FILE off the list."),
                                        QStringLiteral("FILE"));
    const QCommandLineOption yes(QStringLiteral("yes"),
                                 QStringLiteral("files --remove: answer Yes to \"Are you sure you wish to delete this "
                                                "item?\" (elsewhere than on a terminal it is answered No)."));
    parser.addOptions({site.home, site.systemDir, wait, showLength, addFile, removeFile, yes});
    parser.process(arguments);

    const QStringList positional = parser.positionalArguments();
    SynchRequest request;
    request.action = positional.value(0);
    request.showLength = parser.isSet(showLength);
    request.yes = parser.isSet(yes);
    // add and delete need exactly three positionals (action, staff, date), and every other known
    // action needs exactly one. "synch add 123" has two and is refused, as is any unknown action.
    const bool takesDay = request.action == QLatin1String("add") || request.action == QLatin1String("delete");
    const bool bare = request.action == QLatin1String("list") || request.action == QLatin1String("run") ||
                      request.action == QLatin1String("files") || request.action == QLatin1String("pending") ||
                      request.action == QLatin1String("edits");
    if ((!takesDay && !bare) || positional.size() != (takesDay ? 3 : 1)) {
        printError(QStringLiteral("usage: ") + UsageText);
        return Usage;
    }
    // isSet is true even for "--wait 0", so any explicit --wait or --show-length outside run is
    // refused.
    for (const QCommandLineOption* option : {&wait, &showLength}) {
        if (parser.isSet(*option) && request.action != QLatin1String("run")) {
            printError(QStringLiteral("--%1 goes with synch run only, not with %2; usage: %3")
                           .arg(option->names().front(), request.action, UsageText));
            return Usage;
        }
    }
    for (const QCommandLineOption* option : {&addFile, &removeFile}) {
        if (parser.isSet(*option) && request.action != QLatin1String("files")) {
            printError(QStringLiteral("--%1 goes with synch files only, not with %2; usage: %3")
                           .arg(option->names().front(), request.action, UsageText));
            return Usage;
        }
    }
    if (parser.isSet(addFile) && parser.isSet(removeFile)) {
        printError(QStringLiteral("synch files takes --add or --remove, not both; usage: ") + UsageText);
        return Usage;
    }
    // The file must exist now. It is stored as an absolute path so the list entry does not depend
    // on the current directory.
    if (parser.isSet(addFile)) {
        const QFileInfo file(parser.value(addFile));
        if (!file.isFile()) {
            printError(QStringLiteral("--add: the synch file \"%1\" does not exist").arg(parser.value(addFile)));
            return Usage;
        }
        request.addFile = file.absoluteFilePath();
    }
    if (parser.isSet(removeFile)) {
        request.removeFile = parser.value(removeFile);
        // An empty argument, as in --remove "", is refused.
        if (request.removeFile.isEmpty()) {
            printError(QStringLiteral("--remove takes the synch file to take off the list; usage: ") + UsageText);
            return Usage;
        }
    }
    bool numeric = false;
    // Values such as "abc" or "-1" are refused.
    request.waitSeconds = parser.value(wait).toInt(&numeric);
    if (!numeric || request.waitSeconds < 0) {
        printError(QStringLiteral("--wait takes a number of seconds, not \"%1\"").arg(parser.value(wait)));
        return Usage;
    }
    if (takesDay) {
        request.staffNo = positional[1].trimmed();
        const Result<DateTime> date = DateTime::parse(positional[2]);
        // The staff number is trimmed, and a blank one is refused. The date must carry no time of
        // day. Both failures give the same date message.
        if (request.staffNo.isEmpty() || !date || date.value().timeOfDay() != 0.0) {
            printError(QStringLiteral("\"%1\" is not a date dd/mm/yyyy; usage: %2").arg(positional[2], UsageText));
            return Usage;
        }
        request.date = date.value();
        // Shows how the typed date was read before the command acts on it.
        EchoDateUsed(positional[2], request.date);
    }
    // applySynchCommand's result is returned as this command's result.
    return runOnSite(parser.value(site.home), parser.value(site.systemDir),
                     [&](db::DataModules& modules, MessageLog& messages, const Clock& clock) {
                         return applySynchCommand(modules, messages, clock, request);
                     });
}

} // namespace pendrel::cli
