#pragma once

#include "DateTime.h"
#include "ServerSettings.h"
#include "Timers.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace pendrel {

class Clock;
class EventLog;
class EventPump;
class MessageLog;
class Operator;
class SitePaths;

// The run flags that keep the jobs apart, and the day state.
struct RunFlags {
    bool AccessRunning = false;
    bool ClockImportRunning = false;
    bool SynchBusy = false;
    bool SynchPending = false;
    bool BuzzerRunning = false;
    bool FixDayRunning = false;
    bool ShadowCheckRunning = false;
    bool AutoSynchServerRunning = false;
    bool DoorModeRunning = false;
    int AccessDelayCount = 0;
    bool DailySynchDone = false;
    bool ClockOutDone = false;
    bool ClockOutEnabled = false;
    bool ClockOutSuspended = false;
    DateTime LastMinuteRun;
    bool WebUsed = false;
    bool MainShown = false;
};

// Whether a job that writes to the shared connections may start: now, or
// once the transaction another job holds open has ended.
enum class JobStart { Now, Waiting, AlreadyWaiting };

// The jobs the ticks call, each in its place. A job whose subsystem is not
// part of the program is left empty and is simply not run; the host
// services (action items, end-of-day save, audit log) are filled by the
// server core.
struct SchedulerJobs {
    // host services
    std::function<void(const QString& actionRequired, const QString& message, int number)> addActionItem;
    std::function<void()> endOfDaySave;
    std::function<void()> nameAuditLog;
    std::function<void()> chooseMessageLogFile;
    std::function<void()> refreshFieldNames;
    std::function<void()> showWindowThroughLogin; // Quintel.ini [settings] Forcelogin
    // Asked before the buzzer tick writes: a tick that falls inside another
    // job's open transaction waits, and `run` is called again once that job
    // has committed. Without it every tick runs at once.
    std::function<JobStart(const QString& job, std::function<void()> run)> startWritingJob;
    // clock tick and clock-import run
    std::function<void()> absenceUpdates;
    std::function<int()> zkUnitCount;
    std::function<void()> readUnitClockings;
    std::function<void()> importAnvizTimes;
    std::function<void()> processSynchList;
    std::function<void()> t50MasterCheck;
    std::function<void()> readMasterUnit;
    std::function<void()> sendUpdatedFingerprints;
    std::function<void()> programChecks;
    // clock-file import
    std::function<void()> reloadBreakList;
    std::function<void()> reopenControllerList;
    std::function<void()> autoSynchServer;
    std::function<void()> accessDistribution;
    std::function<void()> hardwareUnits;
    std::function<void()> clockFiles;
    std::function<void()> customerFiles;
    // True when the customer files found an export file they could not
    // open: the rest of the cycle (controller logins, Honour files) waits
    // for the next one.
    std::function<bool()> customerFilesEndedCycle;
    std::function<void()> controllerLogins;
    std::function<void()> honourFiles;
    // minute tick and job list
    std::function<void()> doorModeCheck;
    std::function<void()> nchdWebImport;
    std::function<void()> installedProducts;
    std::function<void()> synchUnitTimes;     // ZK units to the computer time
    std::function<void()> synchHardwareTimes; // hardware units' date and time
    std::function<void(DateTime at)> clockOutEveryone;
    std::function<void(int hours)> clockOutAfter;
    std::function<void()> forgetHolidayText;
    std::function<void()> setTimeOnTypedUnits;
    std::function<void()> clearMaster;
    std::function<void()> updateAccessList;
    std::function<void()> uploadAccessList;
    std::function<void()> fixDay;
    std::function<void()> shadowCheck;
    // The minute whose buzzer times are due (a tick that waited rings the
    // minute it fell in).
    std::function<void(DateTime due)> buzzerTick;
};

// The four timers of the server and the order of the jobs on each tick:
// the clock tick (every clockTime minutes) runs the clock-import run, the
// minute tick runs the door-mode check and the job list, the buzzer tick
// runs every 10 seconds, and the start timer ends the start-up. The run
// flags keep jobs apart where a job lets pending events run, and every
// skipped or delayed job writes its fixed text to the message log.
class MainScheduler : public QObject {
    Q_OBJECT
public:
    MainScheduler(const SitePaths& paths, const Clock& clock, EventPump& pump, MessageLog& messages,
                  Operator& operatorInterface, EventLog& eventLog, TimerFactory& timers, QObject* parent = nullptr);
    ~MainScheduler() override;

