/*
 * Exercises the server core end to end on a demo database site, with a fake clock, virtual timers,
 * a scripted event pump and recording versions of the operator dialogs and the system event log.
 * makeCore binds each new core to that shared fixture state: fatal texts go into a list, and the
 * finished signal stores the exit code. Each test then drives start(), timer advances,
 * reloadSettings(), close(), shutDown(), requestShutdown() or runRecover(). It then checks the
 * databases, the settings files, the day folders and the message log. Several tests start more
 * than one core on the same site to check what one run leaves for the next.
 */
#include "app/Error.h"
#include "app/EventLog.h"
#include "app/IniFile.h"
#include "db/Connections.h"
#include "db/EmployeeDatabases.h"
#include "db/RecordLocks.h"
#include "intake/IntakeFixture.h"
#include "intake/RecoverEvents.h"
#include "engine/Templates.h"
#include "server/ServerCore.h"
#include "synch/HeldLocks.h"
#include "synch/SynchInbox.h"
#include "synch/SynchList.h"
#include "support/DbSite.h"
#include "support/RecordingEventLog.h"
#include "support/VirtualTimers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <memory>

using namespace pendrel;
using namespace pendrel::testing;

namespace {

// Builds a DateTime from calendar fields. The optional result is dereferenced directly, so callers
// pass only valid dates.
DateTime at(int y, int m, int d, int h, int n) { return *DateTime::fromDateAndTime(y, m, d, h, n); }

// A server core on a demo site, with its own clock and timers.
class ServerCoreTest : public ::testing::Test {
protected:
    // Both site folders point at the site root. The default short date format is dd/mm/yyyy, the
    // one start() accepts. Any other format is refused, as a test below shows.
    std::unique_ptr<ServerCore> makeCore(const QString& dateFormat = QStringLiteral("dd/mm/yyyy"))
    {
        ServerCore::Options options;
        options.folders = SiteFolders{site.site.root(), site.site.root()};
        options.shortDateFormat = dateFormat;
        auto core = std::make_unique<ServerCore>(options, clock, pump, eventLog, timers, &operatorInterface);
        // Fatal texts are collected rather than shown, so a test can check both how many there
        // were and their wording.
        core->fatalError = [this](const QString& text) { fatal << text; };
        // exitCode keeps -1 until the core emits finished. Tests read -1 as "still running".
        QObject::connect(core.get(), &ServerCore::finished, [this](int code) { exitCode = code; });
        return core;
    }
    // Counts rows in the central ACTITEMS table whose message begins with the given prefix. The
    // message is cast to a 200-character string before matching, so only its first 200 characters
    // take part.
    int actionItems(const QString& startingWith)
    {
        return site.scalar(db::connection::Central,
                           QStringLiteral("select count(*) from ACTITEMS where cast(MMESSAGE as varchar(200)) "
                                          "starting with ?"),
                           {startingWith})
            .toInt();
    }
    // Resolves a path relative to the demo site root.
    QString path(const QString& relative) const { return site.site.path(relative); }

    DbSite site{true};
    // The clock starts at 09:00 on 5 March 2024. The expected paths depend on this date: log
    // folders such as logs/2024/03/05 and day folders such as shared/timedata/05032024.
    FakeClock clock{at(2024, 3, 5, 9, 0)};
    // The timers run off the fake clock. advanceTo and advanceMinutes move time forward and fire
    // whatever timers fall due on the way.
    VirtualTimers timers{clock};
    ScriptedEventPump pump;
    RecordingOperator operatorInterface;
    RecordingEventLog eventLog;
    QStringList fatal;
    // Stays -1 until a core reports that it finished, so 0 means a finished run.
    int exitCode = -1;
};

} // namespace

// A normal start writes its log and its action item, loads the operator and pay code, shows the
// main window, starts the minute timer and takes a private folder.
TEST_F(ServerCoreTest, StartsUpAndRecordsItsStart)
{
    auto core = makeCore();
    // start() returns an empty optional on success and an exit code on refusal. The fatal texts
    // are printed if it fails.
    ASSERT_FALSE(core->start().has_value()) << fatal.join(u'\n').toStdString();
    // The first run of the day logs into 0.log in the folder for year, month and day.
    EXPECT_EQ(core->messages().fileName(), path(QStringLiteral("logs/2024/03/05/0.log")));
    // The start time in the action item follows the dd/mm/yyyy format given to the core.
    EXPECT_EQ(actionItems(QStringLiteral("Pendrel Started at 05/03/2024 09:00")), 1);
    EXPECT_EQ(core->CurrentUser, QStringLiteral("admin"));
    EXPECT_FALSE(core->defaultPayCode.isEmpty());
    EXPECT_TRUE(core->scheduler().flags.MainShown);
    EXPECT_TRUE(core->scheduler().minuteTimer().isEnabled());
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("main/Privdir100"))).isDir());
    EXPECT_EQ(operatorInterface.shown.filter(QStringLiteral("version 6.0.0.63")).size(), 1) << "the version notice, once";
    // A second core on the same site also starts, but the shown list still holds a single version
    // notice. The notice is therefore not repeated on later runs.
    auto second = makeCore();
    ASSERT_FALSE(second->start().has_value());
    EXPECT_EQ(operatorInterface.shown.filter(QStringLiteral("version 6.0.0.63")).size(), 1);
}

// The folders numbered 100 and 101 each hold a lock.net file before start. Both are gone
// afterwards, and the core takes folder 102. The debug settings then record 103 as lastpriv, one
// past the folder taken.
TEST_F(ServerCoreTest, TakesTheFirstFreePrivateFolder)
{
    site.site.writeFile(QStringLiteral("main/Privdir100/lock.net"), "x");
    site.site.writeFile(QStringLiteral("main/Privdir101/lock.net"), "x");
    auto core = makeCore();
    ASSERT_FALSE(core->start().has_value());
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("main/Privdir100"))));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("main/Privdir101"))));
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("main/Privdir102"))).isDir());
    EXPECT_EQ(site.paths().debugIni().readInteger(QStringLiteral("Settings"), QStringLiteral("lastpriv"), 0), 103);
}

