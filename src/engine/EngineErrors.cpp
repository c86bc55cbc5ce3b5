/*
 * Reports a failed engine step in two places: four message-log lines (the text, the current time,
 * the step line and a blank line), then an engine action item carrying the step's number.
 */
#include "EngineErrors.h"

#include "app/Clock.h"
#include "app/MessageLog.h"
#include "db/ActionItems.h"
#include "db/DataModules.h"

namespace pendrel::engine {

void reportEngineError(db::DataModules& modules, const QString& errorText, const QString& stepLine, int number)
{
    MessageLog& log = modules.messages();
    log.LogMessage(errorText);
    log.LogMessage(modules.clock().now().toDateTimeText());
    log.LogMessage(stepLine);
    log.LogMessage(QString());
    db::AddEngineActionItem(modules, errorText, number);
}

} // namespace pendrel::engine