    SchedulerJobs jobs;
    RunFlags flags;
    ServerSettings settings;
    // The process's short date format; anything but dd/mm/yyyy stops the server.
    QString shortDateFormat = QStringLiteral("dd/mm/yyyy");
    // Labels of the settings page.
    QString clockDataLabel;
    QString honourDataLabel;
    // "Synch Data was last run on :" and the end of the last "&Synch Data" run.
    QString synchDataLabel;
    // "Clock Everyone out was last run on :" and the time of the last automatic clock-out.
    QString clockOutLabel;

    // The settings reloaded while the server runs (SIGHUP): ClockOutEnabled
    // follows ClockMidnight (unless held back until the first clock import),
    // and the clock timer is restarted only when its period changed.
    void reloadSettings(const ServerSettings& loaded);
    // Settings page loaded or saved: the clock timer's period and state follow it.
    void applySettings(const ServerSettings& loaded);
    // The first showing of the window: clock-out held back until the first
    // clock-import run, LastMinuteRun = now, MainShown.
    void firstShowing(const std::function<void(const QString&)>& trace = {});
    // A run that does not stay (--once from cron): the next job list runs the
    // day change when the site's last job list ran on an earlier day.
    void catchUpDayChange();
    // Starts the minute, buzzer and start timers (the clock timer follows the settings).
    void startTimers();
    // Closing: the clock and minute timers stop first.
    void stopTimers();

    void clockTick();
    void minuteTick();
    void buzzerTick();
    void startTick();
    void clockImportRun();
    void runClockImport();
    void jobList();
    // The automatic shut-down check of the job list.
    void automaticShutdownCheck();

    Timer& clockTimer() { return *m_clockTimer; }
    Timer& minuteTimer() { return *m_minuteTimer; }
    Timer& buzzerTimer() { return *m_buzzerTimer; }
    Timer& startTimer() { return *m_startTimer; }

    bool dateFormatIsValid() const { return shortDateFormat.toUpper() == QLatin1String("DD/MM/YYYY"); }
    QString dateFormatRefusal() const;

signals:
    // The automatic shut-down asks the server to close without a question.
    void shutdownRequested();
    // The server must end at once with this exit code (wrong date format).
    void terminateRequested(int exitCode);
    void labelsChanged();

private:
    void log(const QString& text);
    DateTime now() const;
    bool later(DateTime settingTime) const; // time of day strictly later than the setting's
    template <class F>
    void runGuarded(F&& step); // an escaping error goes to the operator
    void dailyUnitSynch();
    void automaticClockOut();
    void dayChange();
    void rememberRunDay();
    // Writes a day to Quintel.ini [Settings]; a failure is logged once.
    bool writeDay(const QString& key, bool& failureReported);
    void accessUpload();
    void fixDay();
    void enableClockTimerAsSet();

    const SitePaths& m_paths;
    const Clock& m_clock;
    EventPump& m_pump;
    MessageLog& m_messages;
    Operator& m_operator;
    EventLog& m_eventLog;
    std::unique_ptr<Timer> m_clockTimer;
    std::unique_ptr<Timer> m_minuteTimer;
    std::unique_ptr<Timer> m_buzzerTimer;
    std::unique_ptr<Timer> m_startTimer;
    bool m_stopped = false; // closing: no job may switch the clock or minute timer on again
    // The day of the site's last job list (Quintel.ini [Settings] LastRunDay).
    DateTime m_storedRunDay;
    bool m_dayChangeMissed = false;
    bool m_runDayWriteFailed = false; // reported once
    bool m_clockOutDayWriteFailed = false;
    bool m_unitSynchDayWriteFailed = false;
    bool m_shutdownResetFailed = false; // reported once while it lasts
    void resumeTimers();    // minute timer on, clock timer as set
    // The time of a buzzer tick that waits for another job's transaction.
    std::optional<DateTime> m_buzzerDue;
};

} // namespace pendrel
