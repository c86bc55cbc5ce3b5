#pragma once

#include "DateTime.h"

namespace pendrel {

// Every "now" of the core comes from here, so tests can move time to
// midnight or past a set time without sleeping.
class Clock {
public:
    virtual ~Clock() = default;
    virtual DateTime now() const = 0;
};

// The computer's local time.
class SystemClock final : public Clock {
public:
    DateTime now() const override;
};

} // namespace pendrel
