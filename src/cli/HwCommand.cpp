/*
 * Implements the hw command, which lists, adds, edits and deletes hardware units and runs capture
 * or clock setting on all of them. runHwCommand checks the action, its argument count and which
 * options it may take, all before the site is touched. It then builds the clock, message log,
 * operator and HardwareUnits and passes them to runAction. runAction reads the unit list once;
 * edit and delete pass that snapshot's code back, so HardwareUnits can refuse a unit that changed
 * in the meantime. Lines gathered by the message log are printed after the action, even when it
 * threw an Error.
 */
#include "CommandLine.h"
#include "CommandLineOperator.h"

#include "app/Clock.h"
#include "app/Error.h"
#include "app/EventPump.h"
#include "app/IniFile.h"
#include "app/MessageLog.h"
#include "app/SitePaths.h"
#include "intake/HardwareUnits.h"

#include <QCommandLineParser>
#include <QDir>
#include <QTextStream>

#include <cstdio>
#include <optional>

namespace pendrel::cli {

namespace {

using intake::HardwareUnit;
using intake::HardwareUnits;

// Every usage error ends with this text; usage() appends it.
const QString UsageText = QStringLiteral(
    "pendrel hw [--home DIR] (list | add [UNIT OPTIONS] | edit N [UNIT OPTIONS] | delete N [--yes] | capture | "
    "set-time)\n  UNIT OPTIONS: --mode Network|Serial --location TEXT --tid TID --ip ADDRESS "
    "--require-password True|False --file PATH --password-stdin");

// The same option objects are registered on the parser and later queried with isSet. unitOptions()
// lists only the ones add and edit accept, and runHwCommand rejects them for other actions. yes is
// left out of that list because only delete accepts it.
struct HwOptions {
    QCommandLineOption mode{QStringLiteral("mode"), QStringLiteral("add, edit: Network or Serial (add: Network)."),
                            QStringLiteral("MODE")};
    QCommandLineOption location{QStringLiteral("location"), QStringLiteral("add, edit: where the unit is."),
                                QStringLiteral("TEXT")};
    QCommandLineOption tid{QStringLiteral("tid"), QStringLiteral("add, edit: terminal ID, A0 ... A5 (add: A0)."),
                           QStringLiteral("TID")};
    QCommandLineOption ip{QStringLiteral("ip"), QStringLiteral("add, edit: IP address, or serial port of a Serial unit."),
                          QStringLiteral("ADDRESS")};
    QCommandLineOption requirePassword{QStringLiteral("require-password"),
                                       QStringLiteral("add, edit: True when the unit wants its password (add: False)."),
                                       QStringLiteral("True|False")};
    QCommandLineOption file{QStringLiteral("file"), QStringLiteral("add, edit: the clock file the capture writes."),
                            QStringLiteral("PATH")};
    // It has no value name, so it is a plain flag; applyOptions reads the password itself, and
    // only when the flag is set.
    QCommandLineOption passwordStdin{QStringLiteral("password-stdin"),
                                     QStringLiteral("add, edit: read the unit password from standard input's first line.")};
    QCommandLineOption yes{QStringLiteral("yes"),
                           QStringLiteral("delete: answer Yes to \"Are you sure you wish to Delete this Item?\".")};
    QList<QCommandLineOption> unitOptions() const { return {mode, location, tid, ip, requirePassword, file, passwordStdin}; }
};

// Prints the problem and the usage text on standard error and returns the Usage exit code, so a
// caller can write `return usage(...)`.
int usage(const QString& problem)
{
    printError(problem + QStringLiteral("\nusage: ") + UsageText);
    return Usage;
}

// The unit's place in the list, from 1, or nothing.
std::optional<int> unitPosition(const QString& text, qsizetype count)
{
    // Converts the 1-based N to a 0-based index. With five units, "3" gives 2, while "0", "6" or
    // "x" give nothing. Text that is empty or not a number fails toInt.
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    if (!ok || n < 1 || n > count)
        return std::nullopt;
    return n - 1;
}

// The unit options applied to the unit; an error names the wrong one.
std::optional<QString> applyOptions(const QCommandLineParser& parser, const HwOptions& o, HardwareUnit& unit)
{
    // Values are matched without regard to case and stored in a fixed spelling, so "serial" is
    // stored as "Serial". The function returns at the first bad value. Fields already set on unit
    // are then dropped, because both callers return usage() before saving.
    if (parser.isSet(o.mode)) {
        const QString mode = parser.value(o.mode).trimmed();
        if (mode.compare(QLatin1String("Network"), Qt::CaseInsensitive) == 0)
            unit.mode = QStringLiteral("Network");
        else if (mode.compare(QLatin1String("Serial"), Qt::CaseInsensitive) == 0)
            unit.mode = QStringLiteral("Serial");
        else
            return QStringLiteral("--mode: \"%1\" is neither Network nor Serial").arg(mode);
    }
    if (parser.isSet(o.requirePassword)) {
        const QString value = parser.value(o.requirePassword).trimmed();
        if (value.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
            unit.requirePassword = QStringLiteral("True");
        else if (value.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
            unit.requirePassword = QStringLiteral("False");
        else
            return QStringLiteral("--require-password: \"%1\" is neither True nor False").arg(value);
    }
    // Free-text fields are stored trimmed, without further checks; a value that is empty after
    // trimming clears the field.
    if (parser.isSet(o.location))
        unit.location = parser.value(o.location).trimmed();
    if (parser.isSet(o.tid))
        unit.tid = parser.value(o.tid).trimmed();
    if (parser.isSet(o.ip))
        unit.ip = parser.value(o.ip).trimmed();
    // An empty --file clears the clock file. Any other value must be absolute and is normalised,
    // so "/a//b/../c.txt" is stored as "/a/c.txt".
    if (parser.isSet(o.file)) {
        const QString path = parser.value(o.file).trimmed();
        if (!path.isEmpty() && !QDir::isAbsolutePath(path))
            return QStringLiteral("--file: \"%1\" is not a full path").arg(path);
        unit.filename = path.isEmpty() ? path : QDir::cleanPath(path);
    }
    // Only the first line of standard input is read. The line break is not part of the password.
    if (parser.isSet(o.passwordStdin)) {
        QTextStream in(stdin);
        unit.password = in.readLine();
    }
    // No value means every option that was given was valid.
    return std::nullopt;
}

// What a unit's clock file means for its clockings, said after add and edit.
void warnAboutFile(const SitePaths& paths, const HardwareUnit& unit)
{
    // Only warns: add and edit still succeed. A unit with no file is named by its code; a file
    // that no clock entry reads is named by its path.
    if (unit.filename.isEmpty())
        printError(QStringLiteral("warning: unit %1 has no clock file (--file): its clockings will not be collected")
                       .arg(unit.code));
    else if (!intake::ClockEntryReads(paths.quintelIni(), unit.filename))
        printError(QStringLiteral("warning: no clock entry reads %1: the unit's clockings will wait there until one "
                                  "does (pendrel clocks add NAME %1)")
                       .arg(unit.filename));
}

// Shows "-" for an empty field so that table columns stay visible.
QString textOr(const QString& text, const QString& fallback) { return text.isEmpty() ? fallback : text; }

// Builds one row per unit after a header row. Status, date and message come from the global INI
// section clock<i>, where i is the 0-based index; the second unit therefore shows N 2 but reads
// section clock1. Read is "yes" only when the unit has a file and a clock entry reads it. Message
// has no "-" fallback.
int list(const SitePaths& paths, const QList<HardwareUnit>& units)
{
    const IniFile quintel = paths.quintelIni();
    const IniFile global = paths.globalIni();
    QList<QStringList> rows{{QStringLiteral("N"), QStringLiteral("Code"), QStringLiteral("Mode"), QStringLiteral("Location"),
                             QStringLiteral("TID"), QStringLiteral("Address"), QStringLiteral("File"),
                             QStringLiteral("Read"), QStringLiteral("Status"), QStringLiteral("Date"),
                             QStringLiteral("Message")}};
    for (int i = 0; i < units.size(); ++i) {
        const HardwareUnit& u = units[i];
        const QString section = QStringLiteral("clock%1").arg(i);
        const bool read = !u.filename.isEmpty() && intake::ClockEntryReads(quintel, u.filename);
        rows << QStringList{QString::number(i + 1), u.code, u.mode, textOr(u.location, QStringLiteral("-")),
                            textOr(u.tid, QStringLiteral("-")), textOr(u.ip, QStringLiteral("-")),
                            textOr(u.filename, QStringLiteral("-")), read ? QStringLiteral("yes") : QStringLiteral("no"),
                            textOr(global.readString(section, QStringLiteral("Status")), QStringLiteral("-")),
                            textOr(global.readString(section, QStringLiteral("Date")), QStringLiteral("-")),
                            global.readString(section, QStringLiteral("Message"))};
    }
    printTable(rows);
    return Success;
}

// Exit status of a capture or time run: Failure when a unit ended Offline.
int outcomeOfRun(const SitePaths& paths, qsizetype count)
{
    // Checks sections clock0 up to clock(count-1); the first Offline status makes the run a
    // Failure. count is the unit count from before the run.
    const IniFile global = paths.globalIni();
    for (int i = 0; i < count; ++i)
        if (global.readString(QStringLiteral("clock%1").arg(i), QStringLiteral("Status")) == QLatin1String("Offline"))
            return Failure;
    return Success;
}

int runAction(const QString& action, const QStringList& rest, const QCommandLineParser& parser, const HwOptions& o,
              const SitePaths& paths, HardwareUnits& hw, CommandLineOperator& answers)
{
    // Snapshot taken before any change. Positions, the codes passed to EditUnit and DeleteUnit,
    // and printed numbers all come from it.
    QList<HardwareUnit> units = hw.Units();
    if (action == QLatin1String("list"))
        return list(paths, units);
    if (action == QLatin1String("capture") || action == QLatin1String("set-time")) {
        if (action == QLatin1String("capture"))
            hw.CaptureUnits();
        else
            hw.SetUnitClocks();
        // The list is read again so that it shows the statuses the run just wrote; its own return
        // value is ignored.
        list(paths, hw.Units());
        return outcomeOfRun(paths, units.size());
    }
    if (action == QLatin1String("add")) {
        // Defaults match the help text: Network, terminal A0, no password required. The code is
        // filled in after AddUnit.
        HardwareUnit unit{QStringLiteral("Network"), {}, QStringLiteral("A0"), {}, QStringLiteral("False"), {}, {}, {}};
        if (const auto wrong = applyOptions(parser, o, unit))
            return usage(*wrong);
        // The printed N is the snapshot size plus one, so it is 4 when three units existed.
        unit.code = QString::number(hw.AddUnit(unit));
        printLine(QStringLiteral("Added unit %1 (%2 %3, code %4).")
                      .arg(units.size() + 1)
                      .arg(unit.mode, textOr(unit.ip, QStringLiteral("-")), unit.code));
        warnAboutFile(paths, unit);
        return Success;
    }
    // Only edit and delete get here. runHwCommand has ensured exactly one extra argument, so
    // rest.value(0) is N.
    const auto position = unitPosition(rest.value(0), units.size());
    if (!position)
        return usage(units.isEmpty() ? QStringLiteral("N: \"%1\" is no unit; the list is empty").arg(rest.value(0))
                                     : QStringLiteral("N: \"%1\" is no unit; the list has %2 (1 to %2)")
                                           .arg(rest.value(0))
                                           .arg(units.size()));
    if (action == QLatin1String("edit")) {
        // Edits a copy. Fields whose option was not given keep their current values, and the code
        // is never changed by applyOptions.
        HardwareUnit unit = units[*position];
        if (const auto wrong = applyOptions(parser, o, unit))
            return usage(*wrong);
        // The snapshot's code lets EditUnit tell whether the unit at this position has changed. On
        // false nothing is written and the command exits with Failure.
        if (!hw.EditUnit(*position, unit, units[*position].code)) {
            printError(QStringLiteral("Unit %1 (code %2) changed meanwhile; nothing was edited (pendrel hw list shows "
                                      "the units now)")
                           .arg(*position + 1)
                           .arg(unit.code));
            return Failure;
        }
        printLine(QStringLiteral("Changed unit %1 (code %2).").arg(*position + 1).arg(unit.code));
        warnAboutFile(paths, unit);
        return Success;
    }
    // Without --yes the default answer is No.
    const bool yes = answers.askYesNo(QStringLiteral("Kelvra"), QStringLiteral("Are you sure you wish to Delete this Item?"),
                                      false);
    // A changed unit is reported before the answer is looked at. So a unit that changed is
    // reported as such even when the delete was not confirmed.
    if (!hw.DeleteUnit(*position, yes, units[*position].code)) {
        printError(QStringLiteral("Unit %1 (code %2) changed meanwhile; nothing was deleted (pendrel hw list shows "
                                  "the units now)")
                       .arg(*position + 1)
                       .arg(units[*position].code));
        return Failure;
    }
    // An unconfirmed delete exits with Failure rather than Success, so scripts can tell that
    // nothing was removed.
    if (!yes) {
        printLine(QStringLiteral("Unit %1 kept (not confirmed; --yes confirms).").arg(*position + 1));
        return Failure;
    }
    printLine(QStringLiteral("Deleted unit %1 (code %2).").arg(*position + 1).arg(units[*position].code));
    return Success;
}

} // namespace

// Entry point of hw: parses, checks, opens the site and runs one action. It returns Success,
// Failure or Usage.
int runHwCommand(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Keeps the site's hardware units, the time clocks whose clockings two outside components collect\n"
        "(Quintel.ini [HWLocation]), and runs those components now, beside a running server.\n"
        "\n"
        "  list        the units: N (place in the list), code (the clock number of their clockings), mode,\n"
        "              location, terminal ID, address, clock file, whether a clock entry reads that file\n"
        "              (pendrel clocks), and the last status, time and message (global.ini [clock<i>])\n"
        "  add         a unit, with the next code; prints a warning when no clock entry reads its file\n"
        "  edit N      changes the given values of unit N; its code stays\n"
        "  delete N    removes unit N after asking (--yes answers Yes; elsewhere than on a terminal the\n"
        "              answer is No); the other units' status records are written again, empty\n"
        "  capture     collects every unit's clockings into its clock file (the server books them at its\n"
        "              next clock tick); exits 1 when a unit is Offline\n"
        "  set-time    sets every unit's date and time to the computer's; exits 1 when a unit is Offline\n"
        "\n"
        "The components are the commands named in Quintel.ini [Components]\n"
        "Print_CaptureData_Control.CaptureData and Print_Date_Time_Control.DateTimeControl; each call\n"
        "ends after [Components] TimeLimit seconds (60 when unset). A password is taken only from\n"
        "standard input (--password-stdin), never from the command line."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("action"), QStringLiteral("list, add, edit, delete, capture or set-time"));
    parser.addPositionalArgument(QStringLiteral("N"), QStringLiteral("edit, delete: the unit's place in the list"),
                                 QStringLiteral("[N]"));
    const SiteOptions site;
    const HwOptions o;
    // --yes is registered on its own because it is not a unit option; the later checks allow it
    // only with delete.
    parser.addOptions({site.home, site.systemDir, o.yes});
    parser.addOptions(o.unitOptions());
    // QCommandLineParser::process prints help or an unknown-option error and ends the process
    // itself.
    parser.process(arguments);

    const QStringList positional = parser.positionalArguments();
    const QString action = positional.value(0);
    const QStringList rest = positional.mid(1);
    const QStringList known{QStringLiteral("list"), QStringLiteral("add"), QStringLiteral("edit"),
                            QStringLiteral("delete"), QStringLiteral("capture"), QStringLiteral("set-time")};
    // Checks run in this order: action, argument count, unit options, --yes. Each one returns
    // usage before any site file is opened.
    if (!known.contains(action))
        return usage(action.isEmpty() ? QStringLiteral("an action is wanted")
                                      : QStringLiteral("unknown action \"%1\"").arg(action));
    const bool takesN = action == QLatin1String("edit") || action == QLatin1String("delete");
    // edit and delete need exactly one argument and the others need none; "list 3", for example,
    // gives "list takes no argument".
    if (rest.size() != (takesN ? 1 : 0))
        return usage(takesN ? QStringLiteral("%1 takes N").arg(action) : QStringLiteral("%1 takes no argument").arg(action));
    const bool takesUnitOptions = action == QLatin1String("add") || action == QLatin1String("edit");
    // names().front() is the long name, so the message reads "list does not take --mode".
    for (const QCommandLineOption& option : o.unitOptions())
        if (parser.isSet(option) && !takesUnitOptions)
            return usage(QStringLiteral("%1 does not take --%2").arg(action, option.names().front()));
    if (parser.isSet(o.yes) && action != QLatin1String("delete"))
        return usage(QStringLiteral("%1 does not take --yes").arg(action));

    const SiteFolders folders = resolveSiteFolders(parser.value(site.home), parser.value(site.systemDir));
    // The folder is checked as a site before any path is built from it.
    if (!IsSiteFolder(folders.programFolder))
        return usage(NotASiteText(folders.programFolder));
    // Both folders are made absolute and given a trailing '/'.
    const SitePaths paths(SiteFolders{QDir(folders.programFolder).absolutePath() + u'/',
                                      QDir(folders.systemFolder).absolutePath() + u'/'});
    const std::unique_ptr<Clock> clock = CommandClock();
    NoEventPump pump;
    MessageLog messages(pump);
    // The --yes flag goes to the operator, which then answers the delete question with Yes.
    CommandLineOperator answers(messages, parser.isSet(o.yes));
    HardwareUnits hw(paths, *clock, messages);
    int code = Success;
    // Only Error is caught here. It is reported as Failure, and the log lines below are still
    // printed.
    try {
        code = runAction(action, rest, parser, o, paths, hw, answers);
    } catch (const Error& error) {
        printError(error.message());
        code = Failure;
    }
    // Log lines follow the action's own output and go to standard error.
    for (const QString& line : messages.lines())
        printError(line);
    return code;
}

} // namespace pendrel::cli
