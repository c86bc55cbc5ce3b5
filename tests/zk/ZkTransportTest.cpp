// Deadlines and limits of the unit exchanges: slow links, time-outs, units
// that never stop sending, large frames, the shut-down request, and the
// cause on the error lines.
#include "ZkTestUnit.h"

#include "app/MessageLog.h"
#include "support/FakeClock.h"
#include "zk/ZkUnitLink.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>
#include <functional>
#include <memory>

using namespace pendrel;
using namespace pendrel::testing;
using namespace pendrel::zk;
using unitsim::ZkCommand;
using unitsim::ZkFault;

namespace {

// The unit component and its connect sequence against one simulated unit.
struct UnitJob {
    explicit UnitJob(SessionSettings settings)
    {
        unit.settingsFor = [settings](const QString&, int) {
            UnitSettings s;
            s.session = settings;
            return s;
        };
    }

    // Connects, reads the log, hands every record over; the disconnect
    // sequence runs whatever happened. The number of records read.
    int readLog(quint16 port, bool* ok)
    {
        ConnectedUnit connected(link, QString::number(port), QStringLiteral("127.0.0.1"));
        *ok = false;
        if (!connected)
            return 0;
        *ok = unit.LoadLogBuffer(1);
        error = unit.errorCode();
        failure = unit.failureText();
        int read = 0;
        QString id;
        int v, io, y, mo, d, h, mi, s, w;
        while (*ok && unit.NextLogStr(1, id, v, io, y, mo, d, h, mi, s, w))
            ++read;
        return read;
    }

    QtEventPump pump;
    FakeClock clock;
    TransportMemory memory;
    ZkUnit unit{pump, clock, memory};
    MessageLog log{pump};
    bool debug = true;
    ZkUnitLink link{unit, log, [this] { return debug; }};
    int error = 0;
    QString failure; // the read's cause, before the disconnect sequence
};

SessionSettings settingsFor(TransportKind kind)
{
    return ZkTestUnit::quickSettings(transportFor(kind));
}

qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

class ZkDeadlines : public ::testing::TestWithParam<TransportKind> {};

} // namespace

// A link of 9,000 bytes/s: a chunk of 64 KB takes seven seconds to arrive,
// longer than the chunk wait, but bytes keep coming, so the read goes on.
TEST(ZkSlowLink, ReadsCompletelyAndLeavesTheUnitEnabled)
{
    constexpr int Records = 2000;
    ZkTestUnit sim("tft", 10, Records);
    sim.sim.addFault(ZkFault::parse("bandwidth=9000").value());
    SessionSettings settings = settingsFor(TransportKind::Tcp);
    settings.replyTimeoutMs = 2000;
    settings.chunkTimeoutMs = 2000;
    settings.prepareTimeoutMs = 2000;
    UnitJob job(settings);
    bool ok = false;
    EXPECT_EQ(job.readLog(sim.port, &ok), Records) << job.log.text().toStdString();
    EXPECT_TRUE(ok);
    EXPECT_FALSE(sim.sim.disabled()) << job.log.text().toStdString();
    EXPECT_FALSE(sim.sim.sessionOpen());
}

