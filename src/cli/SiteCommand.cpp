#include "CommandLine.h"

#include "app/Clock.h"
#include "app/Error.h"
#include "app/EventPump.h"
#include "app/MessageLog.h"
#include "app/Operator.h"
#include "db/Connections.h"
#include "db/DataModules.h"

#include <QFileInfo>

namespace pendrel::cli {

namespace {
// The computer's time moved by a fixed number of days.
class TestNowClock final : public Clock {
public:
    explicit TestNowClock(double shiftDays) : m_shift(shiftDays) {}
    DateTime now() const override { return DateTime::fromDays(m_system.now().days() + m_shift); }

private:
    SystemClock m_system;
    double m_shift;
};
} // namespace

int runOnSite(const QString& homeOption, const QString& systemDirOption, const SiteWork& work)
{
    const SiteFolders folders = resolveSiteFolders(homeOption, systemDirOption);
    if (!QFileInfo::exists(withTrailingSeparator(folders.programFolder) + QStringLiteral("Quintel.ini"))) {
        printError(QStringLiteral("%1 is not a site (no Quintel.ini); create one with: pendrel init DIR")
                       .arg(folders.programFolder));
        return Failure;
    }
    const SitePaths paths(folders);
    // As pendrel run: $PENDREL_TEST_NOW moves the commands to another day.
    SystemClock systemClock;
    const Result<DateTime> testNow = DateTime::parse(qEnvironmentVariable("PENDREL_TEST_NOW"));
    TestNowClock shifted(testNow ? testNow.value().days() - systemClock.now().days() : 0.0);
    const Clock& clock = testNow ? static_cast<const Clock&>(shifted) : systemClock;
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
