// pendrel: the time-and-attendance data centre of a site.
//
//   pendrel init DIR [--demo]   create a site
//   pendrel run [options]       run the server on a site
//   pendrel door ...            set or list the door modes of the controllers
//   pendrel access ...          list the access rights the controllers load

#include "CommandLine.h"
#include "db/SchemaUpgrade.h"

#include <QCommandLineParser>
#include <QCoreApplication>

using namespace pendrel;

int main(int argc, char** argv)
{
    // Without TZ the C library checks /etc/localtime again at every local
    // time it converts, that is for every timestamp a query returns; with it
    // the zone file is read once.
    if (qEnvironmentVariableIsEmpty("TZ"))
        qputenv("TZ", ":/etc/localtime");
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("pendrel"));
    // --version also names the schema version the program writes into the
    // suite's version table, which the suite's other programs check.
    QCoreApplication::setApplicationVersion(QStringLiteral(PENDREL_VERSION " (database schema version %1)")
                                                .arg(db::ProgramVersionNumber));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Pendrel, the time-and-attendance data centre: collects clockings from clock files and units,\n"
        "turns them into worked hours and hands access rights back to the terminals.\n"
        "\n"
        "Commands:\n"
        "  init DIR [--demo]   create a new site in DIR (with --demo: sample employees and data)\n"
        "  run [options]       run the server on a site (see pendrel run --help)\n"
        "  door ACTION [N|all] set a door open, closed or normal, or list the controllers (pendrel door --help)\n"
        "  access [options]    list the access rights the controllers load (pendrel access --help)\n"
        "  hours [options]     show the clockings, hours and day rows the server wrote (pendrel hours --help)"));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("init, run, door or access"));
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    parser.process(app);

    const QStringList positional = parser.positionalArguments();
    if (positional.isEmpty()) {
        parser.showHelp(cli::Usage);
    }
    const QString command = positional.front();
    QStringList rest = positional.mid(1);
    rest.prepend(QCoreApplication::applicationFilePath() + QLatin1Char(' ') + command);
    if (command == QLatin1String("init"))
        return cli::runInit(rest);
    if (command == QLatin1String("run"))
        return cli::runRun(rest);
    if (command == QLatin1String("door"))
        return cli::runDoor(rest);
    if (command == QLatin1String("access"))
        return cli::runAccess(rest);
    if (command == QLatin1String("hours"))
        return cli::runHours(rest);
    cli::printError(QStringLiteral("unknown command \"%1\"; the commands are init, run, door and access (pendrel --help)").arg(command));
    return cli::Usage;
}
