/*
 * Checks one employee day's events against company work-time rules and recodes parts of events.
 * Times are handled as whole minutes of the day. Rules are sorted by number and applied in turn.
 * Rules 6 and 9 rewrite the events, splitting them at the rule's window and giving the inside part
 * the rule's pay code. Every other rule yields at most one exception. Because recoding happens in
 * rule order, breach rules numbered above 6 see events already split by rule 6.
 */
#include "CompanyWorkTime.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace pendrel::engine {
namespace {

// Rule pay codes are cut to 30 characters before both storing and comparing, so an event already
// carrying the cut code is not split again.
constexpr qsizetype PayCodeLength = 30;

bool isTrue(const QString& text) { return text.trimmed().compare(u"TRUE", Qt::CaseInsensitive) == 0; }

// Minutes of the day, seconds dropped; 24:00 (1.0) is 1440.
int minuteOf(DateTime time)
{
    // Only the fraction counts: 0.5 gives 720 and 1.25 gives 360; the 1e-6 keeps a value a hair
    // under a whole minute from dropping one. A value of 1.0 or more that lands on minute 0 gives
    // 1440, so a midnight end sorts after the day's times, while 0.0 stays 0.
    const double days = time.days() - std::floor(time.days());
    const int minute = int(std::floor(days * DateTime::MinutesPerDay + 1e-6));
    return time.days() >= 1.0 && minute == 0 ? DateTime::MinutesPerDay : minute;
}
int windowEnd(DateTime time2)
{
    const int minute = minuteOf(time2);
    // A window end at 00:00 is taken as 1440, the end of the day.
    return minute == 0 ? DateTime::MinutesPerDay : minute;
}
DateTime timeAt(int minute) { return DateTime::fromDays(double(minute) / DateTime::MinutesPerDay); }

bool countsFor(const CompanyRule& rule, const OvertimeEvent& event)
{
    const bool holiday = isTrue(event.holiday);
    // Rules 6 and 9 consider every non-holiday event, paid or not; other rules take only paid
    // events, and holiday ones only when the rule allows holidays.
    if (rule.rule == 6 || rule.rule == 9)
        return !holiday;
    return event.isPaid() && (!holiday || rule.holiday);
}

struct Span {
    int start = 0;
    int end = 0;
};

std::vector<Span> spansOf(const CompanyRule& rule, const std::vector<OvertimeEvent>& events)
{
    std::vector<Span> spans;
    for (const OvertimeEvent& event : events) {
        if (countsFor(rule, event))
            spans.push_back({minuteOf(event.start), std::max(minuteOf(event.start), minuteOf(event.end))});
    }
    return spans;
}

int workedInside(const std::vector<Span>& spans, int from, int to)
{
    int worked = 0;
    for (const Span& span : spans)
        worked += std::max(0, std::min(span.end, to) - std::max(span.start, from));
    return worked;
}

std::optional<CompanyException> breach(const CompanyRule& rule, const ExpectedDay& expected,
                                       const std::vector<OvertimeEvent>& events)
{
    const std::vector<Span> spans = spansOf(rule, events);
    if (spans.empty())
        return std::nullopt;
    int earliest = spans.front().start, latest = spans.front().end;
    for (const Span& span : spans) {
        earliest = std::min(earliest, span.start);
        latest = std::max(latest, span.end);
    }
    const int expectedStart = minuteOf(expected.start);
    const int expectedEnd = minuteOf(expected.end);
    const int time1 = minuteOf(rule.time1);
    const int time2 = windowEnd(rule.time2);
    const double length = rule.length;
    CompanyException found{rule.rule, rule.description, expected.date.date(), {}, {}, 0};
    const auto with = [&](int start, int end) {
        found.start = timeAt(start);
        found.end = timeAt(end);
        return found;
    };
    // Rule 0 fires when work starts later than expected by more than length: expected 480,
    // earliest 495 and length 10 give 15 > 10, an exception from 08:00 to 08:15. Rule 1 is the
    // early finish, and rules 7 and 8 the early start and late finish. Rules 2 and 3 compare the
    // first and last minute with time1. Other numbers, 6 and 9 included, give nothing here.
    switch (rule.rule) {
    case 0:
        if (earliest - expectedStart > length)
            return with(expectedStart, earliest);
        break;
    case 1:
        if (expectedEnd - latest > length)
            return with(expectedEnd, latest);
        break;
    case 2:
        if (earliest > time1)
            return with(earliest, time1);
        break;
    case 3:
        if (latest < time1)
            return with(time1, latest);
        break;
    case 4:
    case 5: {
        const int worked = workedInside(spans, time1, time2);
        const int notWorked = (time2 - time1) - worked;
        // Rule 5 example: window 720–780 with 50 minutes worked leaves 10 not worked; with length
        // 15, 10 <= 15 gives an exception recording 50 worked minutes.
        if ((rule.rule == 4 && worked < length) || (rule.rule == 5 && notWorked <= length)) {
            found.workedMinutes = worked;
            return with(time1, time2);
        }
        break;
    }
    case 7:
        if (expectedStart - earliest > length)
            return with(expectedStart, earliest);
        break;
    case 8:
        if (latest - expectedEnd > length)
            return with(expectedEnd, latest);
        break;
    default:
        break;
    }
    return std::nullopt;
}

OvertimeEvent pieceOf(const OvertimeEvent& event, int start, int end)
{
    OvertimeEvent piece = event;
    piece.start = timeAt(start);
    piece.end = timeAt(end);
    // The minutes are recomputed from the piece's own bounds.
    piece.minutes = end - start;
    return piece;
}

// Rules 6 and 9: the part of each event inside the window gets the rule's code.
void codeWindow(const CompanyRule& rule, std::vector<OvertimeEvent>& events)
{
    const QString code = rule.payCode.left(PayCodeLength);
    const int from = minuteOf(rule.time1);
    const int to = windowEnd(rule.time2);
    std::vector<OvertimeEvent> result;
    for (const OvertimeEvent& event : events) {
        const int start = minuteOf(event.start);
        const int end = std::max(start, minuteOf(event.end));
        // Rule 6 takes any counting event, rule 9 only those whose pay code equals the rule's
        // description; an event already carrying the code is left whole.
        const bool chosen = countsFor(rule, event) && event.payCode != code &&
                            (rule.rule == 6 || event.payCode == rule.description);
        // Events wholly outside [from, to) are kept as they are.
        if (!chosen || end <= from || start >= to) {
            result.push_back(event);
            continue;
        }
        // The stored row keeps its key for its first part; the others are new rows.
        bool first = true;
        const auto add = [&](int pieceStart, int pieceEnd, bool inside) {
            OvertimeEvent piece = pieceOf(event, pieceStart, pieceEnd);
            if (inside)
                piece.payCode = code;
            if (!first) {
                // Later pieces get key 0 and point back to the stored row, or to the row it was
                // itself split from, so all pieces of one row share one origin.
                piece.key = 0;
                piece.splitFrom = event.splitFrom ? event.splitFrom : event.key;
            }
            first = false;
            result.push_back(piece);
        };
        // Window 720–780 on event 660–840 gives 660–720 keeping the key, 720–780 with the code,
        // and 780–840 as a new row.
        if (start < from)
            add(start, from, false);
        add(std::max(start, from), std::min(end, to), true);
        if (end > to)
            add(to, end, false);
    }
    events = std::move(result);
}

} // namespace

