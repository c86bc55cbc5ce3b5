// The run of the synch list against a host that records what it was asked:
// the order of the walk, what stays queued and why, the locks (a client's
// row is never removed), the texts logged, and the saved list.

#include "app/Error.h"
#include "app/IniFile.h"
#include "app/ListModel.h"
#include "synch/SynchList.h"

#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <thread>
#include <tuple>

using namespace pendrel;
using namespace pendrel::synch;

#include "FakeSynchHost.h"

namespace {

// The list has three entries and the walk starts at index 2, so the recalculations come out
// reversed. 200 is unmarked after its only entry, while 100 waits until index 0, its last
// remaining entry, is done.
TEST(SynchList, WalksFromTheLastEntryAndRemovesWhatIsDone)
{
    FakeHost host;
    // entry(staff, day) gives that December 2026 day with week date 07/12/2026.
    std::vector<SynchEntry> list = {entry("100", 7), entry("200", 8), entry("100", 9)};
    const SynchRunResult run = ProcessSynchList(list, host);
    EXPECT_EQ(host.recalculated, QStringList({"100 09/12/2026 07/12/2026", "200 08/12/2026 07/12/2026",
                                              "100 07/12/2026 07/12/2026"}));
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(run.done, 3);
    EXPECT_TRUE(run.errorText.isEmpty());
    // A staff number is unmarked once its last entry is done.
    EXPECT_EQ(host.unmarked, QStringList({"200", "100"}));
    EXPECT_TRUE(host.locks.empty());
}

// One way an entry can stay queued. arrange sets up the fake host, log holds the exact lines
// expected, recalculated says whether the day was recalculated once, and locksAfter holds the
// locks left when the run ends.
struct KeptCase {
    const char* name;
    std::function<void(FakeHost&)> arrange;
    QStringList log;
    bool recalculated;
    std::set<LockRow> locksAfter;
};

class EntryStays : public ::testing::TestWithParam<KeptCase> {};

// Each case runs a single entry for 100 on the 8th against a fresh host.
TEST_P(EntryStays, WithTheRightMessageAndNoLockOfOurs)
{
    FakeHost host;
    GetParam().arrange(host);
    std::vector<SynchEntry> list = {entry("100", 8)};
    const SynchRunResult run = ProcessSynchList(list, host);
    // The entry stays in the list and is counted as kept, not done.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(run.kept, 1);
    EXPECT_EQ(host.logLines, GetParam().log);
    EXPECT_EQ(host.recalculated.size() == 1, GetParam().recalculated);
    // Any lock the run set is released again; only a client's lock is left.
    EXPECT_EQ(host.locks, GetParam().locksAfter);
    // A staff number is never unmarked while one of its entries is still queued.
    EXPECT_TRUE(host.unmarked.isEmpty());
}

// %1 takes the name of the user who holds the lock.
const QString waiting = QStringLiteral("Unable to Synch record 100 as it is locked by user %1. Waiting for record to be released");

// The cases are: MARY already holds the row; setting the lock fails, which logs a second, empty
// line; raceOn lets a user named CLIENT take the row after the check; a Conflict outcome is
// recalculated yet stays; an unknown staff number stays and logs nothing. The last lambda names
// each instance after its case.
INSTANTIATE_TEST_SUITE_P(
    Cases, EntryStays,
    ::testing::Values(
        KeptCase{"LockedByAClient", [](FakeHost& h) { h.locks.insert({"100", "MARY"}); }, {waiting.arg("MARY")},
                 false, {{"100", "MARY"}}},
        KeptCase{"LockCannotBeSet", [](FakeHost& h) { h.failingSetLock.insert("100"); },
                 {"Unable to set record lock on100. Waiting for record to be released", ""}, false, {}},
        KeptCase{"AClientRacedIn", [](FakeHost& h) { h.raceOn.insert("100"); }, {waiting.arg("CLIENT")}, false,
                 {{"100", "CLIENT"}}},
        KeptCase{"ChangedMeanwhile",
                 [](FakeHost& h) { h.outcomes["100"] = {RecalcOutcome::Kind::Conflict, {}}; },
                 {"Record 100 on 08/12/2026 was changed while it was recalculated; it stays queued"}, true, {}},
        KeptCase{"UnknownStaffNumber", [](FakeHost& h) { h.databases.erase("100"); }, {}, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Unknown staff numbers leave no log line, only these two traces.
TEST(SynchList, UnknownStaffNumberIsTracedAsSkipped)
{
    FakeHost host;
    std::vector<SynchEntry> list = {entry("999", 8)};
    ProcessSynchList(list, host);
    EXPECT_EQ(host.traces, QStringList({"999database;. INVALID DATABASE", "999skipped"}));
}

// A Failed outcome is reported and still removed: the text joins the staff number, the day, the
// host's message and the host's time, separated by "\n\r".
TEST(SynchList, AFailureIsReportedAndTheEntryGoes)
{
    FakeHost host;
    host.outcomes["100"] = {RecalcOutcome::Kind::Failed, "Error in Synch Data,2003"};
    std::vector<SynchEntry> list = {entry("100", 8)};
    const SynchRunResult run = ProcessSynchList(list, host);
    EXPECT_EQ(run.errorText,
              "Unable to synch record for 100. On 08/12/2026\n\rError in Synch Data,2003\n\r12/12/2026 18:30:05");
    EXPECT_TRUE(list.empty());
    // The lock taken for the failed day is released.
    EXPECT_TRUE(host.locks.empty());
}

// Each entry's outcome stays at the place the entry had in the list handed
// in, whether or not the done entries leave the list.
TEST(SynchList, TellsEachEntrysOutcomeInTheOrderOfTheList)
{
    // removeDone, the third argument, decides only whether finished entries leave the list; the
    // outcomes must not change with it.
    for (const bool removeDone : {false, true}) {
        FakeHost host;
        // Every clock read moves the fake clock on by ticking, so entries that finish at different
        // moments get different times.
        host.ticking = 1;
        host.outcomes["200"] = {RecalcOutcome::Kind::Failed, "Error in Synch Data,2003"};
        host.locks.insert({"300", "MARY"});
        // 200 fails, MARY holds 300, and 999 has no database; both 300 and 999 wait. The failed
        // entry is removed along with the done ones, so two entries stay when removeDone is set.
        std::vector<SynchEntry> list = {entry("100", 7), entry("200", 8), entry("300", 9), entry("999", 9),
                                        entry("100", 9)};
        const SynchRunResult run = ProcessSynchList(list, host, removeDone);
        using Kind = EntryOutcome::Kind;
        ASSERT_EQ(run.outcomes.size(), 5u);
        const std::vector<Kind> kinds = {run.outcomes[0].kind, run.outcomes[1].kind, run.outcomes[2].kind,
                                         run.outcomes[3].kind, run.outcomes[4].kind};
        EXPECT_EQ(kinds, (std::vector<Kind>{Kind::Done, Kind::Failed, Kind::Waiting, Kind::Waiting, Kind::Done}))
            << "removeDone " << removeDone;
        EXPECT_EQ(run.outcomes[1].text, "Error in Synch Data,2003");
        EXPECT_FALSE(run.outcomes[0].completedAt.isNull());
        EXPECT_GT(run.outcomes[0].completedAt, run.outcomes[4].completedAt) << "the walk ends with the first entry";
        // An entry that waits has no completion time.
        EXPECT_TRUE(run.outcomes[2].completedAt.isNull());
        EXPECT_EQ(list.size(), removeDone ? 2u : 5u);
    }
}

// A Done outcome that carries text is a day error. It becomes the run's text as it stands, without
// the "Unable to synch" wrapping or the time, and it is traced with the prefix "error:".
TEST(SynchList, TheDayErrorBecomesTheRunsText)
{
    FakeHost host;
    host.outcomes["100"] = {RecalcOutcome::Kind::Done, "Overtime Template Ghost does not exist"};
    std::vector<SynchEntry> list = {entry("100", 8)};
    const SynchRunResult run = ProcessSynchList(list, host);
    EXPECT_EQ(run.errorText, "Overtime Template Ghost does not exist");
    EXPECT_TRUE(host.traces.contains("error:Overtime Template Ghost does not exist"));
}

// Several days that fail or carry a day error in one run: each text starts
// on a line of its own, in the order of the walk (last entry first).
TEST(SynchList, TheTextsOfSeveralDaysStayApart)
{
    const RecalcOutcome failed{RecalcOutcome::Kind::Failed, "100 has no week from 30/11/2026"};
    const RecalcOutcome dayError{RecalcOutcome::Kind::Done, "Overtime Template Ghost does not exist"};
    const QString unable = "Unable to synch record for %1. On %2/12/2026\n\r%1 has no week from 30/11/2026\n\r12/12/2026 18:30:05";
    struct Case {
        const char* what;
        std::map<QString, RecalcOutcome> outcomes;
        QString expected;
    };
    // 200 at index 1 is walked before 100 at index 0, so its text comes first. For example, with a
    // failed day and a day error, 200's day error leads and 100's wrapped failure follows.
    const Case cases[] = {
        {"two failed days", {{"100", failed}, {"200", {RecalcOutcome::Kind::Failed, "200 has no week from 30/11/2026"}}},
         unable.arg("200", "09") + "\n\r" + unable.arg("100", "08")},
        {"a failed day and a day error", {{"100", failed}, {"200", dayError}},
         "Overtime Template Ghost does not exist\n\r" + unable.arg("100", "08")},
        {"two day errors", {{"100", dayError}, {"200", dayError}},
         "Overtime Template Ghost does not exist\n\rOvertime Template Ghost does not exist"},
    };
    for (const Case& c : cases) {
        FakeHost host;
        host.outcomes = c.outcomes;
        std::vector<SynchEntry> list = {entry("100", 8), entry("200", 9)};
        EXPECT_EQ(ProcessSynchList(list, host).errorText, c.expected) << c.what;
    }
}

// Only index 5 belongs to staff number 300; all the others belong to 100.
TEST(SynchList, ReopensTheEmployeeDatabaseWhenItChangesAndEveryTenthEntry)
{
    FakeHost host;
    std::vector<SynchEntry> list;
    for (int i = 0; i < 12; ++i)
        list.push_back({i == 5 ? QStringLiteral("300") : QStringLiteral("100"), date(1).addDays(i), date(1)});
    ProcessSynchList(list, host);
    // Index 11 opens EMP1, 10 reopens it, 5 opens EMP2, 4 goes back to EMP1, 0 reopens it.
    EXPECT_EQ(host.opened, QStringList({"EMP1", "EMP1", "EMP2", "EMP1", "EMP1"}));
}

// An employee database that does not open holds back its own entries only:
// the walk goes on with the others, the failure is reported once per run,
// and when the database is back its entries are recalculated.
TEST(SynchList, ADatabaseThatDoesNotOpenKeepsItsEntriesAndTheWalkGoesOn)
{
    FakeHost host;
    // EMP2 fails to open, and 400 is put in it beside 300.
    host.unopenable = {"EMP2"};
    host.databases["400"] = "EMP2";
    // Walked last to first: 400 and 300 (EMP2) come before 200 and 100 (EMP1).
    std::vector<SynchEntry> list = {entry("100", 8), entry("200", 8), entry("300", 8), entry("400", 9), entry("300", 9)};
    const SynchRunResult run = ProcessSynchList(list, host);
    EXPECT_EQ(host.recalculated, QStringList({"200 08/12/2026 07/12/2026", "100 08/12/2026 07/12/2026"}));
    // The entries left keep their order in the list.
    EXPECT_EQ(list, (std::vector<SynchEntry>{entry("300", 8), entry("400", 9), entry("300", 9)}));
    EXPECT_EQ(run.done, 2);
    EXPECT_EQ(run.kept, 3);
    // EMP2 is tried once per run; EMP1 is opened, and reopened at index 0.
    EXPECT_EQ(host.opened, QStringList({"EMP2", "EMP1", "EMP1"}));
    // The failure appears once, stamped with the host's time, even though three entries belong to
    // EMP2.
    EXPECT_EQ(run.errorText, "The employee database EMP2 does not open: the entries of EMP2 stay queued\n\r12/12/2026 18:30:05");
    // 300 stays marked because its entries are still queued.
    EXPECT_FALSE(host.unmarked.contains("300"));
    EXPECT_TRUE(host.locks.empty());

    // With EMP2 opening again, a second run on the same list clears it.
    host.unopenable.clear();
    host.recalculated.clear();
    const SynchRunResult next = ProcessSynchList(list, host);
    EXPECT_TRUE(list.empty());
    EXPECT_TRUE(next.errorText.isEmpty());
    EXPECT_EQ(host.recalculated.size(), 3);
}

// A week starting on the 7th does not reach the 15th, so the run recalculates with the 14th and
// logs the correction.
TEST(SynchList, AWeekDateThatDoesNotHoldTheDateIsCorrected)
{
    FakeHost host;
    std::vector<SynchEntry> list = {{"100", date(15), date(7)}};
    ProcessSynchList(list, host);
    EXPECT_EQ(host.recalculated, QStringList({"100 15/12/2026 14/12/2026"}));
    EXPECT_EQ(host.logLines, QStringList({"Week date 07/12/2026 of 100 on 15/12/2026 corrected to 14/12/2026"}));
}

// When the global connection fails, its message becomes the run's text and the list is not
// touched.
TEST(SynchList, NoGlobalConnectionEndsTheRunBeforeAnyEntry)
{
    FakeHost host;
    host.globalError = "Unable to connect";
    std::vector<SynchEntry> list = {entry("100", 8)};
    EXPECT_EQ(ProcessSynchList(list, host).errorText, "Unable to connect");
    EXPECT_EQ(list.size(), 1u);
    EXPECT_TRUE(host.recalculated.isEmpty());
}

// SynchData wraps ProcessSynchList. The host saves the list twice, before the run with both
// entries and after it with only 200, which stays locked by MARY. The host disconnects once, and
// the busy flag ends as it began.
TEST(SynchData, GivesTheBusyFlagBackAsItWasAndSavesWhatIsLeft)
{
    for (const bool busyBefore : {false, true}) {
        FakeHost host;
        host.locks.insert({"200", "MARY"});
        std::vector<SynchEntry> list = {entry("100", 8), entry("200", 8)};
        bool busy = busyBefore;
        const SynchRunResult run = SynchData(list, host, busy);
        EXPECT_EQ(busy, busyBefore);
        ASSERT_EQ(host.saved.size(), 2u);
        EXPECT_EQ(host.saved.front().size(), 2u);
        EXPECT_EQ(host.saved.back(), std::vector<SynchEntry>({entry("200", 8)}));
        EXPECT_EQ(host.disconnects, 1);
        // The finish time is read from the host's clock.
        EXPECT_EQ(run.finishedAt, host.now());
    }
}

TEST(SynchList, ShowLengthLogsTheTimeOfEachEntry)
{
    FakeHost host;
    // With ticking at 1.25 s per read, the three reads between the start and the length give 3 ×
    // 1.25 = 3.75 seconds, written with two digits before the point.
    host.ticking = 1.25;
    std::vector<SynchEntry> list = {entry("100", 8)};
    // The fourth argument turns on the length lines; the call at 307 leaves it off and logs
    // nothing.
    ProcessSynchList(list, host, true, true);
    // Start, the finish trace and the complete trace read the clock before the length.
    EXPECT_EQ(host.logLines, QStringList({"100 took 03.75 seconds to complete"}));
    host.logLines.clear();
    list = {entry("100", 8)};
    ProcessSynchList(list, host);
    EXPECT_TRUE(host.logLines.isEmpty());
}

// A second entry for the same staff number on the same date is refused, even 30 minutes later;
// another date or another staff number is accepted.
TEST(SynchList, OneEntryPerStaffNumberAndDate)
{
    std::vector<SynchEntry> list;
    EXPECT_TRUE(AddSynchEntry(list, entry("100", 8)));
    EXPECT_FALSE(AddSynchEntry(list, {"100", date(8).addMinutes(30), date(7)}));
    EXPECT_TRUE(AddSynchEntry(list, entry("100", 9)));
    EXPECT_TRUE(AddSynchEntry(list, entry("200", 8)));
    EXPECT_EQ(list.size(), 3u);
}

// ShowEntries writes each entry as staff number, date and week date in dd/mm/yyyy. EntriesOfList
// reads them back, skips a row it cannot parse and names it by its 1-based row and staff number.
TEST(SynchListRows, TheWindowsListRoundTripsAndNamesABadRow)
{
    ListModel shown(ListModel::synchColumns());
    const std::vector<SynchEntry> entries = {entry("100", 8), entry("200", 9)};
    ShowEntries(shown, entries);
    EXPECT_EQ(shown.row(1), QStringList({"200", "09/12/2026", "07/12/2026"}));
    QStringList problems;
    EXPECT_EQ(EntriesOfList(shown, problems), entries);
    shown.addRow({"300", "yesterday", "07/12/2026"});
    EXPECT_EQ(EntriesOfList(shown, problems), entries);
    EXPECT_EQ(problems, QStringList({"Synch list row 3 (300): \"yesterday\" is not a date"}));
}

// Saving replaces the whole section. The stale key staffno7 goes away, and each entry is written
// under numbered keys such as date0.
TEST(SavedSynchList, RoundTripsAndNamesABadRecord)
{
    QTemporaryDir dir;
    IniFile quintel(dir.filePath("Quintel.ini"));
    quintel.writeString(SynchDataSection, "staffno7", "stale");
    const std::vector<SynchEntry> list = {entry("100", 8), entry("200", 9)};
    SaveSynchList(quintel, list);
    QStringList problems;
    EXPECT_EQ(LoadSynchList(quintel, problems), list);
    EXPECT_TRUE(problems.isEmpty());
    EXPECT_FALSE(quintel.valueExists(SynchDataSection, "staffno7"));
    EXPECT_EQ(quintel.readString(SynchDataSection, "date0"), "08/12/2026");

    // A bad date at index 1 drops only that record, and it is named by section and key.
    quintel.writeString(SynchDataSection, "date1", "31/02/2026");
    EXPECT_EQ(LoadSynchList(quintel, problems), std::vector<SynchEntry>({entry("100", 8)}));
    ASSERT_EQ(problems.size(), 1);
    EXPECT_TRUE(problems[0].contains("[SynchData] date1: \"31/02/2026\" is not a date")) << problems[0].toStdString();
}

// A process killed at any moment leaves the last list it saved or the new
// one, never an empty list: a reader beside a saver always finds one of them.
TEST(SavedSynchList, IsNeverSeenEmptyWhileItIsSaved)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Quintel.ini");
    std::vector<SynchEntry> list;
    // The 2000 entries make each save take long enough for reads to land in the middle of one.
    for (int staff = 1000; staff < 3000; ++staff)
        list.push_back({QString::number(staff), date(8), date(7)});
    // A key in another section, written first, must survive every save.
    IniFile(path).writeString("Warn", "Version", "0");
    IniFile first(path);
    SaveSynchList(first, list);

    // The saver goes on until the reader has looked a few hundred times.
    constexpr int Reads = 300;
    std::atomic<int> reads = 0;
    std::atomic<bool> saving = true;
    std::thread saver([&] {
        IniFile quintel(path);
        // The saver makes at least five saves and keeps going until the reader has counted Reads
        // loads.
        for (int round = 0; round < 5 || reads < Reads; ++round)
            SaveSynchList(quintel, list);
        saving = false;
    });
    int empty = 0;
    while (saving) {
        QStringList problems;
        // Each load uses a fresh IniFile, so it reads what is on disk at that moment.
        if (LoadSynchList(IniFile(path), problems).empty())
            ++empty;
        ++reads;
    }
    saver.join();
    EXPECT_GE(reads, Reads);
    EXPECT_EQ(empty, 0) << "of " << reads << " reads";
    QStringList problems;
    EXPECT_EQ(LoadSynchList(IniFile(path), problems), list);
    // Saving the synch list never touches the other section.
    EXPECT_EQ(IniFile(path).readString("Warn", "Version"), "0");
}

} // namespace
