#pragma once

// The working-time checks of a day: 4 h 30 of work without a 15-minute
// break, 6 hours without 30 minutes, and 24 hours without an 11-hour rest.

#include "app/DateTime.h"

#include <QString>
#include <optional>
#include <vector>

namespace pendrel::engine {

// A worked or absent period of the day (an hours event, or an arrears row
// marked as arrears); times of day, 1.0 for 24:00.
struct WorkTimePeriod {
    DateTime start;
    DateTime end;
    bool breakOrHoliday = false; // LBREAK or LHOLIDAY
};

// A period with the day it counts for.
struct DatedWorkTimePeriod {
    DateTime day;
    WorkTimePeriod period;
};

// An exception to write (type "Work Time", event empty, class " ", should
// start and should end 00:00).
struct WorkTimeException {
    QString description;
    DateTime day;
    DateTime start; // time of day
    DateTime end;
    friend bool operator==(const WorkTimeException&, const WorkTimeException&) = default;
};

inline const QString WorkTimeExceptionType = QStringLiteral("Work Time");
inline const QString NoBreak15Text = QStringLiteral("4.5 hours without 15 min break");
inline const QString NoBreak30Text = QStringLiteral("6 hours without 30 min break");
inline const QString NoRestText = QStringLiteral("24 hours without 11 hour concurrent break");

// The exceptions of a day. periods: the day's periods by start;
// previousLastEnd: the last end of the day before (nothing when it has no
// events). The limits are strict: exactly 4 h 30 or 6 h gives nothing.
std::vector<WorkTimeException> CheckWorkingTime(const std::vector<WorkTimePeriod>& periods,
                                                std::optional<DateTime> previousLastEnd, DateTime day);

} // namespace pendrel::engine
