/*
 * Runs the unit simulator inside the test process on a TCP port and talks to it through a blocking
 * Qt socket client that reads until a reply ends with an expected text or three seconds pass. The
 * tests cover plain replies and the command log, injected faults (bytewise replies, a closed
 * connection, templates holding CR LF, a delayed template), template bytes gathered from several
 * writes, and records pushed in real-time mode. A last test starts the separate tool twice on one
 * state file and checks that staff, templates, delivered marks and settings survive a SIGTERM.
 */
#include "unitsim/AnvizSimulator.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace pendrel::unitsim;

namespace {

AnvizFault fault(const char* text)
{
    // A fault text that fails to parse is recorded as a failure, and a default fault is returned
    // so the test can continue.
    const auto f = AnvizFault::parse(text);
    EXPECT_TRUE(f) << text;
    return f ? *f : AnvizFault{};
}

// A client as a test needs it: sends a command and reads until the reply
// ends with the text awaited, counting the arrivals.
struct Client {
    QTcpSocket socket;
    int arrivals = 0;

    explicit Client(quint16 port)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        EXPECT_TRUE(socket.waitForConnected(2000)) << qPrintable(socket.errorString());
    }

    void send(const QByteArray& bytes)
    {
        socket.write(bytes);
        socket.waitForBytesWritten(1000);
    }

    // Stops when the bytes end with the awaited text, when the time is spent, or when no more data
    // comes; arrivals counts the reads, so a reply read in one go adds 1. The wait is at least 1
    // ms, so it never becomes an unbounded wait of 0.
    QByteArray readUntil(const QByteArray& end, int ms = 3000)
    {
        QByteArray got;
        QElapsedTimer timer;
        timer.start();
        while (!got.endsWith(end) && timer.elapsed() < ms) {
            const int left = int(std::max<qint64>(1, ms - timer.elapsed()));
            if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(left))
                break;
            got += socket.readAll();
            ++arrivals;
        }
        return got;
    }

    QByteArray exchange(const QByteArray& command, const QByteArray& end)
    {
        send(command);
        return readUntil(end);
    }
};

struct AnvizSimulatorTest : ::testing::Test {
    AnvizSimulator unit;
    quint16 port = 0;

    void SetUp() override
    {
        // The tests below rely on five staff, the first with id 1001, and three new attendance
        // records.
        unit.generate(5, 2, 3, 7);
        const auto bound = unit.start();
        ASSERT_TRUE(bound) << qPrintable(bound.error());
        port = *bound;
    }
};

} // namespace

TEST_F(AnvizSimulatorTest, AnswersOverTcpAndLogsTheCommands)
{
    EXPECT_NE(port, 0);
    Client client(port);
    const QByteArray staff = client.exchange("(ID,ygdata)", "(cmd,ygdataend,ok)\r\n");
    EXPECT_TRUE(staff.startsWith("(ygdata,1001,Staff 1001,")) << staff.constData();
    EXPECT_TRUE(staff.endsWith("(cmd,ygdata,ok,5)\r\n(cmd,ygdataend,ok)\r\n")) << staff.constData();
    const QByteArray records = client.exchange("( ID,kqnewdata)", "(cmd,kqdataend,ok)\r\n");
    // Handing out the new records marks each of them delivered in the simulator.
    EXPECT_EQ(records.count("(kqdata,"), 3);
    for (const AnvizRecord& r : unit.records())
        EXPECT_TRUE(r.delivered);
    EXPECT_EQ(unit.commandLog(), (QList<QByteArray>{"(ID,ygdata)", "( ID,kqnewdata)"}));
}

TEST_F(AnvizSimulatorTest, BytewiseRepliesArriveInPieces)
{
    unit.addFault(fault("bytewise@software"));
    Client client(port);
    EXPECT_EQ(client.exchange("(ID,software)", ")\r\n"), "(software,T50-V2.17)\r\n");
    // Each read that came back adds one arrival, so more than three shows the reply was split
    // across reads.
    EXPECT_GT(client.arrivals, 3) << "the reply came in one piece";
}

