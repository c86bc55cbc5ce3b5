/*
 * Implements the two links a session talks to a unit over: TCP, where payloads are framed and
 * reassembled by a frame reader, and UDP, where each datagram is one payload. Both open by polling
 * the socket in short slices until it connects, the deadline passes, the connect fails or a stop
 * is asked. Both receive in the same loop: run pending events through the pacer, return the first
 * whole payload, and otherwise wait a slice bounded by an idle timer and an overall deadline, with
 * waitEnded deciding why a wait gave up. create picks the link for a kind.
 */
#include "ZkTransport.h"

#include "app/EventPump.h"

#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QTcpSocket>
#include <QUdpSocket>
#include <optional>

namespace pendrel::zk {

// Only the Tcp kind is named TCP; any other kind is named UDP.
QString transportName(TransportKind kind)
{
    return kind == TransportKind::Tcp ? QStringLiteral("TCP") : QStringLiteral("UDP");
}

// Nothing when the address has no entry, so the caller can fall back to its own choice of kind.
std::optional<TransportKind> TransportMemory::remembered(const QString& address) const
{
    const auto it = m_kinds.constFind(address);
    if (it == m_kinds.cend())
        return std::nullopt;
    return *it;
}

namespace {

// Pending events run at most every PumpIntervalMs while a wait lasts, so a
// bulk read is not slowed by the event loop and timers still fire.
constexpr int PumpIntervalMs = 20;
// The longest single blocking wait, so the stop check, the pacer and both deadlines are looked at
// least this often.
constexpr int PollSliceMs = 5;
// Room for a unit's largest burst: a whole attendance log sent directly.
constexpr int ReceiveBufferBytes = 1 << 21;

// Kept by the transport across its waits: a unit that sends without pause
// must not keep pending events (a shut-down request among them) from running.
class Pacer {
public:
    // The timer starts here, so the first tick pumps only once 20 ms have passed since
    // construction.
    explicit Pacer(EventPump& pump) : m_pump(pump) { m_sincePump.start(); }
    void tick()
    {
        // With the 5 ms slices a waiting loop ticks about every 5 ms, so events run on roughly
        // every fourth tick.
        if (m_sincePump.elapsed() >= PumpIntervalMs) {
            m_pump.pumpEvents();
            m_sincePump.restart();
        }
    }

private:
    EventPump& m_pump;
    QElapsedTimer m_sincePump;
};

// Clamps the time left into 0..5 ms: 3 ms left gives 3, 800 ms gives 5, an expired deadline gives
// 0 (and a forever deadline, whose remaining time is -1, also gives 0).
int sliceOf(const QDeadlineTimer& deadline)
{
    return int(qBound<qint64>(qint64(0), deadline.remainingTime(), qint64(PollSliceMs)));
}

// The smaller slice, so a wait overruns neither the idle timer nor the overall deadline by more
// than one slice.
int sliceOf(const QDeadlineTimer& idle, const QDeadlineTimer& overall)
{
    return qMin(sliceOf(idle), sliceOf(overall));
}

// Why a wait ended without a payload, or nothing when it goes on.
std::optional<Received> waitEnded(bool stopping, const QDeadlineTimer& idle, int idleMs, const QDeadlineTimer& overall,
                                  const QString& pending)
{
    // Order matters: a stop wins over any timeout, and the overall deadline is checked before the
    // idle one so the message names the limit that ended the exchange.
    if (stopping)
        return Received{Received::Status::Stopped, {}, QStringLiteral("stopped: the server is shutting down")};
    if (overall.hasExpired())
        return Received{Received::Status::Timeout, {},
                        QStringLiteral("the exchange's deadline passed (%1)").arg(pending)};
    if (idle.hasExpired())
        return Received{Received::Status::Timeout, {},
                        QStringLiteral("nothing arrived for %1 ms (%2)").arg(idleMs).arg(pending)};
    return std::nullopt;
}

class TcpTransport final : public Transport {
public:
    explicit TcpTransport(EventPump& pump) : m_pacer(pump) {}
    TransportKind kind() const override { return TransportKind::Tcp; }