// Marks five Update steps as pending and turns on debug tracing. It then starts a first core,
// shuts it down and starts a second one.
TEST_F(ServerCoreTest, RunsTheOneShotStepsOnTheFirstStartOnly)
{
    IniFile global = site.paths().globalIni();
    for (const char* key : {"7", "8", "10", "11", "12"})
        global.writeBool(QStringLiteral("Update"), QString::fromLatin1(key), true);
    site.paths().debugIni().writeBool(QStringLiteral("Settings"), QStringLiteral("NewDebug"), true);
    auto first = makeCore();
    ASSERT_FALSE(first->start().has_value());
    first->shutDown();
    auto second = makeCore();
    ASSERT_FALSE(second->start().has_value());

    QStringList traces;
    const IniFile debug = site.paths().debugIni();
    // Trace messages live in debug-settings sections named 0 up to lastused minus one, each under
    // the Message key.
    const int used = debug.readInteger(QStringLiteral("settings"), QStringLiteral("lastused"), 0);
    for (int i = 0; i < used; ++i)
        traces << debug.readString(QString::number(i), QStringLiteral("Message"));
    // The creation trace of step 7 appears once while its read trace appears twice. This shows
    // step 7 ran only on the first start, while both starts were traced.
    EXPECT_EQ(traces.count(QStringLiteral("Ind After Create New 7")), 1);
    EXPECT_EQ(traces.count(QStringLiteral("Ind Read 7")), 2);
    EXPECT_EQ(traces.count(QStringLiteral("Starting")), 2);
    // Each named start-up marker must appear at least once across the two runs.
    for (const char* marker : {"Creating Main", "Web Settings Read", "Pgm Started Msg", "After Staff To Pin",
                               "Paycode Located", "Showing Main", "After Click Reload", "12", "13"})
        EXPECT_TRUE(traces.contains(QString::fromLatin1(marker))) << marker;
}

// Points the network folder setting at a folder that doesn't exist, so start-up must fail.
TEST_F(ServerCoreTest, RefusesToStartWithoutItsNetworkFolder)
{
    site.paths().quintelIni().writeString(QStringLiteral("BDE"), QStringLiteral("NetDir"), path(QStringLiteral("missing")));
    auto core = makeCore();
    // The refusal returns exit code 1 and produces one fatal text. The operator sees one message,
    // recorded as the title and the text joined by a bar.
    EXPECT_EQ(core->start(), 1);
    ASSERT_EQ(fatal.size(), 1);
    EXPECT_TRUE(fatal[0].startsWith(QStringLiteral("NetDir is set incorrectly")));
    EXPECT_EQ(operatorInterface.shown, QStringList{QStringLiteral("Kelvra|NetDir is set incorrectly")});
}

// A core given mm/dd/yyyy refuses to start. Before refusing it makes no log folder and no main
// folder, and it writes no start action item.
TEST_F(ServerCoreTest, RefusesAnotherDateFormatAndWritesNothingElse)
{
    auto core = makeCore(QStringLiteral("mm/dd/yyyy"));
    EXPECT_EQ(core->start(), 1);
    const QString refusal = QStringLiteral("Unable to run as date format is incorrect. Current setting mm/dd/yyyy. Do "
                                           "not attempt to correct this issue without contacting Tolvex Technical Support");
    EXPECT_EQ(fatal, QStringList{refusal});
    // The same refusal text goes to the system event log, under the product's message title.
    EXPECT_EQ(eventLog.entries, QStringList{QStringLiteral("Tolvex Data Centre|") + refusal});
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("logs"))));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("main"))));
    EXPECT_EQ(actionItems(QStringLiteral("Pendrel Started")), 0);
}

// Starting at 23:50 and moving the timers to 00:05 the next day crosses midnight while the core
// runs.
TEST_F(ServerCoreTest, AtMidnightTheEndOfDayFilesGoToTheNewDay)
{
    clock.set(at(2024, 3, 5, 23, 50));
    auto core = makeCore();
    ASSERT_FALSE(core->start().has_value());
    core->messages().LogMessage(QStringLiteral("a line of the old day"));
    timers.advanceTo(at(2024, 3, 6, 0, 5));
    // End-of-day files go into the new day's folder, named ddmmyyyy. Here that is 06032024 for 6
    // March.
    const QString folder = path(QStringLiteral("shared/timedata/06032024/"));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("Time.htm")));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("History.htm")));
    QFile exceptions(folder + QStringLiteral("exceptions.txt"));
    ASSERT_TRUE(exceptions.open(QIODevice::ReadOnly));
    // The line logged before midnight ends up in the new day folder's exceptions file.
    EXPECT_TRUE(exceptions.readAll().contains("a line of the old day"));
    // After the change, the message log and the audit log both use names for the new day:
    // logs/2024/03/06/0.log and 06032024.tdl.
    EXPECT_EQ(core->messages().fileName(), path(QStringLiteral("logs/2024/03/06/0.log")));
    EXPECT_EQ(core->modules().auditLog().LogFileName(), path(QStringLiteral("shared/timedata/06032024.tdl")));
}

// Shuts down at 17:30 as the menu entry does. The checks cover exit code 0, both timers stopped, a
// shut-down action item with that time, the day's exceptions file, the private folder removed, and
// the operator name stored back.
TEST_F(ServerCoreTest, ShutsDownLikeTheMenuEntry)
{
    auto core = makeCore();
    ASSERT_FALSE(core->start().has_value());
    clock.set(at(2024, 3, 5, 17, 30));
    core->shutDown();
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(core->closed());
    EXPECT_FALSE(core->scheduler().clockTimer().isEnabled());
    EXPECT_FALSE(core->scheduler().minuteTimer().isEnabled());
    EXPECT_EQ(actionItems(QStringLiteral("Pendrel shut down at 05/03/2024 17:30")), 1);
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("shared/timedata/05032024/exceptions.txt"))));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("main/Privdir100")))) << "the run's private folder goes";
    // The stored user name is kept in scrambled form, so it is unscrambled before it is compared.
    EXPECT_EQ(unscrambleUserName(site.paths().kelcentIni().readString(QStringLiteral("User"), QStringLiteral("UserName"))),
              QStringLiteral("admin"));
}

// With SilentMode off, close() asks the operator first. The recording operator's answer field
// decides the reply.
TEST_F(ServerCoreTest, WithoutSilentShutdownTheOperatorIsAsked)
{
    site.paths().quintelIni().writeBool(QStringLiteral("Settings"), QStringLiteral("SilentMode"), false);
    auto core = makeCore();
    ASSERT_FALSE(core->start().has_value());
    operatorInterface.answer = false;
    // A No makes close() return false. The minute timer keeps running and no exit code is set.
    EXPECT_FALSE(core->close());
    EXPECT_EQ(operatorInterface.asked, QStringList{QStringLiteral("Tolvex Data Centre|Are you sure you wish to Shut Down?")});
    EXPECT_TRUE(core->scheduler().minuteTimer().isEnabled()) << "No keeps the server running";
    EXPECT_EQ(exitCode, -1);
    operatorInterface.answer = true;
    // A Yes lets close() return true and finish with exit code 0.
    EXPECT_TRUE(core->close());
    EXPECT_EQ(exitCode, 0);
}

// A shut-down asked for while the clock import flag is set is held back. Once the flag clears, two
// more requests and a shutDown() still produce one closing.
TEST_F(ServerCoreTest, AShutDownAskedForDuringAJobWaitsForItAndRunsOnce)
{
    auto core = makeCore();
    ASSERT_FALSE(core->start().has_value());
    core->scheduler().flags.ClockImportRunning = true; // a signal arrives while the import lets events run
    core->requestShutdown();
    // While ClockImportRunning is set, requestShutdown() leaves the core open.
    EXPECT_FALSE(core->closed());
    core->scheduler().flags.ClockImportRunning = false;
    core->requestShutdown();
    core->requestShutdown(); // a second Ctrl-C
    core->shutDown();
    EXPECT_TRUE(core->closed());
    EXPECT_EQ(exitCode, 0);
    // One shut-down action item shows the core closed only once.
    EXPECT_EQ(actionItems(QStringLiteral("Pendrel shut down at")), 1);
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("shared/timedata/05032024/exceptions.txt"))));
    // No exceptions0.txt beside exceptions.txt shows the end-of-day file was written once.
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("shared/timedata/05032024/exceptions0.txt"))));
}

