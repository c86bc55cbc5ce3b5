/*
 * Drives one TCP conversation with a unit by polling, never blocking on the socket. Each wait runs
 * the calling thread's pending events, then drains the socket into two buffers (one raw, one
 * lowercased for marker matching) and hands each chunk to the received callback. OpenUnitLink
 * polls until the connected signal sets m_connected. Exchange sends a command, which clears both
 * buffers and starts the exchange deadline, then polls for its markers. UploadTemplate extends a
 * successful Exchange until a whole template block has arrived, and the stop callback cuts every
 * wait short.
 */
#include "AnvizLink.h"

#include "app/EventPump.h"
#include "app/MessageLog.h"

#include <QTcpSocket>
#include <QRegularExpression>
#include <QThread>

namespace pendrel::anviz {

namespace {

constexpr int ReadChunkBytes = 1024;
constexpr int SleepSliceMs = 5;
const QByteArray TemplateStartLine = "(cmd,gettemplet,start)";

// Refused, timed-out and unreachable connections count as network problems; any other socket error
// is logged as a plain error.
bool isNetworkProblem(int error)
{
    switch (QAbstractSocket::SocketError(error)) {
    case QAbstractSocket::ConnectionRefusedError:
    case QAbstractSocket::SocketTimeoutError:
    case QAbstractSocket::NetworkError:
        return true;
    default:
        return false;
    }
}

} // namespace

LinkTimings LinkTimings::scaled(double factor) const
{
    // Each wait is scaled, truncated and kept at least 1 ms: 50 ms scaled by 0.01 gives 0.5,
    // truncated to 0, raised to 1. The poll counts are copied unchanged, so exchangeLimitMs scales
    // along with the waits.
    const auto scale = [factor](int ms) { return qMax(1, int(ms * factor)); };
    LinkTimings result = *this;
    result.connectPollMs = scale(connectPollMs);
    result.firstWaitMs = scale(firstWaitMs);
    result.pollMs = scale(pollMs);
    result.templateIdleMs = scale(templateIdleMs);
    result.addressChangeWaitMs = scale(addressChangeWaitMs);
    return result;
}

QString ResultText(ExchangeResult result)
{
    switch (result) {
    case ExchangeResult::Successful: return QStringLiteral("Successful");
    case ExchangeResult::Error: return QStringLiteral("Error");
    // TimeOut leaves the switch, so any value outside the enum also reads as a time-out.
    case ExchangeResult::TimeOut: break;
    }
    return QStringLiteral("Time out Error");
}

UnitLink::UnitLink(EventPump& pump, MessageLog& messages, LinkTimings timings, quint16 port)
    : m_pump(pump), m_messages(messages), m_timings(timings), m_port(port)
{
}

UnitLink::~UnitLink()
{
    CloseUnitLink();
}

bool UnitLink::OpenUnitLink(const QString& address)
{
    // Pending events run before the old socket goes; CloseUnitLink then clears m_connected
    // whatever those events set.
    m_connected = false;
    m_pump.pumpEvents();
    CloseUnitLink();
    m_address = address;
    m_socket = std::make_unique<QTcpSocket>();
    QTcpSocket* socket = m_socket.get();
    // These signals are the only place m_connected turns true. CloseUnitLink disconnects them
    // before abort, so the abort's own signals reach neither the flags nor the log.
    QObject::connect(socket, &QTcpSocket::connected, socket, [this] {
        m_connected = true;
        m_status = QStringLiteral(" Connected");
    });
    QObject::connect(socket, &QTcpSocket::disconnected, socket, [this] {
        m_connected = false;
        m_status = QStringLiteral("Disconnected");
    });
    QObject::connect(socket, &QTcpSocket::errorOccurred, socket,
                     [this](QAbstractSocket::SocketError error) { logSocketError(error); });
    socket->connectToHost(address, m_port);
    // With the defaults, 201 polls of 50 ms give roughly 10 s. The loop ends early on a stop, or
    // when the socket has fallen back to UnconnectedState after an error that errorOccurred has
    // already logged.
    for (int poll = 0; poll < m_timings.connectPolls && !m_connected; ++poll) {
        if (stopping() || socket->state() == QAbstractSocket::UnconnectedState)
            break;
        waitFor(m_timings.connectPollMs);
    }
    // Only a connect still pending when the polls ran out is logged here, as a time-out; a refused
    // connect was logged by the signal, and a stop is not logged.
    if (!m_connected && socket->state() != QAbstractSocket::UnconnectedState && !stopping())
        logSocketError(QAbstractSocket::SocketTimeoutError);
    if (!m_connected)
        CloseUnitLink();
    return m_connected;
}

void UnitLink::CloseUnitLink()
{
    if (m_socket) {
        m_socket->disconnect();
        m_socket->abort();
        m_socket.reset();
        m_status = QStringLiteral("Disconnected");
    }
    m_connected = false;
}

void UnitLink::logSocketError(int error)
{
    m_messages.LogMessage((isNetworkProblem(error) ? QStringLiteral("network problem for unit ")
                                                   : QStringLiteral("Error for unit "))
                          + m_address);
}

void UnitLink::send(const QByteArray& bytes)
{
    // Each command starts with empty buffers, so markers are only matched against this command's
    // reply. The deadline is firstWaitMs plus polls times pollMs (500 + 301 × 50 = 15550 ms by
    // default) and bounds the template wait.
    m_received.clear();
    m_receivedLower.clear();
    m_exchangeLimit = QDeadlineTimer(m_timings.exchangeLimitMs());
    if (m_socket && m_connected) {
        m_socket->write(bytes);
        m_socket->flush();
    }
}

void UnitLink::drain()
{
    if (!m_socket)
        return;
    // Lowercasing keeps the length, so an offset found in one buffer is valid in the other.
    while (m_socket->bytesAvailable() > 0) {
        const QByteArray chunk = m_socket->read(ReadChunkBytes);
        if (chunk.isEmpty())
            break;
        m_received += chunk;
        m_receivedLower += chunk.toLower();
        if (received)
            received(chunk);
    }
}

void UnitLink::waitFor(int ms)
{
    // Sleeps in slices of at most 5 ms between rounds of pumping and draining, so data is read a
    // few ms after it arrives; a stop returns right after that round's drain.
    QDeadlineTimer deadline(ms);
    do {
        m_pump.pumpEvents();
        drain();
        if (stopping())
            return;
        const qint64 left = deadline.remainingTime();
        if (left <= 0)
            break;
        QThread::msleep(static_cast<unsigned long>(qMin<qint64>(left, SleepSliceMs)));
    } while (!deadline.hasExpired());
    drain();
}

void UnitLink::pause(int ms)
{
    waitFor(ms);
}

bool UnitLink::receivedContains(const QByteArray& marker) const
{
    return !marker.isEmpty() && m_receivedLower.contains(marker.toLower());
}

ExchangeResult UnitLink::resultOf(const Command& command) const
{
    if (receivedContains(command.errorMarker))
        return ExchangeResult::Error;
    if (receivedContains(command.okMarker))
        return ExchangeResult::Successful;
    return ExchangeResult::TimeOut;
}

bool UnitLink::closedByUnit() const
{
    return !m_socket || m_socket->state() == QAbstractSocket::UnconnectedState;
}

ExchangeResult UnitLink::Exchange(const Command& command)
{
    // Nothing is sent on a closed link, and no answer can come on it.
    if (!m_connected) {
        m_received.clear();
        m_receivedLower.clear();
        return ExchangeResult::TimeOut;
    }
    send(command.text);
    waitFor(m_timings.firstWaitMs);
    if (command.okMarker.isEmpty())
        return ExchangeResult::Successful;
    // The success marker is checked before each poll. After each poll the loop stops on an error
    // marker or a socket the unit closed. resultOf ranks the error marker first, so a reply with
    // both markers is Error.
    for (int poll = 0; poll < m_timings.polls && !stopping(); ++poll) {
        if (receivedContains(command.okMarker))
            break;
        waitFor(m_timings.pollMs);
        if (receivedContains(command.errorMarker) || closedByUnit())
            break;
    }
    return resultOf(command);
}

ExchangeResult UnitLink::UploadTemplate(const QString& id, int finger, QByteArray* bytes)
{
    bytes->clear();
    const ExchangeResult result = Exchange(GetTemplate(id, finger));
    if (result != ExchangeResult::Successful)
        return result;
    // The start line matches the success marker before the template's bytes
    // are all there: wait for the whole block, or until the unit falls silent.
    const qsizetype start = m_receivedLower.indexOf(TemplateStartLine);
    if (start < 0)
        return result;
    const auto templateFrom = [this, start] { return m_received.indexOf(TemplateFirstByte, start); };
    qsizetype seen = m_received.size();
    // idle restarts whenever more bytes arrive. The loop ends when the 338-byte block is complete,
    // the unit is silent for templateIdleMs, the exchange deadline passes, the link closes or a
    // stop is asked; each wait is capped at templateIdleMs so a silence is noticed in time.
    QDeadlineTimer idle(m_timings.templateIdleMs);
    while (!stopping() && !m_exchangeLimit.hasExpired() && !idle.hasExpired() && !closedByUnit()) {
        const qsizetype from = templateFrom();
        if (from >= 0 && m_received.size() - from >= TemplateSize)
            break;
        waitFor(qMin(m_timings.pollMs, m_timings.templateIdleMs));
        if (m_received.size() != seen) {
            seen = m_received.size();
            idle = QDeadlineTimer(m_timings.templateIdleMs);
        }
    }
    // Without its first byte, or cut short, it is no template: storing it
    // would send a broken template to every unit.
    const qsizetype from = templateFrom();
    if (from < 0 || m_received.size() - from < TemplateSize)
        return ExchangeResult::TimeOut;
    *bytes = m_received.mid(from);
    return ExchangeResult::Successful;
}

ExchangeResult UnitLink::DownloadTemplate(const QString& id, int finger, const QByteArray& bytes)
{
    // The bytes are sent only once the unit has accepted the announcement; otherwise the
    // announcement's result is returned.
    const ExchangeResult ready = Exchange(SendTemplate(id, finger));
    if (ready != ExchangeResult::Successful)
        return ready;
    return Exchange(TemplateBytes(bytes));
}

QString UnitLink::receiveText() const
{
    // Latin-1 maps each byte to one character, so no received byte is lost or rejected.
    return QString::fromLatin1(m_received);
}

QStringList UnitLink::receiveLines() const
{
    static const QRegularExpression lineEnds(QStringLiteral("[\r\n]+"));
    return receiveText().split(lineEnds, Qt::SkipEmptyParts);
}

} // namespace pendrel::anviz
