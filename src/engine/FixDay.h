#pragma once

#include "app/DateTime.h"
#include "db/RecordLocks.h"
#include "db/FixDayRepository.h"

#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace pendrel {
class MessageLog;
namespace db {
class DataModules;
}
} // namespace pendrel

namespace pendrel::engine {

struct DayRecalcJobOptions;

// Fixed days: employees on a cycle template marked for fixing get the
// template's day written instead of their clockings, at the template's fix
// time (for that day, or for the day before).

// ---- rules ---------------------------------------------------------------------------

// A fix time as the templates compare it: hours and minutes without leading zeros ("6:5").
QString FixTimeText(DateTime time);
// Whether the template fixes a day at this minute.
bool FixesAt(const db::FixTemplate& cycle, DateTime minute);
// The day the template fixes at this minute: the minute's date, or the day before.
DateTime FixDate(const db::FixTemplate& cycle, DateTime minute);
// The whole minutes a run at `now` checks: each minute after the last one
// checked up to now's minute, each exactly once; seconds never matter. At
// most a day is caught up (the oldest minutes are dropped).
std::vector<DateTime> MinutesToCheck(DateTime lastChecked, DateTime now);

// ---- the work ------------------------------------------------------------------------

enum class FixDayResult { Fixed, Locked, Failed };

struct FixDayServices {
    db::DataModules& modules;
    MessageLog& messages;
    std::function<void(const QString& actionRequired, const QString& text, int number)> addActionItem;
    // The recalculation of the fixed day, as the synch list runs it.
    std::function<void(const QString& staffNo, DateTime date, DateTime weekDate)> recalculate;
    // Where the job notes its own work-week locks while it holds them, so
    // that a stop in between has them removed at the next start.
    db::LockNotes locks{};
};

// Fixes an employee's day; the Employee-Server connection is on the
// employee's database. The day's events are replaced by the template's
// day. An employee still clocked in is recorded as out (access record,
// IN_OUT flag, location "OUT") and the presence removed, with no hours
// booked onto the fixed day. Works under the employee's work-week lock:
// when a client holds it the day is left as it is, logged and raised as an
// action item. Failures are logged and raised as action items.
FixDayResult FixDay(FixDayServices& services, const QString& employee, DateTime date, DateTime now);

// The job of the minute tick. The last checked minute is kept in
// Quintel.ini [FixDay] LastChecked, so a later run (also a "--once" run)
// catches up the minutes in between.
class FixDayJob {
public:
    explicit FixDayJob(FixDayServices services) : m_s(std::move(services)) {}
    // Checks the minutes after the last checked one up to `now`; without a
    // stored minute the run starts from `firstStart` (the program start).
    // Returns the number of employee days fixed.
    int run(DateTime now, DateTime firstStart);
    // Fixes one template's employees (ticked: used an access point that day) for a date.
    int fixTemplate(const QString& templateName, DateTime date, DateTime now);

private:
    void log(const QString& text);
    FixDayServices m_s;
};

} // namespace pendrel::engine
