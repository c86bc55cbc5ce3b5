#include "app/Error.h"
#include "app/EventLog.h"
#include "app/IniFile.h"
#include "app/MainScheduler.h"
#include "app/MessageLog.h"
#include "app/SiteLayout.h"
#include "support/FakeClock.h"
#include "support/FileWritesFail.h"
#include "support/RecordingEventLog.h"
#include "support/RecordingOperator.h"
#include "support/TempSite.h"
#include "support/VirtualTimers.h"

#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::testing;

namespace {

// Dereferences the optional unchecked, so callers must pass a valid date and time.
DateTime at(int y, int m, int d, int h, int n, int s = 0) { return *DateTime::fromDateAndTime(y, m, d, h, n, s); }

class MainSchedulerTest : public ::testing::Test {
protected:
    MainSchedulerTest()
    {
        // The daily unit synch restarts the timers; most tests keep it out of their way.
        site.paths().quintelIni().writeString(QStringLiteral("Settings"), QStringLiteral("synchTime"),
                                              QStringLiteral("23:30:00"));
        scheduler.jobs.installedProducts = [this] { calls << QStringLiteral("job list"); };
        scheduler.jobs.synchUnitTimes = [this] { calls << QStringLiteral("unit synch"); };
        scheduler.jobs.clockFiles = [this] { calls << QStringLiteral("clock files"); };
        scheduler.jobs.endOfDaySave = [this] { calls << QStringLiteral("end of day"); };
        scheduler.jobs.clockOutEveryone = [this](DateTime when) { calls << QStringLiteral("clock out ") + when.toDateTimeMinutesText(); };
        scheduler.jobs.addActionItem = [this](const QString&, const QString& text, int) { calls << QStringLiteral("item ") + text; };
    }
    // The fixture and the tests that build their own scheduler all start in this order: set the
    // time, then firstShowing(), then startTimers().
    void startAt(DateTime when)
    {
        clock.set(when);
        scheduler.firstShowing();
        scheduler.startTimers();
    }
    int count(const QString& call) const { return int(calls.count(call)); }
    // Searches the message log's lines, not `calls`. Action items go to `calls` only, so they are
    // never found here.
    QStringList logged(const QString& start) const
    {
        QStringList found;
        for (const QString& line : messages.lines())
            if (line.startsWith(start))
                found << line;
        return found;
    }

    TempSite site;
    // The fixture starts at 09:00. `timers` is built on the same clock, so advancing the timers
    // moves the clock as well.
    FakeClock clock{at(2024, 3, 5, 9, 0)};
    VirtualTimers timers{clock};
    ScriptedEventPump pump;
    MessageLog messages{pump};
    RecordingOperator operatorInterface;
    RecordingEventLog eventLog;
    // Declared after every object it takes by reference. Members are built in declaration order,
    // so moving this line up would pass it objects that do not exist yet.
    MainScheduler scheduler{site.paths(), clock, pump, messages, operatorInterface, eventLog, timers};
    QStringList calls;
};

} // namespace

TEST_F(MainSchedulerTest, TheTimersRunOnTheirPeriods)
{
    // A clockTime of 10 minutes over 60 minutes gives six clock ticks. The minute timer loses one
    // tick per clock import, so it fires 60 − 6 = 54 times, and each minute tick runs the job list
    // once. The buzzer fires 360 times, once every 10 seconds.
    site.paths().quintelIni().writeInteger(QStringLiteral("Settings"), QStringLiteral("clockTime"), 10);
    startAt(at(2024, 3, 5, 9, 0));
    timers.advanceMinutes(60);
    EXPECT_EQ(timers.find(QStringLiteral("clock"))->fired, 6);
    // Each clock import stops and restarts the minute timer, which then counts
    // its minute from the restart: the minute due at the clock tick is skipped.
    EXPECT_EQ(timers.find(QStringLiteral("minute"))->fired, 54);
    EXPECT_EQ(timers.find(QStringLiteral("buzzer"))->fired, 360);
    EXPECT_FALSE(timers.find(QStringLiteral("start"))->isEnabled()) << "the start timer ends itself";
    EXPECT_EQ(count(QStringLiteral("job list")), 54);
    EXPECT_EQ(logged(QStringLiteral("item Clocks Checked at ")).size(), 0) << "action items are not logged lines";
    // Only the first import, at 09:10, is checked by its exact action-item text.
    EXPECT_EQ(count(QStringLiteral("item Clocks Checked at 05/03/2024 09:10")), 1);
}