// A regular file named blocker sits where the shared folder's parent should be, so the shared
// folder can't be created.
TEST_F(ServerCoreTest, ASharedFolderThatCannotBeMadeEndsTheStartUpCleanly)
{
    site.site.writeFile(QStringLiteral("blocker"), "a file");
    IniFile kelvra = site.paths().kelvraIni();
    kelvra.writeString(QStringLiteral("PROGRAM"), QStringLiteral("GlobalSystemDirectory"), path(QStringLiteral("blocker/shared")));
    const QString user = kelvra.readString(QStringLiteral("User"), QStringLiteral("UserName"));
    auto core = makeCore();
    // Start-up returns 1 with at least one fatal text. The stored operator name reads back
    // unchanged.
    EXPECT_EQ(core->start(), 1);
    EXPECT_FALSE(fatal.isEmpty());
    EXPECT_EQ(kelvra.readString(QStringLiteral("User"), QStringLiteral("UserName")), user);
}

// Removes the central database file before start. The core still starts, shows one message under
// the product's title, and later shuts down with exit code 0.
TEST_F(ServerCoreTest, AFailedSchemaCheckKeepsTheStoredOperatorName)
{
    QFile::remove(path(QStringLiteral("data/central/database.fdb")));
    IniFile kelvra = site.paths().kelvraIni();
    const QString user = kelvra.readString(QStringLiteral("User"), QStringLiteral("UserName"));
    auto core = makeCore();
    ASSERT_FALSE(core->start().has_value()) << "the server runs without the remaining creation steps";
    EXPECT_EQ(operatorInterface.shown.filter(QStringLiteral("Tolvex Data Centre|")).size(), 1);
    core->shutDown();
    EXPECT_EQ(exitCode, 0);
    // The stored operator name survives the failed check and the shut-down, and it is not empty.
    EXPECT_EQ(kelvra.readString(QStringLiteral("User"), QStringLiteral("UserName")), user);
    EXPECT_FALSE(user.isEmpty());
}

// The break settings file starts with one break for all templates and days, and start-up loads it.
TEST_F(ServerCoreTest, LoadsTheBreakListAndReloadsItWhenTheClientChangedIt)
{
    IniFile breaks = site.paths().sharedIni(QStringLiteral("Abreak.ini"));
    breaks.saveRecords(QStringLiteral("break"), {QStringLiteral("template"), QStringLiteral("Day"), QStringLiteral("start"),
                                                 QStringLiteral("End")},
                       {{QStringLiteral("ALL"), QStringLiteral("ALL"), QStringLiteral("12:30"), QStringLiteral("13:00")}});
    auto core = makeCore();
    ASSERT_FALSE(core->start().has_value());
    EXPECT_EQ(core->breakSettings().breakList.size(), 1);
    // A second break is written without the Updated mark, so the next tick must keep the old list.
    breaks.saveRecords(QStringLiteral("break"), {QStringLiteral("template"), QStringLiteral("Day"), QStringLiteral("start"),
                                                 QStringLiteral("End")},
                       {{QStringLiteral("ALL"), QStringLiteral("ALL"), QStringLiteral("12:30"), QStringLiteral("13:00")},
                        {QStringLiteral("ALL"), QStringLiteral("FRIDAY"), QStringLiteral("16:00"), QStringLiteral("16:15")}});
    timers.advanceMinutes(5); // a clock tick without the Updated mark keeps the list
    EXPECT_EQ(core->breakSettings().breakList.size(), 1);
    // Setting Updated makes the following tick reload the file, which now holds two breaks.
    breaks.writeBool(QStringLiteral("Settings"), QStringLiteral("Updated"), true);
    timers.advanceMinutes(5);
    EXPECT_EQ(core->breakSettings().breakList.size(), 2);
    // Reading with a default of true proves the mark was written back as false, not just left
    // missing.
    EXPECT_FALSE(breaks.readBool(QStringLiteral("Settings"), QStringLiteral("Updated"), true));
}

// SilentMode is off, yet the shutdown/on setting closes the core at the next minute tick with exit
// code 0 and without asking.
TEST_F(ServerCoreTest, TheAutomaticShutDownClosesWithoutAQuestion)
{
    site.paths().quintelIni().writeBool(QStringLiteral("Settings"), QStringLiteral("SilentMode"), false);
    auto core = makeCore();
    ASSERT_FALSE(core->start().has_value());
    site.paths().quintelIni().writeBool(QStringLiteral("shutdown"), QStringLiteral("on"), true);
    timers.advanceMinutes(1);
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(operatorInterface.asked.isEmpty());
}

// A clock tick takes the clock files and the Honour files through the
// writers the core was given; without writers they stay where they are.
TEST_F(ServerCoreTest, AClockTickHandsClockFilesAndHonourFilesToTheWriters)
{
    // Maps every logon name to staff 1001 in EMP1 and records each logon as "staffNo time date".
    // Every Honour event is reported as booked.
    class HonourLogins final : public intake::HonourWriter {
    public:
        QStringList LookupLogonStaffNo(const QString&) override { return {QStringLiteral("1001")}; }
        QString LookupEmployeeDatabase(const QString&) override { return QStringLiteral("EMP1"); }
        intake::HonourLogonOutcome WriteHonourLogon(const intake::HonourLogon& logon, const intake::SourcePosition&) override
        {
            logons << logon.staffNo + u' ' + logon.time.toTimeDateText();
            return {};
        }
        intake::WriteOutcome WriteHonourEvent(const intake::HonourEvent&, const intake::SourcePosition&) override
        {
            return intake::WriteOutcome::booked();
        }
        QStringList logons;
    };
    IniFile quintel = site.paths().quintelIni();
    // One clock location named Gate reads a file under clocks/. One Honour location reads
    // desk.dat. ClockDataCheck turns the clock-file import on.
    quintel.saveRecords(QStringLiteral("ClockLocation"),
                        {QStringLiteral("Name"), QStringLiteral("Location"), QStringLiteral("ReadYear"), QStringLiteral("Physical")},
                        {{QStringLiteral("Gate"), path(QStringLiteral("clocks/GATE.DAT")), QStringLiteral("False"),
                          QStringLiteral("False")}});
    quintel.saveRecords(QStringLiteral("HonourLocation"), {QStringLiteral("Name"), QStringLiteral("Location")},
                        {{QStringLiteral("Desk"), path(QStringLiteral("honour/desk.dat"))}});
    quintel.writeBool(QStringLiteral("Settings"), QStringLiteral("ClockDataCheck"), true);
    site.site.writeFile(QStringLiteral("clocks/GATE.DAT"), "I0503202408150100001001\r\n");
    site.site.writeFile(QStringLiteral("honour/desk.dat"), "[jsmith %-% 050320240830]\nLogon=1\n");
    auto core = makeCore();
    ASSERT_FALSE(core->start().has_value());

    // The first tick runs with no writers set, so the clock file stays where it is.
    timers.advanceMinutes(5);
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("clocks/GATE.DAT")))) << "no writer: the file stays";

    RecordingClockingWriter clockings;
    HonourLogins honour;
    // Once the writers are set, the next tick books the clock file's single line, removes the file
    // and passes the Honour logon on.
    core->setIntakeWriters(&clockings, &honour);
    timers.advanceMinutes(5);
    ASSERT_EQ(clockings.bookings.size(), 1u);
    EXPECT_EQ(clockings.bookings[0].clocking.location, QStringLiteral("Gate"));
    // The staff number arrives zero-padded to eight digits.
    EXPECT_EQ(clockings.bookings[0].clocking.fields.staffNo, QStringLiteral("00001001"));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("clocks/GATE.DAT"))));
    EXPECT_EQ(honour.logons, QStringList{QStringLiteral("1001 08:30 05/03/2024")});
    // The tick also updates the Honour label with the time of its check.
    EXPECT_TRUE(core->scheduler().honourDataLabel.startsWith(QStringLiteral("The Honour data was last checked on ")));
}

