#pragma once

#include <QString>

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

inline const QString WorkWeekLock = QStringLiteral("frmEmpWork");

} // namespace pendrel::db
