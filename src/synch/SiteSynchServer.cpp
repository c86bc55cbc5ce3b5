#include "SiteSynchServer.h"

#include "app/Error.h"
#include "db/SynchQueueRepository.h"
#include "engine/ClockingContext.h"

namespace pendrel::synch {

SiteSynchServerHost::SiteSynchServerHost(engine::ClockingContext& context, ListModel* clockings)
    : m_context(context), m_clockings(clockings)
{
}

SiteSynchServerHost::~SiteSynchServerHost() = default;

QueuedEvents& SiteSynchServerHost::events(const LogLine& log)
{
    if (!m_events)
        m_events = std::make_unique<QueuedEvents>(m_context, m_clockings);
    m_events->log = log;
    return *m_events;
}

void SiteSynchServerHost::runDeletions(const LogLine& log)
{
    // A pass starts from the connections as they are: another job may have
    // moved Employee-Server meanwhile.
    m_events.reset();
    events(log).runDeletions();
}

std::vector<EventEntry> SiteSynchServerHost::queuedEvents(const LogLine& log)
{
    std::vector<EventEntry> entries = events(log).queuedEntries();
    try {
        // Rows a client marked processed are withdrawn.
        db::SynchQueueRepository(m_context.modules).removeProcessedInserts();
    } catch (const Error& error) {
        log(error.message());
    }
    return entries;
}

std::vector<EventEntry> SiteSynchServerHost::fileEvents(const QStringList&, const LogLine&) { return {}; }

EventOutcome SiteSynchServerHost::insertEvent(const EventEntry& entry, const LogLine& log)
{
    QueuedEvents& queued = events(log);
    const EventOutcome outcome = queued.insert(entry);
    if (outcome.kind != EventOutcome::Kind::Failed && entry.origin.kind == EventOrigin::Kind::Queue) {
        try {
            db::SynchQueueRepository(m_context.modules).removeInsert(entry.staffNo, entry.origin.queueKey);
        } catch (const Error& error) {
            // Booked and marked: the next pass finds the mark and removes the row.
            log(error.message());
        }
    }
    return outcome;
}

void SiteSynchServerHost::eraseBookedSections(const std::vector<EventEntry>&, const LogLine&) {}

void SiteSynchServerHost::runRequests(const QStringList&, ListModel&, ListModel&, const LogLine&,
                                      const std::function<void(int, int)>&)
{
}

DailySaved SiteSynchServerHost::saveDailyFiles(const ListModel&, const ListModel&, const QString&) { return {}; }

void SiteSynchServerHost::saveFileList(const QStringList&) {}

void SiteSynchServerHost::dump(const QString& name, const ListModel& list)
{
    if (dumpList)
        dumpList(name, list);
}

void SiteSynchServerHost::trace(const QString& text)
{
    if (traceLine)
        traceLine(text);
}

} // namespace pendrel::synch
