#pragma once

#include "ClockingContext.h"
#include "DayRules.h"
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
// and, inside WriteEvent, the lunch cap and the long-break refusal. The
// rules themselves are in DayRules.h; these are their entry points.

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

// Writes an event, as one booking, with the list breaks that fall inside it
// cut out (from list entry listIndex on) and, with the simple automatic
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
