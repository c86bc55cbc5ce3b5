/*
 * Hands each failure a recalculated day carries to the engine's error report: the failed stages
 * first, each with its stage line and stage number, then the overtime steps with their step line
 * and step number.
 */
#include "RecalcFailures.h"

#include "engine/DayRecalcJob.h"
#include "engine/EngineErrors.h"

namespace pendrel::synch {

void ReportRecalcFailures(db::DataModules& modules, const engine::StoredDay& day)
{
    for (const engine::RecalcFailure& failure : day.failures)
        engine::reportEngineError(modules, failure.text, engine::RecalcStageLine(failure.stage), int(failure.stage));
    for (const engine::OvertimeFailure& failure : day.overtimeFailures)
        engine::reportEngineError(modules, failure.text, engine::OvertimeStepLine(failure.step),
                                  engine::OvertimeStepNumber(failure.step));
}

} // namespace pendrel::synch
