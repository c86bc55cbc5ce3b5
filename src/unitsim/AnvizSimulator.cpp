/*
 * Runs a simulated Anviz unit on a TCP server in a thread of its own, while the test's thread
 * edits and reads the same unit. AnvizSimulator owns a QThread and a worker moved onto it. start
 * and stop reach the worker through blocking queued calls, and addRecord posts a push to it
 * without waiting. The unit, its revision counter and the connection count live in Shared, which
 * both sides hold by shared_ptr and touch only under its mutex. Each socket has an AnvizSession;
 * bytes read go through anvizFeed under the lock, and the reply's chunks are written after the
 * lock is released.
 */
#include "AnvizSimulator.h"

#include <QHash>

#include <algorithm>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace pendrel::unitsim {

namespace {

// True when any fault set on the unit is of the crlf kind, whatever its command or occurrence
// filter; generate and enrol use it to decide whether templates carry CR LF.
bool hasCrlfFault(const AnvizUnit& unit)
{
    return std::any_of(unit.faults.cbegin(), unit.faults.cend(),
                       [](const AnvizFault& f) { return f.kind == AnvizFault::Kind::Crlf; });
}

} // namespace

// State shared by the test's thread and the worker's thread; every access to its members in this
// file holds mutex.
struct AnvizSimulator::Shared {
    QMutex mutex;
    AnvizUnit unit;
    // Counted once per accepted socket and never lowered, so it tells how many connections were
    // ever made.
    int connectionsOpened = 0;
};

// Serves the unit over TCP in the simulator's thread: each connection has
// its session; the unit's state is taken under the shared mutex, and the
// reply is written outside it, piece by piece with the pauses it asks for.
class AnvizSimulatorWorker : public QObject {
public:
    explicit AnvizSimulatorWorker(std::shared_ptr<AnvizSimulator::Shared> shared) : m_shared(std::move(shared)) {}

    // Runs in the worker's thread, so the server and its sockets belong to that thread. Returns
    // the bound port, or 0 after filling error; start reads 0 as failure, since a successful
    // listen reports the real port.
    quint16 listen(const QHostAddress& address, quint16 port, QString* error)
    {
        m_server = new QTcpServer(this);
        if (!m_server->listen(address, port)) {
            *error = QStringLiteral("TCP %1:%2: %3").arg(address.toString()).arg(port).arg(m_server->errorString());
            return 0;
        }
        connect(m_server, &QTcpServer::newConnection, this, [this] { accept(); });
        return m_server->serverPort();
    }

    // Drops every connection at once and forgets the sessions, then closes the server so no new
    // client is accepted.
    void close()
    {
        for (auto it = m_sessions.begin(); it != m_sessions.end(); ++it)
            it.key()->abort();
        m_sessions.clear();
        if (m_server)
            m_server->close();
    }

    // Writes the same bytes to every connected socket outside anvizFeed, so they arrive between
    // replies without touching any session's parse state.
    void push(const QByteArray& bytes)
    {
        for (auto it = m_sessions.begin(); it != m_sessions.end(); ++it)
            if (it.key()->state() == QAbstractSocket::ConnectedState) {
                it.key()->write(bytes);
                it.key()->flush();
            }
    }

private:
    // Loops until nextPendingConnection returns null, so no queued connection is left behind.
    // LowDelay turns off Nagle's delay, so small chunks such as bytewise one-byte pieces go out as
    // they are written.
    void accept()
    {
        while (QTcpSocket* socket = m_server->nextPendingConnection()) {
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            // A fresh session per socket: each client parses its own commands and template
            // uploads.
            m_sessions.insert(socket, {});
            {
                QMutexLocker lock(&m_shared->mutex);
                ++m_shared->connectionsOpened;
            }
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                // The session is removed before deleteLater, so a late readyRead finds no session
                // and returns.
                m_sessions.remove(socket);
                socket->deleteLater();
            });
        }
    }

    void read(QTcpSocket* socket)
    {
        // A socket already ended by a close reply may still deliver data; its session is gone, so
        // its bytes are ignored.
        if (!m_sessions.contains(socket))
            return;
        AnvizReply reply;
        {
            QMutexLocker lock(&m_shared->mutex);
            // Parsing and every change to the unit happen under the lock, so setData or generate
            // from the test's thread cannot interleave with a command.
            reply = anvizFeed(m_shared->unit, m_sessions[socket], socket->readAll(), QDateTime::currentDateTime());
        }
        // Writing happens without the lock, so the test's thread is not held up by pauses; the
        // sleep still blocks this worker thread, and every other connection waits with it.
        for (const AnvizChunk& chunk : std::as_const(reply.chunks)) {
            if (socket->state() != QAbstractSocket::ConnectedState)
                return; // the client has gone
            if (chunk.pauseMs > 0) {
                // Pushes the buffered earlier chunk onto the wire before sleeping, so the client
                // sees it, then the gap.
                socket->waitForBytesWritten(1000);
                QThread::msleep(static_cast<unsigned long>(chunk.pauseMs));
            }
            socket->write(chunk.bytes);
            socket->flush();
        }
        // The session is dropped first, so bytes arriving before the disconnect completes are
        // ignored by read.
        if (reply.close) {
            m_sessions.remove(socket);
            socket->disconnectFromHost();
        }
    }

    std::shared_ptr<AnvizSimulator::Shared> m_shared;
    QTcpServer* m_server = nullptr;
    QHash<QTcpSocket*, AnvizSession> m_sessions;
};

