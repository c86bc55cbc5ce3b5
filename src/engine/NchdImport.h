#pragma once

// The NCHD web import: each rota period the web application queued is
// written as hours events of the employee's days, one employee-database
// transaction per period, and taken off the queue after that commit.

#include "NchdRota.h"
#include "db/HoursRows.h"
#include "db/NchdWebRepository.h"

#include <QSet>
#include <QString>
#include <functional>

namespace pendrel::db {
class DataModules;
}

namespace pendrel::engine {
struct ClockingContext;
}

namespace pendrel::engine::nchd {

// A queued period as the import would take it: the plan of its days and
// what stops it (empty when nothing does).
struct PeriodCheck {
    db::NchdQueueRow period;
    QString database; // the employee database, once looked up
    RotaPlan plan;
    QString problem;
};

// Reads the period's rota and checks it the way the import does: the plan
// of its rows, then (when it has rows) the employee database of the staff
// number, opened on Employee-Server, and the employee's master row there.
// Database errors are thrown (Error).
PeriodCheck CheckRotaPeriod(db::DataModules& modules, db::NchdWebRepository& web, const db::NchdQueueRow& period,
                            const NchdPayCodes& codes);

// The rows one planned day gets, ready to write (keys not yet taken).
std::vector<db::HoursEvent> RotaDayEvents(const QString& staffNo, const RotaDay& day, DateTime weekDate,
                                          const QString& dayTemplate, const QString& area);

// The job list's web import. Keeps, from run to run, whether an
// unreachable web database was reported already.
class NchdWebImport {
public:
    explicit NchdWebImport(ClockingContext& context) : m_context(context) {}

    // Imports every queued period; each failure is logged and leaves its
    // period queued. Never throws: the job list goes on.
    void run();

    // For tests: called after a period's employee commit, before its queue
    // row is removed.
    std::function<void(const db::NchdQueueRow&)> afterEmployeeCommit;

private:
    void importPeriod(db::NchdWebRepository& web, const db::NchdQueueRow& period);
    void reportIncomplete(const db::NchdQueueRow& period);
    void writePeriod(const PeriodCheck& check, const NchdPayCodes& codes);

    ClockingContext& m_context;
    bool m_unreachableReported = false;
    QSet<QString> m_incompleteReported; // queue rows without staff number or date, reported
};

} // namespace pendrel::engine::nchd
