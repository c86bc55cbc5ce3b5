// The link's exchange against a scripted unit on 127.0.0.1: replies in
// pieces, in upper case, carrying both markers, template bytes holding line
// ends or arriving late, no reply at all, a closed connection.
#include "anviz/AnvizLink.h"
#include "anviz/AnvizReplies.h"
#include "app/EventPump.h"
#include "app/MessageLog.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace pendrel;
using namespace pendrel::anviz;

namespace {

// One piece of a scripted reply: sent after a pause; close ends the connection.
struct Piece {
    QByteArray bytes;
    int pauseMs = 0;
    bool close = false;
};
using Script = std::function<QList<Piece>(const QByteArray& received)>;

// A unit that answers whatever it is sent with the pieces its script gives.
// It reads until the sender pauses for a few milliseconds, so a command
// arrives whole however the system cuts it.
class ScriptedUnit {
public:
    // Binds the listener to the loopback address with port 0 so the system picks a free port, then
    // reads that port back with getsockname; the serving thread starts last, once m_port is set,
    // so port() is usable as soon as construction ends.
    explicit ScriptedUnit(Script script) : m_script(std::move(script))
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        ::listen(m_listener, 4);
        m_thread = std::thread([this] { serve(); });
    }
    // Setting m_stop lets serve and converse leave their loops within one 20 ms poll; the thread
    // is joined before the listener is closed, so serve never polls a closed descriptor.
    ~ScriptedUnit()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_listener);
    }
    quint16 port() const { return m_port; }
    // What the unit was sent, once it has at least `count` messages (or a
    // second has passed).
    QList<QByteArray> received(int count = 1)
    {
        // Polls every 5 ms, at most 200 times, and returns whatever has arrived even when it is
        // fewer than count, so callers check the size or use value(0), which is empty when nothing
        // came.
        for (int waited = 0; waited < 1000; waited += 5) {
            {
                std::lock_guard lock(m_mutex);
                if (m_received.size() >= count)
                    break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::lock_guard lock(m_mutex);
        return m_received;
    }

private:
    // A timeout (0) and an error (-1) both give false; a peer that has closed also makes poll
    // report an event, so the following read sees 0 and converse returns.
    static bool readable(int fd, int ms)
    {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, ms) > 0;
    }

    // Serves one connection at a time: a second client waits in the backlog of 4 until converse
    // returns for the first.
    void serve()
    {
        while (!m_stop) {
            if (!readable(m_listener, 20))
                continue;
            const int fd = ::accept(m_listener, nullptr, nullptr);
            if (fd >= 0) {
                converse(fd);
                ::close(fd);
            }
        }
    }

    // A message is one burst: reading goes on while more bytes come within 5 ms, so a command
    // written in two parts 2 ms apart is recorded once, while parts 10 ms apart would be two
    // messages, each answered by the script. The message is logged before the script runs, so
    // received() shows it even when the reply closes the connection.
    void converse(int fd)
    {
        while (!m_stop) {
            if (!readable(fd, 20))
                continue;
            QByteArray message;
            char buffer[4096];
            do {
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n <= 0)
                    return;
                message.append(buffer, n);
            } while (readable(fd, 5));
            {
                std::lock_guard lock(m_mutex);
                m_received.append(message);
            }
            // The script sees each message, so a reply can depend on what was sent, as the
            // template download test needs.
            for (const Piece& piece : m_script(message)) {
                // The pause comes before the piece, and also before a close.
                std::this_thread::sleep_for(std::chrono::milliseconds(piece.pauseMs));
                if (piece.close)
                    return;
                ::send(fd, piece.bytes.constData(), size_t(piece.bytes.size()), MSG_NOSIGNAL);
            }
        }
    }

    Script m_script;
    int m_listener = -1;
    quint16 m_port = 0;
    // Written by the test thread and read by the serving thread.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    // Guards m_received, which converse appends to on the serving thread while received() reads it
    // on the test thread.
    std::mutex m_mutex;
    QList<QByteArray> m_received;
};

// The whole reply as one piece with no pause.
QList<Piece> once(const QByteArray& bytes)
{
    return {{bytes}};
}

// One piece per byte, each after 1 ms, so the link must join a reply from many reads; a 60-byte
// reply takes about 60 ms to arrive.
QList<Piece> bytewise(const QByteArray& bytes)
{
    QList<Piece> pieces;
    for (char c : bytes)
        pieces.append({QByteArray(1, c), 1});
    return pieces;
}

