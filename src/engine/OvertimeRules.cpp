/*
 * Overtime arithmetic over loaded events and scheme rows: text flags are read as TRUE/FALSE words,
 * events and the expected day are placed on one minute timeline anchored at the expected date, and
 * paid minutes are split into basic hours, morning overtime and three bands per day or per week.
 * DetailedDailyRules relies on MorningMinutes and LateMinutes walking events already in time
 * order, while DailyTarget and WeeklyBands work only from totals. Rounding goes through
 * RoundMinutes with the scheme's overtime, normal or morning rule. RemoveRoundingEvents and
 * DayTotalsFromPayCodes handle the stored rounding adjustment kept in dayNo.
 */
#include "OvertimeRules.h"

#include <algorithm>
#include <cmath>

namespace pendrel::engine {

namespace {

// Only the word TRUE, in any case and with surrounding blanks ignored, is true; empty or any other
// text is false.
bool isTrueText(const QString& text)
{
    return text.trimmed().compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0;
}

// Minutes from the start of the day an event counts for: a piece booked on
// the following calendar day lies after 24:00.
double dayOffsetMinutes(const OvertimeEvent& event, DateTime day)
{
    // Whole days between the booked date and the anchor day, in minutes, so a piece booked the
    // next day is shifted by one full day and one booked the day before lands below zero.
    return double(event.eventDate.wholeDays() - day.wholeDays()) * DateTime::MinutesPerDay;
}
double startOnTimeline(const OvertimeEvent& event, DateTime day)
{
    return dayOffsetMinutes(event, day) + event.start.days() * DateTime::MinutesPerDay;
}
double endOnTimeline(const OvertimeEvent& event, DateTime day)
{
    return dayOffsetMinutes(event, day) + event.end.days() * DateTime::MinutesPerDay;
}

// The expected start and end on the day's timeline. A night template (end
// not after start on a working day) ends on the following day.
struct ExpectedWindow {
    double start;
    double end;
};
ExpectedWindow expectedWindow(const ExpectedDay& expected)
{
    const double start = expected.start.timeOfDay() * DateTime::MinutesPerDay;
    // An end of one whole day or more is taken as the end of the day itself rather than by its
    // time of day.
    double end = expected.end.days() >= 1.0 ? double(DateTime::MinutesPerDay)
                                            : expected.end.timeOfDay() * DateTime::MinutesPerDay;
    // Example: 22:00 to 06:00 with hours above 0 gives start 1320 and end 360 plus MinutesPerDay;
    // with 0 hours the window is left inverted or empty.
    if (expected.hours > 0 && end <= start)
        end += DateTime::MinutesPerDay;
    return {start, end};
}

// std::lround rounds halves away from zero, so 2.5 becomes 3 and -2.5 becomes -3.
int wholeMinutes(double minutes) { return int(std::lround(minutes)); }

} // namespace

bool OvertimeEvent::isPaid() const { return isTrueText(paid); }

bool OvertimeScheme::calculatesOvertime() const
{
    // The opposite sense to the other flags: only an explicit FALSE turns overtime off, so an
    // empty flag still calculates overtime.
    return overrideFlag.trimmed().compare(QLatin1String("FALSE"), Qt::CaseInsensitive) != 0;
}
bool OvertimeScheme::perDay() const { return isTrueText(dayFlag); }
bool OvertimeScheme::dailyTarget() const { return isTrueText(targetFlag); }
bool OvertimeScheme::roundsOvertime() const { return isTrueText(roundOt); }
bool OvertimeScheme::minimumsBeforeRounding() const { return isTrueText(beforeMin); }
bool OvertimeScheme::mustWorkBasicMorning() const { return isTrueText(mustworkBasicMorn); }
bool OvertimeScheme::mustWorkBasicOvertime() const { return isTrueText(mustworkBasicOt); }
bool OvertimeScheme::basicCappedAtExpected() const { return isTrueText(maxBasicExpected); }
bool OvertimeScheme::usesSetStart() const { return isTrueText(setStart); }

bool OvertimeScheme::isOvertimeCode(const QString& payCode) const
{
    // Empty codes are skipped so that an unset band code never matches an event with no pay code.
    for (const QString* code : {&payOt1, &payOt2, &payOt3, &payPreOt}) {
        if (!code->isEmpty() && *code == payCode)
            return true;
    }
    return false;
}

const OvertimeScheme* FindScheme(const OvertimeSchemes& schemes, const QString& name)
{
    if (name.isEmpty())
        return nullptr;
    // The comparison is in upper case, and the first matching row wins when two schemes share a
    // name.
    const QString wanted = name.toUpper();
    for (const OvertimeScheme& scheme : schemes) {
        if (scheme.scheme.toUpper() == wanted)
            return &scheme;
    }
    return nullptr;
}

ChosenScheme ChooseScheme(const OvertimeSchemes& schemes, const QString& name, bool companyHoliday)
{
    const OvertimeScheme* scheme = FindScheme(schemes, name);
    // On a company holiday the holiday scheme's name is returned even when it has no row, so the
    // caller can report that name through MissingSchemeText; the day's own scheme is not used as a
    // fallback.
    if (scheme && companyHoliday && !scheme->holidayScheme.isEmpty())
        return {FindScheme(schemes, scheme->holidayScheme), scheme->holidayScheme};
    return {scheme, name};
}

QString MissingSchemeText(const QString& name)
{
    return QStringLiteral("Overtime Template %1 does not exist").arg(name);
}

// BandMinutes rounds to the nearest minute (1.5 hours gives 90); WholeHourBandMinutes drops the
// fraction first (1.5 hours gives 60).
int BandMinutes(double hours) { return int(std::lround(hours * 60.0)); }
int WholeHourBandMinutes(double hours) { return int(std::trunc(hours)) * 60; }

Bands SplitIntoBands(int overtime, int band1, int band2)
{
    Bands bands;
    overtime = std::max(overtime, 0);
    // Example: overtime 200 with band1 60 and band2 120 gives OT1 60 and OT2 140, which the next
    // step cuts to OT2 120 and OT3 20; overtime of band1 or less is all OT1.
    if (overtime > band1) {
        bands.ot1 = band1;
        bands.ot2 = overtime - band1;
    } else {
        bands.ot1 = overtime;
    }
    if (bands.ot2 > band2) {
        bands.ot3 = bands.ot2 - band2;
        bands.ot2 = band2;
    }
    return bands;
}

int RoundWith(int minutes, int count, int up, const QString& rule, const RoundingRuleWords& words)
{
    return int(RoundMinutes(count, up, rule, 0, minutes, words));
}

int RoundOvertime(const OvertimeScheme& scheme, int minutes, const RoundingRuleWords& words)
{
    return RoundWith(minutes, scheme.roundMins, scheme.roundUpMins, scheme.roundRule, words);
}

void RoundHighestBand(const OvertimeScheme& scheme, int& ot1, int& ot2, int& ot3, const RoundingRuleWords& words)
{
    // Only one band is rounded; the lower bands keep their exact minutes, and when all three are 0
    // nothing changes.
    int* highest = ot3 != 0 ? &ot3 : ot2 != 0 ? &ot2 : ot1 != 0 ? &ot1 : nullptr;
    if (highest)
        *highest = RoundOvertime(scheme, *highest, words);
}

DayTotals basicHours(DayTotals day)
{
    day.ot1 = day.ot2 = day.ot3 = day.morningOt = 0;
    day.hours = day.actualHours;
    return day;
}

int PaidMinutes(const std::vector<OvertimeEvent>& events)
{
    int minutes = 0;
    for (const OvertimeEvent& event : events) {
        if (event.isPaid())
            minutes += event.minutes;
    }
    return minutes;
}

DayTotals DailyTarget(const OvertimeScheme& scheme, double expected, DayTotals day, const RoundingRuleWords& words)
{
    const bool round = scheme.roundsOvertime();
    day.morningOt = 0;
    // Below target the whole day stays basic and, when the scheme rounds, is rounded with the
    // overtime rule, not the normal one.
    if (day.actualHours < expected) {
        day.ot1 = day.ot2 = day.ot3 = 0;
        day.hours = round ? RoundOvertime(scheme, day.actualHours, words) : day.actualHours;
        return day;
    }
    day.hours = day.actualHours;
    // Example: 540 paid against 480 expected with OT1 of 1 hour gives 60 overtime, all OT1, and
    // basic 540 minus 60, which is 480.
    const Bands bands = SplitIntoBands(int(std::lround(day.actualHours - expected)), BandMinutes(scheme.ot1Hours),
                                       BandMinutes(scheme.ot2Hours));
    day.ot1 = bands.ot1;
    day.ot2 = bands.ot2;
    day.ot3 = bands.ot3;
    if (round) {
        RoundHighestBand(scheme, day.ot1, day.ot2, day.ot3, words);
        // The total is rounded before the rounded bands are taken off, and the remainder is
        // rounded again, so basic follows from two roundings.
        if (day.hours != 0)
            day.hours = RoundOvertime(scheme, day.hours, words);
    }
    // morningOt was cleared on entry, so only the bands come off here.
    day.hours -= day.ot1 + day.ot2 + day.ot3 + day.morningOt;
    if (round)
        day.hours = RoundOvertime(scheme, day.hours, words);
    return day;
}

// Assumes events in time order: the walk stops at the first event, paid or not, that starts at or
// after the expected start, and skips unpaid ones before it. A paid event running past the
// expected start counts only up to it (window 08:00, event 07:00 to 09:00 counts 60); the others
// count their recorded minutes.
int MorningMinutes(const std::vector<OvertimeEvent>& events, const ExpectedDay& expected)
{
    const ExpectedWindow window = expectedWindow(expected);
    double morning = 0;
    for (const OvertimeEvent& event : events) {
        const double start = startOnTimeline(event, expected.date);
        if (start >= window.start)
            break;
        if (!event.isPaid())
            continue;
        const double end = endOnTimeline(event, expected.date);
        morning += end > window.start ? window.start - start : event.minutes;
    }
    return wholeMinutes(morning);
}

// Mirror of MorningMinutes from the latest event back: it stops at the first event ending at or
// before the expected end, counts a straddling paid event only after the end (end 17:00, event
// 16:00 to 18:00 counts 60) and a later one by its recorded minutes.
int LateMinutes(const std::vector<OvertimeEvent>& events, const ExpectedDay& expected)
{
    const ExpectedWindow window = expectedWindow(expected);
    double late = 0;
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
        const double end = endOnTimeline(*it, expected.date);
        if (end <= window.end)
            break;
        if (!it->isPaid())
            continue;
        const double start = startOnTimeline(*it, expected.date);
        late += start >= window.end ? it->minutes : end - window.end;
    }
    return wholeMinutes(late);
}

