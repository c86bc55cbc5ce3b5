#include "WorkingTime.h"

#include <cmath>

namespace pendrel::engine {
namespace {

constexpr double RestDays = 0.458; // 11 hours, as the suite compares it
constexpr double Break15 = 15.0;
constexpr double Break30 = 30.0;
constexpr double Work15Limit = 270.0;
constexpr double Work30Limit = 360.0;

// Minutes to the second, so that 4 h 30 stored as a fraction is exactly 270.
double minutes(double days) { return std::round(days * 86400.0) / 60.0; }

struct Walk {
    DateTime day;
    double sinceBreak15 = 0; // A
    double sinceBreak30 = 0; // B
    double breakTaken = 0;   // R
    DateTime periodStart;    // Q
    bool restFound = false;
    std::vector<WorkTimeException> found;

    void addBreak(double breakMinutes, DateTime resumeAt)
    {
        breakTaken += breakMinutes;
        if (breakTaken >= Break15)
            sinceBreak15 = 0;
        if (breakTaken >= Break30) {
            sinceBreak30 = 0;
            breakTaken = 0;
            periodStart = resumeAt;
        }
        if (breakMinutes > minutes(RestDays))
            restFound = true;
    }
    void checkLimits(DateTime end)
    {
        if (sinceBreak15 > Work15Limit)
            found.push_back({NoBreak15Text, day, periodStart, end});
        if (sinceBreak30 > Work30Limit)
            found.push_back({NoBreak30Text, day, periodStart, end});
    }
};

// The day before's last end as a time of that day, 24:00 counting as 1.0
// (1440 minutes): given as a time of day (1.0 for 24:00) or as a date-time,
// where 24:00 is the checked day's 00:00.
DateTime endOnDayBefore(DateTime end, DateTime day)
{
    if (end.days() <= 1.0)
        return end;
    const double ofDayBefore = end.days() - day.date().addDays(-1).days();
    if (ofDayBefore >= 0.0 && ofDayBefore <= 1.0)
        return DateTime::fromDays(ofDayBefore);
    return end.timePart();
}

} // namespace

std::vector<WorkTimeException> CheckWorkingTime(const std::vector<WorkTimePeriod>& periods,
                                                std::optional<DateTime> previousLastEnd, DateTime day)
{
    const DateTime previous = previousLastEnd ? endOnDayBefore(*previousLastEnd, day) : DateTime();
    const DateTime first = periods.empty() ? DateTime::fromDays(1.0) : periods.front().start;
    Walk walk;
    walk.day = day.date();
    walk.periodStart = first;
    walk.restFound = 1.0 + first.days() - previous.days() > RestDays;
    DateTime previousEnd = first;
    for (const WorkTimePeriod& period : periods) {
        if (period.start > previousEnd)
            walk.addBreak(minutes(period.start - previousEnd), period.start);
        const double length = minutes(period.end - period.start);
        if (period.breakOrHoliday) {
            walk.checkLimits(period.start);
            walk.addBreak(length, period.end);
        } else {
            walk.sinceBreak15 += length;
            walk.sinceBreak30 += length;
        }
        previousEnd = period.end;
    }
    if (!periods.empty())
        walk.checkLimits(periods.back().end);
    if (!walk.restFound)
        walk.found.push_back({NoRestText, day.date(), DateTime(), DateTime()});
    return walk.found;
}

} // namespace pendrel::engine
