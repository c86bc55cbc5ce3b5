/*
 * Implements the recover command. It reads the view options and the --end, --keep, --drop and
 * --apply options into one request, and all parse errors exit with Usage before the site is
 * opened. recover loads the view session, copies its employees, clockings and Honour events into
 * plain inputs and closes the session. Only then does it run the recovery, under the site lock
 * when it can get it. Without --apply the two Event Viewer pages are printed. With --apply each
 * employee's outcome is printed and the queued days are recalculated, or left to a running server.
 */
#include "CommandLine.h"
#include "ViewOptions.h"

#include "app/Clock.h"
#include "app/DayListJournal.h"
#include "app/Error.h"
#include "app/ListModel.h"
#include "app/MessageLog.h"
#include "app/SiteLock.h"
#include "db/DataModules.h"
#include "db/RecordLocks.h"
#include "engine/ClockingContext.h"
#include "intake/Recover.h"
#include "intake/RecoverEvents.h"
#include "intake/ViewDatabase.h"
#include "intake/ViewSession.h"
#include "synch/HeldLocks.h"
#include "synch/SynchInbox.h"

#include <QCommandLineParser>

namespace pendrel::cli {

namespace {

const QString UsageText = QStringLiteral(
    "pendrel recover --home DIR [--from T --to T] [--database NAME] [--staff N | --group G] [--honour] "
    "[--no-auto-out] [--delete \"N T\"]... [--add \"N T\"]... [--remove-doubles] [--min-gap] "
    "[--end \"N T=T\"]... [--keep IKEY]... [--drop IKEY]... [--apply]");

// Options specific to recover; the view options come from ViewOptions.
struct RecoverOptions {
    QCommandLineOption end{QStringLiteral("end"),
                           QStringLiteral("The end of an unpaired clocking: staff number, its time, \"=\", the end; "
                                          "repeatable."),
                           QStringLiteral("N dd/mm/yyyy hh:nn=dd/mm/yyyy hh:nn")};
    QCommandLineOption keep{QStringLiteral("keep"),
                            QStringLiteral("Leave this old event (its IKEY, on the Old Events page) in place; repeatable."),
                            QStringLiteral("IKEY")};
    QCommandLineOption drop{QStringLiteral("drop"),
                            QStringLiteral("Delete this old event although it is a holiday; repeatable."),
                            QStringLiteral("IKEY")};
    QCommandLineOption apply{QStringLiteral("apply"),
                             QStringLiteral("Delete the ticked old events, write the events, recalculate the days.")};
};

// Everything recover needs, parsed and checked before the site is opened.
struct RecoverCommandRequest {
    ViewRequest view;
    std::vector<intake::UnpairedEnd> ends;
    QList<int> keep;
    QList<int> drop;
    bool apply = false;
};

// Splits the text at the first space and at the first '='. In "N A=B", N is the staff number, A
// the clocking time and B its end. The times may contain spaces because only the first space is
// used. A missing space or '=', or an '=' before the space, fails.
Result<intake::UnpairedEnd> readEnd(const QString& value)
{
    const QString text = value.trimmed();
    const qsizetype space = text.indexOf(u' ');
    const qsizetype equals = text.indexOf(u'=');
    const auto bad = [&] {
        return Result<intake::UnpairedEnd>::failure(
            QStringLiteral("--end \"%1\" is not a staff number, a clocking and its end \"N dd/mm/yyyy hh:nn=dd/mm/yyyy hh:nn\"")
                .arg(value));
    };
    if (space <= 0 || equals < space)
        return bad();
    const std::optional<DateTime> clocking = ParseCommandTime(text.sliced(space + 1, equals - space - 1));
    const std::optional<DateTime> end = ParseCommandTime(text.sliced(equals + 1));
    if (!clocking || !end)
        return bad();
    return intake::UnpairedEnd{text.first(space), *clocking, *end};
}

// Every value must be an integer. The first bad one fails with the option's name in the message,
// and duplicates are kept.
Result<QList<int>> readKeys(const QString& name, const QStringList& values)
{
    QList<int> keys;
    for (const QString& value : values) {
        bool ok = false;
        const int key = value.trimmed().toInt(&ok);
        if (!ok)
            return Result<QList<int>>::failure(QStringLiteral("--%1 \"%2\" is not an event key (IKEY)").arg(name, value));
        keys << key;
    }
    return keys;
}

// Reads the view options first, then every --end, then keep and drop. The first failure is
// returned.
Result<RecoverCommandRequest> readRequest(const QCommandLineParser& parser, const ViewOptions& viewOptions,
                                          const RecoverOptions& options)
{
    using Failed = Result<RecoverCommandRequest>;
    RecoverCommandRequest request;
    const Result<ViewRequest> view = ReadViewOptions(parser, viewOptions);
    if (!view)
        return Failed::failure(view.error());
    request.view = *view;
    for (const QString& value : parser.values(options.end)) {
        const Result<intake::UnpairedEnd> end = readEnd(value);
        if (!end)
            return Failed::failure(end.error());
        request.ends.push_back(*end);
    }
    const Result<QList<int>> keep = readKeys(QStringLiteral("keep"), parser.values(options.keep));
    if (!keep)
        return Failed::failure(keep.error());
    const Result<QList<int>> drop = readKeys(QStringLiteral("drop"), parser.values(options.drop));
    if (!drop)
        return Failed::failure(drop.error());
    // The same key in both lists is rejected; for example, --keep 7 --drop 7 fails.
    for (int key : *keep)
        if (drop->contains(key))
            return Failed::failure(QStringLiteral("--keep %1 and --drop %1 cannot be used together").arg(key));
    request.keep = *keep;
    request.drop = *drop;
    request.apply = parser.isSet(options.apply);
    return request;
}

// Copies what the loaded session holds into plain recovery inputs. Times become minute-precision
// text, and the mode is Honour only when the session was loaded in Honour mode.
intake::RecoverInputs inputsOf(const intake::ViewSession& session)
{
    intake::RecoverInputs inputs;
    inputs.mode = session.loadedMode() == intake::ViewMode::Honour ? intake::RecoverMode::Honour : intake::RecoverMode::Clocks;
    inputs.database = session.database();
    inputs.start = session.periodStart();
    inputs.end = session.periodEnd();
    inputs.quickClock = session.quickClockMode();
    for (const intake::ViewEmployee& employee : session.selectedEmployees())
        inputs.employees.push_back({employee.staffNo, employee.name});
    for (const intake::ViewClocking& row : session.clockingRows())
        inputs.clockings.push_back({row.staffNo, row.time.toDateTimeMinutesText(), row.area, row.manual});
    for (const intake::ViewHonourEvent& event : session.honourEventRows()) {
        const intake::HonourEventKeys& keys = event.row.keys;
        inputs.honourEvents.push_back({event.row.staffNo, event.row.from.toDateTimeMinutesText(),
                                       event.row.to.toDateTimeMinutesText(), keys.event, keys.eventClass, keys.paid,
                                       keys.breakFlag, keys.day, QString::number(keys.dayNumber),
                                       QString::number(keys.weekNumber), keys.payCategory, keys.code, keys.jobCode});
    }
    return inputs;
}

// Prints the Events to be Created page, then the Old Events page. Only columns with a positive
// width are shown, plus column 1 on the old page.
void printViewer(intake::EventViewer& viewer)
{
    for (ListModel* page : {&viewer.eventsPage(), &viewer.oldEventsPage()}) {
        const bool old = page == &viewer.oldEventsPage();
        printLine(QStringLiteral("%1 (%2 row(s))")
                      .arg(old ? QStringLiteral("Old Events to be Deleted") : QStringLiteral("Events to be Created"))
                      .arg(page->size()));
        QStringList header;
        QList<int> shown;
        for (qsizetype c = 0; c < page->columns().size(); ++c) {
            // The old events' key stays visible here: --keep and --drop name it.
            if (page->columns()[c].width > 0 || (old && c == 1)) {
                shown << int(c);
                header << page->columns()[c].caption;
            }
        }
        QList<QStringList> rows{header};
        for (qsizetype r = 0; r < page->size(); ++r) {
            QStringList texts;
            for (int c : shown)
                texts << page->row(r).value(c);
            rows << texts;
        }
        // A page with no rows prints only its caption line and no table.
        if (rows.size() > 1)
            printTable(rows);
        printLine(QString());
    }
}

// Turns each outcome kind into the text of the Outcome column; any other value gives empty text.
QString kindText(intake::RecoverEmployeeOutcome::Kind kind)
{
    using Kind = intake::RecoverEmployeeOutcome::Kind;
    switch (kind) {
    case Kind::Done: return QStringLiteral("done");
    case Kind::Locked: return QStringLiteral("locked, untouched");
    case Kind::Changed: return QStringLiteral("changed meanwhile, untouched");
    case Kind::Failed: return QStringLiteral("failed, untouched");
    case Kind::NotRun: return QStringLiteral("not reached");
    }
    return {};
}

// Prints one row per employee. Days queued is the count of queued days. The update file is named
// when there is one, and a stop text goes to standard error.
void printOutcome(const intake::RecoverOutcome& outcome)
{
    QList<QStringList> rows{{QStringLiteral("Staff No"), QStringLiteral("Outcome"), QStringLiteral("Deleted"),
                             QStringLiteral("Created"), QStringLiteral("Days queued"), QStringLiteral("Why")}};
    for (const intake::RecoverEmployeeOutcome& employee : outcome.employees)
        rows << QStringList{employee.staffNo, kindText(employee.kind), QString::number(employee.deleted),
                            QString::number(employee.created), QString::number(employee.queuedDays.size()), employee.text};
    printTable(rows);
    if (!outcome.updateFile.isEmpty())
        printLine(QStringLiteral("The manual update file is %1.").arg(outcome.updateFile));
    if (outcome.stopped)
        printError(outcome.stopText);
}

// The days the recovery queued are recalculated now when no server holds the
// site; beside a running server they wait in its inbox for its next synch run.
int recalculate(db::DataModules& modules, MessageLog& messages, bool besideServer)
{
    if (besideServer) {
        printLine(QStringLiteral("The running server recalculates the queued days at its next synch run."));
        return Success;
    }
    return RunSavedSynchList(modules, messages);
}

int recover(db::DataModules& modules, MessageLog& messages, const Clock& clock, const RecoverCommandRequest& request)
{
    // The current user and audit log are set before the session reads or writes anything.
    modules.currentUser = modules.paths().CurrentUserName();
    modules.nameAuditLog();
    intake::DatabaseViewDirectory directory(modules);
    intake::ViewSession session(directory, modules.operatorInterface(), clock,
                                intake::ViewSiteSettings::read(modules.paths()));
    // Synch marks are set only with --apply.
    if (request.apply)
        session.markForSynch = intake::SynchListMarks(modules.paths());
    // ApplyViewRequest loads and corrects the list; any code other than Success is returned
    // unchanged.
    if (const int code = ApplyViewRequest(session, request.view); code != Success)
        return code;
    // The inputs are taken from the session before Close.
    intake::RecoverRequest recoverRequest{inputsOf(session), request.ends, request.keep, request.drop, request.apply};
    session.Close();

    // A running server keeps its synch list in memory: the days go to its
    // inbox. Without one this command holds the site while it works.
    SiteLock lock(modules.paths().programFolder());
    // Only --apply tries the lock, and it does not wait. If another holder has it, the command
    // runs beside a server. If no living process holds it, the lock failed for some other reason
    // and the command stops.
    const bool besideServer = request.apply && !lock.tryLock(0);
    if (besideServer && lock.livingHolderPid() == 0) {
        printError(lock.failure());
        return Failure;
    }
    // The recovery's History rows join the day's list the end-of-day save writes.
    ListModel history(ListModel::historyColumns());
    DayListJournal dayLists(modules.paths().programFolder());
    dayLists.problem = [&](const QString& text) { messages.LogMessage(text); };
    dayLists.follow(history, DayListJournal::List::History);
    ListModel synchList(ListModel::synchColumns());
    engine::ClockingContext context{modules, history, synchList};
    const QString inbox = synch::SynchInboxPath(modules.paths());
    // Every queued day is appended to the synch inbox file.
    context.rememberQueuedDays = [&](const std::vector<engine::SynchEntry>& days) { synch::AppendToSynchInbox(inbox, days); };
    synch::HeldLocks heldLocks(modules.paths().programFolder() + QStringLiteral("HeldLocks.ini"));
    intake::RecreateOptions options;
    options.lockNotes = synch::NotesIn(heldLocks);

    // An Error from the recovery is printed and exits with Failure.
    intake::RecoverRun run;
    try {
        run = intake::RunRecovery(context, modules.operatorInterface(), recoverRequest,
                                  intake::RecoverSettings::read(modules.paths()), options);
    } catch (const Error& error) {
        printError(error.message());
        return Failure;
    }
    // A stop, such as an unpaired clocking without --end, changes nothing.
    if (run.stopped) {
        printError(*run.stopped + QStringLiteral(" (nothing was changed)"));
        return Failure;
    }
    // --keep or --drop keys that match no listed old event give Usage, as do unused --end values
    // below.
    if (!run.unknownKeys.isEmpty()) {
        printError(QStringLiteral("no old event listed has the key %1").arg(run.unknownKeys.join(QStringLiteral(", "))));
        return Usage;
    }
    if (!run.unusedEnds.isEmpty()) {
        printError(QStringLiteral("--end names a clocking that is not an unpaired clocking on the list: %1 (nothing was changed)")
                       .arg(run.unusedEnds.join(QStringLiteral(", "))));
        return Usage;
    }
    // With no outcome the run was a preview, so only the viewer pages are printed.
    if (!run.outcome) {
        printViewer(*run.viewer);
        return Success;
    }
    printOutcome(*run.outcome);
    const int recalculated = recalculate(modules, messages, besideServer);
    // Success needs both conditions: no employee left untouched and a successful recalculation.
    return run.outcome->untouched().isEmpty() && recalculated == Success ? Success : Failure;
}

} // namespace

// Entry point of recover. It checks for positional arguments, the test time and the request, each
// exiting with Usage, before runOnSite opens the site.
int runRecover(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Rebuilds employees' events of a period from the clockings kept in the day copies, as \"View && Recover\"\n"
        "does: the clockings of the list (see pendrel view; the same options choose and correct it) are paired\n"
        "into events (with --honour: the declared Honour events are taken as they are), and the employees'\n"
        "existing events of the period are listed for deletion (holidays are kept unless --drop names them).\n"
        "Without --apply it prints the two pages of the Event Viewer and changes nothing. With --apply it\n"
        "deletes the ticked old events and writes the new ones, one transaction per employee under the\n"
        "employee's record lock (an employee a client holds, or whose events changed since they were listed,\n"
        "is left untouched and named), writes the manual update file, and recalculates the touched days; beside\n"
        "a running server the days are handed to it. An unpaired clocking needs its end (--end); without it the\n"
        "recovery stops with the pair question's text and changes nothing (exit 1).\n\nusage: ") +
                                     UsageText);
    parser.addHelpOption();
    const SiteOptions site;
    const ViewOptions viewOptions;
    const RecoverOptions options;
    parser.addOptions({site.home, site.systemDir, options.end, options.keep, options.drop, options.apply});
    viewOptions.addTo(parser);
    parser.process(arguments);
    if (!parser.positionalArguments().isEmpty()) {
        printError(QStringLiteral("recover takes no arguments, only options; usage: ") + UsageText);
        return Usage;
    }
    // TestNowIsValid is checked here, before any site file is opened.
    if (!TestNowIsValid())
        return Usage;
    const Result<RecoverCommandRequest> request = readRequest(parser, viewOptions, options);
    if (!request) {
        printError(request.error() + QStringLiteral("; usage: ") + UsageText);
        return Usage;
    }
    return runOnSite(parser.value(site.home), parser.value(site.systemDir),
                     [&](db::DataModules& modules, MessageLog& messages, const Clock& clock) {
                         return recover(modules, messages, clock, *request);
                     });
}

} // namespace pendrel::cli
