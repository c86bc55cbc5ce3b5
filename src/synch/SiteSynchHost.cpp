/*
 * Gives the synch run its access to the site: the central and global work connections, each staff
 * number's employee database, the work-week locks, the synch list files and the day recalculation.
 * connectGlobal starts a run and clears the cached staff-number databases, and employeeDatabase
 * sets m_database, which setLock and removeOwnLock use to key the locks they note. Each lock is
 * noted in HeldLocks before it is set. forgetReleasedLocks, run by disconnectAll and the
 * destructor, tells HeldLocks which notes are released and keeps the ones whose removal failed.
 * DayRecalculation builds the recalculation callback and sorts thrown errors into conflicts and
 * failures.
 */
#include "SiteSynchHost.h"

#include "app/Clock.h"
#include "app/Error.h"
#include "app/IniFile.h"
#include "app/MessageLog.h"
#include "app/SitePaths.h"
#include "db/Connections.h"
#include "db/DataModules.h"
#include "db/EmployeeDatabases.h"
#include "db/RecordLocks.h"
#include "engine/Templates.h"
#include "synch/RecalcFailures.h"

#include <memory>

namespace pendrel::synch {

SiteSynchHost::SiteSynchHost(db::DataModules& modules, HeldLocks& locks, MessageLog& log, const Clock& clock,
                             Recalculate recalculate, Trace trace)
    : m_modules(modules), m_locks(locks), m_log(log), m_clock(clock), m_recalculate(std::move(recalculate)),
      m_trace(std::move(trace))
{
}

SiteSynchHost::~SiteSynchHost()
{
    // An Error from forgetting the locks goes to the message log instead of leaving the
    // destructor.
    try {
        forgetReleasedLocks();
    } catch (const Error& error) {
        m_log.LogMessage(error.message());
    }
}

QString SiteSynchHost::user() const
{
    // With no current user, locks and notes are taken under the name Pendrel.
    return m_modules.currentUser.isEmpty() ? QStringLiteral("Pendrel") : m_modules.currentUser;
}

QString SiteSynchHost::connectGlobal()
{
    // A run starts: the staff numbers' databases are looked up afresh.
    m_databases.clear();
    try {
        m_modules.database(db::connection::Central);
        m_modules.database(db::connection::GlobalWork);
        return {};
    } catch (const Error& error) {
        return error.message();
    }
}

QString SiteSynchHost::employeeDatabase(const QString& staffNo)
{
    const auto known = m_databases.constFind(staffNo);
    // A staff number looked up once keeps its database until connectGlobal clears the cache. The
    // result also becomes m_database, which the lock keys of the following calls are built from.
    m_database = known != m_databases.cend() ? *known : db::LookupEmployeeDatabase(m_modules, staffNo);
    m_databases.insert(staffNo, m_database);
    return m_database;
}

bool SiteSynchHost::employeeConnected() { return m_modules.connections().isOpen(db::connection::Employee); }

void SiteSynchHost::openEmployeeDatabase(const QString& database)
{
    // Coming back to the database this run opened and the connection is
    // still on keeps it, as OpenEmployeeDatabase would, without reading the
    // database list again (an attachment of its own each time).
    db::Connections& connections = m_modules.connections();
    if (m_opened && m_opened->first == database && connections.isOpen(db::connection::Employee) &&
        connections.target(db::connection::Employee) == m_opened->second)
        return;
    // Cleared before opening, so that if the open throws, no stale pair is left for the next call
    // to match.
    m_opened.reset();
    if (!db::OpenEmployeeDatabase(m_modules, database))
        throw Error(QStringLiteral("The employee database %1 does not open").arg(database));
    // The connection's target is kept with the name, so a connection reopened on another target no
    // longer counts as this one.
    m_opened.emplace(database, connections.target(db::connection::Employee));
}

std::optional<QString> SiteSynchHost::lockHolder(const QString& staffNo)
{
    const db::LockState state = db::IsLocked(m_modules, staffNo, db::WorkWeekLock);
    if (!state.locked)
        return std::nullopt;
    return state.user;
}

bool SiteSynchHost::setLock(const QString& staffNo)
{
    // Noted first: a process that ends between the insert and the removal
    // finds the note at its next start.
    const QString key = m_database + u'\n' + staffNo;
    if (!m_notedKeys.contains(key)) {
        m_locks.remember({m_database, staffNo, user()});
        m_noted.push_back({m_database, staffNo, user()});
        m_notedKeys.insert(key);
    }
    // The note stays even when SetLock fails. forgetReleasedLocks then treats it as released,
    // because its key never reached m_stillHeld.
    return db::SetLock(m_modules, staffNo, db::WorkWeekLock, user());
}

std::optional<QString> SiteSynchHost::otherHolder(const QString& staffNo)
{
    return db::OtherLockHolder(m_modules, staffNo, db::WorkWeekLock, user());
}

void SiteSynchHost::removeOwnLock(const QString& staffNo)
{
    const QString key = m_database + u'\n' + staffNo;
    // A failed removal keeps the key in m_stillHeld so its note survives forgetReleasedLocks. A
    // later successful removal takes the key out again.
    if (db::RemoveOwnLock(m_modules, staffNo, db::WorkWeekLock, user()))
        m_stillHeld.remove(key);
    else
        m_stillHeld.insert(key);
}

void SiteSynchHost::forgetReleasedLocks()
{
    std::vector<HeldLocks::Held> released;
    // Every note whose key is not still held counts as released, including locks that
    // removeOwnLock was never called for.
    for (const HeldLocks::Held& note : m_noted) {
        if (!m_stillHeld.contains(note.database + u'\n' + note.staffNo))
            released.push_back(note);
    }
    m_noted.clear();
    // The still-held locks become the only notes, rebuilt from their keys (database before the
    // newline, staff number after it) under the current user. They are not sent to HeldLocks
    // again, and they are checked anew at the next forgetting.
    m_notedKeys = m_stillHeld;
    for (const QString& key : m_stillHeld)
        m_noted.push_back({key.section(u'\n', 0, 0), key.section(u'\n', 1), user()});
    // HeldLocks hears of the released locks only after the local notes are rebuilt.
    m_locks.forget(released);
}

DateTime SiteSynchHost::weekOfDate(const QString& staffNo, DateTime date)
{
    // Only the week date of WeekOfDate's result is returned.
    return engine::WeekOfDate(m_modules, staffNo, date, false).weekDate;
}

RecalcOutcome SiteSynchHost::recalculate(const SynchEntry& entry) { return m_recalculate(entry); }

void SiteSynchHost::unmark(const QString& staffNo)
{
    // The mark is set to 0 in the shared SynchList.ini, not in the file SaveSynchList writes.
    m_modules.paths().sharedIni(QStringLiteral("SynchList.ini")).writeString(SynchMarksSection, staffNo, QStringLiteral("0"));
}

void SiteSynchHost::saveList(const std::vector<SynchEntry>& list)
{
    IniFile quintel = m_modules.paths().quintelIni();
    SaveSynchList(quintel, list);
}

void SiteSynchHost::disconnectAll()
{
    // Released locks are passed on before the connections close. m_opened is cleared so the next
    // openEmployeeDatabase opens the database afresh.
    forgetReleasedLocks();
    m_opened.reset();
    for (const QString& name : {db::connection::Central, db::connection::GlobalWork, db::connection::Employee})
        m_modules.connections().close(name);
}

void SiteSynchHost::log(const QString& line) { m_log.LogMessage(line); }

void SiteSynchHost::trace(const QString& line)
{
    if (m_trace)
        m_trace(line);
}

DateTime SiteSynchHost::now() { return m_clock.now(); }

namespace {

bool isUpdateConflict(const QString& text)
{
    // The message text is matched without regard to case. A concurrent update, a deadlock or a
    // lock conflict makes the outcome Conflict rather than Failed.
    return text.contains(QStringLiteral("update conflicts with concurrent update"), Qt::CaseInsensitive) ||
           text.contains(QStringLiteral("deadlock"), Qt::CaseInsensitive) ||
           text.contains(QStringLiteral("lock conflict"), Qt::CaseInsensitive);
}

} // namespace

SiteSynchHost::Recalculate DayRecalculation(db::DataModules& modules, engine::OvertimeSchemes schemes,
                                            engine::DayRecalcJobOptions options, MessageLog& log)
{
    // The site's templates, holidays, rules and pay codes are read once for
    // the run, not once per day.
    auto site = std::make_shared<engine::DayRecalcSiteData>(modules);
    // modules and log are captured by reference and must outlive the callback. schemes, options
    // and the shared site data are held by the callback itself.
    return [&modules, schemes = std::move(schemes), options = std::move(options), &log, site](const SynchEntry& entry) {
        try {
            const engine::StoredDay day = engine::ClockingtoTable(modules, schemes, entry.staffNo, entry.date,
                                                                  entry.weekDate, options, site.get());
            // Stage and overtime failures do not throw: they are reported, and the day still
            // counts as Done with its dayError as the text.
            ReportRecalcFailures(modules, day);
            return RecalcOutcome{RecalcOutcome::Kind::Done, day.dayError};
        } catch (const Error& error) {
            if (isUpdateConflict(error.message()))
                return RecalcOutcome{RecalcOutcome::Kind::Conflict, error.message()};
            return RecalcOutcome{RecalcOutcome::Kind::Failed, error.message()};
        }
    };
}

} // namespace pendrel::synch
