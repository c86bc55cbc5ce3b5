#include "ZkSimulatorWorker.h"

#include <QDateTime>
#include <QMutexLocker>
#include <QNetworkDatagram>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>

namespace pendrel::unitsim {

using namespace pendrel::zk;
using Shared = ZkSimulator::Shared;

namespace {

// This is the size of each DATA datagram on UDP and of a flood packet. It is also the limit up to
// which a bulk request is answered with a single DATA packet.
constexpr int UdpDataBytes = 1024;

QByteArray textField(const QByteArray& data, int at, int width)
{
    // Reads up to width bytes and cuts at the first NUL: "ABC\0xy" gives "ABC". Reading past the
    // end gives an empty field.
    QByteArray field = data.mid(at, width);
    const qsizetype end = field.indexOf('\0');
    return end < 0 ? field : field.left(end);
}

quint32 unitNow(const Shared& s)
{
    // Host time plus the unit's offset, broken down in local time and then encoded. It is 0 if
    // encodeTime refuses the time.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() + s.data.clockOffsetSecs);
    const QDate d = now.date();
    const QTime t = now.time();
    return encodeTime({d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second()}).value_or(0);
}

void setUnitClock(Shared& s, quint32 value)
{
    const UnitTime t = decodeTime(value);
    const QDateTime wanted(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute, t.second));
    // Only an offset is stored, so the unit clock keeps running. Setting a time 3600 s ahead of
    // the host gives offset 3600, and every later GetTime reports host time plus 3600.
    s.data.clockOffsetSecs = wanted.toSecsSinceEpoch() - QDateTime::currentSecsSinceEpoch();
}

QByteArray attendanceEntries(const Shared& s)
{
    const AttendanceLayout layout = s.profile.attendanceLayout;
    QByteArray out;
    // Entries follow the profile's layout, in log order.
    out.reserve(s.data.log.size() * attendanceRecordSize(layout));
    for (const AttendanceRecord& r : s.data.log)
        out += encodeAttendance(r, layout);
    return out;
}

QByteArray userEntries(const Shared& s)
{
    QByteArray out;
    for (const UserEntry& u : s.data.users)
        out += encodeUser(u, s.profile.userLayout);
    return out;
}

int userIndexByUid(const Shared& s, quint16 uid)
{
    // Linear search that returns the first match, or -1 if none.
    for (qsizetype i = 0; i < s.data.users.size(); ++i)
        if (s.data.users[i].uid == uid)
            return int(i);
    return -1;
}

int userIndexById(const Shared& s, const QByteArray& userId)
{
    for (qsizetype i = 0; i < s.data.users.size(); ++i)
        if (s.data.users[i].userId == userId)
            return int(i);
    return -1;
}

quint32 byteSum(const QByteArray& bytes)
{
    quint32 sum = 0;
    // Unsigned byte sum that wraps modulo 2^32. It serves as the check value in dataStat and as
    // the ChecksumBuffer answer.
    for (char c : bytes)
        sum += quint8(c);
    return sum;
}

// Built per request inside respond while the Shared mutex is held. It changes Shared directly and
// keeps a reference to the request, so it must not outlive that call.
class Handler {
public:
    Handler(Shared& s, const Packet& request, bool udp, bool sizeLie)
        : s(s), req(request), udp(udp), sizeLie(sizeLie) {}

    QList<Packet> answer()
    {
        // CONNECT is always answered. Any other request needs an open session with the current id,
        // and until authentication only a matching Auth gets through.
        if (req.command == cmd::Connect)
            return connect();
        if (!s.sessionOpen || req.session != s.sessionId)
            return {code(ack::Unauth)};
        if (!s.authenticated) {
            // An Auth with a wrong key leaves the session unauthenticated and is answered
            // ACK_UNAUTH. The client can try again in the same session.
            if (req.command == cmd::Auth && s.profile.commKey
                && req.data == makeCommKey(*s.profile.commKey, s.sessionId)) {
                s.authenticated = true;
                return {ok()};
            }
            return {code(ack::Unauth)};
        }
        return command();
    }

private:
    Packet ok(QByteArray data = {}) const { return {ack::Ok, s.sessionId, req.replyId, std::move(data)}; }
    Packet code(quint16 c) const { return {c, s.sessionId, req.replyId, {}}; }

