/*
 * Tests the inbox file through which other processes hand days to the synch list.
 * AppendToSynchInbox adds entries to a text file, and TakeSynchInbox reads them back without
 * repeats and passes them to a keep callback. Only after that callback returns does TakeSynchInbox
 * empty the file and return the entries, and it names lines it cannot read in problems.
 */
#include "app/Error.h"
#include "support/TempSite.h"
#include "synch/SynchInbox.h"

#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::synch;

namespace {

// Builds March d of 2024 at midnight; the optional from fromDate is dereferenced, so d must be a
// real day of March.
DateTime date(int d) { return *DateTime::fromDate(2024, 3, d); }

} // namespace

TEST(SynchInbox, DaysAppendedByOthersAreTakenOnceAndTheFileEmptied)
{
    pendrel::testing::TempFolder folder;
    const QString path = folder.file(QStringLiteral("SynchInbox.txt"));
    std::vector<SynchEntry> kept;
    QStringList problems;
    const auto keep = [&](const std::vector<SynchEntry>& entries) { kept = entries; };
    // A path with no file yet gives no entries and no error.
    EXPECT_TRUE(TakeSynchInbox(path, problems, keep).empty()) << "no file: nothing";

    AppendToSynchInbox(path, std::vector<SynchEntry>{{QStringLiteral("1001"), date(4), date(4)},
                                                     {QStringLiteral("1001"), date(5), date(4)}});
    // As the engine hands them over before a commit (times of day are not part of a queued day).
    AppendToSynchInbox(path, std::vector<engine::SynchEntry>{{QStringLiteral("1001"), date(4), date(5) + 0.5},
                                                             {QStringLiteral("1002"), date(4), date(5)}});
    // The engine's entry lists its dates the other way round: {1001, 4th, noon of the 5th} is the
    // day {1001, 5th, week 4th}, already queued, so only three entries come out, in the order they
    // were appended.
    const std::vector<SynchEntry> taken = TakeSynchInbox(path, problems, keep);
    EXPECT_EQ(taken, (std::vector<SynchEntry>{{QStringLiteral("1001"), date(4), date(4)},
                                              {QStringLiteral("1001"), date(5), date(4)},
                                              {QStringLiteral("1002"), date(5), date(4)}}));
    EXPECT_EQ(kept, taken);
    EXPECT_TRUE(problems.isEmpty());
    // After keep returns, the file is left empty rather than removed.
    EXPECT_TRUE(folder.read(QStringLiteral("SynchInbox.txt")).isEmpty());
    EXPECT_TRUE(TakeSynchInbox(path, problems, keep).empty()) << "taken once";
}

TEST(SynchInbox, ABadLineIsNamedAndAFailedKeepLeavesEveryDayInTheFile)
{
    pendrel::testing::TempFolder folder;
    const QString path = folder.file(QStringLiteral("SynchInbox.txt"));
    // The second line's 31/02 is not a real date.
    folder.write(QStringLiteral("SynchInbox.txt"), "1001\t04/03/2024\t04/03/2024\n1002\t31/02/2024\t26/02/2024\n");
    QStringList problems;
    // The keep callback throws, so TakeSynchInbox passes the Error on and must not empty the file.
    EXPECT_THROW(TakeSynchInbox(path, problems, [](const auto&) { throw Error(QStringLiteral("list not saved")); }), Error);
    EXPECT_EQ(folder.read(QStringLiteral("SynchInbox.txt")).count('\n'), 2) << "nothing leaves before it is kept";

    problems.clear();
    // With a keep that succeeds, the good line is taken and the bad one is reported by its 1-based
    // line number.
    const std::vector<SynchEntry> taken = TakeSynchInbox(path, problems, [](const auto&) {});
    EXPECT_EQ(taken, (std::vector<SynchEntry>{{QStringLiteral("1001"), date(4), date(4)}}));
    ASSERT_EQ(problems.size(), 1);
    EXPECT_TRUE(problems[0].contains(QStringLiteral("line 2"))) << problems[0].toStdString();
}
