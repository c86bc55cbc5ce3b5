#pragma once

#include "access/AccessControl.h"
#include "access/Buzzers.h"
#include "access/DoorControl.h"
#include "app/DayListJournal.h"
#include "app/ListModel.h"
#include "app/MainScheduler.h"
#include "app/MessageLog.h"
#include "app/ServerStatus.h"
#include "app/SitePaths.h"
#include "db/DataModules.h"
#include "engine/Breaks.h"
#include "engine/ClockingContext.h"
#include "engine/Rounding.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace pendrel {
class Clock;
class EventLog;
class EventPump;
class Operator;
class Progress;
class TimerFactory;
class ZkServerJobs;
class AnvizMasterJobs;
class AnvizServerJobs;
namespace anviz {
class AnvizStaff;
}
namespace access {
class BiometricAccess;
}

namespace synch {
class HeldLocks;
}

namespace intake {
class ClockFileImport;
class ClockingWriter;
class DatabaseClockingWriter;
class HardwareUnits;
class HonourWriter;
struct IntakeServices;
} // namespace intake

// The running server: its folders and settings, the message log and the
// lists a window would show (Clockings, History, Synch), the data modules,
// the scheduler with its timers and flags, and the start-up and shut-down
// sequences. Windows only observe it; headless runs use it alone.
class ServerCore : public QObject {
    Q_OBJECT
public:
    struct Options {
        SiteFolders folders;
        QString shortDateFormat = QStringLiteral("dd/mm/yyyy");
        bool once = false; // one pass for cron (recorded for "pendrel status")
    };

    // Without an operator interface, messages and questions go to the
    // message log and take their safe answers.
    ServerCore(Options options, const Clock& clock, EventPump& pump, EventLog& eventLog, TimerFactory& timers,
               Operator* operatorInterface = nullptr);
    ~ServerCore() override;

    // Runs the start-up in its order up to the running timers. Returns an
    // exit code when the process must end instead (wrong date format, NetDir
    // missing); fatal texts also go to the fatal-error callback.
    std::optional<int> start();
    // The menu "&Shut Down": end-of-day save, then close.
    void shutDown();
    // A shut-down asked for by the system (SIGTERM, SIGINT): served at once
    // when no job is running, else as soon as the running job has ended.
    void requestShutdown();
    bool shutdownRequested() const { return m_shutdownRequested; }
    // Closing the window: the question unless the shut-down is silent; then the
    // timers stop, the shut-down action item is written and the operator is
    // logged out. Returns false when the operator said No.
    bool close();
    // Reloads what the settings page's "Reload Old Settings" reloads (the
    // Quintel.ini timers, clock and Honour lists, start rounding, breaks,
    // debug and silent mode), restarting the timers whose period changed,
    // and logs it. Asked for by SIGHUP; waits for a running job to end.
    void reloadSettings();
    // Where the clock-file reads and the recalculations of the synch list
    // report how far they are (a terminal, a status bar); nothing by default.
    void setProgress(Progress* progress);
    // One pass for cron: a clock tick and a minute tick, then a silent close.
    // The pass keeps its message log in its own file and writes no end-of-day
    // files of its own; its minute tick runs the day change when the site's
    // last run was on an earlier day.
    void runOnePass();

    // "Recover": runs the recovery (the View Clockings window, or a command's
    // recovery) with SynchBusy held and the clock timer stopped, then "&Synch
    // Data"; an error escaping it is logged with "A problem occured with the
    // recover". SynchBusy gets its value back and the clock timer runs as
    // set. Returns false when the recovery threw.
    bool runRecover(const std::function<void()>& recovery);
    // Where a job of this process notes the record locks it holds, so that a
    // crash does not leave them behind (the next start removes them).
    db::LockNotes recordLockNotes();
    // The menu "Check Employee Edits": one automatic synch-server run,
    // unless an exclusive unit job runs ("Synch server already running").
    // Returns whether it ran.
    bool checkEmployeeEdits();

    // The writers the clock-file, customer and Honour imports book through.
    // Until they are given, those steps of the clock tick leave every file
    // where it is.
    void setIntakeWriters(intake::ClockingWriter* clockings, intake::HonourWriter* honour);

    // Receives texts that end the process before the message log exists.
    std::function<void(const QString&)> fatalError;
    // Receives trouble the message log cannot tell (its own file cannot be
    // written); it also goes to the system's event log.
    std::function<void(const QString&)> problemReport;

