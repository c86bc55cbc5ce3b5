#pragma once

#include "ZkWire.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHash>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QTcpSocket;
class QUdpSocket;

namespace pendrel {
class EventPump;
}

namespace pendrel::zk {

enum class TransportKind { Tcp, Udp };
// The per-unit choice: auto tries TCP, then UDP, and remembers what worked.
enum class TransportSetting { Auto, Tcp, Udp };
QString transportName(TransportKind kind);

// What worked for each unit ("address:port"), for the life of the process.
class TransportMemory {
public:
    std::optional<TransportKind> remembered(const QString& address) const;
    void remember(const QString& address, TransportKind kind) { m_kinds.insert(address, kind); }

private:
    QHash<QString, TransportKind> m_kinds;
};

struct Received {
    enum class Status { Payload, Timeout, Lost, Corrupt, Stopped };
    Status status = Status::Timeout;
    QByteArray payload;
    QString detail;
    bool refused = false; // Lost because the unit's port refused
};

// One link to a unit: whole packet payloads out and in. Waits let pending
// events run through the event pump meanwhile, and end early when
// `stopRequested` says so (the server is shutting down).
class Transport {
public:
    virtual ~Transport() = default;
    virtual TransportKind kind() const = 0;
    // Opens the link; false with the reason in *error (and *refused set
    // when the address refused the connection).
    virtual bool open(const QString& host, quint16 port, QDeadlineTimer deadline, QString* error,
                      bool* refused = nullptr) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    virtual bool send(const QByteArray& payload, QString* error) = 0;
    // The next payload. The wait ends with Timeout once idleMs pass without
    // a byte arriving (every byte restarts that count, so a slow link that
    // keeps sending is waited for) or at the overall deadline, which
    // nothing extends.
    virtual Received receive(int idleMs, QDeadlineTimer overall) = 0;
    // TCP: the longest frame accepted from here on. UDP datagrams are small.
    virtual void setMaxFrameLength(qint64) {}

    std::function<bool()> stopRequested;

    static std::unique_ptr<Transport> create(TransportKind kind, EventPump& pump);

protected:
    bool stopping() const { return stopRequested && stopRequested(); }
};

} // namespace pendrel::zk
