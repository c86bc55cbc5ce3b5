/*
 * Runs the server from the command line. It parses the run options, resolves the site folders and
 * the short date format, and refuses a folder without Quintel.ini. It then builds the server core
 * on the system clock, Qt event pump, syslog and Qt timers, and starts it. With --once it runs one
 * pass and returns the code the core reports through finished. Otherwise SIGTERM and SIGINT ask
 * the core to shut down, and the core's finished signal ends the Qt event loop, whose exit code
 * becomes the process's.
 */
#include "CommandLine.h"

#include "app/Clock.h"
#include "app/EventLog.h"
#include "app/EventPump.h"
#include "app/Timers.h"
#include "server/ServerCore.h"
#include "server/UnixSignals.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <csignal>

namespace pendrel::cli {

int runRun(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Runs the server on a site until it is shut down (SIGTERM or SIGINT, or Quintel.ini\n"
        "[shutdown] on=1), or for one pass with --once. The program folder (Quintel.ini, Debug.ini,\n"
        "logs/) is --home, else $PENDREL_HOME, else the folder of the executable; the suite-wide INI\n"
        "files (Kelvra.ini, kelcent.ini, Person.ini, kelpay.ini) are read from --system-dir, else\n"
        "$PENDREL_SYSTEM_DIR, else the program folder."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("run"), QString(), QStringLiteral("run"));
    const QCommandLineOption home(QStringLiteral("home"), QStringLiteral("Program folder of the site."),
                                  QStringLiteral("DIR"));
    const QCommandLineOption systemDir(QStringLiteral("system-dir"),
                                       QStringLiteral("Folder of the suite-wide INI files."), QStringLiteral("DIR"));
    const QCommandLineOption headless(
        QStringLiteral("headless"),
        QStringLiteral("Run without any window: messages and questions go to the message log with their safe "
                       "answers. (This build has no window layer yet, so every run is headless.)"));
    const QCommandLineOption once(QStringLiteral("once"),
                                  QStringLiteral("Start up, run one clock tick and one minute tick, shut down and exit."));
    const QCommandLineOption dateFormat(
        QStringLiteral("short-date-format"),
        QStringLiteral("The short date format the process runs with (else $PENDREL_SHORT_DATE_FORMAT, else "
                       "dd/mm/yyyy). The server refuses to run with any other than dd/mm/yyyy."),
        QStringLiteral("FORMAT"));
    parser.addOptions({home, systemDir, headless, once, dateFormat});
    // As with QCommandLineParser generally, process() prints help or the version and exits, and it
    // also exits on an unknown option, so the code below only sees valid options.
    parser.process(arguments);
    if (!parser.positionalArguments().isEmpty()) {
        printError(QStringLiteral("run takes no arguments, only options (pendrel run --help)"));
        return Usage;
    }

    ServerCore::Options options;
    options.folders = resolveSiteFolders(parser.value(home), parser.value(systemDir));
    options.shortDateFormat = parser.value(dateFormat);
    // The option wins, then the environment variable, then dd/mm/yyyy. The format is only passed
    // on here; no check of its value is made in this function.
    if (options.shortDateFormat.isEmpty())
        options.shortDateFormat = qEnvironmentVariable("PENDREL_SHORT_DATE_FORMAT", QStringLiteral("dd/mm/yyyy"));
    // This is checked before anything is built, so a wrong folder gives a hint pointing to init
    // instead of starting a server on an empty site.
    if (!QFileInfo::exists(withTrailingSeparator(options.folders.programFolder) + QStringLiteral("Quintel.ini"))) {
        printError(QStringLiteral("%1 is not a site (no Quintel.ini); create one with: pendrel init DIR")
                       .arg(options.folders.programFolder));
        return Failure;
    }

    SystemClock clock;
    QtEventPump pump;
    SyslogEventLog eventLog;
    QtTimerFactory timers;
    ServerCore core(options, clock, pump, eventLog, timers);
    core.fatalError = [](const QString& text) { printError(text); };
    // start() yields an exit code only when start-up stopped; in that case the code is returned
    // and the event loop never runs.
    if (const auto exitCode = core.start())
        return *exitCode;
    printLine(QStringLiteral("Message log: ") + core.messages().fileName());

    if (parser.isSet(once)) {
        int code = 0;
        // code stays 0 unless finished is emitted during runOnePass. The lambda runs directly in
        // this thread, so code is set before runOnePass returns.
        QObject::connect(&core, &ServerCore::finished, [&code](int c) { code = c; });
        core.runOnePass();
        return code;
    }
    // This is created only for the long run, so --once exits without signal handling. Each signal
    // only asks the core to shut down; the process ends when the core emits finished.
    UnixSignals systemSignals({SIGTERM, SIGINT});
    QObject::connect(&systemSignals, &UnixSignals::received, &core, [&core](int) { core.shutDown(); });
    // The connection is queued, so exit() runs from the event loop after the finished emission has
    // returned. A finished emitted before exec() starts is still delivered, and exec() returns the
    // code given to finished.
    QObject::connect(&core, &ServerCore::finished, QCoreApplication::instance(), &QCoreApplication::exit,
                     Qt::QueuedConnection);
    return QCoreApplication::exec();
}

} // namespace pendrel::cli
