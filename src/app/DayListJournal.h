#pragma once

// The day's Clockings and History rows, kept in a journal in the program
// folder (journal/daylists.jnl) until the end-of-day save has written them,
// so that neither a crash nor a run that ends before the day does (a
// "--once" run) loses them. Every process that shows rows appends them; the
// server fills its lists from the journal when it starts, and the end-of-day
// save writes what the journal holds, then empties it.
//
// Records (Journal's lines, the first field names the kind):
//   row     <list> <database> <source> <index> <texts...>
//       a row shown at once; the position (source and index of the line it
//       came from) is empty for rows without one;
//   batch   <id> <list> <database> <source> <index> <texts...>
//       a row of a booking, appended before the booking's commit;
//   outcome <id> <database...>
//       appended after the commits of batch <id>: the databases whose
//       commit happened; the batch's rows of other databases never were;
//   save    <Time page> <History page> <exceptions file> <compiled at>
//       an end-of-day save began under these names with the rows above it.
// A batch without its outcome (its process was killed between the two) is
// settled from the positions its database recorded with the bookings: a
// database that holds a position of the batch committed them all. A row
// whose list and position are already shown is not shown twice (a line read
// again after a crash, a retried booking): rows of one position are told
// apart by their texts.
//
// A process holds the journal's lock from a batch's rows to its outcome, so
// a batch without an outcome always belongs to a process that has ended.

#include "DateTime.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace pendrel {

class Journal;
class ListModel;

class DayListJournal {
public:
    enum class List { Clockings, History };

    // Where a row came from: the employee database its booking committed on
    // and the line's source and index (the booking's recorded position).
    struct Position {
        QString database;
        QString source;
        qint64 index = 0;
        bool isNull() const { return source.isEmpty(); }
        friend bool operator==(const Position&, const Position&) = default;
    };
    struct Row {
        List list = List::History;
        QStringList texts;
        Position position{};
        friend bool operator==(const Row&, const Row&) = default;
    };

    // Whether a position was booked: nothing when it cannot be told now (its
    // database does not open).
    using BookedCheck = std::function<std::optional<bool>(const Position&)>;

    // An end-of-day save cut short: the names it chose, the moment it
    // compiled the pages at, and the rows it was writing.
    struct InterruptedSave {
        QString timePage;
        QString historyPage;
        QString exceptionsFile;
        DateTime compiledAt;
        QList<QStringList> clockings;
        QList<QStringList> history;
    };

    // What the journal holds once settled.
    struct Contents {
        QList<QStringList> clockings;
        QList<QStringList> history;
        std::optional<InterruptedSave> interruptedSave;
        // The journal settled: kept rows as shown rows, an interrupted save's
        // mark, batches that cannot be settled yet.
        QList<QStringList> records;
        QStringList unsettled; // one text per batch left unsettled
        QStringList damaged;   // one text per damaged line
        QList<QByteArray> damagedLines;
        // Whether settling changed anything the file should be rewritten for.
        bool changed = false;
    };

    // The settling rules on records in file order (no file involved).
    static Contents settle(const QList<QStringList>& records, const BookedCheck& booked);

    static QString fileName(const QString& programFolder);
    // The file the damaged lines are kept in.
    static QString damagedFileName(const QString& programFolder);

    // Opens (creates) the journal of the program folder. Throws Error.
    explicit DayListJournal(const QString& programFolder);
    ~DayListJournal();
    DayListJournal(const DayListJournal&) = delete;
    DayListJournal& operator=(const DayListJournal&) = delete;

    const QString& programFolder() const { return m_programFolder; }

    // Rows shown at once. Rows whose list, position and texts are already in the
    // journal are left out; returns the rows appended. Throws Error.
    QList<Row> add(const QList<Row>& rows);
    // A History row without a position (the event recovery's rows).
    void addHistory(const QStringList& texts) { add({Row{List::History, texts, {}}}); }
    // Whether the row (list, position, texts) is in the journal.
    bool listed(const Row& row);

    // The rows of a booking about to commit: appended and written to the disk
    // with one flush; the journal stays locked until endBatch. Returns the
    // batch's id. Throws Error (nothing is locked then).
    QString beginBatch(const QList<Row>& rows);
    // The batch's commits are over: the databases whose commit happened.
    // Never throws: a failure goes to the returned text (the batch is then
    // settled at the next start-up).
    QString endBatch(const QString& id, const QStringList& committedDatabases);

    // Reads and settles the journal under its lock; rewrites it when
    // settling changed anything, keeping damaged lines aside. Throws Error.
    Contents load(const BookedCheck& booked);
    // The same without writing anything (what a save would write now).
    Contents peek(const BookedCheck& booked) const;

    // The end-of-day save's steps, under the lock (see EndOfDaySave).
    Journal& journal() { return *m_journal; }
    // Rewrites the journal to the records; under the lock.
    void rewrite(const QList<QStringList>& records);
    // Removes the History rows ("Erase History"), keeping the Clockings rows
    // and unsettled batches. Throws Error.
    void eraseHistory(const BookedCheck& booked);

    // Appends a row of a model's new rows unless the rows come from the
    // journal or a committed batch (quietly()).
    void follow(ListModel& model, List list);
    // Adds rows to a model without journaling them again.
    void addQuietly(ListModel& model, const QStringList& texts);
    // While on, the followed models' new rows are not journaled (a batch
    // whose rows are journaled already is being committed).
    void setQuiet(bool quiet) { m_quiet = quiet; }

    static QString listName(List list) { return list == List::Clockings ? QStringLiteral("C") : QStringLiteral("H"); }

    // Told of a row a model showed that could not be journaled.
    std::function<void(const QString&)> problem;
    // Called at each step of a batch (tests stop the process there).
    std::function<void(const char* step)> testPoint;

private:
    void loadPositions();
    static QString key(List list, const Position& position, const QStringList& texts);

    QString m_programFolder;
    std::unique_ptr<Journal> m_journal;
    std::unique_ptr<QObject> m_guard; // the models' connections
    bool m_quiet = false;
    std::optional<QSet<QString>> m_positions;
    struct OpenBatch;
    std::unique_ptr<OpenBatch> m_batch;
    int m_counter = 0;
};

} // namespace pendrel
