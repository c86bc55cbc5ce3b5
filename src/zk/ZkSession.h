#pragma once

#include "ZkErrors.h"
#include "ZkTransport.h"
#include "ZkWire.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace pendrel {
class EventPump;
}

namespace pendrel::zk {

struct SessionSettings {
    TransportSetting transport = TransportSetting::Auto;
    std::optional<quint32> commKey;
    bool strictChecksum = true;   // TCP: a frame with a wrong checksum breaks the stream
    int connectTimeoutMs = 3000;  // opening the link and the CONNECT reply
    int replyTimeoutMs = 3000;    // an ordinary command
    int prepareTimeoutMs = 30000; // a unit preparing a big buffer
    int chunkTimeoutMs = 5000;    // one chunk of a bulk read
    // The waits above count from the last byte received, so a slow link that
    // keeps sending is waited for; no exchange lasts longer than this, however
    // the unit keeps sending.
    int exchangeTimeoutMs = 120000;
    int chunkTries = 3;
    int tcpChunkBytes = 0xFFC0;
    int udpChunkBytes = 16 * 1024;
};

// The most data one reply may carry, and so the largest TCP frame accepted
// once a unit has announced that much (a whole log sent as one frame).
constexpr qint64 MaxReplyBytes = 64LL * 1024 * 1024;

// A reply: the final packet and, for replies that carry data, the bytes of
// the PREPARE_DATA/DATA exchange before it. A unit may also answer a read
// with one CMD_DATA packet and nothing else (units do for a short last
// chunk): then the packet is that DATA and `data` holds its bytes.
struct Reply {
    Packet packet;
    QByteArray data;            // the DATA bytes gathered
    qint64 announced = -1;      // the size PREPARE_DATA announced (a direct DATA: its own size)
    bool ok() const { return packet.command == ack::Ok; }
    // The answer to a read: ACK_OK after PREPARE_DATA/DATA, or the data sent directly.
    bool delivered() const { return ok() || packet.command == cmd::Data; }
};

template <class T>
using Outcome = std::variant<T, UnitFailure>;

// One session with a unit: connect (with the comm key when asked), request
// and reply with reply ids, stale replies and unsolicited events skipped,
// bulk reads in chunks with retries, buffered writes, and the exit. Only one
// session is open at a time.
class ZkSession {
public:
    ZkSession(EventPump& pump, TransportMemory& memory);
    ~ZkSession();

    // Asked while any wait lasts: true ends the wait and the exchange (-2),
    // and no new session opens; the server's shut-down request.
    std::function<bool()> stopRequested;
    // Runs after a session was opened again in place of one that broke
    // (a bulk read that timed out over TCP goes on on a new session).
    std::function<void()> afterReopen;

    std::optional<UnitFailure> open(const QString& host, quint16 port, const SessionSettings& settings);
    // A new session with the same unit and settings, in place of the current one.
    std::optional<UnitFailure> reopen();
    // CMD_EXIT (when the link still stands), then the link closes. Idempotent.
    void close();
    bool isOpen() const { return m_transport && m_open; }
    bool linkLost() const { return m_linkLost; }
    std::optional<TransportKind> transportKind() const;
    quint16 sessionId() const { return m_session; }

    // One command and its reply; a reply carrying data is gathered whole.
    Outcome<Reply> request(quint16 command, const QByteArray& data = {}, int timeoutMs = -1);
    // A reply that is not ACK_OK as a failure with this number.
    Outcome<Reply> command(quint16 command, const QByteArray& data = {}, int failureNumber = error::Failed);

    // A unit buffer through CMD_DATA_WRRQ (command, function), read in
    // chunks; FREE_DATA always follows. `refused` is set when the unit does
    // not know the bulk read (the caller may fall back to a direct read).
    Outcome<QByteArray> readBuffer(quint16 readCommand, quint32 function, bool* refused);
    // A buffer for a following command: PREPARE_DATA, DATA in frames of
    // 1024 bytes.
    std::optional<UnitFailure> writeBuffer(const QByteArray& bytes);

    // Tests start the reply ids elsewhere to see them wrap.
    void setLastReplyId(quint16 id) { m_replyId = id; }
    quint16 lastReplyId() const { return m_replyId; }

private:
    std::optional<UnitFailure> openWith(TransportKind kind, const QString& host, quint16 port);
    std::optional<UnitFailure> handshake();
    Outcome<Reply> exchange(quint16 command, const QByteArray& data, int timeoutMs);
    Outcome<Reply> gather(quint16 command, quint16 id, int timeoutMs);
    Outcome<QByteArray> readChunks(qint64 size, const QByteArray& ask);
    Outcome<qint64> prepareBuffer(const QByteArray& ask, bool* refused, QByteArray* direct);
    UnitFailure lost(const QString& cause, FailureKind kind = FailureKind::Closed);
    bool stopping() const { return stopRequested && stopRequested(); }

    EventPump& m_pump;
    TransportMemory& m_memory;
    SessionSettings m_settings;
    std::unique_ptr<Transport> m_transport;
    QString m_host;
    quint16 m_port = 0;
    quint16 m_session = 0;
    quint16 m_replyId = 0;
    bool m_open = false;
    bool m_linkLost = false;
};

QString replyCodeName(quint16 code);

} // namespace pendrel::zk
