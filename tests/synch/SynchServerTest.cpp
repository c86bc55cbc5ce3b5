// The synch server's pass, Start/Stop/Exit and the automatic run against a
// host that records what it was asked: the busy flag, which events leave
// their queue, the Log texts, the progress, the daily saves and the file
// list, with a fake clock and a scripted pump.

#include "app/Error.h"
#include "app/MainScheduler.h"
#include "app/MessageLog.h"
#include "support/FakeClock.h"
#include "synch/SynchServer.h"

#include <gtest/gtest.h>
#include <map>

using namespace pendrel;
using namespace pendrel::synch;
using namespace pendrel::testing;

namespace {

// Every time in these tests falls on 14/12/2026; value() assumes the date parses.
DateTime at(int hour, int minute, int second = 0)
{
    return DateTime::fromDateAndTime(2026, 12, 14, hour, minute, second).value();
}

// The origin item is the staff number followed by the start hour, so staff "1002" starting at 9
// becomes "10029"; the failing map and the queue removal both key on that item.
EventEntry event(const char* staff, int startHour, int endHour, EventOrigin::Kind kind = EventOrigin::Kind::Queue)
{
    EventEntry entry;
    entry.staffNo = QString::fromLatin1(staff);
    entry.start = DateTime::fromTime(startHour, 0).value();
    entry.end = DateTime::fromTime(endHour, 0).value();
    entry.date = DateTime::fromDate(2026, 12, 14).value();
    entry.database = QStringLiteral("EMP1");
    entry.origin.kind = kind;
    entry.origin.item = entry.staffNo + QString::number(startHour);
    return entry;
}

// The fake host keeps a mutable queue and records what the server asked of it, so each test can
// check calls, flags and saves after a pass.
class FakeHost : public SynchServerHost {
public:
    explicit FakeHost(RunFlags& flags) : flags(flags) {}
    RunFlags& flags;
    std::vector<EventEntry> queue;              // what the queue holds; booked entries leave it
    std::vector<EventEntry> files;              // file events
    std::map<QString, QString> failing;         // item -> failure text
    std::function<void()> duringInsert;         // run inside each insertion
    int historyRowsPerPass = 0;                 // requests completed per pass
    bool saveFails = false;
    bool queueFails = false; // the queue cannot be read (Global-Work down)
    // Only deletions, queue and requests are recorded in calls; fileEvents is not, so call lists
    // show those three at most.
    QStringList calls, busyDuringInsert, progress;
    QStringList savedFileLists; // "+added -removed"
    std::vector<int> savedHistoryRows;
    QStringList savedLogs;
    int erased = 0;

