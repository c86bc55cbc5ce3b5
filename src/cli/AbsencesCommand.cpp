/*
 * Implements the absences command. runAbsencesCommand parses the options and hands runAbsences to
 * runOnSite. runAbsences takes the site lock, releases the week locks an ended run left, runs the
 * absence job once and prints one table row per request, with resultText supplying the Result
 * column. The exit status is Success only when each request was booked, or had been booked before.
 */
#include "CommandLine.h"

#include "app/Clock.h"
#include "app/IniFile.h"
#include "app/ListModel.h"
#include "app/MessageLog.h"
#include "app/SiteLock.h"
#include "db/DataModules.h"
#include "engine/Absences.h"
#include "engine/ClockingContext.h"
#include "synch/HeldLocks.h"
#include "synch/SynchList.h"

#include <QCommandLineParser>

namespace pendrel::cli {

namespace {

const QString UsageText = QStringLiteral("pendrel absences [--home DIR]");


QString resultText(const engine::AbsenceOutcome& o)
{
    using Kind = engine::AbsenceOutcome::Kind;
    // Kind::Failed breaks out of the switch, so it shares the final return with any kind value not
    // listed here.
    switch (o.kind) {
    case Kind::Booked:
        return QStringLiteral("booked %1 day(s)").arg(o.days);
    case Kind::AlreadyBooked:
        return QStringLiteral("booked before; request removed");
    case Kind::NoDatabase:
        return QStringLiteral("kept: no link database");
    case Kind::Locked:
        return QStringLiteral("kept: locked by ") + o.detail;
    case Kind::Failed:
        break;
    }
    return QStringLiteral("kept: failed: ") + o.detail;
}

int runAbsences(db::DataModules& modules)
{
    // The current user is set before nameAuditLog, the same order the supervisor command uses
    // before it writes audited rows.
    modules.currentUser = modules.paths().CurrentUserName();
    modules.nameAuditLog();
    // A running server books the absences on its own clock tick.
    SiteLock lock(modules.paths().programFolder());
    // When the lock cannot be taken the command stops with Failure before the held locks are
    // touched or any absence is read.
    if (!LockSiteForCommand(lock, 0, QStringLiteral("the site ") + modules.paths().programFolder(),
                            QStringLiteral("that books absences itself"),
                            QStringLiteral("stop it to run the absence job by hand")))
        return Failure;
    // The week locks an ended run (the server's or this command's) left are
    // removed first, as a server's start does; this run's are noted the same way.
    synch::HeldLocks heldLocks(modules.paths().programFolder() + QStringLiteral("HeldLocks.ini"));
    for (const QString& problem : synch::ReleaseHeldLocks(modules, heldLocks, db::WorkWeekLock))
        modules.messages().LogMessage(problem);
    ListModel history(ListModel::historyColumns());
    ListModel synchList(ListModel::synchColumns());
    engine::ClockingContext context{modules, history, synchList};
    // The job hands each set of queued days to QueueDaysInSavedList through this callback.
    context.rememberQueuedDays = [&](const std::vector<engine::SynchEntry>& days) { QueueDaysInSavedList(modules, days); };
    const std::vector<engine::AbsenceOutcome> outcomes = engine::RunAbsenceJob(context, synch::NotesIn(heldLocks));
    QList<QStringList> rows{{QStringLiteral("Staff No"), QStringLiteral("Database"), QStringLiteral("Start"),
                             QStringLiteral("End"), QStringLiteral("Reason"), QStringLiteral("Result")}};
    int kept = 0;
    for (const engine::AbsenceOutcome& o : outcomes) {
        rows << QStringList{o.request.staffNo, o.database, o.request.start.toDateTimeMinutesText(),
                            o.request.end.toDateTimeMinutesText(), o.request.reason, resultText(o)};
        // The bool adds 1 for each outcome other than Booked and AlreadyBooked. For example,
        // outcomes Booked, Locked and NoDatabase give kept = 2, and the exit status is Failure.
        kept += o.kind != engine::AbsenceOutcome::Kind::Booked && o.kind != engine::AbsenceOutcome::Kind::AlreadyBooked;
    }
    printTable(rows);
    // The first number counts every request, whether booked or kept.
    printLine(QStringLiteral("%1 absence request(s); %2 kept for the next run.").arg(outcomes.size()).arg(kept));
    return kept == 0 ? Success : Failure;
}

} // namespace

int runAbsencesCommand(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Runs the absence job once, as the server does on its clock tick: each absence the client\n"
        "programs requested is filled from the employee's day template and queued for\n"
        "recalculation, and the request removed. A request waits when the employee has no link\n"
        "database or a client holds the employee's week. Refused beside a running server."));
    parser.addHelpOption();
    const SiteOptions site;
    parser.addOptions({site.home, site.systemDir});
    parser.process(arguments);
    if (!parser.positionalArguments().isEmpty()) {
        printError(QStringLiteral("usage: ") + UsageText);
        return Usage;
    }
    return runOnSite(parser.value(site.home), parser.value(site.systemDir),
                     [&](db::DataModules& modules, MessageLog&, const Clock&) {
                         return runAbsences(modules);
                     });
}

} // namespace pendrel::cli
