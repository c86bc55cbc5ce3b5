#include "CommandLine.h"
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

#include <QCommandLineParser>

namespace pendrel::cli {

namespace {

const QString UsageText = QStringLiteral(
    "pendrel synch [--home DIR] (list | add STAFF dd/mm/yyyy | delete STAFF dd/mm/yyyy | run [--wait SECONDS] "
    "[--show-length])");

struct SynchRequest {
    QString action;
    QString staffNo;
    DateTime date;
    int waitSeconds = 0;
    bool showLength = false;
};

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
    QList<QStringList> rows{{QStringLiteral("Staff No"), QStringLiteral("Date"), QStringLiteral("Week Date")}};
    for (const synch::SynchEntry& entry : entries)
        rows << QStringList{entry.staffNo, entry.date.toDateText(), entry.weekDate.toDateText()};
    printTable(rows);
    printLine(QStringLiteral("%1 day(s) wait for recalculation.").arg(entries.size()));
}

int addEntry(db::DataModules& modules, const SynchRequest& request)
{
    std::vector<synch::SynchEntry> entries = savedList(modules);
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
    if (!synch::DeleteEntry(modules.paths(), entries, request.staffNo, request.date)) {
        printError(QStringLiteral("%1 on %2 is not in the synch list (pendrel synch list shows it)")
                       .arg(request.staffNo, request.date.toDateText()));
        return Failure;
    }
    printLine(QStringLiteral("Deleted %1 on %2 from the synch list.").arg(request.staffNo, request.date.toDateText()));
    return Success;
}

int applySynchCommand(db::DataModules& modules, MessageLog& messages, const SynchRequest& request)
{
    if (request.action == QLatin1String("list")) {
        printList(savedList(modules));
        return Success;
    }
    // A running server keeps the list in memory and saves it over any edit:
    // the list is changed and run only by the process that holds the site.
    SiteLock lock(modules.paths().programFolder());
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
    return RunSavedSynchList(modules, messages, request.showLength);
}

} // namespace

// "&Synch Data" on the saved list: the locks an ended run left are removed
// first, as a server's start does.
int RunSavedSynchList(db::DataModules& modules, MessageLog& messages, bool showLength)
{
    modules.currentUser = modules.paths().CurrentUserName();
    synch::HeldLocks held(modules.paths().programFolder() + QStringLiteral("HeldLocks.ini"));
    for (const QString& problem : synch::ReleaseHeldLocks(modules, held, db::WorkWeekLock))
        messages.LogMessage(problem);
    QStringList problems;
    // Days another process queued (a recovery beside a server that has
    // since stopped) join the saved list first.
    synch::TakeSynchInbox(synch::SynchInboxPath(modules.paths()), problems,
                          [&](const std::vector<synch::SynchEntry>& taken) {
                              IniFile quintel = modules.paths().quintelIni();
                              QStringList savedProblems;
                              std::vector<synch::SynchEntry> saved = synch::LoadSynchList(quintel, savedProblems);
                              for (const synch::SynchEntry& entry : taken)
                                  synch::AddSynchEntry(saved, entry);
                              synch::SaveSynchList(quintel, saved);
                          });
    std::vector<synch::SynchEntry> entries = synch::LoadList(modules.paths(), problems);
    for (const QString& problem : problems)
        printError(QStringLiteral("left out: ") + problem);
    const int queued = int(entries.size());
    synch::SiteSynchRunOptions options;
    options.payField = modules.paths().PayField();
    options.debugMode = ServerSettings::load(modules.paths().quintelIni()).debugMode;
    options.showLength = showLength;
    TerminalProgress progress;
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
    return run.errorText.isEmpty() ? Success : Failure;
}

void QueueDaysInSavedList(db::DataModules& modules, const std::vector<engine::SynchEntry>& days)
{
    QStringList problems;
    IniFile quintel = modules.paths().quintelIni();
    std::vector<synch::SynchEntry> entries = synch::LoadSynchList(quintel, problems);
    for (const engine::SynchEntry& day : days)
        synch::AddSynchEntry(entries, synch::SynchEntry{day.employee, day.date, day.weekDate});
    synch::SaveSynchList(quintel, entries);
}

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
        "\n"
        "add, delete and run need the site to themselves: beside a running server they are refused (run waits\n"
        "up to --wait seconds for the server to end). With Quintel.ini [Settings] Debug=1 the list is dumped to\n"
        "debug/<yyyymmdd>/<hhnn>/Synch List.ini with the run's traces."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("action"), QStringLiteral("list, add, delete or run"));
    parser.addPositionalArgument(QStringLiteral("staff"), QStringLiteral("staff number (add, delete)"),
                                 QStringLiteral("[STAFF dd/mm/yyyy]"));
    const SiteOptions site;
    const QCommandLineOption wait(QStringLiteral("wait"),
                                  QStringLiteral("run: wait up to SECONDS for a running server to end."),
                                  QStringLiteral("SECONDS"), QStringLiteral("0"));
    const QCommandLineOption showLength(
        QStringLiteral("show-length"),
        QStringLiteral("run: log how long each day took, and each day's stage timings."));
    parser.addOptions({site.home, site.systemDir, wait, showLength});
    parser.process(arguments);

    const QStringList positional = parser.positionalArguments();
    SynchRequest request;
    request.action = positional.value(0);
    request.showLength = parser.isSet(showLength);
    const bool takesDay = request.action == QLatin1String("add") || request.action == QLatin1String("delete");
    const bool bare = request.action == QLatin1String("list") || request.action == QLatin1String("run");
    if ((!takesDay && !bare) || positional.size() != (takesDay ? 3 : 1)) {
        printError(QStringLiteral("usage: ") + UsageText);
        return Usage;
    }
    for (const QCommandLineOption* option : {&wait, &showLength}) {
        if (parser.isSet(*option) && request.action != QLatin1String("run")) {
            printError(QStringLiteral("--%1 goes with synch run only, not with %2; usage: %3")
                           .arg(option->names().front(), request.action, UsageText));
            return Usage;
        }
    }
    bool numeric = false;
    request.waitSeconds = parser.value(wait).toInt(&numeric);
    if (!numeric || request.waitSeconds < 0) {
        printError(QStringLiteral("--wait takes a number of seconds, not \"%1\"").arg(parser.value(wait)));
        return Usage;
    }
    if (takesDay) {
        request.staffNo = positional[1].trimmed();
        const Result<DateTime> date = DateTime::parse(positional[2]);
        if (request.staffNo.isEmpty() || !date || date.value().timeOfDay() != 0.0) {
            printError(QStringLiteral("\"%1\" is not a date dd/mm/yyyy; usage: %2").arg(positional[2], UsageText));
            return Usage;
        }
        request.date = date.value();
        EchoDateUsed(positional[2], request.date);
    }
    return runOnSite(parser.value(site.home), parser.value(site.systemDir),
                     [&](db::DataModules& modules, MessageLog& messages, const Clock&) {
                         return applySynchCommand(modules, messages, request);
                     });
}

} // namespace pendrel::cli
