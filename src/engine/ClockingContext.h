#pragma once

#include <QString>
#include <memory>

namespace pendrel {
class ListModel;
}

namespace pendrel::db {
class DataModules;
}

namespace pendrel::engine {

class JobLookups;

// What the clocking-to-hours engine needs of the running server, handed in
// by its callers (the clocking writer, the Honour import, the synch server,
// event recovery). One context lives as long as the process; the engine
// keeps no state of its own between calls beyond the two flags and the job
// lookups below.
struct ClockingContext {
    db::DataModules& modules;
    // The main window's History list ("Staff No", "From", "To", "Action").
    ListModel& history;
    // The main window's Synch list ("Staff No", "Date", "Week Date"): the
    // days waiting for recalculation.
    ListModel& synchList;
    // The settings box "Debug Mode On": adds the engine's step traces to the
    // message log.
    bool debugMode = false;
    // Set by WriteEvent when it refuses a break longer than the site allows;
    // a caller clears it before a break and reads it afterwards, so that no
    // "Break event added" history row claims a break that was not written.
    bool notWritten = false;
    // Set by the synch server around its own WriteEvent calls: the events it
    // inserts were edited by an operator, so WriteEvent neither refuses long
    // breaks nor applies the lunch cap to them.
    bool directInsert = false;
    // What the engine reads of the site's tables for every pair (pay codes,
    // areas, day templates, ...), kept for the length of one job; see
    // JobScope. Without it each pair reads them afresh.
    std::shared_ptr<JobLookups> jobLookups{};
};

// Keeps one set of lookups in the context for the lifetime of the scope: a
// job that books many pairs (a clock-import run, a synch-server pass, a
// recovery) reads the site's tables once instead of once per pair.
class JobScope {
public:
    explicit JobScope(ClockingContext& context);
    ~JobScope();
    JobScope(const JobScope&) = delete;
    JobScope& operator=(const JobScope&) = delete;

private:
    ClockingContext& m_context;
    std::shared_ptr<JobLookups> m_previous;
};

// Sets ClockingContext::directInsert for the lifetime of the guard and
// clears it again, also when the write in between fails.
class DirectInsertMode {
public:
    explicit DirectInsertMode(ClockingContext& context) : m_context(context) { m_context.directInsert = true; }
    ~DirectInsertMode() { m_context.directInsert = false; }
    DirectInsertMode(const DirectInsertMode&) = delete;
    DirectInsertMode& operator=(const DirectInsertMode&) = delete;

private:
    ClockingContext& m_context;
};

} // namespace pendrel::engine