TEST_F(MainSchedulerTest, AClockTimeThatIsNotAPositiveNumberTakesTheDefault)
{
    struct Case {
        const char* stored;
        int minutes;
    };
    // Zero, negative, non-numeric and empty values all fall back to 5 minutes, 7 stays 7, and
    // 20000 is capped at 10000. The interval is in milliseconds, so 7 minutes gives 420000.
    for (const Case c : {Case{"0", 5}, Case{"-5", 5}, Case{"text", 5}, Case{"", 5}, Case{"7", 7}, Case{"20000", 10000}}) {
        site.paths().quintelIni().writeString(QStringLiteral("Settings"), QStringLiteral("clockTime"),
                                              QString::fromLatin1(c.stored));
        scheduler.applySettings(ServerSettings::load(site.paths().quintelIni()));
        EXPECT_EQ(scheduler.clockTimer().interval(), c.minutes * 60000) << c.stored;
    }
}

TEST_F(MainSchedulerTest, TheDailyUnitSynchRunsOnTheFirstMinuteTickAfterALateStart)
{
    // With a synch time of 01:00 and a start at 09:00 the synch is already overdue, so it runs on
    // the first minute tick. It does not run again until 01:00 on the following day has passed.
    site.paths().quintelIni().writeString(QStringLiteral("Settings"), QStringLiteral("synchTime"), QStringLiteral("01:00:00"));
    startAt(at(2024, 3, 5, 9, 0));
    timers.advanceMinutes(1);
    EXPECT_EQ(count(QStringLiteral("unit synch")), 1);
    timers.advanceMinutes(120);
    EXPECT_EQ(count(QStringLiteral("unit synch")), 1) << "once a day";
    // At 00:59:30 the day has changed, but the synch time on the new day has not been reached yet.
    timers.advanceTo(at(2024, 3, 6, 0, 59, 30));
    EXPECT_EQ(count(QStringLiteral("unit synch")), 1) << "not before 01:00 on the next day";
    timers.advanceTo(at(2024, 3, 6, 1, 2));
    EXPECT_EQ(count(QStringLiteral("unit synch")), 2);
}

TEST_F(MainSchedulerTest, AMinuteTickDuringTheClockImportRunsRightAfterIt)
{
    startAt(at(2024, 3, 5, 9, 0));
    // Moves the clock and calls minuteTick() from inside the import, as a minute timer would when
    // it fires while the import lets events run. That tick must log a skip and leave the job list
    // pending.
    scheduler.jobs.clockFiles = [this] {
        calls << QStringLiteral("clock files");
        clock.set(at(2024, 3, 5, 9, 5, 30));
        scheduler.minuteTick(); // the minute timer fires while the import lets events run
    };
    calls.clear();
    // The default clock interval is 5 minutes (see the clockTime test), so the first clock import
    // falls at 09:05.
    timers.advanceTo(at(2024, 3, 5, 9, 5)); // the clock tick at 09:05
    const QStringList skipped = logged(QStringLiteral("Skipped Synch to allow access to finish at "));
    ASSERT_EQ(skipped.size(), 1);
    EXPECT_EQ(skipped[0], QStringLiteral("Skipped Synch to allow access to finish at 05/03/2024 09:05:30"));
    const qsizetype import = calls.indexOf(QStringLiteral("clock files"));
    const qsizetype jobList = calls.lastIndexOf(QStringLiteral("job list"));
    ASSERT_GE(import, 0);
    // The job list that was held back must run after the import returns. This is shown by the last
    // "job list" coming after "clock files" and by SynchPending being cleared.
    EXPECT_GT(jobList, import) << calls.join(u';').toStdString();
    EXPECT_FALSE(scheduler.flags.SynchPending);
    EXPECT_FALSE(scheduler.flags.ClockImportRunning);
    EXPECT_TRUE(scheduler.clockTimer().isEnabled());
}

