#pragma once

#include "Breaks.h"
#include "ClockingContext.h"
#include "DayRules.h"

namespace pendrel::engine {

// Turns a clocking pair into hours events as one booking: finds (and if
// need be creates) the employee's week, inserts complex and gap breaks
// before the event, splits an event that crosses midnight (the part after
// midnight is written first), cuts list and automatic breaks out of each
// piece, updates the day rows and queues the days for recalculation. All
// of it is written in one transaction, or none of it. An OUT more than one
// calendar day after its IN is not booked ("Unable to determine events for
// : ", action item 4). The employee's database must be open on
// Employee-Server. Any failure is reported as action item 101 and leaves
// nothing of the pair; nothing escapes.
void WriteFromClockToEmpHrsWithOut(ClockingContext& context, const ClockingPair& pair);

} // namespace pendrel::engine
