#pragma once

#include "app/Clock.h"
#include "app/EventPump.h"

#include <functional>
#include <vector>

namespace pendrel::testing {

// A clock the test sets and moves.
class FakeClock final : public Clock {
public:
    explicit FakeClock(DateTime start = DateTime::fromDateAndTime(2024, 3, 5, 9, 0).value()) : m_now(start) {}
    DateTime now() const override { return m_now; }
    void set(DateTime value) { m_now = value; }
    void advanceMinutes(double minutes) { m_now = m_now.addMinutes(minutes); }

private:
    DateTime m_now;
};

// Counts the points where pending events would run and runs what the test
// scripted for them, so re-entry can be tested without an event loop.
class ScriptedEventPump final : public EventPump {
public:
    void pumpEvents() override
    {
        ++pumps;
        if (m_running)
            return; // no nested scripts
        m_running = true;
        auto pending = std::move(m_scripts);
        m_scripts.clear();
        for (auto& script : pending)
            script();
        m_running = false;
    }
    // Waits take no time; they are counted, and a clock given to the pump moves on by them.
    void wait(int ms) override
    {
        waitedMs += ms;
        if (clock)
            clock->advanceMinutes(ms / 60000.0);
        pumpEvents();
    }
    void sleep(int ms) override
    {
        waitedMs += ms;
        if (clock)
            clock->advanceMinutes(ms / 60000.0);
    }
    void onNextPump(std::function<void()> script) { m_scripts.push_back(std::move(script)); }
    int pumps = 0;
    long long waitedMs = 0;
    FakeClock* clock = nullptr;

private:
    std::vector<std::function<void()>> m_scripts;
    bool m_running = false;
};

} // namespace pendrel::testing
