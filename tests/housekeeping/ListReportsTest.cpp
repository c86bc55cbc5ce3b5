/*
 * Tests the list report helpers: saving the clockings and history lists as pages in the program
 * folder, writing the message log to wcompare.txt, erasing history from both the list and its
 * journal, and sorting by header clicks. Each test builds its own temporary site or list, calls
 * one helper and checks the files it leaves or the row order it produces.
 */
#include "housekeeping/ListReports.h"

#include "app/DayListJournal.h"
#include "app/ListModel.h"
#include "app/MessageLog.h"
#include "support/FakeClock.h"
#include "support/TempSite.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::housekeeping;
using namespace pendrel::testing;

namespace {

// An unreadable file gives an empty array, so a missing page fails the contains checks below
// instead of stopping the test.
QByteArray readAll(const QString& fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Reduces each row to its first column so a sort result can be compared as one list; value(0)
// gives an empty string for an empty row.
QStringList captions(const ListModel& list)
{
    QStringList result;
    for (const QStringList& row : list.rows())
        result << row.value(0);
    return result;
}

} // namespace

TEST(ListReports, SaveReportAndSaveHistoryReplaceTheirPageInTheProgramFolder)
{
    TempSite site;
    const DateTime now = *DateTime::fromDateAndTime(2024, 3, 5, 17, 45);
    ListModel clockings(ListModel::clockingsColumns());
    clockings.addRow({QStringLiteral("1001"), QStringLiteral("Ann")});
    ListModel history(ListModel::historyColumns());
    history.addRow({QStringLiteral("1001"), QStringLiteral("08:58 05/03/2024"), QString(), QStringLiteral("Normal event added")});
    // The stale page is written first so the test can show that SaveReport replaces the whole file
    // rather than appending to it.
    site.writeFile(QStringLiteral("Time.htm"), "an older page");
    const QString time = SaveReport(site.paths().programFolder(), clockings, now);
    const QString events = SaveHistory(site.paths().programFolder(), history, now);
    EXPECT_EQ(time, site.path(QStringLiteral("Time.htm")));
    EXPECT_EQ(events, site.path(QStringLiteral("History.htm")));
    const QByteArray page = readAll(time);
    EXPECT_FALSE(page.contains("an older page"));
    EXPECT_TRUE(page.contains("Employee In Report"));
    EXPECT_TRUE(page.contains("Compiled on 05/03/2024 17:45"));
    EXPECT_TRUE(readAll(events).contains("Employee events report"));
    EXPECT_TRUE(readAll(events).contains("Normal event added"));
}

TEST(ListReports, SaveExceptionsWritesTheMessageLogAsWcompare)
{
    TempSite site;
    ScriptedEventPump pump;
    MessageLog messages(pump);
    messages.LogMessage(QStringLiteral("Clocks Checked at 05/03/2024 16:00"));
    messages.LogMessage(QStringLiteral("Caf\u00e9 door"));
    const QString file = SaveExceptions(site.paths().programFolder(), messages);
    EXPECT_EQ(file, site.path(QStringLiteral("wcompare.txt")));
    // One line per message, each ending in a bare \n, with the é written as the single Latin-1
    // byte 0xE9 rather than as UTF-8.
    EXPECT_EQ(readAll(file), "Clocks Checked at 05/03/2024 16:00\nCaf\xe9 door\n");
}

TEST(ListReports, EraseHistoryClearsTheListAndTheJournalsHistory)
{
    TempSite site;
    DayListJournal journal(site.paths().programFolder());
    ListModel history(ListModel::historyColumns());
    journal.follow(history, DayListJournal::List::History);
    history.addRow({QStringLiteral("1001"), QStringLiteral("08:58 05/03/2024")});
    // A clockings entry goes straight into the journal so the test can show that erasing history
    // leaves other lists' entries alone; the size check below expects it to remain.
    journal.add({{DayListJournal::List::Clockings, {QStringLiteral("1001")}, {}}});
    EraseHistory(history, &journal);
    EXPECT_TRUE(history.isEmpty());
    const DayListJournal::Contents left = journal.peek({});
    EXPECT_TRUE(left.history.isEmpty());
    EXPECT_EQ(left.clockings.size(), 1);
}

TEST(ListReports, EachHeaderClickReversesTheDirectionOfTheClickBefore)
{
    ListModel list(ListModel::historyColumns());
    // Byte-wise: capitals before small letters, "10" before "9".
    list.addRow({QStringLiteral("9"), QStringLiteral("b")});
    list.addRow({QStringLiteral("10"), QStringLiteral("B")});
    list.addRow({QStringLiteral("a"), QStringLiteral("a")});
    HeaderSort sort;
    struct Click {
        int column;
        QStringList order;
    };
    // The direction alternates from click to click whatever the column: ascending, descending,
    // ascending on column 1, descending. Byte-wise, column 0 ascending gives 10, 9, a because '1'
    // (0x31) sorts before '9' (0x39), which sorts before 'a' (0x61).
    const Click clicks[] = {
        {0, {QStringLiteral("10"), QStringLiteral("9"), QStringLiteral("a")}},
        {0, {QStringLiteral("a"), QStringLiteral("9"), QStringLiteral("10")}},
        {1, {QStringLiteral("10"), QStringLiteral("a"), QStringLiteral("9")}},     // ascending: B, a, b
        {1, {QStringLiteral("9"), QStringLiteral("a"), QStringLiteral("10")}},     // descending: b, a, B
    };
    for (const Click& click : clicks) {
        sort.clicked(list, click.column);
        // The column is streamed into the message so a failure shows which click went wrong.
        EXPECT_EQ(captions(list), click.order) << "column " << click.column;
    }
}