    void runDeletions(const LogLine&) override { calls << QStringLiteral("deletions"); }
    std::vector<EventEntry> queuedEvents(const LogLine&) override
    {
        calls << QStringLiteral("queue");
        if (queueFails)
            throw Error(QStringLiteral("Global-Work is down"));
        return queue;
    }
    std::vector<EventEntry> fileEvents(const QStringList&, const LogLine&) override { return files; }
    void insertEvents(const std::vector<EventEntry>& entries, const EntryDone& done, const LogLine&) override
    {
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const EventEntry& entry = entries[i];
            // SynchBusy is sampled as each entry is inserted, which lets a test prove the flag is
            // held for the whole booking.
            busyDuringInsert << (flags.SynchBusy ? QStringLiteral("busy") : QStringLiteral("free"));
            if (duringInsert)
                duringInsert();
            // A failing entry reports Failed with its text and stays in the queue, which is what a
            // later pass offers again.
            if (failing.count(entry.origin.item)) {
                done(i, {EventOutcome::Kind::Failed, failing[entry.origin.item]});
                continue;
            }
            // A booked entry leaves the queue by its item, so the next queuedEvents call no longer
            // returns it.
            std::erase_if(queue, [&](const EventEntry& e) { return e.origin.item == entry.origin.item; });
            done(i, {});
        }
    }
    void eraseBookedSections(const std::vector<EventEntry>& booked, const LogLine&) override
    {
        for (const EventEntry& entry : booked)
            erased += entry.origin.kind == EventOrigin::Kind::File;
    }
    void runRequests(const QStringList&, ListModel&, ListModel& history, const LogLine&,
                     const std::function<void(int, int)>& report) override
    {
        calls << QStringLiteral("requests");
        // Each simulated request reports i+1 of the total and adds one history row; the row's
        // second column is the list size before the add.
        for (int i = 0; i < historyRowsPerPass; ++i) {
            report(i + 1, historyRowsPerPass);
            history.addRow({QStringLiteral("1001"), QString::number(history.size())});
        }
    }
    DailySaved saveDailyFiles(const ListModel& history, const ListModel& events, const QString& log) override
    {
        // A failing save returns a default result and records nothing, so the server keeps its
        // lists.
        if (saveFails)
            return {};
        savedHistoryRows.push_back(int(history.size()));
        savedLogs << log;
        // Each part counts as saved only when it had content, matching the rule that an empty list
        // writes nothing.
        return {!history.isEmpty(), !events.isEmpty(), !log.isEmpty()};
    }
    void saveFileList(const QStringList& added, const QStringList& removed) override
    {
        // One added file gives "+/data/b.dat -" and one removed file gives "+ -/data/a.dat".
        savedFileLists.push_back(QStringLiteral("+") + added.join(u',') + QStringLiteral(" -") + removed.join(u','));
    }
    void dump(const QString&, const ListModel&) override {}
    void trace(const QString&) override {}
};

struct Server {
    RunFlags flags;
    // The clock stands still at 10:15:42, so every time stamp in the Log reads that time.
    FakeClock clock{at(10, 15, 42)};
    ScriptedEventPump pump;
    FakeHost host{flags};
    // The server starts with one file in its Files list, which is index 0 in the file list tests.
    SynchServer server{host, flags, clock, pump, {QStringLiteral("/data/a.dat")}};
};

// Empty parts are skipped, so a trailing newline adds no empty line.
QStringList logLines(const SynchServer& server) { return server.logText().split(u'\n', Qt::SkipEmptyParts); }

} // namespace

TEST(SynchServerPass, DoesNothingWhileSynchBusyIsSet)
{
    Server s;
    s.host.queue = {event("1001", 8, 12)};
    s.flags.SynchBusy = true;
    // A pass that finds the flag set returns false, calls nothing, and leaves the flag as it found
    // it.
    EXPECT_FALSE(s.server.pass());
    EXPECT_TRUE(s.host.calls.isEmpty());
    EXPECT_TRUE(s.flags.SynchBusy);
    EXPECT_EQ(s.host.queue.size(), 1u);
}

TEST(SynchServerPass, HoldsSynchBusyWhileItBooksAndGivesBackItsValue)
{
    Server s;
    s.host.queue = {event("1001", 8, 12), event("1002", 9, 13)};
    ASSERT_TRUE(s.server.pass());
    // Both insertions saw the flag set, and it is clear again once the pass returns.
    EXPECT_EQ(s.host.busyDuringInsert, QStringList({"busy", "busy"}));
    EXPECT_FALSE(s.flags.SynchBusy);
    EXPECT_EQ(s.host.calls, QStringList({"deletions", "queue", "requests"}));
}

// A failing event is logged and stays where it came from; the events after
// it are still booked; only booked events reach Events History, and the
// Events list is empty again after the pass.
TEST(SynchServerPass, AFailingEventStaysQueuedAndTheOthersGoOn)
{
    Server s;
    s.host.queue = {event("1001", 8, 12), event("1002", 9, 13), event("1003", 7, 15)};
    // "10029" is the item for staff 1002 starting at 9.
    s.host.failing[QStringLiteral("10029")] = QStringLiteral("1002: the database refused the row");
    ASSERT_TRUE(s.server.pass());
    ASSERT_EQ(s.host.queue.size(), 1u);
    EXPECT_EQ(s.host.queue[0].staffNo, "1002");
    EXPECT_TRUE(s.server.events.isEmpty());
    ASSERT_EQ(s.server.eventsHistory.size(), 2);
    EXPECT_EQ(s.server.eventsHistory.row(0).value(0), "1001");
    EXPECT_EQ(s.server.eventsHistory.row(1).value(0), "1003");
    EXPECT_EQ(logLines(s.server),
              QStringList({"1002: the database refused the row", "Finished Events Update at 10:15:42"}));
    // Progress counts every offered entry, the failed one included, and the bar is hidden once the
    // pass ends.
    EXPECT_EQ(s.server.progressText(), "3 of 3");
    EXPECT_FALSE(s.server.progressVisible());
}

