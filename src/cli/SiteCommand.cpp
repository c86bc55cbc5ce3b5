/*
 * Chooses the clock a command runs on and runs command work on an opened site. CommandClock reads
 * PENDREL_TEST_NOW and PENDREL_TEST_TIME_SCALE and picks the system clock, a clock shifted to the
 * test start, or one that runs faster. runOnSite resolves and checks the site folder, builds the
 * pump, message log, headless operator and data modules, configures connections, runs the work and
 * closes the connections. It then prints the collected messages on standard error. An Error thrown
 * on the way becomes a printed message and Failure.
 */
#include "CommandLine.h"

#include "app/Clock.h"
#include "app/Error.h"
#include "app/EventPump.h"
#include "app/MessageLog.h"
#include "app/Operator.h"
#include "app/SiteLock.h"
#include "db/Connections.h"
#include "db/DataModules.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <memory>

namespace pendrel::cli {

namespace {
// The computer's time moved to a set starting point, for tests that run the
// program on another day.
class ShiftedClock final : public Clock {
public:
    explicit ShiftedClock(double shiftDays) : m_shift(shiftDays) {}
    // The shift is in days and may be fractional; the returned time moves at the system clock's
    // rate.
    DateTime now() const override { return DateTime::fromDays(m_system.now().days() + m_shift); }

private:
    SystemClock m_system;
    double m_shift;
};

// A clock that runs `scale` times faster than real time from where it
// starts; the process's monotonic clock measures the time gone by, so a
// change of the computer's time does not move it.
class ScaledClock final : public Clock {
public:
    ScaledClock(DateTime start, double scale) : m_start(start), m_scale(scale) { m_elapsed.start(); }
    DateTime now() const override
    {
        const double elapsedMs = double(m_elapsed.nsecsElapsed()) / 1e6;
        // For example, at scale 60 one real second adds 60000 ms, that is one minute, to the
        // start.
        return DateTime::fromDays(m_start.days() + elapsedMs * m_scale / double(DateTime::MsecsPerDay));
    }

private:
    DateTime m_start;
    double m_scale;
    QElapsedTimer m_elapsed;
};
} // namespace

// An unset or blank variable means scale 1. Text that is not a number, or lies outside 1 to 3600,
// gives nullopt and the message; the negated range test also rejects NaN.
std::optional<double> TestTimeScale(QString* error)
{
    const QString text = qEnvironmentVariable("PENDREL_TEST_TIME_SCALE").trimmed();
    if (text.isEmpty())
        return 1.0;
    bool numeric = false;
    const double scale = text.toDouble(&numeric);
    if (!numeric || !(scale >= 1.0 && scale <= 3600.0)) {
        if (error)
            *error = QStringLiteral("PENDREL_TEST_TIME_SCALE \"%1\" is not a number from 1 to 3600").arg(text);
        return std::nullopt;
    }
    return scale;
}

std::unique_ptr<Clock> CommandClock()
{
    std::unique_ptr<Clock> clock = std::make_unique<SystemClock>();
    const Result<DateTime> start = DateTime::parse(qEnvironmentVariable("PENDREL_TEST_NOW"));
    // An invalid scale falls back to 1 here without a message.
    const double scale = TestTimeScale().value_or(1.0);
    // A scaled clock starts at PENDREL_TEST_NOW when it parses, else at the current time; no shift
    // is applied then.
    if (scale != 1.0)
        return std::make_unique<ScaledClock>(start ? start.value() : clock->now(), scale);
    if (start)
        clock = std::make_unique<ShiftedClock>(start.value().days() - clock->now().days());
    return clock;
}

bool TestNowIsValid()
{
    const QString testNow = qEnvironmentVariable("PENDREL_TEST_NOW");
    // Returns false only for text that is set but does not parse, after printing why.
    if (testNow.isEmpty() || DateTime::parse(testNow))
        return true;
    printError(QStringLiteral("PENDREL_TEST_NOW \"%1\" is not a date-time dd/mm/yyyy hh:nn:ss").arg(testNow));
    return false;
}

bool LockSiteForCommand(SiteLock& lock, int waitMilliseconds, const QString& subject, const QString& serverDoes,
                        const QString& advice)
{
    if (lock.tryLock(waitMilliseconds))
        return true;
    // The lock's own failure text, when it has one, is printed in place of the holder message.
    if (const QString failure = lock.failure(); !failure.isEmpty())
        printError(failure);
    else
        printError(QStringLiteral("%1 belongs to %2, a Pendrel server %3; %4").arg(subject, lock.holder(), serverDoes, advice));
    return false;
}

int runOnSite(const QString& homeOption, const QString& systemDirOption, const SiteWork& work)
{
    const SiteFolders folders = resolveSiteFolders(homeOption, systemDirOption);
    // Checked before any clock or module is built, so a wrong folder costs nothing else.
    if (!IsSiteFolder(folders.programFolder)) {
        printError(NotASiteText(folders.programFolder));
        return Failure;
    }
    const SitePaths paths(folders);
    const std::unique_ptr<Clock> commandClock = CommandClock();
    const Clock& clock = *commandClock;
    NoEventPump pump;
    MessageLog messages(pump);
    HeadlessOperator headless(messages);
    int code = Success;
    try {
        db::DataModules modules(paths, clock, pump, messages, headless);
        modules.configureConnections();
        code = work(modules, messages, clock);
        // Connections are closed only when the work returns. On an Error the message is printed
        // and Failure returned, and the log's lines are then not printed.
        modules.connections().closeAll();
    } catch (const Error& error) {
        printError(error.message());
        return Failure;
    }
    // The log's lines go to standard error after the work, whatever code it returned.
    for (const QString& line : messages.lines())
        printError(line);
    return code;
}

} // namespace pendrel::cli
