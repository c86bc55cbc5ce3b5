// The company work-time rules as a table: which rules apply on a day, the
// breaches of rules 0-5, 7 and 8, and the windows of rules 6 and 9 that
// split events and give the part inside another pay code.

#include "OvertimeFixture.h"
#include "engine/CompanyWorkTime.h"

#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::engine;
using namespace pendrel::engine::test;

namespace {

// Builds a rule that applies on every day ("ALL"), with both times at 00:00 unless given; the
// description "rule N" is what the breach test expects back on the exception, so each case is
// matched to its own rule.
CompanyRule ruleOf(int number, double length, const char* time1 = "00:00", const char* time2 = "00:00")
{
    CompanyRule rule;
    rule.rule = number;
    rule.day = QStringLiteral("ALL");
    rule.length = length;
    rule.time1 = at(time1);
    rule.time2 = at(time2);
    rule.description = QStringLiteral("rule %1").arg(number);
    return rule;
}

// Monday, expected 09:00-17:00.
const ExpectedDay monday{weekDay(0), false, at("09:00"), at("17:00"), 480};

// One row of the breach table: start and end are the exception's times as the check writes them
// (LateStart gives 09:00 to 09:11), and worked is the minutes counted in the window, left at 0 for
// rules that report none; cases that are not breached keep all three defaults.
struct BreachCase {
    const char* name;
    CompanyRule rule;
    std::vector<OvertimeEvent> events;
    bool breached;
    const char* start = "";
    const char* end = "";
    int worked = 0;
};

class CompanyRuleBreach : public ::testing::TestWithParam<BreachCase> {};

// Each case runs one rule against Monday, with the template working that day and the expected day
// 09:00-17:00; a case that is not breached must leave no exception at all.
TEST_P(CompanyRuleBreach, WritesTheExceptionWithItsTimes)
{
    const BreachCase& c = GetParam();
    const CompanyCheck check = CheckCompanyWorkTime({c.rule}, QStringLiteral("MONDAY"), true, monday, c.events);
    if (!c.breached) {
        EXPECT_TRUE(check.exceptions.empty());
        return;
    }
    // ASSERT rather than EXPECT, so front() is never read from an empty list.
    ASSERT_EQ(check.exceptions.size(), 1u);
    const CompanyException& found = check.exceptions.front();
    EXPECT_EQ(found.description, c.rule.description);
    EXPECT_EQ(found.day, weekDay(0));
    EXPECT_EQ(found.start.toTimeText(), QString::fromLatin1(c.start));
    EXPECT_EQ(found.end.toTimeText(), QString::fromLatin1(c.end));
    EXPECT_EQ(found.workedMinutes, c.worked);
}

// Plain work events carry key 1 and holiday events key 2, both on Monday; a holiday event is
// marked with the text "TRUE", and the cases show it is skipped unless the rule's holiday flag is
// set.
OvertimeEvent day(const char* start, const char* end) { return work(1, weekDay(0), start, end); }
OvertimeEvent holidayEvent(const char* start, const char* end)
{
    OvertimeEvent event = work(2, weekDay(0), start, end);
    event.holiday = QStringLiteral("TRUE");
    return event;
}
CompanyRule withHolidays(CompanyRule rule)
{
    rule.holiday = true;
    return rule;
}

// Worked through: rule 0 with length 10 is breached at 09:11 (11 minutes late) but not at 09:10;
// rule 4 needs 120 minutes in 10:00-12:00 and gets 90 from a 10:30 start; rule 5 needs a 20-minute
// break in 12:00-14:00, and the 15-minute gap 12:50-13:05 leaves 50 + 55 = 105 worked there; rule
// 7 with 15 sees 08:40 as 20 minutes early; a holiday event from 07:00 counts only for a rule with
// holidays, and an unpaid hour after 17:00 is not a late finish.
INSTANTIATE_TEST_SUITE_P(
    Cases, CompanyRuleBreach,
    ::testing::Values(
        BreachCase{"LateStart", ruleOf(0, 10), {day("09:11", "17:00")}, true, "09:00", "09:11"},
        BreachCase{"LateStartWithinTheLength", ruleOf(0, 10), {day("09:10", "17:00")}, false},
        BreachCase{"EarlyFinish", ruleOf(1, 0), {day("09:00", "16:59")}, true, "17:00", "16:59"},
        BreachCase{"StartAfterTheTime", ruleOf(2, 0, "08:30"), {day("08:31", "17:00")}, true, "08:31", "08:30"},
        BreachCase{"StartAtTheTime", ruleOf(2, 0, "08:30"), {day("08:30", "17:00")}, false},
        BreachCase{"EndBeforeTheTime", ruleOf(3, 0, "16:00"), {day("09:00", "15:00")}, true, "16:00", "15:00"},
        BreachCase{"CoreTimeShort", ruleOf(4, 120, "10:00", "12:00"), {day("10:30", "17:00")}, true, "10:00", "12:00", 90},
        BreachCase{"CoreTimeKept", ruleOf(4, 120, "10:00", "12:00"), {day("09:00", "17:00")}, false},
        BreachCase{"NoBreakInTheWindow", ruleOf(5, 20, "12:00", "14:00"),
                   {day("09:00", "12:50"), day("13:05", "17:00")}, true, "12:00", "14:00", 105},
        BreachCase{"BreakTakenInTheWindow", ruleOf(5, 20, "12:00", "14:00"),
                   {day("09:00", "12:30"), day("13:00", "17:00")}, false},
        BreachCase{"WindowEndingMidnightEndsAt2400", ruleOf(4, 60, "23:00", "00:00"), {day("22:00", "24:00")}, false},
        BreachCase{"EarlyStart", ruleOf(7, 15), {day("08:40", "17:00")}, true, "09:00", "08:40"},
        BreachCase{"LateFinish", ruleOf(8, 15), {day("09:00", "17:30")}, true, "17:00", "17:30"},
        BreachCase{"HolidayEventsDoNotCount", ruleOf(0, 10), {holidayEvent("07:00", "09:00"), day("09:30", "17:00")},
                   true, "09:00", "09:30"},
        BreachCase{"UnlessTheRuleSaysSo", withHolidays(ruleOf(7, 10)),
                   {holidayEvent("07:00", "09:00"), day("09:00", "17:00")}, true, "09:00", "07:00"},
        BreachCase{"UnpaidEventsDoNotCount", ruleOf(8, 0), {day("09:00", "17:00"), unpaid(day("17:00", "18:00"))},
                   false}),
    [](const auto& info) { return std::string(info.param.name); });

// A "Work Days" rule follows the flag that says whether the template works; a named day is
// compared without case and ignores that flag, so "monday" applies on MONDAY even when it does not
// work, and on TUESDAY the check writes nothing although 10:00 would be late.
TEST(CompanyRules, WorkDaysRulesApplyOnlyWhenTheTemplateWorks)
{
    CompanyRule rule = ruleOf(0, 0);
    rule.day = QStringLiteral("Work Days");
    EXPECT_TRUE(CompanyRuleApplies(rule, QStringLiteral("MONDAY"), true));
    EXPECT_FALSE(CompanyRuleApplies(rule, QStringLiteral("SATURDAY"), false));
    rule.day = QStringLiteral("monday");
    EXPECT_TRUE(CompanyRuleApplies(rule, QStringLiteral("MONDAY"), false));
    EXPECT_FALSE(CompanyRuleApplies(rule, QStringLiteral("TUESDAY"), true));
    const CompanyCheck check =
        CheckCompanyWorkTime({rule}, QStringLiteral("TUESDAY"), true, monday, {day("10:00", "17:00")});
    EXPECT_TRUE(check.exceptions.empty());
}

// Renders each event as start-end, pay code, minutes and key; an end of a whole day or more is
// printed as 24:00, so a piece ending at midnight shows as the end of its day.
QStringList piecesOf(const std::vector<OvertimeEvent>& events)
{
    QStringList list;
    for (const OvertimeEvent& e : events)
        list << QStringLiteral("%1-%2 %3 %4 key %5")
                    .arg(e.start.toTimeText(), e.end.days() >= 1.0 ? QStringLiteral("24:00") : e.end.toTimeText(), e.payCode)
                    .arg(e.minutes)
                    .arg(e.key);
    return list;
}

// Rule 6 cuts 09:00-17:00 at 12:00 and 14:00: the first piece keeps key 1, the new pieces have key
// 0, the middle one takes the rule's pay code and records splitFrom 1, and a second run over
// pieces already cut at the edges returns them unchanged.
TEST(CompanyRules, AWindowCodesThePartInsideAndSplitsAtItsEdges)
{
    CompanyRule rule = ruleOf(6, 0, "12:00", "14:00");
    rule.payCode = QStringLiteral("LUNCHPAY");
    const CompanyCheck check = CheckCompanyWorkTime({rule}, QStringLiteral("MONDAY"), true, monday,
                                                    {work(1, weekDay(0), "09:00", "17:00")});
    EXPECT_EQ(piecesOf(check.events), QStringList({"09:00-12:00 BASE 180 key 1", "12:00-14:00 LUNCHPAY 120 key 0",
                                                   "14:00-17:00 BASE 180 key 0"}));
    EXPECT_EQ(check.events[1].splitFrom, 1);
    // Run again on its own result: nothing changes.
    const CompanyCheck again = CheckCompanyWorkTime({rule}, QStringLiteral("MONDAY"), true, monday, check.events);
    EXPECT_EQ(again.events, check.events);
}

// A window ending 00:00 runs to the end of the day, so 20:00-24:00 is cut only at 22:00 and its
// last two hours are coded NIGHT.
TEST(CompanyRules, ANightWindowToMidnightCodesTheLatePiece)
{
    CompanyRule rule = ruleOf(6, 0, "22:00", "00:00");
    rule.payCode = QStringLiteral("NIGHT");
    const CompanyCheck check = CheckCompanyWorkTime({rule}, QStringLiteral("MONDAY"), true, monday,
                                                    {work(1, weekDay(0), "20:00", "24:00")});
    EXPECT_EQ(piecesOf(check.events), QStringList({"20:00-22:00 BASE 120 key 1", "22:00-24:00 NIGHT 120 key 0"}));
}

// Rule 9 takes the code to replace from its description: the TRAINING hour inside 06:00-08:00
// keeps its code, while the BASE event 07:00-09:00 is cut at 08:00 and its inside part becomes
// EARLY; the rule writes no exception.
TEST(CompanyRules, ReplacementChangesOnlyTheNamedCode)
{
    CompanyRule rule = ruleOf(9, 0, "06:00", "08:00");
    rule.description = QStringLiteral("BASE");
    rule.payCode = QStringLiteral("EARLY");
    OvertimeEvent other = work(2, weekDay(0), "06:00", "07:00");
    other.payCode = QStringLiteral("TRAINING");
    const CompanyCheck check = CheckCompanyWorkTime({rule}, QStringLiteral("MONDAY"), true, monday,
                                                    {other, work(3, weekDay(0), "07:00", "09:00")});
    EXPECT_EQ(piecesOf(check.events), QStringList({"06:00-07:00 TRAINING 60 key 2", "07:00-08:00 EARLY 60 key 3",
                                                   "08:00-09:00 BASE 60 key 0"}));
    EXPECT_TRUE(check.exceptions.empty());
}

} // namespace
