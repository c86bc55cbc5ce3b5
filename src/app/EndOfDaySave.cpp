/*
 * Writes the day's Clockings and History rows as HTML pages and the message log as an exceptions
 * file, taking the rows from the day-list journal when the caller gives one. saveEndOfDay holds
 * the journal's exclusive lock for the whole save and lets loadDayLists settle the journal and
 * finish any save a crash cut short. It then picks free file names and records them in a save
 * record, flushed to disk before any page is written. After the three files it rewrites the
 * journal to what must outlive the save. An Error anywhere stops the save before the lists and the
 * log are cleared.
 */
#include "EndOfDaySave.h"

#include "Error.h"
#include "HtmlListWriter.h"
#include "Journal.h"
#include "ListModel.h"
#include "MessageLog.h"
#include "SitePaths.h"
#include "TextFiles.h"

#include <QFileInfo>

namespace pendrel {

namespace {

const QString ClockingsTitle = QStringLiteral("Employee In Report");
const QString HistoryTitle = QStringLiteral("Employee events report");
const QString SaveTag = QStringLiteral("save");

void writeRows(const QString& fileName, const QString& title, QList<ListModel::Column> columns,
               const QList<QStringList>& rows, DateTime compiledAt)
{
    // A throwaway model with the given columns, so the page gets that list's captions and widths.
    ListModel list(std::move(columns));
    for (const QStringList& row : rows)
        list.addRow(row);
    writeHtmlList(fileName, title, list, compiledAt);
}

QString messagesText(const MessageLog& messages)
{
    QString text;
    // One line of text per log entry, each ending in a newline; an empty log gives an empty file.
    for (const QString& line : messages.lines())
        text += line + u'\n';
    return text;
}

void reportProblems(MessageLog& messages, const DayListJournal::Contents& contents, const QString& programFolder)
{
    // Damaged lines and unsettled batches go to the message log, so they also reach the next
    // exceptions file.
    for (const QString& text : contents.damaged)
        messages.LogMessage(QStringLiteral("A damaged day-list line was set aside in ") +
                            DayListJournal::damagedFileName(programFolder) + QStringLiteral(": ") + text);
    for (const QString& text : contents.unsettled)
        messages.LogMessage(text + QStringLiteral(": they are kept for the next start-up"));
}

// The records after the save mark, and the batches that could not be settled.
QList<QStringList> recordsAfterSave(const QList<QStringList>& records)
{
    QList<QStringList> after;
    bool seen = false;
    for (const QStringList& record : records) {
        // Batch records are kept wherever they stand, and so is every record after the save mark.
        // The mark itself is dropped because seen is set only after the check: [row A, batch B,
        // save S, row C] gives [batch B, row C].
        if (seen || record.value(0) == QLatin1String("batch"))
            after << record;
        seen = seen || record.value(0) == SaveTag;
    }
    return after;
}

void failed(MessageLog& messages, DateTime now, const Error& error)
{
    // Three entries: the reason, the moment, and an empty line that parts it from the next entry.
    messages.LogMessage(QStringLiteral("Unable to save the end of day files. ") + error.message());
    messages.LogMessage(now.toDateTimeText());
    messages.LogMessage(QString());
}

} // namespace

void writeClockingsPage(const QString& fileName, const QList<QStringList>& rows, DateTime compiledAt)
{
    writeRows(fileName, ClockingsTitle, ListModel::clockingsColumns(), rows, compiledAt);
}

void writeHistoryPage(const QString& fileName, const QList<QStringList>& rows, DateTime compiledAt)
{
    writeRows(fileName, HistoryTitle, ListModel::historyColumns(), rows, compiledAt);
}

DayListJournal::Contents loadDayLists(DayListJournal& journal, MessageLog& messages,
                                      const DayListJournal::BookedCheck& booked)
{
    // The exclusive lock covers the load, the rewritten pages and the rewrite of the journal as
    // one sequence.
    Journal::Exclusive lock(journal.journal());
    DayListJournal::Contents contents = journal.load(booked);
    reportProblems(messages, contents, journal.programFolder());
    if (!contents.interruptedSave)
        return contents;
    const DayListJournal::InterruptedSave& save = *contents.interruptedSave;
    // The pages are written again under the names and compile time the cut-short save recorded, so
    // its files are overwritten rather than given new numbered names.
    writeClockingsPage(save.timePage, save.clockings, save.compiledAt);
    writeHistoryPage(save.historyPage, save.history, save.compiledAt);
    // An existing exceptions file is left as it is. Otherwise it gets the log as it stands,
    // including the problems just reported, and the log is cleared so that the next save does not
    // repeat those entries.
    if (!QFileInfo::exists(save.exceptionsFile)) {
        ensureFolder(QFileInfo(save.exceptionsFile).absolutePath());
        writeLatin1FileAtomically(save.exceptionsFile, messagesText(messages));
        messages.clear();
    }
    // Drops the rows the finished save wrote, together with its save mark.
    journal.rewrite(recordsAfterSave(contents.records));
    messages.LogMessage(QStringLiteral("The end of day save cut short was finished: ") + save.timePage +
                        QStringLiteral(", ") + save.historyPage);
    // Loads again so that the returned contents match the rewritten journal; problems found in
    // this second load are not reported.
    DayListJournal::Contents left = journal.load(booked);
    return left;
}

bool saveEndOfDay(const SitePaths& paths, DateTime now, MessageLog& messages, ListModel& clockings,
                  ListModel& history)
{
    return saveEndOfDay(paths, now, messages, DayLists{clockings, history});
}

bool saveEndOfDay(const SitePaths& paths, DateTime now, MessageLog& messages, DayLists lists)
{
    const auto step = [&lists](const char* name) {
        if (lists.testPoint)
            lists.testPoint(name);
    };
    try {
        // Empty when there is no journal. Otherwise the lock lasts until the try block ends, on
        // success or throw, so it covers the final rewrite too.
        std::optional<Journal::Exclusive> lock;
        QList<QStringList> clockings = lists.clockings.rows();
        QList<QStringList> history = lists.history.rows();
        QList<QStringList> left;
        if (lists.journal) {
            lock.emplace(lists.journal->journal());
            const DayListJournal::Contents contents = loadDayLists(*lists.journal, messages, lists.booked);
            // With a journal, its settled rows replace the models' rows.
            clockings = contents.clockings;
            history = contents.history;
            // What the journal keeps once this save is done: the batches and anything after a save
            // mark.
            left = recordsAfterSave(contents.records);
        }
        const QString folder = paths.timeDataDayFolder(now);
        ensureFolder(folder);
        const QString timePage = firstFreeFileName(folder, QStringLiteral("Time"), QStringLiteral(".htm"));
        const QString historyPage = firstFreeFileName(folder, QStringLiteral("History"), QStringLiteral(".htm"));
        const QString exceptionsFile = firstFreeFileName(folder, QStringLiteral("exceptions"), QStringLiteral(".txt"));
        // The save mark is synced before any page exists. After a crash from here on, loadDayLists
        // rewrites the pages under these same names; a crash before it leaves the journal as it
        // was.
        if (lists.journal) {
            lists.journal->journal().append(
                {QStringList{SaveTag, timePage, historyPage, exceptionsFile, now.toDateTimeText()}});
            lists.journal->journal().sync();
            step("names");
        }
        writeClockingsPage(timePage, clockings, now);
        step("time");
        writeHistoryPage(historyPage, history, now);
        step("history");
        writeLatin1FileAtomically(exceptionsFile, messagesText(messages));
        step("exceptions");
        // Rewriting to left removes the rows just written and this save's mark.
        if (lists.journal)
            lists.journal->rewrite(left);
    } catch (const Error& error) {
        failed(messages, now, error);
        return false;
    }
    // Clearing happens only after every file and the journal rewrite succeeded.
    messages.clear();
    lists.clockings.clear();
    lists.history.clear();
    return true;
}

} // namespace pendrel