    QList<Packet> connect()
    {
        ++s.sessionsOpened;
        // Every CONNECT makes a new id from the counter; the first is 0x2F00 + 263 = 0x3007.
        // Requests carrying an older id then get ACK_UNAUTH.
        s.sessionId = quint16(0x2F00 + s.sessionsOpened * 263);
        s.sessionOpen = true;
        // Without a comm key the session is authenticated at once and CONNECT gets ACK_OK. With a
        // key, CONNECT gets ACK_UNAUTH until Auth succeeds.
        s.authenticated = !s.profile.commKey;
        return {code(s.authenticated ? ack::Ok : ack::Unauth)};
    }

    // PREPARE_DATA, the data (in datagrams of 1024 bytes on UDP), ACK_OK;
    // or, on a unit that does so, a short answer as one DATA packet alone.
    QList<Packet> withData(const QByteArray& bytes) const
    {
        // With directDataBytes 1024, a 600-byte answer goes out as one DATA packet and nothing
        // else.
        if (s.profile.directDataBytes > 0 && bytes.size() <= s.profile.directDataBytes)
            return {{cmd::Data, s.sessionId, req.replyId, bytes}};
        QList<Packet> out{{cmd::PrepareData, s.sessionId, req.replyId, prepareBlock(bytes.size())}};
        // On TCP the data goes as one DATA packet. On UDP it is cut into 1024-byte pieces, so 2500
        // bytes become DATA packets of 1024, 1024 and 452. The minimum of 1 keeps the loop finite;
        // an empty answer is PREPARE_DATA of size 0 followed by ACK_OK.
        const qsizetype piece = udp ? UdpDataBytes : qMax<qsizetype>(bytes.size(), 1);
        for (qsizetype at = 0; at < bytes.size(); at += piece)
            out.append({cmd::Data, s.sessionId, req.replyId, bytes.mid(at, piece)});
        out.append(ok());
        return out;
    }

    QList<Packet> bulkRequest()
    {
        if (!s.profile.bulkRead)
            return {code(ack::Unknown)};
        if (req.data.size() < 3)
            return {code(ack::Error)};
        // Byte 0 of the request is not read. The u16 at offset 1 picks the set, and 7 selects the
        // template entries.
        const quint16 what = readU16(req.data, 1);
        QByteArray entries;
        if (what == cmd::AttLogRead)
            entries = attendanceEntries(s);
        else if (what == cmd::UserTemplateRead)
            entries = userEntries(s);
        else if (what == 7)
            entries = encodeTemplateEntries(s.data.templates.values());
        else
            return {code(ack::Error)};
        // The buffer stays in s.download for later chunk reads until FreeData or the next bulk
        // request.
        s.download = bulkBuffer(entries);
        if (sizeLie)
            putU32(s.download, 0, quint32(entries.size() + 40));
        // A buffer of up to 1024 bytes goes as one DATA packet. A larger one is announced by
        // ACK_OK with its size and is then read in chunks.
        if (s.download.size() <= UdpDataBytes)
            return {{cmd::Data, s.sessionId, req.replyId, s.download}};
        return {ok(dataStat(s.download))};
    }

    // The size block of PREPARE_DATA: the u32 size, then 4 fixed bytes
    // (the published captures show 00 10 00 00).
    QByteArray prepareBlock(qsizetype size) const
    {
        QByteArray block = u32Bytes(quint32(size));
        if (!s.profile.shortForms)
            block += QByteArray::fromHex("00100000");
        return block;
    }

    // The ACK_OK that announces a prepared buffer: a zero byte, the size, the
    // size again and a 4-byte check value of the buffer (its algorithm is not
    // published; clients read the size at offset 1 and nothing more).
    QByteArray dataStat(const QByteArray& buffer) const
    {
        // The check value here is byteSum of the whole buffer.
        QByteArray stat = QByteArray(1, '\0') + u32Bytes(quint32(buffer.size()));
        if (!s.profile.shortForms)
            stat += u32Bytes(quint32(buffer.size())) + u32Bytes(byteSum(buffer));
        return stat;
    }