AnvizSimulator::AnvizSimulator() : m_shared(std::make_shared<Shared>()) {}

// Joins the thread before the members go; the worker holds its own reference to Shared.
AnvizSimulator::~AnvizSimulator()
{
    stop();
}

// A second start while running returns the port already bound and ignores the new address and
// port.
Result<quint16> AnvizSimulator::start(const QHostAddress& address, quint16 port)
{
    if (m_thread)
        return m_port;
    m_thread = std::make_unique<QThread>();
    m_worker = new AnvizSimulatorWorker(m_shared);
    m_worker->moveToThread(m_thread.get());
    // The worker is deleted from its own thread once the loop ends, so stop only drops the
    // pointer.
    QObject::connect(m_thread.get(), &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread->start();
    QString error;
    quint16 bound = 0;
    // Blocks until listen has run in the worker's thread; the lambda captures locals by reference,
    // which works only because the call waits.
    QMetaObject::invokeMethod(
        m_worker, [&] { bound = m_worker->listen(address, port, &error); }, Qt::BlockingQueuedConnection);
    // On failure the thread is torn down again, so a later start begins clean.
    if (bound == 0) {
        stop();
        return Result<quint16>::failure(error);
    }
    m_port = bound;
    return bound;
}

void AnvizSimulator::stop()
{
    if (!m_thread)
        return;
    // Closes the sockets from their own thread before the event loop quits.
    QMetaObject::invokeMethod(m_worker, [w = m_worker] { w->close(); }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    m_thread.reset();
    m_worker = nullptr;
}

// Replacing the data bumps revision, which the tool's state watch treats as a change to save;
// faults, counts and the command log stay as they are.
void AnvizSimulator::setData(AnvizUnitData data)
{
    QMutexLocker lock(&m_shared->mutex);
    m_shared->unit.data = std::move(data);
    ++m_shared->unit.revision;
}

AnvizUnitData AnvizSimulator::data() const
{
    QMutexLocker lock(&m_shared->mutex);
    return m_shared->unit.data;
}

// Regenerates staff, records and serial in place under the lock; the unit's other settings keep
// their values.
void AnvizSimulator::generate(int staff, int enrolled, int records, quint32 seed)
{
    QMutexLocker lock(&m_shared->mutex);
    AnvizUnit& unit = m_shared->unit;
    generateAnvizData(unit.data, staff, enrolled, records, seed, hasCrlfFault(unit));
    ++unit.revision;
}

AnvizStaff AnvizSimulator::enrol(const QByteArray& id, const QByteArray& name, const QByteArray& pin, int access,
                                 quint32 seed)
{
    QMutexLocker lock(&m_shared->mutex);
    AnvizUnit& unit = m_shared->unit;
    const bool crlf = hasCrlfFault(unit);
    // Seeds 2s and 2s+1 give each finger its own template, and enrolling with the same seed again
    // gives the same pair; the size is the unit's current templateSize.
    AnvizStaff st{id, name, pin, access,
                  {generateAnvizTemplate(seed * 2, unit.data.templateSize, crlf),
                   generateAnvizTemplate(seed * 2 + 1, unit.data.templateSize, crlf)}};
    // insert replaces an existing member with the same ID, templates included.
    unit.data.staff.insert(id, st);
    ++unit.revision;
    return st;
}

// The record takes the unit's clock (the current time plus clockOffsetSecs) and stays undelivered
// until a kqnewdata.
AnvizRecord AnvizSimulator::addRecord(const QByteArray& id)
{
    AnvizRecord record;
    bool push = false;
    {
        QMutexLocker lock(&m_shared->mutex);
        AnvizUnitData& d = m_shared->unit.data;
        record = anvizRecordAt(id, anvizUnitTime(d, QDateTime::currentDateTime()));
        d.records.append(record);
        ++m_shared->unit.revision;
        push = d.realTime;
    }
    // The line is built here and the push is queued to the worker without waiting; m_worker is
    // null while the simulator is not started, and then nothing is pushed.
    if (push && m_worker)
        QMetaObject::invokeMethod(m_worker, [w = m_worker, line = anvizRecordLine(record)] { w->push(line); });
    return record;
}

// Copies the whole data under the lock, then keeps one field.
QMap<QByteArray, AnvizStaff> AnvizSimulator::staff() const
{
    return data().staff;
}

QList<AnvizRecord> AnvizSimulator::records() const
{
    return data().records;
}

void AnvizSimulator::addFault(const AnvizFault& fault)
{
    QMutexLocker lock(&m_shared->mutex);
    m_shared->unit.faults.append(fault);
}

// Clearing counts restarts the occurrence numbers that #n faults are matched against.
void AnvizSimulator::clearFaults()
{
    QMutexLocker lock(&m_shared->mutex);
    m_shared->unit.faults.clear();
    m_shared->unit.counts.clear();
}

QList<QByteArray> AnvizSimulator::commandLog() const
{
    QMutexLocker lock(&m_shared->mutex);
    return m_shared->unit.commandLog;
}

void AnvizSimulator::clearCommandLog()
{
    QMutexLocker lock(&m_shared->mutex);
    m_shared->unit.commandLog.clear();
}

quint64 AnvizSimulator::revision() const
{
    QMutexLocker lock(&m_shared->mutex);
    return m_shared->unit.revision;
}

int AnvizSimulator::connectionsOpened() const
{
    QMutexLocker lock(&m_shared->mutex);
    return m_shared->connectionsOpened;
}

} // namespace pendrel::unitsim
