#pragma once

// Plain values the overtime rules work on. The loaders fill them from the
// hours events, the overtime scheme, the week template and the day and week
// rows; the rules return new values of the same kinds for the writer.

#include "app/DateTime.h"

#include <QString>
#include <functional>
#include <vector>

namespace pendrel::engine {

// One hours event (a TempHrs row). Times of day lie on day 0, with 1.0 for
// an event that ends at 24:00.
struct OvertimeEvent {
    int key = 0;           // IKEY; 0 for a piece a split made, not yet stored
    int splitFrom = 0;     // for a new piece: the key of the stored row it was cut from
    QString staffNo;       // STAFFNO
    DateTime weekDate;     // DWEEKDATE
    QString weekday;       // ADAYOFWEEK, upper case
    QString dayTemplate;   // ADAYTEMPLATE
    QString payCategory;   // IPAYCAT
    DateTime realEvent;    // DREALEVENT: the day the event counts for
    DateTime eventDate;    // DEVENT: the calendar day it was booked on
    DateTime start;        // TEVENTTIMESTART
    DateTime end;          // TEVENTTIMEEND
    int minutes = 0;       // IEVENTMINS
    int dayNo = 0;         // IDAYNO: rounding adjustment; pay length = minutes + dayNo
    QString payCode;       // APAYCODE
    QString paid;          // LPAID ("TRUE"/"FALSE" in any case)
    QString breakFlag;     // LBREAK
    QString holiday;       // LHOLIDAY
    QString event;         // AEVENT
    QString eventClass;    // AEVENTCLASS
    QString code;          // ICODE
    QString area;          // IAREA
    QString jobCode;       // IJOBCODE

    bool isPaid() const;
    friend bool operator==(const OvertimeEvent&, const OvertimeEvent&) = default;
};

// One overtime scheme (a tOvertme row). Logical columns keep their text;
// the member functions hold the one reading of each.
struct OvertimeScheme {
    QString scheme;               // ASCHEME
    QString holidayScheme;        // ATEMPLATE: the scheme used on a company holiday
    QString overrideFlag;         // LOVERRIDE: "FALSE" (any case) = no overtime
    QString dayFlag;              // LDAY: per day (true) or per week
    QString targetFlag;           // LTARGET: simple daily target (true) or detailed rules
    double ot1Hours = 0;          // BOT1HOURS: width of the first band
    double ot2Hours = 0;          // BOT2HOURS: width of the second band
    QString roundOt;              // LROUNDOT
    QString roundRule;            // AROUNDRULE
    int roundMins = 0;            // IROUNDMINS
    int roundUpMins = 0;          // IROUNDUPMINS
    QString normalRoundRule;      // ANORMALROUNDRULE
    int normalRoundMins = 0;      // INORMALROUNDMINS
    int normalRoundUpMins = 0;    // INORMALROUNDUPMINS
    QString mornRoundRule;        // AMORNROUNDRULE
    int mornRoundMins = 0;        // IMORNROUNDMINS
    int mornRoundUpMins = 0;      // IMORNROUNDUPMINS
    QString mustworkBasicMorn;    // LMUSTWORKBASICMORN
    QString mustworkBasicOt;      // LMUSTWORKBASICOT
    QString beforeMin;            // LBEFOREMIN
    int ot1Min = 0;               // IOT1MIN
    int ot2Min = 0;               // IOT2MIN
    int ot3Min = 0;               // IOT3MIN
    int mornMin = 0;              // IMORNMIN
    QString maxBasicExpected;     // LMAXBASICEXPECTED
    QString payOt1;               // APAYOT1
    QString payOt2;               // APAYOT2
    QString payOt3;               // APAYOT3
    QString payPreOt;             // APAYPREOT
    QString setStart;             // LSETSTART: the unpaid-morning rule of booking
    // Clocking rounding, read by the booking rules.
    QString roundStart;           // LROUNDSTART
    QString byExpect;             // LBYEXPECT
    QString startRoundRule;       // ASTARTROUNDRULE
    int startRoundMins = 0;       // ISTARTROUNDMINS
    int startRoundMinsUp = 0;     // ISTARTROUNDMINSUP
    QString roundAllTimes;        // LROUNDALLTIMES
    QString timeRoundRule;        // ATIMEROUNDRULE
    int timeRoundMins = 0;        // ITIMEROUNDMINS
    int timeRoundMinsUp = 0;      // ITIMEROUNDMINSUP

    // "FALSE" in any case turns overtime off; any other text leaves it on.
    bool calculatesOvertime() const;
    bool perDay() const;
    bool dailyTarget() const;
    bool roundsOvertime() const;
    bool minimumsBeforeRounding() const;
    bool mustWorkBasicMorning() const;
    bool mustWorkBasicOvertime() const;
    bool basicCappedAtExpected() const;
    bool usesSetStart() const;
    // Whether a pay code is one of the scheme's overtime codes. An empty
    // scheme code matches nothing, so an event without a code is basic.
    bool isOvertimeCode(const QString& payCode) const;
};

// The week template's expectation for one date, company holidays applied:
// on a company holiday the start and end are 00:00 and the hours 0.
struct ExpectedDay {
    DateTime date;
    bool companyHoliday = false;
    DateTime start; // expected start, a time of day
    DateTime end;   // expected end, a time of day
    double hours = 0; // expected minutes (the template's IHOURS)
};

// The totals of one day row of the employee's week (ttplWeek).
struct DayTotals {
    DateTime date;        // DDAYOFWEEK
    int hours = 0;        // IHOURS: basic minutes
    int actualHours = 0;  // IACTUALHOURS: paid minutes
    int morningOt = 0;    // NMORNINGOT
    int ot1 = 0;          // NOT1
    int ot2 = 0;          // NOT2
    int ot3 = 0;          // NOT3

    friend bool operator==(const DayTotals&, const DayTotals&) = default;
};

// The totals of the week row (tempWork).
struct WeekTotals {
    int ot1 = 0;          // NOT1
    int ot2 = 0;          // NOT2
    int ot3 = 0;          // NOT3
    int morningOt = 0;    // NMORNINGOT
    int weekHours = 0;    // NWEEKHOURS
    int actualHours = 0;  // IACTUALHOURS

    friend bool operator==(const WeekTotals&, const WeekTotals&) = default;
};

// Which of the loaded events a step works on.
using EventFilter = std::function<bool(const OvertimeEvent&)>;

// What the writer does with the events after a calculation: insert the new
// pieces (every column the piece does not carry is copied from the row it
// was cut from), update the stored rows that changed, delete the merged ones.
struct EventWrites {
    std::vector<OvertimeEvent> inserts;
    std::vector<OvertimeEvent> updates;
    std::vector<int> deletes;
};

// A tpaycode row: the pay code of a pay description, and whether it is the
// default code.
struct PayCodeRow {
    QString description; // ADESC
    QString payCode;     // APAYCODE
    QString isDefault;   // LDEFAULT
};

} // namespace pendrel::engine
