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

int runOnSite(const QString& homeOption, const QString& systemDirOption, const SiteWork& work)
{
    const SiteFolders folders = resolveSiteFolders(homeOption, systemDirOption);
    if (!QFileInfo::exists(withTrailingSeparator(folders.programFolder) + QStringLiteral("Quintel.ini"))) {
        printError(QStringLiteral("%1 is not a site (no Quintel.ini); create one with: pendrel init DIR")
                       .arg(folders.programFolder));
        return Failure;
    }
    const SitePaths paths(folders);
    SystemClock clock;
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
