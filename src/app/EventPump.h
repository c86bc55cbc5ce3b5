#pragma once

namespace pendrel {

// The points where a long job lets pending events (timers, window requests)
// run, and the short waits of retries and device polls. Re-entry into the
// core happens here and nowhere else.
class EventPump {
public:
    virtual ~EventPump() = default;
    virtual void pumpEvents() = 0;
    // Waits about ms milliseconds while pending events keep running.
    virtual void wait(int ms) = 0;
    // Waits without letting anything else run (retries inside an operation
    // whose state must not change under it).
    virtual void sleep(int ms) = 0;
};

// The calling thread's Qt event loop.
class QtEventPump final : public EventPump {
public:
    void pumpEvents() override;
    void wait(int ms) override;
    void sleep(int ms) override;
};

// For tools that have no event loop to serve: waits without pumping.
class NoEventPump final : public EventPump {
public:
    void pumpEvents() override {}
    void wait(int ms) override;
    void sleep(int ms) override { wait(ms); }
};

} // namespace pendrel
