/*
 * Tests DayListJournal, which keeps the rows of the clockings and history lists in a journal file
 * in the program folder. The static settle function is driven straight from record tables. Plain
 * rows show at once. Batch rows wait for an outcome record that names the databases that
 * committed. A save mark splits off the rows of a save that was cut short. A booked-check callback
 * answers for batches that have no outcome. The file tests then run several journal objects on one
 * folder, together with saveEndOfDay and loadDayLists. They check that earlier runs are saved
 * once, that a save cut short is finished at the next start, and that damaged lines are put aside.
 */
#include "app/DayListJournal.h"
#include "app/EndOfDaySave.h"
#include "app/Journal.h"
#include "app/ListModel.h"
#include "app/MessageLog.h"
#include "support/FakeClock.h"
#include "support/TempSite.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <map>

using namespace pendrel;
using namespace pendrel::testing;

namespace {

using Records = QList<QStringList>;
using Texts = QList<QStringList>;

// Builds a plain "row" record. An empty database means the row shows at once, with no batch to
// settle.
QStringList row(const char* list, const char* database, const char* source, const char* index, const char* text)
{
    return {QStringLiteral("row"), QString::fromLatin1(list), QString::fromLatin1(database), QString::fromLatin1(source),
            QString::fromLatin1(index), QString::fromLatin1(text)};
}

// Builds a "batch" record of batch id. The source is always the same clock file, so two positions
// differ only by list, database and index.
QStringList batch(const char* id, const char* list, const char* database, const char* index, const char* text)
{
    return {QStringLiteral("batch"), QString::fromLatin1(id), QString::fromLatin1(list), QString::fromLatin1(database),
            QStringLiteral("clocks/main.dat"), QString::fromLatin1(index), QString::fromLatin1(text)};
}

// Builds the outcome of batch id. The databases after the id are the ones that committed, and an
// empty list means that none did.
QStringList outcome(const char* id, QStringList databases)
{
    return QStringList{QStringLiteral("outcome"), QString::fromLatin1(id)} + databases;
}

// Expected rows in the form settle returns them, one text column per row, in order.
Texts texts(std::initializer_list<const char*> values)
{
    Texts result;
    for (const char* value : values)
        result << QStringList{QString::fromLatin1(value)};
    return result;
}

// What the employee databases recorded: position index -> booked; absent: the database does not open.
struct SettleCase {
    // Also the suffix of the instantiated test's name.
    const char* name;
    Records records;
    // The booked answer for each position index. An index with no entry makes the callback return
    // nullopt.
    std::map<qint64, bool> booked;
    Texts clockings;
    Texts history;
    // How many entries settle must leave in contents.unsettled.
    int unsettled;
};

class DayListSettling : public ::testing::TestWithParam<SettleCase> {};

} // namespace

// Records each position the callback is asked about as "database#index", so a repeated question
// shows up as a duplicate in asked.
TEST_P(DayListSettling, KeepsEachCommittedRowOnceInOrder)
{
    const SettleCase& c = GetParam();
    QStringList asked;
    const DayListJournal::Contents contents =
        DayListJournal::settle(c.records, [&](const DayListJournal::Position& p) -> std::optional<bool> {
            asked << p.database + u'#' + QString::number(p.index);
            const auto found = c.booked.find(p.index);
            // Stands for a database that does not open: the batch cannot be settled either way.
            if (found == c.booked.end())
                return std::nullopt;
            return found->second;
        });
    EXPECT_EQ(contents.clockings, c.clockings);
    EXPECT_EQ(contents.history, c.history);
    // Joins the unsettled entries into the failure message so a wrong count shows which ones were
    // left.
    EXPECT_EQ(contents.unsettled.size(), c.unsettled) << contents.unsettled.join(u'|').toStdString();
    // Turning asked into a set drops duplicates, so equal sizes mean no position was asked about
    // twice.
    EXPECT_EQ(asked.size(), QSet<QString>(asked.begin(), asked.end()).size()) << "one question per batch and database";
    // Settling what settling wrote changes nothing and asks nothing more.
    const DayListJournal::Contents again = DayListJournal::settle(contents.records, [&](const auto&) -> std::optional<bool> {
        // Answers nothing, so the same lists can only come back if contents.records holds no batch
        // that still needs a question.
        return std::nullopt;
    });
    EXPECT_EQ(again.clockings, c.clockings);
    EXPECT_EQ(again.history, c.history);
}

