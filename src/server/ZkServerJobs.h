#pragma once

#include "zk/FingerprintJobs.h"
#include "zk/UnitClockReader.h"
#include "zk/ZkUnitRegistry.h"

#include <memory>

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

// The ZK unit side of the running server: the one unit component, its
// connection sequence and the unit registry's jobs, wired into the
// scheduler's slots. Unit settings come from bio.ini at every connect.
class ZkServerJobs {
public:
    ZkServerJobs(const SitePaths& paths, const Clock& clock, EventPump& pump, MessageLog& messages,
                 Operator& operatorInterface, db::DataModules& modules, MainScheduler& scheduler);
    ~ZkServerJobs();

    void wire(SchedulerJobs& jobs);
    // The box "A10 or Higher Type Finger print readers": written at once.
    void cbxA10Click(bool checked);
    // Units in the unit list (0 when its first row is blank).
    int unitCount();

    zk::ZkUnit& unit() { return m_unit; }
    zk::ZkUnitLink& link() { return m_link; }
    zk::ZkUnitRegistry& registry() { return m_registry; }
    zk::FingerprintJobs& fingerprints() { return m_fingerprints; }
    zk::UnitClockReader& clockReader() { return m_clockReader; }

private:
    const SitePaths& m_paths;
    zk::TransportMemory m_memory;
    zk::ZkUnit m_unit;
    zk::ZkUnitLink m_link;
    zk::ZkUnitRegistry m_registry;
    zk::FingerprintJobs m_fingerprints;
    zk::UnitClockReader m_clockReader;
};

} // namespace pendrel
