/*
 * Holds the door and buzzer rules as functions that touch no database. WantedDoorMode picks one
 * override, or else one schedule row, for a controller. It uses the comparisons overrideFirst and
 * scheduleFirst, so the result does not depend on the order of the input rows. DoorModeChanges
 * applies this rule to each controller. MissedBuzzerTimes works in absolute minute numbers, so a
 * gap that crosses midnight needs no special case.
 */
#include "DoorRules.h"

#include <QRegularExpression>
#include <QSet>

namespace pendrel::access {

namespace {

// Whether override a goes before override b.
bool overrideFirst(const db::DoorOverrideRow& a, const db::DoorOverrideRow& b)
{
    // An override without an end beats one that has an end, whatever that end is.
    if (a.end.has_value() != b.end.has_value())
        return !a.end.has_value(); // no end: lasts longest
    // Between two overrides with ends, the later end wins; equal ends fall through to the lower
    // mode.
    if (a.end && *a.end != *b.end)
        return *a.end > *b.end;
    return a.type < b.type;
}

bool scheduleFirst(const db::DoorScheduleRow& a, const db::DoorScheduleRow& b)
{
    // A schedule row with a key comes before one without. Between two keyed rows, the lower key
    // wins.
    if (a.key.has_value() != b.key.has_value())
        return a.key.has_value();
    if (a.key && *a.key != *b.key)
        return *a.key < *b.key;
    return a.type < b.type;
}

// Absolute minute number of a date-time.
long long minuteIndex(DateTime t) { return (long long)t.wholeDays() * DateTime::MinutesPerDay + t.timePart().countedMinutes(); }

bool isBuzzerTime(const QString& text)
{
    // Only zero-padded 24-hour times match: "07:30" passes, while "7:30" and "24:00" never come
    // round.
    static const QRegularExpression pattern(QStringLiteral("^([01][0-9]|2[0-3]):[0-5][0-9]$"));
    return pattern.match(text).hasMatch();
}

// "07:30" gives 7 * 60 + 30 = 450. This is called only on texts that have already passed
// isBuzzerTime.
int minuteOfDay(const QString& hhnn) { return hhnn.left(2).toInt() * 60 + hhnn.mid(3, 2).toInt(); }

} // namespace

int WantedDoorMode(int controller, const QList<db::DoorOverrideRow>& overrides,
                   const QList<db::DoorScheduleRow>& schedules)
{
    const db::DoorOverrideRow* override = nullptr;
    for (const auto& row : overrides) {
        // The comparison is strict, so on a full tie the row found first stays chosen.
        if (row.clockId == controller && (!override || overrideFirst(row, *override)))
            override = &row;
    }
    if (override)
        return override->type;
    const db::DoorScheduleRow* schedule = nullptr;
    for (const auto& row : schedules) {
        if (row.clockId == controller && (!schedule || scheduleFirst(row, *schedule)))
            schedule = &row;
    }
    return schedule ? schedule->type : Normal;
}

QList<DoorModeChange> DoorModeChanges(const QList<db::ControllerRow>& controllers,
                                      const QList<db::DoorOverrideRow>& overrides,
                                      const QList<db::DoorScheduleRow>& schedules)
{
    QList<DoorModeChange> changes;
    for (const auto& controller : controllers) {
        const int wanted = WantedDoorMode(controller.number, overrides, schedules);
        // A controller whose stored mode already matches gets no write, so a repeated check writes
        // nothing.
        if (wanted != controller.doorModeOrNormal())
            changes.append({controller.number, wanted});
    }
    return changes;
}

RowColour ControllerRowColour(const db::ControllerRow& row)
{
    // A NULL CONACTIVE is also not 1, so the row is yellow.
    if (row.conActive != 1)
        return RowColour::Yellow;
    // Case and surrounding blanks are ignored, so " error " turns the row red.
    if (row.status.trimmed().toUpper() == QLatin1String("ERROR"))
        return RowColour::Red;
    return RowColour::Lime;
}

QStringList MissedBuzzerTimes(const QStringList& times, DateTime lastHandled, DateTime now)
{
    const long long from = minuteIndex(lastHandled);
    const long long to = minuteIndex(now);
    QStringList missed;
    // Minute numbers that are equal or adjacent leave no minute strictly between them, so nothing
    // can have been missed.
    if (to - from < 2)
        return missed;
    QSet<QString> seen;
    for (const QString& time : times) {
        if (!isBuzzerTime(time) || seen.contains(time))
            continue;
        // The first minute after the last handled one that shows this time.
        const long long firstDay = (from + 1) / DateTime::MinutesPerDay;
        // Example: last handled at 23:58 on day D, now 00:05 on D+1. "23:59" falls on D at 23:59,
        // which is after the last handled minute and before now, so it is missed. "00:02" on D is
        // not after the last handled minute, so it moves to D+1 and is missed. "00:05" lands on
        // now itself and is left to now's tick.
        long long at = firstDay * DateTime::MinutesPerDay + minuteOfDay(time);
        if (at <= from)
            at += DateTime::MinutesPerDay;
        if (at < to) {
            missed.append(time);
            seen.insert(time);
        }
    }
    return missed;
}

} // namespace pendrel::access
