/*
 * Tests MessageLog: it picks a numbered file for the day in a year/month/day folder under logs,
 * and it writes to the file whenever the line count changes, after first pumping pending events. A
 * write failure adds one "Error writing main log." line, or one fileProblem report when the file
 * cannot be made at all. The text stays in memory, and the next good save writes all of it,
 * including lines logged while the file was failing.
 */
#include "app/MessageLog.h"
#include "app/SitePaths.h"
#include "support/FakeClock.h"
#include "support/TempSite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::testing;

namespace {

class MessageLogTest : public ::testing::Test {
protected:
    DateTime day = *DateTime::fromDate(2024, 1, 31);
    QString dayFolder() const { return QStringLiteral("logs/2024/01/31/"); }
    TempFolder folder;
    // Both site folders point at the same temporary folder, so the logs are made inside it.
    SitePaths paths{SiteFolders{folder.path(), folder.path()}};
    ScriptedEventPump pump;
    MessageLog log{pump};
};

} // namespace

// chooseFileForDay takes the lowest number that has no file yet: with 0.log and 1.log present it
// picks 2.log.
TEST_F(MessageLogTest, TheDaysFileIsTheFirstUnusedNumber)
{
    log.chooseFileForDay(paths, day);
    EXPECT_EQ(log.fileName(), folder.file(dayFolder() + QStringLiteral("0.log")));
    folder.write(dayFolder() + QStringLiteral("0.log"), "");
    folder.write(dayFolder() + QStringLiteral("1.log"), "");
    log.chooseFileForDay(paths, day);
    EXPECT_EQ(log.fileName(), folder.file(dayFolder() + QStringLiteral("2.log")));
}

TEST_F(MessageLogTest, TwoLogsOfOneDayNeverShareAFile)
{
    MessageLog other{pump};
    log.chooseFileForDay(paths, day);
    // Choosing a name creates the file, so the second log finds 0.log taken even before anything
    // is written to it and picks 1.log.
    other.chooseFileForDay(paths, day); // before the first log has written a line
    EXPECT_NE(log.fileName(), other.fileName());
    EXPECT_EQ(other.fileName(), folder.file(dayFolder() + QStringLiteral("1.log")));
}

TEST_F(MessageLogTest, EveryNewLineIsMirroredToTheFile)
{
    log.chooseFileForDay(paths, day);
    log.LogMessage(QStringLiteral("Clocks Checked"));
    EXPECT_EQ(folder.read(dayFolder() + QStringLiteral("0.log")), "Clocks Checked\n");
    // A message with an embedded newline becomes two lines, so two messages give three lines, and
    // both lines are written to the file.
    log.LogMessage(QStringLiteral("Unable to determine events for : 1234\n User missed a logout"));
    EXPECT_EQ(log.lines().size(), 3);
    EXPECT_EQ(folder.read(dayFolder() + QStringLiteral("0.log")),
              "Clocks Checked\nUnable to determine events for : 1234\n User missed a logout\n");
    // An empty message still adds an empty line, so the file then holds four newlines.
    log.LogMessage(QString());
    EXPECT_EQ(folder.read(dayFolder() + QStringLiteral("0.log")).count('\n'), 4);
    EXPECT_GE(pump.pumps, 3) << "pending events run before each save";
}

TEST_F(MessageLogTest, AChangeThatKeepsTheLineCountDoesNotRewriteTheFile)
{
    // A save writes only when the line count differs from the last saved count. clear() on an
    // empty log leaves 0 = 0, and after setFileName() resets the saved count to 0, clearing a
    // one-line log again leaves 0 = 0, so the hand edit survives both times.
    log.chooseFileForDay(paths, day);
    EXPECT_EQ(folder.read(dayFolder() + QStringLiteral("0.log")), "") << "taken when named";
    folder.write(dayFolder() + QStringLiteral("0.log"), "edited by hand\n");
    log.clear(); // nothing to save: still no lines
    EXPECT_EQ(folder.read(dayFolder() + QStringLiteral("0.log")), "edited by hand\n");
    log.LogMessage(QStringLiteral("one"));
    folder.write(dayFolder() + QStringLiteral("0.log"), "edited by hand\n");
    log.setFileName(log.fileName()); // same name: saved count starts again at 0
    log.clear();
    EXPECT_EQ(folder.read(dayFolder() + QStringLiteral("0.log")), "edited by hand\n");
}

TEST_F(MessageLogTest, ClearingRewritesTheFileEmpty)
{
    log.chooseFileForDay(paths, day);
    log.LogMessage(QStringLiteral("one"));
    log.LogMessage(QStringLiteral("two"));
    // Two saved lines against none after clearing is a change, so the file is rewritten empty, and
    // the next line is written on its own.
    log.clear();
    EXPECT_EQ(folder.read(dayFolder() + QStringLiteral("0.log")), "");
    log.LogMessage(QStringLiteral("three"));
    EXPECT_EQ(folder.read(dayFolder() + QStringLiteral("0.log")), "three\n");
}

