#pragma once

// The rows the work-time engine reads and writes, as plain values. The
// repositories (EmployeeHours, SiteTemplates) convert them from and to the
// tables; nothing else knows the tables' columns. Times of day lie on
// 30/12/1899 (1.0 is 24:00); dates carry no time. Logical columns stay the
// texts the suite writes ("TRUE", "True", "false" ...).

#include "app/DateTime.h"

#include <QList>
#include <QString>
#include <optional>
#include <vector>

namespace pendrel::db {

// One hours event of an employee (a TempHrs row).
struct HoursEvent {
    int key = 0; // IKEY; 0 until the row is written
    QString staffNo;
    QString dayTemplate; // the week template of the event's week
    DateTime weekDate;
    DateTime day;
    QString weekday; // upper case
    DateTime start;
    DateTime end;
    int minutes = 0;
    QString paid;
    QString breakFlag;
    QString holiday;
    QString event;
    QString eventClass;
    QString payCategory;
    QString code;
    QString jobCode;
    std::optional<QString> payCode; // unset: left empty (null)
    std::optional<QString> area;    // unset: left empty (null)
    std::optional<DateTime> realEvent; // DREALEVENT: the day the event counts for; unset: not decided yet
    std::optional<int> dayNo;          // IDAYNO: rounding adjustment of the pay length
};

// An exception of an employee's day (a TempExc row); times of day.
struct DayException {
    int key = 0;
    QString staffNo;
    QString type;        // ATYPE
    DateTime day;        // DEVENT
    DateTime weekDate;   // DWEEKEVENT
    DateTime start;      // TEVENTSTART
    DateTime end;        // TEVENTEND
    DateTime shouldStart; // TEVENTSHOULDSTART
    DateTime shouldEnd;   // TEVENTSHOULDEND
    QString event;       // AEVENT
    QString eventClass;  // AEVENTCLASS
    QString description; // ADESCRIPTION
};

// An arrears period kept by the client programs (a TEmpArr row marked as
// arrears): it counts as time worked or taken off in the working-time checks.
struct ArrearsPeriod {
    DateTime realEvent;  // DREALEVENT: the day it counts for
    DateTime start;      // TEVENTTIMESTART, a time of day
    DateTime end;        // TEVENTTIMEEND, 1.0 for 24:00
    QString breakFlag;   // LBREAK
    QString holiday;     // LHOLIDAY
};

// An employee's open presence: the IN that waits for its OUT (a tEmpclk row).
struct Presence {
    int key = 0;
    QString staffNo;
    DateTime in;           // DIN
    QString discard;       // LDISCARD
    std::optional<QString> area; // AAREA, when the table has it
};

// Where an employee was last seen (a tempIn row); times are "dd/mm/yyyy hh:nn" texts.
struct Location {
    int key = 0;
    QString staffNo;
    QString name;     // ANAME
    QString in;       // AIN ("OUT" when out)
    QString location; // ALOCATION
    QString firstIn;  // AFIRSTIN
};

// An employee's day of a week (a ttplWeek row of the employee database).
struct WeekDay {
    int key = 0;
    QString staffNo;
    QString templateName;
    DateTime weekDate;
    DateTime date;
    QString weekday; // upper case
    std::optional<DateTime> start; // unset: never set
    std::optional<DateTime> end;
    int hours = 0;
    int actualHours = 0;
    double overtime1 = 0.0;
    double overtime2 = 0.0;
    double overtime3 = 0.0;
    double morningOvertime = 0.0;
    int holidayHours = 0;
    std::optional<QString> startText; // "hh:nn" as stored
    std::optional<QString> endText;
};

// An employee's week (a tempWork row).
struct WorkWeek {
    int key = 0;
    QString staffNo;
    QString templateName;
    DateTime weekDate;
    double weekHours = 0.0;
    QString useScheme;
    int actualHours = 0;
    double overtime1 = 0.0;
    double overtime2 = 0.0;
    double overtime3 = 0.0;
    double morningOvertime = 0.0;
};

// The rows of one week of an employee: the week row (none when the week was
// never created) and its day rows in date order.
struct EmployeeWeekRows {
    std::optional<WorkWeek> work;
    std::vector<WeekDay> days;
};

// The employee's template and overtime scheme (tweektpl).
struct EmployeeAssignment {
    QString weekTemplate;
    QString overtimeScheme;
};

// The master fields the engine uses, read through the columns the site
// names (global.ini [Kelvra] Fieldname and paycode).
struct MasterFields {
    QString department;
    QString payDescription;
};

// A cycle template (TtplCyc).
struct CycleTemplate {
    QString name;
    DateTime start;
    int days = 0;
};

// A week of a cycle (TTplCycW).
struct CycleWeek {
    int weekNumber = 0;
    QString weekTemplate;
};

// What a week template expects of a weekday (a template row of TTplWeek).
struct TemplateWeekDay {
    QString weekday;
    QString startText; // AStart, "hh:nn"
    QString endText;   // AEnd
    std::optional<DateTime> start; // TStart
    std::optional<DateTime> end;   // TEnd
    int hours = 0;
};

// One event of a day template (a TTplDay row).
struct DayTemplateEvent {
    std::optional<DateTime> start;
    std::optional<DateTime> end;
    std::optional<int> minutes;
    QString event;
    QString eventClass;
    QString paid;
    QString breakFlag;
    QString payCategory;
    QString code;
    QString jobCode;
    std::optional<QString> payCode;
    std::optional<QString> area;
};

// A complex break (a BREAKS row).
struct ComplexBreak {
    QString name;
    QString stretch;
    int deductMinutes = 0;
    int paidMinutes = 0;
    DateTime minEndNext;
};

// The rounding columns of an overtime scheme (tOvertme).
struct SchemeRounding {
    bool roundStart = false;
    QString byExpected;
    QString startRule;
    int startCount = 0;
    int startUp = 0;
    bool roundAllTimes = false;
    QString allTimesRule;
    int allTimesCount = 0;
    int allTimesUp = 0;
};

// An overtime scheme row (tOvertme) as stored: logical columns keep their
// text, a missing or empty number is 0. Columns a site's table lacks
// (ATEMPLATE and LSETSTART came later) read as empty.
struct OvertimeSchemeRow {
    QString scheme, holidayScheme, overrideFlag, dayFlag, targetFlag;
    double ot1Hours = 0, ot2Hours = 0;
    QString roundOt, roundRule;
    int roundMins = 0, roundUpMins = 0;
    QString normalRoundRule;
    int normalRoundMins = 0, normalRoundUpMins = 0;
    QString mornRoundRule;
    int mornRoundMins = 0, mornRoundUpMins = 0;
    QString mustworkBasicMorn, mustworkBasicOt, beforeMin;
    int ot1Min = 0, ot2Min = 0, ot3Min = 0, mornMin = 0;
    QString maxBasicExpected, payOt1, payOt2, payOt3, payPreOt, setStart;
    QString roundStart, byExpect, startRoundRule;
    int startRoundMins = 0, startRoundMinsUp = 0;
    QString roundAllTimes, timeRoundRule;
    int timeRoundMins = 0, timeRoundMinsUp = 0;
};

// A company work-time rule of a scheme (tOverExp).
struct CompanyRuleRow {
    QString day;     // ADAY
    int rule = 0;    // IRULE
    double length = 0; // BLENGTH, minutes
    std::optional<DateTime> time1; // DTIME1
    std::optional<DateTime> time2; // DTIME2
    QString holiday; // LHOLIDAY
    QString payCode; // APAYCODE
    QString description; // ADESC
};

// A pay code (tpaycode) and an area (tArea) of the personnel database.
struct PayCode {
    QString description; // trimmed
    QString code;
    bool isDefault = false;
};
struct Area {
    QString description; // trimmed
    QString number;
};

} // namespace pendrel::db
