#include "CommandLine.h"
#include "TerminalProgress.h"

#include "app/Clock.h"
#include "app/EventLog.h"
#include "app/EventPump.h"
#include "app/MessageLog.h"
#include "app/SiteLock.h"
#include "app/Timers.h"
#include "server/ServerCore.h"
#include "server/ServiceNotifier.h"
#include "server/UnixSignals.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <memory>
#include <unistd.h>

namespace pendrel::cli {

namespace {

int runServer(const ServerCore::Options& options, bool once);

constexpr int OnceLockWaitMs = 30'000;

// Tests run the server faster than real time ($PENDREL_TEST_TIME_SCALE):
// the command's clock runs `scale` times faster, the timers fire that many
// times more often (QtTimerFactory) and the waits of the jobs are that much
// shorter.
class ScaledEventPump final : public EventPump {
public:
    explicit ScaledEventPump(double scale) : m_scale(scale) {}
    void pumpEvents() override { m_pump.pumpEvents(); }
    void wait(int ms) override
    {
        QDeadlineTimer deadline(std::chrono::microseconds(scaledMicroseconds(ms)), Qt::PreciseTimer);
        do {
            pumpEvents();
            const qint64 left = deadline.remainingTimeNSecs();
            if (left <= 0)
                break;
            QThread::usleep(static_cast<unsigned long>(std::min<qint64>(left / 1000, 10'000)));
        } while (!deadline.hasExpired());
    }
    void sleep(int ms) override
    {
        if (ms > 0)
            QThread::usleep(static_cast<unsigned long>(scaledMicroseconds(ms)));
    }

private:
    qint64 scaledMicroseconds(int ms) const { return std::max<qint64>(0, std::llround(ms * 1000.0 / m_scale)); }
    QtEventPump m_pump;
    double m_scale;
};

} // namespace

int runRun(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Runs the server on a site until it is shut down (SIGTERM or SIGINT, or Quintel.ini\n"
        "[shutdown] on=1), or for one pass with --once. SIGHUP reloads the settings page's keys of\n"
        "Quintel.ini (timers, clock and Honour lists, rounding, breaks, debug and silent mode).\n"
        "The program folder (Quintel.ini, Debug.ini, logs/) is --home, else $PENDREL_HOME, else the\n"
        "folder of the executable; the suite-wide INI files (Kelvra.ini, kelcent.ini, Person.ini,\n"
        "kelpay.ini) are read from --system-dir, else $PENDREL_SYSTEM_DIR, else the program folder."));
    parser.addHelpOption();
    parser.addVersionOption();
    const SiteOptions site;
    const QCommandLineOption headless(
        QStringLiteral("headless"),
        QStringLiteral("Run without any window: messages and questions go to the message log with their safe "
                       "answers. (This build has no window layer yet, so every run is headless.)"));
    const QCommandLineOption once(
        QStringLiteral("once"),
        QStringLiteral("For cron: start up, run one clock tick and one minute tick, print the run's messages and exit. "
                       "The run keeps its messages in its own logs/<yyyy>/<mm>/<dd>/<N>.log and writes the end-of-day "
                       "files only when it is the site's first run of a new day (it then runs the day change)."));
    const QCommandLineOption dateFormat(
        QStringLiteral("short-date-format"),
        QStringLiteral("The short date format the process runs with (else $PENDREL_SHORT_DATE_FORMAT, else "
                       "dd/mm/yyyy). The server refuses to run with any other than dd/mm/yyyy."),
        QStringLiteral("FORMAT"));
    parser.addOptions({site.home, site.systemDir, headless, once, dateFormat});
    parser.process(arguments);
    if (!TestNowIsValid())
        return Usage;
    QString scaleError;
    if (!TestTimeScale(&scaleError)) {
        printError(scaleError);
        return Usage;
    }
    if (!parser.positionalArguments().isEmpty()) {
        printError(QStringLiteral("run takes no arguments, only options (pendrel run --help)"));
        return Usage;
    }

    ServerCore::Options options;
    options.folders = resolveSiteFolders(parser.value(site.home), parser.value(site.systemDir));
    options.shortDateFormat = parser.value(dateFormat);
    options.once = parser.isSet(once);
    if (options.shortDateFormat.isEmpty())
        options.shortDateFormat = qEnvironmentVariable("PENDREL_SHORT_DATE_FORMAT", QStringLiteral("dd/mm/yyyy"));
    if (!IsSiteFolder(options.folders.programFolder)) {
        printError(NotASiteText(options.folders.programFolder));
        return Failure;
    }
    // Without the shared folder every dated file would go to the root folder.
    const SitePaths paths(options.folders);
    if (paths.kelvraIni().readString(QStringLiteral("PROGRAM"), QStringLiteral("GlobalSystemDirectory")).trimmed().isEmpty()) {
        printError(QStringLiteral("%1 does not name the shared folder ([PROGRAM] GlobalSystemDirectory); check "
                                  "--system-dir or $PENDREL_SYSTEM_DIR")
                       .arg(paths.kelvraIni().path()));
        return Failure;
    }
    // One server per site: it keeps the site's pending work in memory. A
    // cron run waits a little for a "pendrel synch" command to finish.
    SiteLock siteLock(options.folders.programFolder);
    if (!siteLock.tryLock(parser.isSet(once) ? OnceLockWaitMs : 0)) {
        if (const QString failure = siteLock.failure(); !failure.isEmpty()) {
            printError(failure);
            return Failure;
        }
        printError(QStringLiteral("%1 already runs a Pendrel server on %2 (lock file %3)")
                       .arg(siteLock.holder(), options.folders.programFolder, siteLock.fileName()));
        return Failure;
    }
    try {
        return runServer(options, parser.isSet(once));
    } catch (const std::exception& error) {
        printError(QString::fromLocal8Bit(error.what()));
        return Failure;
    }
}

namespace {

// Under systemd, or whenever standard output is not a terminal, every
// message-log line also goes to standard output so the journal shows what the
// log file shows: "<6>" (information) before each line, and "<3>" (error)
// before the text of each action item that reports an error (one with an
// error number).
void mirrorToJournal(ServerCore& core)
{
    QObject::connect(&core.messages(), &MessageLog::linesAppended, [](const QStringList& lines) {
        for (const QString& line : lines) {
            if (!line.trimmed().isEmpty())
                printLine(QStringLiteral("<6>") + line);
        }
    });
    core.modules().actionItemWritten = [](const QString& message, int errorNumber) {
        if (errorNumber > 0)
            printLine(QStringLiteral("<3>") + QString(message).replace(u'\r', u' ').replace(u'\n', u' ').simplified());
    };
}

// The service manager's notify socket ($NOTIFY_SOCKET) and watchdog interval
// ($WATCHDOG_USEC, for this process when $WATCHDOG_PID names it or is unset).
std::unique_ptr<ServiceNotifier> serviceNotifier()
{
    std::chrono::microseconds watchdog{0};
    const QString pid = qEnvironmentVariable("WATCHDOG_PID");
    if (pid.isEmpty() || pid.toLongLong() == ::getpid())
        watchdog = std::chrono::microseconds(qEnvironmentVariable("WATCHDOG_USEC").toLongLong());
    auto notifier = std::make_unique<ServiceNotifier>(qEnvironmentVariable("NOTIFY_SOCKET"),
                                                      std::max(watchdog, std::chrono::microseconds{0}));
    QObject::connect(notifier.get(), &ServiceNotifier::sendFailed, [](const QString& text) { printError(text); });
    return notifier;
}

int runServer(const ServerCore::Options& options, bool once)
{
    const std::unique_ptr<Clock> clock = CommandClock();
    const double scale = TestTimeScale().value_or(1.0);
    std::unique_ptr<EventPump> pump;
    if (scale == 1.0)
        pump = std::make_unique<QtEventPump>();
    else
        pump = std::make_unique<ScaledEventPump>(scale);
    QtTimerFactory timers(scale);
    SyslogEventLog eventLog;
    ServerCore core(options, *clock, *pump, eventLog, timers);
    core.fatalError = [](const QString& text) { printError(text); };
    core.problemReport = [](const QString& text) { printError(text); };
    // Tests stop the process between a commit and what follows it: the
    // commit numbered $PENDREL_TEST_KILL_AFTER_COMMIT of those journaled.
    if (const int killAt = qEnvironmentVariableIntValue("PENDREL_TEST_KILL_AFTER_COMMIT"); killAt > 0) {
        core.modules().commitJournal().afterCommit = [killAt, commits = 0]() mutable {
            if (++commits == killAt)
                ::raise(SIGKILL);
        };
    }
    // Tests stop the process inside the end-of-day save, after the step
    // named by $PENDREL_TEST_KILL_IN_SAVE ("names", "time", "history" or
    // "exceptions").
    if (const QString step = qEnvironmentVariable("PENDREL_TEST_KILL_IN_SAVE"); !step.isEmpty()) {
        core.saveTestPoint = [step](const char* at) {
            if (step == QLatin1String(at))
                ::raise(SIGKILL);
        };
    }
    if (!once && (!qEnvironmentVariableIsEmpty("JOURNAL_STREAM") || !::isatty(STDOUT_FILENO)))
        mirrorToJournal(core);
    TerminalProgress progress;
    if (TerminalProgress::wanted())
        core.setProgress(&progress);
    int code = 0;
    QObject::connect(&core, &ServerCore::finished, [&code](int c) { code = c; });
    // A run for cron prints what it logged, so cron mails it.
    QStringList runLines;
    if (once)
        QObject::connect(&core.messages(), &MessageLog::linesAppended,
                         [&runLines](const QStringList& lines) { runLines += lines; });
    const std::unique_ptr<ServiceNotifier> notifier = serviceNotifier();
    QObject::connect(&core, &ServerCore::finished, notifier.get(), &ServiceNotifier::stopping);
    UnixSignals systemSignals({SIGTERM, SIGINT, SIGHUP});
    QObject::connect(&systemSignals, &UnixSignals::received, &core, [&core, &notifier](int signalNumber) {
        if (signalNumber == SIGHUP) {
            core.reloadSettings();
        } else {
            notifier->stopping();
            core.requestShutdown();
        }
    });
    if (const auto exitCode = core.start())
        return *exitCode;
    systemSignals.reinstall(); // the database engine has started and taken them
    printLine(QStringLiteral("Message log: ") + core.messages().fileName());

    if (once) {
        if (!core.closed())
            core.runOnePass();
        for (const QString& line : std::as_const(runLines))
            printLine(line);
        return code;
    }
    if (core.closed())
        return code;
    notifier->ready();
    QObject::connect(&core, &ServerCore::finished, QCoreApplication::instance(), &QCoreApplication::exit,
                     Qt::QueuedConnection);
    return QCoreApplication::exec();
}

} // namespace

} // namespace pendrel::cli
