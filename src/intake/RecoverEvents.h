#pragma once

// "Delete Old Events && Recreate Dates": the ticked old events deleted and
// the events to create written through the work-time engine, one unit of
// work per employee on the employee's own database (deletions, events,
// queued days and audit records commit together or not at all) under the
// employee's work-week record lock.

#include "Recover.h"
#include "engine/Booking.h"
#include "engine/DayRules.h"
#include "db/RecordLocks.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace pendrel {
class SitePaths;
}

namespace pendrel::engine {
struct ClockingContext;
}

namespace pendrel::intake {

// What the engine is given besides the events: the main window's field
// names and boxes, and the recovery's break settings ("Automatic Breaks" =
// Abreak.ini [Settings] BreaksCheck with its list; the simple break off,
// after 120 minutes, 15 long).
struct RecoverSettings {
    QString departmentField = QStringLiteral("Department");
    QString payCodeField = QStringLiteral("jobtitle");
    bool monitorLocation = false;
    bool setStartToExpected = false;
    engine::BreakSettings breaks;

    static RecoverSettings read(const SitePaths& paths);
};

// How one employee's unit of work ended.
struct RecoverEmployeeOutcome {
    enum class Kind {
        Done,     // committed: old events deleted, new ones written, days queued
        Locked,   // a client holds the employee: nothing changed
        Changed,  // the employee's events changed since they were listed: nothing changed
        Failed,   // an error: nothing of this employee changed; the run stopped here
        NotRun,   // after the failure: not reached
    };
    QString staffNo;
    Kind kind = Kind::NotRun;
    QString text; // why, for every kind but Done
    int deleted = 0;
    int created = 0; // events to create handed to the engine
    std::vector<engine::SynchEntry> queuedDays;
};

struct RecoverOutcome {
    std::vector<RecoverEmployeeOutcome> employees; // in the order they were worked on
    bool stopped = false; // a failure ended the run
    QString stopText;     // who failed and why, and who is done
    QString tempFile;     // the manual update files; they hold the committed events' lines only
    QString updateFile;
    QStringList done() const;
    QStringList untouched() const; // locked, changed, failed and not reached
};

struct RecreateOptions {
    // Where our record locks (held under the operator's name, so that the
    // engine writes the day rows) are noted, so that a crash does not leave
    // them behind.
    db::LockNotes lockNotes;
    // Told before each event is written: the label (staff number and the
    // From text), the position and the count.
    std::function<void(const QString& label, int position, int count)> progress;
    // Called inside each employee's unit just before its commit (tests put
    // another process's booking, or a failure, here).
    std::function<void(const QString& staffNo)> beforeCommit;
};

inline const QString RecoverProduct = QStringLiteral("Pendrel Recover");
inline const QString RecoveredAction = QStringLiteral("Event recovered");
inline const QString DeletedAction = QStringLiteral("Old event deleted by recover");

// RecreateEvents: for each employee with ticked old events or events to
// create, in the order of the selected employees, one unit of work: the
// employee's database opened, the record lock taken, the period's events
// read again and compared with the listing, the ticked ones deleted (their
// days queued), the new ones written by the engine, History rows for both;
// committed, then the event lines appended to the manual update file. The
// audit records carry the product name "Pendrel Recover". The days go to the
// context's Synch list (and, before each commit, to context.rememberQueuedDays).
// Never throws: every failure is in the outcome and the message log.
RecoverOutcome RecreateEvents(engine::ClockingContext& context, const RecoverInputs& inputs, const EventViewer& viewer,
                              const RecoverSettings& settings, const RecreateOptions& options = {});

// What a command asks for in one call: the pairing (or the Honour events),
// the listing with the boxes changed by IKEY, the recovery. Without apply
// only the Event Viewer is filled. A stop before the recovery (the pair
// question answered No, ...), a key no listed event has or an end no
// unpaired clocking takes changes nothing.
struct RecoverRequest {
    RecoverInputs inputs;
    std::vector<UnpairedEnd> ends;
    QList<int> keep; // old events (IKEY) left unticked
    QList<int> drop; // old events (IKEY) ticked
    bool apply = false;
};
struct RecoverRun {
    std::optional<QString> stopped; // before the recovery: why
    QStringList unknownKeys;        // keep/drop keys no listed event has
    QStringList unusedEnds;         // given ends no unpaired clocking took ("N dd/mm/yyyy hh:nn")
    std::unique_ptr<EventViewer> viewer;
    std::optional<RecoverOutcome> outcome; // with apply
};
// Throws Error when the old events cannot be listed (nothing has changed then).
RecoverRun RunRecovery(engine::ClockingContext& context, Operator& operatorInterface, const RecoverRequest& request,
                       const RecoverSettings& settings, const RecreateOptions& options = {});

} // namespace pendrel::intake