    QList<Packet> chunk() const
    {
        if (req.data.size() < 8 || s.download.isEmpty())
            return {code(ack::Error)};
        // Start and length are read as signed values, so values of 2^31 and more are rejected as
        // negative.
        const qint32 start = qint32(readU32(req.data, 0));
        const qint32 length = qint32(readU32(req.data, 4));
        if (start < 0 || length <= 0 || start >= s.download.size())
            return {code(ack::Error)};
        // mid clips a length that runs past the end: with a 3000-byte buffer, start 2048 and
        // length 2048 give 952 bytes. Each chunk goes through withData, so a short last chunk can
        // go out as direct DATA.
        return withData(s.download.mid(start, length));
    }

    QList<Packet> writeUser()
    {
        // The data must be exactly one entry of the profile's user layout.
        if (req.data.size() != userEntrySize(s.profile.userLayout))
            return {code(ack::Error)};
        const UserEntry user = decodeUser(req.data, s.profile.userLayout);
        const int same = userIndexById(s, user.userId);
        // A user id already held by another uid is rejected.
        if (same >= 0 && s.data.users[same].uid != user.uid)
            return {code(ack::Error)};
        const int at = userIndexByUid(s, user.uid);
        // An existing uid is replaced in place even when the unit is at capacity. A new uid is
        // appended only while below userCapacity.
        if (at >= 0)
            s.data.users[at] = user;
        else if (quint32(s.data.users.size()) >= s.data.userCapacity)
            return {code(ack::Error)};
        else
            s.data.users.append(user);
        return {ok()};
    }

    QList<Packet> writeTemplate()
    {
        if (req.data.size() < 6)
            return {code(ack::Error)};
        // Layout: uid as u16 at 0, finger at 2, a byte stored as the entry's third field at 3, and
        // length as u16 at 4.
        const quint16 uid = readU16(req.data, 0);
        const quint16 length = readU16(req.data, 4);
        // The template bytes come from an earlier PREPARE_DATA and DATA upload. Both the announced
        // and the received size must equal the length, and the user must exist.
        if (userIndexByUid(s, uid) < 0 || s.upload.size() != length || s.uploadExpected != length)
            return {code(ack::Error)};
        const quint8 finger = quint8(req.data[2]);
        s.data.templates.insert({uid, finger}, {uid, finger, quint8(req.data[3]), s.upload});
        return {ok()};
    }

    QList<Packet> removeTemplate(quint16 uid, quint8 finger)
    {
        // remove returns how many entries it took out, and 0 is answered ACK_ERROR.
        return s.data.templates.remove({uid, finger}) ? QList<Packet>{ok()} : QList<Packet>{code(ack::Error)};
    }

