/*
 * Tests CheckDoorModes and the door buttons against a DoorSite database. They cover schedules by
 * weekday and time, overrides that win until they expire, NULL modes, emergency mode, skipping
 * while another job owns the doors, and recovery after a missing table. Most checks go through
 * checkAt, which first clears every pending flag. A state such as "1/1" then reads as mode and
 * modified flag: modified 1 means this check wrote the mode, and 0 means the check left it alone.
 */
#include "DoorSite.h"

#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::access;
using namespace pendrel::testing;

namespace {

// 4 March 2024 is a Monday, 8 March a Friday.
DateTime at(int day, int hour, int minute, int second = 0) { return DoorSite::at(2024, 3, day, hour, minute, second); }

// Runs the check at a time after the controller software has applied every mode.
void checkAt(DoorSite& s, DateTime when)
{
    // Without this clear, a flag left at 1 by an earlier check would look like a new write.
    s.site.exec(db::connection::GlobalWork, QStringLiteral("update CONTROLLER_INFO set DOOR_OVERRIDE_MODIFIED = 0"));
    s.site.clock.set(when);
    s.doors.CheckDoorModes();
}

} // namespace

// The schedule's start counts, its end does not; a period to 24:00 holds 23:59.
TEST(CheckDoorModes, AppliesSchedulesByWeekdayAndTime)
{
    DoorSite s;
    s.addSchedule(1, 1, QStringLiteral("MONDAY"), QStringLiteral("08:00"), QStringLiteral("17:00"), ForcedOpen);
    // The weekday is written in mixed case here and still matches on Friday 8 March.
    s.addSchedule(2, 2, QStringLiteral("Friday"), QStringLiteral("18:00"), QStringLiteral("24:00"), ForcedClosed);
    struct Case {
        DateTime when;
        const char* gate;
        const char* yard; // mode/modified after the check
    };
    // Trace for Gate: 07:59 nothing. At 08:00 the check writes forced open (1/1), and at 16:59:30
    // it finds that already right (1/0). At 17:00 the end is excluded, so normal is written (0/1).
    // For Yard, the period to 24:00 still holds at 23:59:59, and Saturday 00:00 sets it back to
    // normal.
    const QList<Case> cases = {
        {at(4, 7, 59), "0/0", "0/0"},     {at(4, 8, 0), "1/1", "0/0"},     {at(4, 16, 59, 30), "1/0", "0/0"},
        {at(4, 17, 0), "0/1", "0/0"},     {at(5, 8, 0), "0/0", "0/0"},     {at(8, 17, 59), "0/0", "0/0"},
        {at(8, 18, 0), "0/0", "2/1"},     {at(8, 23, 59, 59), "0/0", "2/0"}, {at(9, 0, 0), "0/0", "0/1"},
    };
    for (const Case& c : cases) {
        checkAt(s, c.when);
        const std::string when = c.when.toDateTimeText().toStdString();
        EXPECT_EQ(s.state(1), QString::fromLatin1(c.gate)) << when;
        EXPECT_EQ(s.state(2), QString::fromLatin1(c.yard)) << when;
        EXPECT_EQ(s.state(3), QStringLiteral("0/0")) << when;
    }
    // The last line is the check's header, stamped with the clock time.
    EXPECT_EQ(s.messages().last(), QStringLiteral("Checking Door Access Modes at 09/03/2024 00:00:00"));
    EXPECT_FALSE(s.flags.DoorModeRunning);
}

TEST(CheckDoorModes, OverrideWinsUntilItExpiresThenTheScheduleApplies)
{
    DoorSite s;
    s.addSchedule(1, 1, QStringLiteral("MONDAY"), QStringLiteral("08:00"), QStringLiteral("17:00"), ForcedOpen);
    s.addOverride(1, at(4, 9, 0), ForcedClosed);
    checkAt(s, at(4, 8, 30));
    EXPECT_EQ(s.state(1), QStringLiteral("2/1"));
    checkAt(s, at(4, 9, 0, 40)); // the end minute itself still counts
    // At 09:00:40 the override row ending at 09:00 is still kept.
    EXPECT_EQ(s.count(QStringLiteral("CLOCK_DOOR_OVERRIDE")), 1);
    EXPECT_EQ(s.state(1), QStringLiteral("2/0"));
    // At 09:01 the row is deleted and the schedule's forced open takes over again (1/1).
    checkAt(s, at(4, 9, 1));
    EXPECT_EQ(s.count(QStringLiteral("CLOCK_DOOR_OVERRIDE")), 0);
    EXPECT_EQ(s.state(1), QStringLiteral("1/1"));
}

