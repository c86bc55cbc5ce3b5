#pragma once

#include <QString>
#include <functional>
#include <optional>

namespace pendrel::db {

class DataModules;

// Advisory locks shared with the suite's programs: rows of TLock in the
// employee database (ALockID = the kind of lock, "-ALL-" for every kind;
// ALockRecord = the staff number; ALockUser = the holder). A failure shows
// its message to the operator and counts as "not locked" / "not done".

struct LockState {
    bool locked = false;
    QString user;
};

LockState IsLocked(DataModules& modules, const QString& record, const QString& lockId);
bool SetLock(DataModules& modules, const QString& record, const QString& lockId, const QString& user);
bool RemoveLock(DataModules& modules, const QString& record, const QString& lockId);

// The holder of a lock row of the record (of that kind or "-ALL-") besides
// the user's own one row: a client that took the record while we took it
// too, also one that locks under the same user name.
// A failure is shown and counts as another holder ("?"), so that the
// caller backs off rather than working under a lock it may not hold.
std::optional<QString> OtherLockHolder(DataModules& modules, const QString& record, const QString& lockId,
                                       const QString& user);
// Deletes the user's own lock row of the record (one row) and nobody else's.
bool RemoveOwnLock(DataModules& modules, const QString& record, const QString& lockId, const QString& user);

inline const QString WorkWeekLock = QStringLiteral("frmEmpWork");

// Where a job notes each record lock before it sets it, and strikes it off
// once it has removed it, so that a process that ends in between (a kill, a
// crash) removes the lock at its next start instead of leaving the employee
// locked for ever (synch::HeldLocks keeps them in a file). Empty: nothing
// is noted. remember may throw Error; the lock is then not set.
struct LockNotes {
    std::function<void(const QString& database, const QString& staffNo, const QString& user)> remember;
    std::function<void(const QString& database, const QString& staffNo)> forget;
};

} // namespace pendrel::db
