#include "ZkTestUnit.h"

#include "support/FakeClock.h"
#include "unitsim/ZkSimulatorWorker.h"
#include "zk/ZkUnit.h"

#include <QNetworkDatagram>
#include <QTcpSocket>
#include <QUdpSocket>

#include <atomic>
#include <future>
#include <thread>

#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::testing;
using namespace pendrel::zk;
using unitsim::ZkFault;

namespace {

// A client written from the protocol notes alone: raw frames over TCP, no
// code of the unit component, so the simulator's answers are checked
// against the documented bytes rather than against our own reading.
class RawTcpClient {
public:
    explicit RawTcpClient(quint16 port)
    {
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        EXPECT_TRUE(m_socket.waitForConnected(2000));
    }

    void send(quint16 command, const QByteArray& data = {})
    {
        m_replyId = command == cmd::Connect ? 0 : quint16(m_replyId + 1);
        m_socket.write(tcpFrame(encodePacket({command, m_session, m_replyId, data})));
        m_socket.waitForBytesWritten(2000);
    }

    // The next packet, or a packet with command 0 after two seconds.
    Packet next()
    {
        for (int i = 0; i < 40; ++i) {
            if (auto payload = m_reader.next()) {
                const auto decoded = decodePacket(*payload);
                EXPECT_TRUE(decoded && decoded->checksumOk);
                return decoded ? decoded->packet : Packet{};
            }
            if (!m_socket.waitForReadyRead(50) && m_socket.state() != QAbstractSocket::ConnectedState)
                break;
            m_reader.append(m_socket.readAll());
        }
        return {};
    }

    void connectSession()
    {
        send(cmd::Connect);
        const Packet reply = next();
        ASSERT_EQ(reply.command, ack::Ok);
        m_session = reply.session;
    }

    quint16 replyId() const { return m_replyId; }

private:
    QTcpSocket m_socket;
    TcpFrameReader m_reader;
    quint16 m_session = 0;
    quint16 m_replyId = 0;
};

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

QByteArray chunkRequest(quint32 start, quint32 length)
{
    return u32Bytes(start) + u32Bytes(length);
}

const QByteArray LogRequest = hex("01 0d00 00000000 00000000");

} // namespace

