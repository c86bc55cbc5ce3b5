// pendrel: the time-and-attendance data centre of a site. The commands
// are listed in cli/Commands.cpp.

#include "cli/CommandLine.h"
#include "cli/Commands.h"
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
    parser.setApplicationDescription(
        QStringLiteral("Pendrel, the time-and-attendance data centre: collects clockings from clock files and units,\n"
                       "turns them into worked hours and hands access rights back to the terminals.\n\n") +
        cli::CommandsHelpText());
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption man(QStringLiteral("man"), QStringLiteral("Print the manual page (roff) and exit."));
    parser.addOption(man);
    parser.addPositionalArgument(QStringLiteral("command"), cli::CommandNamesText());
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    parser.process(app);

    if (parser.isSet(man)) {
        cli::printLine(cli::ManPage(QStringLiteral(PENDREL_VERSION)));
        return cli::Success;
    }
    const QStringList positional = parser.positionalArguments();
    if (positional.isEmpty()) {
        parser.showHelp(cli::Usage);
    }
    const QString name = positional.front();
    QStringList rest = positional.mid(1);
    rest.prepend(QCoreApplication::applicationFilePath() + QLatin1Char(' ') + name);
    if (const cli::Command* command = cli::FindCommand(name)) {
        // A command's --help begins "Usage: " and the program's first
        // argument, which Qt reads from argv: make it name the command too.
        static QByteArray programAndCommand = QByteArray(argv[0]) + ' ' + name.toLocal8Bit();
        argv[0] = programAndCommand.data();
        return command->run(rest);
    }
    cli::printError(cli::UnknownCommandText(name));
    return cli::Usage;
}