TEST_F(MainSchedulerTest, AnAccessJobThatNeverEndsIsReleasedAfterAnHourOfDelays)
{
    startAt(at(2024, 3, 5, 9, 0));
    // The flag is set by hand and no job clears it. Ticks 1 to 61 each log a "Delayed" line, raise
    // AccessDelayCount and skip the job list. Tick 62 gives up waiting, clears the flag and the
    // count, and runs the job list.
    scheduler.flags.AccessRunning = true;
    for (int tick = 1; tick <= 61; ++tick)
        scheduler.minuteTick();
    EXPECT_TRUE(scheduler.flags.AccessRunning);
    EXPECT_EQ(scheduler.flags.AccessDelayCount, 61);
    EXPECT_EQ(logged(QStringLiteral("Delayed Synch to allow access to finish at ")).size(), 61);
    EXPECT_EQ(count(QStringLiteral("job list")), 0);
    scheduler.minuteTick();
    EXPECT_FALSE(scheduler.flags.AccessRunning);
    EXPECT_EQ(scheduler.flags.AccessDelayCount, 0);
    EXPECT_EQ(count(QStringLiteral("job list")), 1) << "the 62nd tick runs normally";
}

TEST_F(MainSchedulerTest, GuardsSkipWithTheirTexts)
{
    startAt(at(2024, 3, 5, 9, 0));
    struct Case {
        // A pointer to a member lets one loop set each guard flag in turn and clear it again
        // afterwards.
        bool RunFlags::*flag;
        const char* logged;
    };
    for (const Case c : {Case{&RunFlags::BuzzerRunning, "Delayed Synch to allow Buzzer to finish at 05/03/2024 09:00:00"},
                         Case{&RunFlags::SynchBusy, nullptr}}) {
        messages.clear();
        calls.clear();
        scheduler.flags.*(c.flag) = true;
        scheduler.minuteTick();
        scheduler.flags.*(c.flag) = false;
        EXPECT_EQ(count(QStringLiteral("job list")), 0);
        EXPECT_EQ(messages.lines(), c.logged ? QStringList{QString::fromLatin1(c.logged)} : QStringList{});
    }
    messages.clear();
    scheduler.flags.AccessRunning = true;
    // Called directly with AccessRunning set, the job list and the clock import each log their own
    // skip text. The import's text puts the time before the date.
    scheduler.jobList();
    EXPECT_EQ(messages.lines(), QStringList{QStringLiteral("Skip Synch because access is running")});
    messages.clear();
    scheduler.clockImportRun();
    EXPECT_EQ(messages.lines(),
              QStringList{QStringLiteral("Import times skipped as access control running 09:00 05/03/2024")});
}

TEST_F(MainSchedulerTest, NoAutomaticClockOutBeforeTheFirstClockImport)
{
    IniFile quintel = site.paths().quintelIni();
    // ClockMidnight with a MidTime of 01:00 enables the automatic clock-out. It stays suspended
    // from start-up until the first clock import.
    quintel.writeBool(QStringLiteral("Settings"), QStringLiteral("ClockMidnight"), true);
    quintel.writeString(QStringLiteral("Settings"), QStringLiteral("MidTime"), QStringLiteral("01:00:00"));
    startAt(at(2024, 3, 5, 9, 0));
    EXPECT_TRUE(scheduler.flags.ClockOutSuspended);
    scheduler.minuteTick();
    EXPECT_TRUE(calls.filter(QStringLiteral("clock out")).isEmpty());
    timers.advanceMinutes(5); // the first clock tick re-attaches the box
    EXPECT_FALSE(scheduler.flags.ClockOutSuspended);
    EXPECT_TRUE(calls.filter(QStringLiteral("clock out")).isEmpty());
    // The job list at 09:06 is the first one after the 09:05 import, and it clocks everyone out at
    // the 01:00 cut-off of the current day.
    timers.advanceMinutes(1); // the next job list clocks out, for the day of the last run
    EXPECT_EQ(calls.filter(QStringLiteral("clock out")), QStringList{QStringLiteral("clock out 05/03/2024 01:00")});
    timers.advanceMinutes(60);
    EXPECT_EQ(calls.filter(QStringLiteral("clock out")).size(), 1) << "once a day";
}