// An override row that names no controller hides no schedule.
TEST(CheckDoorModes, OverrideWithoutControllerIsIgnored)
{
    DoorSite s;
    s.addSchedule(1, 1, QStringLiteral("MONDAY"), QStringLiteral("08:00"), QStringLiteral("17:00"), ForcedOpen);
    s.site.exec(db::connection::GlobalWork,
                QStringLiteral("insert into CLOCK_DOOR_OVERRIDE (ICLOCKID, DEND, ITYPE) values (NULL, ?, 2)"),
                {at(4, 12, 0).toQDateTime()});
    checkAt(s, at(4, 9, 0));
    // The override row names no controller, so Gate's Monday schedule still applies.
    EXPECT_EQ(s.state(1), QStringLiteral("1/1"));
}

// Two rows of one controller valid in the same minute: the same choice every minute.
TEST(CheckDoorModes, OverlappingRowsGiveAStableMode)
{
    DoorSite s;
    // Controller 1 has overlapping schedules with keys 7 and 3. Key 3 wins, so its forced open
    // applies. Controller 2's overrides end at 12:00 (open) and 11:00 (closed), and the later end
    // wins.
    s.addSchedule(1, 7, QStringLiteral("MONDAY"), QStringLiteral("08:00"), QStringLiteral("17:00"), ForcedClosed);
    s.addSchedule(1, 3, QStringLiteral("MONDAY"), QStringLiteral("07:00"), QStringLiteral("18:00"), ForcedOpen);
    s.addOverride(2, at(4, 12, 0), ForcedOpen);
    s.addOverride(2, at(4, 11, 0), ForcedClosed);
    for (int minute = 0; minute < 4; ++minute) {
        checkAt(s, at(4, 9, minute));
        // Only the first minute writes. The later minutes find the same choice already in place,
        // which shows the pick does not flip.
        EXPECT_EQ(s.state(1), minute == 0 ? QStringLiteral("1/1") : QStringLiteral("1/0")) << minute;
        EXPECT_EQ(s.state(2), minute == 0 ? QStringLiteral("1/1") : QStringLiteral("1/0")) << minute;
    }
}

TEST(CheckDoorModes, HandSetModeGoesBackToNormal)
{
    DoorSite s;
    s.doors.openControllerList();
    // The button writes forced open and raises the flag for controller 3 straight away.
    ASSERT_TRUE(s.doors.DoorButton(ForcedOpen, 3));
    EXPECT_EQ(s.state(3), QStringLiteral("1/1"));
    EXPECT_EQ(s.doors.controllerList().row(2), QStringList({"3", "Office", "", "", "1", "OK", "", "1", "1"}))
        << "the open list is refreshed";
    // With no schedule or override, the check takes the hand-set door back to normal.
    checkAt(s, at(5, 10, 0));
    EXPECT_EQ(s.state(3), QStringLiteral("0/1"));
    EXPECT_EQ(s.state(1), QStringLiteral("0/0"));
    EXPECT_TRUE(s.doors.controllerListOpen());
}

TEST(CheckDoorModes, NullModeReadsAsNormal)
{
    DoorSite s;
    // A NULL mode reads as normal, so no change is written and the NULL stays.
    s.setMode(1, QVariant(), 0);
    checkAt(s, at(5, 10, 0));
    EXPECT_EQ(s.state(1), QStringLiteral("null/0"));
}

TEST(CheckDoorModes, EmergencySkipsButExpiredOverridesGo)
{
    DoorSite s;
    s.site.exec(db::connection::GlobalWork, QStringLiteral("insert into DOOR_EMER (IEMER) values (1)"));
    s.addOverride(1, at(4, 9, 0), ForcedClosed);
    s.addOverride(2, at(4, 11, 0), ForcedClosed);
    // checkAt is not used in this test, so the flags written by the button stay as they are.
    ASSERT_TRUE(s.doors.DoorButton(ForcedClosed, 3));
    for (int minute = 0; minute < 2; ++minute) {
        s.site.clock.set(at(4, 10, minute));
        s.doors.CheckDoorModes();
    }
    // Both minutes are skipped for emergency, yet the override that ended at 09:00 is deleted and
    // the one ending at 11:00 is kept.
    EXPECT_EQ(s.count(QStringLiteral("CLOCK_DOOR_OVERRIDE")), 1);
    EXPECT_EQ(s.state(3), QStringLiteral("2/1"));
    // Controller 2's live override is not applied while the checks are skipped.
    EXPECT_EQ(s.state(2), QStringLiteral("0/0"));
    EXPECT_EQ(s.messages(), QStringList(2, QStringLiteral("Check Door mode skipped as emergency mode has been actived.")));
}

