// The failed stages of a recalculated day reach the message log and the
// action items, each with its own number.

#include "db/Connections.h"
#include "engine/DayRecalcJob.h"
#include "support/DbSite.h"
#include "synch/RecalcFailures.h"

#include <QSqlQuery>
#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::testing;

TEST(RecalcFailures, EachStageAndStepIsLoggedAndBecomesAnActionItemWithItsNumber)
{
    DbSite site;
    // A fixed clock makes the logged time predictable: the log shows it to the second and the
    // action item to the minute.
    site.clock.set(*DateTime::fromDateAndTime(2024, 3, 5, 10, 20, 30));
    engine::StoredDay day;
    day.failures = {{engine::RecalcStage::Stage1, QStringLiteral("events unreadable")},
                    {engine::RecalcStage::Later, QStringLiteral("day row lost")},
                    {engine::RecalcStage::Later, QStringLiteral("totals lost")}};
    day.overtimeFailures = {{engine::OvertimeStep::Basic, QStringLiteral("basic lost")}};
    synch::ReportRecalcFailures(site.modules, day);

    const QString time = QStringLiteral("05/03/2024 10:20:30");
    // Each failure gives four lines: text, time, source with its number, and a blank line. Stage1
    // maps to ClockingtoTable 2002, Later to Synch Data 2003 and the Basic overtime step to Basic
    // 2007. Stage failures come in their given order, before the overtime ones.
    EXPECT_EQ(site.messages.lines(),
              (QStringList{"events unreadable", time, "Error in ClockingtoTable,2002", QString(),
                           "day row lost", time, "Error in Synch Data,2003", QString(),
                           "totals lost", time, "Error in Synch Data,2003", QString(),
                           "basic lost", time, "Error in Basic,2007", QString()}));
    QSqlQuery items(site.database(db::connection::Central));
    // The expected list follows insertion order, so the test relies on IKEY increasing with each
    // item added.
    ASSERT_TRUE(items.exec(QStringLiteral("select LACTREQ, ISOLUTION, MMESSAGE from ACTITEMS order by IKEY")));
    QStringList found;
    while (items.next())
        found << QStringLiteral("%1 %2 %3").arg(items.value(0).toString(), items.value(1).toString(), items.value(2).toString());
    // Each item reads LACTREQ, ISOLUTION and MMESSAGE joined by spaces, the message ending with
    // the time cut to minutes.
    EXPECT_EQ(found, (QStringList{"No 2002 events unreadable at 05/03/2024 10:20", "No 2003 day row lost at 05/03/2024 10:20",
                                  "No 2003 totals lost at 05/03/2024 10:20", "No 2007 basic lost at 05/03/2024 10:20"}));
}
