/*
 * Owns the Anviz unit list and the record import, wired into the scheduler's import-times slot;
 * each run reloads the unit list before importing from its rows, and one stop function reaches
 * both.
 */
#include "AnvizServerJobs.h"

#include "app/Error.h"
#include "app/MainScheduler.h"
#include "app/MessageLog.h"

namespace pendrel {

AnvizServerJobs::AnvizServerJobs(const SitePaths& paths, const Clock& clock, EventPump& pump, MessageLog& messages,
                                 Operator& operatorInterface, db::DataModules& modules, anviz::LinkTimings timings,
                                 quint16 port)
    : m_messages(messages),
      m_units(modules, paths, clock, pump, messages, operatorInterface, timings, port),
      m_import(modules, paths, clock, pump, messages, timings, port)
{
}

void AnvizServerJobs::setStopRequested(std::function<bool()> stopRequested)
{
    // The function is copied here and only then moved into the import; the other order would leave
    // the unit manager a moved-from function.
    m_units.stopRequested = stopRequested;
    m_import.stopRequested = std::move(stopRequested);
}

void AnvizServerJobs::importTimes()
{
    try {
        m_units.LoadAnvizUnits();
        m_import.ImportAnvizTimes(m_units.unitRows());
    } catch (const Error& error) {
        m_messages.LogMessage(QStringLiteral("Biometric import times: ") + error.message());
    }
}

void AnvizServerJobs::wire(SchedulerJobs& jobs)
{
    jobs.importAnvizTimes = [this] { importTimes(); };
}

} // namespace pendrel
