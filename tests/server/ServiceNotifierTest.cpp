// The messages the server sends the service manager, received on a datagram
// socket of the test's own.

#include "server/ServiceNotifier.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace pendrel {
namespace {

using namespace std::chrono_literals;

// A service manager's notify socket: an abstract datagram socket.
class FakeServiceManager {
public:
    FakeServiceManager()
        : m_name(QStringLiteral("@pendrel-notifier-test-%1-%2").arg(::getpid()).arg(++s_count))
    {
        m_socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = m_name.toLatin1();
        std::memcpy(address.sun_path + 1, name.constData() + 1, size_t(name.size() - 1));
        const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + size_t(name.size()));
        EXPECT_EQ(::bind(m_socket, reinterpret_cast<const sockaddr*>(&address), length), 0);
    }
    ~FakeServiceManager() { ::close(m_socket); }
    QString name() const { return m_name; }
    // The messages received since the last call.
    QStringList received()
    {
        QStringList messages;
        char buffer[4096];
        for (ssize_t n; (n = ::recv(m_socket, buffer, sizeof buffer, 0)) >= 0;)
            messages << QString::fromLatin1(buffer, qsizetype(n));
        return messages;
    }

private:
    static inline int s_count = 0;
    QString m_name;
    int m_socket = -1;
};

void runEventLoopFor(std::chrono::milliseconds time)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < time.count())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

TEST(ServiceNotifier, ReadyThenPingsFromTheEventLoopThenStopping)
{
    FakeServiceManager manager;
    ServiceNotifier notifier(manager.name(), 100ms);
    EXPECT_EQ(notifier.pingInterval(), 50ms);
    notifier.ready();
    runEventLoopFor(400ms);
    QStringList messages = manager.received();
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_EQ(messages.front(), QStringLiteral("READY=1"));
    EXPECT_GE(messages.count(QStringLiteral("WATCHDOG=1")), 5) << messages.join(u' ').toStdString();

    // A loop that hangs sends no pings, so the service manager restarts the server.
    std::this_thread::sleep_for(400ms);
    EXPECT_TRUE(manager.received().isEmpty());

    notifier.stopping();
    notifier.stopping();
    messages = manager.received();
    EXPECT_EQ(messages.count(QStringLiteral("STOPPING=1")), 1);
}

TEST(ServiceNotifier, NoWatchdogNoPings)
{
    FakeServiceManager manager;
    ServiceNotifier notifier(manager.name(), 0us);
    notifier.ready();
    runEventLoopFor(200ms);
    EXPECT_EQ(manager.received(), QStringList{QStringLiteral("READY=1")});
}

TEST(ServiceNotifier, ASocketNobodyListensOnIsReportedOnce)
{
    ServiceNotifier notifier(QStringLiteral("@pendrel-notifier-test-nobody-%1").arg(::getpid()), 20ms);
    QStringList reports;
    QObject::connect(&notifier, &ServiceNotifier::sendFailed, [&](const QString& text) { reports << text; });
    notifier.ready();
    runEventLoopFor(100ms);
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports.front().contains(QStringLiteral("cannot tell the service manager READY=1")))
        << reports.front().toStdString();
    EXPECT_FALSE(notifier.send("WATCHDOG=1"));
}

} // namespace
} // namespace pendrel
