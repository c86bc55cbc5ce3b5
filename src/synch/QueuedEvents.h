#pragma once

// The events the synch server inserts for the client programs: quick edits
// queued in TEmpClkIns, events of synch files, and the hours rows queued
// for deletion in TEmpClkDel. Each event is one booking: its rows, its
// audit records and its mark (SYNCH_BOOKED) commit together, and only then
// does the queue row leave its table (or the file section its file), so an
// event is booked once however often a pass is cut short or repeated.

#include "app/DateTime.h"
#include "synch/SynchFiles.h"

#include <QSet>
#include <QString>
#include <QList>
#include <QPair>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace pendrel {
class ListModel;
}

namespace pendrel::db {
class EmployeeLinks;
class SynchQueueRepository;
struct QueuedInsert;
struct QueuedDelete;
} // namespace pendrel::db

namespace pendrel::engine {
struct ClockingContext;
}

namespace pendrel::synch {

// Where an event entry came from, and the mark that says it was booked.
struct EventOrigin {
    enum class Kind { Queue, File } kind = Kind::Queue;
    QString source;  // "TEmpClkIns", or the synch file's path
    QString item;    // the mark's item: key or section, with a digest of the values
    int queueKey = 0;   // IKEY of a TEmpClkIns row
    // The row's date and times as read: it leaves the queue by these too.
    std::optional<DateTime> queueDate, queueStart, queueEnd;
    QString file;       // a synch file's path
    QString section;    // the section of a synch file
    QList<QPair<QString, QString>> values; // the section's values as read
};

// An entry of the Events list: start, end, cost centre, date, week date,
// template, database, cost code, job code, paid-break text; staff number.
struct EventEntry {
    QString staffNo;
    std::optional<DateTime> start; // time of day
    std::optional<DateTime> end;   // time of day; 24:00 is 1.0
    QString costCentre;
    std::optional<DateTime> date;
    DateTime weekDate; // null: taken from WeekOfDate when it is inserted
    QString weekTemplate;
    QString database;
    QString costCode;
    QString jobCode;
    QString paidBreak;
    EventOrigin origin;

    // The row of the Events list (the staff number first).
    QStringList columns() const;
};

inline const QString QueueSource = QStringLiteral("TEmpClkIns");

// What is wrong with an entry before it is written, or empty: a missing
// date or time, an end before its start (an end of 00:00 after a start is
// midnight), a value too long for its column. `where` names the entry
// ("staff 1001 IKEY 7", "file F section S").
QString EntryProblem(const EventEntry& entry, const QString& where);

// The end as WriteEvent takes it: 00:00 with a later start is 24:00.
DateTime EndOfEvent(DateTime start, DateTime end);

// A digest of an entry's values, for its mark: an item booked once is the
// same item only while its values are the same.
QString ValuesDigest(const QStringList& values);

// The event entry of a TEmpClkIns row: week date and template as looked up
// for it (weekDate null when the employee has no day row for the date).
EventEntry EntryOfQueuedInsert(const db::QueuedInsert& row, const QString& database, DateTime weekDate,
                               const QString& weekTemplate);

// The event entry of a synch file's %Event-% section (Start, End, Area,
// Date, WeekDate, Template); database and template as looked up for it.
EventEntry EntryOfFileEvent(const SynchFileEvent& event, const QString& database, const QString& weekTemplate);

// How the insertion of an event ended.
struct EventOutcome {
    enum class Kind { Booked, AlreadyBooked, Failed } kind = Kind::Booked;
    QString text; // the failure
};

// How the deletion of a queued hours row ended.
struct DeletionOutcome {
    enum class Kind { Deleted, NoRow, Failed } kind = Kind::Deleted;
    QString text;
};

// Told the fate of each entry of a run once it is known (after its commit).
using EntryDone = std::function<void(std::size_t index, const EventOutcome& outcome)>;

// The database side of the events: the queues, the employee databases,
// the engine. Reads and writes go through the running server's context
// (its Synch list, History list and the days it remembers before a
// commit); the Clockings list receives the "Quick Edit" rows. One object
// serves one pass: it reads the employee links once.
class QueuedEvents {
public:
    // Bookings per transaction: each has a savepoint of its own, so a
    // failing one is rolled back alone.
    static constexpr int BookingsPerCommit = 50;

    QueuedEvents(engine::ClockingContext& context, ListModel* clockings);
    ~QueuedEvents();

    // Lines for the Log page (errors of single rows, traces).
    std::function<void(const QString&)> log;

    // The queued deletions: of the staff numbers with insert rows first (in
    // the database of their insert row), then of the others (their
    // t_hrLnk database). Each deletes its hours row with its audit record
    // and queues the row's day; the requests leave the queue once their
    // transaction committed. A failure is reported and the request stays;
    // a request whose hours row is gone is just removed.
    void runDeletions();
    // The insert rows as event entries. A row that cannot be an event is
    // reported and left in its table. The rows of a staff number whose
    // queued deletions failed in this pass, or were queued after the
    // deletions were read, wait for the next pass: a client's change is a
    // deletion of the old row and an insert of the new one, and the insert
    // alone would count the time twice.
    std::vector<EventEntry> queuedEntries();
    // The entries of synch files' event sections; a section that cannot be
    // an event is reported and left in its file.
    std::vector<EventEntry> fileEntries(const std::vector<SynchFileEvent>& events);
    // Inserts the events, grouped by employee database: the week created
    // when missing, each event written in direct-insert mode with its mark,
    // the queue rows removed after their commit, two "Quick Edit" rows
    // each. A failure is reported (action item 101) and the entry stays
    // where it came from. done hears of every entry.
    void insertAll(const std::vector<EventEntry>& entries, const EntryDone& done);

private:
    struct Booking;
    bool openDatabase(const QString& database);
    QString databaseOf(const QString& staffNo, const QString& ownDatabase);
    void deleteGroup(const QString& database, const std::vector<db::QueuedDelete>& requests);
    bool holdsBack(db::SynchQueueRepository& repository, const QString& staffNo, QSet<QString>& heldBack);
    void insertGroup(const std::vector<EventEntry>& entries, const std::vector<std::size_t>& indexes,
                     const EntryDone& done);
    EventOutcome failed(const EventEntry& entry, const QString& text);
    void quickEditRows(const EventEntry& entry, DateTime end);

    engine::ClockingContext& m_context;
    ListModel* m_clockings;
    QSet<QString> m_deletionsRead;    // staff numbers whose deletions this pass read
    QSet<QString> m_deletionsFailed;  // and of those, the ones whose deletions did not all go
    QString m_database; // the employee database Employee-Server was last opened on
    std::unique_ptr<db::EmployeeLinks> m_links;
    std::unique_ptr<db::SynchQueueRepository> m_repository;
};

} // namespace pendrel::synch
