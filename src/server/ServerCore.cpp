#include "ServerCore.h"

#include "SiteCheck.h"

#include "app/Clock.h"
#include "app/EndOfDaySave.h"
#include "app/Error.h"
#include "app/EventLog.h"
#include "app/EventPump.h"
#include "app/Operator.h"
#include "app/TextFiles.h"
#include "app/Trace.h"
#include "db/ActionItems.h"
#include "db/Connections.h"
#include "db/RecordLocks.h"
#include "engine/OvertimeSchemes.h"
#include "engine/DayRecalcJob.h"
#include "engine/Absences.h"
#include "engine/NchdImport.h"
#include "engine/FixDay.h"
#include "db/SiteTemplates.h"
#include "db/SchemaUpgrade.h"
#include "ZkServerJobs.h"
#include "AnvizMasterJobs.h"
#include "AnvizServerJobs.h"
#include "access/BiometricAccess.h"
#include "anviz/AnvizStaff.h"
#include "intake/AutoClockOut.h"
#include "intake/ClockFileImport.h"
#include "intake/IntakeSources.h"
#include "intake/ControllerLogins.h"
#include "intake/CustomerImport.h"
#include "intake/DatabaseClockingWriter.h"
#include "intake/HardwareUnits.h"
#include "intake/HonourImport.h"
#include "synch/HeldLocks.h"
#include "synch/SiteSynchHost.h"
#include "synch/SiteSynchRun.h"
#include "synch/SiteSynchServer.h"
#include "synch/SynchServer.h"
#include "synch/SynchInbox.h"
#include "synch/SynchList.h"

#include <QSet>

#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <QCoreApplication>

#include <algorithm>
#include <utility>