// The chunk wait runs out on the slow link (bytes come in bursts farther
// apart than it allows): the read fails, its retries go out on new sessions,
// and the unit, still busy sending the old chunk down the old stream, is
// enabled again on a session of its own.
TEST(ZkSlowLink, TimeOutOverTcpRetriesOnNewSessionsAndEnablesTheUnit)
{
    ZkTestUnit sim("tft", 10, 2000);
    sim.sim.addFault(ZkFault::parse("bandwidth=9000@1504").value());
    SessionSettings settings = settingsFor(TransportKind::Tcp);
    settings.connectTimeoutMs = 3000;
    settings.replyTimeoutMs = 3000;
    settings.chunkTimeoutMs = 300;
    settings.chunkTries = 2;
    UnitJob job(settings);
    bool ok = true;
    job.readLog(sim.port, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(job.error, error::ReadWrite);
    EXPECT_GE(sim.sim.sessionsOpened(), 3) << "the retry and the enable each on a new session";
    EXPECT_FALSE(sim.sim.disabled()) << job.log.text().toStdString();
    EXPECT_EQ(sim.sim.data().log.size(), 2000);
}

// Any failed read, over UDP too, ends with the unit enabled on a fresh
// session (the old one may still carry the late answer).
TEST_P(ZkDeadlines, FailedReadEnablesTheUnitOnAFreshSession)
{
    ZkTestUnit sim("tft", 10, 3000);
    sim.sim.addFault(ZkFault::parse("drop@1504").value());
    UnitJob job(settingsFor(GetParam()));
    bool ok = true;
    job.readLog(sim.port, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(job.error, error::ReadWrite);
    EXPECT_FALSE(sim.sim.disabled());
    EXPECT_FALSE(sim.sim.sessionOpen());
    const QList<quint16> codes = sim.sim.commandCodes();
    const qsizetype enable = codes.lastIndexOf(cmd::EnableDevice);
    ASSERT_GT(enable, 0);
    EXPECT_EQ(codes[enable - 2], cmd::Connect) << "EnableDevice is the first command of a new session";
}

// A unit that answers the read with data every few milliseconds and never
// the final reply: the read ends with -2 at the exchange's deadline (50 ms
// apart) or at the size it announced (1 ms apart), memory stays flat, and
// the unit is enabled again.
TEST_P(ZkDeadlines, UnitThatNeverStopsSendingEndsAtTheDeadlineOrTheLimit)
{
    struct Case {
        const char* fault;
        int deadlineMs;
        const char* cause;
    } cases[] = {
        {"flood=50@1503", 1500, "the unit kept sending: command 1503: still sending after 1500 ms"},
        // About a megabyte a second: the announced size or the deadline, whichever comes first.
        {"flood=1@1503", 6000, "the unit kept sending: command 1503: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        ZkTestUnit sim("tft", 10, 100);
        sim.sim.addFault(ZkFault::parse(c.fault).value());
        SessionSettings settings = settingsFor(GetParam());
        settings.exchangeTimeoutMs = c.deadlineMs;
        settings.prepareTimeoutMs = c.deadlineMs; // only the deadline or the size ends it, not a pause
        UnitJob job(settings);
        const qint64 before = residentKiB();
        QElapsedTimer timer;
        timer.start();
        bool ok = true;
        job.readLog(sim.port, &ok);
        const qint64 took = timer.elapsed();
        EXPECT_FALSE(ok);
        EXPECT_EQ(job.error, error::ReadWrite);
        EXPECT_TRUE(job.failure.startsWith(QString::fromLatin1(c.cause))) << job.failure.toStdString();
        EXPECT_LT(took, c.deadlineMs + 2500) << "the read and the disconnect sequence";
        EXPECT_LT(residentKiB() - before, 16 * 1024) << "memory stays flat";
        EXPECT_FALSE(sim.sim.disabled()) << job.log.text().toStdString();
    }
}

// The shut-down request during an exchange with a flooding unit: the wait
// ends at once (-2, stopped), the unit still gets its short re-enable, and
// the whole job is over inside two seconds.
TEST_P(ZkDeadlines, ShutDownRequestEndsTheExchangeAtOnce)
{
    ZkTestUnit sim("tft", 10, 100);
    sim.sim.addFault(ZkFault::parse("flood=50@1503").value());
    SessionSettings settings = settingsFor(GetParam());
    settings.exchangeTimeoutMs = 60000;
    settings.prepareTimeoutMs = 60000;
    UnitJob job(settings);
    bool stop = false;
    job.unit.stopRequested = [&stop] { return stop; };
    QTimer::singleShot(300, [&stop] { stop = true; }); // runs where the exchange lets events run
    QElapsedTimer timer;
    timer.start();
    bool ok = true;
    job.readLog(sim.port, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(job.error, error::ReadWrite);
    EXPECT_LT(timer.elapsed(), 2000) << "the request came at 300 ms";
    EXPECT_TRUE(job.failure.startsWith(failureKindText(FailureKind::Stopped))) << job.failure.toStdString();
    EXPECT_FALSE(sim.sim.disabled()) << "enabled on the short try" << job.log.text().toStdString();
    EXPECT_FALSE(job.unit.NetConnect("127.0.0.1", sim.port)) << "no new session while stopping";
    EXPECT_TRUE(job.unit.failureText().startsWith(failureKindText(FailureKind::Stopped)));
}

// A unit that floods every command but CONNECT cannot be connected to: one
// exchange's deadline, one error line, and no second try over UDP (the unit
// answered; it would flood that too).
TEST(ZkFloodingUnit, ConnectGivesUpAfterOneDeadline)
{
    ZkTestUnit sim("flood", 0, 0);
    SessionSettings settings = ZkTestUnit::quickSettings(); // TCP, then UDP
    settings.exchangeTimeoutMs = 800;
    UnitJob job(settings);
    job.debug = false;
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(job.link.ConnectUnit(QString::number(sim.port), "127.0.0.1"));
    EXPECT_LT(timer.elapsed(), 800 + 1500);
    for (const ZkCommand& c : sim.sim.commandLog())
        EXPECT_FALSE(c.udp) << c.command;
    ASSERT_EQ(job.log.lines().size(), 1);
    EXPECT_TRUE(job.log.lines()[0].startsWith("! ConnectDevice ErrorNo.=-2, ip= 127.0.0.1 (the unit kept sending: TCP: "
                                              "command 12: still sending after 800 ms"))
        << job.log.lines()[0].toStdString();
}

INSTANTIATE_TEST_SUITE_P(Transports, ZkDeadlines, ::testing::Values(TransportKind::Tcp, TransportKind::Udp),
                         [](const auto& info) { return transportName(info.param).toStdString(); });

// A TCP unit without the bulk read sends its whole log as one frame: with
// 30,000 records that is more than 1 MiB, allowed because the unit announced it.
TEST(ZkLargeFrame, WholeLogInOneFrameOverTcp)
{
    constexpr int Records = 30000;
    ZkTestUnit sim("nobulk,tcponly", 50, Records);
    UnitJob job(settingsFor(TransportKind::Tcp));
    bool ok = false;
    EXPECT_EQ(job.readLog(sim.port, &ok), Records) << job.log.text().toStdString();
    EXPECT_TRUE(ok);
}

namespace {

// A hand-written unit on 127.0.0.1 (served while the client lets events
// run): CONNECT is answered ACK_OK, every other request by `answer`.
class ScriptedUnit {
public:
    using Answer = std::function<QList<QByteArray>(const Packet& request)>;
    explicit ScriptedUnit(Answer answer) : m_answer(std::move(answer))
    {
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            QTcpSocket* socket = m_server.nextPendingConnection();
            auto reader = std::make_shared<TcpFrameReader>();
            QObject::connect(socket, &QTcpSocket::readyRead, [this, socket, reader] {
                reader->append(socket->readAll());
                while (auto payload = reader->next()) {
                    const Packet request = decodePacket(*payload)->packet;
                    const QList<QByteArray> frames = request.command == cmd::Connect
                        ? QList<QByteArray>{encodePacket({ack::Ok, 0x4D2, 0, {}})}
                        : m_answer(request);
                    for (const QByteArray& frame : frames)
                        socket->write(tcpFrame(frame));
                }
            });
        });
    }
    quint16 port() const { return m_server.serverPort(); }

private:
    QTcpServer m_server;
    Answer m_answer;
};

QByteArray prepare(const Packet& request, quint32 size)
{
    return encodePacket({cmd::PrepareData, 0x4D2, request.replyId, u32Bytes(size)});
}

QByteArray data(const Packet& request, qsizetype bytes)
{
    return encodePacket({cmd::Data, 0x4D2, request.replyId, QByteArray(bytes, 'd')});
}

QByteArray ok(const Packet& request)
{
    return encodePacket({ack::Ok, 0x4D2, request.replyId, {}});
}

} // namespace

// What one reply may hold: the size announced, the frame allowed for it,
// and 64 MiB at most.
TEST(ZkReplyLimits, AnnouncedSizeBoundsTheReply)
{
    struct Case {
        const char* name;
        std::function<QList<QByteArray>(const Packet&)> answer;
        bool ok;
        const char* cause;
    } cases[] = {
        {"a frame of 1.5 MiB that was announced",
         [](const Packet& r) { return QList<QByteArray>{prepare(r, 1536 * 1024), data(r, 1536 * 1024), ok(r)}; }, true, ""},
        {"a frame of 1.5 MiB that was not announced",
         [](const Packet& r) { return QList<QByteArray>{prepare(r, 1024), data(r, 1536 * 1024), ok(r)}; }, false,
         "impossible frame length"},
        {"more data than announced",
         [](const Packet& r) { return QList<QByteArray>{prepare(r, 2048), data(r, 1024), data(r, 1024), data(r, 1024), ok(r)}; },
         false, "more data than the 2048 bytes announced"},
        {"more than a reply may hold",
         [](const Packet& r) { return QList<QByteArray>{prepare(r, 65 * 1024 * 1024)}; }, false, "at most 67108864"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool answerOptions = true;
        ScriptedUnit unit([&](const Packet& r) {
            if (std::exchange(answerOptions, false))
                return QList<QByteArray>{ok(r)}; // SDKBuild
            return c.answer(r);
        });
        QtEventPump pump;
        TransportMemory memory;
        ZkSession session(pump, memory);
        ASSERT_FALSE(session.open("127.0.0.1", unit.port(), settingsFor(TransportKind::Tcp)));
        auto reply = session.request(cmd::AttLogRead);
        if (c.ok) {
            ASSERT_TRUE(std::holds_alternative<Reply>(reply));
            EXPECT_EQ(std::get<Reply>(reply).data.size(), 1536 * 1024);
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<UnitFailure>(reply));
        const UnitFailure& failure = std::get<UnitFailure>(reply);
        EXPECT_EQ(failure.number, error::ReadWrite);
        EXPECT_TRUE(failure.cause.contains(QString::fromLatin1(c.cause))) << failure.cause.toStdString();
        EXPECT_TRUE(session.linkLost()) << "the stream is out of step: it is dropped";
    }
}

// The error lines keep their start and name the cause, debug mode or not.
TEST(ZkErrorLines, ConnectFailureNamesItsCause)
{
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    ZkTestUnit badSum("tcponly");
    badSum.sim.addFault(ZkFault::parse("badsum@1000").value());
    ZkTestUnit cut("tcponly");
    cut.sim.addFault(ZkFault::parse("truncate=5@1000").value());
    ZkTestUnit refusing("tcponly");
    refusing.sim.addFault(ZkFault::parse("code=2001@1000").value());
    struct Case {
        quint16 port;
        int number;
        const char* cause;
    } cases[] = {
        {silent.serverPort(), error::ReadWrite, "time-out"},
        {badSum.port, error::ReadWrite, "bad checksum"},
        {cut.port, error::ReadWrite, "connection closed"},
        {refusing.port, error::Failed, "refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cause);
        UnitJob job(settingsFor(TransportKind::Tcp));
        job.debug = false;
        EXPECT_FALSE(job.link.ConnectUnit(QString::number(c.port), "127.0.0.1"));
        ASSERT_EQ(job.log.lines().size(), 1);
        const QString line = job.log.lines()[0];
        const QString start = QStringLiteral("! ConnectDevice ErrorNo.=%1, ip= 127.0.0.1 (").arg(c.number);
        EXPECT_TRUE(line.startsWith(start + QString::fromLatin1(c.cause) + ": ")) << line.toStdString();
    }
}
