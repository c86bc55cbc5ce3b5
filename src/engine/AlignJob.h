#pragma once

// The lunch-break report and fix on the employee database Employee-Server
// is on: the template grid and the report rows read, and each fixed day
// written as one transaction (its events re-read, Taken recomputed, the fix
// applied and the day recalculated, with the audit records).

#include "engine/AlignClockings.h"
#include "engine/DayRecalcJob.h"
#include "engine/OvertimeRules.h"

#include <functional>
#include <optional>

namespace pendrel::db {
class DataModules;
}

namespace pendrel::engine {



// The week templates' days with their break lengths (template database). Throws Error.
std::vector<AlignTemplateDay> LoadTemplateGrid(db::DataModules& modules);

// The report rows of the days from `from` to `to` (an earlier `to` is
// `from`), by date and staff number. progress: each date and staff number
// as it is read. Throws Error.
std::vector<AlignRow> AlignReport(db::DataModules& modules, const std::vector<AlignTemplateDay>& grid, DateTime from,
                                  DateTime to, const std::optional<QString>& staffNo, bool skipMorningBreak,
                                  bool resynchAll,
                                  const std::function<void(DateTime date, const QString& staffNo)>& progress = {});

enum class AlignDayOutcome {
    Written,   // fixed or recalculated and committed
    Unchanged, // nothing to do: no row written
    Locked,    // another user holds the employee's "frmEmpWork" lock: untouched
    Changed,   // the day changed since the report, or meanwhile: untouched
};

struct AlignDayResult {
    AlignDayOutcome outcome = AlignDayOutcome::Unchanged;
    FixPlan plan;
    QString text; // the lock holder, or what changed
};

struct AlignFixServices {
    db::DataModules& modules;
    const OvertimeSchemes& schemes;
    DayRecalcJobOptions recalc; // its unit is set for each day
    DayRecalcSiteData* site = nullptr;
    QString user; // our own lock rows' user
};

// Fixes a report row's day in one transaction on Employee-Server. Throws
// Error for a failure: nothing of the day is then written.
AlignDayResult FixAlignDay(AlignFixServices& services, const AlignRow& row, const std::vector<AlignTemplateDay>& grid,
                           const AlignFixOptions& options, bool onGraceList);

} // namespace pendrel::engine
