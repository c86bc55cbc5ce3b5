#pragma once

namespace pendrel {

// The points where a long job lets pending events (timers, window requests)
// run. Re-entry into the core happens here and nowhere else.
class EventPump {
public:
    virtual ~EventPump() = default;
    virtual void pumpEvents() = 0;
};

// Runs the pending events of the calling thread's Qt event loop.
class QtEventPump final : public EventPump {
public:
    void pumpEvents() override;
};

// Does nothing: for tools and tests that have no event loop to serve.
class NoEventPump final : public EventPump {
public:
    void pumpEvents() override {}
};

} // namespace pendrel
