/*
 * Builds the Anviz master from the server's shared services and hands the scheduler two calls: the
 * periodic master check and the clearing of the master.
 */
#include "AnvizMasterJobs.h"

#include "app/MainScheduler.h"

namespace pendrel {

AnvizMasterJobs::AnvizMasterJobs(const SitePaths& paths, const Clock& clock, EventPump& pump, MessageLog& messages,
                                 Operator& operatorInterface, db::DataModules& modules, MainScheduler& scheduler)
    : m_master(modules, pump, messages, clock, paths, operatorInterface, scheduler.flags)
{
}

void AnvizMasterJobs::wire(SchedulerJobs& jobs)
{
    // These lambdas capture this, so the object must outlive the scheduler jobs that hold them.
    jobs.t50MasterCheck = [this] { m_master.PeriodicCheck(); };
    jobs.clearMaster = [this] { m_master.ClearMaster(); };
}

} // namespace pendrel