namespace pendrel {

namespace {
const QString Caption = QStringLiteral("Tolvex Data Centre");
const QString KelvraCaption = QStringLiteral("Kelvra");
} // namespace

ServerCore::ServerCore(Options options, const Clock& clock, EventPump& pump, EventLog& eventLog, TimerFactory& timers,
                       Operator* operatorInterface)
    : m_options(std::move(options)), m_paths(m_options.folders), m_clock(clock), m_pump(pump), m_eventLog(eventLog),
      m_messages(pump), m_ownOperator(operatorInterface ? nullptr : std::make_unique<HeadlessOperator>(m_messages)),
      m_operator(operatorInterface ? operatorInterface : m_ownOperator.get()),
      m_clockings(ListModel::clockingsColumns()), m_history(ListModel::historyColumns()),
      m_synchList(ListModel::synchColumns()), m_modules(m_paths, clock, pump, m_messages, *m_operator),
      m_scheduler(m_paths, clock, pump, m_messages, *m_operator, eventLog, timers),
      m_clocking{m_modules, m_history, m_synchList},
      m_doors(m_modules, m_scheduler.flags, m_messages, clock), m_buzzers(m_doors, m_messages, clock, pump),
      m_zk(std::make_unique<ZkServerJobs>(m_paths, clock, pump, m_messages, *m_operator, m_modules, m_scheduler)),
      m_anviz(std::make_unique<AnvizServerJobs>(m_paths, clock, pump, m_messages, *m_operator, m_modules)),
      m_access(m_modules, m_scheduler.flags, m_messages, clock, m_doors), m_status(m_paths)
{
    m_scheduler.shortDateFormat = m_options.shortDateFormat;
    m_anvizMaster = std::make_unique<AnvizMasterJobs>(m_paths, clock, pump, m_messages, *m_operator, m_modules, m_scheduler);
    m_messages.fileProblem = [this](const QString& text) {
        m_eventLog.ReportToEventLog(Caption, text);
        if (problemReport)
            problemReport(text);
    };
    wireJobs();
    // Each tick of the clock and minute timers is recorded for "pendrel status".
    const auto recordTicks = [this](Timer& timer, bool minute) {
        timer.onTimeout = [this, minute, tick = std::move(timer.onTimeout)] {
            noteStatus(minute ? m_status.minuteTick(m_clock.now()) : m_status.clockTick(m_clock.now()));
            if (tick)
                tick();
        };
    };
    recordTicks(m_scheduler.clockTimer(), false);
    recordTicks(m_scheduler.minuteTimer(), true);
    m_clocking.rememberQueuedDays = [this](const std::vector<engine::SynchEntry>& days) { saveSynchList(days); };
    connect(&m_scheduler, &MainScheduler::shutdownRequested, this, [this] {
        SilentClose = true;
        close();
    });
    connect(&m_scheduler, &MainScheduler::terminateRequested, this, [this](int code) {
        m_closed = true;
        emit finished(code);
    });
}

ServerCore::~ServerCore() { m_modules.connections().closeAll(); }

void ServerCore::trace(const QString& text)
{
    if (!m_tracing)
        return;
    try {
        IniFile debug = m_paths.debugIni();
        WriteTrace(debug, text, m_clock, m_pump);
    } catch (const Error& error) {
        m_messages.LogMessage(error.message());
    }
}

bool ServerCore::checkDateFormat()
{
    if (m_scheduler.dateFormatIsValid())
        return true;
    const QString text = m_scheduler.dateFormatRefusal();
    m_eventLog.ReportToEventLog(Caption, text);
    m_operator->showMessage(Caption, text, Operator::Icon::Error);
    if (fatalError)
        fatalError(text);
    return false;
}

bool ServerCore::checkNetDir()
{
    const QString netDir = m_paths.NetDir();
    if (!netDir.trimmed().isEmpty() && QFileInfo(netDir).isDir())
        return true;
    const QString text = QStringLiteral("NetDir is set incorrectly");
    m_operator->showMessage(KelvraCaption, text, Operator::Icon::Error);
    if (fatalError)
        fatalError(text + QStringLiteral(" (") + netDir + u')');
    return false;
}

// A fresh numbered private folder per run; folders left by earlier runs are
// emptied and removed on the way (a folder that cannot be removed is skipped).
void ServerCore::preparePrivateFolder()
{
    IniFile debug = m_paths.debugIni();
    int n = debug.readInteger(QStringLiteral("Settings"), QStringLiteral("lastpriv"), 100);
    const QString main = m_paths.programFolder() + QStringLiteral("main/");
    while (QFileInfo(main + QStringLiteral("Privdir%1").arg(n)).exists()) {
        QDir old(main + QStringLiteral("Privdir%1").arg(n));
        for (const QString& file : old.entryList(QDir::Files | QDir::Hidden))
            old.remove(file);
        QDir(main).rmdir(QStringLiteral("Privdir%1").arg(n));
        ++n;
    }
    m_privateFolder = main + QStringLiteral("Privdir%1").arg(n);
    ensureFolder(m_privateFolder);
    debug.writeInteger(QStringLiteral("Settings"), QStringLiteral("lastpriv"), n + 1);
}

void ServerCore::createDataModules()
{
    trace(QStringLiteral("Global1"));
    try {
        m_modules.configureConnections();
    } catch (const Error& error) {
        // The global module's failure is shown and start-up goes on.
        m_operator->showMessage(KelvraCaption, error.message(), Operator::Icon::Error);
    }
    trace(QStringLiteral("Global2"));
    trace(QStringLiteral("Global2 ") + m_paths.GlobalSystemFile());
    trace(QStringLiteral("Global3 ") + m_paths.CentralGlobalSystemFile());
    if (m_paths.quintelIni().readBool(QStringLiteral("web"), QStringLiteral("Used"), false))
        trace(QStringLiteral("Global4 ")); // the web database is configured
    trace(QStringLiteral("Global5 "));
    trace(QStringLiteral("2"));
    trace(QStringLiteral("3"));
    try {
        m_modules.nameAuditLog();
    } catch (const Error& error) {
        m_operator->showMessage(KelvraCaption, error.message(), Operator::Icon::Error);
    }
    trace(QStringLiteral("4"));
    trace(QStringLiteral("Main Form Creation Next..."));
}

void ServerCore::readDefaultPayCode()
{
    trace(QStringLiteral("Open Paycode Next"));
    defaultPayCode.clear();
    try {
        QSqlQuery query(m_modules.database(db::connection::Personnel));
        if (!query.prepare(QStringLiteral("select apaycode from tpaycode where upper(ldefault) = ?")))
            throw Error(query.lastError().text());
        query.addBindValue(QStringLiteral("TRUE"));
        if (!query.exec())
            throw Error(query.lastError().text());
        trace(QStringLiteral("{Paycode Open"));
        if (query.next())
            defaultPayCode = query.value(0).toString().trimmed();
    } catch (const Error& error) {
        m_messages.LogMessage(error.message() + QStringLiteral(", unable to read the default pay code"));
    }
    trace(defaultPayCode.isEmpty() ? QStringLiteral("Paycode Blank") : QStringLiteral("Paycode Located"));
}

void ServerCore::createMainWindowState()
{
    m_scheduler.flags = RunFlags{};
    LastFixDay = m_clock.now();
    m_messages.chooseFileForDay(m_paths, m_clock.now());
    m_paths.sharedIni(QStringLiteral("SynchList.ini")).eraseSection(QStringLiteral("synch"));
    trace(QStringLiteral("Creating Main"));

    IniFile quintel = m_paths.quintelIni();
    if (quintel.readBool(QStringLiteral("Warn"), QStringLiteral("Version"), true)) {
        m_operator->showMessage(KelvraCaption,
                                QStringLiteral("Please note that version 6.0.0.63 of RTQ is required to work with this "
                                               "verion of Data Centre"));
        quintel.writeBool(QStringLiteral("Warn"), QStringLiteral("Version"), false);
    }
    m_scheduler.flags.WebUsed = quintel.readBool(QStringLiteral("web"), QStringLiteral("Used"), false);
    trace(QStringLiteral("Web Settings Read"));

    IniFile global = m_paths.globalIni();
    forceDownloadToBiometric = global.readBool(QStringLiteral("Bio"), QStringLiteral("Forced"), true);
    if (!global.readBool(QStringLiteral("Pins"), QStringLiteral("Indian"), false))
        trace(QStringLiteral("Ind Pins"));
    try {
        const auto upgradeTrace = [this](const QString& text) { trace(text); };
        db::RunOneShotUpdateSteps(m_modules, upgradeTrace);
        db::RunStartupChecks(m_modules, upgradeTrace);
    } catch (const Error& error) {
        // The remaining creation steps are skipped; the server runs all the same.
        m_operator->showMessage(Caption, error.message(), Operator::Icon::Error);
        return;
    }
    db::AddActionItem(m_modules, QStringLiteral("No"),
                      QStringLiteral("Pendrel Started at ") + m_clock.now().toDateTimeMinutesText(), 0);
    trace(QStringLiteral("Pgm Started Msg"));
    db::RunAddStaffToPinStep(m_modules);
    trace(QStringLiteral("After Staff To Pin"));
    trace(QStringLiteral("After Tray Icon Tip"));
    CurrentUser = m_paths.CurrentUserName();
    m_userRead = true;
    m_modules.currentUser = CurrentUser;
    // ClockOutDone is set at the first showing, from the day the "At" clock-out last ran.
    payField = m_paths.PayField();
    departmentField = m_paths.DepartmentField();
    readDefaultPayCode();
}

std::optional<int> ServerCore::start()
{
    if (!checkDateFormat())
        return 1;
    IniFile debug = m_paths.debugIni();
    m_tracing = debug.readBool(QStringLiteral("Settings"), QStringLiteral("NewDebug"), false);
    trace(QStringLiteral("Starting"));
    trace(QStringLiteral("1"));
    trace(QStringLiteral("2"));
    if (!checkNetDir())
        return 1;
    trace(QStringLiteral("3"));
    m_pump.pumpEvents();
    trace(QStringLiteral("4"));
    try {
        preparePrivateFolder();
    } catch (const Error& error) {
        m_messages.LogMessage(error.message());
    }
    trace(QStringLiteral("5"));
    // The Paradox table password of the design has no counterpart here; its traces stay.
    trace(QStringLiteral("6"));
    trace(QStringLiteral("1"));
    createDataModules();
    try {
        createMainWindowState();
    } catch (const Error& error) {
        m_operator->showMessage(Caption, error.message(), Operator::Icon::Error);
        if (fatalError)
            fatalError(error.message());
        return 1;
    }
    // What commits of an earlier process left undone when it stopped (their
    // audit records, their action items) is written before any new work.
    m_modules.commitJournal().settleEndedProcesses();
    openDayLists();
    restoreSynchList();
    loadBuzzerPage();
    useDatabaseWriters();
    // A clock or Honour entry naming the site's own files would move them
    // away: refused now, and passed over by every import.
    intake::IntakeReports intakeReports(*m_intake);
    intake::ReportEntriesNamingSiteFiles(m_paths, intakeReports, *m_intake->refused);
    // Settings the server would misread and folders it cannot use are named
    // now (as "pendrel check" names them); the server runs on regardless.
    for (const QList<SiteProblem>& problems : {CheckSettings(m_paths), CheckFolders(m_paths)}) {
        for (const SiteProblem& problem : problems)
            m_messages.LogMessage(problem.text());
    }
    trace(QStringLiteral("11"));
    m_scheduler.firstShowing([this](const QString& text) { trace(text); });
    loadSettingsPage();
    noteStatus(m_status.started(QCoreApplication::applicationPid(),
                                m_options.once ? QStringLiteral("once") : QStringLiteral("service"), m_clock.now()));
    m_scheduler.startTimers();
    m_started = true;
    if (m_shutdownRequested)
        requestShutdown();
    return std::nullopt;
}

bool ServerCore::jobRunning() const
{
    const RunFlags& f = m_scheduler.flags;
    return f.ClockImportRunning || f.SynchBusy || f.AccessRunning || f.BuzzerRunning || f.FixDayRunning ||
           f.ShadowCheckRunning || f.AutoSynchServerRunning || f.DoorModeRunning;
}

void ServerCore::requestShutdown()
{
    m_shutdownRequested = true;
    if (m_closed || m_shuttingDown || !m_started)
        return; // served when the start-up is done
    if (jobRunning()) {
        // A signal arrives wherever a job lets events run; the job finishes first.
        QTimer::singleShot(200, this, [this] { requestShutdown(); });
        return;
    }
    shutDown();
}

// The settings page as loaded at the first showing and by a reload: the
// silent shut-down, the debug switch, the start rounding, the clock and
// Honour lists, and the break settings with the automatic-break list.
void ServerCore::loadSettingsPage()
{
    SilentClose = m_scheduler.settings.silentShutdown;
    m_clocking.debugMode = m_scheduler.settings.debugMode;
    m_access.debugMode = m_scheduler.settings.debugMode;
    m_access.LoadSupervisors();
    try {
        const IniFile quintel = m_paths.quintelIni();
        m_clockLocations = quintel.readRecords(
            QStringLiteral("ClockLocation"),
            {QStringLiteral("Name"), QStringLiteral("Location"), QStringLiteral("ReadYear"), QStringLiteral("Physical")});
        m_honourLocations =
            quintel.readRecords(QStringLiteral("HonourLocation"), {QStringLiteral("Name"), QStringLiteral("Location")});
        m_rounding = engine::ReadStartRoundingSettings(m_paths);
        m_breaks = engine::ReadBreakSettings(m_paths);
    } catch (const Error& error) {
        m_messages.LogMessage(error.message());
    }
}

// The buzzer times and controllers, once the tables are up to date.
void ServerCore::loadBuzzerPage()
{
    try {
        m_buzzers.LoadPage(m_paths.quintelIni());
    } catch (const Error& error) {
        m_messages.LogMessage(error.message());
    }
}

void ServerCore::reloadSettings()
{
    if (m_closed || m_shuttingDown || !m_started)
        return;
    if (jobRunning()) {
        // The running job keeps the settings it started with.
        if (!m_reloadPending) {
            m_reloadPending = true;
            QTimer::singleShot(200, this, [this] {
                m_reloadPending = false;
                reloadSettings();
            });
        }
        return;
    }
    const int clockInterval = m_scheduler.clockTimer().interval();
    m_scheduler.reloadSettings(ServerSettings::load(m_paths.quintelIni()));
    loadSettingsPage();
    loadBuzzerPage(); // "pendrel door buzzer" changes the times and asks for a reload
    QString text = QStringLiteral("Settings reloaded from ") + m_paths.quintelIni().path() + QStringLiteral(" at ") +
                   m_clock.now().toDateTimeText();
    if (m_scheduler.clockTimer().interval() != clockInterval)
        text += QStringLiteral("; the clock timer now runs every %1 minutes").arg(m_scheduler.settings.clockTimeMinutes);
    m_messages.LogMessage(text);
}

void ServerCore::saveEndOfDay()
{
    pendrel::saveEndOfDay(m_paths, m_clock.now(), m_messages,
                          DayLists{m_clockings, m_history, m_dayLists.get(), intake::BookedPositions(m_modules),
                                   saveTestPoint});
}

// The day's rows other runs left in the journal (settled first, a save cut
// short finished) fill the lists; every row the lists show from now on goes
// to the journal.
void ServerCore::openDayLists()
{
    try {
        m_dayLists = std::make_unique<DayListJournal>(m_paths.programFolder());
        m_dayLists->problem = [this](const QString& text) { m_messages.LogMessage(text); };
        const DayListJournal::Contents contents =
            loadDayLists(*m_dayLists, m_messages, intake::BookedPositions(m_modules));
        for (const QStringList& row : contents.clockings)
            m_dayLists->addQuietly(m_clockings, row);
        for (const QStringList& row : contents.history)
            m_dayLists->addQuietly(m_history, row);
        m_dayLists->follow(m_clockings, DayListJournal::List::Clockings);
        m_dayLists->follow(m_history, DayListJournal::List::History);
    } catch (const Error& error) {
        m_messages.LogMessage(error.message() + QStringLiteral(", the day's lists are kept in memory only"));
        m_dayLists.reset();
    }
}

void ServerCore::shutDown()
{
    if (m_closed || m_shuttingDown)
        return;
    m_shuttingDown = true;
    m_messages.LogMessage(QStringLiteral("Menu item - Shut down selected"));
    saveEndOfDay();
    close();
}

bool ServerCore::close()
{
    if (m_closed || m_closing)
        return true;
    if (!SilentClose && !m_operator->askYesNo(Caption, QStringLiteral("Are you sure you wish to Shut Down?"), true)) {
        m_shuttingDown = false;
        return false;
    }
    // Writing the action item lets events run: a signal served there must not close a second time.
    m_closing = true;
    m_shuttingDown = true;
    m_scheduler.stopTimers();
    saveSynchList();
    db::AddActionItem(m_modules, QStringLiteral("No"),
                      QStringLiteral("Pendrel shut down at ") + m_clock.now().toDateTimeMinutesText(), 0);
    m_closed = true;
    noteStatus(m_status.stopped(m_clock.now()));
    trace(QStringLiteral("12"));
    LogOut();
    trace(QStringLiteral("13"));
    m_modules.connections().closeAll();
    // The private folder belongs to this run; a run started by cron every few
    // minutes must not leave one behind each time.
    if (!m_privateFolder.isEmpty())
        QDir().rmdir(m_privateFolder);
    emit finished(0);
    return true;
}

void ServerCore::LogOut()
{
    if (!m_userRead)
        return; // never replace the stored name with one that was not read
    const QString stored = scrambleUserName(CurrentUser);
    try {
        m_paths.kelvraIni().writeString(QStringLiteral("User"), QStringLiteral("UserName"), stored);
        m_paths.kelcentIni().writeString(QStringLiteral("User"), QStringLiteral("UserName"), stored);
    } catch (const Error& error) {
        m_messages.LogMessage(QStringLiteral("Logout Module could not be Loaded. ") + error.message());
    }
}

void ServerCore::setProgress(Progress* progress)
{
    m_progress = progress;
    m_intake->progress = progress;
    if (m_zk)
        m_zk->clockReader().progress = progress;
    if (m_anvizMaster)
        m_anvizMaster->master().progress = progress;
}

void ServerCore::noteStatus(const QString& failure)
{
    if (!failure.isEmpty())
        m_messages.LogMessage(failure);
}

void ServerCore::runOnePass()
{
    m_scheduler.catchUpDayChange();
    noteStatus(m_status.clockTick(m_clock.now()));
    m_scheduler.clockTick();
    if (m_closed)
        return;
    if (!m_shutdownRequested) {
        try {
            noteStatus(m_status.minuteTick(m_clock.now()));
            m_scheduler.minuteTick();
        } catch (const Error& error) {
            m_operator->showMessage(Caption, error.message(), Operator::Icon::Error);
        }
    }
    if (m_closed)
        return;
    SilentClose = true;
    close();
}

void ServerCore::wireJobs()
{
    SchedulerJobs& jobs = m_scheduler.jobs;
    jobs.addActionItem = [this](const QString& actionRequired, const QString& message, int number) {
        db::AddActionItem(m_modules, actionRequired, message, number);
    };
    jobs.endOfDaySave = [this] { saveEndOfDay(); };
    jobs.nameAuditLog = [this] { m_modules.nameAuditLog(); };
    jobs.chooseMessageLogFile = [this] {
        // A run that started today (a --once run catching up the day change)
        // keeps the file it already has.
        if (!m_messages.fileName().startsWith(m_paths.messageLogFolder(m_clock.now())))
            m_messages.chooseFileForDay(m_paths, m_clock.now());
    };
    jobs.reloadBreakList = [this] { m_breaks.breakList = engine::ReloadBreakList(m_paths); };
    jobs.doorModeCheck = [this] { m_doors.CheckDoorModes(); };
    jobs.buzzerTick = [this](DateTime due) { m_buzzers.BuzzerTick(due); };
    jobs.startWritingJob = [this](const QString& job, std::function<void()> run) {
        switch (m_modules.jobGate().startOrWait(job, db::JobGate::Needs::NoOpenTransaction, std::move(run))) {
        case db::JobGate::Start::Now: return JobStart::Now;
        case db::JobGate::Start::Waiting: return JobStart::Waiting;
        case db::JobGate::Start::AlreadyWaiting: break;
        }
        return JobStart::AlreadyWaiting;
    };
    jobs.reopenControllerList = [this] {
        try {
            m_doors.openControllerList();
        } catch (const Error& error) {
            m_messages.LogMessage(error.message());
        }
    };
    m_access.clockings = &m_clockings;
    m_access.forceDownloadToBiometric = &forceDownloadToBiometric;
    m_anvizStaff = std::make_unique<anviz::AnvizStaff>(m_modules, m_pump, m_messages, m_clock, m_paths);
    m_anvizStaff->stopRequested = [this] { return m_shutdownRequested; };
    m_biometric = std::make_unique<access::BiometricAccess>(m_modules, m_messages, m_clock, m_paths);
    m_biometric->zkLink = &m_zk->link();
    m_biometric->fingerprints = &m_zk->fingerprints();
    m_biometric->anvizStaff = m_anvizStaff.get();
    m_biometric->anvizUnits = &m_anviz->units();
    m_access.biometric = m_biometric.get();
    jobs.accessDistribution = [this] { m_access.RunAccessControl(); };
    jobs.forgetHolidayText = [this] { m_access.ForgetHolidayText(); };
    jobs.updateAccessList = [this] { m_access.UpdateIAccessList(); };
    jobs.uploadAccessList = [this] { m_access.UploadIAccess(); };
    jobs.refreshFieldNames = [this] {
        departmentField = m_paths.DepartmentField();
        payField = m_paths.PayField();
    };
    m_zk->wire(jobs);
    // A unit exchange in progress ends as soon as the system asks the server to stop.
    m_zk->unit().stopRequested = [this] { return m_shutdownRequested; };
    m_anvizMaster->wire(jobs);
    m_anvizMaster->master().stopRequested = [this] { return m_shutdownRequested; };
    m_anviz->wire(jobs);
    m_anviz->setStopRequested([this] { return m_shutdownRequested; });
    wireIntakeJobs();
    wireHardwareUnits();
    jobs.processSynchList = [this] { runSynchList(); };
    jobs.autoSynchServer = [this] { runAutoSynchServer(false); };
    // Fixed days: from the last checked minute (kept in Quintel.ini) or the program start.
    jobs.fixDay = [this] {
        engine::FixDayServices services{
            m_modules, m_messages,
            [this](const QString& required, const QString& text, int number) {
                db::AddActionItem(m_modules, required, text, number);
            },
            [this](const QString& employee, DateTime day, DateTime weekDate) {
                db::SiteTemplates templates(m_modules);
                engine::ClockingtoTable(m_modules, engine::LoadOvertimeSchemes(templates), employee, day, weekDate,
                                        synch::SiteRecalcOptions(m_paths, m_paths.PayField()));
            },
            m_heldLocks ? synch::NotesIn(*m_heldLocks) : db::LockNotes{}};
        engine::FixDayJob(services).run(m_clock.now(), LastFixDay);
    };
    // Requested absences, booked on the clock tick and queued on the Synch list.
    jobs.absenceUpdates = [this] {
        engine::RunAbsenceJob(m_clocking, m_heldLocks ? synch::NotesIn(*m_heldLocks) : db::LockNotes{});
    };
    // NCHD rotas queued by the web application, first on the job list when [web] Used.
    jobs.nchdWebImport = [importer = std::make_shared<engine::nchd::NchdWebImport>(m_clocking)] { importer->run(); };
}

bool ServerCore::checkEmployeeEdits() { return runAutoSynchServer(true); }

// One pass of a fresh synch server (empty lists), then its Exit; the
// clock-file import's run and "Check Employee Edits" share it.
bool ServerCore::runAutoSynchServer(bool guardedByAccess)
{
    synch::AutoSynchServer services{m_scheduler.flags, m_messages, m_clock,
                                    [this](const QString& required, const QString& text, int number) {
                                        db::AddActionItem(m_modules, required, text, number);
                                    },
                                    [this] { m_modules.connections().close(db::connection::Employee); },
                                    {}};
    const auto run = [this] {
        synch::SiteSynchServerHost host(m_clocking, &m_clockings, m_heldLocks.get());
        host.traceLine = [this](const QString& text) { trace(text); };
        synch::SynchServer server(host, m_scheduler.flags, m_clock, m_pump,
                                  synch::LoadSynchFiles(synch::SiteSynchServerHost::FileListPath(m_clocking)));
        server.debugMode = m_clocking.debugMode;
        server.start(true);
    };
    return guardedByAccess ? synch::CheckEmployeeEdits(services, run) : synch::RunSynchServerOnce(services, run);
}

// At start-up the record locks a run that ended before removing them left
// behind are removed, so are the marks of absence requests it deleted, and the days the last run left queued are queued
// again with their marks: the marks of the last run are erased at creation,
// so only the days that really wait are marked.
void ServerCore::restoreSynchList()
{
    m_heldLocks = std::make_unique<synch::HeldLocks>(m_paths.programFolder() + QStringLiteral("HeldLocks.ini"));
    try {
        for (const QString& problem : synch::ReleaseHeldLocks(m_modules, *m_heldLocks, db::WorkWeekLock))
            m_messages.LogMessage(problem);
    } catch (const Error& error) {
        m_messages.LogMessage(error.message());
    }
    try {
        if (const int forgotten = engine::ForgetStrayAbsenceMarks(m_modules))
            m_messages.LogMessage(QStringLiteral("Forgot %1 mark(s) of absence requests booked and deleted by a run "
                                                 "that ended before forgetting them")
                                      .arg(forgotten));
    } catch (const Error& error) {
        m_messages.LogMessage(error.message());
    }
    try {
        QStringList problems;
        const std::vector<synch::SynchEntry> saved = synch::LoadSynchList(m_paths.quintelIni(), problems);
        for (const QString& problem : problems)
            m_messages.LogMessage(QStringLiteral("A saved Synch entry was left out: ") + problem);
        std::vector<synch::SynchEntry> entries = synch::EntriesOfList(m_synchList, problems);
        for (const synch::SynchEntry& entry : saved)
            synch::AddSynchEntry(entries, entry);
        synch::ShowEntries(m_synchList, entries);
        m_synchListRestored = true;
        takeSynchInbox();
        entries = synch::EntriesOfList(m_synchList, problems);
        IniFile marks = m_paths.sharedIni(QStringLiteral("SynchList.ini"));
        for (const synch::SynchEntry& entry : entries)
            marks.writeString(synch::SynchMarksSection, entry.staffNo, QStringLiteral("1"));
        m_synchListRestored = true;
    } catch (const Error& error) {
        // The saved list stays as it is for the next start.
        m_messages.LogMessage(error.message() + QStringLiteral(", the saved Synch list was not loaded"));
    }
}

// The queued days recalculated one at a time under the employee's record
// lock; what waits (a client's lock, a database that does not open, a
// conflict) stays queued and is saved for a restart.
void ServerCore::runSynchList()
{
    if (!m_heldLocks || !m_synchListRestored)
        return;
    takeSynchInbox();
    QStringList problems;
    std::vector<synch::SynchEntry> entries = synch::EntriesOfList(m_synchList, problems);
    for (const QString& problem : problems)
        m_messages.LogMessage(problem);
    if (entries.empty())
        return;
    const std::vector<synch::SynchEntry> before = entries;
    try {
        synch::SiteSynchRunOptions options;
        options.payField = payField;
        options.debugMode = m_scheduler.settings.debugMode;
        options.trace = [this](const QString& text) { trace(text); };
        options.progress = m_progress;
        const synch::SynchRunResult run =
            synch::RunSiteSynchList(m_modules, *m_heldLocks, entries, m_scheduler.flags.SynchBusy, options);
        if (!run.errorText.isEmpty())
            m_messages.LogMessage(run.errorText);
        m_scheduler.synchDataLabel = synch::LastRunLabel + u' ' + run.finishedAt.toDateTimeText();
        emit m_scheduler.labelsChanged();
    } catch (const Error& error) {
        m_messages.LogMessage(error.message());
    }
    // Days queued while the run let events through are kept.
    for (const synch::SynchEntry& entry : synch::EntriesOfList(m_synchList, problems))
        if (std::find(before.begin(), before.end(), entry) == before.end())
            synch::AddSynchEntry(entries, entry);
    synch::ShowEntries(m_synchList, entries);
}

// The days another process queued (a recovery beside the running server)
// join the Synch list; they leave the inbox only once the list holding them
// is saved.
void ServerCore::takeSynchInbox()
{
    QStringList problems;
    try {
        synch::TakeSynchInbox(synch::SynchInboxPath(m_paths), problems,
                              [this](const std::vector<synch::SynchEntry>& taken) {
                                  QStringList listProblems;
                                  std::vector<synch::SynchEntry> entries = synch::EntriesOfList(m_synchList, listProblems);
                                  for (const synch::SynchEntry& entry : taken)
                                      synch::AddSynchEntry(entries, entry);
                                  IniFile quintel = m_paths.quintelIni();
                                  synch::SaveSynchList(quintel, entries);
                                  synch::ShowEntries(m_synchList, entries);
                                  // One write of the marks for all of them.
                                  m_paths.sharedIni(QStringLiteral("SynchList.ini")).update([&](IniDocument& document) {
                                      for (const synch::SynchEntry& entry : taken)
                                          document.setValue(synch::SynchMarksSection, entry.staffNo, QStringLiteral("1"));
                                  });
                              });
    } catch (const Error& error) {
        m_messages.LogMessage(error.message() + QStringLiteral(", the days queued by other processes wait"));
    }
    for (const QString& problem : problems)
        m_messages.LogMessage(QStringLiteral("A queued day was left out: ") + problem);
}

// "Recover": the synch list and the clock timer stay away while the
// recovery works; the days it queued are recalculated after it. An error
// escaping it is logged; the flags and the timer come back in any case.
bool ServerCore::runRecover(const std::function<void()>& recovery)
{
    bool& busy = m_scheduler.flags.SynchBusy;
    const bool wasBusy = busy;
    busy = true;
    m_scheduler.clockTimer().setEnabled(false);
    bool ok = true;
    try {
        recovery();
        runSynchList();
    } catch (const Error& error) {
        ok = false;
        m_messages.LogMessage(error.message() + QStringLiteral("A problem occured with the recover"));
    } catch (const std::exception& error) {
        ok = false;
        m_messages.LogMessage(QString::fromLocal8Bit(error.what()) + QStringLiteral("A problem occured with the recover"));
    }
    if (!m_closed)
        m_scheduler.clockTimer().setEnabled(m_scheduler.settings.clockDataCheck);
    busy = wasBusy;
    return ok;
}

db::LockNotes ServerCore::recordLockNotes() { return m_heldLocks ? synch::NotesIn(*m_heldLocks) : db::LockNotes{}; }

// The pending days go where the next start finds them.
void ServerCore::saveSynchList(const std::vector<engine::SynchEntry>& aboutToQueue)
{
    if (!m_synchListRestored)
        return; // a list never loaded must not replace the saved one
    try {
        QStringList problems;
        IniFile quintel = m_paths.quintelIni();
        std::vector<synch::SynchEntry> entries = synch::EntriesOfList(m_synchList, problems);
        // The days queued already are looked up by key: a long import saves
        // the list before each commit, and a walk of the list for every new
        // day would grow with the square of the list.
        QSet<QString> queued;
        const auto key = [](const QString& staffNo, DateTime date) {
            return staffNo + u'\n' + QString::number(date.wholeDays());
        };
        for (const synch::SynchEntry& entry : entries)
            queued.insert(key(entry.staffNo, entry.date));
        for (const engine::SynchEntry& day : aboutToQueue) {
            if (!queued.contains(key(day.employee, day.date))) {
                queued.insert(key(day.employee, day.date));
                entries.push_back(synch::SynchEntry{day.employee, day.date, day.weekDate});
            }
        }
        synch::SaveSynchList(quintel, entries);
        for (const QString& problem : problems)
            m_messages.LogMessage(problem);
    } catch (const Error& error) {
        m_messages.LogMessage(error.message() + QStringLiteral(", the Synch list was not saved"));
    }
}

// The clocking writer over the site's databases books what the clock files,
// the customer exports, the controller logins and the Honour files bring,
// unless a caller gave writers of its own.
void ServerCore::useDatabaseWriters()
{
    if (m_clockingWriter)
        return;
    m_databaseWriter = std::make_unique<intake::DatabaseClockingWriter>(m_clocking, m_clockings);
    m_databaseWriter->dayLists = m_dayLists.get();
    m_clockingWriter = m_databaseWriter.get();
    if (!m_honourWriter)
        m_honourWriter = m_databaseWriter.get();
}

void ServerCore::setIntakeWriters(intake::ClockingWriter* clockings, intake::HonourWriter* honour)
{
    m_clockingWriter = clockings;
    m_honourWriter = honour;
}

// The clock files, the customer's export files and the Honour files of the
// clock-file import. One clock-file import serves a cycle, so the customer
// files know which converted lines still wait.
void ServerCore::wireIntakeJobs()
{
    m_intake = std::make_unique<intake::IntakeServices>(intake::IntakeServices{
        m_paths, m_clock, m_pump, m_messages, *m_operator,
        [this](const QString& actionRequired, const QString& message, int number) {
            db::AddActionItem(m_modules, actionRequired, message, number);
        },
        [this] { return m_scheduler.settings.debugMode; }});
    SchedulerJobs& jobs = m_scheduler.jobs;
    jobs.clockFiles = [this] {
        m_clockFileImport.reset();
        if (!m_clockingWriter)
            return;
        if (m_databaseWriter)
            m_databaseWriter->debugMode = m_scheduler.settings.debugMode;
        m_clockFileImport = std::make_unique<intake::ClockFileImport>(*m_intake, *m_clockingWriter);
        m_clockFileImport->RunClockFiles();
    };
    jobs.customerFiles = [this] {
        m_customerFilesEndedCycle = false;
        if (!m_clockingWriter)
            return;
        if (!m_clockFileImport)
            m_clockFileImport = std::make_unique<intake::ClockFileImport>(*m_intake, *m_clockingWriter);
        m_customerFilesEndedCycle = intake::CustomerImport(*m_intake, *m_clockFileImport).RunQrxImport();
    };
    jobs.controllerLogins = [this] {
        if (!m_databaseWriter)
            return;
        m_databaseWriter->debugMode = m_scheduler.settings.debugMode;
        intake::ControllerLoginImport(m_modules, m_messages, m_clock, *m_databaseWriter).ProcessControllerLogins();
    };
    jobs.customerFilesEndedCycle = [this] { return std::exchange(m_customerFilesEndedCycle, false); };
    // The automatic clock-out books through the site's own writer, like the clock files.
    const auto clockOut = [this](const std::function<void(intake::AutoClockOut&)>& run) {
        if (!m_databaseWriter)
            return;
        m_databaseWriter->debugMode = m_scheduler.settings.debugMode;
        intake::AutoClockOut job({m_modules, m_messages, m_clock, *m_operator,
                                  [this](const QString& required, const QString& text, int number) {
                                      db::AddActionItem(m_modules, required, text, number);
                                  },
                                  *m_databaseWriter, [this] { runSynchList(); }, m_scheduler.settings.signOutExpected});
        run(job);
        m_scheduler.clockOutLabel = job.lastRunLabel;
        emit m_scheduler.labelsChanged();
    };
    jobs.clockOutEveryone = [clockOut](DateTime at) { clockOut([at](intake::AutoClockOut& job) { job.ClockOutAt(at); }); };
    jobs.clockOutAfter = [clockOut](int hours) {
        clockOut([hours](intake::AutoClockOut& job) { job.ClockOutAfter(hours); });
    };
    jobs.honourFiles = [this] {
        if (!m_honourWriter)
            return;
        intake::HonourImport(*m_intake, *m_honourWriter)
            .ReadHonourFiles(m_scheduler.flags.SynchBusy, m_scheduler.honourDataLabel);
        emit m_scheduler.labelsChanged();
    };
}

// The hardware units: their clockings are collected into their clock files
// just before the clock files are read, so the same cycle books them; their
// clocks are set by the daily synch.
void ServerCore::wireHardwareUnits()
{
    m_hardwareUnits = std::make_unique<intake::HardwareUnits>(m_paths, m_clock, m_messages);
    SchedulerJobs& jobs = m_scheduler.jobs;
    jobs.hardwareUnits = [this] { m_hardwareUnits->CaptureUnits(); };
    jobs.synchHardwareTimes = [this] { m_hardwareUnits->SetUnitClocks(&m_scheduler.clockTimer()); };
}

} // namespace pendrel