// Fills TemplateSize bytes with (i*7+3) mod 256, so byte 1 is 10 and byte 2 is 17, and then byte 0
// becomes TemplateFirstByte. With line ends, bytes 40, 41 and 200 become CR, LF and LF, so any
// reading that splits on line ends would cut the template apart.
QByteArray templateBlock(bool withLineEnds)
{
    QByteArray block(TemplateSize, '\0');
    for (int i = 0; i < TemplateSize; ++i)
        block[i] = char((i * 7 + 3) & 0xFF);
    block[0] = TemplateFirstByte;
    if (withLineEnds) {
        block[40] = '\r';
        block[41] = '\n';
        block[200] = '\n';
    }
    return block;
}

// Waits of a few milliseconds: 5 ms first, 40 polls of 5 ms, 60 ms of silence
// ending a template.
LinkTimings fastTimings()
{
    LinkTimings t;
    t.connectPollMs = 5;
    t.connectPolls = 100;
    t.firstWaitMs = 5;
    t.pollMs = 5;
    t.polls = 40;
    t.templateIdleMs = 60;
    t.addressChangeWaitMs = 5;
    return t;
}

struct LinkFixture : ::testing::Test {
    QtEventPump pump;
    MessageLog messages{pump};

    // A failed open is recorded as a test failure, but the link is still returned so the remaining
    // expectations run.
    std::unique_ptr<UnitLink> linkTo(const ScriptedUnit& unit, LinkTimings timings = fastTimings())
    {
        auto link = std::make_unique<UnitLink>(pump, messages, timings, unit.port());
        EXPECT_TRUE(link->OpenUnitLink(QStringLiteral("127.0.0.1")));
        return link;
    }
};

struct ExchangeCase {
    const char* name;
    Command command;
    Script script;
    ExchangeResult expected;
};

TEST_F(LinkFixture, ExchangeResults)
{
    // Each case gets a fresh unit and a fresh link. Among the cases: when both markers arrive, the
    // error marker decides; a marker cut short gives a time-out; a reply paused 40 ms still lands
    // within the polls; and a command with no markers succeeds with no reply at all.
    const ExchangeCase cases[] = {
        {"ok", AddEmployee("0001", "Ann", "6142", true), [](auto&) { return once("(cmd,ygadd,ok)\r\n"); },
         ExchangeResult::Successful},
        {"error", AddEmployee("0001", "Ann", "6142", true), [](auto&) { return once("(cmd,ygadd,err)\r\n"); },
         ExchangeResult::Error},
        {"both markers: error", DeleteAllEmployees(),
         [](auto&) { return once("(cmd,ygdelall,ok)\r\n(cmd,ygdelall,err)\r\n"); }, ExchangeResult::Error},
        {"reply in 1-byte pieces", ReadEmployees(),
         [](auto&) { return bytewise("(ygdata,0001,Ann,6142,01)\r\n(cmd,ygdata,ok,1)\r\n(cmd,ygdataend,ok)\r\n"); },
         ExchangeResult::Successful},
        {"upper case ok", SleepOff(), [](auto&) { return once("(CMD,SETSLEEPCLOCK,OK)\r\n"); },
         ExchangeResult::Successful},
        {"no reply", SleepOff(), [](auto&) { return QList<Piece>{}; }, ExchangeResult::TimeOut},
        {"a marker cut short is no marker", SleepOff(), [](auto&) { return once("(cmd,setsleepclock,o"); },
         ExchangeResult::TimeOut},
        {"an unsolicited record first", SetPassword(2857),
         [](auto&) { return once("(kqdata,0001,240305,080000,0)\r\n(cmd,setpassword,ok)\r\n"); },
         ExchangeResult::Successful},
        {"text before the parenthesis", Software(), [](auto&) { return once("\r\n>>(software,V2.31)\r\n"); },
         ExchangeResult::Successful},
        {"the answer near the end of the polls", SleepOff(),
         [](auto&) { return QList<Piece>{{"(cmd,setsleepclock,ok)", 40}}; }, ExchangeResult::Successful},
        {"no answer awaited", SetAddress("10.0.0.9"), [](auto&) { return QList<Piece>{}; }, ExchangeResult::Successful},
    };
    for (const ExchangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedUnit unit(c.script);
        auto link = linkTo(unit);
        EXPECT_EQ(link->Exchange(c.command), c.expected);
        // value(0) is the first burst the unit read, so equality also shows that nothing such as a
        // line end follows the command text.
        EXPECT_EQ(unit.received().value(0), c.command.text) << "sent exactly as built, no terminator";
    }
}