bool CompanyRuleApplies(const CompanyRule& rule, const QString& weekday, bool templateWorks)
{
    const QString day = rule.day.trimmed().toUpper();
    // The day text is trimmed and compared case-insensitively; "ALL" matches any day and "WORK
    // DAYS" only when templateWorks is set.
    return day == weekday.toUpper() || day == u"ALL" || (templateWorks && day == u"WORK DAYS");
}

CompanyCheck CheckCompanyWorkTime(std::vector<CompanyRule> rules, const QString& weekday, bool templateWorks,
                                  const ExpectedDay& expected, std::vector<OvertimeEvent> events)
{
    // The stable sort keeps the caller's order among rules with the same number.
    std::stable_sort(rules.begin(), rules.end(), [](const CompanyRule& a, const CompanyRule& b) { return a.rule < b.rule; });
    CompanyCheck check;
    for (const CompanyRule& rule : rules) {
        if (!CompanyRuleApplies(rule, weekday, templateWorks))
            continue;
        if (rule.rule == 6 || rule.rule == 9) {
            codeWindow(rule, events);
        } else if (auto found = breach(rule, expected, events)) {
            check.exceptions.push_back(*found);
        }
    }
    // The returned events include every split and recode made by rules 6 and 9.
    check.events = std::move(events);
    return check;
}

} // namespace pendrel::engine
