/*
 * Books a clocking pair through the rules inside one Book call; any std::exception becomes action
 * item 101 marked "Yes", with the error text and the current time to the minute, followed by an
 * empty message-log line.
 */
#include "ClockingToHours.h"

#include "EngineData.h"
#include "EventWriter.h"
#include "app/Clock.h"
#include "app/MessageLog.h"
#include "db/ActionItems.h"
#include "db/DataModules.h"

namespace pendrel::engine {

void WriteFromClockToEmpHrsWithOut(ClockingContext& context, const ClockingPair& pair)
{
    db::DataModules& modules = context.modules;
    try {
        Book(context, pair.employee, false, [&](DayBook& book) { rules::bookPair(book, pair, context.debugMode); });
    } catch (const std::exception& error) {
        db::AddActionItem(modules, QStringLiteral("Yes"),
                          detail::errorText(error) + QStringLiteral(" at ") +
                              modules.clock().now().toDateTimeMinutesText(),
                          101);
        modules.messages().LogMessage(QString());
    }
}

} // namespace pendrel::engine
