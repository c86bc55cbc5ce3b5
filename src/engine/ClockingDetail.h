#pragma once

// Helpers the clocking-to-hours sources share: times compared to the
// millisecond (the precision of a TIMESTAMP), so that the last bits of a
// computed fraction never make two equal times differ.

#include "app/DateTime.h"

#include <cmath>

namespace pendrel::engine::detail {

inline qint64 msecs(DateTime value) { return std::llround(value.days() * double(DateTime::MsecsPerDay)); }
inline bool sameTime(DateTime a, DateTime b) { return msecs(a) == msecs(b); }
inline bool earlier(DateTime a, DateTime b) { return msecs(a) < msecs(b); }

// A time of day as the engine stores it: a value on 30/12/1899 (1.0 is
// 24:00). A value that carries a real date is reduced to its time of day.
inline DateTime asTimeOfDay(DateTime value) { return value.wholeDays() >= 2 ? value.timePart() : value; }

// The date-time of a time of day on a day.
inline DateTime onDay(DateTime day, DateTime time) { return DateTime::fromDays(day.wholeDays() + time.days()); }

// Minutes between two day fractions, to a millionth of a minute, so that a
// gap of exactly n minutes compares as n.
inline double minutesBetween(double from, double to)
{
    return std::round((to - from) * DateTime::MinutesPerDay * 1e6) / 1e6;
}

} // namespace pendrel::engine::detail