TEST_F(MainSchedulerTest, TheDayChangeSavesTheDayAndClearsTheDayState)
{
    // The synch time of 01:00 has already passed at 23:58, so the unit synch runs at 23:59 on the
    // old day. The end-of-day save then runs on the first tick of the new day, with the clock at
    // 00:00:00.
    site.paths().quintelIni().writeString(QStringLiteral("Settings"), QStringLiteral("synchTime"), QStringLiteral("01:00:00"));
    std::vector<DateTime> nowAtSave;
    scheduler.jobs.endOfDaySave = [&] { nowAtSave.push_back(clock.now()); };
    startAt(at(2024, 3, 5, 23, 58));
    timers.advanceTo(at(2024, 3, 6, 0, 1));
    ASSERT_EQ(nowAtSave.size(), 1u);
    EXPECT_EQ(nowAtSave[0].toDateTimeText(), QStringLiteral("06/03/2024 00:00:00"));
    EXPECT_EQ(count(QStringLiteral("unit synch")), 1) << "run on the old day at 23:59";
    timers.advanceTo(at(2024, 3, 6, 0, 30));
    // At 00:30 the new day's 01:00 synch is not yet due, so a cleared flag shows that the day
    // change reset it.
    EXPECT_FALSE(scheduler.flags.DailySynchDone) << "cleared by the day change, not yet due on the new day";
    EXPECT_EQ(scheduler.flags.LastMinuteRun.toDateText(), QStringLiteral("06/03/2024"));
}

TEST_F(MainSchedulerTest, AFailingStepIsShownAndTheNextTickRunsNormally)
{
    startAt(at(2024, 3, 5, 9, 0));
    // The thrown Error is shown to the operator as a title|text pair. The import flag is cleared
    // and both the clock and minute timers are enabled again, so the failure does not stop later
    // ticks.
    scheduler.jobs.clockFiles = [] { throw Error(QStringLiteral("clock folder gone")); };
    timers.advanceMinutes(5);
    EXPECT_EQ(operatorInterface.shown, QStringList{QStringLiteral("Tolvex Data Centre|clock folder gone")});
    EXPECT_FALSE(scheduler.flags.ClockImportRunning);
    EXPECT_TRUE(scheduler.clockTimer().isEnabled());
    EXPECT_TRUE(scheduler.minuteTimer().isEnabled());

    scheduler.jobs.installedProducts = [] { throw Error(QStringLiteral("products gone")); };
    timers.advanceMinutes(1);
    EXPECT_FALSE(scheduler.flags.SynchBusy) << "a failing job list still clears SynchBusy";
}

TEST_F(MainSchedulerTest, TheAutomaticShutDownIsServedOnce)
{
    startAt(at(2024, 3, 5, 9, 0));
    int requested = 0;
    QObject::connect(&scheduler, &MainScheduler::shutdownRequested, [&] { ++requested; });
    // The request is served on the next minute tick: one shutdownRequested signal, one logged
    // line, the end-of-day save and the key written back as false. It is read with a default of
    // true, so a missing key would fail the check.
    site.paths().quintelIni().writeBool(QStringLiteral("shutdown"), QStringLiteral("on"), true);
    timers.advanceMinutes(1);
    EXPECT_EQ(requested, 1);
    EXPECT_EQ(logged(QStringLiteral("Automatic Shut down selected. ")),
              QStringList{QStringLiteral("Automatic Shut down selected. 05/03/2024 09:01:00")});
    EXPECT_EQ(count(QStringLiteral("end of day")), 1);
    EXPECT_FALSE(site.paths().quintelIni().readBool(QStringLiteral("shutdown"), QStringLiteral("on"), true));
}

TEST_F(MainSchedulerTest, AWrongDateFormatStopsTheServerAtTheNextImport)
{
    startAt(at(2024, 3, 5, 9, 0));
    int exitCode = 0;
    QObject::connect(&scheduler, &MainScheduler::terminateRequested, [&](int code) { exitCode = code; });
    // A short date format other than the expected one makes the import log an event, log an
    // explanation, request termination with exit code 1 and skip the clock files.
    scheduler.shortDateFormat = QStringLiteral("m/d/yyyy");
    scheduler.clockImportRun();
    EXPECT_EQ(exitCode, 1);
    EXPECT_EQ(eventLog.entries,
              QStringList{QStringLiteral("Tolvex Data Centre|Unable to run Data Centre as date format is incorrect")});
    EXPECT_TRUE(messages.lines().contains(
        QStringLiteral("Unable to run as date format is incorrect. Current setting m/d/yyyy. Do not attempt to correct "
                       "this issue without contacting Tolvex Technical Support")));
    EXPECT_EQ(count(QStringLiteral("clock files")), 0);
}