    QList<Packet> command()
    {
        const QByteArray& d = req.data;
        switch (req.command) {
        case cmd::Exit:
            // After this, answer rejects every request but CONNECT because sessionOpen is false.
            s.sessionOpen = false;
            return {ok()};
        case cmd::EnableDevice:
            s.disabled = false;
            return {ok()};
        case cmd::DisableDevice:
            s.disabled = true;
            return {ok()};
        // Both are acknowledged and change nothing; OptionsWrite does not store the option.
        case cmd::RefreshData:
        case cmd::OptionsWrite:
            return {ok()};
        case cmd::OptionsRead: {
            // The key is the whole data up to its first NUL. The answer is "key=value" followed by
            // a NUL.
            const QByteArray key = textField(d, 0, int(d.size()));
            if (!s.data.options.contains(key))
                return {code(ack::Error)};
            return {ok(key + '=' + s.data.options.value(key) + '\0')};
        }
        case cmd::GetTime:
            return {ok(u32Bytes(unitNow(s)))};
        case cmd::SetTime:
            if (d.size() < 4)
                return {code(ack::Error)};
            setUnitClock(s, readU32(d, 0));
            return {ok()};
        case cmd::GetFreeSizes: {
            FreeSizes sizes{quint32(s.data.users.size()), quint32(s.data.templates.size()),
                            quint32(s.data.log.size()), s.data.userCapacity, s.data.templateCapacity,
                            s.data.recordCapacity};
            if (sizeLie)
                sizes.records += 1;
            return {ok(encodeFreeSizes(sizes))};
        }
        case cmd::DataWithBuffer:
            return bulkRequest();
        case cmd::DataReady:
            return chunk();
        case cmd::FreeData:
            s.download.clear();
            s.upload.clear();
            // -1 never equals the u16 length that writeTemplate checks, so no template write
            // passes until the next PREPARE_DATA.
            s.uploadExpected = -1;
            return {ok()};
        case cmd::AttLogRead:
            // The direct read builds the whole log buffer anew and sends it without touching
            // s.download.
            return withData(bulkBuffer(attendanceEntries(s)));
        case cmd::UserTemplateRead: {
            if (d.size() < 3)
                return {code(ack::Error)};
            const auto it = s.data.templates.constFind({readU16(d, 0), quint8(d[2])});
            if (it == s.data.templates.cend())
                return {code(ack::Error)};
            return withData(it->bytes);
        }
        case cmd::UserWrite:
            return writeUser();
        case cmd::PrepareData:
            if (d.size() < 4)
                return {code(ack::Error)};
            // This is the client's upload: it announces a size and starts an empty buffer, and
            // each following DATA request appends to it.
            s.uploadExpected = readU32(d, 0);
            s.upload.clear();
            return {ok()};
        case cmd::Data:
            s.upload += d;
            return {ok()};
        case cmd::ChecksumBuffer:
            return {ok(u32Bytes(byteSum(s.upload)))};
        case cmd::TemplateWrite:
            return writeTemplate();
        case cmd::DeleteFingerTemplate: {
            // The request holds a 24-byte user id field, then the finger at byte 24.
            if (d.size() < 25)
                return {code(ack::Error)};
            const int at = userIndexById(s, textField(d, 0, 24));
            if (at < 0)
                return {code(ack::Error)};
            return removeTemplate(s.data.users[at].uid, quint8(d[24]));
        }
        case cmd::DeleteUserTemplate:
            if (d.size() < 3)
                return {code(ack::Error)};
            return removeTemplate(readU16(d, 0), quint8(d[2]));
        case cmd::DeleteUser: {
            if (d.size() < 2)
                return {code(ack::Error)};
            const quint16 uid = readU16(d, 0);
            const int at = userIndexByUid(s, uid);
            if (at < 0)
                return {code(ack::Error)};
            s.data.users.removeAt(at);
            // Deleting a user also drops every template of that uid.
            s.data.templates.removeIf([uid](auto it) { return it.key().first == uid; });
            return {ok()};
        }
        case cmd::ClearData:
            // Only a first byte of 2 is accepted, and it clears the templates alone.
            if (d.isEmpty() || d[0] != 2)
                return {code(ack::Error)};
            s.data.templates.clear();
            return {ok()};
        case cmd::ClearAttLog:
            s.data.log.clear();
            return {ok()};
        default:
            return {code(ack::Unknown)};
        }
    }

    Shared& s;
    const Packet& req;
    bool udp;
    bool sizeLie;
};

} // namespace

