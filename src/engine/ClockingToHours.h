#pragma once

#include "Breaks.h"
#include "ClockingContext.h"
#include "app/DateTime.h"

#include <QString>

namespace pendrel::engine {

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

// Turns a clocking pair into hours events: finds (and if need be creates)
// the employee's week, inserts complex and gap breaks before the event,
// splits an event that crosses midnight (the part after midnight is written
// first), cuts list and automatic breaks out of each piece, updates the day
// rows and queues the days for recalculation. An OUT more than one calendar
// day after its IN is not booked ("Unable to determine events for : ",
// action item 4). The employee's database must be open on Employee-Server.
// Any failure is reported as action item 101; nothing escapes.
void WriteFromClockToEmpHrsWithOut(ClockingContext& context, const ClockingPair& pair);

} // namespace pendrel::engine