TEST_F(MainSchedulerTest, ALockedExportFileEndsTheClockFileImportWithTheTimersBackOn)
{
    // The QRX customer flag adds the customer-file step to the import. When
    // customerFilesEndedCycle returns true, the import stops after that step: controller logins
    // and honour files are skipped, yet the label is cleared and the minute timer is enabled
    // again.
    site.paths().quintelIni().writeBool(QStringLiteral("Customer"), QStringLiteral("QRX"), true);
    bool locked = true;
    scheduler.jobs.customerFiles = [this] { calls << QStringLiteral("customer files"); };
    scheduler.jobs.customerFilesEndedCycle = [&] { return locked; };
    scheduler.jobs.controllerLogins = [this] { calls << QStringLiteral("controller logins"); };
    scheduler.jobs.honourFiles = [this] { calls << QStringLiteral("honour files"); };
    startAt(at(2024, 3, 5, 9, 0));
    calls.clear();
    scheduler.runClockImport();
    EXPECT_EQ(calls, (QStringList{QStringLiteral("clock files"), QStringLiteral("customer files")}));
    EXPECT_TRUE(scheduler.clockDataLabel.isEmpty());
    EXPECT_TRUE(scheduler.minuteTimer().isEnabled());

    locked = false;
    calls.clear();
    scheduler.runClockImport();
    EXPECT_EQ(calls, (QStringList{QStringLiteral("clock files"), QStringLiteral("customer files"),
                                  QStringLiteral("controller logins"), QStringLiteral("honour files")}));
}

// The day of the last job list is kept in Quintel.ini; a run that does not
// stay (--once) runs the day change when that day is over, once.
TEST_F(MainSchedulerTest, ARunForCronCatchesUpTheDayChangeOnce)
{
    struct Case {
        const char* stored;
        bool catchUp;
        int dayChanges;
    };
    // Each case starts a fresh scheduler at 09:00 on the same day. Only a stored earlier day with
    // catch-up gives one end-of-day save. The same day, an empty value, a service run and a stored
    // later day give none, and every case leaves the current day stored.
    const Case cases[] = {
        {"04/03/2024", true, 1},  // first run of a new day
        {"05/03/2024", true, 0},  // a later run the same day
        {"", true, 0},            // a new site
        {"04/03/2024", false, 0}, // the service keeps its own day (its shut-down saved the day)
        {"06/03/2024", true, 0},  // the clock was put back
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stored) + (c.catchUp ? " catch-up" : " service"));
        site.paths().quintelIni().writeString(QStringLiteral("Settings"), QStringLiteral("LastRunDay"),
                                              QString::fromLatin1(c.stored));
        calls.clear();
        MainScheduler run{site.paths(), clock, pump, messages, operatorInterface, eventLog, timers};
        run.jobs = scheduler.jobs;
        clock.set(at(2024, 3, 5, 9, 0));
        run.firstShowing();
        run.startTimers();
        if (c.catchUp)
            run.catchUpDayChange();
        // Two ticks after the catch-up show that the day change is not repeated by later job
        // lists.
        run.minuteTick();
        run.minuteTick();
        EXPECT_EQ(count(QStringLiteral("end of day")), c.dayChanges);
        EXPECT_EQ(site.paths().quintelIni().readString(QStringLiteral("Settings"), QStringLiteral("LastRunDay")),
                  QStringLiteral("05/03/2024"));
    }
}

