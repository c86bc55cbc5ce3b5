/*
 * Implements the access command. runAccess checks the verb and options before the site is opened,
 * then runOnSite calls one helper with the site's data modules, message log and clock. With no
 * verb it lists the published rights per controller, first running the access job if --update is
 * given. report and check-clocks run the access report and print its list or per-controller sums.
 * supervisor lists, adds or deletes supervisor cards, and units brings the biometric units in line
 * with the access rules. Helpers print the messages gathered in the shared MessageLog and clear
 * it.
 */
#include "CommandLine.h"

#include "access/AccessControl.h"
#include "access/BiometricAccess.h"
#include "anviz/AnvizStaff.h"
#include "anviz/AnvizUnitManager.h"
#include "CommandLineOperator.h"
#include "app/IniFile.h"
#include "zk/FingerprintJobs.h"
#include "zk/ZkUnit.h"
#include "zk/ZkUnitLink.h"
#include "access/AccessRules.h"
#include "access/DoorControl.h"
#include "app/Clock.h"
#include "app/Error.h"
#include "app/EventPump.h"
#include "app/MainScheduler.h"
#include "app/MessageLog.h"
#include "app/Operator.h"
#include "app/SitePaths.h"
#include "db/AccessRepository.h"
#include "db/Connections.h"
#include "db/DataModules.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