ZkResponse ZkSimulatorWorker::respond(Shared& s, const QByteArray& payload, bool udp)
{
    QMutexLocker lock(&s.mutex);
    ZkResponse out;
    const auto decoded = decodePacket(payload);
    // Undecodable payloads are neither logged nor counted and get no answer.
    if (!decoded) {
        out.drop = true;
        return out;
    }
    const Packet& req = decoded->packet;
    ZkCommand entry{req.command, req.replyId, int(req.data.size()), 0, udp};
    // These requests are logged with reply code 0 but are not counted, so they do not shift nth
    // faults.
    if (req.command == ack::Ok || (!decoded->checksumOk && s.profile.strictChecksum)) {
        s.log.append(entry); // the client's acknowledgement of an event, or a request a strict unit ignores
        out.drop = true;
        return out;
    }
    // Counts are per command, start at 1 and are shared by TCP and UDP. They are reset only by
    // clearFaults.
    const int occurrence = ++s.counts[req.command];
    std::optional<quint16> forcedCode;
    bool sizeLie = false, badSum = false, stale = false, event = false;
    if (s.profile.floodMs > 0 && req.command != cmd::Connect)
        out.floodMs = s.profile.floodMs;
    for (const ZkFault& f : std::as_const(s.faults)) {
        // "drop@1504#2" matches only the second 1504 request since the last clearFaults. When
        // several faults match, the flags add up, and for a shared field such as delayMs the later
        // fault wins.
        if ((f.command != 0 && f.command != req.command) || (f.nth != 0 && f.nth != occurrence))
            continue;
        switch (f.kind) {
        case ZkFault::Kind::Drop: out.drop = true; break;
        case ZkFault::Kind::Delay:
        case ZkFault::Kind::Prepare: out.delayMs = int(f.value); break;
        case ZkFault::Kind::Split: out.splitSize = int(qMax<qint64>(f.value, 1)); break;
        case ZkFault::Kind::Coalesce: out.coalesce = true; break;
        case ZkFault::Kind::Truncate:
        case ZkFault::Kind::Reset: out.cutAfter = f.value; break;
        case ZkFault::Kind::BadSum: badSum = true; break;
        case ZkFault::Kind::Stale: stale = true; break;
        case ZkFault::Kind::Event: event = true; break;
        case ZkFault::Kind::Code: forcedCode = quint16(f.value); break;
        case ZkFault::Kind::SizeLie: sizeLie = true; break;
        case ZkFault::Kind::UdpLoss: out.lossPerMille = int(f.value); break;
        case ZkFault::Kind::Bandwidth: out.bandwidth = f.value; break;
        case ZkFault::Kind::Flood:
            // A flood without a command skips CONNECT; one naming a command applies to it even if
            // that command is CONNECT.
            if (f.command != 0 || req.command != cmd::Connect)
                out.floodMs = f.value > 0 ? int(f.value) : 50;
            break;
        }
    }
    // Handler is not run, so a flooded request changes no unit state. It is logged as answered
    // with PREPARE_DATA.
    if (out.floodMs > 0) {
        // The request's reply id on everything: to the client it is all the answer.
        entry.replyCode = cmd::PrepareData;
        s.log.append(entry);
        out.packets = {encodePacket({cmd::PrepareData, s.sessionId, req.replyId, u32Bytes(ZkFault::FloodAnnouncedBytes)})};
        out.isData = {false};
        out.floodPacket = encodePacket({cmd::Data, s.sessionId, req.replyId, QByteArray(UdpDataBytes, 'F')});
        return out;
    }
    // A forced code also skips Handler, so the request changes nothing.
    QList<Packet> replies = forcedCode ? QList<Packet>{{*forcedCode, s.sessionId, req.replyId, {}}}
                                       : Handler(s, req, udp, sizeLie).answer();
    entry.replyCode = replies.isEmpty() ? 0 : replies.back().command;
    // A dropped request is logged as unanswered, even though Handler has already applied its
    // changes.
    if (out.drop)
        entry.replyCode = 0;
    s.log.append(entry);
    if (stale)
        replies.prepend({ack::Ok, s.sessionId, quint16(req.replyId - 1), {}});
    if (event)
        replies.prepend({cmd::RegEvent, 1, 0, QByteArray(8, '\x01')});
    for (qsizetype i = 0; i < replies.size(); ++i) {
        QByteArray bytes = encodePacket(replies[i]);
        if (badSum && i == replies.size() - 1)
            putU16(bytes, 2, quint16(readU16(bytes, 2) + 1));
        out.packets.append(bytes);
        // isData runs parallel to packets, so writeUdp can apply loss to DATA datagrams only.
        out.isData.append(replies[i].command == cmd::Data);
    }
    return out;
}