// The day of the last "At" clock-out is kept in Quintel.ini, so a restart (or
// a run from cron) on the same day does not clock everybody out again.
TEST_F(MainSchedulerTest, TheAtClockOutRunsOnceADayAlsoAcrossRestarts)
{
    IniFile quintel = site.paths().quintelIni();
    quintel.writeBool(QStringLiteral("Settings"), QStringLiteral("ClockMidnight"), true);
    quintel.writeString(QStringLiteral("Settings"), QStringLiteral("MidTime"), QStringLiteral("01:00:00"));
    QStringList recordedDuringTheRun;
    // Each run is a new scheduler on the same ini file, forwarding its clock-out to the fixture's
    // recorder. Seven minutes covers the import at 5 minutes that lifts the suspension and the job
    // list at 6 that clocks out.
    const auto runFor = [&](DateTime start, double minutes) {
        MainScheduler run{site.paths(), clock, pump, messages, operatorInterface, eventLog, timers};
        run.jobs = scheduler.jobs;
        run.jobs.clockOutEveryone = [&](DateTime when) {
            // A process ended here must clock out again when it restarts.
            recordedDuringTheRun << quintel.readString(QStringLiteral("Settings"), QStringLiteral("ClockOutLastDay"));
            scheduler.jobs.clockOutEveryone(when);
        };
        clock.set(start);
        run.firstShowing();
        run.startTimers();
        timers.advanceMinutes(minutes); // the first clock tick lifts the start-up suspension
        run.stopTimers();
    };
    runFor(at(2024, 3, 5, 9, 0), 7);
    EXPECT_EQ(calls.filter(QStringLiteral("clock out")), QStringList{QStringLiteral("clock out 05/03/2024 01:00")});
    EXPECT_EQ(quintel.readString(QStringLiteral("Settings"), QStringLiteral("ClockOutLastDay")), QStringLiteral("05/03/2024"));
    EXPECT_NE(recordedDuringTheRun.value(0), QStringLiteral("05/03/2024")) << "the day is recorded once it has run";
    // A restart at 10:00 on the same day finds ClockOutLastDay already set to today, so it does
    // not clock out again.
    runFor(at(2024, 3, 5, 10, 0), 7); // restarted the same day
    EXPECT_EQ(calls.filter(QStringLiteral("clock out")).size(), 1);
    runFor(at(2024, 3, 6, 9, 0), 7);
    EXPECT_EQ(calls.filter(QStringLiteral("clock out")).size(), 2) << "the next day's clock-out";
}

// The daily unit time synch locks every unit while it sets their clocks; its
// day is kept in Quintel.ini so runs from cron every few minutes do it once.
TEST_F(MainSchedulerTest, TheDailyUnitSynchRunsOnceADayAlsoAcrossRestarts)
{
    IniFile quintel = site.paths().quintelIni();
    quintel.writeString(QStringLiteral("Settings"), QStringLiteral("synchTime"), QStringLiteral("08:00:00"));
    // Each run lasts three minutes of virtual time. With a synch time of 08:00, the run at 09:00
    // finds the synch overdue and runs it, then records the day in UnitSynchLastDay.
    const auto runFor = [&](DateTime start) {
        MainScheduler run{site.paths(), clock, pump, messages, operatorInterface, eventLog, timers};
        run.jobs = scheduler.jobs;
        clock.set(start);
        run.firstShowing();
        run.startTimers();
        timers.advanceMinutes(3);
        run.stopTimers();
    };
    runFor(at(2024, 3, 5, 9, 0));
    EXPECT_EQ(count(QStringLiteral("unit synch")), 1);
    EXPECT_EQ(quintel.readString(QStringLiteral("Settings"), QStringLiteral("UnitSynchLastDay")), QStringLiteral("05/03/2024"));
    // Restarts at 09:05, 09:10 and 09:15 on the same day all find UnitSynchLastDay set to today.
    for (int restart = 0; restart < 3; ++restart)
        runFor(at(2024, 3, 5, 9, 5 * (restart + 1)));
    EXPECT_EQ(count(QStringLiteral("unit synch")), 1) << "restarts the same day do not synch again";
    runFor(at(2024, 3, 6, 7, 0));
    EXPECT_EQ(count(QStringLiteral("unit synch")), 1) << "not due before the synch time";
    runFor(at(2024, 3, 6, 9, 0));
    EXPECT_EQ(count(QStringLiteral("unit synch")), 2) << "the next day's synch";
}