// A second pass offers only what is still queued: nothing is booked twice.
TEST(SynchServerPass, ASecondPassBooksOnlyWhatIsLeft)
{
    Server s;
    s.host.queue = {event("1001", 8, 12), event("1002", 9, 13)};
    s.host.failing[QStringLiteral("10029")] = QStringLiteral("failed once");
    ASSERT_TRUE(s.server.pass());
    s.host.failing.clear();
    ASSERT_TRUE(s.server.pass());
    EXPECT_TRUE(s.host.queue.empty());
    ASSERT_EQ(s.server.eventsHistory.size(), 2);
    EXPECT_EQ(s.server.eventsHistory.row(1).value(0), "1002");
}

TEST(SynchServerPass, BookedFileEventsLeaveTheirFiles)
{
    Server s;
    s.host.files = {event("1001", 8, 12, EventOrigin::Kind::File), event("1002", 9, 13, EventOrigin::Kind::File)};
    s.host.failing[QStringLiteral("10029")] = QStringLiteral("failed");
    ASSERT_TRUE(s.server.pass());
    // Of the two file events one fails, so only one booked file section is erased.
    EXPECT_EQ(s.host.erased, 1);
}

// A pass is not entered again from inside itself (a pump during a booking).
TEST(SynchServerPass, IsNotEnteredAgainWhileItRuns)
{
    Server s;
    s.host.queue = {event("1001", 8, 12)};
    bool inner = true;
    s.host.duringInsert = [&] {
        s.flags.SynchBusy = false; // even with the flag cleared by someone else
        // The inner pass returns false even though the flag was cleared, so the guard against
        // re-entry does not rest on SynchBusy alone; the queue is read only once.
        inner = s.server.pass();
    };
    ASSERT_TRUE(s.server.pass());
    EXPECT_FALSE(inner);
    EXPECT_EQ(s.host.calls.count(QStringLiteral("queue")), 1);
}

TEST(SynchServerPass, WithNothingQueuedLogsNothing)
{
    Server s;
    // A pass with nothing queued still counts as having run, but it adds no Log line and no
    // history.
    ASSERT_TRUE(s.server.pass());
    EXPECT_TRUE(s.server.logText().isEmpty());
    EXPECT_TRUE(s.server.eventsHistory.isEmpty());
}

// Manual Start runs passes, letting events run after each, until Stop; a
// pass that found nothing rests (on the pump) before the next one.
TEST(SynchServerStart, ManualPassesRunUntilStop)
{
    Server s;
    s.pump.clock = &s.clock;
    s.host.queue = {event("1001", 8, 12)};
    int pumps = 0;
    // The script re-arms itself on each pump and calls stop on the third pump.
    std::function<void()> script = [&] {
        if (++pumps == 3)
            s.server.stop();
        else
            s.pump.onNextPump(script);
    };
    s.pump.onNextPump(script);
    // start(false) returns only once stop has been called, and the server then reports it is no
    // longer started.
    s.server.start(false);
    EXPECT_FALSE(s.server.started());
    // The pass that booked goes straight on; the next found nothing and
    // rested, and Stop came while it rested.
    EXPECT_EQ(s.host.calls.count(QStringLiteral("queue")), 2);
    // A single rest of 1000 ms was taken, by the pass that found nothing.
    EXPECT_EQ(s.pump.waitedMs, 1000);
    const QStringList lines = logLines(s.server);
    EXPECT_EQ(lines.first(), "Log started at 10:15:42 14/12/2026");
    EXPECT_TRUE(lines.last().startsWith(QStringLiteral("Log Stopped at ")));
    // A manual server does not exit by itself.
    EXPECT_TRUE(s.host.savedLogs.isEmpty());
}