quint16 ZkSimulatorWorker::listen(quint16 port, QString* error)
{
    ZkProfile profile;
    {
        QMutexLocker lock(&m_shared->mutex);
        // The profile is copied under the lock so the sockets are set up without holding the
        // mutex.
        profile = m_shared->profile;
    }
    quint16 bound = port;
    // TCP binds first so that with port 0 UDP binds to the port TCP was given. If neither
    // transport is enabled, the requested port comes back unchanged, and 0 then reads as failure
    // with an empty error.
    if (profile.tcp) {
        m_server = new QTcpServer(this);
        if (!m_server->listen(QHostAddress::LocalHost, bound)) {
            *error = QStringLiteral("TCP port %1: %2").arg(bound).arg(m_server->errorString());
            return 0;
        }
        bound = m_server->serverPort();
        connect(m_server, &QTcpServer::newConnection, this, &ZkSimulatorWorker::acceptConnection);
    }
    if (profile.udp) {
        m_udp = new QUdpSocket(this);
        if (!m_udp->bind(QHostAddress::LocalHost, bound)) {
            *error = QStringLiteral("UDP port %1: %2").arg(bound).arg(m_udp->errorString());
            return 0;
        }
        // The send buffer is raised to 1 << 20 bytes.
        m_udp->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 1 << 20);
        bound = m_udp->localPort();
        connect(m_udp, &QUdpSocket::readyRead, this, &ZkSimulatorWorker::readUdp);
    }
    return bound;
}

void ZkSimulatorWorker::close()
{
    // Flood timers are stopped first, then every open connection is aborted. Then the server and
    // the UDP socket stop listening.
    for (QTimer* timer : std::as_const(m_tcpFloods))
        if (timer)
            timer->stop();
    m_tcpFloods.clear();
    if (m_udpFlood)
        m_udpFlood->stop();
    for (auto it = m_readers.begin(); it != m_readers.end(); ++it)
        it.key()->abort();
    m_readers.clear();
    if (m_server)
        m_server->close();
    if (m_udp)
        m_udp->close();
}

void ZkSimulatorWorker::acceptConnection()
{
    // Every pending connection is taken, and each gets its own frame reader. LowDelayOption turns
    // off Nagle's algorithm, so small writes go out at once.
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        m_readers.insert(socket, std::make_shared<TcpFrameReader>());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readTcp(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_readers.remove(socket);
            if (QTimer* timer = m_tcpFloods.take(socket))
                timer->stop(); // deleted with the socket
            socket->deleteLater();
            QMutexLocker lock(&m_shared->mutex);
            // Any connection that ends closes the shared session, whichever connection opened it.
            m_shared->sessionOpen = false; // the unit ends a session whose connection is gone
        });
    }
}

void ZkSimulatorWorker::readTcp(QTcpSocket* socket)
{
    const auto reader = m_readers.value(socket);
    if (!reader)
        return;
    reader->append(socket->readAll());
    // Frames are answered in order as they complete. After a cut or a disconnect, the rest of the
    // buffered frames are left unanswered.
    while (auto payload = reader->next()) {
        const ZkResponse response = respond(*m_shared, *payload, false);
        // operator[] creates a null entry on first use, which flood replaces with a timer when a
        // flood starts.
        QTimer*& timer = m_tcpFloods[socket];
        // The timer starts before the reply is written, but it can only fire once control returns
        // to the event loop.
        flood(socket, timer, response, [socket](const QByteArray& packet) {
            if (socket->state() == QAbstractSocket::ConnectedState)
                socket->write(tcpFrame(packet));
        });
        writeTcp(socket, response);
        if (socket->state() != QAbstractSocket::ConnectedState)
            return;
    }
    // A reader that has left its Ok state has met bytes it cannot frame, so the connection is
    // aborted.
    if (reader->state() != TcpFrameReader::State::Ok)
        socket->abort();
}

namespace {

void pace(qint64 bytes, qint64 bandwidth)
{
    if (bandwidth > 0)
        QThread::usleep(static_cast<unsigned long>(bytes * 1'000'000 / bandwidth));
}

} // namespace

QList<QByteArray> ZkSimulatorWorker::tcpWrites(const ZkResponse& r)
{
    QList<QByteArray> writes;
    for (const QByteArray& p : r.packets)
        writes.append(tcpFrame(p));
    // Joining makes a cut count bytes across all packets: cutAfter 20 on a three-packet answer
    // sends the first 20 bytes of the joined stream.
    if (r.coalesce || r.cutAfter >= 0)
        writes = {writes.join()};
    return writes;
}

