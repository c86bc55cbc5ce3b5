// The synch server's run of the requests of synch files with a fake host:
// a done request leaves its file and goes to the history with its time
// taken; a failed one stays, goes to exceptions.dat and to the history as
// "Unable to complete"; one waiting for a client's lock stays with neither.

#include "FakeSynchHost.h"

#include "app/IniFile.h"
#include "app/ListModel.h"
#include "app/Progress.h"
#include "app/TextFiles.h"
#include "synch/SynchFileRequests.h"
#include "synch/SynchServerFiles.h"

#include <QTemporaryDir>

namespace {

struct RecordingProgress : Progress {
    QStringList seen;
    void advanced(const QString& what, qint64 done, qint64 total) override
    {
        seen << what + ' ' + SynchProgressLabel(done, total);
    }
    void ended(const QString& what) override { seen << what + " ended"; }
};

// Two files: a.dat asks for 100 on the 8th and 300 on the 9th, b.dat for
// 200 on the 10th.
struct Pass {
    QTemporaryDir dir;
    QString a = dir.filePath("a.dat");
    QString b = dir.filePath("b.dat");
    QString exceptions = dir.filePath("day/exceptions.dat");
    FakeHost host;
    ListModel synchList{SynchServerColumns()};
    ListModel history{SynchHistoryColumns()};
    QStringList logLines, actionItems;
    RecordingProgress progress;
    std::vector<SynchFileRequest> requests;

