/*
 * Runs the "pendrel anviz" command against the site's Anviz fingerprint units. runAnviz parses the
 * verb and options, looks the verb up in the static table from Verbs(), and rejects options or
 * argument counts that the verb's row does not allow; only then does it open the site through
 * runOnSite. runVerb builds the unit manager, import, staff and master objects, loads the unit
 * table, and hands a context holding them to the verb's function. Each verb returns Success, Usage
 * or Failure as the exit code, and unit outcomes are turned into printed lines by outcomeCode or
 * masterOutcomeCode.
 */
#include "CommandLine.h"
#include "CommandLineOperator.h"
#include "TerminalProgress.h"

#include "anviz/AnvizImport.h"
#include "anviz/AnvizMaster.h"
#include "anviz/AnvizStaff.h"
#include "anviz/AnvizUnitManager.h"
#include "app/Clock.h"
#include "app/EventPump.h"
#include "app/MainScheduler.h"
#include "app/MessageLog.h"
#include "app/SitePaths.h"
#include "db/AnvizStaffRepository.h"
#include "db/DataModules.h"
#include "db/EmployeeDatabases.h"

#include <QCommandLineParser>

#include <algorithm>
#include <optional>

namespace pendrel::cli {

namespace {

// Every option any verb can take. The first name of each option is the one verbs list in
// AnvizVerb::options and the one misuse checks.
struct AnvizOptions {
    QCommandLineOption yes{QStringLiteral("yes"),
                           QStringLiteral("initialise, delete: answer Yes to the question a window would ask.")};
    QCommandLineOption name{QStringLiteral("name"), QStringLiteral("add, edit: the unit's display name."),
                            QStringLiteral("NAME")};
    QCommandLineOption address{QStringLiteral("address"),
                               QStringLiteral("edit, network: the unit's (new) IP address."), QStringLiteral("IP")};
    // The help text says units are always reached on 5010, so this value is only stored and shown
    // with the unit.
    QCommandLineOption port{QStringLiteral("port"),
                            QStringLiteral("add, edit: the port shown with the unit (add: default 5010); units are "
                                           "always reached on port 5010."),
                            QStringLiteral("PORT")};
    QCommandLineOption mask{QStringLiteral("mask"), QStringLiteral("network: a new subnet mask."), QStringLiteral("MASK")};
    QCommandLineOption gateway{QStringLiteral("gateway"), QStringLiteral("network: a new default gateway."),
                               QStringLiteral("IP")};
    QCommandLineOption mac{QStringLiteral("mac"), QStringLiteral("network: a new MAC address."), QStringLiteral("MAC")};
    // Used both to register the options with the parser and by misuse to reject options a verb
    // does not list, so a new option must appear here to work at all.
    QList<QCommandLineOption> all() const { return {yes, name, address, port, mask, gateway, mac}; }
};

struct AnvizContext;

// One row of the verb table. The name is matched exactly against the first positional argument,
// the synopsis is printed in usage text, options lists the long option names the verb accepts, and
// run returns the exit code.
struct AnvizVerb {
    QString name;
    QString synopsis;
    QStringList options;
    // misuse counts the words separated by spaces: "N VALUE" means two arguments, "N|all" and "N"
    // mean one, "" means none, and a leading '[' allows zero or one.
    QString arguments; // "": none; "N": a unit number; "N|all"; "[N]"; "N VALUE"
    int (*run)(AnvizContext&);
};

// Everything a verb may use, made once for the site.
struct AnvizContext {
    // Every member refers to objects built in runVerb's frame, so a context must not outlive that
    // call.
    const QCommandLineParser& parser;
    QStringList arguments;
    db::DataModules& modules;
    MessageLog& messages;
    anviz::AnvizUnitManager& units;
    anviz::AnvizImport& import;
    anviz::AnvizStaff& staff;
    anviz::AnvizMaster& master;
    CommandLineOperator& answers;
};

// leftJustified pads but does not cut, so text longer than the width pushes later columns right.
// One space always follows: padded("Port", 6) gives "Port" plus three spaces, seven characters in
// all.
QString padded(const QString& text, int width)
{
    return text.leftJustified(width) + u' ';
}

// The text is trimmed first, so " 20001 " parses. Empty text or "12a" gives nullopt, while a sign
// is accepted, so "-3" gives -3.
std::optional<int> parsedNumber(const QString& text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// The unit the first argument names, from the table.
std::optional<db::AnvizUnitRow> namedUnit(AnvizContext& c)
{
    // A missing argument gives an empty string, which fails to parse and is reported like any
    // other bad number.
    const QString text = c.arguments.value(0);
    const auto number = parsedNumber(text);
    // A number that is not in the table is treated the same as unparsable text: one error, and
    // nullopt for the caller.
    const auto unit = number ? c.units.unit(*number) : std::nullopt;
    if (!unit)
        printError(QStringLiteral("\"%1\" is not an Anviz unit's number (pendrel anviz list shows them)").arg(text));
    return unit;
}

// The units "N|all" names: N, or every unit in service and the master.
std::optional<QList<db::AnvizUnitRow>> namedUnits(AnvizContext& c)
{
    // Only the exact lowercase word "all" selects every unit; anything else must be a unit number.
    if (c.arguments.value(0) != QLatin1String("all")) {
        const auto unit = namedUnit(c);
        return unit ? std::optional<QList<db::AnvizUnitRow>>({*unit}) : std::nullopt;
    }
    QList<db::AnvizUnitRow> inUse;
    // With "all", only rows whose inUse() is true and that have an address are taken.
    for (const db::AnvizUnitRow& unit : c.units.unitRows())
        if (unit.inUse() && !unit.address.isEmpty())
            inUse.append(unit);
    if (inUse.isEmpty())
        printError(QStringLiteral("no Anviz unit is in service"));
    // An empty selection is an error, so callers stop before contacting any unit.
    return inUse.isEmpty() ? std::nullopt : std::optional(inUse);
}

QString unitText(const db::AnvizUnitRow& unit)
{
    return QStringLiteral("Unit %1 (%2)").arg(unit.clockId).arg(unit.address);
}

// Imports and staff sends are for units in service and the master only.
bool inUse(const db::AnvizUnitRow& unit)
{
    // Prints the reason as a side effect and returns the state, so it can serve directly as a
    // predicate.
    if (!unit.inUse())
        printError(unitText(unit) + QStringLiteral(" is out of service (pendrel anviz online %1 puts it in service)")
                                        .arg(unit.clockId));
    return unit.inUse();
}

// Failed has no message of its own: it, and any value not listed, falls through to the shared
// failure line after the switch. Only Done gives Success.
int outcomeCode(anviz::UnitOutcome outcome, const QString& what)
{
    switch (outcome) {
    case anviz::UnitOutcome::Done:
        printLine(what + QStringLiteral(": done."));
        return Success;
    case anviz::UnitOutcome::NotConnected:
        printError(what + QStringLiteral(": the unit could not be reached; nothing was sent"));
        return Failure;
    case anviz::UnitOutcome::Refused:
        printError(what + QStringLiteral(": refused; nothing was sent"));
        return Failure;
    case anviz::UnitOutcome::Cancelled:
        printError(what + QStringLiteral(": not answered Yes (--yes answers Yes); nothing was sent"));
        return Failure;
    case anviz::UnitOutcome::Failed:
        break;
    }
    printError(what + QStringLiteral(": failed (the message log below says where)"));
    return Failure;
}

int runList(AnvizContext& c)
{
    // An empty table is reported but is not an error.
    if (c.units.unitRows().isEmpty()) {
        printLine(QStringLiteral("No Anviz units: the AnvizUnits table is empty (pendrel anviz add adds one)."));
        return Success;
    }
    // The header widths (11, 20, 6, 24) match the row widths below, so the columns line up unless
    // a value is longer than its width.
    printLine(padded(QStringLiteral("Unit ID Num"), 11) + padded(QStringLiteral("IP Address"), 20)
              + padded(QStringLiteral("Port"), 6) + padded(QStringLiteral("Name"), 24) + QStringLiteral("Online"));
    for (const db::AnvizUnitRow& unit : c.units.unitRows())
        printLine(padded(QString::number(unit.clockId), 11) + padded(unit.address, 20) + padded(unit.port, 6)
                  + padded(unit.name, 24) + unit.online());
    return Success;
}

int runInfo(AnvizContext& c)
{
    const auto unit = namedUnit(c);
    if (!unit)
        return Usage;
    // The unit is asked by address. nullopt means it could not be reached, which gives Failure
    // rather than Usage because the command itself was well formed.
    const auto lines = c.units.UnitInformation(unit->address);
    if (!lines) {
        printError(unitText(*unit) + QStringLiteral(" could not be reached"));
        return Failure;
    }
    printLine(QStringLiteral("Display Unit Report: ") + unitText(*unit));
    for (const QString& line : *lines)
        printLine(line);
    return Success;
}

int runSetClock(AnvizContext& c)
{
    const auto units = namedUnits(c);
    // A bad N also arrives here as nullopt and gives Failure, unlike the single-unit verbs, which
    // return Usage.
    if (!units)
        return Failure;
    int code = Success;
    for (const db::AnvizUnitRow& unit : *units)
        code = qMax(code, outcomeCode(c.units.SetUnitClock(unit.address), unitText(unit) + QStringLiteral(" clock set")));
    return code;
}

int runImport(AnvizContext& c)
{
    // Left empty when no argument is given, meaning every unit. With an argument, the named unit
    // must be in service, and its clockId becomes the filter.
    std::optional<int> only;
    if (!c.arguments.isEmpty()) {
        const auto unit = namedUnit(c);
        if (!unit)
            return Usage;
        if (!inUse(*unit))
            return Failure;
        only = unit->clockId;
    }
    // The whole unit list is passed with the optional filter; the report's counts drive the
    // summary line below.
    const anviz::AnvizImportReport report = c.import.ImportAnvizTimes(c.units.unitRows(), only);
    for (const anviz::AnvizClocking& clocking : report.booked)
        printLine(QStringLiteral("Unit %1  ID %2  %3  %4").arg(clocking.unit).arg(clocking.id, clocking.dateTime,
                  clocking.staffNo.isEmpty() ? QStringLiteral("(no employee)") : clocking.staffNo));
    printLine(QStringLiteral("%1 clockings queued from %2 units; %3 earlier copies booked; %4 records skipped; %5 units failed.")
                  .arg(report.booked.size()).arg(report.unitsRead).arg(report.copiesRecovered).arg(report.skipped)
                  .arg(report.unitsFailed));
    // Only units that failed decide the exit code; skipped records do not.
    return report.unitsFailed > 0 ? Failure : Success;
}

int runSendStaff(AnvizContext& c)
{
    const auto units = namedUnits(c);
    // all_of stops at the first unit that is out of service, so only that one is reported. With
    // "all", every unit has already passed inUse, so this check only matters for a single N.
    if (!units || !std::all_of(units->cbegin(), units->cend(), inUse))
        return Failure;
    // The current employee database is opened before the staff model is built, and that one model
    // is then reused for every unit in the loop.
    db::OpenCurrentEmployeeDatabase(c.modules);
    c.staff.BuildStaffModel();
    int code = Success;
    for (const db::AnvizUnitRow& unit : *units) {
        const anviz::StaffSendReport sent = c.staff.SendStaffToUnit(unit.address, true, false);
        // An unreachable unit is skipped, and the run still goes on to the remaining units.
        if (!sent.reached) {
            printError(unitText(unit) + QStringLiteral(": could not be reached; nothing was sent"));
            code = Failure;
            continue;
        }
        printLine(unitText(unit) + QStringLiteral(": %1 employees added or changed, %2 deleted, %3 templates sent")
                                       .arg(sent.added).arg(sent.deleted).arg(sent.templates)
                  + (sent.failed ? QStringLiteral("; %1 exchanges failed.").arg(sent.failed) : QStringLiteral(".")));
        // Partial failures still print their counts, but they mark the whole run as failed.
        if (sent.failed)
            code = Failure;
    }
    return code;
}

// Tells an option given with an empty value apart from one not given at all. In runEdit, --name ""
// clears the name, while leaving the option out keeps the current name.
std::optional<QString> optionValue(const AnvizContext& c, const QString& name)
{
    return c.parser.isSet(name) ? std::optional<QString>(c.parser.value(name)) : std::nullopt;
}

int runAdd(AnvizContext& c)
{
    anviz::UnitSettings settings;
    // misuse has already ensured exactly one argument, so value(0) is the address text.
    settings.address = c.arguments.value(0).trimmed();
    settings.name = optionValue(c, QStringLiteral("name")).value_or(QString());
    settings.port = optionValue(c, QStringLiteral("port")).value_or(QStringLiteral("5010"));
    // The address is checked before AddUnit, so a bad address adds nothing.
    if (!anviz::ValidIpText(settings.address)) {
        printError(QStringLiteral("\"%1\" is not an IP address (four numbers with dots); nothing was added")
                       .arg(settings.address));
        return Usage;
    }
    const int number = c.units.AddUnit(settings);
    // The new row is looked up again only to report its state; if the lookup finds nothing, the
    // unit is reported as out of service.
    const auto unit = c.units.unit(number);
    printLine(QStringLiteral("Unit %1 added: %2.").arg(number).arg(
        unit && unit->inUse() ? QStringLiteral("in service") : QStringLiteral("out of service (it refused real-time mode)")));
    return Success;
}

int runEdit(AnvizContext& c)
{
    const auto unit = namedUnit(c);
    if (!unit)
        return Usage;
    // Brace initialisation fills UnitSettings in declaration order, so these three values must
    // follow that order. Each one falls back to the unit's current value when its option is
    // absent.
    anviz::UnitSettings settings{optionValue(c, QStringLiteral("address")).value_or(unit->address),
                                 optionValue(c, QStringLiteral("port")).value_or(unit->port),
                                 optionValue(c, QStringLiteral("name")).value_or(unit->name)};
    return outcomeCode(c.units.EditUnit(unit->clockId, settings), unitText(*unit) + QStringLiteral(" changed"));
}

int runDelete(AnvizContext& c)
{
    const auto unit = namedUnit(c);
    if (!unit)
        return Usage;
    // Any question about deleting goes through the CommandLineOperator built in runVerb, and a
    // refusal comes back as Cancelled.
    return outcomeCode(c.units.DeleteUnit(unit->clockId), unitText(*unit) + QStringLiteral(" deleted"));
}

// Shared by online and offline. The state is toggled only when it differs from the wanted one, so
// "online" on a unit already in service does not switch it off.
int setInService(AnvizContext& c, bool wanted)
{
    const auto unit = namedUnit(c);
    if (!unit)
        return Usage;
    if (unit->inUse() != wanted) {
        const auto online = c.units.ToggleOnline(unit->clockId);
        // ToggleOnline may give no text, in which case "?" is printed.
        printLine(unitText(*unit) + QStringLiteral(": Online %1.").arg(online.value_or(QStringLiteral("?"))));
    } else {
        printLine(unitText(*unit) + QStringLiteral(": Online %1 already.").arg(unit->online()));
    }
    return Success;
}

int runOnline(AnvizContext& c)
{
    return setInService(c, true);
}

int runOffline(AnvizContext& c)
{
    return setInService(c, false);
}

int runMaster(AnvizContext& c)
{
    const auto unit = namedUnit(c);
    if (!unit)
        return Usage;
    return outcomeCode(c.units.SetAsMaster(unit->clockId), unitText(*unit) + QStringLiteral(" set as master"));
}

int runNetwork(AnvizContext& c)
{
    const auto unit = namedUnit(c);
    if (!unit)
        return Usage;
    anviz::NetworkSettings settings;
    // The address defaults to the current one. Mask, gateway and MAC stay nullopt when not given.
    settings.newAddress = optionValue(c, QStringLiteral("address")).value_or(unit->address);
    settings.subnetMask = optionValue(c, QStringLiteral("mask"));
    settings.gateway = optionValue(c, QStringLiteral("gateway"));
    settings.macAddress = optionValue(c, QStringLiteral("mac"));
    // CheckNetworkSettings returns a refusal text or nothing. A refusal gives Usage before the
    // unit is contacted.
    if (const auto refusal = anviz::CheckNetworkSettings(settings)) {
        printError(*refusal + QStringLiteral("; nothing was sent"));
        return Usage;
    }
    return outcomeCode(c.units.ChangeNetworkSettings(unit->clockId, settings),
                       unitText(*unit) + QStringLiteral(" network settings"));
}

int runSleepOff(AnvizContext& c)
{
    const auto unit = namedUnit(c);
    if (!unit)
        return Usage;
    return outcomeCode(c.units.SleepOff(unit->address), unitText(*unit) + QStringLiteral(" sleep off"));
}

// "N VALUE" verbs: the value checked by the rule the dialog applies.
int runValued(AnvizContext& c, std::optional<QString> (*check)(int),
              anviz::UnitOutcome (anviz::AnvizUnitManager::*apply)(const QString&, int), const QString& what)
{
    const auto unit = namedUnit(c);
    if (!unit)
        return Usage;
    // misuse has guaranteed two arguments for these verbs, so the second is the value.
    const auto value = parsedNumber(c.arguments.value(1));
    // Example: "password 20001 abc" prints 'password "abc": not a whole number; nothing was sent'
    // and returns Usage. *value is used below only when there is no refusal, which requires value
    // to be set.
    const auto refusal = value ? check(*value) : std::optional<QString>(QStringLiteral("not a whole number"));
    if (refusal) {
        printError(QStringLiteral("%1 \"%2\": %3; nothing was sent").arg(what, c.arguments.value(1), *refusal));
        return Usage;
    }
    // Calls the chosen member function of the unit manager through a member-function pointer,
    // using the unit's address.
    return outcomeCode((c.units.*apply)(unit->address, *value), unitText(*unit) + u' ' + what);
}

int runPassword(AnvizContext& c)
{
    // Each valued verb is one pairing of a check function with the setter it guards.
    return runValued(c, anviz::CheckPassword, &anviz::AnvizUnitManager::SetPassword, QStringLiteral("password"));
}

int runMatch(AnvizContext& c)
{
    return runValued(c, anviz::CheckMatchLevel, &anviz::AnvizUnitManager::SetMatchLevel, QStringLiteral("match level"));
}

int runLockDelay(AnvizContext& c)
{
    return runValued(c, anviz::CheckLockDuration, &anviz::AnvizUnitManager::SetLockDuration,
                     QStringLiteral("lock open time"));
}

// Only Done succeeds. Each other outcome prints its own line and gives Failure.
int masterOutcomeCode(anviz::AnvizMaster::Outcome outcome, const QString& done)
{
    using Outcome = anviz::AnvizMaster::Outcome;
    switch (outcome) {
    case Outcome::Done: printLine(done); return Success;
    case Outcome::NoMaster: printError(QStringLiteral("no Anviz unit is the master (pendrel anviz master N makes one)")); break;
    case Outcome::NotReached: printError(QStringLiteral("the master unit could not be reached or did not list its staff")); break;
    case Outcome::TimedOut: printError(QStringLiteral("a template did not come from the master: the server tries again")); break;
    case Outcome::Incomplete:
        printError(QStringLiteral("not every template was stored, or the master was not cleared (the message lines say which)"));
        break;
    case Outcome::Failed: printError(QStringLiteral("the employees or the tables could not be read (see the message lines)")); break;
    }
    return Failure;
}

int runUpdateFromMaster(AnvizContext& c)
{
    return masterOutcomeCode(c.master.UpdateFromMaster(),
                             QStringLiteral("Master unit: the templates of the employees on it were taken."));
}

int runClearMaster(AnvizContext& c)
{
    return masterOutcomeCode(c.master.ClearMaster(),
                             QStringLiteral("Master unit: the templates of the employees on it were taken and the unit "
                                            "cleared."));
}

// The fpAnviz rows: each employee's unit ID, the size of the two stored
// templates, and what each unit holds for them (fpAnzSec).
int runStaff(AnvizContext& c)
{
    // Reads the fpAnviz rows directly from the database through the repository, not through the
    // unit manager.
    db::AnvizStaffRepository repository(c.modules);
    const QList<db::AnvizFingerRow> rows = repository.fingerRows();
    if (rows.isEmpty()) {
        printLine(QStringLiteral("No employee has a unit ID yet (fpAnviz is empty)."));
        return Success;
    }
    // One map per unit, in unitRows order, filled in the same loop as the header, so each column
    // lines up with its unit number.
    QList<QHash<QString, QString>> security;
    QString header = padded(QStringLiteral("Staff No"), 10) + padded(QStringLiteral("ID"), 4)
                     + padded(QStringLiteral("Finger 1"), 9) + padded(QStringLiteral("Finger 2"), 9);
    for (const db::AnvizUnitRow& unit : c.units.unitRows()) {
        security << repository.unitSecurity(unit.clockId);
        header += padded(QString::number(unit.clockId), 14);
    }
    printLine(header);
    // Counts one byte for each three characters of stored text: 1,536 characters print "512 B",
    // and empty text prints "-".
    const auto size = [](const QString& triplets) {
        return triplets.isEmpty() ? QStringLiteral("-") : QStringLiteral("%1 B").arg(triplets.size() / 3);
    };
    for (const db::AnvizFingerRow& row : rows) {
        QString line = padded(row.staffNo, 10) + padded(row.id, 4) + padded(size(row.finger0), 9)
                       + padded(size(row.finger1), 9);
        for (const QHash<QString, QString>& held : std::as_const(security))
            line += padded(held.value(row.staffNo, QStringLiteral("-")), 14);
        // Trimming drops the padding after the last column.
        printLine(line.trimmed());
    }
    return Success;
}

int runInitialise(AnvizContext& c)
{
    const auto unit = namedUnit(c);
    if (!unit)
        return Usage;
    return outcomeCode(c.units.InitialiseUnit(unit->address), unitText(*unit) + QStringLiteral(" initialised"));
}

const QList<AnvizVerb>& Verbs()
{
    // Built once on first use. The order here is the order of the usage text and the help, and the
    // arguments field drives misuse's count check.
    static const QList<AnvizVerb> verbs = {
        {QStringLiteral("list"), QStringLiteral("list"), {}, {}, runList},
        {QStringLiteral("info"), QStringLiteral("info N"), {}, QStringLiteral("N"), runInfo},
        {QStringLiteral("staff"), QStringLiteral("staff"), {}, {}, runStaff},
        {QStringLiteral("set-clock"), QStringLiteral("set-clock (N|all)"), {}, QStringLiteral("N|all"), runSetClock},
        {QStringLiteral("import"), QStringLiteral("import [N]"), {}, QStringLiteral("[N]"), runImport},
        {QStringLiteral("send-staff"), QStringLiteral("send-staff (N|all)"), {}, QStringLiteral("N|all"), runSendStaff},
        {QStringLiteral("initialise"), QStringLiteral("initialise N [--yes]"), {QStringLiteral("yes")},
         QStringLiteral("N"), runInitialise},
        {QStringLiteral("add"), QStringLiteral("add IP [--name NAME] [--port PORT]"),
         {QStringLiteral("name"), QStringLiteral("port")}, QStringLiteral("IP"), runAdd},
        {QStringLiteral("edit"), QStringLiteral("edit N [--address IP] [--name NAME] [--port PORT]"),
         {QStringLiteral("address"), QStringLiteral("name"), QStringLiteral("port")}, QStringLiteral("N"), runEdit},
        {QStringLiteral("delete"), QStringLiteral("delete N [--yes]"), {QStringLiteral("yes")}, QStringLiteral("N"),
         runDelete},
        {QStringLiteral("online"), QStringLiteral("online N"), {}, QStringLiteral("N"), runOnline},
        {QStringLiteral("offline"), QStringLiteral("offline N"), {}, QStringLiteral("N"), runOffline},
        {QStringLiteral("master"), QStringLiteral("master N"), {}, QStringLiteral("N"), runMaster},
        {QStringLiteral("network"), QStringLiteral("network N [--address IP] [--mask MASK] [--gateway IP] [--mac MAC]"),
         {QStringLiteral("address"), QStringLiteral("mask"), QStringLiteral("gateway"), QStringLiteral("mac")},
         QStringLiteral("N"), runNetwork},
        {QStringLiteral("sleep-off"), QStringLiteral("sleep-off N"), {}, QStringLiteral("N"), runSleepOff},
        {QStringLiteral("password"), QStringLiteral("password N NUMBER"), {}, QStringLiteral("N NUMBER"), runPassword},
        {QStringLiteral("match"), QStringLiteral("match N LEVEL"), {}, QStringLiteral("N LEVEL"), runMatch},
        {QStringLiteral("lock-delay"), QStringLiteral("lock-delay N SECONDS"), {}, QStringLiteral("N SECONDS"),
         runLockDelay},
        {QStringLiteral("update-from-master"), QStringLiteral("update-from-master"), {}, {}, runUpdateFromMaster},
        {QStringLiteral("clear-master"), QStringLiteral("clear-master"), {}, {}, runClearMaster},
    };
    return verbs;
}

QString usageText()
{
    QStringList lines;
    for (const AnvizVerb& verb : Verbs())
        lines << QStringLiteral("pendrel anviz [--home DIR] ") + verb.synopsis;
    // Joins with a newline and two spaces; callers put "usage:\n  " in front, so every line is
    // indented.
    return lines.join(QStringLiteral("\n  "));
}

// Returns a pointer into the static table, which lives for the whole program. An empty or unknown
// name gives nullptr.
const AnvizVerb* findVerb(const QString& name)
{
    for (const AnvizVerb& verb : Verbs())
        if (verb.name == name)
            return &verb;
    return nullptr;
}

std::optional<QString> misuse(const AnvizVerb& verb, const QCommandLineParser& parser, const QStringList& arguments)
{
    // Options are checked first: any option that is set but not in the verb's list is rejected.
    for (const QCommandLineOption& option : AnvizOptions().all()) {
        const QString name = option.names().front();
        if (parser.isSet(name) && !verb.options.contains(name))
            return QStringLiteral("%1 does not take --%2").arg(verb.name, name);
    }
    // Example: "N SECONDS" has one space, so two arguments are wanted; "N|all" and "IP" want one;
    // "" wants none.
    const qsizetype wanted = verb.arguments.isEmpty() ? 0 : verb.arguments.count(u' ') + 1;
    // A bracketed form only sets an upper bound, so "import" with no argument or one argument both
    // pass.
    if (verb.arguments.startsWith(u'[') ? arguments.size() > 1 : arguments.size() != wanted)
        return verb.arguments.isEmpty() ? QStringLiteral("%1 takes no argument").arg(verb.name)
                                        : QStringLiteral("%1 takes %2").arg(verb.name, verb.arguments);
    return std::nullopt;
}

// Builds every unit object for every verb, though each verb uses only some of them.
int runVerb(const AnvizVerb& verb, const QCommandLineParser& parser, const QStringList& arguments,
            db::DataModules& modules, MessageLog& messages, const Clock& clock)
{
    modules.nameAuditLog();
    const SitePaths& paths = modules.paths();
    QtEventPump pump;
    // The --yes answer is shared by the unit manager and the master, which ask the questions.
    CommandLineOperator answers(messages, parser.isSet(QStringLiteral("yes")));
    RunFlags flags;
    anviz::AnvizUnitManager units(modules, paths, clock, pump, messages, answers);
    anviz::AnvizImport import(modules, paths, clock, pump, messages);
    anviz::AnvizStaff staff(modules, pump, messages, clock, paths);
    anviz::AnvizMaster master(modules, pump, messages, clock, paths, answers, flags);
    // The progress display lives in this frame and is attached only when
    // TerminalProgress::wanted() says so. The pointers set below must not outlive this call.
    TerminalProgress progress;
    if (TerminalProgress::wanted()) {
        units.progress = &progress;
        staff.progress = &progress;
        master.progress = &progress;
    }
    // The unit table is loaded before any verb runs, so namedUnit and unitRows see the current
    // rows.
    units.LoadAnvizUnits();
    AnvizContext context{parser, arguments, modules, messages, units, import, staff, master, answers};
    return verb.run(context);
}

} // namespace

// Entry point for the anviz command. Usage errors are caught before runOnSite, so a misused
// command never opens the site.
int runAnviz(const QStringList& arguments)
{
    QCommandLineParser parser;
    QString verbs;
    for (const AnvizVerb& verb : Verbs())
        verbs += QStringLiteral("  ") + verb.synopsis + u'\n';
    parser.setApplicationDescription(
        QStringLiteral("Works with the site's Anviz fingerprint units (the AnvizUnits table) as the \"Biometric Units\" "
                       "window does.\n\n")
        + verbs
        + QStringLiteral(
            "\n"
            "list        the units with their number, address, port, name and state (Yes: in service, Master,\n"
            "            No: out of service)\n"
            "info        asks unit N for its report: network, lock, system and firmware information and its staff\n"
            "staff       the employees with a unit ID (fpAnviz): the sizes of their two templates and what\n"
            "            each unit holds for them (fpAnzSec; - for nothing)\n"
            "set-clock   sets unit N's (or every unit in service's) date and time to the computer's\n"
            "import      reads the new attendance records of every unit in service and the master (or of unit N)\n"
            "            into the login queue and prints them; the server's clock import books them. A unit\n"
            "            hands each record over once: its reply is written to disk as it arrives (timedata/\n"
            "            anviz-pending/, then kept in timedata/<ddmmyyyy>/anviz/), and a copy whose rows did not\n"
            "            commit is booked by the next import. Exits 1 when a unit failed\n"
            "send-staff  puts the employees of the current employee database on unit N (or every unit in\n"
            "            service) as their security on that unit says (fpAnzSec), with their fingerprint templates,\n"
            "            and deletes those with no access; employees without a unit ID get one (fpAnviz) and\n"
            "            those without a row for the unit get \"No Access\" (the access run fills fpAnzSec)\n"
            "initialise  wipes unit N: sleep off, password 2857, lock delay 1, every attendance record and\n"
            "            employee removed, then real-time mode and the clock; asks first (on a terminal you\n"
            "            answer; elsewhere the answer is No unless --yes is given)\n"
            "add         a unit at address IP, numbered after the highest (from 20001); it goes in service when\n"
            "            it accepts real-time mode. edit, delete (asks, as initialise does), online, offline and\n"
            "            master (the one unit whose templates are taken) change the table; every change of the\n"
            "            list goes to FP.log\n"
            "network     sends unit N a new gateway, MAC address, subnet mask and address (each only when given)\n"
            "sleep-off, password (1-9999), match (0 normal, 1 good, 2 exact), lock-delay (1-10 seconds)\n"
            "            send that setting to unit N\n"
            "update-from-master\n"
            "            takes the templates of the current employee database's employees on the master unit\n"
            "            into fpAnviz now (the server does this when the master's staff count changes)\n"
            "clear-master\n"
            "            takes the master's templates, then removes every employee from it (the server does\n"
            "            this at each day change)\n"
            "\n"
            "Units are always reached on port 5010. Each exchange with a unit waits at least half a second, as\n"
            "the units need; a unit that does not answer takes about 15 seconds to give up. What went wrong is\n"
            "in the message lines printed at the end."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("verb"), QStringLiteral("one of the verbs above"));
    // Declared for the help text only; the real count is checked in misuse.
    parser.addPositionalArgument(QStringLiteral("N"), QStringLiteral("a unit number (or all)"), QStringLiteral("[N]"));
    const SiteOptions site;
    const AnvizOptions options;
    // The site options are registered alongside the verb options. process() deals with --help and
    // with unknown options itself, before any verb is looked up.
    parser.addOptions({site.home, site.systemDir});
    parser.addOptions(options.all());
    parser.process(arguments);

    const QStringList positional = parser.positionalArguments();
    // With no positional arguments, value(0) is empty, so no verb matches and the full usage is
    // printed.
    const AnvizVerb* verb = findVerb(positional.value(0));
    if (!verb) {
        printError(positional.isEmpty()
                       ? QStringLiteral("usage:\n  ") + usageText()
                       : QStringLiteral("unknown verb \"%1\"; usage:\n  %2").arg(positional.front(), usageText()));
        return Usage;
    }
    // The arguments after the verb, which misuse checks and the verbs read by position.
    const QStringList rest = positional.mid(1);
    if (const auto wrong = misuse(*verb, parser, rest)) {
        printError(*wrong + QStringLiteral("; usage: pendrel anviz [--home DIR] ") + verb->synopsis);
        return Usage;
    }
    // The lambda receives the site's modules, message log and clock, and the verb's code becomes
    // the exit code.
    return runOnSite(parser.value(site.home), parser.value(site.systemDir),
                     [&](db::DataModules& modules, MessageLog& messages, const Clock& clock) {
                         return runVerb(*verb, parser, rest, modules, messages, clock);
                     });
}

} // namespace pendrel::cli