// The reply starts with an empty line and the record carries text before its parenthesis;
// receiveLines keeps only the non-empty line and its prefix, while ReplyFields finds the field
// after the parenthesis.
TEST_F(LinkFixture, ReplyLinesAndFieldsAfterTheExchange)
{
    ScriptedUnit unit([](auto&) { return once("\r\n>>(software,V2.31)\r\n"); });
    auto link = linkTo(unit);
    ASSERT_EQ(link->Exchange(Software()), ExchangeResult::Successful);
    EXPECT_EQ(ReplyFields(link->receiveText(), true).value(1), "V2.31");
    EXPECT_EQ(link->receiveLines(), QStringList({">>(software,V2.31)"}));
}

TEST_F(LinkFixture, TimeOutWaitsTheWholeLimitAndNoAnswerAwaitedOnlyTheFirstWait)
{
    LinkTimings timings = fastTimings();
    timings.firstWaitMs = 30;
    ScriptedUnit unit([](auto&) { return QList<Piece>{}; });
    auto link = linkTo(unit, timings);
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_EQ(link->Exchange(SleepOff()), ExchangeResult::TimeOut);
    // An unanswered command holds the caller for at least the whole exchange limit.
    EXPECT_GE(elapsed.elapsed(), timings.exchangeLimitMs());
    elapsed.restart();
    EXPECT_EQ(link->Exchange(SetAddress("10.0.0.9")), ExchangeResult::Successful);
    // A command that awaits no answer still waits firstWaitMs, here 30 ms, before it counts as
    // successful.
    EXPECT_GE(elapsed.elapsed(), timings.firstWaitMs);
    EXPECT_LT(elapsed.elapsed(), timings.exchangeLimitMs());
}

TEST_F(LinkFixture, ErrorEndsTheWaitAtOnce)
{
    LinkTimings timings = fastTimings();
    // 400 polls of 5 ms, which the expectation below could never undercut if the error marker did
    // not end the wait.
    timings.polls = 400; // two seconds
    ScriptedUnit unit([](auto&) { return once("(cmd,ygdel,err)\r\n"); });
    auto link = linkTo(unit, timings);
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_EQ(link->Exchange(DeleteEmployee("0001")), ExchangeResult::Error);
    EXPECT_LT(elapsed.elapsed(), 1000);
}

struct UploadCase {
    const char* name;
    QList<Piece> reply;
    ExchangeResult expected;
    QByteArray bytes;
};

TEST_F(LinkFixture, TemplateUpload)
{
    const QByteArray plain = templateBlock(false);
    const QByteArray lineEnds = templateBlock(true);
    const QByteArray start = "(cmd,gettemplet,start)\r\n";
    const UploadCase cases[] = {
        {"whole at once", {{start + plain}}, ExchangeResult::Successful, plain},
        {"bytes holding CR and LF", {{start + lineEnds}}, ExchangeResult::Successful, lineEnds},
        // The start line alone already matches the success marker: the
        // template's bytes that come a little later must still be taken.
        {"bytes after a pause", {{start}, {plain.left(100), 30}, {plain.mid(100), 30}}, ExchangeResult::Successful, plain},
        {"upper-case start line", {{"(CMD,GETTEMPLET,START)\r\n" + plain}}, ExchangeResult::Successful, plain},
        {"start line, then nothing", {{start}}, ExchangeResult::TimeOut, {}},
        {"part of a template, then silence", {{start + plain.left(200)}}, ExchangeResult::TimeOut, {}},
        {"bytes without 0xC0", {{start + QByteArray(TemplateSize, 'x')}}, ExchangeResult::TimeOut, {}},
        {"no template", {{"(cmd,gettemplet,err)\r\n"}}, ExchangeResult::Error, {}},
        {"no answer", {}, ExchangeResult::TimeOut, {}},
    };
    for (const UploadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The lambda holds a reference to c, which lives until the end of the iteration, and the
        // unit's thread is joined at the end of that same iteration.
        ScriptedUnit unit([&c](auto&) { return c.reply; });
        auto link = linkTo(unit);
        // Filled beforehand so the expectation proves the out-parameter is overwritten on success
        // and emptied on every failure.
        QByteArray bytes = "left over";
        EXPECT_EQ(link->UploadTemplate("0042", 1, &bytes), c.expected);
        EXPECT_EQ(bytes, c.bytes);
        EXPECT_EQ(unit.received().value(0), QByteArray("(ID,gettemplet,0042,1)"));
    }
}

