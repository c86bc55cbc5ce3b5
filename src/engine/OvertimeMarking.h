#pragma once

// Marking the events of a day or week with the pay codes of the categories
// their minutes fall into: the base code, the overtime bands handed out at
// the ends of the range (splitting an event where a band ends), merging
// neighbouring identical pieces, and spreading rounded totals over the
// events' rounding adjustments. Pure functions over the loaded events.

#include "engine/OvertimeTypes.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace pendrel::engine {

// The order events are walked in: the day they count for, the day they
// were booked on, the start time, and the row key last so that equal
// starts never depend on the order rows were read in.
bool EventBefore(const OvertimeEvent& a, const OvertimeEvent& b);
void SortEvents(std::vector<OvertimeEvent>& events);

// Every event of the range gets the base pay code and loses its rounding
// adjustment.
void SetBasePayCode(std::vector<OvertimeEvent>& events, const EventFilter& inRange, const QString& baseCode);

// Hands `minutes` minutes of pay code `code` to the paid events of the range
// whose code is none of `handed`, walking forward from the earliest event or
// backward from the latest. An event longer than what is left is split
// where the minutes end (the piece that gets the code is the walking end;
// the new piece has key 0). Returns the minutes that found no event. Throws
// Error when an event's times cannot hold the split.
int HandMinutes(std::vector<OvertimeEvent>& events, const EventFilter& inRange, const QStringList& handed,
                const QString& code, int minutes, bool forward);

// The amounts the marking hands out.
struct MarkingAmounts {
    int morning = 0;
    int ot3 = 0;
    int ot2 = 0;
    int ot1 = 0;
};

// Morning overtime forward from the earliest paid event, then OT3, OT2 and
// OT1 backward from the latest, each over the events not yet marked in this
// pass. A band whose amount is not above 0, or whose scheme code is empty,
// hands out nothing.
void SetOtEvents(std::vector<OvertimeEvent>& events, const EventFilter& inRange, const OvertimeScheme& scheme,
                 const MarkingAmounts& amounts);

// Merges an event into the one before it when it starts exactly (to the
// millisecond) where that one ends, on the same booked and counted day, with
// the same pay code, code, area, job code, paid, break and holiday flags,
// name and class. Keys of stored rows merged away are added to deletedKeys.
void CombineEvents(std::vector<OvertimeEvent>& events, const EventFilter& inRange, std::vector<int>& deletedKeys);

// Spreads the difference between target and the minutes of the chosen paid
// events over their rounding adjustments, in order, so that minutes plus
// adjustments add up to target. Basic works on the events without an
// overtime code of the scheme, OT1Adjust on those with its OT1 code.
void Basic(std::vector<OvertimeEvent>& events, const EventFilter& inRange, const OvertimeScheme& scheme, int target);
void OT1Adjust(std::vector<OvertimeEvent>& events, const EventFilter& inRange, const OvertimeScheme& scheme,
               int target);

} // namespace pendrel::engine
