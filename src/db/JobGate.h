#pragma once

#include <QList>
#include <QString>
#include <functional>

namespace pendrel::db {

class Connections;

// Keeps the jobs that write to the shared connections (the buzzer tick, the
// door-mode check, the access job) out of another job's open transaction.
// A job that lets pending events run while its transaction is open (every
// message-log line and every commit does) would otherwise have a timer's
// job write inside that transaction: the controller software, on its own
// connection, would not see the write until the holder commits, and a
// rollback would take it away. Such a job asks the gate first; while a
// transaction is open it waits, and it runs at the first point where the
// holder has committed and lets events run again.
class JobGate {
public:
    // What a waiting job needs before it runs.
    enum class Needs {
        NoOpenTransaction,
        // also no connection held by a job between several databases (the
        // clocking writer holds Employee-Server for a whole file): for a job
        // that moves that connection itself
        NoHeldConnections,
    };
    enum class Start { Now, Waiting, AlreadyWaiting };

    explicit JobGate(const Connections& connections) : m_connections(connections) {}

    // A transaction of a job began or ended (committed or rolled back).
    void transactionBegan() { ++m_openTransactions; }
    void transactionEnded();
    int openTransactions() const { return m_openTransactions; }
    bool isFree(Needs needs) const;

    // Now when the job may run now (a wait of the same job is then
    // dropped: it runs now instead); otherwise `run` is kept, once per job
    // name, until runWaiting finds what it needs free.
    Start startOrWait(const QString& job, Needs needs, std::function<void()> run);
    bool isWaiting(const QString& job) const;

    // Called where pending events may run: runs, in the order they began to
    // wait, the waiting jobs whose needs are free. Not re-entered.
    void runWaiting();

    // Receives what a waiting job threw when it ran.
    std::function<void(const QString&)> report;

private:
    struct Waiting {
        QString job;
        Needs needs;
        std::function<void()> run;
    };
    const Connections& m_connections;
    int m_openTransactions = 0;
    QList<Waiting> m_waiting;
    bool m_running = false;
};

} // namespace pendrel::db
