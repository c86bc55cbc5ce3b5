#pragma once

// The synch host of a running site: its connections and employee
// databases, the employees' record locks (each noted in HeldLocks while we
// hold it), SynchList.ini and Quintel.ini, the message log and the clock.
// The recalculation of a day is handed in: the run only decides when and
// under which lock it happens.

#include "db/Connections.h"
#include "engine/DayRecalcJob.h"
#include "synch/HeldLocks.h"
#include "synch/SynchList.h"

#include <QHash>
#include <QSet>
#include <functional>
#include <optional>
#include <utility>

namespace pendrel {
class Clock;
class MessageLog;
} // namespace pendrel

namespace pendrel::synch {

// An employee database is opened once per run for as long as the
// connection stays on it, and the database of each staff number is looked
// up once per run. A lock is noted once per employee and run, before its
// first insert, and the notes are struck off together at the end of the run
// (disconnectAll), except those of locks that could not be removed: a note
// whose lock row is gone already removes nothing at the next start.
class SiteSynchHost final : public SynchHost {
public:
    using Recalculate = std::function<RecalcOutcome(const SynchEntry&)>;
    using Trace = std::function<void(const QString&)>;

    SiteSynchHost(db::DataModules& modules, HeldLocks& locks, MessageLog& log, const Clock& clock,
                  Recalculate recalculate, Trace trace = {});
    ~SiteSynchHost() override;

    QString connectGlobal() override;
    QString employeeDatabase(const QString& staffNo) override;
    bool employeeConnected() override;
    void openEmployeeDatabase(const QString& database) override;
    std::optional<QString> lockHolder(const QString& staffNo) override;
    bool setLock(const QString& staffNo) override;
    std::optional<QString> otherHolder(const QString& staffNo) override;
    void removeOwnLock(const QString& staffNo) override;
    DateTime weekOfDate(const QString& staffNo, DateTime date) override;
    RecalcOutcome recalculate(const SynchEntry& entry) override;
    void unmark(const QString& staffNo) override;
    void saveList(const std::vector<SynchEntry>& list) override;
    void disconnectAll() override;
    void log(const QString& line) override;
    void trace(const QString& line) override;
    DateTime now() override;

private:
    QString user() const;
    void forgetReleasedLocks();

    db::DataModules& m_modules;
    HeldLocks& m_locks;
    MessageLog& m_log;
    const Clock& m_clock;
    Recalculate m_recalculate;
    Trace m_trace;
    QString m_database; // the employee database the last entry was on
    QHash<QString, QString> m_databases; // of the staff numbers seen this run
    std::optional<std::pair<QString, db::ConnectionTarget>> m_opened; // the database this run opened, and where
    std::vector<HeldLocks::Held> m_noted; // noted this run
    QSet<QString> m_notedKeys;            // their database and staff
    QSet<QString> m_stillHeld;            // database and staff of locks whose removal failed
};

// The recalculation the site's runs hand in: ClockingtoTable in one
// transaction, with the site's rows read once for the run (make one per run). Stage and overtime failures go to the message log with
// their numbers; a write that meets a client's change to the same rows
// (an update conflict) is a conflict, so the entry stays for the next run.
SiteSynchHost::Recalculate DayRecalculation(db::DataModules& modules, engine::OvertimeSchemes schemes,
                                            engine::DayRecalcJobOptions options, MessageLog& log);

} // namespace pendrel::synch