// Worked cases. In OutcomeNamesTheDatabase, the outcome spells the database in lower case and both
// rows still stay. In NoOutcomeEachDatabaseOnItsOwn, index 1 is booked and index 2 is not, so only
// "a" stays. In NoOutcomeAndTheDatabaseDoesNotOpen, index 1 has no answer, so "a" is counted as
// unsettled while "b" shows. In ALineReadAgainAddsNoRow, EXPECT_EQ requires a single "a" although
// EMP1 index 5 is committed twice and then appears as a plain row. In
// ARecordOfAnotherKindIsDamaged, a short record is dropped and the row before it is kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, DayListSettling,
    ::testing::Values(
        SettleCase{"RowsShownAtOnce",
                   {row("C", "", "", "", "a"), row("H", "", "", "", "b"), row("C", "", "", "", "c")},
                   {}, texts({"a", "c"}), texts({"b"}), 0},
        SettleCase{"OutcomeNamesTheDatabase",
                   {batch("7-1", "C", "EMP1", "1", "a"), batch("7-1", "H", "EMP1", "1", "b"), outcome("7-1", {"emp1"})},
                   {}, texts({"a"}), texts({"b"}), 0},
        SettleCase{"OutcomeWithoutTheDatabaseDropsItsRows",
                   {batch("7-1", "C", "EMP1", "1", "a"), batch("7-1", "C", "EMP2", "2", "b"), outcome("7-1", {"EMP2"})},
                   {}, texts({"b"}), {}, 0},
        SettleCase{"NoOutcomeAndThePositionBooked",
                   {batch("7-1", "C", "EMP1", "1", "a"), batch("7-1", "C", "EMP1", "2", "b")},
                   {{1, true}}, texts({"a", "b"}), {}, 0},
        SettleCase{"NoOutcomeAndThePositionNotBooked",
                   {batch("7-1", "C", "EMP1", "1", "a"), row("H", "", "", "", "later")},
                   {{1, false}}, {}, texts({"later"}), 0},
        SettleCase{"NoOutcomeEachDatabaseOnItsOwn",
                   {batch("7-1", "C", "EMP1", "1", "a"), batch("7-1", "C", "EMP2", "2", "b")},
                   {{1, true}, {2, false}}, texts({"a"}), {}, 0},
        SettleCase{"NoOutcomeAndTheDatabaseDoesNotOpen",
                   {batch("7-1", "C", "EMP1", "1", "a"), row("C", "", "", "", "b")},
                   {}, texts({"b"}), {}, 1},
        SettleCase{"ALineReadAgainAddsNoRow",
                   {batch("7-1", "C", "EMP1", "5", "a"), outcome("7-1", {"EMP1"}), batch("8-1", "C", "EMP1", "5", "a"),
                    outcome("8-1", {"EMP1"}), row("C", "", "clocks/main.dat", "5", "a")},
                   {}, texts({"a"}), {}, 0},
        SettleCase{"TheSamePositionInTheOtherListIsAnotherRow",
                   {batch("7-1", "C", "EMP1", "5", "in"), batch("7-1", "H", "EMP1", "5", "event"), outcome("7-1", {"EMP1"})},
                   {}, texts({"in"}), texts({"event"}), 0},
        SettleCase{"ARolledBackBatchThenItsRetry",
                   {batch("7-1", "C", "EMP1", "5", "a"), outcome("7-1", {}), batch("7-2", "C", "EMP1", "5", "a"),
                    outcome("7-2", {"EMP1"})},
                   {}, texts({"a"}), {}, 0},
        SettleCase{"RowsOfOnePositionWithOtherTextsAllStay",
                   {batch("7-1", "H", "EMP1", "5", "event"), batch("7-1", "H", "EMP1", "5", "break"),
                    outcome("7-1", {"EMP1"})},
                   {}, {}, texts({"event", "break"}), 0},
        SettleCase{"ARecordOfAnotherKindIsDamaged",
                   {row("C", "", "", "", "a"), QStringList{QStringLiteral("row"), QStringLiteral("X")}},
                   {}, texts({"a"}), {}, 0}),
    [](const ::testing::TestParamInfo<SettleCase>& info) { return std::string(info.param.name); });