// Units send each packet of an answer as a write of its own; only the
// coalesce fault puts them in one.
void ZkSimulatorWorker::writeTcp(QTcpSocket* socket, const ZkResponse& r)
{
    if (r.drop)
        return;
    if (r.delayMs > 0)
        QThread::msleep(static_cast<unsigned long>(r.delayMs));
    const QList<QByteArray> writes = tcpWrites(r);
    if (r.cutAfter >= 0) {
        // Only the first cutAfter bytes are sent, with up to a second for them to leave. The
        // graceful disconnect then fires disconnected, which closes the session.
        socket->write(writes.front().left(r.cutAfter));
        if (socket->state() == QAbstractSocket::ConnectedState)
            socket->waitForBytesWritten(1000);
        socket->disconnectFromHost();
        return;
    }
    for (const QByteArray& bytes : std::as_const(writes)) {
        // The piece size is splitSize if set, 8192 under a bandwidth limit, and otherwise the
        // whole write. With split=1 each byte goes separately with a 300 µs pause.
        const qsizetype piece = r.splitSize > 0 ? r.splitSize : (r.bandwidth > 0 ? 8192 : bytes.size());
        for (qsizetype at = 0; at < bytes.size(); at += piece) {
            if (socket->state() != QAbstractSocket::ConnectedState)
                return; // the client has gone
            socket->write(bytes.mid(at, piece));
            if (r.splitSize > 0 || r.bandwidth > 0) {
                socket->waitForBytesWritten(1000);
                if (r.splitSize > 0)
                    QThread::usleep(300);
                // qMin keeps the last, shorter piece from being paced as a full one.
                pace(qMin(piece, bytes.size() - at), r.bandwidth);
            }
        }
        socket->flush();
    }
}

void ZkSimulatorWorker::flood(QObject* owner, QTimer*& timer, const ZkResponse& response,
                              std::function<void(const QByteArray&)> write)
{
    if (response.drop)
        return; // an unanswered request (the client's acknowledgement of an event) does not end the flood
    if (timer)
        timer->stop();
    if (response.floodMs <= 0)
        return;
    if (!timer) {
        // The timer is parented to the socket, so it is deleted with it, and it is reused for
        // later floods on that owner.
        timer = new QTimer(owner);
        timer->setTimerType(Qt::PreciseTimer);
    }
    // The old connection is dropped so only the newest packet and writer fire.
    timer->disconnect();
    timer->setInterval(response.floodMs);
    connect(timer, &QTimer::timeout, timer, [write = std::move(write), packet = response.floodPacket] { write(packet); });
    timer->start();
}

void ZkSimulatorWorker::readUdp()
{
    // Every pending datagram is handled. A single flood timer serves all UDP senders, so the
    // latest answered sender takes the flood over.
    while (m_udp->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_udp->receiveDatagram();
        const ZkResponse response = respond(*m_shared, datagram.data(), true);
        const QHostAddress to = datagram.senderAddress();
        const quint16 port = quint16(datagram.senderPort());
        flood(m_udp, m_udpFlood, response,
              [this, to, port](const QByteArray& packet) { m_udp->writeDatagram(packet, to, port); });
        writeUdp(to, port, response);
    }
}

void ZkSimulatorWorker::writeUdp(const QHostAddress& to, quint16 port, const ZkResponse& r)
{
    if (r.drop)
        return;
    if (r.delayMs > 0)
        QThread::msleep(static_cast<unsigned long>(r.delayMs));
    qint64 written = 0;
    for (qsizetype i = 0; i < r.packets.size(); ++i) {
        QByteArray bytes = r.packets[i];
        // The cut counts bytes across datagrams: with datagrams of 16 and 1032 bytes and cutAfter
        // 100, the first goes whole and the second is cut to 84 bytes, then nothing more is sent.
        if (r.cutAfter >= 0 && written + bytes.size() > r.cutAfter) {
            m_udp->writeDatagram(bytes.left(r.cutAfter - written), to, port);
            return;
        }
        // Lost datagrams still count towards the cut.
        written += bytes.size();
        if (r.isData[i] && r.lossPerMille > 0) {
            QMutexLocker lock(&m_shared->mutex);
            // The generator is shared, so it is used under the mutex. udploss=100 drops about one
            // DATA datagram in ten.
            if (int(m_shared->random.bounded(1000)) < r.lossPerMille)
                continue;
        }
        m_udp->writeDatagram(bytes, to, port);
        pace(bytes.size(), r.bandwidth);
    }
}

} // namespace pendrel::unitsim
