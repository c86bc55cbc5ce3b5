/*
 * Keeps an ini-file record of the record locks this process holds, keyed "<database>|<staff>" in
 * section [HeldLocks] with the lock's user as the value. remember and forget write the file at
 * once on each call, and held reads all of the notes back. NotesIn adapts these calls to
 * db::LockNotes for jobs that set locks. ReleaseHeldLocks walks the notes at start-up, removes
 * each lock and strikes off only those it removed.
 */
#include "HeldLocks.h"

#include "app/IniFile.h"
#include "db/EmployeeDatabases.h"
#include "db/RecordLocks.h"

#include <QStringList>

namespace pendrel::synch {
namespace {

const QString Section = QStringLiteral("HeldLocks");
const QChar Separator = u'|';

// Database and staff number are joined with '|', for example "Main|00123".
QString keyOf(const QString& database, const QString& staffNo) { return database + Separator + staffNo; }

} // namespace

void HeldLocks::remember(const Held& lock)
{
    IniFile(m_path).writeString(Section, keyOf(lock.database, lock.staffNo), lock.user);
}

void HeldLocks::forget(const QString& database, const QString& staffNo)
{
    IniFile(m_path).deleteKey(Section, keyOf(database, staffNo));
}

void HeldLocks::forget(const std::vector<Held>& locks)
{
    if (locks.empty())
        return;
    QStringList keys;
    for (const Held& lock : locks)
        keys << keyOf(lock.database, lock.staffNo);
    // Removes all the keys in one update of the file, rather than one write per lock.
    IniFile(m_path).update([&](IniDocument& doc) { doc.removeKeys(Section, keys); });
}

std::vector<HeldLocks::Held> HeldLocks::held() const
{
    std::vector<Held> locks;
    for (const auto& [key, user] : IniFile(m_path).readSectionValues(Section)) {
        // The split is at the last '|', so a database name containing '|' survives, but a staff
        // number must not contain one. Keys with no separator, or with an empty database part, are
        // skipped.
        const qsizetype split = key.lastIndexOf(Separator);
        if (split <= 0)
            continue;
        locks.push_back({key.left(split), key.mid(split + 1), user});
    }
    return locks;
}

// The returned callbacks hold a reference to locks, so locks must outlive them.
db::LockNotes NotesIn(HeldLocks& locks)
{
    return {[&locks](const QString& database, const QString& staffNo, const QString& user) {
                locks.remember({database, staffNo, user});
            },
            [&locks](const QString& database, const QString& staffNo) { locks.forget(database, staffNo); }};
}

QStringList ReleaseHeldLocks(db::DataModules& modules, HeldLocks& locks, const QString& lockId)
{
    QStringList problems;
    // Iterates over a copy taken from held(), so forgetting entries inside the loop does not
    // disturb it.
    for (const HeldLocks::Held& lock : locks.held()) {
        // The lock is removed only when its database opens. A failure of either step keeps the
        // note for the next start.
        if (!db::OpenEmployeeDatabase(modules, lock.database) ||
            !db::RemoveOwnLock(modules, lock.staffNo, lockId, lock.user)) {
            problems << QStringLiteral("The record lock on %1 in %2 could not be removed; it is tried again at the next start")
                            .arg(lock.staffNo, lock.database);
            continue;
        }
        locks.forget(lock.database, lock.staffNo);
    }
    return problems;
}

} // namespace pendrel::synch
