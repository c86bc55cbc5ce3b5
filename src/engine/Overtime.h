#pragma once

// The overtime of one employee-day: the scheme chosen for the day, the
// totals of its kind (daily target, detailed daily rules, weekly) and the
// pay codes marked on the events, computed from loaded values. The caller
// writes what comes back (changed and new events, deleted keys, day and
// week rows) in the day's transaction.

#include "engine/OvertimeRules.h"
#include "engine/OvertimeTypes.h"
#include "engine/Rounding.h"

#include <QString>
#include <vector>

namespace pendrel::engine {

// The steps of the overtime calculation with the numbers their failures are
// reported under ("Error in <name>,<number>").
enum class OvertimeStep {
    CalcOvertime = 2004,
    BasicHours = 2005,
    SynchWeek = 2006,      // detailed daily rules
    Basic = 2007,
    Ot1 = 2008,
    BasePayCodes = 2009,
    Combine = 2010,
    RemoveRounding = 2011,
    UpdateSqlEvents = 2012, // handing out the minutes of one code
    OtUpdate = 2013,        // day totals from pay codes
    SetOtEvents = 2050,     // reading the events of the marking pass
    SetOtEventsWrite = 2051, // writing the marked events
    GetOtTemplate = 2061,
    UseSetStart = 2062,
};
QString OvertimeStepName(OvertimeStep step);
int OvertimeStepNumber(OvertimeStep step);
// "Error in Calc Overtime,2004"
QString OvertimeStepLine(OvertimeStep step);

// A step that failed: the caller reports it (message log and action item
// with the step's number) and the calculation goes on with the next step.
struct OvertimeFailure {
    OvertimeStep step;
    QString text;
};

struct OvertimeOptions {
    bool noCombine = false; // global.ini [Pendrel] NoCombine
    RoundingRuleWords words;
};

// What the calculation of one day reads.
struct OvertimeDay {
    QString schemeName;                  // the employee's AOvertime; empty = no scheme
    DateTime day;                        // the day recalculated
    DateTime weekDate;                   // the first day of its week
    QString basePayCode;                 // BasePayCode() of the employee
    std::vector<ExpectedDay> week;       // the week template's seven days from weekDate
    std::vector<DayTotals> dayRows;      // the employee's seven day rows from weekDate
    WeekTotals weekRow;                  // the employee's week row
    std::vector<OvertimeEvent> events;   // the events counted for the week's days
};

// What is to be written.
struct OvertimeResult {
    std::vector<OvertimeEvent> events;   // the week's events afterwards, in order; key 0 = new row
    std::vector<int> deletedKeys;        // stored rows to delete
    std::vector<DayTotals> dayRows;      // the seven day rows afterwards
    WeekTotals weekRow;                  // the week row afterwards
    QString schemeUsed;                  // the scheme the day was calculated and marked with; empty = none
    QString dayError;                    // "Overtime Template <S> does not exist", else empty
    std::vector<OvertimeFailure> failures;
};

OvertimeResult CalcOvertime(const OvertimeSchemes& schemes, const OvertimeDay& day,
                            const OvertimeOptions& options = OvertimeOptions());

// The rows to write: the result's events compared with the loaded ones by key.
EventWrites EventWritesOf(const std::vector<OvertimeEvent>& loaded, const OvertimeResult& result);

// The day rows rebuilt from the pay codes once overtime is done: every day of
// the week when the employee's scheme is weekly or has no row, else the day
// alone unless bypassCalcDay (global.ini [Kelvra] BypassCalcDay). Each day is
// summed with the scheme its events were marked with (the holiday scheme on
// a company holiday that has one).
std::vector<DayTotals> TotalsFromPayCodes(const OvertimeSchemes& schemes, const OvertimeDay& day,
                                          const std::vector<OvertimeEvent>& events, std::vector<DayTotals> dayRows,
                                          bool bypassCalcDay);

} // namespace pendrel::engine
