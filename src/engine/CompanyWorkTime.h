#pragma once

// The company work-time rules of an overtime scheme (rule numbers 0-9) on a
// day's events: late starts, early finishes, core presence, breaks inside a
// window, and the windows that give their events another pay code.

#include "engine/OvertimeTypes.h"

#include <QString>
#include <vector>

namespace pendrel::engine {

// A rule row (tOverExp).
struct CompanyRule {
    int rule = 0;          // IRULE
    QString day;           // ADAY: a weekday, "ALL" or "WORK DAYS"
    double length = 0;     // BLENGTH, minutes
    DateTime time1;        // DTIME1, a time of day
    DateTime time2;        // DTIME2; 00:00 stands for 24:00
    QString description;   // ADESC (rule 9: the pay code replaced)
    QString payCode;       // APAYCODE (rules 6 and 9)
    bool holiday = false;  // LHOLIDAY: holiday events count too
};

inline const QString CompanyWorkTimeType = QStringLiteral("Company Work Time");
inline const QString CompanyWorkTimeEvent = QStringLiteral("Working Hours");

// An exception to write: type CompanyWorkTimeType, event CompanyWorkTimeEvent,
// description the rule's ADESC.
struct CompanyException {
    int rule = 0;
    QString description;
    DateTime day;
    DateTime start; // times of day
    DateTime end;
    int workedMinutes = 0; // rules 4 and 5: the minutes worked in the window (the "should start")
    friend bool operator==(const CompanyException&, const CompanyException&) = default;
};

// Whether a rule applies on a weekday (upper case); "WORK DAYS" only when
// the template works that day.
bool CompanyRuleApplies(const CompanyRule& rule, const QString& weekday, bool templateWorks);

struct CompanyCheck {
    std::vector<CompanyException> exceptions;
    std::vector<OvertimeEvent> events; // the day's events after rules 6 and 9; key 0 = a new piece
};

// Runs the rules that apply, by rule number, on the events that count for
// expected.date.
CompanyCheck CheckCompanyWorkTime(std::vector<CompanyRule> rules, const QString& weekday, bool templateWorks,
                                  const ExpectedDay& expected, std::vector<OvertimeEvent> events);

} // namespace pendrel::engine
