/*
 * Runs one request-reply session with a unit over TCP or UDP: opening it with a transport fallback
 * remembered per address and port, the connect handshake with an optional comm key, single
 * commands, and bulk buffer reads and writes. Every request goes through exchange, which numbers
 * the packet and leaves it to gather to collect the reply, including data streamed after a
 * PREPARE_DATA. The shared flags m_open and m_linkLost decide what may be sent: lost() closes the
 * transport and marks the link, and request then refuses to send. Bulk reads prepare a buffer on
 * the unit, fetch it in chunks, reopening and preparing again after a TCP time-out, and then free
 * it.
 */
#include "ZkSession.h"

#include "app/EventPump.h"

namespace pendrel::zk {

namespace {

// Caps the buffer size a unit may announce; a larger announcement fails with error::Size before
// any memory is reserved for it.
constexpr qint64 MaxBufferBytes = 256LL * 1024 * 1024;
// Used both as the size of writeBuffer's data packets and to recognise a full UDP data frame that
// may start a stream.
constexpr int UdpDataFrameBytes = 1024;

// Units are told apart by address and port: several may share an address behind a router.
QString unitKey(const QString& host, quint16 port)
{
    // The key under which TransportMemory keeps the transport that last worked for this unit.
    return host + u':' + QString::number(port);
}

} // namespace

QString replyCodeName(quint16 code)
{
    switch (code) {
    case ack::Ok: return QStringLiteral("ACK_OK");
    case ack::Error: return QStringLiteral("ACK_ERROR");
    case ack::Data: return QStringLiteral("ACK_DATA");
    case ack::Retry: return QStringLiteral("ACK_RETRY");
    case ack::Repeat: return QStringLiteral("ACK_REPEAT");
    case ack::Unauth: return QStringLiteral("ACK_UNAUTH");
    case ack::Unknown: return QStringLiteral("ACK_UNKNOWN");
    case ack::ErrorCmd: return QStringLiteral("ACK_ERROR_CMD");
    case ack::ErrorInit: return QStringLiteral("ACK_ERROR_INIT");
    case ack::ErrorData: return QStringLiteral("ACK_ERROR_DATA");
    case cmd::Data: return QStringLiteral("CMD_DATA");
    // Any code not listed is shown by its number.
    default: return QStringLiteral("reply code %1").arg(code);
    }
}

QString failureKindText(FailureKind kind)
{
    switch (kind) {
    case FailureKind::Timeout: return QStringLiteral("time-out");
    case FailureKind::Checksum: return QStringLiteral("bad checksum");
    case FailureKind::Refused: return QStringLiteral("refused");
    case FailureKind::Closed: return QStringLiteral("connection closed");
    case FailureKind::Corrupt: return QStringLiteral("unreadable frame");
    case FailureKind::Overrun: return QStringLiteral("the unit kept sending");
    case FailureKind::Stopped: return QStringLiteral("stopped for the shut-down");
    case FailureKind::Other: break;
    }
    // Other gives empty text, so the error line carries nothing after the number.
    return {};
}

ZkSession::ZkSession(EventPump& pump, TransportMemory& memory) : m_pump(pump), m_memory(memory) {}

ZkSession::~ZkSession()
{
    // Only closes the transport; the exit command is sent by close(), not here.
    if (m_transport)
        m_transport->close();
}

std::optional<TransportKind> ZkSession::transportKind() const
{
    if (!m_transport)
        return std::nullopt;
    return m_transport->kind();
}

// Every failure that leaves the link unusable passes through here. Setting m_linkLost makes
// request refuse further commands and close skip the exit command; the result is always ReadWrite
// with the given kind.
UnitFailure ZkSession::lost(const QString& cause, FailureKind kind)
{
    m_linkLost = true;
    if (m_transport)
        m_transport->close();
    return {error::ReadWrite, cause, kind};
}

std::optional<UnitFailure> ZkSession::open(const QString& host, quint16 port, const SessionSettings& settings)
{
    // A second open on a live session is refused instead of replacing it.
    if (m_transport)
        return UnitFailure{error::NotConnected, QStringLiteral("a session with a unit is already open")};
    if (stopping())
        return UnitFailure{error::ReadWrite, QStringLiteral("not connected: the server is shutting down"),
                           FailureKind::Stopped};
    m_settings = settings;
    m_host = host;
    m_port = port;
    QList<TransportKind> kinds;
    switch (settings.transport) {
    case TransportSetting::Tcp: kinds = {TransportKind::Tcp}; break;
    case TransportSetting::Udp: kinds = {TransportKind::Udp}; break;
    // Auto tries TCP first, unless this address and port last worked over UDP, in which case UDP
    // comes first.
    case TransportSetting::Auto:
        kinds = {TransportKind::Tcp, TransportKind::Udp};
        if (m_memory.remembered(unitKey(host, port)) == TransportKind::Udp)
            kinds = {TransportKind::Udp, TransportKind::Tcp};
        break;
    }
    QStringList causes;
    std::optional<FailureKind> firstKind;
    for (TransportKind kind : std::as_const(kinds)) {
        const auto failure = openWith(kind, host, port);
        if (!failure) {
            // Only Auto records the transport that worked, so a fixed setting never changes which
            // transport Auto tries first later.
            if (settings.transport == TransportSetting::Auto)
                m_memory.remember(unitKey(host, port), kind);
            return std::nullopt;
        }
        // Each transport's cause is kept, so the final message joins them with "; " and names why
        // every transport tried failed.
        causes.append(transportName(kind) + ": " + failure->cause);
        if (!firstKind)
            firstKind = failure->kind;
        // The unit answered and refused or would not stop sending, or the
        // server is stopping: another transport will not help.
        if (failure->number == error::Failed || failure->kind == FailureKind::Stopped
            || failure->kind == FailureKind::Overrun)
            return UnitFailure{failure->number, causes.join(QStringLiteral("; ")), failure->kind};
    }
    // When no transport gave a reason to stop early, the number is ReadWrite and the kind is that
    // of the first transport tried, the preferred one.
    return UnitFailure{error::ReadWrite, causes.join(QStringLiteral("; ")), firstKind.value_or(FailureKind::Other)};
}

std::optional<UnitFailure> ZkSession::reopen()
{
    // Reopens with the transport that was in use, TCP when there is none; Auto's fallback to the
    // other transport is not repeated here.
    const TransportKind kind = m_transport ? m_transport->kind() : TransportKind::Tcp;
    if (m_transport)
        m_transport->close();
    m_transport.reset();
    m_open = false;
    if (stopping()) {
        m_linkLost = true;
        return UnitFailure{error::ReadWrite, QStringLiteral("not connected again: the server is shutting down"),
                           FailureKind::Stopped};
    }
    // openWith clears m_linkLost, so it must be set again when the new session fails.
    if (auto failure = openWith(kind, m_host, m_port)) {
        m_linkLost = true; // the unit jobs see a lost link, and enable the unit on a session of its own
        return failure;
    }
    // Runs only after a successful reopen, never after a failed one.
    if (afterReopen)
        afterReopen();
    return std::nullopt;
}

std::optional<UnitFailure> ZkSession::openWith(TransportKind kind, const QString& host, quint16 port)
{
    // A fresh transport for every attempt, whose stopRequested is this session's stop check.
    m_transport = Transport::create(kind, m_pump);
    m_transport->stopRequested = [this] { return stopping(); };
    // The session number and reply IDs start again from 0, since the unit gives the session its
    // number in the connect reply.
    m_session = 0;
    m_replyId = 0;
    m_linkLost = false;
    m_open = false;
    QString why;
    bool refused = false;
    if (!m_transport->open(host, port, QDeadlineTimer(m_settings.connectTimeoutMs), &why, &refused)) {
        m_transport.reset();
        // The kind follows the cause: a stop comes first, then an explicit refusal, and otherwise
        // the connection did not open in time.
        const FailureKind kind = stopping() ? FailureKind::Stopped
                                 : refused  ? FailureKind::Refused
                                            : FailureKind::Timeout;
        return UnitFailure{error::ReadWrite, why, kind};
    }
    // A failed handshake closes and drops the new transport, leaving the session with none so that
    // open can try the next transport.
    if (auto failure = handshake()) {
        m_transport->close();
        m_transport.reset();
        return failure;
    }
    m_open = true;
    return std::nullopt;
}

std::optional<UnitFailure> ZkSession::handshake()
{
    auto connect = exchange(cmd::Connect, {}, m_settings.connectTimeoutMs);
    if (auto* f = std::get_if<UnitFailure>(&connect))
        return *f;
    const Packet& reply = std::get<Reply>(connect).packet;
    // The session number is taken before the reply code is checked, because the comm key for an
    // Unauth reply is made from it.
    m_session = reply.session;
    if (reply.command == ack::Unauth) {
        if (!m_settings.commKey)
            return UnitFailure{error::Failed, QStringLiteral("the unit asks for a comm key and none is set"),
                               FailureKind::Refused};
        auto auth = exchange(cmd::Auth, makeCommKey(*m_settings.commKey, m_session), m_settings.connectTimeoutMs);
        if (auto* f = std::get_if<UnitFailure>(&auth))
            return *f;
        if (!std::get<Reply>(auth).ok())
            return UnitFailure{error::Failed,
                               QStringLiteral("comm key refused (%1)")
                                   .arg(replyCodeName(std::get<Reply>(auth).packet.command)),
                               FailureKind::Refused};
    } else if (reply.command != ack::Ok) {
        return UnitFailure{error::Failed, QStringLiteral("connect answered %1").arg(replyCodeName(reply.command)),
                           FailureKind::Refused};
    }
    // Newer firmware expects the client to say which SDK dialect it speaks; older units refuse it harmlessly.
    auto sdk = exchange(cmd::OptionsWrite, QByteArray("SDKBuild=1", 11), m_settings.replyTimeoutMs);
    // Only a lost link fails the handshake: a refusal, or over UDP an unanswered SDK option, is
    // ignored. The 11 bytes sent include the text's terminating NUL.
    if (m_linkLost)
        return std::get<UnitFailure>(sdk);
    return std::nullopt;
}

void ZkSession::close()
{
    if (!m_transport)
        return;
    // The exit command goes out only on a session that finished its handshake and still has a
    // working link; otherwise the transport is just closed.
    if (m_open && !m_linkLost)
        (void)exchange(cmd::Exit, {}, m_settings.replyTimeoutMs);
    if (m_transport)
        m_transport->close();
    m_transport.reset();
    m_open = false;
    m_session = 0;
}

Outcome<Reply> ZkSession::request(quint16 command, const QByteArray& data, int timeoutMs)
{
    // No command goes out on a session that is closed, half-open or lost; the caller must reopen
    // or open a new session first.
    if (!m_transport || !m_open || m_linkLost)
        return UnitFailure{error::NotConnected, QStringLiteral("no connection to the unit")};
    // A negative timeout stands for the settings' reply time-out.
    return exchange(command, data, timeoutMs < 0 ? m_settings.replyTimeoutMs : timeoutMs);
}

Outcome<Reply> ZkSession::command(quint16 code, const QByteArray& data, int failureNumber)
{
    auto reply = request(code, data);
    // Only a reply that arrived but is not ok() becomes a failure here, carrying the caller's
    // error number; transport failures pass through unchanged.
    if (auto* r = std::get_if<Reply>(&reply); r && !r->ok())
        return UnitFailure{failureNumber,
                           QStringLiteral("command %1 answered %2").arg(code).arg(replyCodeName(r->packet.command)),
                           FailureKind::Refused};
    return reply;
}

Outcome<Reply> ZkSession::exchange(quint16 command, const QByteArray& data, int timeoutMs)
{
    if (stopping())
        return lost(QStringLiteral("command %1 not sent: the server is shutting down").arg(command), FailureKind::Stopped);
    // Connect always goes out with reply ID 0. Every other request takes the ID after the last
    // one, and gather accepts only packets that carry it.
    const quint16 id = command == cmd::Connect ? 0 : nextReplyId(m_replyId);
    m_replyId = id;
    QString why;
    if (!m_transport->send(encodePacket({command, m_session, id, data}), &why))
        return lost(why);
    auto reply = gather(command, id, timeoutMs);
    if (m_transport)
        m_transport->setMaxFrameLength(MaxTcpFrameLength); // a large frame is allowed only for the reply that announced it
    return reply;
}

// The reply to one request. Each wait ends timeoutMs after the last byte
// received; the whole exchange ends at its own deadline and at the size the
// unit announced, so a unit that never stops sending cannot hold the job
// (or the memory) for good.
Outcome<Reply> ZkSession::gather(quint16 command, quint16 id, int timeoutMs)
{
    const bool udp = m_transport->kind() == TransportKind::Udp;
    QDeadlineTimer overall(m_settings.exchangeTimeoutMs);
    Reply reply;
    bool gathering = false;
    bool answered = false; // a packet of this request arrived
    auto keptSending = [&] {
        return lost(QStringLiteral("command %1: still sending after %2 ms (%3 data bytes, %4 announced)")
                        .arg(command)
                        .arg(m_settings.exchangeTimeoutMs)
                        .arg(reply.data.size())
                        .arg(reply.announced),
                    FailureKind::Overrun);
    };
    for (;;) {
        const Received in = m_transport->receive(timeoutMs, overall);
        switch (in.status) {
        case Received::Status::Payload: break;
        case Received::Status::Timeout: {
            // Once the unit has answered this request, running out of the overall deadline means
            // it kept sending, not that it fell silent.
            if (answered && overall.hasExpired())
                return keptSending();
            const QString cause = QStringLiteral("command %1: %2 (%3 of %4 data bytes)")
                                      .arg(command)
                                      .arg(in.detail)
                                      .arg(reply.data.size())
                                      .arg(reply.announced);
            // Over TCP a late reply would still come down the stream: what
            // follows goes out on a new session.
            if (!udp)
                return lost(cause, FailureKind::Timeout);
            // Over UDP the session survives a time-out: a late datagram carries an older reply ID
            // and is dropped by a later request.
            return UnitFailure{error::ReadWrite, cause, FailureKind::Timeout};
        }
        case Received::Status::Stopped:
            return lost(QStringLiteral("command %1: %2").arg(command).arg(in.detail), FailureKind::Stopped);
        case Received::Status::Lost:
            return lost(QStringLiteral("command %1: %2").arg(command).arg(in.detail),
                        in.refused ? FailureKind::Refused : FailureKind::Closed);
        case Received::Status::Corrupt:
            return lost(QStringLiteral("command %1: %2").arg(command).arg(in.detail), FailureKind::Corrupt);
        }
        if (stopping())
            return lost(QStringLiteral("command %1: stopped, the server is shutting down").arg(command),
                        FailureKind::Stopped);
        if (overall.hasExpired())
            return keptSending();
        const auto decoded = decodePacket(in.payload);
        if (!decoded) {
            // A UDP datagram too short for a header is dropped like a lost one; over TCP the
            // stream can no longer be framed, so the link is lost.
            if (udp)
                continue;
            return lost(QStringLiteral("command %1: frame shorter than a header").arg(command), FailureKind::Corrupt);
        }
        if (!decoded->checksumOk) {
            if (udp)
                continue; // a damaged datagram is as good as a lost one
            // Without strictChecksum a TCP reply with a wrong checksum is still used.
            if (m_settings.strictChecksum)
                return lost(QStringLiteral("command %1: reply with a wrong checksum").arg(command),
                            FailureKind::Checksum);
        }
        const Packet& packet = decoded->packet;
        // RegEvent packets arriving in between are acknowledged with their own reply ID and
        // skipped, so they never end a request.
        if (packet.command == cmd::RegEvent) {
            QString ignored;
            m_transport->send(encodePacket({ack::Ok, m_session, packet.replyId, {}}), &ignored);
            continue;
        }
        if (packet.replyId != id)
            continue; // the late answer to an earlier request
        answered = true;
        if (packet.command == cmd::PrepareData) {
            gathering = true;
            // The size is the first u32 of the data, or -1 when the data is shorter than 4 bytes.
            reply.announced = packet.data.size() >= 4 ? readU32(packet.data, 0) : -1;
            if (reply.announced > MaxReplyBytes)
                return lost(QStringLiteral("command %1: the unit announces %2 bytes; a reply may hold at most %3")
                                .arg(command)
                                .arg(reply.announced)
                                .arg(MaxReplyBytes),
                            FailureKind::Overrun);
            // A unit without the bulk read sends its whole log as one frame.
            if (reply.announced > 0)
                m_transport->setMaxFrameLength(qMax(MaxTcpFrameLength, reply.announced + HeaderSize));
            continue;
        }
        if (packet.command == cmd::Data && gathering) {
            // With no size announced, the gathered data is capped at MaxTcpFrameLength. For
            // example, with 1000 announced and 800 bytes held, a 300-byte packet makes 1100 and
            // loses the link.
            const qint64 limit = reply.announced >= 0 ? reply.announced : MaxTcpFrameLength;
            if (reply.data.size() + packet.data.size() > limit)
                return lost(QStringLiteral("command %1: more data than the %2 bytes announced (%3 so far)")
                                .arg(command)
                                .arg(limit)
                                .arg(reply.data.size() + packet.data.size()),
                            FailureKind::Overrun);
            reply.data += packet.data;
            continue;
        }
        if (packet.command == cmd::Data && udp && packet.data.size() == UdpDataFrameBytes
            && command != cmd::DataWithBuffer) {
            // A full datagram of data without PREPARE_DATA may start a stream
            // whose PREPARE_DATA was lost: it is gathered with its size unknown,
            // never taken for a whole answer it may be only the first part of.
            // (A bulk-read request is answered by data alone or by the data
            // stat, never by a stream, so its data is always whole.)
            gathering = true;
            reply.data += packet.data;
            continue;
        }
        // Any other packet with this request's ID ends the request: a plain acknowledgment, or
        // after a stream the packet that closes it, in which case the gathered data stays in
        // reply.data.
        reply.packet = packet;
        if (packet.command == cmd::Data) { // the data sent directly: nothing follows it
            reply.data = packet.data;
            reply.announced = packet.data.size();
        }
        return reply;
    }
}

Outcome<QByteArray> ZkSession::readBuffer(quint16 readCommand, quint32 function, bool* refused)
{
    *refused = false;
    // A 1, the read command as a u16 at byte 1 and the function as a u32 at byte 3. The same ask
    // is passed on to readChunks so it can prepare the buffer again on a new session.
    QByteArray ask(11, '\0');
    ask[0] = 1;
    putU16(ask, 1, readCommand);
    putU32(ask, 3, function);
    QByteArray direct;
    auto prepared = prepareBuffer(ask, refused, &direct);
    Outcome<QByteArray> result = UnitFailure{error::Failed, {}};
    // A size of -1 from prepareBuffer means the data came with the first reply, so no chunks are
    // read.
    if (auto* f = std::get_if<UnitFailure>(&prepared))
        result = *f;
    else if (std::get<qint64>(prepared) < 0)
        result = direct;
    else
        result = readChunks(std::get<qint64>(prepared), ask);
    // The unit's buffer is freed after a failure too; a stream that timed
    // out is left for a new session.
    const auto* failure = std::get_if<UnitFailure>(&result);
    // After a TCP time-out the link is lost: the session is reopened and the buffer freed on the
    // new one only if the reopen works. Any other failure frees the buffer only while the link
    // still works.
    if (failure && m_linkLost && failure->kind == FailureKind::Timeout && !reopen())
        (void)request(cmd::FreeData);
    else if (isOpen() && !m_linkLost)
        (void)request(cmd::FreeData);
    return result;
}

// Asks the unit to prepare a buffer: its size, or -1 with the data when the
// unit answered with the data at once.
Outcome<qint64> ZkSession::prepareBuffer(const QByteArray& ask, bool* refused, QByteArray* direct)
{
    // The first reply either refuses, carries the data itself, or reports the size of the prepared
    // buffer.
    auto first = request(cmd::DataWithBuffer, ask, m_settings.prepareTimeoutMs);
    if (auto* f = std::get_if<UnitFailure>(&first))
        return *f;
    const Reply& reply = std::get<Reply>(first);
    const quint16 code = reply.packet.command;
    // refused is set only for these codes, so the caller can tell a bulk read the unit does not
    // offer from one that failed.
    if (code == ack::Unknown || code == ack::Error || code == ack::ErrorCmd) {
        *refused = true;
        return UnitFailure{error::Failed, QStringLiteral("bulk read answered %1").arg(replyCodeName(code)),
                           FailureKind::Refused};
    }
    if (code == cmd::Data) {
        *direct = reply.packet.data;
        return qint64(-1);
    }
    if (code == ack::Ok && reply.packet.data.size() >= 5) {
        // The size is the u32 at byte 1 of the Ok reply's data, which therefore needs at least 5
        // bytes.
        const qint64 size = readU32(reply.packet.data, 1);
        if (size > MaxBufferBytes)
            return UnitFailure{error::Size, QStringLiteral("the unit announces a buffer of %1 bytes").arg(size)};
        return size;
    }
    return UnitFailure{error::Failed, QStringLiteral("bulk read answered %1 with %2 data bytes")
                                          .arg(replyCodeName(code))
                                          .arg(reply.packet.data.size())};
}

Outcome<QByteArray> ZkSession::readChunks(qint64 size, const QByteArray& bufferAsk)
{
    // Chunks are cut by the transport's setting: a 10000-byte buffer in 4096-byte chunks is asked
    // for as 0/4096, 4096/4096 and 8192/1808.
    const qint64 chunk = m_transport->kind() == TransportKind::Tcp ? m_settings.tcpChunkBytes : m_settings.udpChunkBytes;
    QByteArray buffer;
    buffer.reserve(size);
    for (qint64 start = 0; start < size; start += chunk) {
        const qint64 length = qMin(chunk, size - start);
        QByteArray ask(8, '\0');
        putU32(ask, 0, quint32(start));
        putU32(ask, 4, quint32(length));
        UnitFailure last;
        bool done = false;
        // Each chunk gets up to chunkTries attempts; last keeps the most recent reason, which is
        // returned if none succeeds.
        for (int attempt = 0; attempt < m_settings.chunkTries && !done; ++attempt) {
            if (m_linkLost) {
                // The chunk timed out over TCP: it is asked again on a new
                // session, where the unit prepares the same buffer again.
                if (auto failure = reopen())
                    return *failure;
                bool refused = false;
                QByteArray direct;
                auto again = prepareBuffer(bufferAsk, &refused, &direct);
                if (auto* f = std::get_if<UnitFailure>(&again))
                    return *f;
                // A different size on the new session means it is not the buffer being read, so
                // offsets into the old one would no longer match and the read stops.
                if (std::get<qint64>(again) != size)
                    return UnitFailure{error::ReadWrite, QStringLiteral("the unit prepared %1 bytes on a new session, "
                                                                        "%2 before; read again later")
                                                             .arg(std::get<qint64>(again))
                                                             .arg(size)};
            }
            auto reply = request(cmd::DataReady, ask, m_settings.chunkTimeoutMs);
            if (auto* f = std::get_if<UnitFailure>(&reply)) {
                // A TCP time-out has marked the link lost, and the next attempt reopens above;
                // over UDP a time-out leaves the link up and the chunk is simply asked for again.
                if (m_linkLost && f->kind != FailureKind::Timeout)
                    return *f; // closed, unreadable, kept sending or stopped: asking again will not help
                last = *f;
                continue;
            }
            const Reply& r = std::get<Reply>(reply);
            // A reply that delivered no data counts as a failed attempt, and the chunk is asked
            // for again.
            if (!r.delivered()) {
                last = {error::ReadWrite, QStringLiteral("chunk at %1 answered %2").arg(start).arg(replyCodeName(r.packet.command)),
                        FailureKind::Refused};
                continue;
            }
            if (r.data.size() != length) {
                // The unit announcing less than asked is a size mismatch; fewer bytes than announced were lost.
                const bool unitShort = r.announced >= 0 && r.announced < length;
                last = {unitShort ? error::Size : error::ReadWrite,
                        QStringLiteral("chunk at %1: %2 bytes expected, %3 announced, %4 received")
                            .arg(start)
                            .arg(length)
                            .arg(r.announced)
                            .arg(r.data.size())};
                continue;
            }
            // Chunks are appended in order, so the buffer is returned only when every offset has
            // been read in full.
            buffer += r.data;
            done = true;
        }
        if (!done)
            return last;
    }
    return buffer;
}

std::optional<UnitFailure> ZkSession::writeBuffer(const QByteArray& bytes)
{
    // The byte count is announced first. The bytes then go out in 1024-byte data packets, each of
    // which must be acknowledged before the next, so 2500 bytes are sent as 1024, 1024 and 452.
    auto prepared = command(cmd::PrepareData, u32Bytes(quint32(bytes.size())));
    if (auto* f = std::get_if<UnitFailure>(&prepared))
        return *f;
    for (qsizetype at = 0; at < bytes.size(); at += UdpDataFrameBytes) {
        auto sent = command(cmd::Data, bytes.mid(at, UdpDataFrameBytes));
        if (auto* f = std::get_if<UnitFailure>(&sent))
            return *f;
    }
    return std::nullopt;
}

} // namespace pendrel::zk
