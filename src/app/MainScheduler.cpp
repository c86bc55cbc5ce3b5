/*
 * Drives the server's recurring work from four timers. The clock timer imports clockings and runs
 * checks, the minute timer runs the job list of daily and per-minute work, the buzzer timer runs
 * buzzer ticks, and the start timer waits for the main window. The work itself is done by optional
 * callbacks in jobs, each skipped when unset, while the flags record which work is running so that
 * overlapping ticks back off, log the delay or mark a synch as pending. firstShowing loads the
 * settings and reads from the settings file which daily work is already done, and errors from most
 * steps are shown to the operator instead of leaving the timer callbacks.
 */
#include "MainScheduler.h"

#include "Clock.h"
#include "Error.h"
#include "EventLog.h"
#include "EventPump.h"
#include "IniFile.h"
#include "MessageLog.h"
#include "Operator.h"
#include "SitePaths.h"

#include <exception>
#include <utility>

namespace pendrel {

namespace {

const QString Caption = QStringLiteral("Tolvex Data Centre");
const QString Settings = QStringLiteral("Settings");
// Keys of the Settings section where each daily job's last day is stored as date text, so a
// restarted process knows what already ran today.
const QString LastRunDayKey = QStringLiteral("LastRunDay");
const QString ClockOutDayKey = QStringLiteral("ClockOutLastDay");
const QString UnitSynchDayKey = QStringLiteral("UnitSynchLastDay");

// Runs a cleanup when the scope ends, also when an error leaves it.
template <class F>
class ScopeExit {
public:
    explicit ScopeExit(F f) : m_f(std::move(f)) {}
    // The cleanup runs from the destructor, so it also runs on an early return or while an
    // exception unwinds the scope.
    ~ScopeExit() { m_f(); }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

private:
    F m_f;
};

// Runs an optional job: an unset callback is skipped, so a site without that job leaves it out.
void run(const std::function<void()>& job)
{
    if (job)
        job();
}

} // namespace

MainScheduler::MainScheduler(const SitePaths& paths, const Clock& clock, EventPump& pump, MessageLog& messages,
                             Operator& operatorInterface, EventLog& eventLog, TimerFactory& timers, QObject* parent)
    : QObject(parent), m_paths(paths), m_clock(clock), m_pump(pump), m_messages(messages),
      m_operator(operatorInterface), m_eventLog(eventLog), m_clockTimer(timers.create(QStringLiteral("clock"))),
      m_minuteTimer(timers.create(QStringLiteral("minute"))), m_buzzerTimer(timers.create(QStringLiteral("buzzer"))),
      m_startTimer(timers.create(QStringLiteral("start")))
{
    m_clockTimer->setInterval(settings.clockIntervalMs());
    m_minuteTimer->setInterval(60'000);
    m_buzzerTimer->setInterval(10'000);
    m_startTimer->setInterval(500);
    // Each timer calls a member tick; only the minute tick is wrapped in runGuarded here, because
    // clockTick and buzzerTick guard their own steps.
    m_clockTimer->onTimeout = [this] { clockTick(); };
    m_minuteTimer->onTimeout = [this] { runGuarded([this] { minuteTick(); }); };
    m_buzzerTimer->onTimeout = [this] { buzzerTick(); };
    m_startTimer->onTimeout = [this] { startTick(); };
}

MainScheduler::~MainScheduler() = default;

void MainScheduler::log(const QString& text) { m_messages.LogMessage(text); }

DateTime MainScheduler::now() const { return m_clock.now(); }

// Compares times of day only, to the second, ignoring the date: with a setting of 02:30:00, a time
// of 02:30:00 is not later and 02:30:01 is.
bool MainScheduler::later(DateTime settingTime) const
{
    return now().timePart().countedMinutes() * 60 + now().second() >
           settingTime.timePart().countedMinutes() * 60 + settingTime.second();
}

template <class F>
void MainScheduler::runGuarded(F&& step)
{
    // Errors of type Error and std::exception are shown to the operator under the server's caption
    // instead of leaving the tick; anything else propagates.
    try {
        step();
    } catch (const Error& error) {
        m_operator.showMessage(Caption, error.message(), Operator::Icon::Error);
    } catch (const std::exception& error) {
        m_operator.showMessage(Caption, QString::fromLocal8Bit(error.what()), Operator::Icon::Error);
    }
}

void MainScheduler::enableClockTimerAsSet()
{
    // The interval is read again because the settings may have changed; the timer stays off when
    // clock data checks are disabled or the timers are stopped.
    m_clockTimer->setInterval(settings.clockIntervalMs());
    m_clockTimer->setEnabled(settings.clockDataCheck && !m_stopped);
}

void MainScheduler::resumeTimers()
{
    // Restores timers that a job paused. It does nothing after stopTimers, always enables the
    // minute timer, and enables the clock timer only when clock data checks are on; it never
    // disables the clock timer.
    if (m_stopped)
        return;
    m_minuteTimer->setEnabled(true);
    if (settings.clockDataCheck)
        m_clockTimer->setEnabled(true);
}

void MainScheduler::applySettings(const ServerSettings& loaded)
{
    settings = loaded;
    enableClockTimerAsSet();
}

void MainScheduler::reloadSettings(const ServerSettings& loaded)
{
    settings = loaded;
    // While the clock-out is suspended after start-up, the new setting is not applied here;
    // clockImportRun applies it once an import has got that far.
    if (!flags.ClockOutSuspended)
        flags.ClockOutEnabled = settings.clockOut;
    if (m_clockTimer->interval() != settings.clockIntervalMs())
        m_clockTimer->setInterval(settings.clockIntervalMs());
    // During a clock import the import switches the timer back on as set.
    if (!flags.ClockImportRunning)
        m_clockTimer->setEnabled(settings.clockDataCheck && !m_stopped);
}

void MainScheduler::firstShowing(const std::function<void(const QString&)>& trace)
{
    // Trace lines are passed out only when a trace callback is given.
    const auto t = [&](const char* text) {
        if (trace)
            trace(QString::fromLatin1(text));
    };
    t("Showing Main");
    t("About to Click Reload");
    applySettings(ServerSettings::load(m_paths.quintelIni()));
    flags.ClockOutEnabled = settings.clockOut;
    t("After Click Reload");
    // A clock-out enabled in the settings is held back as suspended until the first clock import
    // has run, so start-up does not clock people out before that.
    if (flags.ClockOutEnabled) {
        t("PLSignout is True");
        flags.ClockOutEnabled = false;
        flags.ClockOutSuspended = true;
    }
    flags.LastMinuteRun = now();
    flags.MainShown = true;
    const IniFile quintel = m_paths.quintelIni();
    // A missing key reads as a null DateTime, which catchUpDayChange treats as no missed day.
    m_storedRunDay = quintel.readDateTime(Settings, LastRunDayKey, DateTime{});
    // The "At" clock-out runs once a day, also when the server is started
    // again (or runs from cron) after it ran.
    flags.ClockOutDone = quintel.readDateTime(Settings, ClockOutDayKey, DateTime{}).isSameDay(now());
    // So does the daily unit time synch, which locks every unit while it
    // runs: a cron run every few minutes must not lock them each time.
    flags.DailySynchDone = quintel.readDateTime(Settings, UnitSynchDayKey, DateTime{}).isSameDay(now());
}

void MainScheduler::catchUpDayChange()
{
    // Marks a day change as missed when the last recorded run day is before today, for example
    // stored on the 3rd and now the 5th. firstShowing has set LastMinuteRun to now, so without
    // this mark dayChange would not run on the first list.
    m_dayChangeMissed = !m_storedRunDay.isNull() && m_storedRunDay.wholeDays() < now().wholeDays();
}

void MainScheduler::startTimers()
{
    // The stop mark is cleared first so that enableClockTimerAsSet can switch the clock timer on;
    // stopTimers leaves the buzzer and start timers running.
    m_stopped = false;
    enableClockTimerAsSet();
    m_minuteTimer->setEnabled(true);
    m_buzzerTimer->setEnabled(true);
    m_startTimer->setEnabled(true);
}

void MainScheduler::stopTimers()
{
    m_stopped = true;
    m_clockTimer->setEnabled(false);
    m_minuteTimer->setEnabled(false);
}

QString MainScheduler::dateFormatRefusal() const
{
    return QStringLiteral("Unable to run as date format is incorrect. Current setting ") + shortDateFormat +
           QStringLiteral(". Do not attempt to correct this issue without contacting Tolvex Technical Support");
}

void MainScheduler::clockTick()
{
    // Leaves when the timer was switched off after this tick was queued, or while a synch is busy.
    // The timer stays off for the whole run so its own ticks cannot start the import again.
    if (!m_clockTimer->isEnabled() || flags.SynchBusy)
        return;
    m_clockTimer->setEnabled(false);
    runGuarded([this] {
        IniFile quintel = m_paths.quintelIni();
        // The Forcelogin request is cleared only after the window has been shown; if showing
        // throws, the request stays for the next tick.
        if (quintel.readBool(QStringLiteral("settings"), QStringLiteral("Forcelogin"), false)) {
            run(jobs.showWindowThroughLogin);
            quintel.writeBool(QStringLiteral("settings"), QStringLiteral("Forcelogin"), false);
        }
    });
    if (flags.ClockImportRunning)
        return;
    flags.ClockImportRunning = true;
    bool terminated = false;
    // terminated marks a bad date format: the tick then returns with the clock timer off, since
    // clockImportRun has already asked the application to end.
    runGuarded([&] {
        run(jobs.absenceUpdates);
        clockImportRun();
        if (!dateFormatIsValid()) {
            terminated = true;
            return;
        }
        run(jobs.t50MasterCheck);
        if (!settings.allowClockingsFromMaster)
            run(jobs.readMasterUnit);
        run(jobs.sendUpdatedFingerprints);
        run(jobs.programChecks);
    });
    if (terminated)
        return;
    if (!m_stopped)
        m_clockTimer->setEnabled(true);
    flags.ClockImportRunning = false;
    // A minute tick that found the import running set SynchPending; that synch runs now instead of
    // waiting up to a minute.
    if (flags.SynchPending) {
        runGuarded([this] { minuteTick(); });
        flags.SynchPending = false;
    }
}

void MainScheduler::clockImportRun()
{
    // Skipped entirely while access control runs. A wrong date format is reported to the event
    // log, the operator and the message log, and terminateRequested(1) is emitted in place of the
    // import.
    if (flags.AccessRunning) {
        log(QStringLiteral("Import times skipped as access control running ") + now().toTimeDateText());
        return;
    }
    if (!dateFormatIsValid()) {
        m_eventLog.ReportToEventLog(Caption, QStringLiteral("Unable to run Data Centre as date format is incorrect"));
        m_operator.showMessage(Caption, dateFormatRefusal(), Operator::Icon::Error);
        log(dateFormatRefusal());
        emit terminateRequested(1);
        return;
    }
    if (jobs.addActionItem)
        jobs.addActionItem(QStringLiteral("No"), QStringLiteral("Clocks Checked at ") + now().toDateTimeMinutesText(), 0);
    run(jobs.refreshFieldNames);
    // Unit clockings are read only when the count callback exists and reports at least one unit.
    if (jobs.zkUnitCount && jobs.zkUnitCount() > 0)
        run(jobs.readUnitClockings);
    else
        log(QStringLiteral("Fp clocks skips"));
    if (jobs.importAnvizTimes) {
        if (flags.AccessRunning) {
            log(QStringLiteral("Biometric import times skipped as access control running") + now().toTimeDateText());
        } else {
            log(QStringLiteral("BioMetric units checked at ") + now().toTimeDateText());
            jobs.importAnvizTimes();
        }
    }
    runClockImport();
    run(jobs.processSynchList);
    // The first import that gets this far releases a clock-out held back by firstShowing, using
    // the current setting.
    if (flags.ClockOutSuspended) {
        flags.ClockOutEnabled = settings.clockOut;
        flags.ClockOutSuspended = false;
    }
}

void MainScheduler::runClockImport()
{
    // While a synch runs nothing is imported; the label records the skip instead.
    if (flags.SynchBusy) {
        clockDataLabel = QStringLiteral("The clock data was skipped at ") + now().toTimeDateText();
        emit labelsChanged();
        return;
    }
    if (jobs.reloadBreakList) {
        IniFile breaks = m_paths.sharedIni(QStringLiteral("Abreak.ini"));
        // The Updated flag is cleared only after the reload, so a reload that throws is tried
        // again on the next import.
        if (breaks.readBool(QStringLiteral("Settings"), QStringLiteral("Updated"), false)) {
            jobs.reloadBreakList();
            breaks.writeBool(QStringLiteral("Settings"), QStringLiteral("Updated"), false);
        }
    }
    run(jobs.reopenControllerList);
    // Both timers are off while the long jobs run; ScopeExit switches them back on as set, even
    // when a job throws or the customer branch returns early.
    m_clockTimer->setEnabled(false);
    m_minuteTimer->setEnabled(false);
    const ScopeExit restoreTimers([this] { resumeTimers(); });
    run(jobs.autoSynchServer);
    run(jobs.accessDistribution);
    run(jobs.hardwareUnits);
    run(jobs.clockFiles);
    if (m_paths.quintelIni().readBool(QStringLiteral("Customer"), QStringLiteral("QRX"), false)) {
        run(jobs.customerFiles);
        // When the customer file job ends the cycle, controller logins, the label and the honour
        // files wait for the next tick.
        if (jobs.customerFilesEndedCycle && jobs.customerFilesEndedCycle())
            return;
    }
    run(jobs.controllerLogins);
    clockDataLabel = QStringLiteral("The clock data was last checked on ") + now().toTimeDateText();
    emit labelsChanged();
    if (flags.SynchBusy) {
        honourDataLabel = QStringLiteral("The Honour data was skipped at ") + now().toTimeDateText();
        emit labelsChanged();
    } else {
        run(jobs.honourFiles);
    }
}

void MainScheduler::minuteTick()
{
    // After more than 60 delayed minutes the access-running mark is dropped, so a mark left set
    // cannot block synchs for much more than an hour.
    if (flags.AccessDelayCount > 60)
        flags.AccessRunning = false;
    if (flags.BuzzerRunning) {
        log(QStringLiteral("Delayed Synch to allow Buzzer to finish at ") + now().toDateTimeText());
        return;
    }
    if (flags.AccessRunning) {
        log(QStringLiteral("Delayed Synch to allow access to finish at ") + now().toDateTimeText());
        ++flags.AccessDelayCount;
        return;
    }
    flags.AccessDelayCount = 0;
    // The minute timer is off while clock import jobs run; a tick that still arrives then, or
    // during an import, marks the synch pending so clockTick runs it once the import ends.
    if (!m_minuteTimer->isEnabled() || flags.ClockImportRunning) {
        flags.AccessDelayCount = 1;
        log(QStringLiteral("Skipped Synch to allow access to finish at ") + now().toDateTimeText());
        flags.SynchPending = true;
        return;
    }
    run(jobs.doorModeCheck);
    jobList();
}

void MainScheduler::jobList()
{
    // SynchBusy blocks a nested job list, and ScopeExit clears it even when a job throws.
    if (flags.SynchBusy)
        return;
    if (flags.AccessRunning) {
        log(QStringLiteral("Skip Synch because access is running"));
        return;
    }
    flags.SynchBusy = true;
    const ScopeExit clearBusy([this] { flags.SynchBusy = false; });
    if (flags.WebUsed) {
        // Only exceptions derived from std::exception are swallowed here, so the daily jobs below
        // still run after a failed web import.
        try {
            run(jobs.nchdWebImport);
            run(jobs.processSynchList);
        } catch (const std::exception&) {
            // The web import's failures do not stop the minute's jobs.
        }
    }
    run(jobs.installedProducts);
    dailyUnitSynch();
    automaticClockOut();
    dayChange();
    accessUpload();
    // LastMinuteRun is updated only after dayChange has compared it with now(), so a new day is
    // seen once, on the first list of that day.
    flags.LastMinuteRun = now();
    rememberRunDay();
    fixDay();
    run(jobs.shadowCheck);
    automaticShutdownCheck();
}

void MainScheduler::dailyUnitSynch()
{
    // Runs once a day, after the synch time. The done mark and the stored day are set even when
    // synch data checks are off, so the day still counts as handled.
    if (flags.DailySynchDone || !later(settings.synchTime))
        return;
    m_minuteTimer->setEnabled(false);
    m_clockTimer->setEnabled(false);
    const ScopeExit restoreTimers([this] { resumeTimers(); });
    if (settings.synchDataCheck) {
        run(jobs.synchUnitTimes);
        run(jobs.synchHardwareTimes);
    }
    flags.DailySynchDone = true;
    writeDay(UnitSynchDayKey, m_unitSynchDayWriteFailed);
}

void MainScheduler::automaticClockOut()
{
    // The clock-out time is the date of the previous minute run plus the configured time of day: a
    // previous run on the 5th with midTime 02:00 gives the 5th at 02:00.
    if (!flags.ClockOutDone && flags.ClockOutEnabled && later(settings.midTime) && settings.clockOutAt) {
        flags.ClockOutDone = true;
        if (jobs.clockOutEveryone)
            jobs.clockOutEveryone(flags.LastMinuteRun.date() + settings.midTime.timeOfDay());
        // Recorded once it has run: a process that ends during the clock-out
        // runs it again on its next start that day, and those clocked out
        // already have no presence left to clock out twice.
        writeDay(ClockOutDayKey, m_clockOutDayWriteFailed);
    }
    // Unlike the daily "At" clock-out, the "After" clock-out is offered on every list while
    // clock-out is enabled.
    if (flags.ClockOutEnabled && settings.clockOutAfter && jobs.clockOutAfter)
        jobs.clockOutAfter(settings.clockOutAfterHours);
}

void MainScheduler::dayChange()
{
    // Runs when the previous minute run fell on another day, or once after start when
    // catchUpDayChange found a missed day.
    if (flags.LastMinuteRun.wholeDays() == now().wholeDays() && !m_dayChangeMissed)
        return;
    m_dayChangeMissed = false;
    run(jobs.forgetHolidayText);
    run(jobs.nameAuditLog);
    run(jobs.endOfDaySave);
    run(jobs.chooseMessageLogFile);
    run(jobs.setTimeOnTypedUnits);
    run(jobs.clearMaster);
    if (settings.allowClockingsFromMaster)
        run(jobs.readMasterUnit);
    // Clearing the done marks lets the daily synch and the clock-out run again for the new day.
    flags.DailySynchDone = false;
    flags.ClockOutDone = false;
}

// Written only when the day differs, so the settings file is not rewritten
// every minute.
void MainScheduler::rememberRunDay()
{
    if (!m_storedRunDay.isSameDay(now()) && writeDay(LastRunDayKey, m_runDayWriteFailed))
        m_storedRunDay = now();
}

// Returns whether the date was written. failureReported belongs to one key and is reset by a
// success, so only the first failure after a success is logged instead of one every minute.
bool MainScheduler::writeDay(const QString& key, bool& failureReported)
{
    try {
        m_paths.quintelIni().writeString(Settings, key, now().toDateText());
        failureReported = false;
        return true;
    } catch (const Error& error) {
        if (!failureReported)
            log(error.message());
        failureReported = true;
        return false;
    }
}

void MainScheduler::accessUpload()
{
    // Needs both callbacks. Events are pumped between the update and the upload, and Changed is
    // cleared only after the upload, so an upload that throws leaves it set for the next list.
    if (!jobs.updateAccessList || !jobs.uploadAccessList)
        return;
    IniFile global = m_paths.globalIni();
    if (!global.readBool(QStringLiteral("AccessControl"), QStringLiteral("Changed"), false))
        return;
    jobs.updateAccessList();
    m_pump.pumpEvents();
    jobs.uploadAccessList();
    global.writeBool(QStringLiteral("AccessControl"), QStringLiteral("Changed"), false);
}

void MainScheduler::fixDay()
{
    if (!jobs.fixDay)
        return;
    // Skipped with a log line while an import, another fix day or access control runs; ScopeExit
    // clears the running mark even when the job throws.
    if (flags.ClockImportRunning) {
        log(QStringLiteral("Clocks import running, skipped fix day"));
        return;
    }
    if (flags.FixDayRunning) {
        log(QStringLiteral("Fix day already running"));
        return;
    }
    if (flags.AccessRunning) {
        log(QStringLiteral("Access control running, skipped fix day"));
        return;
    }
    flags.FixDayRunning = true;
    const ScopeExit clear([this] { flags.FixDayRunning = false; });
    jobs.fixDay();
}

// The request is reset before the server closes: a request that stayed set
// would shut down every server started after this one, a minute after its
// start. When it cannot be reset the server reports that and keeps running.
void MainScheduler::automaticShutdownCheck()
{
    IniFile quintel = m_paths.quintelIni();
    if (!quintel.readBool(QStringLiteral("shutdown"), QStringLiteral("on"), false)) {
        // Once the request is gone the failure mark is cleared, so a later failure to reset is
        // logged again.
        m_shutdownResetFailed = false;
        return;
    }
    const QString selected = QStringLiteral("Automatic Shut down selected. ") + now().toDateTimeText();
    try {
        quintel.writeBool(QStringLiteral("shutdown"), QStringLiteral("on"), false);
    } catch (const Error& error) {
        if (!m_shutdownResetFailed) {
            log(selected);
            log(error.message());
            log(QStringLiteral("The server keeps running: the shut-down request [shutdown] on of %1 cannot be reset")
                    .arg(quintel.path()));
        }
        m_shutdownResetFailed = true;
        return;
    }
    log(selected);
    run(jobs.endOfDaySave);
    emit shutdownRequested();
}

void MainScheduler::buzzerTick()
{
    // A tick that fires while the buzzer's own message lines let events run waits for the next.
    if (!jobs.buzzerTick || flags.BuzzerRunning)
        return;
    // m_buzzerDue keeps the time of the first tick that wanted to run, so a tick delayed behind a
    // writing job still runs for that earlier time.
    if (!m_buzzerDue)
        m_buzzerDue = now();
    // startWritingJob receives buzzerTick as its callback. Only Now goes on to run the buzzer;
    // Waiting is logged, and any other answer returns quietly.
    if (jobs.startWritingJob) {
        const JobStart start = jobs.startWritingJob(QStringLiteral("buzzer tick"), [this] { buzzerTick(); });
        if (start == JobStart::Waiting)
            log(QStringLiteral("Delayed Buzzer to allow a running job to save its work at ") + now().toDateTimeText());
        if (start != JobStart::Now)
            return;
    }
    // The due time is taken and cleared in one step, so the next tick starts a new due time.
    const DateTime due = *std::exchange(m_buzzerDue, std::nullopt);
    flags.BuzzerRunning = true;
    const ScopeExit clear([this] { flags.BuzzerRunning = false; });
    runGuarded([this, due] { jobs.buzzerTick(due); });
}

void MainScheduler::startTick()
{
    // Keeps ticking until the main window has been shown and no buzzer tick is running, then
    // switches itself off.
    if (!flags.MainShown) {
        log(QStringLiteral("Delayed start timer to allow Buzzer to finish"));
        return;
    }
    if (!flags.BuzzerRunning)
        m_startTimer->setEnabled(false);
}

} // namespace pendrel