TEST_F(ServerCoreTest, ADayLogFolderWhereNoFileCanBeMadeIsReportedAndTheServerRuns)
{
    // Links the day's log folder to /proc, where no file can be created, so the log file can't be
    // opened.
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("logs/2024/03"))));
    ASSERT_TRUE(QFile::link(QStringLiteral("/proc"), path(QStringLiteral("logs/2024/03/05")))); // nothing can be made there
    auto core = makeCore();
    QStringList reported;
    // The problem handler is set before start() so the report made during start-up is caught.
    core->problemReport = [&](const QString& text) { reported << text; };
    ASSERT_FALSE(core->start().has_value());
    ASSERT_EQ(reported.size(), 1);
    // A single report names the day folder, and the same text goes to the system event log under
    // the product's title.
    EXPECT_TRUE(reported[0].contains(path(QStringLiteral("logs/2024/03/05/")))) << reported[0].toStdString();
    EXPECT_EQ(eventLog.entries, QStringList{QStringLiteral("Tolvex Data Centre|") + reported[0]});
    timers.advanceMinutes(10);
    // Ten more minutes of ticks bring no further report. The problem is reported once, not on
    // every logged line.
    EXPECT_EQ(reported.size(), 1) << "once, not at every line";
    EXPECT_TRUE(core->messages().lines().contains(QStringLiteral("Fp clocks skips"))) << "kept in memory";
    // With no job running, requestShutdown() closes the core at once with exit code 0.
    core->requestShutdown();
    EXPECT_TRUE(core->closed());
    EXPECT_EQ(exitCode, 0);
}

// Runs from cron: each keeps its lines in its own log file and writes no
// end-of-day files, except the first run of a new day, which runs the day change.
TEST_F(ServerCoreTest, RunsForCronKeepTheirLogsAndChangeTheDayOnce)
{
    // Each pass runs as a cron job would. It sets the clock, starts a fresh core and runs one
    // pass, which leaves the core closed. It returns the log file that pass used.
    const auto pass = [&](DateTime when) {
        clock.set(when);
        auto core = makeCore();
        EXPECT_FALSE(core->start().has_value());
        core->runOnePass();
        EXPECT_TRUE(core->closed());
        return core->messages().fileName();
    };
    const QString first = pass(at(2024, 3, 5, 9, 0));
    const QString second = pass(at(2024, 3, 5, 9, 5));
    // Two runs on the same day get numbered log files, 0.log and then 1.log.
    EXPECT_EQ(first, path(QStringLiteral("logs/2024/03/05/0.log")));
    EXPECT_EQ(second, path(QStringLiteral("logs/2024/03/05/1.log")));
    for (const QString& file : {first, second}) {
        QFile log(file);
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        const QByteArray text = log.readAll();
        EXPECT_TRUE(text.contains("Fp clocks skips")) << file.toStdString();
        EXPECT_FALSE(text.contains("Shut down selected")) << "no menu shut-down";
    }
    // Neither same-day run writes the day's exceptions file or Time.htm.
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("shared/timedata/05032024/exceptions.txt"))));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("shared/timedata/05032024/Time.htm"))));
    EXPECT_EQ(exitCode, 0);

    // The first run on 6 March starts that day's numbering again at 0.log.
    EXPECT_EQ(pass(at(2024, 3, 6, 9, 0)), path(QStringLiteral("logs/2024/03/06/0.log")));
    pass(at(2024, 3, 6, 9, 5));
    const QString nextDay = path(QStringLiteral("shared/timedata/06032024/"));
    // After the two 6 March passes, the new day's folder holds exceptions.txt and Time.htm but no
    // exceptions0.txt. The day change therefore ran exactly once.
    EXPECT_TRUE(QFileInfo::exists(nextDay + QStringLiteral("exceptions.txt"))) << "the day change ran";
    EXPECT_TRUE(QFileInfo::exists(nextDay + QStringLiteral("Time.htm")));
    EXPECT_FALSE(QFileInfo::exists(nextDay + QStringLiteral("exceptions0.txt"))) << "once";
    // The two 6 March passes left two log files in that day's folder.
    EXPECT_EQ(QDir(path(QStringLiteral("logs/2024/03/06"))).entryList(QDir::Files).size(), 2) << "a file per run";
}

TEST_F(ServerCoreTest, APayCodeTableThatCannotBeReadIsLogged)
{
    // Dropping the pay code table makes the default pay code unreadable, while the start itself
    // still succeeds.
    site.exec(db::connection::Personnel, QStringLiteral("drop table tpaycode"));
    auto core = makeCore();
    ASSERT_FALSE(core->start().has_value());
    EXPECT_TRUE(core->defaultPayCode.isEmpty());
    // Exactly one log line carries the pay code suffix, and it names the missing table.
    const QStringList lines = core->messages().lines().filter(QStringLiteral(", unable to read the default pay code"));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("TPAYCODE"), Qt::CaseInsensitive)) << lines[0].toStdString();
}