// The buffered read of 2000 records (80004 bytes) as the published captures
// show it: ACK_OK with the 13-byte data stat (a zero byte, the size twice,
// 4 check bytes); a chunk as PREPARE_DATA with the 8-byte prep struct (size,
// then 00 10 00 00), DATA with exactly that many bytes, and ACK_OK without
// data, all three with the request's reply id. The "short" profile gives the
// 4- and 5-byte forms some firmware sends.
TEST(ZkReplyForms, SimulatorAnswersABufferedReadAsTheCapturesShow)
{
    struct Case {
        const char* profile;
        int statBytes;
        QByteArray prepareTail;
    } cases[] = {{"tcponly", 13, hex("00100000")}, {"tcponly,short", 5, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        ZkTestUnit sim(c.profile, 10, 2000);
        const quint32 size = 4 + 2000 * 40;
        RawTcpClient client(sim.port);
        client.connectSession();

        client.send(cmd::DataWithBuffer, LogRequest);
        const Packet stat = client.next();
        ASSERT_EQ(stat.command, ack::Ok);
        ASSERT_EQ(stat.data.size(), c.statBytes) << stat.data.toHex(' ').toStdString();
        EXPECT_EQ(quint8(stat.data[0]), 0);
        EXPECT_EQ(readU32(stat.data, 1), size);
        if (c.statBytes == 13) {
            EXPECT_EQ(readU32(stat.data, 5), size) << "the size comes twice";
        }

        client.send(cmd::DataReady, chunkRequest(0, size));
        const quint16 asked = client.replyId();
        const Packet prepare = client.next();
        const Packet data = client.next();
        const Packet done = client.next();
        EXPECT_EQ(prepare.command, cmd::PrepareData);
        EXPECT_EQ(prepare.data.toHex(' '), (u32Bytes(size) + c.prepareTail).toHex(' '));
        EXPECT_EQ(data.command, cmd::Data);
        EXPECT_EQ(data.data.size(), qsizetype(size));
        EXPECT_EQ(readU32(data.data, 0), size - 4) << "the buffer starts with its entries' byte count";
        EXPECT_EQ(done.command, ack::Ok);
        EXPECT_TRUE(done.data.isEmpty());
        for (const Packet& p : {prepare, data, done})
            EXPECT_EQ(p.replyId, asked);

        client.send(cmd::FreeData);
        EXPECT_EQ(client.next().command, ack::Ok);
    }
}

// Units send PREPARE_DATA, DATA and ACK_OK as a write each; only the
// coalesce fault puts them into one.
TEST(ZkReplyForms, EachPacketOfAnAnswerIsAWriteOfItsOwn)
{
    for (bool coalesce : {false, true}) {
        SCOPED_TRACE(coalesce ? "coalesce" : "units' way");
        unitsim::ZkSimulator::Shared shared;
        unitsim::generateUnitData(shared.data, 5, 100, 3);
        if (coalesce)
            shared.faults.append(ZkFault::parse("coalesce@1504").value());
        using Worker = unitsim::ZkSimulatorWorker;
        const auto connected = decodePacket(Worker::respond(shared, encodePacket({cmd::Connect, 0, 0, {}}), false).packets[0]);
        ASSERT_TRUE(connected);
        const quint16 session = connected->packet.session;
        (void)Worker::respond(shared, encodePacket({cmd::DataWithBuffer, session, 1, LogRequest}), false);
        const auto answer = Worker::respond(shared, encodePacket({cmd::DataReady, session, 2, chunkRequest(0, 4004)}), false);
        ASSERT_EQ(answer.packets.size(), 3);
        const QList<QByteArray> writes = Worker::tcpWrites(answer);
        ASSERT_EQ(writes.size(), coalesce ? 1 : 3);
        if (!coalesce) {
            for (qsizetype i = 0; i < writes.size(); ++i)
                EXPECT_EQ(writes[i], tcpFrame(answer.packets[i])) << i;
        } else {
            EXPECT_EQ(writes[0], tcpFrame(answer.packets[0]) + tcpFrame(answer.packets[1]) + tcpFrame(answer.packets[2]));
        }
    }
}

namespace {

class ZkReplyFormsClient : public ::testing::TestWithParam<TransportKind> {
protected:
    void connect(ZkTestUnit& sim)
    {
        unit.settingsFor = [kind = GetParam()](const QString&, int) {
            UnitSettings s;
            s.session = ZkTestUnit::quickSettings(transportFor(kind));
            return s;
        };
        unit.debugLine = [this](const QString& line) { debug.append(line); };
        ASSERT_TRUE(unit.NetConnect("127.0.0.1", sim.port));
    }

    QtEventPump pump;
    FakeClock clock{DateTime::fromDateAndTime(2026, 1, 1, 12, 0).value()};
    TransportMemory memory;
    ZkUnit unit{pump, clock, memory};
    QStringList debug;
};

int answeredWithDataAlone(const ZkTestUnit& sim, quint16 command)
{
    int n = 0;
    for (const auto& c : sim.sim.commandLog())
        if (c.command == command && c.replyCode == cmd::Data)
            ++n;
    return n;
}

} // namespace

// The client reads the log, the users and a template whichever form the
// unit answers in: the documented 8- and 13-byte blocks, the shorter 4- and
// 5-byte ones, and a read answered with one DATA packet and nothing else
// (a short last chunk, a short template, an old unit's direct log read).
TEST_P(ZkReplyFormsClient, EveryReplyFormReadsTheSameData)
{
    struct Case {
        const char* name;
        const char* profile;
        int records;
        quint16 directCommand; // a command some answer of which must be DATA alone (0: none)
        bool bulk = true;      // a unit without the bulk read has its log read only
    } cases[] = {
        {"documented forms", "tft", 2000, 0},
        {"shorter forms", "tft,short", 2000, 0},
        {"short last chunk as data alone", "tft,directdata=15000", 2000, cmd::DataReady},
        {"template as data alone", "tft,short,directdata=600", 2000, cmd::UserTemplateRead},
        {"old unit's direct log read as data alone", "nobulk,directdata=16000", 300, cmd::AttLogRead, false},
    };
    const QByteArray finger(512, '\x5A');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZkTestUnit sim(c.profile, 150, c.records);
        auto data = sim.sim.data();
        data.templates.insert({1, 0}, {1, 0, 1, finger});
        data.templates.insert({2, 3}, {2, 3, 1, finger + finger});
        sim.sim.setData(data);
        connect(sim);

        ASSERT_TRUE(unit.LoadLogBuffer(1)) << debug.join("\n").toStdString();
        int records = 0;
        QString id;
        int verify, inOut, y, mo, d, h, mi, s, w;
        while (unit.NextLogStr(1, id, verify, inOut, y, mo, d, h, mi, s, w)) {
            const auto& e = data.log[records++];
            ASSERT_EQ(id.toLatin1(), e.userId) << records;
            ASSERT_EQ(*encodeTime({y, mo, d, h, mi, s}), e.time) << records;
        }
        EXPECT_EQ(records, c.records);
        if (!c.bulk) {
            EXPECT_GT(answeredWithDataAlone(sim, c.directCommand), 0) << "the unit did answer with DATA alone";
            unit.NetDisconnect();
            continue;
        }

        ASSERT_TRUE(unit.LoadUserIds(1)) << debug.join("\n").toStdString();
        int users = 0;
        QString name, password;
        int privilege;
        bool enabled;
        while (unit.NextUserStr(1, id, name, password, privilege, enabled))
            ++users;
        EXPECT_EQ(users, 150);

        QByteArray bytes;
        int length = 0;
        ASSERT_TRUE(unit.ReadTemplate(1, 1000, 0, bytes, length)) << debug.join("\n").toStdString();
        EXPECT_EQ(bytes, finger);
        ASSERT_TRUE(unit.LoadTemplates(1)) << debug.join("\n").toStdString();
        length = 0; // any size
        ASSERT_TRUE(unit.ReadTemplate(1, 1001, 3, bytes, length)) << debug.join("\n").toStdString();
        EXPECT_EQ(bytes, finger + finger);

        if (c.directCommand != 0) {
            EXPECT_GT(answeredWithDataAlone(sim, c.directCommand), 0) << "the unit did answer with DATA alone";
        }
        unit.NetDisconnect();
        debug.clear();
    }
}

