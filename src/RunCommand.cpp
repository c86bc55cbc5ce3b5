#include "CommandLine.h"

#include "app/Clock.h"
#include "app/Error.h"
#include "app/EventPump.h"
#include "app/MessageLog.h"
#include "app/SitePaths.h"

#include <QCommandLineParser>
#include <QFileInfo>

namespace pendrel::cli {

int runRun(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Runs the server on a site. The program folder (Quintel.ini, Debug.ini, logs/) is --home,\n"
        "else $PENDREL_HOME, else the folder of the executable; the suite-wide INI files (Kelvra.ini,\n"
        "kelcent.ini, Person.ini, kelpay.ini) are read from --system-dir, else $PENDREL_SYSTEM_DIR,\n"
        "else the program folder."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("run"), QString(), QStringLiteral("run"));
    const QCommandLineOption home(QStringLiteral("home"), QStringLiteral("Program folder of the site."),
                                  QStringLiteral("DIR"));
    const QCommandLineOption systemDir(QStringLiteral("system-dir"),
                                       QStringLiteral("Folder of the suite-wide INI files."), QStringLiteral("DIR"));
    const QCommandLineOption headless(QStringLiteral("headless"), QStringLiteral("Run without any window."));
    const QCommandLineOption once(QStringLiteral("once"),
                                  QStringLiteral("Start up, run one pass of the jobs, shut down and exit."));
    parser.addOptions({home, systemDir, headless, once});
    parser.process(arguments);
    if (!parser.positionalArguments().isEmpty()) {
        printError(QStringLiteral("run takes no arguments, only options (pendrel run --help)"));
        return Usage;
    }

    const SitePaths paths(resolveSiteFolders(parser.value(home), parser.value(systemDir)));
    if (!QFileInfo::exists(paths.programFolder() + QStringLiteral("Quintel.ini"))) {
        printError(QStringLiteral("%1 is not a site (no Quintel.ini); create one with: pendrel init DIR")
                       .arg(paths.programFolder()));
        return Failure;
    }

    SystemClock clock;
    QtEventPump pump;
    MessageLog messages(pump);
    const DateTime now = clock.now();
    messages.chooseFileForDay(paths, now);
    messages.LogMessage(QStringLiteral("Pendrel Started at ") + now.toDateTimeMinutesText());
    messages.LogMessage(QStringLiteral("Database type ") + paths.DatabaseType() + QStringLiteral(", shared folder ") +
                        paths.GlobalSystemDirectory());
    if (messages.writeErrorReported()) {
        printError(QStringLiteral("cannot write the message log %1").arg(messages.fileName()));
        return Failure;
    }
    printLine(QStringLiteral("Message log: ") + messages.fileName());
    return Success;
}

} // namespace pendrel::cli