TEST_F(LinkFixture, TemplateDownloadSendsTheStoredBytesAfterReady)
{
    const QByteArray block = templateBlock(true);
    // The first message must be the send command and gets ready; any later message is judged by
    // its first byte, so template bytes sent altered or late would draw err.
    ScriptedUnit unit([](const QByteArray& received) {
        if (received.startsWith("(ID,sendtemplet,"))
            return once("(cmd,sendtemplet,ready)\r\n");
        return once(received.startsWith(TemplateFirstByte) ? "(cmd,sendtemplet,ok)\r\n" : "(cmd,sendtemplet,err)\r\n");
    });
    auto link = linkTo(unit);
    EXPECT_EQ(link->DownloadTemplate("0042", 0, block), ExchangeResult::Successful);
    // Waits for the second burst, the template, which carries CR and LF and must still arrive
    // unchanged.
    const QList<QByteArray> received = unit.received(2);
    ASSERT_EQ(received.size(), 2);
    EXPECT_EQ(received[0], QByteArray("(ID,sendtemplet,0042,0)"));
    EXPECT_EQ(received[1], block);
}

TEST_F(LinkFixture, TemplateDownloadStopsWhenTheUnitIsNotReady)
{
    // The script refuses every message, so the refusal of the send command must stop the link
    // before any template bytes go out.
    ScriptedUnit unit([](auto&) { return once("(cmd,sendtemplet,err)\r\n"); });
    auto link = linkTo(unit);
    EXPECT_EQ(link->DownloadTemplate("0042", 0, templateBlock(false)), ExchangeResult::Error);
    EXPECT_EQ(unit.received().size(), 1) << "no template bytes after a refusal";
}

TEST_F(LinkFixture, RefusedConnectionIsANetworkProblem)
{
    int port = 0;
    {
        // The unit is destroyed at the end of this block and its listener closed, so connecting to
        // its port afterwards is refused.
        ScriptedUnit closed([](auto&) { return QList<Piece>{}; });
        port = closed.port();
    }
    UnitLink link(pump, messages, fastTimings(), quint16(port));
    EXPECT_FALSE(link.OpenUnitLink(QStringLiteral("127.0.0.1")));
    EXPECT_TRUE(messages.lines().contains("network problem for unit 127.0.0.1")) << messages.text().toStdString();
}

TEST_F(LinkFixture, ConnectionClosedByTheUnitIsAnError)
{
    LinkTimings timings = fastTimings();
    // 1000 polls of 5 ms, five seconds, far above the two-second bound checked below.
    timings.polls = 1000; // five seconds
    // The only piece closes the connection at once, with no bytes sent.
    ScriptedUnit unit([](auto&) { return QList<Piece>{{{}, 0, true}}; });
    auto link = linkTo(unit, timings);
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_EQ(link->Exchange(SleepOff()), ExchangeResult::TimeOut);
    EXPECT_LT(elapsed.elapsed(), 2000) << "no answer can come on a closed connection: no waiting for one";
    EXPECT_TRUE(messages.lines().contains("Error for unit 127.0.0.1")) << messages.text().toStdString();
    EXPECT_FALSE(link->connected());
}

TEST_F(LinkFixture, OpeningAgainClosesThePreviousLink)
{
    ScriptedUnit unit([](auto&) { return once("(cmd,setsleepclock,ok)"); });
    auto link = linkTo(unit);
    // The unit serves one connection at a time, so the answer to the exchange below can only come
    // if this second open ended the first connection.
    ASSERT_TRUE(link->OpenUnitLink(QStringLiteral("127.0.0.1")));
    EXPECT_EQ(link->Exchange(SleepOff()), ExchangeResult::Successful);
    link->CloseUnitLink();
    EXPECT_FALSE(link->connected());
    // After CloseUnitLink, Exchange reports a time-out.
    EXPECT_EQ(link->Exchange(SleepOff()), ExchangeResult::TimeOut) << "nothing is sent on a closed link";
}

} // namespace
