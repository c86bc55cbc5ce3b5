/*
 * Runs the "units" command: it parses the command line, picks a verb from a fixed table, checks
 * that verb's options and unit-number count, and only then opens the site. For each run, runVerb
 * builds the unit connection, registry, fingerprint sender and clock reader over the site's data
 * modules and hands them to the verb in a UnitsContext. Each verb prints its own lines and returns
 * Success, Failure or Usage. Usage covers a badly formed command, and Failure covers a refused
 * change or a unit that did not answer or did not finish.
 */
#include "CommandLine.h"
#include "CommandLineOperator.h"
#include "TerminalProgress.h"

#include "app/Clock.h"
#include "app/EventPump.h"
#include "app/IniFile.h"
#include "app/MainScheduler.h"
#include "app/MessageLog.h"
#include "app/Operator.h"
#include "app/SitePaths.h"
#include "db/DataModules.h"
#include "db/ZkUnitTables.h"
#include "zk/FingerprintJobs.h"
#include "db/UnitClockingStore.h"
#include "zk/UnitClockReader.h"
#include "zk/ZkUnitLink.h"
#include "zk/ZkUnitRegistry.h"

#include <QCommandLineParser>

#include <algorithm>

#include <optional>

namespace pendrel::cli {

namespace {

// The options of the command; each verb says which it takes.
struct UnitOptions {
    QCommandLineOption number{QStringLiteral("number"), QStringLiteral("Unit number (add: default the highest + 1)."),
                              QStringLiteral("N")};
    QCommandLineOption address{QStringLiteral("address"), QStringLiteral("IP address of the unit (dotted IPv4)."),
                               QStringLiteral("IP")};
    QCommandLineOption port{QStringLiteral("port"), QStringLiteral("Port of the unit, 1-65535 (add: default 4370)."),
                            QStringLiteral("PORT")};
    QCommandLineOption yes{QStringLiteral("yes"),
                           QStringLiteral("delete: answer Yes to \"Are you sure you wish to delete this Clock\".")};
    QCommandLineOption full{QStringLiteral("full"),
                            QStringLiteral("send-fingerprints: clear the units' templates and send every one.")};
};

// What a verb gets: the parsed command line and the site's unit registry.
struct UnitsContext;

// One row of the verb table. misuse checks the parsed command against options and positionalCount
// before run is called.
struct UnitsVerb {
    QString name;
    QString synopsis;
    QStringList options;  // the option names it takes
    int positionalCount;  // after the verb; -1: none or one
    // Called once by runVerb with a context whose references live only for that call.
    int (*run)(UnitsContext&);
};

// Bundles everything a verb may use. Most members are references to locals of runVerb, so a verb
// must not keep them after it returns.
struct UnitsContext {
    const QCommandLineParser& parser;
    QStringList arguments; // the positional arguments after the verb
    zk::ZkUnitRegistry& registry;
    CommandLineOperator& answers;
    zk::FingerprintJobs& fingerprints;
    db::DataModules& modules;
    zk::ZkUnitLink& link;
    zk::UnitClockReader& reader;
    const SitePaths& paths;
};

// Trims the text and accepts only whole numbers from 1 up. " 7 " gives 7, while "0", "-2", "x" or
// an empty string give no value.
std::optional<int> unitNumber(const QString& text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok || value < 1)
        return std::nullopt;
    return value;
}

// Gives no value when the option is absent, so callers can tell "not given" from "given empty".
std::optional<QString> optionValue(const UnitsContext& c, const QString& name)
{
    if (!c.parser.isSet(name))
        return std::nullopt;
    return c.parser.value(name);
}

// On success, the number carried by the result fills %1 of the done text. For example, 5 gives
// "Unit 5 added." On failure, the error is printed with "nothing was changed" appended.
int report(const Result<int>& result, const QString& done)
{
    if (!result) {
        printError(result.error() + QStringLiteral("; nothing was changed"));
        return Failure;
    }
    printLine(done.arg(*result));
    return Success;
}

// A bad --number is refused before --address is checked. Without --number, an empty optional goes
// to AddUnit.
int runAdd(UnitsContext& c)
{
    std::optional<int> number;
    if (const auto text = optionValue(c, QStringLiteral("number"))) {
        number = unitNumber(*text);
        if (!number) {
            printError(QStringLiteral("unit number \"%1\" is not a positive number; nothing was changed").arg(*text));
            return Failure;
        }
    }
    if (!c.parser.isSet(QStringLiteral("address"))) {
        printError(QStringLiteral("add needs the unit's --address"));
        // A missing address is a badly formed command, so it returns Usage. A bad number returned
        // Failure above.
        return Usage;
    }
    // The port goes to AddUnit as text, so the registry checks its range.
    const QString port = optionValue(c, QStringLiteral("port")).value_or(QStringLiteral("4370"));
    return report(c.registry.AddUnit(c.parser.value(QStringLiteral("address")), port, number),
                  QStringLiteral("Unit %1 added."));
}

// Reads the first positional argument as a unit number and prints the error itself. Callers only
// have to return Usage.
std::optional<int> numberArgument(const UnitsContext& c)
{
    const auto number = unitNumber(c.arguments.value(0));
    if (!number)
        printError(QStringLiteral("\"%1\" is not a unit number").arg(c.arguments.value(0)));
    return number;
}

int runEdit(UnitsContext& c)
{
    const auto number = numberArgument(c);
    if (!number)
        return Usage;
    const auto address = optionValue(c, QStringLiteral("address"));
    const auto port = optionValue(c, QStringLiteral("port"));
    // Either option alone is enough. The one left out goes to EditUnit as an empty optional.
    if (!address && !port) {
        printError(QStringLiteral("edit needs --address, --port or both"));
        return Usage;
    }
    return report(c.registry.EditUnit(*number, address, port), QStringLiteral("Unit %1 changed."));
}

int runDelete(UnitsContext& c)
{
    const auto number = numberArgument(c);
    if (!number)
        return Usage;
    const Result<int> deleted = c.registry.DeleteUnit(*number);
    // When the delete failed after the confirmation question was put and --yes was not given, the
    // error ends with the command that answers Yes. Any other failure goes through report.
    if (!deleted && c.answers.asked && !c.parser.isSet(QStringLiteral("yes"))) {
        printError(deleted.error() + QStringLiteral("; pendrel units delete %1 --yes deletes it").arg(*number));
        return Failure;
    }
    return report(deleted, QStringLiteral("Unit %1 deleted."));
}

int runCardTest(UnitsContext& c)
{
    // Each override is checked before it is stored, so a bad address or port leaves the registry's
    // test unit as it was. A good one stays set on the registry, and TestCard below reaches that
    // unit.
    if (const auto address = optionValue(c, QStringLiteral("address"))) {
        if (const auto bad = zk::CheckUnitAddress(*address)) {
            printError(*bad);
            return Failure;
        }
        c.registry.testUnitAddress = address->trimmed();
    }
    if (const auto port = optionValue(c, QStringLiteral("port"))) {
        if (const auto bad = zk::CheckUnitPort(*port)) {
            printError(*bad);
            return Failure;
        }
        c.registry.testUnitPort = port->trimmed();
    }
    // Built after any overrides, so the messages name the unit actually tried.
    const QString unit = c.registry.testUnitAddress + u':' + c.registry.testUnitPort;
    const zk::CardTestOutcome outcome = c.registry.TestCard();
    // The numeric error code followed directly by the text that ZkUnitLink gives for it.
    const QString error = QString::number(outcome.error) + zk::ZkUnitLink::unitErrorText(outcome.error);
    if (!outcome.connected) {
        printError(QStringLiteral("card test failed: the test unit %1 could not be reached (error %2)").arg(unit, error));
        return Failure;
    }
    // A unit that was reached but did not take the test user is a separate failure, reported with
    // the user and card written.
    if (!outcome.written) {
        printError(QStringLiteral("card test failed: the test unit %1 refused user %2 with card %3 (error %4)")
                       .arg(unit)
                       .arg(zk::ZkUnitRegistry::TestCardUserId)
                       .arg(QString::fromLatin1(zk::ZkUnitRegistry::TestCardNumber), error));
        return Failure;
    }
    printLine(QStringLiteral("Card test passed: user %1 with card %2 written to the test unit %3.")
                  .arg(zk::ZkUnitRegistry::TestCardUserId)
                  .arg(QString::fromLatin1(zk::ZkUnitRegistry::TestCardNumber), unit));
    return Success;
}

QString sendResultText(const zk::FingerprintJobs& jobs, const QString& unit, zk::SendResult result)
{
    // Complete leaves the switch and shares the final return. The other two cases return their own
    // text.
    switch (result) {
    case zk::SendResult::NotReached:
        return QStringLiteral("Unit %1: not reached; nothing sent, its send stamp kept").arg(unit);
    case zk::SendResult::Stopped:
        return QStringLiteral("Unit %1: send stopped (see the message lines); its send stamp kept at %2")
            .arg(unit, jobs.lastUpdate(unit).toDateTimeText());
    case zk::SendResult::Complete:
        break;
    }
    return QStringLiteral("Unit %1: fingerprints sent; the next send starts from %2")
        .arg(unit, jobs.lastUpdate(unit).toDateTimeText());
}

// One unit of BioUnits (the units that take fingerprints), or every unit in
// service: the changes since each unit's last send, or with --full everything.
int runSendFingerprints(UnitsContext& c)
{
    const bool full = c.parser.isSet(QStringLiteral("full"));
    QList<QPair<QString, zk::SendResult>> results;
    // "all" is matched after trimming and in any case, so " ALL " also sends to every unit. Any
    // other text must be a unit number.
    if (c.arguments.value(0).trimmed().compare(QStringLiteral("all"), Qt::CaseInsensitive) == 0) {
        results = full ? c.fingerprints.SendAllFingerprints() : c.fingerprints.SendUpdatedFingerprints();
        // An empty list still ends in Success below, because no result was incomplete.
        if (results.isEmpty())
            printLine(QStringLiteral("No unit of BioUnits is in service; nothing was sent."));
    } else {
        const auto number = numberArgument(c);
        if (!number)
            return Usage;
        const QList<db::ZkUnitRow> units = db::ReadBioUnits(c.modules);
        const auto unit = std::find_if(units.begin(), units.end(),
                                       [&](const db::ZkUnitRow& u) { return u.clockId.trimmed().toInt() == *number; });
        if (unit == units.end()) {
            printError(QStringLiteral("unit %1 is not in BioUnits; only its units take fingerprints").arg(*number));
            return Failure;
        }
        if (!zk::isInService(unit->online)) {
            printError(QStringLiteral("unit %1 is not in service (Online \"%2\"); nothing was sent").arg(*number).arg(unit->online));
            return Failure;
        }
        // The row's own port, type and address are passed, so the send uses the BioUnits entry
        // rather than the registry's list.
        results.append({unit->clockId, c.fingerprints.SendFingerprintsToUnit(unit->clockId, unit->port, full,
                                                                              unit->type, unit->address)});
    }
    bool complete = true;
    for (const auto& [unit, result] : std::as_const(results)) {
        printLine(sendResultText(c.fingerprints, unit, result));
        // A single Stopped or NotReached unit makes the whole run exit with Failure, though every
        // unit's line is still printed.
        complete = complete && result == zk::SendResult::Complete;
    }
    return complete ? Success : Failure;
}

QString padded(const QString& text, int width)
{
    // Pads with spaces but never cuts, so a value longer than its width pushes the later columns
    // of that line to the right.
    return text.leftJustified(width);
}

// Every unit of the list, with what it answers: the transport it took and
// the records waiting on it. Units that do not answer are listed with the
// transport bio.ini sets for them.
int runList(UnitsContext& c)
{
    const QList<zk::UnitListRow> units = c.registry.LoadUnitList();
    // The list is taken as empty when it has no rows or when its first row has no unit number.
    if (units.isEmpty() || units.front().unitNo.isEmpty()) {
        printLine(QStringLiteral("No units: the IndianUnits and BioUnits tables are empty."));
        return Success;
    }
    db::UnitClockingStore& store = c.reader.store();
    printLine(padded(QStringLiteral("Unit"), 6) + padded(QStringLiteral("Type"), 6) + padded(QStringLiteral("Address"), 22)
              + padded(QStringLiteral("Online"), 8) + padded(QStringLiteral("Transport"), 11)
              + padded(QStringLiteral("Last read"), 18) + QStringLiteral("Records waiting"));
    for (const zk::UnitListRow& row : units) {
        QString transport;
        QString waiting = QStringLiteral("no answer");
        // Units without an address are not contacted and keep "no answer".
        if (!row.address.isEmpty()) {
            zk::ConnectedUnit connected(c.link, row.port, row.address);
            // Only a unit that connected reports its transport and record count. A failed status
            // query after connecting shows "not counted" rather than "no answer".
            if (connected) {
                transport = c.link.unit().transportInUse().toLower();
                int records = 0;
                waiting = c.link.unit().GetDeviceStatus(1, 6, records) ? QString::number(records)
                                                                        : QStringLiteral("not counted");
            }
        }
        // When the unit gave no transport, the bio.ini setting for its address is shown instead:
        // tcp, udp, or auto for anything else.
        if (transport.isEmpty()) {
            const auto settings = zk::unitSettingsFromIni(c.paths.sharedIni(QStringLiteral("bio.ini")), row.address);
            transport = settings.session.transport == zk::TransportSetting::Tcp   ? QStringLiteral("tcp")
                        : settings.session.transport == zk::TransportSetting::Udp ? QStringLiteral("udp")
                                                                                   : QStringLiteral("auto");
        }
        QString lastRead = QStringLiteral("never");
        bool numeric = false;
        const int number = row.unitNo.trimmed().toInt(&numeric);
        // A unit number that is not numeric leaves "never", because the store is looked up by
        // number.
        if (numeric) {
            // An error reading one unit's last read is printed, and that row shows "unknown". The
            // loop goes on, so one bad row does not stop the list.
            try {
                if (const auto at = store.lastRead(number))
                    lastRead = at->toDateTimeMinutesText();
            } catch (const std::exception& error) {
                lastRead = QStringLiteral("unknown");
                printError(QStringLiteral("unit %1: the time of its last read could not be read: %2")
                               .arg(row.unitNo, QString::fromUtf8(error.what())));
            }
        }
        printLine(padded(row.unitNo, 6) + padded(row.type, 6) + padded(row.address + u':' + row.port, 22)
                  + padded(row.online, 8) + padded(transport, 11) + padded(lastRead, 18) + waiting);
    }
    return Success;
}

// Formats one login-queue row for runRead. Both flags give "time and access", and neither gives
// "access denied".
QString bookedLine(const db::ControllerLoginRow& row)
{
    QStringList what;
    if (row.timeUser)
        what << QStringLiteral("time");
    if (row.accessGranted)
        what << QStringLiteral("access");
    if (what.isEmpty())
        what << QStringLiteral("access denied");
    QString line = QStringLiteral("  %1  %2  %3").arg(padded(row.empNum, 10), row.controllerTs.toDateTimeMinutesText(),
                                                      what.join(QStringLiteral(" and ")));
    if (!row.areaCode.isEmpty())
        line += row.areaCode == u"-1" ? QStringLiteral(", back from an area")
                                      : QStringLiteral(", work code ") + row.areaCode;
    return line;
}

// Reads the clockings of every unit in service, or of unit N, now, and
// prints what each unit's read wrote to the login queue.
int runRead(UnitsContext& c)
{
    std::optional<int> only;
    // Without an argument, only stays empty and every unit in service is read.
    if (!c.arguments.isEmpty()) {
        only = numberArgument(c);
        if (!only)
            return Usage;
    }
    const QList<zk::UnitReadReport> reports = c.reader.ReadUnitClockings(only);
    if (reports.isEmpty()) {
        // The message depends on whether one unit was asked for, because an empty list means
        // different things in the two cases.
        printError(only ? QStringLiteral("unit %1 is not a unit in service (pendrel units list shows the units)").arg(*only)
                        : QStringLiteral("no unit is in service; nothing was read"));
        return Failure;
    }
    bool failed = false;
    for (const zk::UnitReadReport& r : reports) {
        const QString unit = QStringLiteral("Unit %1 (%2:%3)").arg(r.unit.unitNo, r.unit.address, r.unit.port);
        if (!r.connected) {
            printLine(unit + QStringLiteral(": no answer; nothing read (the message log has the error)"));
            failed = true;
            continue;
        }
        // A unit whose log was not read or whose rows were not committed writes nothing, so its
        // log is left on the unit.
        if (!r.logRead || !r.committed) {
            printLine(unit + QStringLiteral(": nothing written, the log stays on the unit: ") + r.problem);
            failed = true;
            continue;
        }
        QString line = unit + QStringLiteral(": %1 records read, %2 rows written").arg(r.records).arg(r.rows.size());
        // Adds a note for records written by an earlier read.
        if (r.writtenBefore > 0)
            line += QStringLiteral(" (%1 records were written by an earlier read)").arg(r.writtenBefore);
        line += r.erased ? QStringLiteral(", log erased.") : QStringLiteral(", log kept: ") + r.problem + u'.';
        printLine(line);
        for (const db::ControllerLoginRow& row : r.rows)
            printLine(bookedLine(row));
        // A unit that was read but kept its log still makes the exit status Failure, though its
        // rows are printed.
        failed = failed || !r.erased;
    }
    printLine(QStringLiteral("The rows are booked as clockings by the next run of the server's clock import."));
    return failed ? Failure : Success;
}

// The verbs; a new one is a row here and a function above.
const QList<UnitsVerb>& Verbs()
{
    // Built once on first use. The order of the rows is the order of the usage and help lines, and
    // findVerb returns pointers into this list.
    static const QList<UnitsVerb> verbs = {
        {QStringLiteral("add"), QStringLiteral("add --address IP [--port PORT] [--number N]"),
         {QStringLiteral("address"), QStringLiteral("port"), QStringLiteral("number")}, 0, runAdd},
        {QStringLiteral("edit"), QStringLiteral("edit N [--address IP] [--port PORT]"),
         {QStringLiteral("address"), QStringLiteral("port")}, 1, runEdit},
        {QStringLiteral("delete"), QStringLiteral("delete N [--yes]"), {QStringLiteral("yes")}, 1, runDelete},
        {QStringLiteral("card-test"), QStringLiteral("card-test [--address IP] [--port PORT]"),
         {QStringLiteral("address"), QStringLiteral("port")}, 0, runCardTest},
        {QStringLiteral("send-fingerprints"), QStringLiteral("send-fingerprints (N|all) [--full]"),
         {QStringLiteral("full")}, 1, runSendFingerprints},
        {QStringLiteral("list"), QStringLiteral("list"), {}, 0, runList},
        {QStringLiteral("read"), QStringLiteral("read [N]"), {}, -1, runRead},
    };
    return verbs;
}

QString usageText()
{
    QStringList lines;
    for (const UnitsVerb& verb : Verbs())
        lines << QStringLiteral("pendrel units [--home DIR] ") + verb.synopsis;
    // Lines are joined with a newline and two spaces, so the first line has no indent. Callers put
    // "usage:\n  " before it.
    return lines.join(QStringLiteral("\n  "));
}

// Exact, case-sensitive match, so "Add" is an unknown verb. Returns null for an empty name.
const UnitsVerb* findVerb(const QString& name)
{
    for (const UnitsVerb& verb : Verbs())
        if (verb.name == name)
            return &verb;
    return nullptr;
}

// An option the verb does not take, or the wrong number of arguments.
std::optional<QString> misuse(const UnitsVerb& verb, const QCommandLineParser& parser, const QStringList& arguments)
{
    // Only the five unit options are checked. The site options --home and --system-dir are
    // accepted by every verb.
    for (const QString& name : {QStringLiteral("address"), QStringLiteral("port"), QStringLiteral("number"),
                                QStringLiteral("yes"), QStringLiteral("full")})
        if (parser.isSet(name) && !verb.options.contains(name))
            return QStringLiteral("%1 does not take --%2").arg(verb.name, name);
    // A count of -1 allows zero or one argument, so "read" and "read 3" pass and "read 3 4" does
    // not.
    if (verb.positionalCount < 0) { // an optional unit number
        if (arguments.size() > 1)
            return QStringLiteral("%1 takes at most one unit number").arg(verb.name);
        return std::nullopt;
    }
    // Otherwise the count must match exactly. For example, "edit" with no N gets "edit needs one
    // unit number", and "list 2" gets "list takes no unit number".
    if (arguments.size() != verb.positionalCount)
        return verb.positionalCount == 0 ? QStringLiteral("%1 takes no unit number").arg(verb.name)
                                         : QStringLiteral("%1 needs one unit number").arg(verb.name);
    return std::nullopt;
}

int runVerb(const UnitsVerb& verb, const QCommandLineParser& parser, const QStringList& arguments,
            db::DataModules& modules, MessageLog& messages, const Clock& clock)
{
    modules.nameAuditLog();
    const SitePaths& paths = modules.paths();
    NoEventPump pump;
    zk::TransportMemory memory;
    zk::ZkUnit unit(pump, clock, memory);
    // Each connection reads the unit's settings again from the shared bio.ini for that address.
    // The int argument is not used.
    unit.settingsFor = [&paths](const QString& address, int) {
        return zk::unitSettingsFromIni(paths.sharedIni(QStringLiteral("bio.ini")), address);
    };
    // Debug is read once here, and the link's callback returns that captured value for the whole
    // run.
    const bool debug = paths.quintelIni().readBool(QStringLiteral("Settings"), QStringLiteral("Debug"), false);
    zk::ZkUnitLink link(unit, messages, [debug] { return debug; });
    CommandLineOperator answers(messages, parser.isSet(QStringLiteral("yes")));
    RunFlags flags;
    // The registry is built before the reader, because the reader is given the registry.
    zk::ZkUnitRegistry registry(modules, link, messages, answers, clock, flags);
    // Sets the test unit from bio.ini [ZK] TestUnit. card-test may then override its address and
    // port.
    registry.setTestUnit(paths.sharedIni(QStringLiteral("bio.ini")).readString(QStringLiteral("ZK"), QStringLiteral("TestUnit")));
    zk::FingerprintJobs fingerprints(modules, link, messages, paths, clock, flags, pump);
    zk::UnitClockReader reader(modules, registry, link, messages, clock, flags);
    TerminalProgress progress;
    // Progress is attached only when standard error is a terminal. The local progress object
    // outlives the verb run below.
    if (TerminalProgress::wanted())
        reader.progress = &progress;
    UnitsContext context{parser, arguments, registry, answers, fingerprints, modules, link, reader, paths};
    return verb.run(context);
}

} // namespace

