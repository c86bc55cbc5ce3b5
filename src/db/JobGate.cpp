/*
 * Queues jobs that must not write inside another job's open transaction, and runs them once their
 * needs are free. The counter kept by transactionBegan and transactionEnded decides isFree, and
 * for NoHeldConnections so does whether Connections holds any connection. startOrWait stores a
 * callback once per job name, and runWaiting drains the queue in arrival order.
 */
#include "JobGate.h"

#include "Connections.h"
#include "app/Error.h"

#include <exception>

namespace pendrel::db {

void JobGate::transactionEnded()
{
    // An unmatched end leaves the count at zero instead of making it negative.
    if (m_openTransactions > 0)
        --m_openTransactions;
}

bool JobGate::isFree(Needs needs) const
{
    if (m_openTransactions > 0)
        return false;
    return needs == Needs::NoOpenTransaction || !m_connections.anyHeld();
}

bool JobGate::isWaiting(const QString& job) const
{
    for (const Waiting& waiting : m_waiting) {
        if (waiting.job == job)
            return true;
    }
    return false;
}

JobGate::Start JobGate::startOrWait(const QString& job, Needs needs, std::function<void()> run)
{
    if (isFree(needs)) {
        m_waiting.removeIf([&](const Waiting& w) { return w.job == job; });
        return Start::Now;
    }
    if (isWaiting(job))
        return Start::AlreadyWaiting;
    m_waiting.append({job, needs, std::move(run)});
    return Start::Waiting;
}

void JobGate::runWaiting()
{
    if (m_running || m_waiting.isEmpty())
        return;
    m_running = true;
    for (qsizetype i = 0; i < m_waiting.size();) {
        if (!isFree(m_waiting[i].needs)) {
            ++i;
            continue;
        }
        // The job is taken off the list before it runs, so if it asks the gate again from inside
        // run, it is not seen as AlreadyWaiting.
        const Waiting ready = m_waiting.takeAt(i);
        try {
            ready.run();
        } catch (const Error& error) {
            if (report)
                report(error.message());
        } catch (const std::exception& error) {
            if (report)
                report(QString::fromLocal8Bit(error.what()));
        }
        // Restarting from the front keeps arrival order even when the job added or removed
        // entries.
        i = 0; // the job may have changed the list
    }
    m_running = false;
}

} // namespace pendrel::db
