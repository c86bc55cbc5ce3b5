#pragma once

#include <QString>
#include <functional>
#include <memory>

namespace pendrel {

// One of the scheduler's timers. Production timers are QTimers; tests use
// timers that fire as a test clock moves, so days pass in milliseconds.
class Timer {
public:
    virtual ~Timer() = default;
    virtual void setInterval(int ms) = 0;
    virtual int interval() const = 0;
    virtual void setEnabled(bool enabled) = 0;
    virtual bool isEnabled() const = 0;
    std::function<void()> onTimeout;
};

class TimerFactory {
public:
    virtual ~TimerFactory() = default;
    virtual std::unique_ptr<Timer> create(const QString& name) = 0;
};

// Timers of the calling thread's Qt event loop.
class QtTimerFactory final : public TimerFactory {
public:
    std::unique_ptr<Timer> create(const QString& name) override;
};

} // namespace pendrel
