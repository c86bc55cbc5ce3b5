#include "Timers.h"

#include <QTimer>

namespace pendrel {

namespace {

class QtTimer final : public Timer {
public:
    explicit QtTimer(const QString& name)
    {
        m_timer.setObjectName(name);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (onTimeout)
                onTimeout();
        });
    }
    void setInterval(int ms) override { m_timer.setInterval(ms); }
    int interval() const override { return m_timer.interval(); }
    void setEnabled(bool enabled) override
    {
        if (enabled && !m_timer.isActive())
            m_timer.start();
        else if (!enabled)
            m_timer.stop();
    }
    bool isEnabled() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};

} // namespace

std::unique_ptr<Timer> QtTimerFactory::create(const QString& name) { return std::make_unique<QtTimer>(name); }

} // namespace pendrel
