#pragma once

#include <QList>
#include <QObject>
#include <initializer_list>

class QSocketNotifier;

namespace pendrel {

// Turns SIGTERM, SIGINT and the like into a Qt signal on the event loop, so
// a shut-down requested by the system runs like one chosen from the menu.
class UnixSignals : public QObject {
    Q_OBJECT
public:
    explicit UnixSignals(std::initializer_list<int> signalNumbers, QObject* parent = nullptr);
    ~UnixSignals() override;
    // Takes the signals back. The embedded database engine installs handlers
    // of its own when it starts (it would shut its connections down on
    // SIGTERM, under the server's feet); call this once it has started.
    void reinstall();

signals:
    void received(int signalNumber);

private:
    void readSignal();
    QList<int> m_signals;
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace pendrel