TEST_F(AnvizSimulatorTest, CloseFaultClosesWithoutAReply)
{
    unit.addFault(fault("close@ygdelall#1"));
    {
        Client client(port);
        client.send("(ID,ygdelall)");
        // The socket may already be unconnected when this is checked, so the wait is made only
        // when it is not.
        const bool closed = client.socket.state() == QAbstractSocket::UnconnectedState
            || client.socket.waitForDisconnected(2000);
        EXPECT_TRUE(closed);
        EXPECT_EQ(client.socket.readAll(), "");
    }
    // The fault acts on the first ygdelall only: the closed connection left the staff untouched,
    // while the same command on a new connection succeeds.
    EXPECT_EQ(unit.staff().size(), 5) << "the command was not carried out";
    Client again(port);
    EXPECT_EQ(again.exchange("(ID,ygdelall)", "\r\n"), "(cmd,ygdelall,ok)\r\n");
    EXPECT_TRUE(unit.staff().isEmpty());
}

TEST_F(AnvizSimulatorTest, TemplateDownloadGathersPiecesFromTheWire)
{
    const QByteArray sent = generateAnvizTemplate(99, 338);
    Client client(port);
    ASSERT_EQ(client.exchange("(ID,sendtemplet,1004,1)", "\r\n"), "(cmd,sendtemplet,ready)\r\n");
    client.send(sent.left(150));
    // The pause makes the two halves arrive as separate reads, which the simulator must join into
    // one template.
    QThread::msleep(30);
    client.send(sent.mid(150));
    EXPECT_EQ(client.readUntil("\r\n"), "(cmd,sendtemplet,ok)\r\n");
    EXPECT_EQ(unit.staff()["1004"].templates[1], sent);
}

TEST_F(AnvizSimulatorTest, EnrolledTemplatesWithCrlfComeWhole)
{
    unit.addFault(fault("crlf"));
    const AnvizStaff made = unit.enrol("2002", "Eli", "12", 1, 4);
    ASSERT_TRUE(made.templates[0].contains("\r\n"));
    EXPECT_EQ(unit.staff()["2002"].templates, made.templates);
    Client client(port);
    const QByteArray start = "(cmd,gettemplet,start)\r\n";
    // Because the template holds CR LF, the read ends at the template's last 8 bytes rather than
    // at a line end.
    EXPECT_EQ(client.exchange("(ID,gettemplet,2002,1)", made.templates[1].right(8)), start + made.templates[1]);
}

TEST_F(AnvizSimulatorTest, SlowTemplateComesAfterThePause)
{
    unit.addFault(fault("slowtemplate=300@gettemplet"));
    const QByteArray stored = unit.staff()["1001"].templates[0];
    Client client(port);
    QElapsedTimer timer;
    timer.start();
    client.send("(ID,gettemplet,1001,0)");
    EXPECT_EQ(client.readUntil("\r\n"), "(cmd,gettemplet,start)\r\n");
    // The start line comes at once, while the template follows only after the 300 ms fault pause;
    // 290 leaves room for timer slack.
    EXPECT_LT(timer.elapsed(), 250);
    const QByteArray bytes = client.readUntil(stored.right(8));
    EXPECT_EQ(bytes, stored);
    EXPECT_GE(timer.elapsed(), 290);
}