    const SitePaths& paths() const { return m_paths; }
    MessageLog& messages() { return m_messages; }
    ListModel& clockings() { return m_clockings; }
    // The day-list journal the Clockings and History rows go to (nothing
    // before start() or when it cannot be opened).
    DayListJournal* dayLists() { return m_dayLists.get(); }
    // Called after each step of the end-of-day save (tests stop the process there).
    std::function<void(const char* step)> saveTestPoint;
    ListModel& history() { return m_history; }
    ListModel& synchList() { return m_synchList; }
    db::DataModules& modules() { return m_modules; }
    MainScheduler& scheduler() { return m_scheduler; }
    ZkServerJobs& zkUnits() { return *m_zk; }
    AnvizMasterJobs& anvizMaster() { return *m_anvizMaster; }
    AnvizServerJobs& anvizUnits() { return *m_anviz; }
    Operator& operatorInterface() { return *m_operator; }
    // What the clocking-to-hours engine works with: the History and Synch
    // lists, the debug switch, and the break settings of the settings page.
    engine::ClockingContext& clockingContext() { return m_clocking; }
    // Door modes ("CS Clocks") and the buzzers.
    access::DoorControl& doors() { return m_doors; }
    access::Buzzers& buzzers() { return m_buzzers; }
    // Access rights of the controllers and the IAccess upload.
    access::AccessControl& accessControl() { return m_access; }
    const engine::BreakSettings& breakSettings() const { return m_breaks; }
    const engine::StartRoundingSettings& startRounding() const { return m_rounding; }
    // The "Clocks" list (Name, Location, ReadYear, Physical) and the Honour
    // list (Name, Location) of the settings page.
    const QList<QStringList>& clockLocations() const { return m_clockLocations; }
    const QList<QStringList>& honourLocations() const { return m_honourLocations; }

    QString CurrentUser;
    bool SilentClose = true;
    DateTime LastFixDay;
    QString defaultPayCode;
    QString departmentField;
    QString payField;
    bool forceDownloadToBiometric = true;
    bool closed() const { return m_closed; }

signals:
    // The process should end with this code (after a shut-down, or at once).
    void finished(int exitCode);

private:
    void trace(const QString& text);
    bool checkDateFormat();
    bool checkNetDir();
    void preparePrivateFolder();
    void createDataModules();
    void createMainWindowState();
    void readDefaultPayCode();
    void wireJobs();
    void wireIntakeJobs();
    void wireHardwareUnits();
    void restoreSynchList();
    void runSynchList();
    // The automatic synch-server run of the clock-file import.
    bool runAutoSynchServer(bool guardedByAccess);
    void takeSynchInbox();
    // Saves the pending days, with days about to be queued.
    void saveSynchList(const std::vector<engine::SynchEntry>& aboutToQueue = {});
    void useDatabaseWriters();
    void LogOut();
    void saveEndOfDay();
    void openDayLists();
    void loadSettingsPage();
    void loadBuzzerPage();

    Options m_options;
    SitePaths m_paths;
    const Clock& m_clock;
    EventPump& m_pump;
    EventLog& m_eventLog;
    MessageLog m_messages;
    std::unique_ptr<Operator> m_ownOperator;
    Operator* m_operator;
    ListModel m_clockings;
    ListModel m_history;
    ListModel m_synchList;
    db::DataModules m_modules;
    MainScheduler m_scheduler;
    engine::ClockingContext m_clocking;
    engine::BreakSettings m_breaks;
    access::DoorControl m_doors;
    access::Buzzers m_buzzers;
    std::unique_ptr<ZkServerJobs> m_zk;
    std::unique_ptr<AnvizMasterJobs> m_anvizMaster;
    std::unique_ptr<AnvizServerJobs> m_anviz;
    // The access job's biometric step: who may use which ZK and Anviz unit.
    std::unique_ptr<anviz::AnvizStaff> m_anvizStaff;
    std::unique_ptr<access::BiometricAccess> m_biometric;
    engine::StartRoundingSettings m_rounding;
    QList<QStringList> m_clockLocations;
    QList<QStringList> m_honourLocations;
    access::AccessControl m_access;
    QString m_privateFolder;
    ServerStatusFile m_status;
    void noteStatus(const QString& failure);
    bool m_tracing = false;
    bool m_closed = false;
    bool m_started = false;
    bool m_shuttingDown = false;
    bool m_closing = false;
    bool m_shutdownRequested = false;
    bool m_reloadPending = false;
    bool m_userRead = false; // the operator's name was read; only then is it written back
    bool jobRunning() const;
    std::unique_ptr<intake::IntakeServices> m_intake;
    Progress* m_progress = nullptr;
    intake::ClockingWriter* m_clockingWriter = nullptr;
    intake::HonourWriter* m_honourWriter = nullptr;
    std::unique_ptr<intake::DatabaseClockingWriter> m_databaseWriter; // the site's own writer
    std::unique_ptr<DayListJournal> m_dayLists;

    std::unique_ptr<synch::HeldLocks> m_heldLocks; // the record locks the synch list holds
    bool m_synchListRestored = false; // only then is the saved list written back
    std::unique_ptr<intake::ClockFileImport> m_clockFileImport; // of the running cycle
    bool m_customerFilesEndedCycle = false;
    std::unique_ptr<intake::HardwareUnits> m_hardwareUnits; // the "HW Units" page
};

} // namespace pendrel