// A job that owns the doors keeps the check away; only the first applicable text is written.
TEST(CheckDoorModes, SkipsWhileAJobOwnsTheDoors)
{
    struct Case {
        bool buzzer, access, synch, doorCheck;
        QStringList messages;
    };
    // The buzzer reason goes before the Access reason, and that before Synch. When only a door
    // check is already running, the check skips without writing anything.
    const QList<Case> cases = {
        {true, true, true, false, {QStringLiteral("Skipped Door Mode checker due to buzzer")}},
        {false, true, true, false, {QStringLiteral("Skipped Door Mode checker due to Access")}},
        {false, false, true, true, {QStringLiteral("Skipped Door Mode checker due to Synch running")}},
        {false, false, false, true, {}},
    };
    DoorSite s;
    s.addOverride(1, at(4, 9, 0), ForcedClosed);
    ASSERT_TRUE(s.doors.DoorButton(ForcedOpen, 3));
    s.site.clock.set(at(5, 10, 0));
    for (const Case& c : cases) {
        s.site.messages.clear();
        s.flags.BuzzerRunning = c.buzzer;
        s.flags.AccessRunning = c.access;
        s.flags.SynchBusy = c.synch;
        s.flags.DoorModeRunning = c.doorCheck;
        s.doors.CheckDoorModes();
        EXPECT_EQ(s.messages(), c.messages);
        EXPECT_EQ(s.flags.DoorModeRunning, c.doorCheck) << "a skip leaves the flag as it was";
        // The override that ended on 4 March is still there and door 3 keeps its hand-set mode,
        // which shows that no check ran.
        EXPECT_EQ(s.count(QStringLiteral("CLOCK_DOOR_OVERRIDE")), 1);
        EXPECT_EQ(s.state(3), QStringLiteral("1/1"));
    }
}

TEST(CheckDoorModes, AMissingTableIsReportedAndTheNextMinuteRuns)
{
    DoorSite s;
    ASSERT_TRUE(s.doors.DoorButton(ForcedOpen, 3));
    s.site.exec(db::connection::GlobalWork, QStringLiteral("drop table CLOCK_DOOR_MODES"));
    s.site.clock.set(at(5, 10, 0));
    // The error text naming the table is followed by the marker line, and the running flag is
    // cleared.
    s.doors.CheckDoorModes();
    ASSERT_GE(s.messages().size(), 2);
    EXPECT_EQ(s.messages().last(), QStringLiteral("Error Check Door Mode"));
    EXPECT_TRUE(s.messages()[s.messages().size() - 2].contains(QStringLiteral("CLOCK_DOOR_MODES"), Qt::CaseInsensitive))
        << s.messages().join(u'\n').toStdString();
    EXPECT_FALSE(s.flags.DoorModeRunning);
    EXPECT_EQ(s.state(3), QStringLiteral("1/1"));

    // The table is created again with mixed-case names. The next minute's check runs normally and
    // resets door 3 to normal.
    s.site.exec(db::connection::GlobalWork,
                QStringLiteral("Create TABLE Clock_Door_Modes ( iClockID integer, iKey integer, dStart timestamp, "
                               "dend timestamp, adayOfWeek varchar(20), itype integer)"));
    s.site.clock.set(at(5, 10, 1));
    s.doors.CheckDoorModes();
    EXPECT_EQ(s.messages().last(), QStringLiteral("Checking Door Access Modes at 05/03/2024 10:01:00"));
    EXPECT_EQ(s.state(3), QStringLiteral("0/1"));
}

// The page's buttons report failures with their marker lines.
TEST(DoorButtons, UnknownControllerIsReportedWithTheButtonsMarker)
{
    DoorSite s;
    struct Case {
        int mode;
        QString marker;
    };
    for (const Case& c : {Case{ForcedOpen, QStringLiteral("Error in Open")},
                          Case{ForcedClosed, QStringLiteral("Error in Close")},
                          Case{Normal, QStringLiteral("Error in Normalmode")}}) {
        s.site.messages.clear();
        // Each button reports the unknown controller, followed by its own marker line.
        EXPECT_FALSE(s.doors.DoorButton(c.mode, 99));
        EXPECT_EQ(s.messages(), QStringList({QStringLiteral("There is no controller 99."), c.marker}));
    }
    // AllDoorsButton writes forced closed to all three doors, and each one is left pending.
    EXPECT_TRUE(s.doors.AllDoorsButton(ForcedClosed));
    for (int number : {1, 2, 3})
        EXPECT_EQ(s.state(number), QStringLiteral("2/1"));
}
