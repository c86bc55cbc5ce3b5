#pragma once

#include "ClockingContext.h"
#include "EventWriter.h"
#include "app/DateTime.h"

#include <QList>
#include <QString>

namespace pendrel {
class SitePaths;
}

namespace pendrel::engine {

// Breaks the engine inserts while it books a clocking pair: complex breaks
// (table BREAKS), gap breaks (global.ini InsertAllBreaks), list breaks
// (Abreak.ini), the simple automatic break (Quintel.ini [Settings-Breaks])
// and, inside WriteEvent, the lunch cap and the long-break refusal.

// One entry of the automatic-break list (Abreak.ini [break], the "Auto
// Breaks" page), as texts the way the list holds them: template and day
// are names or "ALL", the times "hh:nn". The two limits are kept but not
// shown; an entry with both applies only to events that start at or before
// minStartTime and end at or after maxEndTime.
struct ListBreak {
    QString templateName;
    QString day;
    QString start;
    QString end;
    QString paid;
    QString event;
    QString eventClass;
    QString maxEndTime;
    QString minStartTime;
};

// The break boxes of the settings and the list, as the clocking writer hands
// them to the engine.
struct BreakSettings {
    bool listBreaksOn = true;   // "Automatic Breaks" (Abreak.ini [Settings] BreaksCheck)
    bool simpleBreakOn = false; // "Enabled" of "Add Break" (Quintel.ini [Settings-Breaks] Enabled)
    int breakAfter = 120;       // "After" ... "Mins" (EveryXMins, 10 to 600)
    int breakLength = 15;       // "Insert a Break of Length" ... "Mins" (BreakLength, 5 to 120)
    QList<ListBreak> breakList;

    static constexpr int MinBreakAfter = 10;
    static constexpr int MaxBreakAfter = 600;
    static constexpr int MinBreakLength = 5;
    static constexpr int MaxBreakLength = 120;
};

// Reads the automatic-break list of Abreak.ini: [break] template<N>, Day<N>,
// start<N>, End<N>, Paid<N>, Event<N>, Class<N>, MaxEndTime<N>,
// MinStartTime<N>, ending at the first N whose template is blank.
QList<ListBreak> ReloadBreakList(const SitePaths& paths);

// The break settings as the settings page loads them, with the list. A
// minutes value that is missing, not a number or outside its spin box's
// range takes its default.
BreakSettings ReadBreakSettings(const SitePaths& paths);

// Whether the gap between two times (day fractions) becomes a break: the
// site inserts gap breaks (global.ini [settings] InsertAllBreaks), later is
// not before earlier and the gap is at most [settings] maxAmountMins
// (default 120) minutes. A failure is reported ("Error in insert
// Breaks,2043", action item 2043) and gives false.
bool GapBreakAllowed(ClockingContext& context, double later, double earlier);

// The complex-break check (table BREAKS on the site database): when the end
// of the day's last event (lastEnd) and the new event's start fall into the
// windows of a row for the template, the gap becomes a break, paid up to the
// row's paid minutes, possibly stretched back into the previous event.
// newEvent gives the employee, template, options, start, end, week date and
// day of the new event. A failure is reported ("Error in check new
// breaks,2042", action item 2042).
void CheckComplexBreaks(EventWriter& writer, const EventToWrite& newEvent, DateTime lastEnd);

// Writes an event through WriteEvent with the list breaks that fall inside
// it cut out (from list entry listIndex on) and, with the simple automatic
// break on, an "Auto Break" every settings.breakAfter minutes of work,
// counting timeWorked (a day fraction) as already worked. A piece that
// starts where it ends is not written. Throws Error when a write fails.
void InsertEventWithBreaks(EventWriter& writer, const EventToWrite& event, const BreakSettings& settings,
                           int listIndex = 0, double timeWorked = 0.0);

// The time (a day fraction) worked before midnight since the last list break
// of a shift that started at start on date, reduced by whole periods of the
// simple automatic break. A list entry that cannot be read is shown to the
// operator and ends the count.
double TimeSinceLastListBreak(ClockingContext& context, const BreakSettings& settings, const QString& dayTemplate,
                              DateTime date, DateTime start);

} // namespace pendrel::engine