// More than 1000 history rows are saved; a save clears what it saved, so the
// next save holds only the rows that came after it.
TEST(SynchServerStart, ManualServerSavesTheHistoryPastAThousandRowsOnce)
{
    Server s;
    // History grows by 600 rows a pass: 600, then 1200, which is over 1000 and so is saved and
    // cleared; then 600, then 1200 again.
    s.host.historyRowsPerPass = 600;
    int passes = 0;
    std::function<void()> script = [&] {
        if (++passes == 4)
            s.server.stop();
        else
            s.pump.onNextPump(script);
    };
    s.pump.onNextPump(script);
    s.server.start(false);
    // 600, 1200 (saved, cleared), 600, 1200 (saved, cleared).
    EXPECT_EQ(s.host.savedHistoryRows, std::vector<int>({1200, 1200}));
    EXPECT_TRUE(s.server.history.isEmpty());
    EXPECT_TRUE(logLines(s.server).first().startsWith(QStringLiteral("Log Started at ")));
}

TEST(SynchServerStart, AHistoryThatCannotBeSavedIsKept)
{
    Server s;
    // 1001 rows pass the limit on the first pass, but the save fails, so the rows and the Log both
    // stay.
    s.host.historyRowsPerPass = 1001;
    s.host.saveFails = true;
    s.pump.onNextPump([&] { s.server.stop(); });
    s.server.start(false);
    EXPECT_EQ(s.server.history.size(), 1001);
    EXPECT_FALSE(s.server.logText().isEmpty());
}

// The automatic Start is one pass and Exit: the Log (with at least its
// "Log started at " line) is saved, synchFil.ini is not written when the
// Files list did not change.
TEST(SynchServerStart, AutomaticRunIsOnePassThenExit)
{
    Server s;
    s.host.queue = {event("1001", 8, 12)};
    // An automatic start runs one pass and exits; the Log is saved once and then cleared, as is
    // Events History.
    s.server.start(true);
    EXPECT_EQ(s.host.calls.count(QStringLiteral("queue")), 1);
    ASSERT_EQ(s.host.savedLogs.size(), 1);
    EXPECT_TRUE(s.host.savedLogs[0].startsWith(QStringLiteral("Log started at 10:15:42 14/12/2026\n")));
    EXPECT_TRUE(s.server.logText().isEmpty());
    EXPECT_TRUE(s.server.eventsHistory.isEmpty());
    // The Files list was not edited, so no file list is written.
    EXPECT_TRUE(s.host.savedFileLists.isEmpty());
}

TEST(SynchServerStart, AnAutomaticRunThatFailsStillEndsWithExit)
{
    Server s;
    s.host.queueFails = true;
    // The queue error escapes start, yet the Log is still saved with its stop line and the server
    // ends up stopped.
    EXPECT_THROW(s.server.start(true), Error);
    ASSERT_EQ(s.host.savedLogs.size(), 1) << "the run's Log is saved all the same";
    EXPECT_TRUE(s.host.savedLogs[0].contains(QStringLiteral("Log Stopped at 10:15:42")));
    EXPECT_FALSE(s.server.started());
}

