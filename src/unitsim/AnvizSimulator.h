#pragma once

#include "AnvizUnitState.h"

#include "app/Result.h"

#include <QHostAddress>
#include <memory>

class QThread;

// An Anviz unit on a local address for the tests and the demo: the unit of
// AnvizUnitState.h served over TCP from a thread of its own. Everything it
// holds can be set and read from the test's thread while it runs.
namespace pendrel::unitsim {

class AnvizSimulatorWorker;

class AnvizSimulator {
public:
    AnvizSimulator();
    ~AnvizSimulator();
    AnvizSimulator(const AnvizSimulator&) = delete;
    AnvizSimulator& operator=(const AnvizSimulator&) = delete;

    // Listens on the address; port 0 picks a free one. The port or the error.
    Result<quint16> start(const QHostAddress& address = QHostAddress::LocalHost, quint16 port = 0);
    void stop();
    quint16 port() const { return m_port; }

    void setData(AnvizUnitData data);
    AnvizUnitData data() const;
    // Generated staff, templates and records (generateAnvizData); templates
    // hold CR LF when a crlf fault is set.
    void generate(int staff, int enrolled, int records, quint32 seed);
    // Adds (or replaces) one staff member with generated templates for both
    // fingers (deterministic from the seed; with CR LF under a crlf fault).
    AnvizStaff enrol(const QByteArray& id, const QByteArray& name, const QByteArray& pin, int access, quint32 seed);
    // A record made at the unit's clock time; a unit in real-time mode also
    // pushes its kqdata line to every open connection (it stays undelivered).
    AnvizRecord addRecord(const QByteArray& id);
    QMap<QByteArray, AnvizStaff> staff() const;
    QList<AnvizRecord> records() const;

    void addFault(const AnvizFault& fault);
    void clearFaults();
    QList<QByteArray> commandLog() const;
    void clearCommandLog();
    // Moves on with every change to the unit's data.
    quint64 revision() const;
    int connectionsOpened() const;

    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<QThread> m_thread;
    AnvizSimulatorWorker* m_worker = nullptr;
    quint16 m_port = 0;
};

} // namespace pendrel::unitsim