int runUnits(const QStringList& arguments)
{
    QCommandLineParser parser;
    QString verbs;
    // The synopsis of every verb, one per line, for the help text.
    for (const UnitsVerb& verb : Verbs())
        verbs += QStringLiteral("  ") + verb.synopsis + u'\n';
    parser.setApplicationDescription(
        QStringLiteral("Changes the site's list of ZK units as the \"Finger Print\" page does, lists them, reads their "
                       "clockings, sends\nthem fingerprints, or tests a card.\n\n")
        + verbs
        + QStringLiteral(
            "\n"
            "add        a unit of the IndianUnits table: its number is --number, else the highest + 1\n"
            "edit       the address or port of unit N of IndianUnits (BioUnits units are entered outside Pendrel\n"
            "           and are not changed here)\n"
            "delete     unit N of IndianUnits, once \"Are you sure you wish to delete this Clock\" is answered\n"
            "           Yes: on a terminal you answer; elsewhere only --yes answers Yes\n"
            "card-test  writes user 489 with card 1234567890 and the test password, super admin, to the test\n"
            "           unit (bio.ini [ZK] TestUnit \"address:port\", default 127.0.0.1:4370, or --address and\n"
            "           --port) and says whether the unit took it\n"
            "send-fingerprints\n"
            "           unit N of BioUnits, or all units in service (\"YES\", and \"MASTER\" when Quintel.ini\n"
            "           [Settings] allowclockings is on): the fingerprints of the employees with access on the unit\n"
            "           (BioSec) changed since its last complete send (clocks.ini [N] Updated, less 2 minutes); \"all\"\n"
            "           also makes the full sends that bio.ini [Forceupdate] asks for. --full clears the unit's\n"
            "           templates first and sends every one. Each unit's line says whether its send finished;\n"
            "           the exit status is 1 when one did not\n"
            "list       every unit with its type, address, state, the transport it answers on, when its log was\n"
            "           last read and the records waiting on it (\"no answer\" for a unit that does not answer)\n"
            "read       reads the clockings of every unit in service (\"YES\", and \"MASTER\" with \"Allow Clockings\n"
            "           From Master\"), or of unit N, into the login queue now and prints the rows each unit's read\n"
            "           wrote; a unit's log is erased only once its rows are committed. The server's clock import\n"
            "           books the rows as clockings. Exits 1 when a unit did not answer or kept its log\n"
            "\n"
            "A bad address, a port outside 1-65535 or a unit number already used is refused with the field\n"
            "named, and nothing is written. Changes are written to the audit log."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("verb"),
                                 QStringLiteral("add, edit, delete, card-test, list, read or send-fingerprints"));
    parser.addPositionalArgument(QStringLiteral("N"),
                                 QStringLiteral("a unit number (edit, delete, read; send-fingerprints: or all)"),
                                 QStringLiteral("[N]"));
    const SiteOptions site;
    const UnitOptions options;
    parser.addOptions({site.home, site.systemDir, options.number, options.address, options.port, options.yes,
                       options.full});
    // process handles --help and unknown options itself and ends the program, so the code below
    // runs only for a parsed command.
    parser.process(arguments);

    const QStringList positional = parser.positionalArguments();
    const UnitsVerb* verb = findVerb(positional.value(0));
    // An empty command line prints only the usage. An unknown verb is also named in the message.
    if (!verb) {
        if (positional.isEmpty())
            printError(QStringLiteral("usage:\n  ") + usageText());
        else
            printError(QStringLiteral("unknown verb \"%1\"; usage:\n  %2").arg(positional.front(), usageText()));
        return Usage;
    }
    // The positional arguments after the verb are what misuse counts and what the verb gets as its
    // arguments.
    const QStringList rest = positional.mid(1);
    if (const auto wrong = misuse(*verb, parser, rest)) {
        printError(*wrong + QStringLiteral("; usage: pendrel units [--home DIR] ") + verb->synopsis);
        return Usage;
    }
    // The site is opened only after the verb and its arguments passed the checks, so a misused
    // command never touches the site.
    return runOnSite(parser.value(site.home), parser.value(site.systemDir),
                     [&](db::DataModules& modules, MessageLog& messages, const Clock& clock) {
                         return runVerb(*verb, parser, rest, modules, messages, clock);
                     });
}

} // namespace pendrel::cli