// Exit writes synchFil.ini only when the operator changed the list, and
// then only the changes (a file another process added meanwhile stays).
TEST(SynchServerFiles, ExitWritesTheFileListOnlyWhenItChanged)
{
    struct Case {
        const char* name;
        std::function<void(SynchServer&)> edit;
        QStringList written;
    };
    // Each case edits a fresh server before Exit and gives the file list writes expected from the
    // fake host.
    const std::vector<Case> cases = {
        {"unchanged", [](SynchServer&) {}, {}},
        {"a file already listed", [](SynchServer& s) { EXPECT_FALSE(s.addFile(QStringLiteral("/data/a.dat"))); }, {}},
        {"added", [](SynchServer& s) { EXPECT_TRUE(s.addFile(QStringLiteral("/data/b.dat"))); }, {"+/data/b.dat -"}},
        {"removed", [](SynchServer& s) { EXPECT_TRUE(s.removeFile(0)); }, {"+ -/data/a.dat"}},
        {"added and removed again",
         [](SynchServer& s) {
             EXPECT_TRUE(s.addFile(QStringLiteral("/data/b.dat")));
             // Index 1 is the file just added, so the list ends as it began and nothing is
             // written.
             EXPECT_TRUE(s.removeFile(1));
         },
         {}},
        {"out of range", [](SynchServer& s) { EXPECT_FALSE(s.removeFile(3)); }, {}},
    };
    for (const Case& c : cases) {
        Server s;
        c.edit(s.server);
        s.server.exit();
        // After the first Exit has written the changes, there is nothing left for the second one
        // to write.
        s.server.exit(); // a second Exit finds nothing changed
        EXPECT_EQ(s.host.savedFileLists, c.written) << c.name;
    }
}

TEST(AutoSynchServer, RunsOnceUnlessRunningOrAManualServerIsStarted)
{
    struct Case {
        const char* name;
        bool autoRunning;
        bool manual;
        bool runs;
    };
    for (const Case& c : {Case{"free", false, false, true}, Case{"already running", true, false, false},
                          Case{"manual server started", false, true, false}}) {
        RunFlags flags;
        FakeClock clock(at(11, 5));
        ScriptedEventPump pump;
        MessageLog messages(pump);
        flags.AutoSynchServerRunning = c.autoRunning;
        int closes = 0;
        // The third argument (an empty callback here) receives action items; the fourth counts
        // closes; the fifth says whether a manual server is started.
        AutoSynchServer services{flags, messages, clock, {}, [&] { ++closes; }, [&] { return c.manual; }};
        bool ran = false;
        // RunSynchServerOnce returns whether the body ran; the running flag is set only while it
        // runs.
        EXPECT_EQ(RunSynchServerOnce(services, [&] {
                      EXPECT_TRUE(flags.AutoSynchServerRunning);
                      ran = true;
                  }),
                  c.runs)
            << c.name;
        EXPECT_EQ(ran, c.runs) << c.name;
        // The flag ends as it began: cleared after a run of its own, and left set when another run
        // already held it.
        EXPECT_EQ(flags.AutoSynchServerRunning, c.autoRunning) << c.name;
        EXPECT_EQ(closes, c.runs ? 1 : 0) << c.name;
    }
}

TEST(AutoSynchServer, AnErrorIsLoggedWithActionItem19AndTheFlagCleared)
{
    RunFlags flags;
    FakeClock clock(at(11, 5, 9));
    ScriptedEventPump pump;
    MessageLog messages(pump);
    std::vector<std::tuple<QString, QString, int>> items;
    AutoSynchServer services{flags, messages, clock,
                             [&](const QString& required, const QString& text, int number) {
                                 items.emplace_back(required, text, number);
                             },
                             {}, {}};
    // The thrown error is caught, and the call still reports that it ran.
    EXPECT_TRUE(RunSynchServerOnce(services, [] { throw Error(QStringLiteral("Global-Work is not there")); }));
    EXPECT_FALSE(flags.AutoSynchServerRunning);
    // Three message lines: the error text, AutoRunProblem, and the time to the second.
    EXPECT_EQ(messages.lines(), QStringList({"Global-Work is not there", AutoRunProblem, "14/12/2026 11:05:09"}));
    ASSERT_EQ(items.size(), 1u);
    // The action item is required ("Yes"), joins the error text with the time to the minute, and
    // is numbered 19.
    EXPECT_EQ(items[0], std::make_tuple(QStringLiteral("Yes"),
                                        QStringLiteral("Global-Work is not there. A problem occured running the Auto "
                                                       "Synch Server Routine at 14/12/2026 11:05"),
                                        19));
}