// A "save" record carries the three page paths and the compile time. Records above it go to
// interruptedSave, and records below it go to the new lists.
TEST(DayListSettlingMarks, RowsAboveASaveMarkBelongToTheInterruptedSave)
{
    const Records records{row("C", "", "", "", "yesterday"), batch("7-1", "H", "EMP1", "1", "event"),
                          QStringList{QStringLiteral("save"), QStringLiteral("/t/Time.htm"), QStringLiteral("/t/History.htm"),
                                      QStringLiteral("/t/exceptions.txt"), QStringLiteral("06/03/2024 00:00:30")},
                          row("C", "", "", "", "today")};
    const DayListJournal::Contents contents =
        DayListJournal::settle(records, [](const auto&) -> std::optional<bool> { return true; });
    ASSERT_TRUE(contents.interruptedSave);
    EXPECT_EQ(contents.interruptedSave->timePage, QStringLiteral("/t/Time.htm"));
    EXPECT_EQ(contents.interruptedSave->clockings, texts({"yesterday"}));
    EXPECT_EQ(contents.interruptedSave->history, texts({"event"}));
    // compiledAt is read from the mark's day/month/year text.
    EXPECT_EQ(contents.interruptedSave->compiledAt, *DateTime::fromDateAndTime(2024, 3, 6, 0, 0, 30));
    EXPECT_EQ(contents.clockings, texts({"today"}));
    EXPECT_TRUE(contents.history.isEmpty());
}

