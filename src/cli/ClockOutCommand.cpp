/*
 * Runs the automatic clock-out by hand or lists what it would do. The command parses the action
 * into a ClockOutRequest, and runOnSite then calls runClockOut. runClockOut wires an AutoClockOut
 * job to a database clocking writer, the action-item table and the saved synch list. The list
 * action only reads open presences, so it works beside a running server. The at and after actions
 * first take the site lock and stop if a server holds it; they then print one row per presence the
 * job closed, discarded or failed on. Any failure or database error makes the exit code Failure.
 */
#include "CommandLine.h"

#include "app/Clock.h"
#include "app/IniFile.h"
#include "app/ListModel.h"
#include "app/MessageLog.h"
#include "app/Operator.h"
#include "app/ServerSettings.h"
#include "app/SiteLock.h"
#include "db/ActionItems.h"
#include "db/DataModules.h"
#include "db/RecordLocks.h"
#include "engine/ClockingContext.h"
#include "intake/AutoClockOut.h"
#include "intake/DatabaseClockingWriter.h"
#include "synch/HeldLocks.h"
#include "synch/SiteSynchRun.h"
#include "synch/SynchList.h"

#include <QCommandLineParser>

namespace pendrel::cli {

namespace {

const QString UsageText = QStringLiteral("pendrel clockout [--home DIR] (list | at HH:MM | after HOURS)");

// Filled from the positional arguments; timeOfDay is read only for at, and hours only for after.
struct ClockOutRequest {
    QString action;
    DateTime timeOfDay; // at
    int hours = 0;      // after
};

// Builds the text for when a presence would be closed, checked in this order. A discard mark wins.
// In After mode, a presence under the limit shows its in time plus the hours: in at 08:00 with 12
// hours gives 20:00 that day. A presence past the limit shows discarded if it is too old to book,
// and now otherwise. In At mode the text is the candidate's own clockOutAt.
QString plannedText(const intake::ClockOutCandidate& c, const ServerSettings& settings, DateTime now)
{
    if (c.discardMarked)
        return QStringLiteral("never (marked for discard)");
    if (settings.clockOutAfter) {
        if (!intake::ClockOutLimitReached(c.in, now, settings.clockOutAfterHours))
            return QStringLiteral("after ") + c.in.addMinutes(settings.clockOutAfterHours * 60.0).toDateTimeMinutesText();
        if (intake::PresenceTooOldToBook(c.in, now))
            return QStringLiteral("discarded (no hours)");
        return now.toDateTimeMinutesText();
    }
    return c.clockOutAt.toDateTimeMinutesText();
}

int runClockOut(db::DataModules& modules, MessageLog& messages, const Clock& clock, const ClockOutRequest& request)
{
    // This is done first, before the job or the writer can change any data.
    modules.currentUser = modules.paths().CurrentUserName();
    modules.nameAuditLog();
    const ServerSettings settings = ServerSettings::load(modules.paths().quintelIni());
    ListModel history(ListModel::historyColumns());
    ListModel synchList(ListModel::synchColumns());
    ListModel clockings(ListModel::clockingsColumns());
    engine::ClockingContext context{modules, history, synchList};
    // Days that the writer queues for synch are kept in the saved synch list, which the job's
    // synch callback later runs.
    context.rememberQueuedDays = [&](const std::vector<engine::SynchEntry>& days) { QueueDaysInSavedList(modules, days); };
    intake::DatabaseClockingWriter writer(context, clockings);
    writer.debugMode = settings.debugMode;
    HeadlessOperator headless(messages);
    intake::AutoClockOut job({modules, messages, clock, headless,
                              [&](const QString& required, const QString& text, int number) {
                                  db::AddActionItem(modules, required, text, number);
                              },
                              writer, [&] { RunSavedSynchList(modules, messages); }, settings.signOutExpected});
    const DateTime now = clock.now();

    if (request.action == QLatin1String("list")) {
        // The list shows presences as of today's date at the time of day set by MidTime.
        const DateTime at = now.date() + settings.midTime.timeOfDay();
        QList<QStringList> rows{
            {QStringLiteral("Staff No"), QStringLiteral("Database"), QStringLiteral("In"), QStringLiteral("Clock out")}};
        QStringList errors;
        const std::vector<intake::ClockOutCandidate> open = job.openPresences(at, 23, &errors);
        for (const intake::ClockOutCandidate& c : open)
            rows << QStringList{c.staffNo, c.database, c.in.toDateTimeMinutesText(), plannedText(c, settings, now)};
        printTable(rows);
        const QString mode = settings.clockOutAfter
                                 ? QStringLiteral("\"After\" %1 hours").arg(settings.clockOutAfterHours)
                                 : QStringLiteral("\"At\" %1%2").arg(settings.midTime.toTimeText(),
                                                                     settings.signOutExpected
                                                                         ? QStringLiteral(" (template end times)")
                                                                         : QString());
        printLine(QStringLiteral("%1 open presence(s); automatic clock-out is %2, %3.")
                      .arg(open.size())
                      .arg(settings.clockOut ? QStringLiteral("on") : QStringLiteral("off"), mode));
        for (const QString& error : errors)
            printError(error);
        // The table is printed even when some presences could not be read, but those errors still
        // make the command fail.
        return errors.isEmpty() ? Success : Failure;
    }

    // A running server clocks out on its own schedule and owns the synch list.
    SiteLock lock(modules.paths().programFolder());
    // Only at and after take the lock, so list still runs beside a server. When the lock is held,
    // the command stops before anything is clocked out.
    if (!LockSiteForCommand(lock, 0, QStringLiteral("the site ") + modules.paths().programFolder(),
                            QStringLiteral("that runs the automatic clock-out itself"),
                            QStringLiteral("stop it to clock out by hand")))
        return Failure;
    // at closes presences against today's date at the requested time; after uses only the hour
    // count.
    const intake::ClockOutRun run = request.action == QLatin1String("at")
                                        ? job.ClockOutAt(now.date() + request.timeOfDay.timeOfDay())
                                        : job.ClockOutAfter(request.hours);
    QList<QStringList> rows{
        {QStringLiteral("Staff No"), QStringLiteral("Database"), QStringLiteral("In"), QStringLiteral("Out"),
         QStringLiteral("Result")}};
    int failed = 0;
    for (const intake::ClockOutOutcome& o : run.outcomes) {
        QString result = QStringLiteral("clocked out");
        if (o.kind == intake::ClockOutOutcome::Kind::Discarded)
            result = QStringLiteral("discarded (older than yesterday, no hours)");
        else if (o.kind == intake::ClockOutOutcome::Kind::Failed)
            result = QStringLiteral("failed: ") + o.error;
        // The bool adds 1 for each failure. This count feeds both the closed total and the exit
        // code.
        failed += o.kind == intake::ClockOutOutcome::Kind::Failed;
        // Discarded presences get no out time, so that column stays blank.
        rows << QStringList{o.staffNo, o.database, o.in.toDateTimeMinutesText(),
                            o.kind == intake::ClockOutOutcome::Kind::Discarded ? QString()
                                                                                 : o.out.toDateTimeMinutesText(),
                            result};
    }
    printTable(rows);
    // The AutoOut file names are printed only when the run reports some.
    if (!run.autoOutFiles.isEmpty())
        printLine(QStringLiteral("Listed in ") + run.autoOutFiles);
    // The closed count is every outcome except the failed ones, so discarded presences are
    // included.
    printLine(QStringLiteral("%1 presence(s) closed. ").arg(run.outcomes.size() - failed) + job.lastRunLabel);
    for (const QString& error : run.databaseErrors)
        printError(error);
    return failed == 0 && run.databaseErrors.isEmpty() ? Success : Failure;
}

} // namespace

int runClockOutCommand(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Clocks out the employees who forgot to, as the server's automatic clock-out does.\n"
        "\n"
        "  list          the open presences and when each would be clocked out under the site's settings\n"
        "                (Quintel.ini [Settings] ClockMidnight, ClockAT/ClockAfter, MidTime, signoutexpected,\n"
        "                [Settings-Breaks] ClockAtLength); changes nothing\n"
        "  at HH:MM      the \"At\" clock-out now, for today at HH:MM\n"
        "  after HOURS   the \"After\" clock-out now: presences in for HOURS or more; those older than\n"
        "                yesterday are discarded without hours; the synch list is run afterwards\n"
        "\n"
        "Each clock-out is an OUT at location \"Automatic Clock Out\", listed in the day's\n"
        "timedata/<ddmmyyyy>/CSCLOCK/AutoOut.dat<n>. at and after are refused beside a running server."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("action"), QStringLiteral("list, at or after"));
    const SiteOptions site;
    parser.addOptions({site.home, site.systemDir});
    parser.process(arguments);
    const QStringList positional = parser.positionalArguments();
    ClockOutRequest request;
    request.action = positional.value(0);
    // list takes no further arguments; this empty branch only accepts it.
    if (request.action == QLatin1String("list") && positional.size() == 1) {
    } else if (request.action == QLatin1String("at") && positional.size() == 2) {
        const QStringList parts = positional[1].split(u':');
        bool hourOk = false;
        bool minuteOk = false;
        const int hour = parts.value(0).toInt(&hourOk);
        const int minute = parts.value(1).toInt(&minuteOk);
        const Result<DateTime> time = DateTime::fromTime(hour, minute);
        // Each part must be a whole number, fromTime must accept the pair, and hours above 23 are
        // refused. So "7:05" passes, while "24:00" and "7" do not.
        if (parts.size() != 2 || !hourOk || !minuteOk || !time || hour > 23) {
            printError(QStringLiteral("\"%1\" is not a time HH:MM; usage: %2").arg(positional[1], UsageText));
            return Usage;
        }
        request.timeOfDay = time.value();
    } else if (request.action == QLatin1String("after") && positional.size() == 2) {
        bool ok = false;
        request.hours = positional[1].toInt(&ok);
        // The hours must be a whole number of at least one: "1.5" fails toInt and "0" fails the
        // range check.
        if (!ok || request.hours < 1) {
            printError(QStringLiteral("\"%1\" is not a number of hours; usage: %2").arg(positional[1], UsageText));
            return Usage;
        }
    } else {
        printError(QStringLiteral("usage: ") + UsageText);
        return Usage;
    }
    // The parsed request is captured by reference, and runOnSite supplies the opened modules, the
    // message log and the clock.
    return runOnSite(parser.value(site.home), parser.value(site.systemDir),
                     [&](db::DataModules& modules, MessageLog& messages, const Clock& clock) {
                         return runClockOut(modules, messages, clock, request);
                     });
}

} // namespace pendrel::cli
