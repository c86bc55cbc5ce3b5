#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>

namespace pendrel {

// Tells the service manager how the server is doing, in its notify protocol:
// datagrams of "KEY=VALUE" lines sent to a unix socket (a name starting with
// '@' is an abstract socket). READY=1 once the server has started, WATCHDOG=1
// every half watchdog interval from a timer on the event loop (a loop that
// hangs stops the pings, and the service manager restarts the server),
// STOPPING=1 when it begins to shut down.
class ServiceNotifier : public QObject {
    Q_OBJECT
public:
    // An empty socket name: no service manager listens, nothing is sent.
    // A zero watchdog interval: no pings.
    ServiceNotifier(QString socketName, std::chrono::microseconds watchdogInterval, QObject* parent = nullptr);
    ~ServiceNotifier() override;

    bool active() const { return !m_socketName.isEmpty(); }
    // Sends READY=1 and starts the pings.
    void ready();
    // Sends STOPPING=1, once. The pings go on until the process ends: a
    // shut-down that hangs is caught as well.
    void stopping();
    std::chrono::milliseconds pingInterval() const;

    // Sends one datagram; false with failure() set when it could not be sent.
    bool send(const QByteArray& state);
    QString failure() const { return m_failure; }

signals:
    // The first datagram that could not be sent (later ones are not reported again).
    void sendFailed(const QString& text);

private:
    QString m_socketName;
    std::chrono::microseconds m_watchdogInterval;
    QTimer m_pings;
    int m_socket = -1;
    bool m_stopping = false;
    bool m_reported = false;
    QString m_failure;
};

} // namespace pendrel
