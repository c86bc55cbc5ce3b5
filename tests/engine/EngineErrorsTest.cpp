/*
 * Checks that reporting an engine error writes four message lines (the message, a timestamp, the
 * context text and a blank line) and stores one action item.
 */
#include "db/Connections.h"
#include "engine/EngineErrors.h"
#include "support/DbSite.h"

#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::testing;

TEST(EngineErrors, LogFourLinesAndWriteAnActionItem)
{
    DbSite site;
    // The fixed clock makes the timestamp line predictable: 5 March 2024 10:20:30 shows as
    // "05/03/2024 10:20:30", day before month.
    site.clock.set(*DateTime::fromDateAndTime(2024, 3, 5, 10, 20, 30));
    engine::reportEngineError(site.modules, QStringLiteral("lock conflict"), QStringLiteral("Error in Create week,1003"), 1003);
    EXPECT_EQ(site.messages.lines(), (QStringList{QStringLiteral("lock conflict"), QStringLiteral("05/03/2024 10:20:30"),
                                                 QStringLiteral("Error in Create week,1003"), QString()}));
    // The action item is found by the number 1003 passed as the last argument, with LACTREQ 'No'.
    EXPECT_EQ(site.scalar(db::connection::Central,
                          QStringLiteral("select count(*) from ACTITEMS where ISOLUTION = 1003 and LACTREQ = 'No'"))
                  .toInt(),
              1);
}
