#pragma once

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

signals:
    void received(int signalNumber);

private:
    void readSignal();
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace pendrel
