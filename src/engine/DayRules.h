#pragma once

// The rules that turn a clocking pair into hours events, as functions over
// a DayBook: they read rows through the book and leave in it the rows to
// write and what to report. They touch no database, file or clock.

#include "Booking.h"

#include <QList>
#include <QString>
#include <optional>
#include <utility>

namespace pendrel::engine {

// One hours event (a TempHrs row) as WriteEvent receives it. Times are times
// of day (1.0 = 24:00); day and weekDate are dates (a time part is ignored).
// Logical texts are "TRUE"/"FALSE" in any letter case.
struct EventToWrite {
    QString employee;
    QString dayTemplate;      // the week template of the event's week
    QString event;            // event name
    bool allowUnpaidMorning = false;
    bool setStartToExpected = false; // "Set first entry time equal to expected time if earlier"
    bool monitorLocation = false;    // "Monitor Location Changes"
    QString area;                    // the clocking's area text; may be empty
    QString locationCostCentre;      // the clock location's cost centre (monitoring only)
    QString payCodeField = QStringLiteral("jobtitle");     // master column of the pay description
    QString departmentField = QStringLiteral("Department"); // master column of the department
    QString jobCode;
    QString code;
    QString payCategory;
    QString paid;       // empty means "TRUE"
    QString breakFlag = QStringLiteral("FALSE");
    QString eventClass;
    DateTime end;
    DateTime start;
    DateTime weekDate;
    DateTime day;
    // The pair this event is a piece of, on the IN's day: the unpaid morning
    // is decided on the pair (the expected start strictly inside it), and
    // takes from each piece the minutes before the expected start. Unset: the
    // event is its own pair.
    std::optional<std::pair<DateTime, DateTime>> morningSpan;
};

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

// One closed presence of an employee (an IN and the OUT that closed it) as
// the intake hands it to the engine. start and end are times of day; the
// event day is the calendar day the event is booked on (normally the OUT).
struct ClockingPair {
    QString employee;
    // "Automatic Clock Out" when the automatic clock-out closed the presence, else empty.
    QString eventOverride;
    DateTime eventDay;
    DateTime start;
    DateTime end;
    DateTime inDateTime;
    QString departmentField = QStringLiteral("Department"); // global.ini [Kelvra] Fieldname
    QString payCodeField = QStringLiteral("jobtitle");      // global.ini [Kelvra] paycode
    QString locationCostCentre; // the clock location's cost centre with "Monitor Location Changes"
    QString area;               // the clocking's area text (AArea)
    bool monitorLocation = false;    // "Monitor Location Changes"
    bool setStartToExpected = false; // "Set first entry time equal to expected time if earlier"
    BreakSettings breaks;
};

// Fills event day, start and end from an IN and its (rounded) OUT the way
// the intake does: an OUT after the IN books on the OUT's date from the IN's
// time to the OUT's; an OUT not after the IN books on the IN's date with the
// two times swapped. inDateTime is set to the IN.
void SetPairTimes(ClockingPair& pair, DateTime in, DateTime out);

namespace rules {

// Whether a gap between two times (day fractions) becomes a break: gap
// breaks are on, later is not before earlier and the gap is at most
// maxAmountMins.
bool gapBreakAllowed(const Limits& limits, double later, double earlier);

// A gap break's end brought back DeductMins at a time while the break is
// longer than the maximum lunch; without a deduction nothing is shortened.
double shortenedGapEnd(double end, double from, const Limits& limits);

// The length of a break after the lunch cap: unchanged when within the
// maximum (or there is none); shortened DeductMins at a time; nothing left
// gives 0. paid becomes "FALSE" when the cap has no deduction to shorten by.
struct CappedBreak {
    int minutes = 0;
    bool unpaid = false;
};
CappedBreak lunchCap(const Limits& limits, int minutes);

// WriteEvent: the long-break refusal, the unpaid morning, the lunch cap, the
// event row with its pay code and area, the day row of its week (created
// with the week when missing, left alone while a client holds the week)
// and the days queued for recalculation. Returns false when a break was
// refused (nothing written). Throws Error when a row cannot be read.
bool writeEvent(DayBook& book, const EventToWrite& event);

// Writes an event with the list breaks inside it cut out (from list entry
// listIndex on) and, with the simple automatic break on, an "Auto Break"
// every breakAfter minutes of work, counting timeWorked (a day fraction) as
// already worked. A piece that starts where it ends is not written.
void insertEventWithBreaks(DayBook& book, const EventToWrite& event, const BreakSettings& settings, int listIndex = 0,
                           double timeWorked = 0.0);

// The complex-break check (the BREAKS rows of the event's template): the
// gap between lastEnd and the new event's start becomes a break, paid up to
// the row's paid minutes, possibly stretched back into the previous event.
// A failure is reported ("Error in check new breaks,2042").
void checkComplexBreaks(DayBook& book, const EventToWrite& newEvent, DateTime lastEnd);

// The time (a day fraction) worked before midnight since the last list
// break of a shift that started at start on date, reduced by whole periods
// of the simple automatic break. An entry that cannot be read ends the
// count; its error is given back.
double timeSinceLastListBreak(const BreakSettings& settings, const QString& dayTemplate, DateTime date, DateTime start,
                              QString* error = nullptr);

// WriteFromClockToEmpHrsWithOut: the week of the event day (created when
// missing), complex and gap breaks, the pair split at midnight, list and
// automatic breaks, the events, day rows and queued days. A pair whose OUT
// is more than a day after its IN is not booked (action item 4).
void bookPair(DayBook& book, const ClockingPair& pair, bool debugMode);

// The week a date of an employee falls in, from the employee's template
// (or the site default) and the cycle it names (or the plain weekly start
// day). Plain values in, plain values out.
struct WeekInputs {
    std::optional<db::EmployeeAssignment> assignment;
    QString defaultTemplate;
    std::optional<db::CycleTemplate> cycle;   // of the employee's template
    std::vector<db::CycleWeek> cycleWeeks;    // of that cycle
    QString weekStartSetting = QStringLiteral("Monday"); // global.ini [Kelvra] Dayofweek
};
EmployeeWeek weekOfDate(const WeekInputs& inputs, DateTime date);
// The week number of a week date in a cycle (1, 2, ...).
int cycleWeekNumber(int cycleDays, DateTime weekDate, DateTime cycleStart);
// The week template of a week number: its row, else week 1's, else the cycle's name.
QString cycleWeekTemplate(const std::vector<db::CycleWeek>& weeks, int weekNumber, const QString& cycleName);

// A new week of an employee: the week row and seven empty day rows.
db::EmployeeWeekRows newWeek(const QString& employee, const QString& weekTemplate, DateTime weekDate);

} // namespace rules

} // namespace pendrel::engine
