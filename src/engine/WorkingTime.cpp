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

} // namespace

std::vector<WorkTimeException> CheckWorkingTime(const std::vector<WorkTimePeriod>& periods,
                                                std::optional<DateTime> previousLastEnd, DateTime day)
{
    const DateTime previous = previousLastEnd ? previousLastEnd->timePart() : DateTime();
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
