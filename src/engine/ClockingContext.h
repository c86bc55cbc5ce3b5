#pragma once

#include "Booking.h"

#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace pendrel {
class ListModel;
}

namespace pendrel::db {
class DataModules;
}

namespace pendrel::engine {

class BookingBatch;
class JobLookups;
class SynchQueue;

// What the clocking-to-hours engine needs of the running server, handed in
// by its callers (the clocking writer, the Honour import, the synch server,
// event recovery). One context lives as long as the process; between calls
// it keeps only the job lookups and the open batch below, and the keys of
// the Synch list.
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
    // What the engine reads of the site's tables for every pair (pay codes,
    // areas, day templates, ...), kept for the length of one job; see
    // JobScope. Without it each booking reads them afresh.
    std::shared_ptr<JobLookups> jobLookups{};
    // The job's batch of bookings, when it groups several in one
    // transaction (BookingBatch); without it each booking commits alone.
    BookingBatch* batch = nullptr;
    // The keyed Synch queue over synchList, made on first use.
    std::shared_ptr<SynchQueue> synchQueue{};
    // A Dayofweek setting that names no weekday is reported once.
    bool weekStartReported = false;
    // Called with the days a commit is about to queue, before the commit, so
    // that the server keeps them where a restart finds them. A day kept for a
    // booking that then fails is only recalculated once more; a day lost
    // after its booking committed would never be.
    std::function<void(const std::vector<SynchEntry>&)> rememberQueuedDays{};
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

} // namespace pendrel::engine
