#include "CommandLine.h"

#include "access/DoorControl.h"
#include "app/Clock.h"
#include "app/Error.h"
#include "app/EventPump.h"
#include "app/MainScheduler.h"
#include "app/MessageLog.h"
#include "app/Operator.h"
#include "db/DataModules.h"

#include <QCommandLineParser>
#include <QFileInfo>

namespace pendrel::cli {

namespace {

const QString UsageText = QStringLiteral("pendrel door [--home DIR] (open|close|normal) (N|all)  or  pendrel door [--home DIR] list");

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
    const QList<ListModel::Column> columns = access::controllerListColumns();
    QList<QStringList> rows;
    QStringList header;
    for (const auto& column : columns)
        header << column.caption;
    rows << header;
    for (const auto& controller : controllers) {
        QStringList row = access::controllerListRow(controller);
        row[7] = modeText(controller.doorMode);
        rows << row;
    }
    printTable(rows);
}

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
    if (!mode) {
        printControllers(repository.controllers());
    } else if (all) {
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

int runDoor(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Sets the door mode of the site's door controllers, as the buttons of the \"CS Clocks\" page do, or lists\n"
        "the controllers.\n"
        "\n"
        "  open N|all     force the door of controller N (or of every controller) open\n"
        "  close N|all    force it closed\n"
        "  normal N|all   back to normal: the door opens for granted cards only\n"
        "  list           the controllers with their mode (MODE: 0 normal, 1 open, 2 closed) and whether the\n"
        "                 controller software has still to apply it (Pending 1)\n"
        "\n"
        "The controller software applies a new mode; a running server's minute check puts a door back to what\n"
        "its schedules and overrides want (normal when it has none) at the next minute."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("action"), QStringLiteral("open, close, normal or list"));
    parser.addPositionalArgument(QStringLiteral("controller"), QStringLiteral("a controller number or all"),
                                 QStringLiteral("[N|all]"));
    const SiteOptions site;
    parser.addOptions({site.home, site.systemDir});
    parser.process(arguments);

    const QStringList positional = parser.positionalArguments();
    const QString action = positional.value(0);
    const std::optional<int> mode = modeOf(action);
    const bool list = action == QLatin1String("list");
    if ((list && positional.size() != 1) || (!list && (!mode || positional.size() != 2))) {
        printError(QStringLiteral("usage: ") + UsageText);
        return cli::Usage;
    }
    bool numeric = false;
    const int number = list ? 0 : positional[1].toInt(&numeric);
    const bool all = !list && positional[1] == QLatin1String("all");
    if (!list && !all && !numeric) {
        printError(QStringLiteral("\"%1\" is neither a controller number nor all; usage: %2").arg(positional[1], UsageText));
        return cli::Usage;
    }

    return runOnSite(parser.value(site.home), parser.value(site.systemDir), [&](db::DataModules& modules, MessageLog& messages, const Clock& clock) {
        return applyDoorCommand(modules, messages, clock, list ? std::nullopt : mode, all, number, action);
    });
}

} // namespace pendrel::cli
