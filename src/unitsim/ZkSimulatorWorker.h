#pragma once

#include "ZkSimulator.h"

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QRandomGenerator>
#include <functional>
#include <memory>

class QTcpServer;
class QTimer;
class QTcpSocket;
class QUdpSocket;

namespace pendrel::unitsim {

// The unit's state, shared between the worker thread and the test's getters.
struct ZkSimulator::Shared {
    QMutex mutex;
    ZkProfile profile;
    ZkUnitData data;
    QList<ZkFault> faults;
    QHash<int, int> counts; // requests seen per command
    QList<ZkCommand> log;
    bool disabled = false;
    bool sessionOpen = false;
    bool authenticated = false;
    quint16 sessionId = 0;
    int sessionsOpened = 0;
    QByteArray download;     // the buffer prepared by CMD_DATA_WRRQ
    QByteArray upload;       // bytes sent with CMD_DATA
    qint64 uploadExpected = -1;
    QRandomGenerator random{4370};
};

// How one answer goes on the wire, after the faults that apply to it.
struct ZkResponse {
    QList<QByteArray> packets; // payloads, in order
    QList<bool> isData;        // DATA packets (the ones UDP loss may drop)
    bool drop = false;
    int delayMs = 0;
    int splitSize = 0;
    bool coalesce = false;
    qint64 cutAfter = -1; // bytes written before the connection closes
    qint64 bandwidth = 0;
    int lossPerMille = 0;
    int floodMs = 0;        // after the packets, floodPacket every floodMs without end
    QByteArray floodPacket;
};

// Answers requests and serves them over TCP and UDP, in its own thread.
class ZkSimulatorWorker : public QObject {
    Q_OBJECT
public:
    explicit ZkSimulatorWorker(std::shared_ptr<ZkSimulator::Shared> shared) : m_shared(std::move(shared)) {}
    quint16 listen(quint16 port, QString* error);
    void close();

    // The unit's answer to one request payload.
    static ZkResponse respond(ZkSimulator::Shared& s, const QByteArray& payload, bool udp);
    // The TCP writes of an answer: one frame each, or one write under coalesce.
    static QList<QByteArray> tcpWrites(const ZkResponse& response);

private:
    void acceptConnection();
    void readTcp(QTcpSocket* socket);
    void readUdp();
    void writeTcp(QTcpSocket* socket, const ZkResponse& response);
    void writeUdp(const QHostAddress& to, quint16 port, const ZkResponse& response);
    // Ends the flood of an earlier request; starts the response's own.
    void flood(QObject* owner, QTimer*& timer, const ZkResponse& response, std::function<void(const QByteArray&)> write);

    std::shared_ptr<ZkSimulator::Shared> m_shared;
    QTcpServer* m_server = nullptr;
    QUdpSocket* m_udp = nullptr;
    QHash<QTcpSocket*, std::shared_ptr<zk::TcpFrameReader>> m_readers;
    QHash<QTcpSocket*, QTimer*> m_tcpFloods;
    QTimer* m_udpFlood = nullptr;
};

} // namespace pendrel::unitsim
