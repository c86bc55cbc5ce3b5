/*
 * Marks pay codes on a sorted list of events in place. Times are turned into whole milliseconds so
 * that splits and touching ends compare exactly. SetOtEvents hands each overtime code its minutes
 * through HandMinutes, which splits events where needed. CombineEvents merges neighbouring pieces
 * of the same kind and collects the stored keys they absorb. Basic and OT1Adjust use spread to
 * record any gap between a target and the coded minutes in dayNo. SetBasePayCode must run before
 * marking, because it resets both codes and dayNo.
 */
#include "OvertimeMarking.h"

#include "app/Error.h"
#include "engine/OvertimeRules.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace pendrel::engine {

namespace {

constexpr qint64 MsecsPerMinute = 60'000;

// Rounding the fraction of days to a millisecond gives exact equality between times.
qint64 msecOf(DateTime time) { return std::llround(time.days() * double(DateTime::MsecsPerDay)); }
DateTime timeAt(qint64 msec) { return DateTime::fromDays(double(msec) / double(DateTime::MsecsPerDay)); }

// Splits events[index] `minutes` minutes from its walking end and gives that
// part `code`; the other part keeps the old code. The new piece follows the
// old one.
void splitEvent(std::vector<OvertimeEvent>& events, std::size_t index, const QString& code, int minutes, bool forward)
{
    // Example: an event from 08:00 to 10:00 (120 minutes) split 30 minutes forward becomes
    // 08:00-08:30 with the new code and a 90-minute piece with the old code. Split backward, the
    // 30-minute piece from 09:30 gets the code. The piece has key 0 and points back to the stored
    // row, or keeps the row its source was split from.
    OvertimeEvent& event = events[index];
    const qint64 start = msecOf(event.start);
    const qint64 end = msecOf(event.end);
    const qint64 at = forward ? start + minutes * MsecsPerMinute : end - minutes * MsecsPerMinute;
    // The split point must lie strictly inside the event.
    if (at <= start || at >= end) {
        throw Error(QStringLiteral("The event %1 of %2 (%3 to %4, %5 minutes) cannot be split %6 minutes from its %7")
                        .arg(event.key)
                        .arg(event.eventDate.toDateText(), event.start.toTimeText(), event.end.toTimeText())
                        .arg(event.minutes)
                        .arg(minutes)
                        .arg(forward ? QStringLiteral("start") : QStringLiteral("end")));
    }
    OvertimeEvent piece = event;
    piece.key = 0;
    piece.splitFrom = event.key != 0 ? event.key : event.splitFrom;
    piece.start = timeAt(at);
    event.end = timeAt(at);
    if (forward) {
        piece.minutes = event.minutes - minutes;
        event.minutes = minutes;
        event.payCode = code;
    } else {
        piece.minutes = minutes;
        piece.payCode = code;
        event.minutes -= minutes;
    }
    events.insert(events.begin() + std::ptrdiff_t(index) + 1, std::move(piece));
}

bool sameKind(const OvertimeEvent& a, const OvertimeEvent& b)
{
    // Keys, times, minutes and dayNo are not compared; CombineEvents checks the dates and the
    // touching ends itself.
    return a.payCode == b.payCode && a.code == b.code && a.area == b.area && a.jobCode == b.jobCode &&
           a.paid == b.paid && a.breakFlag == b.breakFlag && a.holiday == b.holiday && a.event == b.event &&
           a.eventClass == b.eventClass;
}

void spread(std::vector<OvertimeEvent>& events, const std::function<bool(const OvertimeEvent&)>& chosen, int target)
{
    // Starts with the target minus the chosen minutes. A positive gap goes onto the first chosen
    // event. A negative gap is spread so that no event takes more than its own minutes. Example:
    // events of 10 and 400 minutes with a target of 390 give dayNo -10 on each.
    int difference = target;
    for (const OvertimeEvent& event : events) {
        if (chosen(event))
            difference -= event.minutes;
    }
    for (OvertimeEvent& event : events) {
        if (difference == 0)
            break;
        if (!chosen(event))
            continue;
        if (event.minutes < -difference) {
            event.dayNo = -event.minutes;
            difference += event.minutes;
        } else {
            event.dayNo = difference;
            difference = 0;
        }
    }
}

} // namespace

bool EventBefore(const OvertimeEvent& a, const OvertimeEvent& b)
{
    // The key breaks the last tie, so a new piece with key 0 sorts ahead of a stored event with
    // the same start.
    return std::make_tuple(a.realEvent.wholeDays(), a.eventDate.wholeDays(), msecOf(a.start), a.key) <
           std::make_tuple(b.realEvent.wholeDays(), b.eventDate.wholeDays(), msecOf(b.start), b.key);
}

