/*
 * Drives Timer objects from a FakeClock instead of real time. create() hands out VirtualTimer
 * instances and keeps raw pointers to them, and each timer drops its pointer in its destructor.
 * advanceTo() repeatedly picks the enabled timer with the earliest due time up to the target, sets
 * the clock to that moment, moves its due time on by one interval and calls onTimeout. Due times
 * are whole milliseconds rounded from the clock's day count, so timers are ordered exactly.
 */
#pragma once

#include "FakeClock.h"
#include "app/Timers.h"

#include <QString>
#include <algorithm>
#include <cmath>
#include <vector>

namespace pendrel::testing {

// Timers that fire as a test moves a FakeClock: advanceTo() runs every
// timeout that falls due on the way, in time order, setting the clock to the
// moment of each. Days pass in milliseconds and nothing sleeps.
class VirtualTimers final : public TimerFactory {
public:
    explicit VirtualTimers(FakeClock& clock) : m_clock(clock) {}

    class VirtualTimer final : public Timer {
    public:
        VirtualTimer(VirtualTimers& owner, QString name) : m_owner(owner), name(std::move(name)) {}
        ~VirtualTimer() override { m_owner.forget(this); }
        // A running timer restarts its countdown from now with the new interval; a stopped one
        // only keeps the interval, and its due time is set when it is enabled.
        void setInterval(int ms) override
        {
            m_interval = ms;
            if (m_enabled)
                due = m_owner.nowMs() + ms;
        }
        int interval() const override { return m_interval; }
        // Only a change from off to on sets the due time, so enabling a timer that is already
        // running keeps its schedule; disabling leaves due as it is, but advanceTo skips disabled
        // timers.
        void setEnabled(bool enabled) override
        {
            if (enabled && !m_enabled)
                due = m_owner.nowMs() + m_interval;
            m_enabled = enabled;
        }
        bool isEnabled() const override { return m_enabled; }

        VirtualTimers& m_owner;
        QString name;
        qint64 due = 0; // milliseconds since 30/12/1899, exact
        int fired = 0;

    private:
        int m_interval = 0;
        bool m_enabled = false;
    };

    // The caller owns the timer and the factory keeps only a raw pointer. Because the destructor
    // calls back into m_owner, no timer may outlive this factory.
    std::unique_ptr<Timer> create(const QString& name) override
    {
        auto timer = std::make_unique<VirtualTimer>(*this, name);
        m_timers.push_back(timer.get());
        return timer;
    }

    // Scans again after each timeout because a callback may start, stop, re-time or destroy
    // timers. On a tie, the timer created earliest wins, because of the strict <. Example: a 60000
    // ms timer started now and advanced by 3 minutes fires three times, with the clock at +1, +2
    // and +3 minutes. A timer with interval 0 never fires. The clock always ends at targetTime.
    void advanceTo(DateTime targetTime)
    {
        const qint64 target = toMs(targetTime);
        for (;;) {
            VirtualTimer* next = nullptr;
            for (VirtualTimer* t : m_timers) {
                if (t->isEnabled() && t->interval() > 0 && t->due <= target && (!next || t->due < next->due))
                    next = t;
            }
            if (!next)
                break;
            // The callback sees the clock at the exact due moment, not at the target.
            m_clock.set(DateTime::fromDays(double(next->due) / DateTime::MsecsPerDay));
            next->due += next->interval();
            ++next->fired;
            if (next->onTimeout)
                next->onTimeout();
        }
        m_clock.set(targetTime);
    }
    void advanceMinutes(double minutes) { advanceTo(m_clock.now().addMinutes(minutes)); }

    VirtualTimer* find(const QString& name) const
    {
        for (VirtualTimer* t : m_timers) {
            if (t->name == name)
                return t;
        }
        return nullptr;
    }

private:
    // Rounding to the nearest millisecond makes day fractions that binary cannot hold exactly
    // convert to the same integer.
    static qint64 toMs(DateTime t) { return std::llround(t.days() * double(DateTime::MsecsPerDay)); }
    qint64 nowMs() const { return toMs(m_clock.now()); }
    void forget(VirtualTimer* timer) { m_timers.erase(std::remove(m_timers.begin(), m_timers.end(), timer), m_timers.end()); }
    FakeClock& m_clock;
    std::vector<VirtualTimer*> m_timers;
};

} // namespace pendrel::testing
