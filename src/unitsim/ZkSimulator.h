#pragma once

#include "app/Result.h"
#include "zk/ZkRecords.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QPair>
#include <QString>
#include <memory>
#include <optional>

class QThread;

// A ZK unit on 127.0.0.1 for the tests and the demo: users, templates, an
// attendance log, a clock, a comm key, the firmware families' record
// layouts, a log of every command it was sent, and scheduled faults.
namespace pendrel::unitsim {

struct ZkProfile {
    QString name = QStringLiteral("tft");
    bool tcp = true;
    bool udp = true;
    zk::UserLayout userLayout = zk::UserLayout::Entry72;
    zk::AttendanceLayout attendanceLayout = zk::AttendanceLayout::Record40;
    bool bulkRead = true;       // answers CMD_DATA_WRRQ; otherwise only the direct read
    bool strictChecksum = false; // a request with a wrong checksum gets no answer
    std::optional<quint32> commKey;
    // Reads (chunks, the direct log and template reads) of at most this many
    // bytes are answered with one CMD_DATA packet and nothing else, as units
    // answer a short last chunk. 0: always PREPARE_DATA, DATA, ACK_OK.
    int directDataBytes = 0;
    // The shorter forms some firmware sends: a PREPARE_DATA of the size alone
    // (4 bytes) and a buffered-read ACK_OK of a zero byte and the size (5
    // bytes), instead of the 8 and 13 bytes of the published captures.
    bool shortForms = false;
    int floodMs = 0; // every command but CONNECT answered by data without end (see ZkFault::Kind::Flood)

    // "tft", "bw16", "old8a", "old8b", "b49", "tcponly", "udponly", "nobulk",
    // "strict", "flood"; "commkey=K", "directdata=N" and "short" may follow any
    // of them after a comma.
    static Result<ZkProfile> parse(const QString& text);
};

struct ZkFault {
    enum class Kind {
        Drop, Delay, Split, Coalesce, Truncate, BadSum, Stale, Event, Code, SizeLie, UdpLoss, Bandwidth, Prepare,
        Reset,
        // PREPARE_DATA announcing FloodAnnouncedBytes, then a DATA packet of
        // 1024 bytes every value ms (50 when 0), all with the request's reply
        // id, until the next request or the end of the connection. Without a
        // command it applies to every command but CONNECT.
        Flood
    };
    static constexpr quint32 FloodAnnouncedBytes = 1024 * 1024;
    Kind kind = Kind::Drop;
    int command = 0; // 0: every command
    int nth = 0;     // 0: every occurrence; else only the nth request of that command
    qint64 value = 0; // ms, bytes, bytes/s, reply code, or per mille for udploss
    // "drop@1504#2", "delay=3000@201", "split=1", "udploss=100" (per mille),
    // "code=65535@1503", "reset=20000@1504", "flood=50".
    static Result<ZkFault> parse(const QString& text);
};

struct ZkCommand {
    quint16 command = 0;
    quint16 replyId = 0;
    int dataLength = 0;
    quint16 replyCode = 0; // 0: not answered
    bool udp = false;
};

// What the unit holds.
struct ZkUnitData {
    QList<zk::UserEntry> users;
    QMap<QPair<quint16, quint8>, zk::TemplateEntry> templates;
    QList<zk::AttendanceRecord> log;
    qint64 clockOffsetSecs = 0; // against the host clock
    QMap<QByteArray, QByteArray> options;
    quint32 userCapacity = 10000, templateCapacity = 10000, recordCapacity = 500000;
};

// N attendance records for the users from a seed, times rising from
// 2023-01-02 by a few minutes each; users get uids 1..userCount and ids
// "1000"... The same seed gives the same records.
void generateUnitData(ZkUnitData& data, int userCount, int recordCount, quint32 seed);
// Enrols templates for the first userCount users of the unit: fingers 0 to
// fingerCount - 1, each of `bytes` bytes drawn from a seed (the same seed
// gives the same bytes). Returns how many templates it enrolled.
int enrolTemplates(ZkUnitData& data, int userCount, int fingerCount, quint32 seed, int bytes = 512);

class ZkSimulatorWorker;

class ZkSimulator {
public:
    explicit ZkSimulator(ZkProfile profile = {});
    ~ZkSimulator();
    ZkSimulator(const ZkSimulator&) = delete;
    ZkSimulator& operator=(const ZkSimulator&) = delete;

    // Listens on 127.0.0.1 (TCP and UDP on the same port, as the profile
    // allows) from a thread of its own. Port 0 picks a free one.
    Result<quint16> start(quint16 port = 0);
    void stop();
    quint16 port() const { return m_port; }

    // Set up before a session; read back for assertions.
    void setData(ZkUnitData data);
    ZkUnitData data() const;
    void addFault(const ZkFault& fault);
    void clearFaults();
    QList<ZkCommand> commandLog() const;
    QList<quint16> commandCodes() const;
    void clearCommandLog();
    bool disabled() const;
    bool sessionOpen() const;
    int sessionsOpened() const;
    const ZkProfile& profile() const { return m_profile; }

    // The state the worker thread and the getters share (ZkSimulatorWorker.h).
    struct Shared;

private:
    ZkProfile m_profile;
    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<QThread> m_thread;
    ZkSimulatorWorker* m_worker = nullptr;
    quint16 m_port = 0;
};

} // namespace pendrel::unitsim