DayTotals DetailedDailyRules(const OvertimeScheme& scheme, const ExpectedDay& expected,
                             const std::vector<OvertimeEvent>& events, DayTotals day, const RoundingRuleWords& words)
{
    // Bands use whole hours here, and the day target is expected.hours truncated to a whole
    // number.
    const int band1 = WholeHourBandMinutes(scheme.ot1Hours);
    const int band2 = WholeHourBandMinutes(scheme.ot2Hours);
    const int target = int(std::trunc(expected.hours));
    int morning = MorningMinutes(events, expected);
    int late = LateMinutes(events, expected);
    // Basic is the paid time left once the morning and late minutes are taken out.
    int basic = PaidMinutes(events) - (late + morning);

    // A short day can borrow from morning, then from late minutes; only what exceeds the target
    // goes back. Example: target 480, basic 450 and morning 60 give basic 480 and morning 30.
    if (basic < target) {
        if (scheme.mustWorkBasicMorning()) {
            basic += morning;
            morning = 0;
            if (basic > target) {
                morning = basic - target;
                basic = target;
            }
        }
        if (scheme.mustWorkBasicOvertime()) {
            basic += late;
            late = 0;
            if (basic > target) {
                late = basic - target;
                basic = target;
            }
        }
    }

    Bands bands = SplitIntoBands(late, band1, band2);
    // Minimums apply either to the raw minutes here or after rounding below; a band or morning
    // under its minimum is dropped, not moved into basic.
    const bool before = scheme.minimumsBeforeRounding();
    if (before) {
        if (bands.ot1 < scheme.ot1Min)
            bands.ot1 = 0;
        if (bands.ot2 < scheme.ot2Min)
            bands.ot2 = 0;
        if (bands.ot3 < scheme.ot3Min)
            bands.ot3 = 0;
        if (morning < scheme.mornMin)
            morning = 0;
    }

    day.ot1 = bands.ot1;
    day.ot2 = bands.ot2;
    day.ot3 = bands.ot3;
    day.hours = basic;
    day.morningOt = morning;
    if (scheme.roundsOvertime()) {
        // Unlike the daily target, every non-zero band is rounded, and basic and morning use their
        // own rules.
        for (int* band : {&day.ot3, &day.ot2, &day.ot1}) {
            if (*band != 0)
                *band = RoundOvertime(scheme, *band, words);
        }
        if (basic != 0)
            day.hours = RoundWith(basic, scheme.normalRoundMins, scheme.normalRoundUpMins, scheme.normalRoundRule, words);
        if (morning != 0)
            day.morningOt = RoundWith(morning, scheme.mornRoundMins, scheme.mornRoundUpMins, scheme.mornRoundRule, words);
    }
    if (!before) {
        if (day.ot1 < scheme.ot1Min)
            day.ot1 = 0;
        if (day.ot2 < scheme.ot2Min)
            day.ot2 = 0;
        if (day.ot3 < scheme.ot3Min)
            day.ot3 = 0;
        // The morning minimum is checked against the minutes as counted before rounding, while the
        // bands are checked after rounding.
        if (morning < scheme.mornMin)
            day.morningOt = 0;
    }
    // The cap is applied after rounding, and basic never goes below 0.
    if (scheme.basicCappedAtExpected())
        day.hours = std::min(day.hours, target);
    day.hours = std::max(day.hours, 0);
    return day;
}