    Pass()
    {
        writeLatin1FileAtomically(a, "[100%-%08/12/2026]\nWeekdate=07/12/2026\nsubmit=12/12/2026 18:29:03\n"
                                     "[300%-%09/12/2026]\nWeekdate=07/12/2026\nsubmit=12/12/2026 18:00:00\n");
        writeLatin1FileAtomically(b, "[200%-%10/12/2026]\nWeekdate=0\nsubmit=12/12/2026 18:30:00\n");
    }
    void read()
    {
        for (const QString& file : {a, b})
            for (SynchFileRequest& request : ReadSynchFile(file).requests)
                requests.push_back(request);
    }
    SynchFileRunResult run()
    {
        read();
        return RunSynchFileRequests(
            requests, host, synchList, history, [&](const QString& line) { logLines << line; }, exceptions,
            &progress, [&](const QString& text) { actionItems << text; });
    }
    bool inFile(const QString& file, const QString& section) const
    {
        return IniDocument::fromText(readLatin1File(file).value_or(QString())).hasSection(section);
    }
};

TEST(SynchFileRequests, DoneRequestsLeaveTheirFilesAndGoToTheHistory)
{
    Pass pass;
    const SynchFileRunResult result = pass.run();
    EXPECT_EQ(result.done, 3);
    EXPECT_FALSE(pass.inFile(pass.a, "100%-%08/12/2026"));
    EXPECT_FALSE(pass.inFile(pass.a, "300%-%09/12/2026"));
    EXPECT_FALSE(pass.inFile(pass.b, "200%-%10/12/2026"));
    // The walk goes from the last entry; the history is filled last to first
    // as well. The clock reads 18:30:05: 100 was submitted 62 s before.
    ASSERT_EQ(pass.history.size(), 3);
    EXPECT_EQ(pass.history.row(2), QStringList({"100", "08/12/2026", "07/12/2026", pass.a, "12/12/2026 18:29:03",
                                                "12/12/2026 18:30:05", "62"}));
    EXPECT_EQ(pass.history.row(1)[6], "1805");
    // A week date of 0 is the employee's week of the day.
    EXPECT_EQ(pass.history.row(0), QStringList({"200", "10/12/2026", "07/12/2026", pass.b, "12/12/2026 18:30:00",
                                                "12/12/2026 18:30:05", "5"}));
    EXPECT_TRUE(pass.synchList.isEmpty());
    EXPECT_TRUE(pass.requests.empty());
    EXPECT_EQ(pass.logLines, QStringList({"3 record(s) found.", "Synch began at 18:30:05", "Finished at 18:30:05"}));
    EXPECT_FALSE(QFile::exists(pass.exceptions));
    EXPECT_TRUE(pass.host.unmarked.isEmpty()) << "the server's list never touches SynchList.ini";
    EXPECT_TRUE(pass.host.saved.empty()) << "nor the saved list";
    EXPECT_EQ(pass.progress.seen, QStringList({"Synch 1 of 3", "Synch 2 of 3", "Synch 3 of 3", "Synch ended"}));
}

TEST(SynchFileRequests, TimeTakenIsInWholeSeconds)
{
    const DateTime submitted = DateTime::parse(u"12/12/2026 18:29:03").value();
    // 61.999 s is 61; 62 s computed through days is 62, not 61.
    EXPECT_EQ(WholeSecondsBetween(submitted, submitted.addMinutes(61.999 / 60)), 61);
    EXPECT_EQ(WholeSecondsBetween(submitted, DateTime::parse(u"12/12/2026 18:30:05").value()), 62);
    EXPECT_EQ(WholeSecondsBetween(submitted, submitted), 0);
}

TEST(SynchFileRequests, AFailedRequestStaysAndIsReported)
{
    Pass pass;
    pass.host.outcomes["300"] = {RecalcOutcome::Kind::Failed, "Error in Synch Data,2003"};
    const SynchFileRunResult result = pass.run();
    EXPECT_EQ(result.failed, 1);
    EXPECT_EQ(result.done, 2);
    EXPECT_TRUE(pass.inFile(pass.a, "300%-%09/12/2026")) << "the failed request stays in its file";
    EXPECT_FALSE(pass.inFile(pass.a, "100%-%08/12/2026"));
    const QStringList failedRow = pass.history.row(1);
    EXPECT_EQ(failedRow[0], "300");
    EXPECT_EQ(failedRow[5], UnableToComplete);
    const IniDocument exceptions = IniDocument::fromText(readLatin1File(pass.exceptions).value_or(QString()));
    EXPECT_EQ(exceptions.sectionNames(), QStringList({"300%-%09/12/2026"}));
    EXPECT_EQ(exceptions.value("300%-%09/12/2026", "weekdate"), "07/12/2026");
    EXPECT_EQ(exceptions.value("300%-%09/12/2026", "submit"), "12/12/2026 18:00:00");
    const qsizetype problem = pass.logLines.indexOf("A Problem occur when processing the following record");
    ASSERT_GE(problem, 0);
    EXPECT_EQ(pass.logLines.mid(problem, 3),
              QStringList({"A Problem occur when processing the following record", "Staff number : 300",
                           "Date : 09/12/2026"}));
    EXPECT_TRUE(pass.logLines.join('\n').contains("Error in Synch Data,2003")) << "the error itself is logged";
}

TEST(SynchFileRequests, ARequestWaitingForAClientsLockStaysWithoutReport)
{
    Pass pass;
    pass.host.locks.insert({"200", "MARY"});
    const SynchFileRunResult result = pass.run();
    EXPECT_EQ(result.waiting, 1);
    EXPECT_TRUE(pass.inFile(pass.b, "200%-%10/12/2026"));
    EXPECT_EQ(pass.history.size(), 2);
    for (const QStringList& row : pass.history.rows())
        EXPECT_NE(row[0], "200");
    EXPECT_FALSE(QFile::exists(pass.exceptions));
    EXPECT_FALSE(pass.logLines.contains("Staff number : 200"));
    EXPECT_TRUE(pass.synchList.isEmpty()) << "every entry leaves the Synch list";
    // The next pass reads it again, and does it once the lock is gone.
    pass.host.locks.clear();
    EXPECT_EQ(pass.run().done, 1);
    EXPECT_FALSE(pass.inFile(pass.b, "200%-%10/12/2026"));
}

TEST(SynchFileRequests, ASectionAClientRewroteDuringThePassSurvivesAndIsLoggedNotRaised)
{
    Pass pass;
    pass.read();
    // The client asks again for 100's day while the pass runs.
    IniFile(pass.a).writeString("100%-%08/12/2026", "submit", "12/12/2026 18:30:01");
    RunSynchFileRequests(
        pass.requests, pass.host, pass.synchList, pass.history, [&](const QString& line) { pass.logLines << line; },
        pass.exceptions, nullptr, [&](const QString& text) { pass.actionItems << text; });
    EXPECT_TRUE(pass.inFile(pass.a, "100%-%08/12/2026"));
    EXPECT_FALSE(pass.inFile(pass.a, "300%-%09/12/2026"));
    // A request asked again is read again at the next pass: nothing for the
    // operator to act on.
    EXPECT_TRUE(pass.actionItems.isEmpty());
    const auto logged = std::find_if(pass.logLines.cbegin(), pass.logLines.cend(),
                                     [](const QString& line) { return line.contains("[100%-%08/12/2026]"); });
    ASSERT_NE(logged, pass.logLines.cend());
    EXPECT_TRUE(logged->contains("read again at the next pass"));
}

TEST(SynchFileRequests, NoDatabaseConnectionLeavesEveryRequestInItsFile)
{
    Pass pass;
    pass.host.globalError = "Unable to connect to Global-Work";
    const SynchFileRunResult result = pass.run();
    EXPECT_EQ(result.waiting, 3);
    EXPECT_TRUE(pass.history.isEmpty());
    EXPECT_FALSE(QFile::exists(pass.exceptions));
    EXPECT_TRUE(pass.inFile(pass.a, "100%-%08/12/2026"));
    EXPECT_TRUE(pass.inFile(pass.b, "200%-%10/12/2026"));
    EXPECT_TRUE(pass.logLines.contains("Unable to connect to Global-Work"));
}

TEST(SynchFileRequests, NoRequestsRunNothing)
{
    Pass pass;
    std::vector<SynchFileRequest> none;
    const SynchFileRunResult result = RunSynchFileRequests(
        none, pass.host, pass.synchList, pass.history, [&](const QString& line) { pass.logLines << line; },
        pass.exceptions, nullptr);
    EXPECT_EQ(result.done + result.failed + result.waiting, 0);
    EXPECT_TRUE(pass.logLines.isEmpty());
    EXPECT_TRUE(pass.host.recalculated.isEmpty());
}

} // namespace