TEST_F(MessageLogTest, AFileThatCannotBeWrittenIsReportedOnceIntoTheErrlog)
{
    log.chooseFileForDay(paths, day);
    // A folder squatting on the log's name makes the file unwritable even for root.
    ASSERT_TRUE(QFile::remove(log.fileName()));
    // The failed save adds one error line and writes the text to the name with ".errlog" appended,
    // while fileName() keeps its normal name. Once the folder is removed, the next save writes
    // everything and clears writeErrorReported.
    ASSERT_TRUE(QDir().mkpath(log.fileName()));
    log.LogMessage(QStringLiteral("first"));
    ASSERT_EQ(log.lines().size(), 2);
    EXPECT_TRUE(log.lines()[1].startsWith(QStringLiteral("Error writing main log. ")));
    EXPECT_TRUE(log.writeErrorReported());
    EXPECT_EQ(log.fileName(), folder.file(dayFolder() + QStringLiteral("0.log"))) << "the name is switched back";
    const QByteArray errlog = folder.read(dayFolder() + QStringLiteral("0.log.errlog"));
    EXPECT_TRUE(errlog.startsWith("first\nError writing main log. "));

    log.LogMessage(QStringLiteral("second"));
    EXPECT_EQ(log.lines().size(), 3) << "a failure is not reported again";

    ASSERT_TRUE(QDir(log.fileName()).removeRecursively());
    log.LogMessage(QStringLiteral("third"));
    EXPECT_FALSE(log.writeErrorReported());
    const QByteArray saved = folder.read(dayFolder() + QStringLiteral("0.log"));
    EXPECT_TRUE(saved.startsWith("first\nError writing main log. "));
    EXPECT_TRUE(saved.endsWith("second\nthird\n")) << "nothing of the text was lost";
}

TEST_F(MessageLogTest, ALogFolderThatCannotBeCreatedKeepsTheTextInMemory)
{
    // A file named "logs" means the day folder cannot be made, so the lines are kept in memory
    // with a single error line between them.
    folder.write(QStringLiteral("logs"), "a file where the folder should be");
    log.chooseFileForDay(paths, day);
    log.LogMessage(QStringLiteral("first"));
    log.LogMessage(QStringLiteral("second"));
    EXPECT_TRUE(log.writeErrorReported());
    ASSERT_EQ(log.lines().size(), 3);
    EXPECT_EQ(log.lines()[0], QStringLiteral("first"));
    EXPECT_TRUE(log.lines()[1].startsWith(QStringLiteral("Error writing main log. ")));
    EXPECT_EQ(log.lines()[2], QStringLiteral("second"));
}

TEST_F(MessageLogTest, ANewLineWrittenDuringThePumpIsSavedToo)
{
    log.chooseFileForDay(paths, day);
    // The line logged during the pump that comes before the save is written by that same save,
    // after the job's line.
    pump.onNextPump([&] { log.LogMessage(QStringLiteral("from a timer")); });
    log.LogMessage(QStringLiteral("from the job"));
    EXPECT_EQ(folder.read(dayFolder() + QStringLiteral("0.log")), "from the job\nfrom a timer\n");
}

// A day folder in which no file can be made, also by root: the folder is
// /proc, where nothing can be created.
TEST_F(MessageLogTest, AFolderWhereNoFileCanBeMadeIsReportedOnceAndTheTextKept)
{
    ASSERT_TRUE(QDir().mkpath(folder.file(QStringLiteral("logs/2024/01"))));
    ASSERT_TRUE(QFile::link(QStringLiteral("/proc"), folder.file(QStringLiteral("logs/2024/01/31"))));
    QStringList reported;
    // Reports that the file cannot be made go to this callback instead of into the log's lines.
    // The report names the day folder and the system's reason.
    log.fileProblem = [&](const QString& text) { reported << text; };
    log.chooseFileForDay(paths, day); // must come back: only an existing name moves on
    EXPECT_EQ(log.fileName(), folder.file(dayFolder() + QStringLiteral("0.log")));
    ASSERT_EQ(reported.size(), 1);
    EXPECT_TRUE(reported[0].contains(folder.file(dayFolder()))) << reported[0].toStdString();
    EXPECT_TRUE(reported[0].contains(QStringLiteral("No such file or directory"))) << "the reason";
    log.LogMessage(QStringLiteral("first"));
    log.LogMessage(QStringLiteral("second"));
    EXPECT_EQ(reported.size(), 1) << "reported once";
    EXPECT_EQ(log.lines().first(), QStringLiteral("first"));
    EXPECT_EQ(log.lines().last(), QStringLiteral("second"));

    ASSERT_TRUE(QFile::remove(folder.file(QStringLiteral("logs/2024/01/31"))));
    // With the link gone, the next save writes all three lines, so nothing logged during the
    // failure is lost.
    log.LogMessage(QStringLiteral("third")); // the next save catches the file up
    EXPECT_FALSE(log.writeErrorReported());
    const QByteArray saved = folder.read(dayFolder() + QStringLiteral("0.log"));
    EXPECT_TRUE(saved.startsWith("first\n"));
    EXPECT_TRUE(saved.endsWith("second\nthird\n"));
    ASSERT_TRUE(QDir().mkpath(folder.file(QStringLiteral("blocked"))));
    // A folder at the new name makes the save fail again. The good save before it cleared the
    // reported state, so this failure is reported a second time.
    log.setFileName(folder.file(QStringLiteral("blocked"))); // a folder squats on the name
    log.LogMessage(QStringLiteral("fourth"));
    EXPECT_EQ(reported.size(), 2) << "a new failure after a good save is reported again";
}

TEST_F(MessageLogTest, ADayFolderThatIsAFileIsReportedOnce)
{
    // A regular file at the day folder's path gives one report that names that path without its
    // trailing slash, and the message is still kept in memory.
    folder.write(QStringLiteral("logs/2024/01/31"), "a file where the day's folder should be");
    QStringList reported;
    log.fileProblem = [&](const QString& text) { reported << text; };
    log.chooseFileForDay(paths, day);
    log.LogMessage(QStringLiteral("first"));
    ASSERT_EQ(reported.size(), 1);
    EXPECT_TRUE(reported[0].contains(folder.file(dayFolder().chopped(1)))) << reported[0].toStdString();
    EXPECT_EQ(log.lines().first(), QStringLiteral("first"));
}
