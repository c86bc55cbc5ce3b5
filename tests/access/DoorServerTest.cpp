/*
 * Runs the whole server core on a fake clock and virtual timers against a one-controller site,
 * with a Tuesday 09:00-10:00 door schedule and a 09:02 buzzer time written to the Quintel ini
 * file. The minute tick must write the scheduled mode into CONTROLLER_INFO and log its check. The
 * buzzer timer must ring once, hand a mode to the controller software simulator and leave the
 * scheduled mode in place.
 */
#include "DoorSite.h"
#include "server/ServerCore.h"
#include "support/RecordingEventLog.h"
#include "support/VirtualTimers.h"

#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::testing;

// The running server checks the doors every minute and rings at the set times.
TEST(DoorServer, MinuteTickAppliesSchedulesAndBuzzerTimerRings)
{
    DbSite site(true); // controller 1 "Main Entrance"
    site.exec(db::connection::GlobalWork,
              QStringLiteral("insert into CLOCK_DOOR_MODES (ICLOCKID, IKEY, DSTART, DEND, ADAYOFWEEK, ITYPE) "
                             "values (1, 1, ?, ?, 'TUESDAY', 2)"),
              {DoorSite::timeOfDay(QStringLiteral("09:00")), DoorSite::timeOfDay(QStringLiteral("10:00"))});
    IniFile quintel = site.paths().quintelIni();
    quintel.writeString(QStringLiteral("buzzertime"), QStringLiteral("0"), QStringLiteral("09:02"));
    quintel.writeBool(QStringLiteral("Buzzer"), QStringLiteral("1"), true);

    // Starting 30 seconds before 09:00 puts the first minute tick at 09:00:30, the moment the
    // check message below names.
    FakeClock clock(DoorSite::at(2024, 3, 5, 8, 59, 30));
    VirtualTimers timers(clock);
    ControllerSoftwarePump pump;
    ControllerSoftwareSimulator controllerSoftware(site.modules.connections().target(db::connection::GlobalWork), 2);
    // The pump's clock is left unset, so buzzer sleeps poll the simulator without moving the fake
    // clock; only advanceTo moves time in this test.
    pump.onSleep = [&] { controllerSoftware.poll(); };
    RecordingOperator operatorInterface;
    RecordingEventLog eventLog;
    ServerCore::Options options;
    options.folders = SiteFolders{site.site.root(), site.site.root()};
    ServerCore core(options, clock, pump, eventLog, timers, &operatorInterface);
    // start answers an empty optional when the core came up.
    ASSERT_FALSE(core.start().has_value());
    ASSERT_EQ(core.buzzers().page.times, QStringList(QStringLiteral("09:02")));

    const auto mode = [&] {
        return site.scalar(db::connection::GlobalWork,
                           QStringLiteral("select DOOR_OVERRIDE_MODE from CONTROLLER_INFO where NUMBER = 1"))
            .toInt();
    };
    // 09:01:50 stays short of the 09:02 buzzer time, so only the schedule check has run by now.
    timers.advanceTo(DoorSite::at(2024, 3, 5, 9, 1, 50));
    EXPECT_EQ(mode(), 2);
    EXPECT_TRUE(core.messages().lines().contains(QStringLiteral("Checking Door Access Modes at 05/03/2024 09:00:30")));
    EXPECT_TRUE(controllerSoftware.applied.isEmpty());

    // Passing 09:02 fires the buzzer timer, whose sleeps let the simulator poll and record what it
    // applied.
    timers.advanceTo(DoorSite::at(2024, 3, 5, 9, 2, 5));
    EXPECT_EQ(core.messages().lines().count(QStringLiteral("Buzzer started for Main Entrance")), 1);
    EXPECT_EQ(core.messages().lines().count(QStringLiteral("Buzzer stopped for Main Entrance")), 1);
    EXPECT_EQ(controllerSoftware.applied, (QList<QPair<int, int>>{{1, 1}}));
    EXPECT_EQ(mode(), 2) << "back in the scheduled mode";
    EXPECT_FALSE(core.scheduler().flags.BuzzerRunning);
}
