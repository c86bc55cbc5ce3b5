// The synch server's daily files: each list or text under the first free
// name, nothing for an empty one, a file that cannot be written keeps its
// list, and two writers at once never share a name.

#include "app/ListModel.h"
#include "app/TextFiles.h"
#include "synch/SynchFileRequests.h"
#include "synch/SynchServerFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <set>
#include <thread>

using namespace pendrel;
using namespace pendrel::synch;

namespace {

const DateTime Compiled = DateTime::parse(u"14/12/2026 06:00").value();

QStringList namesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

TEST(DailyFiles, TakeTheFirstFreeNameAndSkipWhatIsEmpty)
{
    QTemporaryDir dir;
    // The folder path ends in a slash because later checks join file names straight onto it, as in
    // folder + "History.htm"; the dated subfolders do not exist yet, so the first save has to
    // create them.
    const QString folder = dir.filePath("syncServ/20261214/");
    ListModel history(SynchHistoryColumns());
    // Seven columns, with "62" last; the page check below expects that last value in bold with a
    // trailing space.
    history.addRow({"100", "08/12/2026", "07/12/2026", "a.dat", "12/12/2026 18:29:03", "12/12/2026 18:30:05", "62"});
    ListModel events(EventsColumns());

    // Events is empty, so only History and Log are written; each name is the base name because the
    // folder starts empty.
    SavedDailyFiles first = SaveDailyFiles(folder, history, events, "Log started at 06:00:00 14/12/2026\n", Compiled);
    EXPECT_TRUE(first.history);
    EXPECT_FALSE(first.events) << "an empty list writes nothing";
    EXPECT_TRUE(first.log);
    EXPECT_TRUE(first.problems.isEmpty());
    EXPECT_EQ(namesIn(folder), QStringList({"History.htm", "Log.txt"}));
    const QString page = readLatin1File(folder + "History.htm").value_or(QString());
    EXPECT_TRUE(page.contains("History")) << "titled History";
    EXPECT_TRUE(page.contains("<strong>62 </strong>"));

    // The third save has an empty log, so it adds History2.htm but no Log2.txt; each list takes
    // the first free number on its own base name.
    SaveDailyFiles(folder, history, events, "again\n", Compiled);
    SaveDailyFiles(folder, history, events, QString(), Compiled);
    // The names sort as shown because '.' comes before '1', so History.htm is listed ahead of
    // History1.htm.
    EXPECT_EQ(namesIn(folder), QStringList({"History.htm", "History1.htm", "History2.htm", "Log.txt", "Log1.txt"}));
    EXPECT_EQ(readLatin1File(folder + "Log1.txt"), QString("again\n"));

    ListModel emptyHistory(SynchHistoryColumns());
    // Every input here is empty, so no file is due and the other folder must not even be created.
    const SavedDailyFiles nothing = SaveDailyFiles(dir.filePath("other/"), emptyHistory, events, QString(), Compiled);
    EXPECT_TRUE(nothing.written.isEmpty());
    EXPECT_FALSE(QDir(dir.filePath("other")).exists()) << "nothing to save makes no folder";
}

TEST(DailyFiles, AFileThatCannotBeWrittenKeepsItsList)
{
    QTemporaryDir dir;
    // The day's folder cannot be made: a file stands where it would go.
    QFile blocker(dir.filePath("20261214"));
    // An empty file named like the day's folder stands in its place, so the folder cannot be made
    // and every write under it fails.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ListModel history(SynchHistoryColumns());
    history.addRow({"100", "08/12/2026", "07/12/2026", "a.dat", "x", "y", "1"});
    ListModel events(EventsColumns());
    // History and Log both fail and Events is empty, so there are exactly two problems, and each
    // one names the folder.
    const SavedDailyFiles saved = SaveDailyFiles(dir.filePath("20261214/"), history, events, "log\n", Compiled);
    EXPECT_FALSE(saved.history);
    EXPECT_FALSE(saved.log);
    EXPECT_EQ(saved.problems.size(), 2);
    EXPECT_TRUE(saved.problems.join('\n').contains("20261214"));
}

TEST(DailyFiles, WritersAtOnceNeverShareAName)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("day/");
    ListModel events(EventsColumns());
    ListModel history(SynchHistoryColumns());
    // History and events stay empty, so each save writes only its Log: 8 writers times 5 saves
    // gives 40 files.
    constexpr int Writers = 8;
    std::vector<std::thread> threads;
    for (int w = 0; w < Writers; ++w) {
        threads.emplace_back([&, w] {
            for (int i = 0; i < 5; ++i)
                SaveDailyFiles(folder, history, events, QStringLiteral("writer %1 save %2\n").arg(w).arg(i), Compiled);
        });
    }
    for (std::thread& t : threads)
        t.join();
    const QStringList names = namesIn(folder);
    ASSERT_EQ(names.size(), Writers * 5);
    std::set<QString> texts;
    for (const QString& name : names)
        texts.insert(readLatin1File(folder + name).value_or(QString()));
    EXPECT_EQ(texts.size(), std::size_t(Writers * 5)) << "every save has a file of its own";
}

TEST(Exceptions, AreAddedAsSectionsOfTheDay)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("syncServ/20261214/exceptions.dat");
    const DateTime day = DateTime::parse(u"09/12/2026").value();
    const DateTime submitted = DateTime::parse(u"12/12/2026 18:00:00").value();
    // The first exception has a known week date; the second passes an empty DateTime as its week.
    WriteSynchExceptions(path, {{"300", day, DateTime::parse(u"07/12/2026").value(), submitted}});
    WriteSynchExceptions(path, {{"400", day, DateTime(), submitted}});
    const auto sections = ReadSynchExceptions(path);
    ASSERT_EQ(sections.size(), 2);
    // A section's name is the staff number and the day joined by "%-%".
    EXPECT_EQ(sections[0].first, "300%-%09/12/2026");
    EXPECT_EQ(sections[0].second, (QList<QPair<QString, QString>>{{"weekdate", "07/12/2026"},
                                                                 {"submit", "12/12/2026 18:00:00"}}));
    EXPECT_EQ(sections[1].second.value(0).second, "0") << "an unknown week is 0";
    // A file that does not exist reads as no sections, not as an error.
    EXPECT_TRUE(ReadSynchExceptions(dir.filePath("none.dat")).isEmpty());
}

} // namespace
