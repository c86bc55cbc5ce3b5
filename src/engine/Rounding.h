#pragma once

#include "app/DateTime.h"

#include <QString>
#include <optional>

namespace pendrel {
class SitePaths;
}

namespace pendrel::db {
class DataModules;
struct SchemeRounding;
}

namespace pendrel::engine {

// The words that select a rounding rule, as the site's message table gives
// them. Rule texts are compared with them without regard to case; any other
// text (the empty one included) rounds to the nearest point.
struct RoundingRuleWords {
    QString up = QStringLiteral("Up");
    QString down = QStringLiteral("Down");
    QString upDown = QStringLiteral("Up/Down");
};

// The three words passed through the message table (MessageText).
RoundingRuleWords RoundingRuleWordsOf(db::DataModules& modules);

// The one rounding function of the system. x is minutes since midnight (a
// fraction carries the seconds); base is 0 or an expected start in minutes
// since midnight, from which the grid of count-minute steps is laid. With
// base 0 the grid restarts at every full hour and a time on a full hour is
// never moved. "Up" and "Down" go to the next grid point above or below;
// "Up/Down" keeps up to count minutes past a point of the (count + up)
// grid at that point and moves anything later to the next one. The result
// is minutes since midnight without seconds; it may lie in the next hour or
// the next day. A count of 0 (or an "Up/Down" period count + up of 0)
// leaves x unchanged; a negative count lays the same grid as its size.
double RoundMinutes(int count, int up, const QString& rule, int base, double x,
                    const RoundingRuleWords& words = RoundingRuleWords());

// The settings page's start-time rounding (Quintel.ini [Settings]).
struct StartRoundingSettings {
    bool round = false; // "Round Start time"
    int round1 = 15;    // count
    int round2 = 0;     // up
    QString roundRule;  // "Up", "Down", "Up/Down" or empty
};
// Reads the settings as the settings page loads them: a saved rule that is
// none of the three items reads as empty.
StartRoundingSettings ReadStartRoundingSettings(const SitePaths& paths);

// The start-time rounding of the employee's overtime scheme (tOvertme by
// the employee's TWeekTpl.AOvertime). The other values are set only when use
// is. A failure is reported ("Error in wfRoundStartTime,2063", action item
// 2063) and gives use false.
struct SchemeStartRounding {
    bool use = false;
    QString byExpected; // LBYEXPECT: "TRUE" rounds on the grid of the expected start
    QString rule;
    int count = 0;
    int up = 0;
};
SchemeStartRounding wfRoundStartTime(db::DataModules& modules, const QString& employee);

// The all-times rounding of the employee's overtime scheme; failures are
// reported as "Error in wfRoundAllTime,2064" (action item 2064).
struct SchemeAllTimesRounding {
    bool use = false;
    QString rule;
    int count = 0;
    int up = 0;
};
SchemeAllTimesRounding wfRoundAllTime(db::DataModules& modules, const QString& employee);

// What a scheme's rounding row asks for (nothing: the employee has no scheme
// or the scheme no row), as wfRoundStartTime and wfRoundAllTime give it,
// for a job that reads the schemes once.
SchemeStartRounding StartRoundingOf(const std::optional<db::SchemeRounding>& row);
SchemeAllTimesRounding AllTimesRoundingOf(const std::optional<db::SchemeRounding>& row);

// Rounds the first IN of a working day: by the settings page's rule when
// "Round Start time" is on, otherwise by the scheme's start rounding, on the
// grid of the weekday's expected start when the scheme asks for it (a day
// without an expected start keeps its time). A changed time is logged as
// messageLead + "<dd/mm/yyyy hh:nn> to <dd/mm/yyyy hh:nn>". Throws Error
// when the template lookup fails.
DateTime RoundFirstInTime(db::DataModules& modules, const QString& employee, const StartRoundingSettings& settings,
                          DateTime time, const QString& messageLead = QStringLiteral("Rounded time from "));
// The same with the scheme's start rounding read by the caller
// (wfRoundStartTime), for a job that rounds many clockings of one employee.
DateTime RoundFirstInTime(db::DataModules& modules, const QString& employee, const StartRoundingSettings& settings,
                          DateTime time, const SchemeStartRounding& scheme,
                          const QString& messageLead = QStringLiteral("Rounded time from "));

// Rounds any other IN, or an OUT, by the scheme's all-times rounding; a
// changed time is logged as "Rounded other time from ... to ..." (IN) or
// "Rounded End time from ... to ..." (OUT).
enum class ClockingDirection { In, Out };
DateTime RoundOtherTime(db::DataModules& modules, const QString& employee, ClockingDirection direction, DateTime time);
// The same with the scheme's all-times rounding read by the caller (wfRoundAllTime).
DateTime RoundOtherTime(db::DataModules& modules, ClockingDirection direction, DateTime time,
                        const SchemeAllTimesRounding& scheme);

} // namespace pendrel::engine
