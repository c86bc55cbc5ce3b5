#include "ZkTestUnit.h"

#include <QElapsedTimer>
#include <QThread>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::testing;
using namespace pendrel::zk;
using unitsim::ZkFault;

namespace {

class ZkSessionTest : public ::testing::TestWithParam<TransportKind> {
protected:
    QtEventPump pump;
    TransportMemory memory;
};

quint32 unitTime(ZkSession& session)
{
    auto reply = session.command(cmd::GetTime);
    if (auto* r = std::get_if<Reply>(&reply); r && r->packet.data.size() >= 4)
        return readU32(r->packet.data, 0);
    return 0;
}

} // namespace

TEST_P(ZkSessionTest, ConnectAndExitInOrder)
{
    ZkTestUnit unit;
    ZkSession session(pump, memory);
    ASSERT_FALSE(session.open("127.0.0.1", unit.port, ZkTestUnit::quickSettings(transportFor(GetParam()))));
    EXPECT_EQ(session.transportKind(), GetParam());
    EXPECT_NE(session.sessionId(), 0);
    EXPECT_TRUE(unit.sim.sessionOpen());
    session.close();
    session.close(); // a second close sends nothing
    EXPECT_FALSE(unit.sim.sessionOpen());
    EXPECT_EQ(unit.sim.commandCodes(), (QList<quint16>{cmd::Connect, cmd::OptionsWrite, cmd::Exit}));
    const auto log = unit.sim.commandLog();
    EXPECT_EQ(log[0].replyId, 0);
    EXPECT_EQ(log[2].replyId, 2);
    EXPECT_EQ(log[0].udp, GetParam() == TransportKind::Udp);
}

TEST_P(ZkSessionTest, CommKeyRefusedWithoutItAcceptedWithIt)
{
    ZkTestUnit unit("tft,commkey=808");
    ZkSession session(pump, memory);
    const auto settings = ZkTestUnit::quickSettings(transportFor(GetParam()));
    const auto refused = session.open("127.0.0.1", unit.port, settings);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->number, error::Failed);
    EXPECT_FALSE(session.isOpen());

    auto wrong = settings;
    wrong.commKey = 809;
    EXPECT_EQ(session.open("127.0.0.1", unit.port, wrong).value_or(UnitFailure{}).number, error::Failed);

    auto keyed = settings;
    keyed.commKey = 808;
    unit.sim.clearCommandLog();
    ASSERT_FALSE(session.open("127.0.0.1", unit.port, keyed));
    EXPECT_NE(unitTime(session), 0u) << "commands pass once the key is accepted";
    session.close();
    EXPECT_EQ(unit.sim.commandCodes(),
              (QList<quint16>{cmd::Connect, cmd::Auth, cmd::OptionsWrite, cmd::GetTime, cmd::Exit}));
}

// Reply ids run on from 65535 to 0; an extra reply with an older id, an
// unsolicited event and a frame written byte by byte change nothing.
TEST_P(ZkSessionTest, ReplyIdsWrapAndStrayPacketsAreSkipped)
{
    ZkTestUnit unit;
    unit.sim.addFault(ZkFault::parse("stale@201#1").value());
    unit.sim.addFault(ZkFault::parse("event@201#2").value());
    unit.sim.addFault(ZkFault::parse("split=1@201#3").value());
    unit.sim.addFault(ZkFault::parse("coalesce@1013").value());
    ZkSession session(pump, memory);
    ASSERT_FALSE(session.open("127.0.0.1", unit.port, ZkTestUnit::quickSettings(transportFor(GetParam()))));
    session.setLastReplyId(65534);
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(unitTime(session), 0u) << i;
    EXPECT_TRUE(std::holds_alternative<Reply>(session.command(cmd::RefreshData)));
    session.close();
    QList<quint16> ids;
    for (const auto& c : unit.sim.commandLog())
        if (c.command == cmd::GetTime)
            ids.append(c.replyId);
    EXPECT_EQ(ids, (QList<quint16>{65535, 0, 1}));
    EXPECT_TRUE(unit.sim.commandCodes().contains(ack::Ok)) << "the event was acknowledged";
    EXPECT_FALSE(unit.sim.sessionOpen());
}

TEST_P(ZkSessionTest, SecondSessionIsRefused)
{
    ZkTestUnit unit;
    ZkSession session(pump, memory);
    const auto settings = ZkTestUnit::quickSettings(transportFor(GetParam()));
    ASSERT_FALSE(session.open("127.0.0.1", unit.port, settings));
    const auto second = session.open("127.0.0.1", unit.port, settings);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->number, error::NotConnected);
    EXPECT_TRUE(session.isOpen()) << "the first session goes on";
    EXPECT_EQ(unit.sim.sessionsOpened(), 1);
}

