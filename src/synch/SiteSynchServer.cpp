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
    // Rows marked processed (LPROCESSED true) are not read, and not removed
    // either: this server never marks a row, so such a row was left by
    // another program whose events may never have been written.
    return events(log).queuedEntries();
}

std::vector<EventEntry> SiteSynchServerHost::fileEvents(const QStringList&, const LogLine&) { return {}; }

void SiteSynchServerHost::insertEvents(const std::vector<EventEntry>& entries, const EntryDone& done,
                                       const LogLine& log)
{
    events(log).insertAll(entries, done);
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
