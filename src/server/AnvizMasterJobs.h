#pragma once

#include "anviz/AnvizMaster.h"

namespace pendrel {

class Clock;
class EventPump;
class MainScheduler;
class MessageLog;
class Operator;
class SitePaths;
struct SchedulerJobs;
namespace db {
class DataModules;
}

// The Anviz master-unit jobs of the running server, wired into the clock
// tick's master check and the day change's clearing of the master.
class AnvizMasterJobs {
public:
    AnvizMasterJobs(const SitePaths& paths, const Clock& clock, EventPump& pump, MessageLog& messages,
                    Operator& operatorInterface, db::DataModules& modules, MainScheduler& scheduler);

    void wire(SchedulerJobs& jobs);
    anviz::AnvizMaster& master() { return m_master; }

private:
    anviz::AnvizMaster m_master;
};

} // namespace pendrel