namespace {

class DayListJournalFile : public ::testing::Test {
protected:
    // Each day's pages go in a folder under the time data folder, named ddmmyyyy.
    QString dayFolder(const char* ddmmyyyy) const
    {
        return site.paths().timeDataFolder() + QString::fromLatin1(ddmmyyyy) + u'/';
    }
    QByteArray page(const QString& fileName) const
    {
        QFile file(fileName);
        // A missing page reads as empty, so the contains checks fail instead of throwing.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    DayListJournal::Row clocking(const char* staff, qint64 index) const
    {
        // Two calls with the same index give the same position in EMP1 of the clock file, which
        // the journal treats as one row.
        return {DayListJournal::List::Clockings, {QString::fromLatin1(staff), QStringLiteral("Ann")},
                {QStringLiteral("EMP1"), QStringLiteral("clocks/main.dat"), index}};
    }

    TempSite site;
    ScriptedEventPump pump;
    MessageLog messages{pump};
    ListModel clockings{ListModel::clockingsColumns()};
    ListModel history{ListModel::historyColumns()};
    DateTime midnight = *DateTime::fromDateAndTime(2024, 3, 6, 0, 0, 30);
    // Says "not booked" for every position, so an unsettled batch would add no rows.
    DayListJournal::BookedCheck none = [](const DayListJournal::Position&) -> std::optional<bool> { return false; };
};

// Thrown from the save's step hook to stop the save at a chosen step, as a crash would.
struct Crash {};

} // namespace

TEST_F(DayListJournalFile, RowsOfEarlierRunsAreSavedOnceByTheNextDaysSave)
{
    // Three runs of the day, each its own process with its own journal object.
    for (int run = 1; run <= 3; ++run) {
        // A new journal object on the same folder each time, so only the file carries rows between
        // runs.
        DayListJournal journal(site.paths().programFolder());
        const QString id = journal.beginBatch({clocking("100", run)});
        EXPECT_TRUE(journal.endBatch(id, {QStringLiteral("EMP1")}).isEmpty());
        journal.addHistory({QStringLiteral("100"), QStringLiteral("run %1").arg(run)});
    }
    DayListJournal journal(site.paths().programFolder());
    // Passing the journal makes the save take the rows of all earlier runs from it, not only the
    // empty models.
    ASSERT_TRUE(saveEndOfDay(site.paths(), midnight, messages, DayLists{clockings, history, &journal, none}));
    const QByteArray time = page(dayFolder("06032024") + QStringLiteral("Time.htm"));
    // Each of the three runs committed one row for staff 100, so the page shows it three times.
    EXPECT_EQ(time.count("<strong>100 </strong>"), 3);
    const QByteArray events = page(dayFolder("06032024") + QStringLiteral("History.htm"));
    EXPECT_LT(events.indexOf("run 1"), events.indexOf("run 2"));
    EXPECT_LT(events.indexOf("run 2"), events.indexOf("run 3"));
    EXPECT_TRUE(journal.peek(none).clockings.isEmpty()) << "the save empties the journal";
    // A second save on the same day writes to Time0.htm, and the journal rows the first save took
    // must not appear there again.
    ASSERT_TRUE(saveEndOfDay(site.paths(), midnight, messages, DayLists{clockings, history, &journal, none}));
    EXPECT_FALSE(page(dayFolder("06032024") + QStringLiteral("Time0.htm")).contains("<strong>100 </strong>"));
}

TEST_F(DayListJournalFile, ASaveCutShortIsFinishedUnderItsNamesAtTheNextStart)
{
    // One round per step of the save. The hook throws when the save reaches that step, each time
    // in a fresh site.
    for (const char* step : {"names", "time", "history", "exceptions"}) {
        SCOPED_TRACE(step);
        TempSite fresh;
        {
            DayListJournal journal(fresh.paths().programFolder());
            // add writes plain rows that show at once, with no batch to settle.
            journal.add({clocking("100", 1), clocking("200", 2)});
            journal.addHistory({QStringLiteral("100"), QStringLiteral("Normal event added")});
            messages.LogMessage(QStringLiteral("Clocks Checked"));
            DayLists lists{clockings, history, &journal, none,
                           [step](const char* at) {
                               if (qstrcmp(at, step) == 0)
                                   throw Crash{};
                           }};
            EXPECT_THROW(saveEndOfDay(fresh.paths(), midnight, messages, lists), Crash);
            // Written after the cut, so it sits below the save mark and belongs to the next day.
            journal.add({clocking("300", 3)}); // the next day's first row, after the cut
        }
        const QString folder = fresh.paths().timeDataFolder() + QStringLiteral("06032024/");
        DayListJournal journal(fresh.paths().programFolder());
        // Loading finishes the save under the names recorded in the mark, so the pages come out as
        // Time.htm and not Time0.htm.
        const DayListJournal::Contents left = loadDayLists(journal, messages, none);
        const QByteArray time = page(folder + QStringLiteral("Time.htm"));
        EXPECT_TRUE(time.contains("<strong>100 </strong>") && time.contains("<strong>200 </strong>"));
        EXPECT_FALSE(time.contains("<strong>300 </strong>"));
        EXPECT_TRUE(page(folder + QStringLiteral("History.htm")).contains("Normal event added"));
        EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("exceptions.txt")));
        EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("Time0.htm")));
        // Only the row written after the cut is left for the new day.
        ASSERT_EQ(left.clockings.size(), 1);
        EXPECT_EQ(left.clockings[0][0], QStringLiteral("300"));
        EXPECT_TRUE(left.history.isEmpty());
        // Clears the log so that one round's messages do not reach the next round's exceptions
        // file.
        messages.clear();
    }
}

