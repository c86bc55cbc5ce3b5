#pragma once

// The record locks this process holds, noted in a file before each lock is
// set and struck off once it is removed. A process that ended in between
// (a crash, a kill) finds its notes at start-up and removes those rows, so
// its locks do not keep the employees from clients and from recalculation
// for ever. Only rows of our own user are removed.

#include "db/RecordLocks.h"

#include <QString>
#include <vector>

namespace pendrel::db {
class DataModules;
}

namespace pendrel::synch {

class HeldLocks {
public:
    // path: the file of the notes ([HeldLocks] <database>|<staff> = <user>).
    explicit HeldLocks(QString path) : m_path(std::move(path)) {}

    struct Held {
        QString database;
        QString staffNo;
        QString user;
        friend bool operator==(const Held&, const Held&) = default;
    };
    // Throw Error when the file cannot be written.
    void remember(const Held& lock);
    void forget(const QString& database, const QString& staffNo);
    // Strikes off many at once (one write of the file).
    void forget(const std::vector<Held>& locks);
    std::vector<Held> held() const;

private:
    QString m_path;
};

// Notes for a job that sets its own locks (the absence job).
db::LockNotes NotesIn(HeldLocks& locks);

// At start-up: removes the noted rows (of their user only) from each
// employee database and strikes them off. A lock whose database does not
// open stays noted; the returned texts say which, for the message log.
QStringList ReleaseHeldLocks(db::DataModules& modules, HeldLocks& locks, const QString& lockId);

} // namespace pendrel::synch
