/*
 * Sends the service manager's notify datagrams from the server. The socket is opened lazily on the
 * first send and kept until destruction. ready() starts a coarse timer that sends WATCHDOG=1 every
 * pingInterval(). Only the first failed send emits sendFailed; failure() always holds the latest
 * text.
 */
#include "ServiceNotifier.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace pendrel {

ServiceNotifier::ServiceNotifier(QString socketName, std::chrono::microseconds watchdogInterval, QObject* parent)
    : QObject(parent), m_socketName(std::move(socketName)), m_watchdogInterval(watchdogInterval)
{
    m_pings.setTimerType(Qt::CoarseTimer);
    connect(&m_pings, &QTimer::timeout, this, [this] { send("WATCHDOG=1"); });
}

ServiceNotifier::~ServiceNotifier()
{
    if (m_socket >= 0)
        ::close(m_socket);
}

std::chrono::milliseconds ServiceNotifier::pingInterval() const
{
    const auto half = std::chrono::duration_cast<std::chrono::milliseconds>(m_watchdogInterval / 2);
    // Half the watchdog interval, but never zero while a watchdog is set. For example, 30 s gives
    // 15000 ms, while 1 µs halves to 0 ms and becomes 1 ms so the timer still fires.
    return half.count() > 0 || m_watchdogInterval.count() == 0 ? half : std::chrono::milliseconds(1);
}

void ServiceNotifier::ready()
{
    if (!active())
        return;
    send("READY=1");
    if (m_watchdogInterval.count() > 0) {
        m_pings.start(pingInterval());
        // The first ping goes out at once rather than after a full interval.
        send("WATCHDOG=1");
    }
}

void ServiceNotifier::stopping()
{
    if (!active() || m_stopping)
        return;
    m_stopping = true;
    send("STOPPING=1");
}

bool ServiceNotifier::send(const QByteArray& state)
{
    if (!active())
        return true;
    const QByteArray name = m_socketName.toLocal8Bit();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The name must leave room for the terminating zero that the zero-initialised address
    // supplies.
    if (name.size() >= qsizetype(sizeof(address.sun_path))) {
        m_failure = QStringLiteral("the notify socket name %1 is too long").arg(m_socketName);
    } else {
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        if (name.startsWith('@'))
            address.sun_path[0] = '\0'; // abstract: the name is the bytes after the zero, no terminator
        // A path name's length counts its terminating zero; an abstract name's does not.
        const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + size_t(name.size()) + (name.startsWith('@') ? 0 : 1));
        if (m_socket < 0)
            m_socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (m_socket >= 0 &&
            ::sendto(m_socket, state.constData(), size_t(state.size()), MSG_NOSIGNAL,
                     reinterpret_cast<const sockaddr*>(&address), length) == state.size())
            return true;
        m_failure = QStringLiteral("cannot tell the service manager %1 through %2: %3")
                        .arg(QString::fromLatin1(state), m_socketName, QString::fromLocal8Bit(std::strerror(errno)));
    }
    // Later failures only update m_failure, so a hung socket does not flood the signal.
    if (!m_reported) {
        m_reported = true;
        emit sendFailed(m_failure);
    }
    return false;
}

} // namespace pendrel
