/*
 * Implements "pendrel door": runDoor checks every positional word before the site is opened, then
 * hands the work to runOnSite, which supplies the site's DataModules, MessageLog and Clock. Door
 * actions build a DoorControl and use its repository to list the controllers or set the mode of
 * one or all of them. Buzzer actions load the "Buzzer" page from Quintel.ini into a Buzzers
 * object, then either show it, sound it, or change it and save it back. All checks happen up
 * front, in runDoor and buzzerUsageFault, so buzzerCommand and applyDoorCommand can read words[1]
 * without testing its presence. Every path returns Success, Failure or Usage.
 */
#include "CommandLine.h"

#include "access/Buzzers.h"
#include "access/DoorControl.h"
#include "app/IniFile.h"
#include "app/Clock.h"
#include "app/Error.h"
#include "app/EventPump.h"
#include "app/MainScheduler.h"
#include "app/MessageLog.h"
#include "app/Operator.h"
#include "db/DataModules.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>

namespace pendrel::cli {

namespace {

const QString UsageText = QStringLiteral(
    "pendrel door [--home DIR] (open|close|normal) (N|all)\n"
    "       pendrel door [--home DIR] list\n"
    "       pendrel door [--home DIR] buzzer (list|add HH:MM|delete HH:MM|on N|off N|test [N])");

// Prints the fault, then the full usage text, and returns the Usage exit code so the shell can
// tell a wrong call from a failed one.
int usageError(const QString& text)
{
    printError(text + QStringLiteral("\nusage: ") + UsageText);
    return Usage;
}

// A buzzer time as the tick compares it: two-digit hours and minutes.
bool isBuzzerTime(const QString& text)
{
    // The expression is static, so it is compiled once; "23:59" matches, while "24:00" fails on
    // 2[0-3] and "7:30" fails because the hour needs two digits.
    static const QRegularExpression time(QStringLiteral("^([01][0-9]|2[0-3]):[0-5][0-9]$"));
    return time.match(text).hasMatch();
}

// What is wrong with the words after "buzzer", or nothing.
QString buzzerUsageFault(const QStringList& words)
{
    // value(0) gives an empty string when there are no words, so a bare "pendrel door buzzer"
    // falls through to the last message.
    const QString action = words.value(0);
    if (action == QLatin1String("list"))
        return words.size() == 1 ? QString() : QStringLiteral("buzzer list takes no arguments");
    if (action == QLatin1String("add") || action == QLatin1String("delete")) {
        if (words.size() != 2)
            return QStringLiteral("buzzer %1 takes one TIME (HH:MM)").arg(action);
        // Only add checks the format; delete takes any text, because buzzerCommand refuses a time
        // that is not already on the page.
        if (action == QLatin1String("add") && !isBuzzerTime(words[1]))
            return QStringLiteral("the buzzer TIME \"%1\" is not HH:MM from 00:00 to 23:59 (two-digit hours: the "
                                  "buzzer compares the text, so 7:30 would never sound)")
                .arg(words[1]);
        return {};
    }
    if (action == QLatin1String("on") || action == QLatin1String("off")) {
        bool numeric = false;
        // toInt runs only when exactly two words are present, so words[1] is never read out of
        // range.
        if (words.size() == 2)
            words[1].toInt(&numeric);
        if (words.size() != 2)
            return QStringLiteral("buzzer %1 takes one controller number").arg(action);
        return numeric ? QString() : QStringLiteral("the controller N \"%1\" is not a number").arg(words[1]);
    }
    if (action == QLatin1String("test")) {
        if (words.size() > 2)
            return QStringLiteral("buzzer test takes at most one controller number");
        // This starts as true so that "test" alone passes; with an N, words[1] must parse as an
        // integer.
        bool numeric = true;
        if (words.size() == 2)
            words[1].toInt(&numeric);
        return numeric ? QString() : QStringLiteral("the controller N \"%1\" is not a number").arg(words[1]);
    }
    return QStringLiteral("buzzer takes list, add HH:MM, delete HH:MM, on N, off N or test [N]");
}

void printBuzzerPage(const access::BuzzerPage& page)
{
    printLine(QStringLiteral("Buzzer times: ") +
              (page.times.isEmpty() ? QStringLiteral("none") : page.times.join(QStringLiteral(" "))));
    // The first row is the header; printTable aligns it with the controller rows.
    QList<QStringList> rows = {{QStringLiteral("NUM"), QStringLiteral("Clock Name"), QStringLiteral("Sounds")}};
    for (const access::BuzzerController& controller : page.controllers)
        rows << QStringList{QString::number(controller.number), controller.name,
                            controller.ticked ? QStringLiteral("yes") : QStringLiteral("no")};
    printTable(rows);
}

// The "Buzzer" page: its times and controllers, a time added or deleted
// (and the page saved), or a buzzer sounded now. Throws Error.
int buzzerCommand(db::DataModules& modules, MessageLog& messages, const Clock& clock, const QStringList& words)
{
    // A DoorControl and Buzzers are built for this one command, and the page is loaded before any
    // action, so list, test and every edit start from what Quintel.ini holds.
    RunFlags flags;
    access::DoorControl doors(modules, flags, messages, clock);
    access::Buzzers buzzers(doors, messages, clock, modules.pump());
    IniFile quintel = modules.paths().quintelIni();
    buzzers.LoadPage(quintel);
    // buzzerUsageFault has already passed these words, so words[0] exists, and words[1] exists for
    // add, delete, on and off.
    const QString action = words[0];
    if (action == QLatin1String("list")) {
        printBuzzerPage(buzzers.page);
        return Success;
    }
    if (action == QLatin1String("test")) {
        if (words.size() == 2) {
            // A false return means no controller has that number.
            if (!buzzers.SoundControllerBuzzer(words[1].toInt())) {
                printError(QStringLiteral("there is no controller %1 (pendrel door list shows them)").arg(words[1]));
                return Failure;
            }
        } else {
            buzzers.SoundBuzzers();
        }
        // The outcome of sounding is read from the lines it logged; they are printed, and the log
        // is cleared once they are copied.
        const QStringList lines = messages.lines();
        messages.clear();
        for (const QString& line : lines)
            printLine(line);
        if (lines.isEmpty())
            printLine(QStringLiteral("No controller sounds the buzzer (pendrel door buzzer list)."));
        // The exit status is Failure when any logged line starts with one of these two prefixes,
        // so it depends on Buzzers keeping that wording.
        const bool failed = std::any_of(lines.begin(), lines.end(), [](const QString& line) {
            return line.startsWith(QLatin1String("Unable to set mode for ")) ||
                   line.startsWith(QLatin1String("Buzzer failed for "));
        });
        return failed ? Failure : Success;
    }
    if (action == QLatin1String("on") || action == QLatin1String("off")) {
        // Already checked to be numeric by buzzerUsageFault.
        const int number = words[1].toInt();
        const auto controller = std::find_if(buzzers.page.controllers.begin(), buzzers.page.controllers.end(),
                                             [&](const access::BuzzerController& c) { return c.number == number; });
        if (controller == buzzers.page.controllers.end()) {
            printError(QStringLiteral("there is no controller %1 (pendrel door list shows them)").arg(number));
            return Failure;
        }
        // "on" sets ticked and "off" clears it; the page is saved even when the flag already had
        // that value.
        controller->ticked = action == QLatin1String("on");
        access::SaveBuzzerPage(quintel, buzzers.page);
        printBuzzerPage(buzzers.page);
        // Only the file changes here, so the hint tells the operator when a server picks it up.
        printLine(QStringLiteral("A running server takes the change at its next start or on SIGHUP."));
        return Success;
    }
    // The only actions left are add and delete, and both carry a TIME.
    const QString time = words[1];
    if (action == QLatin1String("add")) {
        // A time already on the page is refused, so the page never holds the same text twice.
        if (buzzers.page.times.contains(time)) {
            printError(QStringLiteral("%1 is a buzzer time already").arg(time));
            return Failure;
        }
        access::AddBuzzerTime(buzzers.page, time);
    } else {
        // Delete compares the exact text, so it matches only a time written just as the page holds
        // it.
        const qsizetype index = buzzers.page.times.indexOf(time);
        if (index < 0) {
            printError(QStringLiteral("%1 is not a buzzer time (pendrel door buzzer list shows them)").arg(time));
            return Failure;
        }
        buzzers.page.times.removeAt(index);
    }
    access::SaveBuzzerPage(quintel, buzzers.page);
    printBuzzerPage(buzzers.page);
    printLine(QStringLiteral("A running server takes the change at its next start or on SIGHUP."));
    return Success;
}

// A known mode shows as its number and its word, e.g. ForcedOpen as "1 open"; any other value
// shows as the bare number, and no mode shows as an empty string.
QString modeText(const std::optional<int>& mode)
{
    if (!mode)
        return QString();
    switch (*mode) {
    case access::Normal: return QStringLiteral("0 normal");
    case access::ForcedOpen: return QStringLiteral("1 open");
    case access::ForcedClosed: return QStringLiteral("2 closed");
    default: return QString::number(*mode);
    }
}

// The controllers as the "CS Clocks" list shows them, in aligned columns.
void printControllers(const QList<db::ControllerRow>& controllers)
{
    // The header row uses the same column captions as the "CS Clocks" list.
    const QList<ListModel::Column> columns = access::controllerListColumns();
    QList<QStringList> rows;
    QStringList header;
    for (const auto& column : columns)
        header << column.caption;
    rows << header;
    for (const auto& controller : controllers) {
        QStringList row = access::controllerListRow(controller);
        // Column 7 is replaced with the mode text, so each row from controllerListRow must have at
        // least eight entries.
        row[7] = modeText(controller.doorMode);
        rows << row;
    }
    printTable(rows);
}

// Any word other than open, close or normal, including "list", gives no mode.
std::optional<int> modeOf(const QString& word)
{
    if (word == QLatin1String("open"))
        return access::ForcedOpen;
    if (word == QLatin1String("close"))
        return access::ForcedClosed;
    if (word == QLatin1String("normal"))
        return access::Normal;
    return std::nullopt;
}

// Lists the controllers (no mode) or sets the mode of one or all. Throws Error.
int applyDoorCommand(db::DataModules& modules, MessageLog& messages, const Clock& clock, std::optional<int> mode,
                     bool all, int number, const QString& action)
{
    RunFlags flags;
    access::DoorControl doors(modules, flags, messages, clock);
    db::DoorRepository repository = doors.repository();
    // No mode means the caller asked for the list.
    if (!mode) {
        printControllers(repository.controllers());
    } else if (all) {
        // setAllDoorModes returns the number of controllers it changed, and that count is printed.
        printLine(QStringLiteral("%1 controller(s) set to %2.").arg(repository.setAllDoorModes(*mode)).arg(action));
    } else if (repository.setDoorMode(*mode, number) == 0) {
        printError(QStringLiteral("there is no controller %1 (pendrel door list shows them)").arg(number));
        return Failure;
    } else {
        printLine(QStringLiteral("Controller %1 set to %2.").arg(number).arg(action));
    }
    return Success;
}

} // namespace

// Entry point of the door command: it sorts the words into buzzer, list or mode actions and
// refuses a malformed call with Usage before the site is opened.
int runDoor(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Sets the door mode of the site's door controllers, as the buttons of the \"CS Clocks\" page do, lists\n"
        "the controllers, or keeps the buzzer times (the \"Buzzer\" page).\n"
        "\n"
        "  open N|all     force the door of controller N (or of every controller) open\n"
        "  close N|all    force it closed\n"
        "  normal N|all   back to normal: the door opens for granted cards only\n"
        "  list           the controllers with their mode (MODE: 0 normal, 1 open, 2 closed) and whether the\n"
        "                 controller software has still to apply it (Pending 1)\n"
        "\n"
        "The controller software applies a new mode; a running server's minute check puts a door back to what\n"
        "its schedules and overrides want (normal when it has none) at the next minute.\n"
        "\n"
        "Buzzers (the \"Buzzer\" page, kept in Quintel.ini): at each buzzer time a running server forces the\n"
        "doors of the controllers that sound open until the controller software has applied it, then puts them\n"
        "in the mode their schedules and overrides want.\n"
        "  buzzer list           the buzzer times and which controllers sound\n"
        "  buzzer add HH:MM      adds a time (two-digit hours and minutes, 00:00 to 23:59)\n"
        "  buzzer delete HH:MM   deletes a time\n"
        "  buzzer on N|off N     controller N sounds at the buzzer times, or no longer\n"
        "  buzzer test [N]       sounds the buzzer of controller N now (without N: of every controller that\n"
        "                        sounds), waiting up to about 10 seconds for the controller software to apply\n"
        "                        each door; exit status 1 when it did not\n"
        "A running server reads the buzzer page at its start and on SIGHUP."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("action"), QStringLiteral("open, close, normal, list or buzzer"));
    parser.addPositionalArgument(QStringLiteral("controller"), QStringLiteral("a controller number or all"),
                                 QStringLiteral("[N|all]"));
    const SiteOptions site;
    parser.addOptions({site.home, site.systemDir});
    // On --help or an unknown option, QCommandLineParser::process prints the message and ends the
    // process.
    parser.process(arguments);