WeekTotals SumWeekTotals(const std::vector<DayTotals>& days, WeekTotals week, bool keepOvertime)
{
    week.actualHours = 0;
    week.weekHours = 0;
    // With keepOvertime the week row's existing bands and morning overtime stay as passed in; only
    // actual and basic minutes are rebuilt from the days.
    if (!keepOvertime)
        week.ot1 = week.ot2 = week.ot3 = week.morningOt = 0;
    for (const DayTotals& day : days) {
        if (!keepOvertime) {
            week.ot1 += day.ot1;
            week.ot2 += day.ot2;
            week.ot3 += day.ot3;
            week.morningOt += day.morningOt;
        }
        week.actualHours += day.actualHours;
        week.weekHours += day.hours;
    }
    return week;
}

int WeekPaidMinutes(const std::vector<OvertimeEvent>& events, const std::vector<DateTime>& excluded)
{
    int minutes = 0;
    for (const OvertimeEvent& event : events) {
        // An event is left out when its realEvent falls on the same day as any excluded date.
        const bool skip = std::any_of(excluded.begin(), excluded.end(),
                                      [&](DateTime date) { return date.isSameDay(event.realEvent); });
        if (!skip && event.isPaid())
            minutes += event.minutes;
    }
    return minutes;
}

WeekTotals WeeklyBands(const OvertimeScheme& scheme, double weekExpected, int weekPaid, WeekTotals week,
                       const RoundingRuleWords& words)
{
    // Nothing is overtime when the week expects more than was paid; otherwise the difference is
    // rounded to whole minutes before splitting.
    const Bands bands = weekExpected > weekPaid
                            ? Bands{}
                            : SplitIntoBands(int(std::lround(weekPaid - weekExpected)), BandMinutes(scheme.ot1Hours),
                                             BandMinutes(scheme.ot2Hours));
    week.ot1 = bands.ot1;
    week.ot2 = bands.ot2;
    week.ot3 = bands.ot3;
    if (scheme.roundsOvertime()) {
        // Week basic hours are not reduced by the bands here and, like morning overtime, are
        // rounded with the overtime rule.
        RoundHighestBand(scheme, week.ot1, week.ot2, week.ot3, words);
        if (week.weekHours != 0)
            week.weekHours = RoundOvertime(scheme, week.weekHours, words);
        if (week.morningOt != 0)
            week.morningOt = RoundOvertime(scheme, week.morningOt, words);
    }
    return week;
}