namespace pendrel::cli {

namespace {

// Printed after every usage error and after a non-numeric --controller.
const QString UsageText = QStringLiteral(
    "pendrel access [--home DIR] [--controller N] [--update]\n"
    "       pendrel access [--home DIR] report [--controller N]\n"
    "       pendrel access [--home DIR] check-clocks\n"
    "       pendrel access [--home DIR] units [--force] [--dry-run]\n"
    "       pendrel access [--home DIR] supervisor list\n"
    "       pendrel access [--home DIR] supervisor add NUMBER [NAME]\n"
    "       pendrel access [--home DIR] supervisor delete NUMBER");

// The longest card number and owner name CONTROLLER_EMP_INFO takes.
constexpr int CardNumberColumnLength = 10;
// supervisorFault checks both limits before the site is opened, so an oversized number or name is
// refused as a usage error with nothing written.
constexpr int OwnerNameColumnLength = 100;

// The published rights of every controller (or one), as the controllers load them. Throws Error.
int listRights(db::DataModules& modules, const std::optional<int>& only)
{
    // Owners come from the personnel connection and are keyed by empNum. Since insert replaces, a
    // duplicate empNum keeps the later row.
    db::AccessRepository rights(modules.database(db::connection::GlobalWork), modules.database(db::connection::Personnel));
    QHash<QString, db::CardOwnerRow> owners;
    for (const db::CardOwnerRow& owner : rights.cardOwners())
        owners.insert(owner.empNum, owner);
    const QList<db::ControllerRow> controllers =
        db::DoorRepository(modules.database(db::connection::GlobalWork)).controllers();
    // An unknown controller number is refused before anything is printed, so the user gets an
    // error instead of an empty table.
    if (only && std::none_of(controllers.begin(), controllers.end(), [&](const auto& c) { return c.number == *only; })) {
        printError(QStringLiteral("there is no controller %1 (pendrel door list shows them)").arg(*only));
        return Failure;
    }
    QList<QStringList> rows = {{QStringLiteral("Clock No"), QStringLiteral("Clock Name"), QStringLiteral("ID Number"),
                                QStringLiteral("Staff No"), QStringLiteral("Name"), QStringLiteral("Pin"),
                                QStringLiteral("Access"), QStringLiteral("Time"), QStringLiteral("Job"),
                                QStringLiteral("Side")}};
    for (const db::ControllerRow& controller : controllers) {
        // With --controller only that controller's rows are listed; without it, every controller
        // in the order controllers() returned.
        if (only && controller.number != *only)
            continue;
        for (const db::AccessRow& row : rights.publishedRows(controller.number)) {
            // A right whose card has no owner row gets QHash's default-constructed CardOwnerRow
            // for its staff number and name.
            const db::CardOwnerRow owner = owners.value(row.empNum);
            rows << QStringList{QString::number(controller.number), controller.name, row.empNum, owner.staffNo,
                                owner.name, QString::number(row.pinRequired), QString::number(row.accessUser),
                                QString::number(row.timeUser), QString::number(row.jobPosition), row.readerSide};
        }
    }
    printTable(rows);
    // The count leaves out the header row.
    printLine(QStringLiteral("%1 row(s).").arg(rows.size() - 1));
    return Success;
}

int usageError(const QString& text)
{
    // Returns Usage, so callers can write return usageError(...) in one step.
    printError(text + QStringLiteral("\nusage: ") + UsageText);
    return Usage;
}

// The message lines of a job, on standard output; whether one of them is `failure`.
bool printMessages(MessageLog& messages, const QString& failure = {})
{
    // The lines are copied and the log cleared before printing, so a later job on the same log
    // starts empty and no line is printed twice.
    const QStringList lines = messages.lines();
    messages.clear();
    for (const QString& line : lines)
        printLine(line);
    // An empty failure text never matches, so the default call only prints. printReport passes the
    // report's problem message and turns its appearance into Failure.
    return !failure.isEmpty() && lines.contains(failure);
}

// "Display Report": who has rights on which controller, as the access list shows it.
int printReport(db::DataModules& modules, MessageLog& messages, const Clock& clock, const std::optional<int>& only)
{
    RunFlags flags;
    // DoorControl is built first because AccessControl takes it. Its repository also serves the
    // controller check below.
    access::DoorControl doors(modules, flags, messages, clock);
    if (only) {
        const QList<db::ControllerRow> controllers = doors.repository().controllers();
        if (std::none_of(controllers.begin(), controllers.end(), [&](const auto& c) { return c.number == *only; })) {
            printError(QStringLiteral("there is no controller %1 (pendrel door list shows them)").arg(*only));
            return Failure;
        }
    }
    access::AccessControl job(modules, flags, messages, clock, doors);
    job.ShowAccessReport();
    // All messages are printed first; the known problem message then makes the command return
    // Failure without printing the table.
    if (printMessages(messages, QStringLiteral("A problem occured updating Access Control Button.")))
        return Failure;
    // The visible columns of the list: the caption, PIN and VIP columns are hidden.
    const QList<int> shown = {1, 2, 3, 4, 7, 8, 9, 10};
    const QList<ListModel::Column> columns = access::accessListColumns();
    // rows starts with one empty header row, which the loop fills with the captions of the shown
    // columns.
    QList<QStringList> rows{{}};
    for (const int column : shown)
        rows[0] << columns[column].caption;
    for (const QStringList& row : job.accessList().rows()) {
        // The match is on the cell's text, so --controller 7 keeps only rows whose column 3 reads
        // exactly "7".
        if (only && row[3] != QString::number(*only))
            continue;
        QStringList cells;
        for (const int column : shown)
            cells << row[column];
        rows << cells;
    }
    printTable(rows);
    printLine(QStringLiteral("%1 row(s).").arg(rows.size() - 1));
    return Success;
}

// "Check Clock Count": per controller the rows of the report and their access and time sums.
int printClockCount(db::DataModules& modules, MessageLog& messages, const Clock& clock)
{
    RunFlags flags;
    access::DoorControl doors(modules, flags, messages, clock);
    access::AccessControl job(modules, flags, messages, clock, doors);
    // The sums are taken from the report, so ShowAccessReport runs first and its problem message
    // ends the command before any sums are printed.
    job.ShowAccessReport();
    if (printMessages(messages, QStringLiteral("A problem occured updating Access Control Button.")))
        return Failure;
    QList<QStringList> rows = {{QStringLiteral("Clock No"), QStringLiteral("Clock Name"), QStringLiteral("Access"),
                                QStringLiteral("Time"), QStringLiteral("Rows")}};
    for (const access::ClockCount& count : job.CheckClockCount())
        rows << QStringList{count.number, count.name, QString::number(count.access), QString::number(count.time),
                            QString::number(count.rows)};
    printTable(rows);
    return Success;
}

// What is wrong with a supervisor card number or name, or nothing.
QString supervisorFault(const QString& number, const QString& name)
{
    // The checks run on the trimmed number in this order: empty, inner space, padded length, then
    // name length. The first fault found is the one returned.
    if (number.trimmed().isEmpty())
        return QStringLiteral("the supervisor NUMBER is empty");
    if (number.trimmed().contains(QRegularExpression(QStringLiteral("\\s"))))
        return QStringLiteral("the supervisor NUMBER \"%1\" contains a space").arg(number);
    // The limit is checked on PaddedCardNumber's result rather than on the typed text.
    if (access::PaddedCardNumber(number.trimmed()).size() > CardNumberColumnLength)
        return QStringLiteral("the supervisor NUMBER \"%1\" is longer than %2 characters")
            .arg(number)
            .arg(CardNumberColumnLength);
    // The name is measured as given, untrimmed.
    if (name.size() > OwnerNameColumnLength)
        return QStringLiteral("the supervisor NAME is longer than %1 characters").arg(OwnerNameColumnLength);
    return {};
}

int supervisorCommand(db::DataModules& modules, MessageLog& messages, const Clock& clock, const QStringList& words)
{
    RunFlags flags;
    access::DoorControl doors(modules, flags, messages, clock);
    access::AccessControl job(modules, flags, messages, clock, doors);
    // Supervisors are loaded for every action: list prints the loaded list, and add and delete
    // search it.
    job.LoadSupervisors();
    const QString action = words.value(0);
    if (action == QLatin1String("list")) {
        QList<QStringList> rows = {{QStringLiteral("Staff No"), QStringLiteral("Name"), QStringLiteral("Card")}};
        for (const access::SupervisorCard& card : job.supervisors)
            rows << QStringList{card.number, card.name, card.vip};
        printTable(rows);
        printLine(QStringLiteral("%1 supervisor card(s).").arg(job.supervisors.size()));
        return Success;
    }
    // add and delete use the trimmed number. For add, runAccess has already checked it with
    // supervisorFault; delete gets no such check.
    const QString number = words.value(1).trimmed();
    // The card owner rows are written with audit records under the operator's name.
    modules.currentUser = modules.paths().CurrentUserName();
    modules.nameAuditLog();
    if (action == QLatin1String("add")) {
        const QString card = access::PaddedCardNumber(number);
        // A non-negative index from FindSupervisor means the card is listed already; delete below
        // treats a negative index as not found.
        if (job.FindSupervisor(number) >= 0) {
            printError(QStringLiteral("%1 is a supervisor card already (pendrel access supervisor list shows them)").arg(card));
            return Failure;
        }
        // When AddSupervisor returns false, the command ends with Failure and prints no success
        // line.
        if (!job.AddSupervisor(number, words.value(2)))
            return Failure;
        printLine(QStringLiteral("Supervisor card %1 added.").arg(card));
    } else {
        const qsizetype index = job.FindSupervisor(number);
        if (index < 0) {
            printError(QStringLiteral("there is no supervisor card %1 (pendrel access supervisor list shows them)")
                           .arg(access::PaddedCardNumber(number)));
            return Failure;
        }
        // The number is read from the list before RemoveSupervisor, so the line prints the stored
        // card number rather than the typed one.
        const QString card = job.supervisors[index].number;
        job.RemoveSupervisor(index);
        job.SaveSupervisors();
        printLine(QStringLiteral("Supervisor card %1 deleted.").arg(card));
    }
    printLine(QStringLiteral("A running server takes the list at its next start or on SIGHUP; the next access run "
                             "publishes it."));
    return Success;
}


// The biometric units' step now: who each ZK and Anviz unit holds brought to
// what the access rules want; per unit who was added, changed and removed.
int runUnits(db::DataModules& modules, MessageLog& messages, const Clock& clock, bool force, bool dryRun)
{
    modules.nameAuditLog();
    const SitePaths& paths = modules.paths();
    QtEventPump pump;
    zk::TransportMemory memory;
    zk::ZkUnit unit(pump, clock, memory);
    // Each ZK unit's settings come from bio.ini in the shared folder, looked up by the unit's
    // address; the int argument is not used.
    unit.settingsFor = [&paths](const QString& address, int) {
        return zk::unitSettingsFromIni(paths.sharedIni(QStringLiteral("bio.ini")), address);
    };
    // Debug is read once. The link's callback returns this captured value, so a change to the INI
    // during the run is not seen.
    const bool debug = paths.quintelIni().readBool(QStringLiteral("Settings"), QStringLiteral("Debug"), false);
    zk::ZkUnitLink link(unit, messages, [debug] { return debug; });
    RunFlags flags;
    zk::FingerprintJobs fingerprints(modules, link, messages, paths, clock, flags, pump);
    anviz::AnvizStaff anvizStaff(modules, pump, messages, clock, paths);
    CommandLineOperator answers(messages, false);
    anviz::AnvizUnitManager anvizUnits(modules, paths, clock, pump, messages, answers);
    access::BiometricAccess step(modules, messages, clock, paths);
    // The step holds pointers to these locals, which live until runUnits returns, after
    // RunBothSteps has finished.
    step.anvizUnits = &anvizUnits;
    step.zkLink = &link;
    step.fingerprints = &fingerprints;
    step.anvizStaff = &anvizStaff;
    step.dryRun = dryRun;
    // force goes through a local bool, so RunBothSteps gets an lvalue; its value after the call is
    // not read.
    bool box = force;
    const QList<access::AccessStepResult> results = step.RunBothSteps(clock.now(), box);
    // Messages logged during both steps print before the per-unit lines.
    printMessages(messages);
    bool failed = false;
    for (const access::AccessStepResult& result : results) {
        for (const access::UnitAccessOutcome& o : result.units) {
            const QString family = o.family == db::BioFamily::Zk ? QStringLiteral("ZK") : QStringLiteral("Anviz");
            // A dry run prints its own state whatever reached holds; otherwise an unreached unit
            // is reported as waiting for the next run.
            QString state = dryRun ? QStringLiteral("dry run, nothing sent")
                                   : (o.reached ? QStringLiteral("done") : QStringLiteral("not reached, tried again next run"));
            if (o.forced)
                state += QStringLiteral(", forced");
            printLine(QStringLiteral("%1 unit %2 (%3, %4): %5").arg(family).arg(o.unit).arg(o.name, o.address, state));
            for (const db::SecurityRow& row : o.changed)
                printLine(QStringLiteral("  %1 %2 %3")
                              .arg(o.added.contains(row.staffNo) ? QStringLiteral("added  ") : QStringLiteral("changed"),
                                   row.staffNo, row.security));
            for (const db::SecurityRow& row : o.removed)
                printLine(QStringLiteral("  removed %1").arg(row.staffNo));
            // An unreached unit fails the command only outside a dry run.
            if (!dryRun && !o.reached)
                failed = true;
        }
        // A failed step prints its error after its units' lines and makes the exit status Failure
        // even if every listed unit was reached.
        if (result.failed) {
            printError(QStringLiteral("the biometric step stopped at %1; the units after it wait for the next run")
                           .arg(result.error));
            failed = true;
        }
    }
    return failed ? Failure : Success;
}

} // namespace

int runAccess(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Lists the access rights the door and PIN controllers load: for each controller and card whether a PIN is\n"
        "needed (Pin 1), whether the card opens the door (Access 1), whether its logins count as clockings\n"
        "(Time 1), whether it is a supervisor card (Job 2) and the reader side the row is for.\n"
        "\n"
        "A running server works the rights out in every clock-import run; --update does it now, from the access\n"
        "rules, the supervisor cards, the employees' templates and annual leave, before listing.\n"
        "\n"
        "  report                   the access list of the \"Access\" page (\"Display Report\"): the published rows\n"
        "                           of the door and PIN controllers whose card belongs to an employee of the\n"
        "                           personnel database, with staff number and name\n"
        "  check-clocks             per controller, the sums of the report's Access and Time columns and its rows\n"
        "                           (\"Check Clock Count\")\n"
        "  supervisor list          the supervisor cards (Quintel.ini [Restrict])\n"
        "  supervisor add NUMBER [NAME]\n"
        "                           adds a supervisor card: NUMBER is padded with 0 to 8 characters (at most 10\n"
        "                           in all, no spaces), NAME at most 100 characters; the card gets an owner row in\n"
        "                           CONTROLLER_EMP_INFO when it has none (written with its audit record)\n"
        "  supervisor delete NUMBER removes the card from the list and deletes its owner row (with its audit\n"
        "                           record)\n"
        "\n"
        "  units [--force] [--dry-run]\n"
        "                           the biometric units now: each Anviz unit not offline and each ZK unit in\n"
        "                           service is brought to the employees the access rules allow on it at this\n"
        "                           moment; prints per unit who was added, changed and removed. Only the\n"
        "                           differences from what the unit was last sent travel; --force sends every\n"
        "                           allowed employee and removes everyone recorded without access. A unit that\n"
        "                           cannot be reached keeps its record and is tried again by the next run; an\n"
        "                           error on a unit leaves the units after it for the next run (exit 1 for both).\n"
        "                           --dry-run prints the differences only: no unit is touched, nothing written.\n"
        "\n"
        "Supervisor cards get rights on every controller at the next access run; a running server reads the\n"
        "list at its start and on SIGHUP."));
    parser.addHelpOption();
    const SiteOptions site;
    const QCommandLineOption controller(QStringLiteral("controller"), QStringLiteral("Only this controller."),
                                        QStringLiteral("N"));
    const QCommandLineOption update(QStringLiteral("update"),
                                    QStringLiteral("Work the rights out now (as the clock-import run does) first."));
    const QCommandLineOption force(QStringLiteral("force"),
                                   QStringLiteral("units: send every allowed employee, remove everyone without access."));
    const QCommandLineOption dryRun(QStringLiteral("dry-run"),
                                    QStringLiteral("units: print the differences only; touch no unit, write nothing."));
    parser.addOptions({site.home, site.systemDir, controller, update, force, dryRun});
    parser.addPositionalArgument(QStringLiteral("report|check-clocks|supervisor|units"),
                                 QStringLiteral("What to show or change (nothing: the published rights)."),
                                 QStringLiteral("[report|check-clocks|supervisor ...|units]"));
    parser.process(arguments);
    const QStringList words = parser.positionalArguments();
    const QString verb = words.value(0);
    // The verb is checked first, so an unknown word gets its own message before any option
    // conflict is reported.
    if (!verb.isEmpty() && verb != QLatin1String("report") && verb != QLatin1String("check-clocks") &&
        verb != QLatin1String("supervisor") && verb != QLatin1String("units"))
        return usageError(QStringLiteral("\"%1\" is not an access action").arg(verb));
    // --update only works with the plain listing, that is, with no verb at all.
    if (!verb.isEmpty() && parser.isSet(update))
        return usageError(QStringLiteral("--update goes with the listing of the rights only"));
    // --controller is allowed only with the listing and report; this check and the one for units
    // below refuse it elsewhere.
    if ((verb == QLatin1String("check-clocks") || verb == QLatin1String("supervisor")) && parser.isSet(controller))
        return usageError(QStringLiteral("--controller goes with the listing and report only"));
    if (verb != QLatin1String("units") && (parser.isSet(force) || parser.isSet(dryRun)))
        return usageError(QStringLiteral("--force and --dry-run go with units only"));
    if (verb == QLatin1String("units") && parser.isSet(controller))
        return usageError(QStringLiteral("--controller goes with the listing and report only"));
    // These verbs must be the only positional word: words.size() has to be 1.
    if ((verb == QLatin1String("report") || verb == QLatin1String("check-clocks") || verb == QLatin1String("units")) &&
        words.size() != 1)
        return usageError(QStringLiteral("%1 takes no arguments").arg(verb));
    // The words after the verb: for "supervisor add 42 Ann" these are add, 42 and Ann.
    const QStringList supervisorWords = words.mid(1);
    if (verb == QLatin1String("supervisor")) {
        const QString action = supervisorWords.value(0);
        // list takes no further word; add takes NUMBER and an optional NAME, so 2 or 3 words in
        // all; delete takes exactly NUMBER. Anything else is a usage error.
        const bool known = (action == QLatin1String("list") && supervisorWords.size() == 1) ||
                           (action == QLatin1String("add") && supervisorWords.size() >= 2 && supervisorWords.size() <= 3) ||
                           (action == QLatin1String("delete") && supervisorWords.size() == 2);
        if (!known)
            return usageError(QStringLiteral("supervisor takes list, add NUMBER [NAME] or delete NUMBER"));
        if (action == QLatin1String("add")) {
            // add is validated here, before the site is opened, so a bad number or name never
            // reaches the database.
            if (const QString fault = supervisorFault(supervisorWords[1], supervisorWords.value(2)); !fault.isEmpty())
                return usageError(fault);
        }
    }
    std::optional<int> only;
    if (parser.isSet(controller)) {
        bool numeric = false;
        // A value such as "7a" leaves numeric false, and the command stops with Usage before the
        // site is opened.
        only = parser.value(controller).toInt(&numeric);
        if (!numeric) {
            printError(QStringLiteral("\"%1\" is not a controller number; usage: %2").arg(parser.value(controller), UsageText));
            return Usage;
        }
    }

    // All checks are done by now, so the lambda only dispatches. No verb falls through to the
    // rights listing.
    return runOnSite(parser.value(site.home), parser.value(site.systemDir), [&](db::DataModules& modules, MessageLog& messages, const Clock& clock) {
        if (verb == QLatin1String("report"))
            return printReport(modules, messages, clock, only);
        if (verb == QLatin1String("check-clocks"))
            return printClockCount(modules, messages, clock);
        if (verb == QLatin1String("units"))
            return runUnits(modules, messages, clock, parser.isSet(force), parser.isSet(dryRun));
        if (verb == QLatin1String("supervisor"))
            return supervisorCommand(modules, messages, clock, supervisorWords);
        if (parser.isSet(update)) {
            RunFlags flags;
            access::DoorControl doors(modules, flags, messages, clock);
            access::AccessControl job(modules, flags, messages, clock, doors);
            job.LoadSupervisors();
            // The access job runs and its messages are printed and cleared before listRights reads
            // the published rows, so the listing shows the rights just worked out.
            job.RunAccessControl();
            for (const QString& line : messages.lines())
                printLine(line);
            messages.clear();
        }
        return listRights(modules, only);
    });
}

} // namespace pendrel::cli