TEST_F(MainSchedulerTest, AShutDownRequestThatCannotBeResetKeepsTheServerRunning)
{
    startAt(at(2024, 3, 5, 9, 0));
    int requested = 0;
    QObject::connect(&scheduler, &MainScheduler::shutdownRequested, [&] { ++requested; });
    site.paths().quintelIni().writeBool(QStringLiteral("shutdown"), QStringLiteral("on"), true);
    {
        // While this object is in scope, file writes fail, so the request key cannot be reset to
        // false. The request is then not served for three ticks, and the failure is reported only
        // once.
        const FileWritesFail readOnly;
        timers.advanceMinutes(3);
    }
    EXPECT_EQ(requested, 0) << "a supervisor's restart would meet the request again";
    EXPECT_EQ(count(QStringLiteral("end of day")), 0);
    EXPECT_EQ(logged(QStringLiteral("The server keeps running: the shut-down request [shutdown] on")).size(), 1)
        << "reported once";
    const QStringList lines = messages.lines();
    const auto selected = lines.indexOf(QStringLiteral("Automatic Shut down selected. 05/03/2024 09:01:00"));
    ASSERT_GE(selected, 0);
    // The line right after "selected" carries the write failure's reason.
    EXPECT_TRUE(lines.value(selected + 1).startsWith(QStringLiteral("Cannot write "))) << "with the reason";
    timers.advanceMinutes(1); // the file can be written again: the request is served
    EXPECT_EQ(requested, 1);
    EXPECT_FALSE(site.paths().quintelIni().readBool(QStringLiteral("shutdown"), QStringLiteral("on"), true));
}

// A buzzer tick that falls inside another job's open transaction waits for
// it; when it runs, it rings the minute it fell in, once, with BuzzerRunning
// held; a tick while it waits or while it runs adds nothing.
TEST_F(MainSchedulerTest, ABuzzerTickWaitsForAnotherJobsTransactionAndRingsItsMinute)
{
    bool transactionOpen = true;
    std::function<void()> waiting;
    // The fake holds the run callback while a transaction is open and replaces it on each call.
    // The first call answers Waiting and later ones answer AlreadyWaiting; once the transaction is
    // closed it answers Now.
    scheduler.jobs.startWritingJob = [&](const QString& job, std::function<void()> run) {
        if (!transactionOpen)
            return JobStart::Now;
        const bool already = bool(waiting);
        waiting = std::move(run);
        calls << QStringLiteral("waits: ") + job;
        return already ? JobStart::AlreadyWaiting : JobStart::Waiting;
    };
    QList<DateTime> rung;
    // Records the due time, checks that BuzzerRunning is held during the ring and re-enters
    // buzzerTick(). That inner tick must not ring a second time.
    scheduler.jobs.buzzerTick = [&](DateTime due) {
        rung << due;
        EXPECT_TRUE(scheduler.flags.BuzzerRunning);
        scheduler.buzzerTick(); // a tick fired while the buzzer's lines let events run
    };
    startAt(at(2024, 3, 5, 9, 59, 55));
    // The tick at 09:59:55 waits for the transaction. The one at 10:00:05 comes while it is still
    // waiting, adds nothing and logs no second "Delayed" line.
    scheduler.buzzerTick();
    clock.set(at(2024, 3, 5, 10, 0, 5));
    scheduler.buzzerTick();
    EXPECT_TRUE(rung.isEmpty());
    EXPECT_EQ(logged(QStringLiteral("Delayed Buzzer to allow a running job to save its work at ")),
              QStringList{QStringLiteral("Delayed Buzzer to allow a running job to save its work at 05/03/2024 09:59:55")});

    transactionOpen = false;
    ASSERT_TRUE(waiting);
    // Running the held callback rings once, for the 09:59:55 tick that waited, not for the current
    // time.
    waiting();
    EXPECT_EQ(rung, (QList<DateTime>{at(2024, 3, 5, 9, 59, 55)})) << "the minute the tick fell in";
    EXPECT_FALSE(scheduler.flags.BuzzerRunning);
    // With the transaction closed, a new tick rings straight away with the current time, 10:00:05.
    scheduler.buzzerTick();
    EXPECT_EQ(rung, (QList<DateTime>{at(2024, 3, 5, 9, 59, 55), at(2024, 3, 5, 10, 0, 5)})) << "then the time of the tick";
}
