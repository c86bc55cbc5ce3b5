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

// Timers of the calling thread's Qt event loop. With a speed above 1 (tests
// that run the server faster than real time) they fire that many times as
// often; a timer still reports the interval it was given, so the scheduler
// compares the periods of its settings as at real speed.
class QtTimerFactory final : public TimerFactory {
public:
    explicit QtTimerFactory(double speed = 1.0) : m_speed(speed) {}
    std::unique_ptr<Timer> create(const QString& name) override;

private:
    double m_speed;
};

} // namespace pendrel