TEST_F(DayListJournalFile, ABatchOfAKilledProcessIsSettledFromTheBookings)
{
    {
        DayListJournal journal(site.paths().programFolder());
        // A batch with no endBatch leaves no outcome record for settle to use.
        journal.beginBatch({clocking("100", 1), clocking("200", 2)});
        // killed before its outcome: the object goes without endBatch
    }
    DayListJournal journal(site.paths().programFolder());
    int asked = 0;
    const auto booked = [&asked](const DayListJournal::Position& p) -> std::optional<bool> {
        ++asked;
        // Both positions are booked, so both rows are kept.
        return p.index == 1 || p.index == 2;
    };
    const DayListJournal::Contents contents = loadDayLists(journal, messages, booked);
    EXPECT_EQ(contents.clockings.size(), 2);
    // Both rows are in EMP1 of one batch, so the callback is asked once.
    EXPECT_EQ(asked, 1);
    // Settled once for good: the journal holds plain rows now.
    EXPECT_EQ(journal.peek({}).clockings.size(), 2);
    EXPECT_TRUE(journal.listed(clocking("100", 1)));
}

TEST_F(DayListJournalFile, ARowOfAPositionAlreadyListedIsNotAddedAgain)
{
    DayListJournal journal(site.paths().programFolder());
    EXPECT_EQ(journal.add({clocking("100", 1)}).size(), 1);
    DayListJournal another(site.paths().programFolder());
    // The second object reads the first object's row from the file and adds nothing. The size of
    // add's result counts only the rows actually added.
    EXPECT_TRUE(another.add({clocking("100", 1)}).isEmpty());
    EXPECT_EQ(journal.peek(none).clockings.size(), 1);
}

TEST_F(DayListJournalFile, ADamagedLineIsReportedAndKeptAside)
{
    {
        DayListJournal journal(site.paths().programFolder());
        journal.add({clocking("100", 1)});
    }
    QFile file(DayListJournal::fileName(site.paths().programFolder()));
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("row\tC\tEMP1\tclocks/main.dat\t2\t200\\q\n");
    file.close();
    DayListJournal journal(site.paths().programFolder());
    journal.add({clocking("300", 3)});
    const DayListJournal::Contents contents = loadDayLists(journal, messages, none);
    // The rows for 100 and 300 remain, and the damaged line adds nothing.
    EXPECT_EQ(contents.clockings.size(), 2);
    EXPECT_TRUE(messages.text().contains(QStringLiteral("line 2"))) << messages.text().toStdString();
    QFile aside(DayListJournal::damagedFileName(site.paths().programFolder()));
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), "row\tC\tEMP1\tclocks/main.dat\t2\t200\\q\n");
    // Reading the rewritten journal finds no damaged line left.
    EXPECT_TRUE(journal.journal().read().damaged.isEmpty()) << "the journal is rewritten without it";
}

TEST_F(DayListJournalFile, EraseHistoryKeepsTheClockings)
{
    DayListJournal journal(site.paths().programFolder());
    journal.add({clocking("100", 1)});
    journal.addHistory({QStringLiteral("100"), QStringLiteral("Normal event added")});
    // Only the history list is cleared. The clocking row stays in the journal.
    journal.eraseHistory(none);
    const DayListJournal::Contents contents = journal.peek(none);
    EXPECT_EQ(contents.clockings.size(), 1);
    EXPECT_TRUE(contents.history.isEmpty());
}

TEST_F(DayListJournalFile, AModelsNewRowsAreJournaledButNotThoseAddedQuietly)
{
    DayListJournal journal(site.paths().programFolder());
    // From here on, rows added to the history model are also written to the journal.
    journal.follow(history, DayListJournal::List::History);
    history.addRow({QStringLiteral("100"), QStringLiteral("from the engine")});
    // Adds the row to the model only. The model holds both rows, but the journal holds one.
    journal.addQuietly(history, {QStringLiteral("100"), QStringLiteral("from a committed batch")});
    EXPECT_EQ(journal.peek(none).history, Texts({{QStringLiteral("100"), QStringLiteral("from the engine")}}));
    EXPECT_EQ(history.size(), 2);
}