void RemoveRoundingEvents(std::vector<OvertimeEvent>& events, const EventFilter& onDay, std::vector<int>& deletedKeys)
{
    // The events are rebuilt into a new vector so their order is kept; events outside the day are
    // moved over untouched.
    std::vector<OvertimeEvent> kept;
    kept.reserve(events.size());
    for (OvertimeEvent& event : events) {
        if (!onDay(event)) {
            kept.push_back(std::move(event));
            continue;
        }
        if (event.event == QLatin1String("Rounding")) {
            if (event.isPaid()) {
                // Key 0 marks a piece never stored, so there is no row to delete.
                if (event.key != 0)
                    deletedKeys.push_back(event.key);
                continue;
            }
            // An unpaid rounding event is turned into a plain paid event rather than removed.
            event.paid = QStringLiteral("True");
            event.event.clear();
        }
        // dayNo holds the rounding adjustment, which DayTotalsFromPayCodes adds to an event's
        // minutes.
        event.dayNo = 0;
        kept.push_back(std::move(event));
    }
    events = std::move(kept);
}

std::vector<OvertimeEvent> SelectEvents(const std::vector<OvertimeEvent>& events, const EventFilter& filter)
{
    std::vector<OvertimeEvent> selected;
    for (const OvertimeEvent& event : events) {
        if (filter(event))
            selected.push_back(event);
    }
    return selected;
}

