#pragma once

#include "ZkWire.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHash>
#include <QString>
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
    enum class Status { Payload, Timeout, Lost, Corrupt };
    Status status = Status::Timeout;
    QByteArray payload;
    QString detail;
};

// One link to a unit: whole packet payloads out and in. Waits end at their
// deadline and let pending events run through the event pump meanwhile.
class Transport {
public:
    virtual ~Transport() = default;
    virtual TransportKind kind() const = 0;
    // Opens the link; false with the reason in *error.
    virtual bool open(const QString& host, quint16 port, QDeadlineTimer deadline, QString* error) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    virtual bool send(const QByteArray& payload, QString* error) = 0;
    virtual Received receive(QDeadlineTimer deadline) = 0;

    static std::unique_ptr<Transport> create(TransportKind kind, EventPump& pump);
};

} // namespace pendrel::zk