    bool open(const QString& host, quint16 port, QDeadlineTimer deadline, QString* error, bool* refused) override
    {
        m_socket = std::make_unique<QTcpSocket>();
        // Bytes of a half-read frame from an earlier connection are dropped, so the new stream
        // starts at a frame boundary.
        m_reader.clear();
        m_socket->connectToHost(host, port);
        while (m_socket->state() != QAbstractSocket::ConnectedState) {
            if (stopping()) {
                *error = QStringLiteral("TCP connect: stopped, the server is shutting down");
                close();
                return false;
            }
            if (deadline.hasExpired() || m_socket->state() == QAbstractSocket::UnconnectedState) {
                const bool unconnected = m_socket->state() == QAbstractSocket::UnconnectedState;
                // refused is optional; it is set only for an immediate refusal, not for a timeout
                // or another socket error.
                if (refused)
                    *refused = unconnected && m_socket->error() == QAbstractSocket::ConnectionRefusedError;
                *error = unconnected ? QStringLiteral("TCP connect: %1").arg(m_socket->errorString())
                                     : QStringLiteral("TCP connect: no answer in time");
                close();
                return false;
            }
            // qMax keeps the wait at 1 ms or more even when the slice clamps to 0.
            m_socket->waitForConnected(qMax(1, sliceOf(deadline)));
            m_pacer.tick();
        }
        // Low delay turns off Nagle's algorithm, so a small command frame goes out at once instead
        // of waiting to be coalesced.
        m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        return true;
    }

    void close() override
    {
        if (m_socket) {
            // abort drops the connection without flushing, and the reset makes isOpen false and
            // receive report Lost until open runs again.
            m_socket->abort();
            m_socket.reset();
        }
    }

    bool isOpen() const override { return m_socket && m_socket->state() == QAbstractSocket::ConnectedState; }

    bool send(const QByteArray& payload, QString* error) override
    {
        if (!isOpen()) {
            *error = QStringLiteral("TCP connection is closed");
            return false;
        }
        // The payload goes out wrapped in the TCP frame that the reader on the other side expects;
        // flush then pushes it without waiting for the event loop.
        if (m_socket->write(tcpFrame(payload)) < 0) {
            *error = QStringLiteral("TCP write: %1").arg(m_socket->errorString());
            return false;
        }
        m_socket->flush();
        return true;
    }

    Received receive(int idleMs, QDeadlineTimer overall) override
    {
        QDeadlineTimer idle(idleMs);
        for (;;) {
            m_pacer.tick();
            // A frame already assembled is returned before the socket is looked at, so data that
            // arrived before a close is still delivered.
            if (auto payload = m_reader.next())
                return {Received::Status::Payload, *payload, {}};
            // Once the reader is in an error state the stream cannot be resynchronised, so the
            // whole receive reports Corrupt.
            if (m_reader.state() != TcpFrameReader::State::Ok)
                return {Received::Status::Corrupt, {},
                        m_reader.state() == TcpFrameReader::State::BadMagic
                            ? QStringLiteral("wrong frame magic")
                            : QStringLiteral("impossible frame length (more than %1 bytes)").arg(m_reader.maxLength())};
            if (!m_socket)
                return {Received::Status::Lost, {}, QStringLiteral("no connection")};
            if (m_socket->bytesAvailable() > 0) {
                // A frame that never ends is bounded like silence: by the stop and the overall deadline.
                if (stopping() || overall.hasExpired())
                    return *waitEnded(stopping(), idle, idleMs, overall,
                                      QStringLiteral("%1 bytes of a frame pending").arg(m_reader.buffered()));
                m_reader.append(m_socket->readAll());
                idle.setRemainingTime(idleMs); // the unit is still sending: the wait counts from its last byte
                continue;
            }
            // Reached only when nothing is waiting to be read, so a connection that closed after
            // sending is drained first.
            if (m_socket->state() != QAbstractSocket::ConnectedState)
                return {Received::Status::Lost, {},
                        QStringLiteral("connection closed with %1 bytes of a frame pending").arg(m_reader.buffered())};
            if (auto ended = waitEnded(stopping(), idle, idleMs, overall,
                                       QStringLiteral("%1 bytes of a frame pending").arg(m_reader.buffered())))
                return *ended;
            m_socket->waitForReadyRead(qMax(1, sliceOf(idle, overall)));
        }
    }

