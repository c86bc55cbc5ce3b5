/*
 * Adapts a QTimer to the Timer interface: the factory hands each timer its speed, setInterval
 * divides the requested period by it, and timeouts are forwarded to onTimeout when one is set.
 */
#include "Timers.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

namespace pendrel {

namespace {

class QtTimer final : public Timer {
public:
    QtTimer(const QString& name, double speed) : m_speed(speed)
    {
        m_timer.setObjectName(name);
        if (speed != 1.0)
            m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (onTimeout)
                onTimeout();
        });
    }
    void setInterval(int ms) override
    {
        m_interval = ms;
        // At speed 60 a 60000 ms interval fires every 1000 ms, never below 1 ms, while interval()
        // still reports 60000.
        m_timer.setInterval(std::max(1, int(std::lround(ms / m_speed))));
    }
    int interval() const override { return m_interval; }
    void setEnabled(bool enabled) override
    {
        // An active timer is left running, so enabling it twice keeps its phase.
        if (enabled && !m_timer.isActive())
            m_timer.start();
        else if (!enabled)
            m_timer.stop();
    }
    bool isEnabled() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
    double m_speed;
    int m_interval = 0;
};

} // namespace

std::unique_ptr<Timer> QtTimerFactory::create(const QString& name) { return std::make_unique<QtTimer>(name, m_speed); }

} // namespace pendrel