TEST_F(AnvizSimulatorTest, RealTimeUnitPushesNewRecords)
{
    Client client(port);
    client.exchange("(ID,kqnewdata)", "(cmd,kqdataend,ok)\r\n");
    // Not yet in real-time mode: nothing is pushed.
    unit.addRecord("1002");
    // Before RealTimeMode, the new record is not sent unasked.
    EXPECT_FALSE(client.socket.waitForReadyRead(200));
    ASSERT_EQ(client.exchange("(ID,anviz,B)", "\r\n"), "(cmd,anviz,ok)\r\n");
    const AnvizRecord made = unit.addRecord("1003");
    EXPECT_EQ(client.readUntil("\r\n"), anvizRecordLine(made));
    // Both stay new until kqnewdata delivers them.
    const QByteArray next = client.exchange("(ID,kqnewdata)", "(cmd,kqdataend,ok)\r\n");
    // A pushed record still counts as new, so the next kqnewdata returns both the record added
    // before and the one added after the switch.
    EXPECT_EQ(next.count("(kqdata,"), 2) << next.constData();
    EXPECT_TRUE(next.contains(anvizRecordLine(made)));
}

// The tool keeps staff, templates, delivered marks and settings in its state
// file across a stop (SIGTERM) and a start.
TEST(AnvizSimulatorTool, StateFileSurvivesARestart)
{
    QTemporaryDir dir;
    const QString state = dir.filePath("unit.state");
    auto startTool = [&](QProcess& tool) -> quint16 {
        tool.start(UNITSIM_TOOL, {"anviz", "--listen", "127.0.0.1:0", "--staff", "4", "--enrolled", "1", "--records", "6",
                                  "--state", state});
        if (!tool.waitForStarted(5000) || !tool.waitForReadyRead(5000))
            return 0;
        const QByteArray line = tool.readLine();
        const qsizetype at = line.indexOf("127.0.0.1:");
        return at < 0 ? 0 : quint16(line.mid(at + 10).split(' ').first().toInt());
    };
    QProcess first;
    const quint16 port = startTool(first);
    ASSERT_NE(port, 0) << first.readAllStandardError().constData();
    QByteArray sent = generateAnvizTemplate(3, 338);
    {
        Client client(port);
        EXPECT_EQ(client.exchange("(ID,kqnewdata)", "(cmd,kqdataend,ok)\r\n").count("(kqdata,"), 6);
        EXPECT_EQ(client.exchange("(ID,ygadd,2001,Dana,42,1,0)", "\r\n"), "(cmd,ygadd,ok)\r\n");
        EXPECT_EQ(client.exchange("(ID,sendtemplet,2001,0)", "\r\n"), "(cmd,sendtemplet,ready)\r\n");
        EXPECT_EQ(client.exchange(sent, "\r\n"), "(cmd,sendtemplet,ok)\r\n");
        EXPECT_EQ(client.exchange("(ID,setlockdelay,9)", "\r\n"), "(cmd,setlockdelay,ok)\r\n");
    }
    // On Unix, terminate sends SIGTERM, and exit code 0 shows the tool shut down in order and
    // wrote its state.
    first.terminate();
    ASSERT_TRUE(first.waitForFinished(5000));
    EXPECT_EQ(first.exitCode(), 0);

    QProcess second;
    const quint16 again = startTool(second);
    ASSERT_NE(again, 0) << second.readAllStandardError().constData();
    {
        Client client(again);
        // Only the end marker comes back: the six records were delivered before the restart and
        // stay delivered.
        EXPECT_EQ(client.exchange("(ID,kqnewdata)", "(cmd,kqdataend,ok)\r\n"), "(cmd,kqdataend,ok)\r\n")
            << "records delivered before the restart came again";
        EXPECT_TRUE(client.exchange("(ID,ygdata)", "(cmd,ygdataend,ok)\r\n").contains("(ygdata,2001,Dana,42,01)\r\n"));
        EXPECT_EQ(client.exchange("(ID,gettemplet,2001,0)", sent.right(8)), "(cmd,gettemplet,start)\r\n" + sent);
        EXPECT_EQ(client.exchange("(ID,getlockdelay)", "\r\n"), "(cmd,getlockdelay,ok,9)\r\n");
    }
    second.terminate();
    EXPECT_TRUE(second.waitForFinished(5000));
}