    const QStringList positional = parser.positionalArguments();
    const QString action = positional.value(0);
    if (action == QLatin1String("buzzer")) {
        // Everything after "buzzer" goes to the buzzer checks and the buzzer command.
        const QStringList words = positional.mid(1);
        if (const QString fault = buzzerUsageFault(words); !fault.isEmpty())
            return usageError(fault);
        return runOnSite(parser.value(site.home), parser.value(site.systemDir),
                         [&](db::DataModules& modules, MessageLog& messages, const Clock& clock) {
                             return buzzerCommand(modules, messages, clock, words);
                         });
    }
    const std::optional<int> mode = modeOf(action);
    const bool list = action == QLatin1String("list");
    // list takes exactly one word and a mode action exactly two; an unknown action has no mode and
    // gets the usage text.
    if ((list && positional.size() != 1) || (!list && (!mode || positional.size() != 2))) {
        printError(QStringLiteral("usage: ") + UsageText);
        return cli::Usage;
    }
    bool numeric = false;
    const int number = list ? 0 : positional[1].toInt(&numeric);
    // The comparison is case-sensitive, so "ALL" is rejected as neither a number nor all.
    const bool all = !list && positional[1] == QLatin1String("all");
    if (!list && !all && !numeric) {
        printError(QStringLiteral("\"%1\" is neither a controller number nor all; usage: %2").arg(positional[1], UsageText));
        return cli::Usage;
    }

    return runOnSite(parser.value(site.home), parser.value(site.systemDir), [&](db::DataModules& modules, MessageLog& messages, const Clock& clock) {
        // list passes no mode, which makes applyDoorCommand print the controllers.
        return applyDoorCommand(modules, messages, clock, list ? std::nullopt : mode, all, number, action);
    });
}

} // namespace pendrel::cli
