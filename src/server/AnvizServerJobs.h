#pragma once

#include "anviz/AnvizImport.h"
#include "anviz/AnvizUnitManager.h"

#include <functional>

namespace pendrel {

class Clock;
class EventPump;
class MessageLog;
class Operator;
class SitePaths;
struct SchedulerJobs;
namespace db {
class DataModules;
}

// The Anviz unit side of the running server: the unit list and the import
// of the units' attendance records in every clock cycle.
class AnvizServerJobs {
public:
    AnvizServerJobs(const SitePaths& paths, const Clock& clock, EventPump& pump, MessageLog& messages,
                    Operator& operatorInterface, db::DataModules& modules,
                    anviz::LinkTimings timings = {}, quint16 port = anviz::UnitPort);

    void wire(SchedulerJobs& jobs);
    // Set by a server that is shutting down: the links' waits end at once.
    void setStopRequested(std::function<bool()> stopRequested);

    // The clock cycle's import: the unit list read again, then every unit's
    // new records. A failure is logged; the next cycle tries again.
    void importTimes();

    anviz::AnvizUnitManager& units() { return m_units; }
    anviz::AnvizImport& import() { return m_import; }

private:
    MessageLog& m_messages;
    anviz::AnvizUnitManager m_units;
    anviz::AnvizImport m_import;
};

} // namespace pendrel
