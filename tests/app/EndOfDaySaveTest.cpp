/*
 * Tests saveEndOfDay with bare list models. It writes Time.htm, History.htm and exceptions.txt
 * into the day folder named after the save time, then clears both models and the message log. A
 * second save on the same day takes the next free numbered names. A day folder that cannot be made
 * keeps every row and message and adds an error line.
 */
#include "app/EndOfDaySave.h"
#include "app/ListModel.h"
#include "app/MessageLog.h"
#include "support/FakeClock.h"
#include "support/TempSite.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::testing;

namespace {

class EndOfDaySaveTest : public ::testing::Test {
protected:
    // One message, one clocking and one history row: the content that each save writes out and
    // clears.
    void fillDay()
    {
        messages.LogMessage(QStringLiteral("Clocks Checked at 05/03/2024 16:00"));
        clockings.addRow({QStringLiteral("1234"), QStringLiteral("Ann"), QStringLiteral("Lee")});
        history.addRow({QStringLiteral("1234"), QStringLiteral("08:58 05/03/2024"), QStringLiteral("17:31 05/03/2024"),
                        QStringLiteral("Normal event added")});
    }
    QString dayFolder(const char* ddmmyyyy) const { return site.paths().timeDataFolder() + QString::fromLatin1(ddmmyyyy) + u'/'; }

    TempSite site;
    ScriptedEventPump pump;
    MessageLog messages{pump};
    ListModel clockings{ListModel::clockingsColumns()};
    ListModel history{ListModel::historyColumns()};
    // Late in the day, so the folder is named after this date.
    DateTime evening = *DateTime::fromDateAndTime(2024, 3, 5, 23, 0);
};

} // namespace

TEST_F(EndOfDaySaveTest, SavesTheDayThenClearsIt)
{
    // Ties the log to a file for this day, so the test can check that the file is rewritten after
    // the save.
    messages.chooseFileForDay(site.paths(), evening);
    fillDay();
    ASSERT_TRUE(saveEndOfDay(site.paths(), evening, messages, clockings, history));
    const QString folder = dayFolder("05032024");
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("Time.htm")));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("History.htm")));
    QFile exceptions(folder + QStringLiteral("exceptions.txt"));
    ASSERT_TRUE(exceptions.open(QIODevice::ReadOnly));
    // The exceptions file holds the message log lines, each ending in a newline.
    EXPECT_EQ(exceptions.readAll(), "Clocks Checked at 05/03/2024 16:00\n");
    QFile time(folder + QStringLiteral("Time.htm"));
    ASSERT_TRUE(time.open(QIODevice::ReadOnly));
    const QByteArray page = time.readAll();
    EXPECT_TRUE(page.contains("Employee In Report"));
    EXPECT_TRUE(page.contains("<strong>Ann </strong>"));

    EXPECT_TRUE(messages.lines().isEmpty());
    EXPECT_TRUE(clockings.isEmpty());
    EXPECT_TRUE(history.isEmpty());
    QFile log(messages.fileName());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll(), "") << "the ended day's log file is rewritten with the cleared text";
}

TEST_F(EndOfDaySaveTest, ASecondSaveOnTheSameDayTakesTheNextFreeNames)
{
    // Three saves on one day: the first takes the plain names, the next take the suffixes 0 and 1.
    for (int run = 0; run < 3; ++run) {
        fillDay();
        ASSERT_TRUE(saveEndOfDay(site.paths(), evening, messages, clockings, history));
    }
    const QString folder = dayFolder("05032024");
    for (const char* name : {"Time.htm", "Time0.htm", "Time1.htm", "History.htm", "History0.htm", "History1.htm",
                             "exceptions.txt", "exceptions0.txt", "exceptions1.txt"})
        EXPECT_TRUE(QFileInfo::exists(folder + QString::fromLatin1(name))) << name;
    // Only three saves were made, so no name with suffix 2 exists.
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("Time2.htm")));
}

TEST_F(EndOfDaySaveTest, AfterMidnightTheFilesGoToTheNewDay)
{
    fillDay();
    // Thirty seconds past midnight counts as the new day.
    const DateTime justAfterMidnight = *DateTime::fromDateAndTime(2024, 3, 6, 0, 0, 30);
    ASSERT_TRUE(saveEndOfDay(site.paths(), justAfterMidnight, messages, clockings, history));
    EXPECT_TRUE(QFileInfo::exists(dayFolder("06032024") + QStringLiteral("Time.htm")));
    // The earlier day's folder is not created at all.
    EXPECT_FALSE(QFileInfo::exists(dayFolder("05032024")));
}

TEST_F(EndOfDaySaveTest, AFolderThatCannotBeMadeKeepsEverything)
{
    // A plain file sits where the day folder should be, so the folder cannot be made.
    site.writeFile(QStringLiteral("shared/timedata/05032024"), "a file where the day folder should be");
    fillDay();
    EXPECT_FALSE(saveEndOfDay(site.paths(), evening, messages, clockings, history));
    EXPECT_EQ(clockings.size(), 1);
    EXPECT_EQ(history.size(), 1);
    // The error is added after the existing message, and both stay in the log.
    ASSERT_GE(messages.lines().size(), 2);
    EXPECT_EQ(messages.lines()[0], QStringLiteral("Clocks Checked at 05/03/2024 16:00"));
    EXPECT_TRUE(messages.lines()[1].startsWith(QStringLiteral("Unable to save the end of day files. ")));
}