TEST(AutoSynchServer, CheckEmployeeEditsWaitsForAccessJobs)
{
    RunFlags flags;
    FakeClock clock(at(11, 5, 9));
    ScriptedEventPump pump;
    MessageLog messages(pump);
    AutoSynchServer services{flags, messages, clock, {}, {}, {}};
    flags.AccessRunning = true;
    bool ran = false;
    // While AccessRunning is set the check refuses, skips the body and logs that the synch server
    // is running.
    EXPECT_FALSE(CheckEmployeeEdits(services, [&] { ran = true; }));
    EXPECT_FALSE(ran);
    EXPECT_EQ(messages.lines(), QStringList({"Synch server already running", "14/12/2026 11:05:09"}));
    flags.AccessRunning = false;
    // When free, it sets AccessRunning around the body and clears it afterwards.
    EXPECT_TRUE(CheckEmployeeEdits(services, [&] {
        ran = true;
        EXPECT_TRUE(flags.AccessRunning);
    }));
    EXPECT_TRUE(ran);
    EXPECT_FALSE(flags.AccessRunning);
}

// The entry's checks before it is written, and the end of an event.
TEST(EventEntryRules, EndsAndProblems)
{
    const auto time = [](int h, int m) { return DateTime::fromTime(h, m).value(); };
    // An end of midnight after a 22:00 start becomes one whole day, that is 24:00; an end after
    // the start is kept; 00:00 to 00:00 stays 00:00.
    EXPECT_EQ(EndOfEvent(time(22, 0), time(0, 0)).days(), 1.0);
    EXPECT_EQ(EndOfEvent(time(8, 0), time(12, 30)), time(12, 30));
    EXPECT_EQ(EndOfEvent(time(0, 0), time(0, 0)), time(0, 0));

    struct Case {
        const char* name;
        std::function<void(EventEntry&)> edit;
        QString problem; // empty: none
    };
    const std::vector<Case> cases = {
        {"plain", [](EventEntry&) {}, {}},
        {"midnight end", [&](EventEntry& e) { e.start = time(22, 0), e.end = time(0, 0); }, {}},
        {"end before start", [&](EventEntry& e) { e.start = time(14, 0), e.end = time(9, 0); },
         "staff 1001 IKEY 4: the end 09:00 is before the start 14:00"},
        {"no date", [](EventEntry& e) { e.date.reset(); }, "staff 1001 IKEY 4: no date"},
        {"no start", [](EventEntry& e) { e.start.reset(); }, "staff 1001 IKEY 4: no start time"},
        {"no end", [](EventEntry& e) { e.end.reset(); }, "staff 1001 IKEY 4: no end time"},
        {"long job code", [](EventEntry& e) { e.jobCode = QString(56, u'J'); },
         "staff 1001 IKEY 4: the job code is longer than 55 characters"},
        {"long cost centre", [](EventEntry& e) { e.costCentre = QString(151, u'C'); },
         "staff 1001 IKEY 4: the cost centre is longer than 150 characters"},
    };
    for (const Case& c : cases) {
        // Each case changes one field of an 08:00 to 12:00 entry, and the expected problem begins
        // with the label that is passed in.
        EventEntry entry = event("1001", 8, 12);
        c.edit(entry);
        EXPECT_EQ(EntryProblem(entry, QStringLiteral("staff 1001 IKEY 4")), c.problem) << c.name;
    }
}

TEST(EventEntryRules, TheListShowsTheEntrysColumns)
{
    // End hour 0 shows as "00:00"; with no week date set, column 5 reads "0".
    EventEntry entry = event("1001", 22, 0);
    entry.costCentre = QStringLiteral("Packing");
    entry.paidBreak = QStringLiteral("paid break");
    EXPECT_EQ(entry.columns(), QStringList({"1001", "22:00", "00:00", "Packing", "14/12/2026", "0", "", "EMP1", "", "",
                                            "paid break"}));
    entry.end = DateTime::fromDays(1.0);
    entry.weekDate = DateTime::fromDate(2026, 12, 14).value();
    // An end of exactly one day shows as "24:00", not "00:00".
    EXPECT_EQ(entry.columns().value(2), "24:00");
    EXPECT_EQ(entry.columns().value(5), "14/12/2026");
}