TEST_F(ServerCoreTest, TracesEveryStartUpStepAndTheWebDatabaseOnlyWhenUsed)
{
    site.paths().debugIni().writeBool(QStringLiteral("Settings"), QStringLiteral("NewDebug"), true);
    // Clears lastused before each start, so the trace slots read back begin with that start's own
    // traces, as the ordered prefix check below expects.
    const auto startTraces = [&] {
        site.paths().debugIni().deleteKey(QStringLiteral("settings"), QStringLiteral("lastused"));
        auto core = makeCore();
        EXPECT_FALSE(core->start().has_value());
        QStringList traces;
        const IniFile debug = site.paths().debugIni();
        const int used = debug.readInteger(QStringLiteral("settings"), QStringLiteral("lastused"), 0);
        for (int i = 0; i < used; ++i)
            traces << debug.readString(QString::number(i), QStringLiteral("Message"));
        return traces;
    };
    // Debug.ini keeps values trimmed: "Global4 " reads back as "Global4".
    site.paths().quintelIni().writeBool(QStringLiteral("web"), QStringLiteral("Used"), false);
    // With the web database unused, the start-up traces begin with the fixed step sequence below.
    QStringList traces = startTraces();
    const QStringList steps{QStringLiteral("Starting"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                            QStringLiteral("4"),        QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("1"),
                            QStringLiteral("Global1")};
    EXPECT_EQ(traces.mid(0, steps.size()), steps);
    // Global4 is traced only when the web database is opened. Global5 follows in either case.
    EXPECT_FALSE(traces.contains(QStringLiteral("Global4"))) << "no web database";
    EXPECT_TRUE(traces.contains(QStringLiteral("Global5")));

    // Turns the web database on with its folder, so the next start traces Global4 directly before
    // Global5.
    site.paths().quintelIni().writeBool(QStringLiteral("web"), QStringLiteral("Used"), true);
    site.paths().quintelIni().writeString(QStringLiteral("web"), QStringLiteral("webFile"), path(QStringLiteral("data/web/")));
    traces = startTraces();
    const auto global4 = traces.indexOf(QStringLiteral("Global4"));
    ASSERT_GE(global4, 0);
    EXPECT_EQ(traces.value(global4 + 1), QStringLiteral("Global5"));
}

TEST_F(ServerCoreTest, AReloadTakesTheNewSettingsAndRestartsOnlyTheTimersThatChanged)
{
    // The synch time is set to 23:30, well after the times this test reaches.
    site.paths().quintelIni().writeString(QStringLiteral("Settings"), QStringLiteral("synchTime"), QStringLiteral("23:30:00"));
    auto core = makeCore();
    ASSERT_FALSE(core->start().has_value());
    auto* clockTimer = timers.find(QStringLiteral("clock"));
    // The clock timer starts at 5 × 60,000 ms, which is five minutes.
    ASSERT_EQ(clockTimer->interval(), 5 * 60'000);
    timers.advanceMinutes(3);
    // A reload at 09:03 with nothing changed keeps the tick due at 09:05. That tick is the first
    // firing.
    core->reloadSettings(); // nothing changed: the tick due at 09:05 stays
    timers.advanceTo(at(2024, 3, 5, 9, 5));
    EXPECT_EQ(clockTimer->fired, 1);

    IniFile quintel = site.paths().quintelIni();
    // Changes the clock period to 20 minutes and switches off silent shutdown. It also turns on
    // debug mode and rounding, and replaces the clock locations with one.
    quintel.writeInteger(QStringLiteral("Settings"), QStringLiteral("clockTime"), 20);
    quintel.writeBool(QStringLiteral("Settings"), QStringLiteral("SilentMode"), false);
    quintel.writeBool(QStringLiteral("Settings"), QStringLiteral("Debug"), true);
    quintel.writeBool(QStringLiteral("Settings"), QStringLiteral("Round"), true);
    quintel.saveRecords(QStringLiteral("ClockLocation"), {QStringLiteral("Name"), QStringLiteral("Location")},
                        {{QStringLiteral("Front door"), path(QStringLiteral("clocks/front/"))}});
    timers.advanceTo(at(2024, 3, 5, 9, 7));
    // The reload at 09:07 restarts the clock timer with 20 × 60,000 ms. It also copies the other
    // changed settings into the core and logs a line with the settings file path and the new
    // period.
    core->reloadSettings();
    EXPECT_EQ(clockTimer->interval(), 20 * 60'000);
    EXPECT_FALSE(core->SilentClose);
    EXPECT_TRUE(core->clockingContext().debugMode);
    EXPECT_TRUE(core->startRounding().round);
    ASSERT_EQ(core->clockLocations().size(), 1);
    EXPECT_EQ(core->clockLocations()[0].value(0), QStringLiteral("Front door"));
    EXPECT_EQ(core->messages().lines().last(),
              QStringLiteral("Settings reloaded from ") + path(QStringLiteral("Quintel.ini")) +
                  QStringLiteral(" at 05/03/2024 09:07:00; the clock timer now runs every 20 minutes"));
    timers.advanceTo(at(2024, 3, 5, 9, 26));
    // The timer restarted at 09:07 with a 20-minute period, so its next tick is due at 09:27. At
    // 09:26 the count is still 1, and by 09:28 it is 2.
    EXPECT_EQ(clockTimer->fired, 1) << "restarted at 09:07 with 20 minutes";
    timers.advanceTo(at(2024, 3, 5, 9, 28));
    EXPECT_EQ(clockTimer->fired, 2);
}

TEST_F(ServerCoreTest, ASignalServedWhileClosingDoesNotCloseTwice)
{
    auto core = makeCore();
    ASSERT_FALSE(core->start().has_value());
    // The pump hook calls requestShutdown() while close() is running. The result must still be one
    // shut-down action item and no menu-item log line.
    pump.onNextPump([&] { core->requestShutdown(); }); // SIGTERM while the shut-down item is written
    EXPECT_TRUE(core->close());
    EXPECT_EQ(actionItems(QStringLiteral("Pendrel shut down at")), 1);
    EXPECT_FALSE(core->messages().lines().contains(QStringLiteral("Menu item - Shut down selected")));
}

namespace {

// Midnight on the given day of March 2024. Day 4 is a Monday, the day the queued-work tests book
// on.
DateTime day(int d) { return DateTime::fromDate(2024, 3, d).value(); }

// Reads the entries of the core's synch list and fails the test if any of them can't be parsed.
std::vector<synch::SynchEntry> queued(ServerCore& core)
{
    QStringList problems;
    auto entries = synch::EntriesOfList(core.synchList(), problems);
    EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
    return entries;
}

// Reads a staff number's mark from the marks section of the shared synch-list file. It returns an
// empty string when no mark is set. The tests see 1 while days wait and 0 after recalculation.
QString mark(DbSite& site, const QString& staffNo)
{
    return site.paths().sharedIni(QStringLiteral("SynchList.ini")).readString(synch::SynchMarksSection, staffNo);
}

} // namespace

TEST_F(ServerCoreTest, AClockTickRecalculatesTheQueuedDayAndTakesItOffTheList)
{
    // Opens EMP1 as the site user and creates a week for staff 1001 from Monday 4 March. This
    // gives the recalculation a week to fill.
    site.modules.currentUser = QStringLiteral("Pendrel");
    ASSERT_TRUE(db::OpenEmployeeDatabase(site.modules, QStringLiteral("EMP1")));
    ASSERT_TRUE(engine::CreateWeek(site.modules, QStringLiteral("1001"), QStringLiteral("37.5 hour week"), day(4)));
    // 08:00-19:00 on Monday, booked and queued but not yet recalculated.
    site.exec(db::connection::Employee,
              QStringLiteral("insert into TempHrs (STAFFNO, IKEY, DWEEKDATE, DEVENT, ADAYOFWEEK, TEVENTTIMESTART, "
                             "TEVENTTIMEEND, IEVENTMINS, LPAID, LBREAK, LHOLIDAY, APAYCODE, AEVENT) "
                             "values ('1001', 900001, ?, ?, 'MONDAY', ?, ?, 660, 'TRUE', 'FALSE', 'FALSE', 'BASE', 'Work')"),
              {day(4).toQDateTime(), day(4).toQDateTime(), DateTime::fromDays(8.0 / 24).toQDateTime(),
               DateTime::fromDays(19.0 / 24).toQDateTime()});
    site.paths().quintelIni().writeBool(QStringLiteral("Settings"), QStringLiteral("ClockDataCheck"), true);
    auto core = makeCore();
    ASSERT_FALSE(core->start().has_value());
    // Queues 1001 for Monday only. The synch label is still empty because no run has happened yet.
    synch::ShowEntries(core->synchList(), {{QStringLiteral("1001"), day(4), day(4)}});
    EXPECT_TRUE(core->scheduler().synchDataLabel.isEmpty());
    int labelChanges = 0;
    QObject::connect(&core->scheduler(), &MainScheduler::labelsChanged, [&] { ++labelChanges; });

    // Ten minutes covers the first clock tick, which runs the import and the synch run. That run
    // empties the queue and clears SynchBusy.
    timers.advanceMinutes(10); // the first clock tick comes within two periods
    EXPECT_TRUE(queued(*core).empty()) << core->messages().lines().join(u'\n').toStdString();
    EXPECT_FALSE(core->scheduler().flags.SynchBusy);
    // The run's end beside its label, as the settings page shows it.
    const QString label = core->scheduler().synchDataLabel;
    // The label carries the run's end time, which must fall between 09:00 and 09:10 on 5 March.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Synch Data was last run on : 05/03/2024 09:(0[0-9]|10):[0-5][0-9]$"))
                    .match(label)
                    .hasMatch())
        << label.toStdString();
    EXPECT_GT(labelChanges, 0);
    // The staff member's mark drops to 0 once the day is recalculated.
    EXPECT_EQ(mark(site, QStringLiteral("1001")), QStringLiteral("0"));
    // The server's jobs move the shared Employee-Server connection between
    // the employee databases (the demo's clock-out looks in both): it is
    // pointed at EMP1 again through the server's own modules.
    ASSERT_TRUE(db::OpenEmployeeDatabase(core->modules(), QStringLiteral("EMP1")));
    // The week totals for 1001 are compared with fixed expected values.
    EXPECT_EQ(site.scalar(db::connection::Employee,
                          QStringLiteral("select cast(NOT1 as integer) || '/' || cast(NOT2 as integer) || '/' || "
                                         "cast(NOT3 as integer) || '/' || cast(NWEEKHOURS as integer) from tempWork "
                                         "where STAFFNO = '1001'"))
                  .toString(),
              "120/60/30/450");
    // No TLock row is left for 1001, so the lock taken for the recalculation was released.
    EXPECT_EQ(site.scalar(db::connection::Employee,
                          QStringLiteral("select count(*) from TLock where ALockRecord = '1001'"))
                  .toInt(),
              0);
}

// The job list imports a queued NCHD rota and recalculates the days it
// wrote in the same minute: once the period has left the queue, the week
// totals of its day are there.
TEST_F(ServerCoreTest, TheJobListRecalculatesTheImportedRotaDaysInTheSameMinute)
{
    site.modules.currentUser = QStringLiteral("Pendrel");
    // Turns on the web database and gives the site its connection, so the test can load a rota for
    // 1001 on 4 March.
    site.paths().quintelIni().writeBool(QStringLiteral("web"), QStringLiteral("Used"), true);
    site.modules.connections().configure(db::connection::Web, db::ConnectionSettings(site.paths()).web());
    site.exec(db::connection::Web, QStringLiteral("delete from NCHDWORK"));
    site.exec(db::connection::Web, QStringLiteral("insert into NCHDWORK (STAFFNO, DDATE, L5WEEK) values ('1001', ?, false)"),
              {day(4).toQDateTime()});
    QString columns;
    // Builds the column list A8 through A18, eleven hourly columns. Each is given the value 'X' by
    // the eleven repeated values that follow the on-call 0.
    for (int hour = 8; hour <= 18; ++hour)
        columns += QStringLiteral(", A%1").arg(hour);
    site.exec(db::connection::Web,
              QStringLiteral("insert into NCHDHRS (STAFFNO, DDATE, IONCALL%1) values ('1001', ?, 0%2)")
                  .arg(columns, QStringLiteral(", 'X'").repeated(11)),
              {day(4).toQDateTime()});
    // Closes the site's web connection before the core starts.
    site.modules.connections().close(db::connection::Web);
    auto core = makeCore();
    ASSERT_FALSE(core->start().has_value());
    const auto waiting = [&] { return site.scalar(db::connection::Web, QStringLiteral("select count(*) from NCHDWORK")).toInt(); };
    // Advances one minute at a time, for at most ten minutes, until the rota table is empty.
    for (int minute = 0; minute < 10 && waiting() > 0; ++minute)
        timers.advanceMinutes(1);
    ASSERT_EQ(waiting(), 0) << core->messages().lines().join(u'\n').toStdString();
    EXPECT_TRUE(core->messages().lines().contains(QStringLiteral("1001 04/03/2024 information moved to Sorvane")));
    // The days written by the import are already off the queue, so the same job list recalculated
    // them.
    EXPECT_TRUE(queued(*core).empty()) << "recalculated by the same job list";
    ASSERT_TRUE(db::OpenEmployeeDatabase(core->modules(), QStringLiteral("EMP1")));
    ASSERT_TRUE(db::OpenEmployeeDatabase(site.modules, QStringLiteral("EMP1")));
    // The eleven marked hours give 11 × 60 = 660 minutes of Normal Hours on the Monday.
    EXPECT_EQ(site.scalar(db::connection::Employee,
                          QStringLiteral("select sum(IEVENTMINS) from TempHrs where STAFFNO = '1001' and DEVENT = ? "
                                         "and AEVENT = 'Normal Hours'"),
                          {day(4).toQDateTime()})
                  .toInt(),
              660);
    EXPECT_GT(site.scalar(db::connection::Employee,
                          QStringLiteral("select NWEEKHOURS from tempWork where STAFFNO = '1001' and DDATE = ?"),
                          {day(4).toQDateTime()})
                  .toDouble(),
              0.0);
}

TEST_F(ServerCoreTest, DaysStillQueuedAtShutDownAreQueuedAgainAfterARestart)
{
    // A client holds 1002; a run that ended without removing its lock on 1001 left a note.
    ASSERT_TRUE(db::OpenEmployeeDatabase(site.modules, QStringLiteral("EMP1")));
    // A lock held by another user on 1002 keeps its days queued. A lock held by admin on 1001,
    // together with a held-lock note, looks like a run that ended without releasing its lock.
    ASSERT_TRUE(db::SetLock(site.modules, QStringLiteral("1002"), db::WorkWeekLock, QStringLiteral("MARY")));
    ASSERT_TRUE(db::SetLock(site.modules, QStringLiteral("1001"), db::WorkWeekLock, QStringLiteral("admin")));
    synch::HeldLocks notes(path(QStringLiteral("HeldLocks.ini")));
    notes.remember({QStringLiteral("EMP1"), QStringLiteral("1001"), QStringLiteral("admin")});
    // A mark written for 1003 before start shows whether start-up erases the previous run's marks.
    site.paths().sharedIni(QStringLiteral("SynchList.ini")).writeString(synch::SynchMarksSection, "1003", "1");

    const std::vector<synch::SynchEntry> waiting = {{QStringLiteral("1002"), day(5), day(4)}};
    {
        auto core = makeCore();
        ASSERT_FALSE(core->start().has_value());
        // Start-up drops the note and removes the 1001 lock it describes.
        EXPECT_TRUE(notes.held().empty()) << "the ended run's lock is removed at start-up";
        EXPECT_EQ(site.scalar(db::connection::Employee,
                              QStringLiteral("select count(*) from TLock where ALockRecord = '1001'"))
                      .toInt(),
                  0);
        EXPECT_EQ(mark(site, QStringLiteral("1003")), QString()) << "marks of the last run are erased";
        synch::ShowEntries(core->synchList(), waiting);
        timers.advanceMinutes(10); // the first clock tick comes within two periods
        // After the tick, the entry for 1002 is still queued because of the other user's lock, and
        // the log says so.
        EXPECT_EQ(queued(*core), waiting) << "the client's lock keeps the day queued";
        EXPECT_TRUE(core->messages().lines().contains(QStringLiteral(
            "Unable to Synch record 1002 as it is locked by user MARY. Waiting for record to be released")));
        core->shutDown();
        ASSERT_EQ(exitCode, 0);
    }
    // A fresh core on the same site loads the saved entry again and marks 1002 with 1.
    auto restarted = makeCore();
    ASSERT_FALSE(restarted->start().has_value());
    EXPECT_EQ(queued(*restarted), waiting);
    EXPECT_EQ(mark(site, QStringLiteral("1002")), QStringLiteral("1"));
}

TEST_F(ServerCoreTest, DaysQueuedByAnotherProcessJoinTheSynchListAtStartUpAndAtTheSynchRun)
{
    // A client holds 1002, so its days stay queued where the test can see them.
    ASSERT_TRUE(db::OpenEmployeeDatabase(site.modules, QStringLiteral("EMP1")));
    ASSERT_TRUE(db::SetLock(site.modules, QStringLiteral("1002"), db::WorkWeekLock, QStringLiteral("MARY")));
    const QString inbox = path(QStringLiteral("SynchInbox.txt"));
    // Another process leaves an entry for 1002 in the synch inbox file before the core starts.
    synch::AppendToSynchInbox(inbox, std::vector<synch::SynchEntry>{{QStringLiteral("1002"), day(4), day(4)}});
    site.paths().quintelIni().writeBool(QStringLiteral("Settings"), QStringLiteral("ClockDataCheck"), true);
    auto core = makeCore();
    ASSERT_FALSE(core->start().has_value());
    // At start-up the inbox entry joins the list, 1002 is marked 1 and the inbox is emptied.
    EXPECT_EQ(queued(*core), (std::vector<synch::SynchEntry>{{QStringLiteral("1002"), day(4), day(4)}}));
    EXPECT_EQ(mark(site, QStringLiteral("1002")), QStringLiteral("1"));
    EXPECT_TRUE(site.site.readFile(QStringLiteral("SynchInbox.txt")).isEmpty());

    // The recovery beside it: SynchBusy held and the clock timer stopped while it
    // works, its days recalculated (here: kept, the client holds them) after it.
    bool busyInside = false;
    bool timerInside = true;
    // While the recovery callback runs, SynchBusy is set and the clock timer is stopped. The
    // callback records both and adds a second inbox entry.
    ASSERT_TRUE(core->runRecover([&] {
        busyInside = core->scheduler().flags.SynchBusy;
        timerInside = core->scheduler().clockTimer().isEnabled();
        synch::AppendToSynchInbox(inbox, std::vector<synch::SynchEntry>{{QStringLiteral("1002"), day(5), day(4)}});
    }));
    // After runRecover, the flag and the timer are back as they were, the new entry has joined the
    // list behind the first and the inbox is empty again.
    EXPECT_TRUE(busyInside);
    EXPECT_FALSE(timerInside);
    EXPECT_FALSE(core->scheduler().flags.SynchBusy);
    EXPECT_TRUE(core->scheduler().clockTimer().isEnabled());
    EXPECT_EQ(queued(*core), (std::vector<synch::SynchEntry>{{QStringLiteral("1002"), day(4), day(4)},
                                                             {QStringLiteral("1002"), day(5), day(4)}}));
    EXPECT_TRUE(site.site.readFile(QStringLiteral("SynchInbox.txt")).isEmpty());
    EXPECT_TRUE(core->messages().lines().contains(QStringLiteral(
        "Unable to Synch record 1002 as it is locked by user MARY. Waiting for record to be released")));
    // Saved for a restart too.
    QStringList problems;
    // Both entries are also saved in the settings file, so a restart would load two.
    EXPECT_EQ(synch::LoadSynchList(site.paths().quintelIni(), problems).size(), 2u);
}

TEST_F(ServerCoreTest, AFailedRecoveryIsLoggedAndGivesTheFlagAndTheClockTimerBack)
{
    site.paths().quintelIni().writeBool(QStringLiteral("Settings"), QStringLiteral("ClockDataCheck"), true);
    auto core = makeCore();
    ASSERT_FALSE(core->start().has_value());
    // An Error thrown by the callback makes runRecover return false. The error text is logged
    // directly followed by the recovery message, with no space between them.
    EXPECT_FALSE(core->runRecover([] { throw Error(QStringLiteral("database gone")); }));
    EXPECT_TRUE(core->messages().lines().contains(QStringLiteral("database goneA problem occured with the recover")));
    EXPECT_FALSE(core->scheduler().flags.SynchBusy);
    EXPECT_TRUE(core->scheduler().clockTimer().isEnabled());

    // A flag held by the caller stays held.
    core->scheduler().flags.SynchBusy = true;
    // When SynchBusy was already set by the caller, runRecover leaves it set. Only a flag the
    // recovery set for itself is cleared.
    EXPECT_TRUE(core->runRecover([] {}));
    EXPECT_TRUE(core->scheduler().flags.SynchBusy);
}

TEST_F(ServerCoreTest, ARecoveryInsideTheServerIsRecalculatedByTheSynchRunAfterIt)
{
    site.paths().quintelIni().writeBool(QStringLiteral("Settings"), QStringLiteral("ClockDataCheck"), true);
    auto core = makeCore();
    ASSERT_FALSE(core->start().has_value());
    // Recovers 4 March from 00:00 to 23:59 in EMP1 for 1001, from two clockings at 08:00 and
    // 16:30, and applies the result.
    intake::RecoverRequest request;
    request.inputs.database = QStringLiteral("EMP1");
    request.inputs.start = day(4);
    request.inputs.end = at(2024, 3, 4, 23, 59);
    request.inputs.employees = {{QStringLiteral("1001"), QStringLiteral("Mary")}};
    request.inputs.clockings = {{QStringLiteral("1001"), QStringLiteral("04/03/2024 08:00"), {}, QStringLiteral("FALSE")},
                                {QStringLiteral("1001"), QStringLiteral("04/03/2024 16:30"), {}, QStringLiteral("FALSE")}};
    request.apply = true;
    std::optional<intake::RecoverOutcome> outcome;
    ASSERT_TRUE(core->runRecover([&] {
        intake::RecreateOptions options;
        // The core's record-lock notes are passed in, so locks the recovery takes can be tracked.
        options.lockNotes = core->recordLockNotes();
        intake::RecoverRun run = intake::RunRecovery(core->clockingContext(), core->operatorInterface(), request,
                                                     intake::RecoverSettings::read(core->paths()), options);
        outcome = std::move(run.outcome);
    }));
    ASSERT_TRUE(outcome.has_value());
    // The outcome lists 1001 as done, and the history holds a recovered row spanning both
    // clockings.
    EXPECT_EQ(outcome->done(), QStringList{QStringLiteral("1001")});
    bool recovered = false;
    for (const QStringList& row : core->history().rows())
        recovered = recovered || row.join(u'|') == QStringLiteral("1001|08:00 04/03/2024|16:30 04/03/2024|Event recovered");
    EXPECT_TRUE(recovered);
    // The synch run after the recovery recalculated the day. The result is an empty queue, a mark
    // of 0, no held-lock notes and no TLock rows.
    EXPECT_TRUE(queued(*core).empty()) << "recalculated after the recovery: " << core->messages().lines().join(u'\n').toStdString();
    EXPECT_EQ(mark(site, QStringLiteral("1001")), QStringLiteral("0"));
    EXPECT_TRUE(synch::HeldLocks(path(QStringLiteral("HeldLocks.ini"))).held().empty());
    ASSERT_TRUE(db::OpenEmployeeDatabase(site.modules, QStringLiteral("EMP1")));
    EXPECT_EQ(site.scalar(db::connection::Employee, QStringLiteral("select count(*) from TLock")).toInt(), 0);
}

// The clock-file import's synch-server step books a client's quick edit,
// and the synch run of the same tick recalculates its day.
TEST_F(ServerCoreTest, AClockTickBooksAQuickEditAndRecalculatesItsDay)
{
    // An unprocessed quick edit for 1001 on 4 March from 08:00 to 12:00. It is four hours, so 4 ×
    // 60 = 240 minutes are expected.
    site.exec(db::connection::GlobalWork,
              QStringLiteral("insert into TEmpClkIns (STAFFNO, IKEY, DDATE, TTIMESTART, TTIMEEND, LPROCESSED) "
                             "values ('1001', 5, ?, ?, ?, 'False')"),
              {day(4).toQDateTime(), DateTime::fromDays(8.0 / 24).toQDateTime(),
               DateTime::fromDays(12.0 / 24).toQDateTime()});
    site.paths().quintelIni().writeBool(QStringLiteral("Settings"), QStringLiteral("ClockDataCheck"), true);
    auto core = makeCore();
    ASSERT_FALSE(core->start().has_value());
    // One tick runs the import's synch-server step, which consumes the edit row and clears both
    // job flags.
    timers.advanceMinutes(10);
    EXPECT_EQ(site.scalar(db::connection::GlobalWork, QStringLiteral("select count(*) from TEmpClkIns")).toInt(), 0)
        << core->messages().lines().join(u'\n').toStdString();
    EXPECT_FALSE(core->scheduler().flags.AutoSynchServerRunning);
    EXPECT_FALSE(core->scheduler().flags.SynchBusy);
    ASSERT_TRUE(db::OpenEmployeeDatabase(site.modules, QStringLiteral("EMP1")));
    // The booked event holds 240 minutes, and the week's row for that day reports the same 240.
    EXPECT_EQ(site.scalar(db::connection::Employee,
                          QStringLiteral("select IEVENTMINS from TempHrs where STAFFNO = '1001' and DEVENT = ?"),
                          {day(4).toQDateTime()})
                  .toInt(),
              240);
    // Recalculated by the tick's synch run: the day row holds the hours.
    EXPECT_EQ(site.scalar(db::connection::Employee,
                          QStringLiteral("select cast(IACTUALHOURS as integer) from ttplWeek where STAFFNO = '1001' "
                                         "and DDAYOFWEEK = ?"),
                          {day(4).toQDateTime()})
                  .toInt(),
              240);
    EXPECT_TRUE(queued(*core).empty());
    // Two clocking rows for 1001 carry the Quick Edit label in their fifth column.
    int quickEdits = 0;
    for (const QStringList& row : core->clockings().rows())
        quickEdits += row.value(0) == QStringLiteral("1001") && row.value(4) == QStringLiteral("Quick Edit");
    EXPECT_EQ(quickEdits, 2);
}

TEST_F(ServerCoreTest, CheckEmployeeEditsWaitsWhileAnAccessJobRuns)
{
    // A quick edit for 1002 on 5 March from 09:00 to 10:00 waits in the edit table.
    site.exec(db::connection::GlobalWork,
              QStringLiteral("insert into TEmpClkIns (STAFFNO, IKEY, DDATE, TTIMESTART, TTIMEEND, LPROCESSED) "
                             "values ('1002', 6, ?, ?, ?, 'False')"),
              {day(5).toQDateTime(), DateTime::fromDays(9.0 / 24).toQDateTime(),
               DateTime::fromDays(10.0 / 24).toQDateTime()});
    auto core = makeCore();
    ASSERT_FALSE(core->start().has_value());
    // While AccessRunning is set, checkEmployeeEdits() returns false. It logs that the synch
    // server is already running, followed by a timestamp, and leaves the edit row in place.
    core->scheduler().flags.AccessRunning = true;
    EXPECT_FALSE(core->checkEmployeeEdits());
    const QStringList lines = core->messages().lines();
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[lines.size() - 2], "Synch server already running");
    EXPECT_EQ(lines.last(), "05/03/2024 09:00:00");
    EXPECT_EQ(site.scalar(db::connection::GlobalWork, QStringLiteral("select count(*) from TEmpClkIns")).toInt(), 1);
    core->scheduler().flags.AccessRunning = false;
    // With the flag cleared, the check runs, consumes the row and leaves AccessRunning false
    // afterwards.
    EXPECT_TRUE(core->checkEmployeeEdits());
    EXPECT_FALSE(core->scheduler().flags.AccessRunning);
    EXPECT_EQ(site.scalar(db::connection::GlobalWork, QStringLiteral("select count(*) from TEmpClkIns")).toInt(), 0);
}
