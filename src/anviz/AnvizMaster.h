#pragma once

#include "AnvizLink.h"

#include <functional>

namespace pendrel {
class Clock;
class EventPump;
class MessageLog;
class Operator;
class Progress;
class SitePaths;
struct RunFlags;
namespace db {
class DataModules;
}
} // namespace pendrel

namespace pendrel::anviz {

// The master-unit jobs: templates are enrolled on the unit marked master
// and taken from there into fpAnviz. Master.ini in the shared data folder
// keeps the employee count last seen on the master ([Count] Staff) and
// whether every template must be taken again ([Update] Master). Each job
// holds SynchBusy while it runs when it was clear.
class AnvizMaster {
public:
    AnvizMaster(db::DataModules& modules, EventPump& pump, MessageLog& messages, const Clock& clock,
                const SitePaths& paths, Operator& operatorInterface, RunFlags& flags, LinkTimings timings = {},
                quint16 port = UnitPort);

    Progress* progress = nullptr;
    std::function<bool()> stopRequested;

    // Reads the master's employee count; true (and [Update] Master set) when
    // it differs from the count seen before. Only the count is compared.
    bool MasterStaffChanged();
    // How a run of the master job ended.
    enum class Outcome {
        NoMaster,   // no unit is marked master: nothing was read or written
        NotReached, // the master did not connect or did not list its staff
        TimedOut,   // a template did not come
        Incomplete, // a template could not be stored, or the master was not cleared
        Failed,     // the employees or tables could not be read (logged)
        Done,
    };
    // Takes the templates of the employees on the master into fpAnviz.
    Outcome UpdateFromMaster();
    // The same, then removes every employee from the master.
    Outcome ClearMaster();
    // The clock tick's check: MasterStaffChanged, then UpdateFromMaster when
    // it said so or [Update] Master is set.
    void PeriodicCheck();
    // "Update FPs from Master": the next check takes every template.
    void RequestUpdateFromMaster();

private:
    template <class F>
    void holdingSynchBusy(F&& job);
    Outcome takeTemplates(bool clearUnit);
    Outcome runLogged(bool clearUnit);

    db::DataModules& m_modules;
    EventPump& m_pump;
    MessageLog& m_messages;
    const Clock& m_clock;
    const SitePaths& m_paths;
    Operator& m_operator;
    RunFlags& m_flags;
    LinkTimings m_timings;
    quint16 m_port;
};

} // namespace pendrel::anviz
