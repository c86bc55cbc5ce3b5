#include "CommandLine.h"

#include "app/Clock.h"
#include "app/Error.h"
#include "app/EventPump.h"
#include "app/MessageLog.h"
#include "app/Operator.h"
#include "app/SiteLock.h"
#include "db/Connections.h"
#include "db/DataModules.h"

#include <QFileInfo>
#include <memory>

namespace pendrel::cli {

namespace {
// The computer's time moved to a set starting point, for tests that run the
// program on another day.
class ShiftedClock final : public Clock {
public:
    explicit ShiftedClock(double shiftDays) : m_shift(shiftDays) {}
    DateTime now() const override { return DateTime::fromDays(m_system.now().days() + m_shift); }

private:
    SystemClock m_system;
    double m_shift;
};
} // namespace

std::unique_ptr<Clock> CommandClock()
{
    std::unique_ptr<Clock> clock = std::make_unique<SystemClock>();
    if (const Result<DateTime> start = DateTime::parse(qEnvironmentVariable("PENDREL_TEST_NOW")))
        clock = std::make_unique<ShiftedClock>(start.value().days() - clock->now().days());
    return clock;
}

bool LockSiteForCommand(SiteLock& lock, int waitMilliseconds, const QString& subject, const QString& serverDoes,
                        const QString& advice)
{
    if (lock.tryLock(waitMilliseconds))
        return true;
    if (const QString failure = lock.failure(); !failure.isEmpty())
        printError(failure);
    else
        printError(QStringLiteral("%1 belongs to %2, a Pendrel server %3; %4").arg(subject, lock.holder(), serverDoes, advice));
    return false;
}

int runOnSite(const QString& homeOption, const QString& systemDirOption, const SiteWork& work)
{
    const SiteFolders folders = resolveSiteFolders(homeOption, systemDirOption);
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
        modules.connections().closeAll();
    } catch (const Error& error) {
        printError(error.message());
        return Failure;
    }
    for (const QString& line : messages.lines())
        printError(line);
    return code;
}

} // namespace pendrel::cli