// A bulk read answered by data alone is whole, also when it fills a
// datagram exactly (4 + one template entry of 6 + 1014 bytes = 1024).
TEST_P(ZkReplyFormsClient, BulkAnswerThatFillsADatagramIsWhole)
{
    ZkTestUnit sim("tft", 3, 0);
    auto data = sim.sim.data();
    const QByteArray finger(1014, '\x3C');
    data.templates = {{{1, 4}, {1, 4, 1, finger}}};
    sim.sim.setData(data);
    connect(sim);
    ASSERT_TRUE(unit.LoadTemplates(1)) << debug.join("\n").toStdString();
    QByteArray bytes;
    int length = 0;
    ASSERT_TRUE(unit.ReadTemplate(1, 1000, 4, bytes, length)) << debug.join("\n").toStdString();
    EXPECT_EQ(bytes, finger);
    EXPECT_EQ(answeredWithDataAlone(sim, cmd::DataWithBuffer), 2) << "the templates and the users came as data alone";
}

INSTANTIATE_TEST_SUITE_P(Transports, ZkReplyFormsClient, ::testing::Values(TransportKind::Tcp, TransportKind::Udp),
                         [](const auto& info) { return info.param == TransportKind::Tcp ? "Tcp" : "Udp"; });

namespace {

// A UDP unit of its own thread that loses the PREPARE_DATA of a template:
// it answers the template request with DATA datagrams of 1024 and 476
// bytes and ACK_OK. Everything else gets what a unit with one user sends.
class LossyTemplateUnit {
public:
    LossyTemplateUnit()
    {
        std::promise<quint16> bound;
        auto bindPort = bound.get_future();
        m_thread = std::thread([this, &bound] { serve(bound); });
        port = bindPort.get();
    }
    ~LossyTemplateUnit()
    {
        m_stop = true;
        m_thread.join();
    }
    quint16 port = 0;

private:
    void serve(std::promise<quint16>& bound)
    {
        QUdpSocket socket;
        socket.bind(QHostAddress::LocalHost, 0);
        bound.set_value(socket.localPort());
        while (!m_stop) {
            if (!socket.waitForReadyRead(20))
                continue;
            while (socket.hasPendingDatagrams()) {
                const QNetworkDatagram in = socket.receiveDatagram();
                const auto request = decodePacket(in.data());
                if (!request)
                    continue;
                for (const Packet& p : answer(request->packet))
                    socket.writeDatagram(encodePacket(p), in.senderAddress(), quint16(in.senderPort()));
            }
        }
    }

    static QList<Packet> answer(const Packet& r)
    {
        const quint16 session = 0x4242;
        auto reply = [&](quint16 code, QByteArray data = {}) { return Packet{code, session, r.replyId, std::move(data)}; };
        UserEntry user;
        user.uid = 1;
        user.userId = "1000";
        switch (r.command) {
        case cmd::GetFreeSizes: return {reply(ack::Ok, encodeFreeSizes({1, 1, 0, 100, 100, 100}))};
        case cmd::DataWithBuffer: return {reply(cmd::Data, bulkBuffer(encodeUser(user, UserLayout::Entry72)))};
        case cmd::UserTemplateRead:
            return {reply(cmd::Data, QByteArray(1024, 'T')), reply(cmd::Data, QByteArray(476, 'T')), reply(ack::Ok)};
        default: return {reply(ack::Ok)};
        }
    }

    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace

// Over UDP a full datagram of data without PREPARE_DATA may be the first of
// many: it is never taken for the whole template. The read fails (the
// size the unit meant to send is unknown) rather than hand over a part.
TEST(ZkReplyFormsUdp, FirstDatagramOfAStreamWithoutItsPrepareIsNotAWholeAnswer)
{
    LossyTemplateUnit lossy;
    QtEventPump pump;
    FakeClock clock{DateTime::fromDateAndTime(2026, 1, 1, 12, 0).value()};
    TransportMemory memory;
    ZkUnit unit(pump, clock, memory);
    unit.settingsFor = [](const QString&, int) {
        UnitSettings s;
        s.session = ZkTestUnit::quickSettings(TransportSetting::Udp);
        return s;
    };
    ASSERT_TRUE(unit.NetConnect("127.0.0.1", lossy.port));
    QByteArray bytes;
    int length = 0;
    EXPECT_FALSE(unit.ReadTemplate(1, 1000, 0, bytes, length));
    EXPECT_EQ(unit.errorCode(), error::ReadWrite);
    EXPECT_TRUE(bytes.isEmpty()) << bytes.size() << " bytes handed over";
    unit.NetDisconnect();
}
