#pragma once

// The arithmetic of overtime: how paid minutes split into basic hours,
// morning overtime and three bands, per day or per week. Pure functions over
// the values of OvertimeTypes.h; nothing here reads or writes a table.

#include "engine/OvertimeTypes.h"
#include "engine/Rounding.h"

#include <QString>
#include <vector>

namespace pendrel::engine {

// The overtime schemes of the site, read once per job.
using OvertimeSchemes = std::vector<OvertimeScheme>;

// The scheme of that name (compared in upper case), or null.
const OvertimeScheme* FindScheme(const OvertimeSchemes& schemes, const QString& name);

// The scheme a day is calculated with: the named scheme, or on a company
// holiday the holiday scheme it names. name is the scheme that was looked
// for (so a missing one can be reported); scheme is null when it has no row.
struct ChosenScheme {
    const OvertimeScheme* scheme = nullptr;
    QString name;
};
ChosenScheme ChooseScheme(const OvertimeSchemes& schemes, const QString& name, bool companyHoliday);

// The text a day carries when its scheme has no row.
QString MissingSchemeText(const QString& name);

// Band widths in minutes: as given (daily target, weekly) or read as whole
// hours (detailed rules).
int BandMinutes(double hours);
int WholeHourBandMinutes(double hours);

// Overtime minutes split into the three bands: the first band1 minutes are
// OT1, the next band2 minutes OT2, the rest OT3. Negative overtime is none.
struct Bands {
    int ot1 = 0;
    int ot2 = 0;
    int ot3 = 0;
    friend bool operator==(const Bands&, const Bands&) = default;
};
Bands SplitIntoBands(int overtime, int band1, int band2);

// Rounds minutes with one of the scheme's rules (whole minutes).
int RoundWith(int minutes, int count, int up, const QString& rule, const RoundingRuleWords& words);
int RoundOvertime(const OvertimeScheme& scheme, int minutes, const RoundingRuleWords& words);

// Rounds only the highest band that is not 0 (OT3, else OT2, else OT1).
void RoundHighestBand(const OvertimeScheme& scheme, int& ot1, int& ot2, int& ot3, const RoundingRuleWords& words);

// The day keeps all its paid minutes as basic hours: no overtime.
DayTotals basicHours(DayTotals day);

// The paid minutes of the events (IEVENTMINS of the paid ones).
int PaidMinutes(const std::vector<OvertimeEvent>& events);

// Simple daily target: paid minutes above the expected minutes are overtime.
// day.actualHours holds the day's paid minutes.
DayTotals DailyTarget(const OvertimeScheme& scheme, double expected, DayTotals day,
                      const RoundingRuleWords& words = RoundingRuleWords());

// Detailed daily rules. events are the day's events in order; the minutes
// before the expected start are morning overtime, those after the expected
// end feed the bands. A night template (expected end not after the expected
// start, on a day with expected hours) is compared on one timeline that
// runs on past midnight, as are pieces booked on the following day.
int MorningMinutes(const std::vector<OvertimeEvent>& events, const ExpectedDay& expected);
int LateMinutes(const std::vector<OvertimeEvent>& events, const ExpectedDay& expected);
DayTotals DetailedDailyRules(const OvertimeScheme& scheme, const ExpectedDay& expected,
                             const std::vector<OvertimeEvent>& events, DayTotals day,
                             const RoundingRuleWords& words = RoundingRuleWords());

// The week row built from its seven day rows: actual minutes, basic hours
// and, unless keepOvertime, the bands and morning overtime summed.
WeekTotals SumWeekTotals(const std::vector<DayTotals>& days, WeekTotals week, bool keepOvertime);

// The week's paid minutes for the weekly kind: the paid events' own minutes
// (the stored rounding adjustments of the last run are not counted), days
// in excluded left out.
int WeekPaidMinutes(const std::vector<OvertimeEvent>& events, const std::vector<DateTime>& excluded);

// Weekly kind: the week's paid minutes above its expected minutes split into
// the bands of the week row, then rounded when the scheme rounds overtime.
WeekTotals WeeklyBands(const OvertimeScheme& scheme, double weekExpected, int weekPaid, WeekTotals week,
                       const RoundingRuleWords& words = RoundingRuleWords());

// Removes the rounding events of a day (the events onDay picks): a paid
// "Rounding" event goes (its key is added to deletedKeys), an unpaid one
// becomes a paid event without a name; every event of the day loses its
// rounding adjustment.
void RemoveRoundingEvents(std::vector<OvertimeEvent>& events, const EventFilter& onDay, std::vector<int>& deletedKeys);

// The events a filter picks, in their order.
std::vector<OvertimeEvent> SelectEvents(const std::vector<OvertimeEvent>& events, const EventFilter& filter);

// A day row rebuilt from the pay codes on its paid events (realEvent from
// `from` to `to`, whole days): each overtime code's minutes (with their
// adjustments) into its band, every other code, the empty one included,
// into basic hours. Without a scheme, or with one that calculates no
// overtime, the bands are 0 and the basic hours are the paid minutes.
DayTotals DayTotalsFromPayCodes(const OvertimeScheme* scheme, DayTotals day, const std::vector<OvertimeEvent>& events,
                                DateTime from, DateTime to);

// The base pay code of an employee, as booking gives it: the pay-code row
// whose description is the employee's pay description (both trimmed), else
// the default row's code, else empty.
QString BasePayCode(const QString& payDescription, const std::vector<PayCodeRow>& payCodes);

} // namespace pendrel::engine