DayTotals DayTotalsFromPayCodes(const OvertimeScheme* scheme, DayTotals day, const std::vector<OvertimeEvent>& events,
                                DateTime from, DateTime to)
{
    int basic = 0, morning = 0, ot1 = 0, ot2 = 0, ot3 = 0;
    // Bands count only with a scheme that calculates overtime; otherwise every paid minute is
    // basic.
    const bool bands = scheme && scheme->calculatesOvertime();
    for (const OvertimeEvent& event : events) {
        const int day = event.realEvent.wholeDays();
        // Only paid events whose realEvent falls from the day of from to the day of to, both
        // inclusive, count.
        if (!event.isPaid() || day < from.wholeDays() || day > to.wholeDays())
            continue;
        // Recorded minutes plus the rounding adjustment; each sum is clamped at 0 once all events
        // are counted.
        const int minutes = event.minutes + event.dayNo;
        const QString& code = event.payCode;
        // The band codes are tried in the order OT1, OT2, OT3, morning; a code matching none goes
        // to basic.
        if (!bands || code.isEmpty())
            basic += minutes;
        else if (code == scheme->payOt1)
            ot1 += minutes;
        else if (code == scheme->payOt2)
            ot2 += minutes;
        else if (code == scheme->payOt3)
            ot3 += minutes;
        else if (code == scheme->payPreOt)
            morning += minutes;
        else
            basic += minutes;
    }
    day.hours = std::max(basic, 0);
    day.ot1 = std::max(ot1, 0);
    day.ot2 = std::max(ot2, 0);
    day.ot3 = std::max(ot3, 0);
    day.morningOt = std::max(morning, 0);
    return day;
}

QString BasePayCode(const QString& payDescription, const std::vector<PayCodeRow>& payCodes)
{
    const QString wanted = payDescription.trimmed();
    for (const PayCodeRow& row : payCodes) {
        // The first row with the matching description decides: if its code is empty, the search
        // stops and falls back to the default row.
        if (row.description.trimmed() == wanted) {
            if (!row.payCode.isEmpty())
                return row.payCode;
            break;
        }
    }
    for (const PayCodeRow& row : payCodes) {
        // The first default row is taken even if its code is empty.
        if (isTrueText(row.isDefault))
            return row.payCode;
    }
    return QString();
}

} // namespace pendrel::engine