    // Sets the length above which a frame header counts as impossible and the reader goes into its
    // error state.
    void setMaxFrameLength(qint64 length) override { m_reader.setMaxLength(length); }

private:
    Pacer m_pacer;
    std::unique_ptr<QTcpSocket> m_socket;
    TcpFrameReader m_reader;
};

class UdpTransport final : public Transport {
public:
    explicit UdpTransport(EventPump& pump) : m_pacer(pump) {}
    TransportKind kind() const override { return TransportKind::Udp; }

    // UDP connect only fixes the peer address and sends nothing, so a refusal cannot show here; it
    // shows later as an error during receive.
    bool open(const QString& host, quint16 port, QDeadlineTimer deadline, QString* error, bool*) override
    {
        m_socket = std::make_unique<QUdpSocket>();
        m_socket->connectToHost(host, port);
        while (m_socket->state() != QAbstractSocket::ConnectedState) {
            if (stopping() || deadline.hasExpired() || m_socket->state() == QAbstractSocket::UnconnectedState) {
                *error = stopping() ? QStringLiteral("UDP: stopped, the server is shutting down")
                                    : QStringLiteral("UDP: %1").arg(m_socket->errorString());
                close();
                return false;
            }
            m_socket->waitForConnected(qMax(1, sliceOf(deadline)));
            m_pacer.tick();
        }
        // A unit sends a whole buffer as a burst of datagrams without waiting
        // for the reader; a busy client must find them queued, not dropped.
        // The option only reaches a socket that exists, so it is set once the
        // socket is connected (the system may cap the size).
        m_socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, ReceiveBufferBytes);
        return true;
    }

    void close() override
    {
        if (m_socket) {
            m_socket->abort();
            m_socket.reset();
        }
    }

    bool isOpen() const override { return m_socket && m_socket->state() == QAbstractSocket::ConnectedState; }

    bool send(const QByteArray& payload, QString* error) override
    {
        // A datagram goes out whole or not at all, so a short write counts as failure; with no
        // socket the message says closed.
        if (!isOpen() || m_socket->write(payload) != payload.size()) {
            *error = QStringLiteral("UDP send: %1").arg(m_socket ? m_socket->errorString() : QStringLiteral("closed"));
            return false;
        }
        return true;
    }

    Received receive(int idleMs, QDeadlineTimer overall) override
    {
        QDeadlineTimer idle(idleMs);
        for (;;) {
            m_pacer.tick();
            if (!m_socket)
                return {Received::Status::Lost, {}, QStringLiteral("no socket")};
            if (m_socket->hasPendingDatagrams()) {
                const QNetworkDatagram datagram = m_socket->receiveDatagram();
                // An invalid datagram is skipped and the loop reads the next one without resetting
                // the idle timer.
                if (datagram.isValid())
                    return {Received::Status::Payload, datagram.data(), {}};
                continue;
            }
            // On a connected UDP socket a port-unreachable answer surfaces as
            // ConnectionRefusedError; it is reported as Lost with the extra flag set.
            if (m_socket->error() == QAbstractSocket::ConnectionRefusedError)
                return {Received::Status::Lost, {}, QStringLiteral("UDP port refused"), true};
            // Unlike TCP, the idle timer is never restarted here, since each datagram is already a
            // whole payload.
            if (auto ended = waitEnded(stopping(), idle, idleMs, overall, QStringLiteral("no datagram")))
                return *ended;
            m_socket->waitForReadyRead(qMax(1, sliceOf(idle, overall)));
        }
    }

private:
    Pacer m_pacer;
    std::unique_ptr<QUdpSocket> m_socket;
};

} // namespace

// Any kind other than Tcp gets the UDP link; the object starts closed and needs open before send
// or receive.
std::unique_ptr<Transport> Transport::create(TransportKind kind, EventPump& pump)
{
    if (kind == TransportKind::Tcp)
        return std::make_unique<TcpTransport>(pump);
    return std::make_unique<UdpTransport>(pump);
}

} // namespace pendrel::zk