TEST_P(ZkSessionTest, DroppedReplyTimesOutAndTheLateOneIsIgnored)
{
    ZkTestUnit unit;
    unit.sim.addFault(ZkFault::parse("delay=500@201#1").value());
    ZkSession session(pump, memory);
    ASSERT_FALSE(session.open("127.0.0.1", unit.port, ZkTestUnit::quickSettings(transportFor(GetParam()))));
    auto late = session.command(cmd::GetTime);
    ASSERT_TRUE(std::holds_alternative<UnitFailure>(late));
    EXPECT_EQ(std::get<UnitFailure>(late).number, error::ReadWrite);
    if (GetParam() == TransportKind::Tcp) {
        // The late reply would still come down the stream: the session is
        // dropped, and what follows needs a new one.
        EXPECT_TRUE(session.linkLost());
        auto after = session.command(cmd::GetFreeSizes);
        ASSERT_TRUE(std::holds_alternative<UnitFailure>(after));
        EXPECT_EQ(std::get<UnitFailure>(after).number, error::NotConnected);
        ASSERT_FALSE(session.reopen());
    }
    // The next request gets its own reply, not the late one.
    auto next = session.command(cmd::GetFreeSizes);
    ASSERT_TRUE(std::holds_alternative<Reply>(next));
    EXPECT_EQ(std::get<Reply>(next).packet.data.size(), FreeSizesBlockSize);
}

INSTANTIATE_TEST_SUITE_P(Transports, ZkSessionTest, ::testing::Values(TransportKind::Tcp, TransportKind::Udp),
                         [](const auto& info) { return transportName(info.param).toStdString(); });

TEST(ZkTransportChoice, TcpRefusedThenUdpAnswersAndIsRemembered)
{
    QtEventPump pump;
    TransportMemory memory;
    ZkTestUnit unit("udponly");
    ZkSession session(pump, memory);
    ASSERT_FALSE(session.open("127.0.0.1", unit.port, ZkTestUnit::quickSettings()));
    EXPECT_EQ(session.transportKind(), TransportKind::Udp);
    session.close();
    EXPECT_EQ(memory.remembered(QString("127.0.0.1:%1").arg(unit.port)), TransportKind::Udp);
    // The next session starts with UDP: no TCP attempt is made.
    ASSERT_FALSE(session.open("127.0.0.1", unit.port, ZkTestUnit::quickSettings()));
    EXPECT_EQ(session.transportKind(), TransportKind::Udp);
    session.close();
    // Forced TCP does not fall back.
    const auto forced = session.open("127.0.0.1", unit.port, ZkTestUnit::quickSettings(TransportSetting::Tcp));
    ASSERT_TRUE(forced);
    EXPECT_EQ(forced->number, error::ReadWrite);
}

// A unit that accepts the TCP connection and never says a word (and has no
// UDP): the connect fails with -2 within its deadlines.
TEST(ZkTransportChoice, SilentUnitFailsWithinTheDeadline)
{
    QtEventPump pump;
    TransportMemory memory;
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    ZkSession session(pump, memory);
    QElapsedTimer timer;
    timer.start();
    const auto failure = session.open("127.0.0.1", silent.serverPort(), ZkTestUnit::quickSettings());
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->number, error::ReadWrite);
    EXPECT_TRUE(failure->cause.contains(u"TCP")) << failure->cause.toStdString();
    EXPECT_TRUE(failure->cause.contains(u"UDP")) << failure->cause.toStdString();
    EXPECT_LT(timer.elapsed(), 3000);
    EXPECT_FALSE(session.isOpen());
}

namespace {

// A client busy elsewhere: the first time a wait lets events run, it does
// not come back for a while, so a unit's burst piles up in the socket.
class BusyClientPump final : public EventPump {
public:
    void pumpEvents() override
    {
        if (!m_busyOnce) {
            m_busyOnce = true;
            QThread::msleep(400);
        }
    }
    void wait(int ms) override { QThread::msleep(ms); }
    void sleep(int ms) override { QThread::msleep(ms); }

private:
    bool m_busyOnce = false;
};

} // namespace

// A whole log sent directly is about 120 datagrams in one burst; a client that
// does not read while they arrive must still find every one of them queued.
TEST(ZkUdpBurst, DirectLogReadSurvivesABusyClient)
{
    ZkTestUnit unit("tft", 10, 3000);
    unit.sim.addFault(ZkFault::parse("delay=100@13").value()); // the burst comes while the client is busy
    BusyClientPump busy;
    TransportMemory memory;
    ZkSession session(busy, memory);
    SessionSettings settings = ZkTestUnit::quickSettings(TransportSetting::Udp);
    settings.prepareTimeoutMs = 2000;
    ASSERT_FALSE(session.open("127.0.0.1", unit.port, settings));
    auto direct = session.request(cmd::AttLogRead, {}, settings.prepareTimeoutMs);
    ASSERT_TRUE(std::holds_alternative<Reply>(direct)) << std::get<UnitFailure>(direct).cause.toStdString();
    const Reply& reply = std::get<Reply>(direct);
    EXPECT_TRUE(reply.ok());
    EXPECT_GT(reply.announced, 100000);
    EXPECT_EQ(reply.data.size(), reply.announced);
}