void SortEvents(std::vector<OvertimeEvent>& events) { std::stable_sort(events.begin(), events.end(), EventBefore); }

void SetBasePayCode(std::vector<OvertimeEvent>& events, const EventFilter& inRange, const QString& baseCode)
{
    for (OvertimeEvent& event : events) {
        if (inRange(event)) {
            event.payCode = baseCode;
            event.dayNo = 0;
        }
    }
}

int HandMinutes(std::vector<OvertimeEvent>& events, const EventFilter& inRange, const QStringList& handed,
                const QString& code, int minutes, bool forward)
{
    const std::ptrdiff_t count = std::ptrdiff_t(events.size());
    for (std::ptrdiff_t step = 0; step < count && minutes > 0; ++step) {
        // Walks forward from the first event or backward from the last one. Events that already
        // carry a code handed out earlier are skipped, so later codes never take those minutes.
        const std::size_t i = std::size_t(forward ? step : count - 1 - step);
        OvertimeEvent& event = events[i];
        if (!inRange(event) || !event.isPaid() || handed.contains(event.payCode))
            continue;
        // Example: 90 minutes walking backward over events of 120 then 60 minutes recodes the 60
        // and splits 30 minutes off the end of the 120. The inserted piece comes right after the
        // split event, and the loop returns at once.
        if (event.minutes > minutes) {
            splitEvent(events, i, code, minutes, forward);
            return 0;
        }
        event.payCode = code;
        minutes -= event.minutes;
    }
    // Returns the minutes that could not be placed.
    return std::max(minutes, 0);
}

void SetOtEvents(std::vector<OvertimeEvent>& events, const EventFilter& inRange, const OvertimeScheme& scheme,
                 const MarkingAmounts& amounts)
{
    QStringList handed;
    // A code counts as handed out even when some of its minutes found no event.
    const auto hand = [&](const QString& code, int minutes, bool forward) {
        if (minutes <= 0 || code.isEmpty())
            return;
        HandMinutes(events, inRange, handed, code, minutes, forward);
        handed << code;
    };
    // Morning overtime is taken from the start of the range. OT3, OT2 and OT1 are taken from the
    // end, so OT3 gets the latest minutes.
    hand(scheme.payPreOt, amounts.morning, true);
    hand(scheme.payOt3, amounts.ot3, false);
    hand(scheme.payOt2, amounts.ot2, false);
    hand(scheme.payOt1, amounts.ot1, false);
}

void CombineEvents(std::vector<OvertimeEvent>& events, const EventFilter& inRange, std::vector<int>& deletedKeys)
{
    std::vector<OvertimeEvent> kept;
    kept.reserve(events.size());
    std::ptrdiff_t previous = -1; // index in kept of the last event of the range
    for (OvertimeEvent& event : events) {
        // An event outside the range is kept in place and does not move `previous`, so two range
        // events either side of it can still merge.
        if (!inRange(event)) {
            kept.push_back(std::move(event));
            continue;
        }
        if (previous >= 0) {
            OvertimeEvent& before = kept[std::size_t(previous)];
            if (before.realEvent.isSameDay(event.realEvent) && before.eventDate.isSameDay(event.eventDate) &&
                msecOf(before.end) == msecOf(event.start) && sameKind(before, event)) {
                // The merged event keeps the first event's key. A stored key that is absorbed must
                // be deleted.
                before.end = event.end;
                before.minutes += event.minutes;
                if (event.key != 0)
                    deletedKeys.push_back(event.key);
                continue;
            }
        }
        kept.push_back(std::move(event));
        previous = std::ptrdiff_t(kept.size()) - 1;
    }
    events = std::move(kept);
}

void Basic(std::vector<OvertimeEvent>& events, const EventFilter& inRange, const OvertimeScheme& scheme, int target)
{
    spread(
        events,
        [&](const OvertimeEvent& event) {
            return inRange(event) && event.isPaid() && !scheme.isOvertimeCode(event.payCode);
        },
        target);
}

void OT1Adjust(std::vector<OvertimeEvent>& events, const EventFilter& inRange, const OvertimeScheme& scheme,
               int target)
{
    if (scheme.payOt1.isEmpty())
        return;
    spread(
        events,
        [&](const OvertimeEvent& event) {
            return inRange(event) && event.isPaid() && event.payCode == scheme.payOt1;
        },
        target);
}

} // namespace pendrel::engine
