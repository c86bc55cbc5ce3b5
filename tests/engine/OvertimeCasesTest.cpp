// The overtime of one employee-day through the whole calculation: the day
// row it leaves, the pay codes on the events, and the same day recalculated
// again giving the same rows and totals.

#include "OvertimeFixture.h"

#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::engine;
using namespace pendrel::engine::test;

namespace {

// One Tuesday event given by "hh:nn" times. A span with paid false goes through unpaid(), which
// makes it an unpaid Lunch break, so it adds no minutes to the day row.
struct Span {
    const char* start;
    const char* end;
    bool paid = true;
};

// One row of the table test. The expected totals are Tuesday's minutes of basic, the three
// overtime bands and morning overtime. Both the overtime step and the pay codes written on the
// events must give these totals.
struct DayCase {
    const char* name;
    const char* scheme;           // the employee's scheme name
    std::vector<Span> events;     // on Tuesday
    std::vector<ExpectedDay> week;
    int basic, ot1, ot2, ot3, morning;
    QStringList marked;           // the Tuesday events afterwards, when the case shows them
    const char* dayError = "";
};

// Only these four names exist, so the "Ghost" case finds no scheme. "Flat" keeps the standard
// settings, but its override flag "false" turns overtime off. "Rounded" rounds overtime up to
// quarter hours.
OvertimeSchemes siteSchemes()
{
    OvertimeScheme noOvertime = standardScheme();
    noOvertime.scheme = QStringLiteral("Flat");
    noOvertime.overrideFlag = QStringLiteral("false");
    OvertimeScheme rounded = roundedUp(standardScheme());
    rounded.scheme = QStringLiteral("Rounded");
    return {standardScheme(), detailedScheme(), noOvertime, rounded};
}

// Monday to Friday, 09:00–16:30, with 450 expected minutes.
const auto dayTemplate = weekTemplate("09:00", "16:30", 450);
// Tuesday (weekday index 1) is a company holiday, so it gets no start, end or expected hours.
const auto holidayTuesday = weekTemplate("09:00", "16:30", 450, {1});
// Here 09:00–17:30 spans 510 minutes but expects 480.
const auto detailedTemplate = weekTemplate("09:00", "17:30", 480);

std::vector<DayCase> dayCases()
{
    // Long day: 08:00–19:00 is 660 paid minutes. The first 450 are basic and end at 15:30; the 210
    // left go 120 to OT1, 60 to OT2 and 30 to OT3. Rounded: 08:00–18:40 leaves 190 minutes of
    // overtime. OT3's 10 rounds up to 15, so the overtime pieces cover 195 minutes from 15:25, and
    // the base piece carries +5 to keep basic at 450. Exactly band 1: 240 + 330 paid minutes make
    // 570, which is exactly 120 over 450.
    return {
        {"long day", "Standard", {{"08:00", "19:00"}}, dayTemplate, 450, 120, 60, 30, 0,
         {"08:00-15:30 BASE", "15:30-17:30 OT1", "17:30-18:30 OT2", "18:30-19:00 OT3"}},
        {"short day", "Standard", {{"09:00", "15:40"}}, dayTemplate, 400, 0, 0, 0, 0, {"09:00-15:40 BASE"}},
        {"exactly band 1", "Standard", {{"08:00", "12:00"}, {"12:30", "13:00", false}, {"13:00", "18:30"}},
         dayTemplate, 450, 120, 0, 0, 0, {}},
        {"company holiday without a holiday scheme", "Standard", {{"09:00", "14:00"}}, holidayTuesday, 0, 120, 60, 120,
         0, {"09:00-11:00 OT1", "11:00-12:00 OT2", "12:00-14:00 OT3"}},
        {"overtime rounded up to 15", "Rounded", {{"08:00", "18:40"}}, dayTemplate, 450, 120, 60, 15, 0,
         {"08:00-15:25 BASE +5", "15:25-17:25 OT1", "17:25-18:25 OT2", "18:25-18:40 OT3"}},
        {"detailed rules", "Detailed", {{"08:30", "12:30"}, {"13:00", "19:00"}}, detailedTemplate, 480, 90, 0, 0, 30,
         {"08:30-09:00 PRE", "09:00-12:30 BASE", "13:00-17:30 BASE", "17:30-19:00 OT1"}},
        {"no scheme", "", {{"08:00", "16:20"}}, dayTemplate, 500, 0, 0, 0, 0, {}},
        {"scheme that calculates no overtime", "Flat", {{"08:00", "16:20"}}, dayTemplate, 500, 0, 0, 0, 0, {}},
        {"scheme without a row", "Ghost", {{"08:00", "16:20"}}, dayTemplate, 500, 0, 0, 0, 0, {},
         "Overtime Template Ghost does not exist"},
    };
}

// Keys run from 1 in list order, and every event is counted and booked on Tuesday. dayToCalculate
// adds the paid minutes to Tuesday's row before the overtime step reads it.
OvertimeDay tuesdayOf(const DayCase& c)
{
    std::vector<OvertimeEvent> events;
    int key = 1;
    for (const Span& span : c.events) {
        OvertimeEvent event = work(key++, weekDay(1), span.start, span.end);
        events.push_back(span.paid ? event : unpaid(event));
    }
    return dayToCalculate(QString::fromLatin1(c.scheme), 1, events, c.week);
}

} // namespace

// Each case is calculated once and checked, then calculated again from its own output. The second
// run must find nothing to change, so marking has to be stable on events that are already split
// and coded.
TEST(OvertimeDayCases, TotalsCodesAndASecondRun)
{
    const OvertimeSchemes schemes = siteSchemes();
    for (const DayCase& c : dayCases()) {
        SCOPED_TRACE(c.name);
        // New pieces take keys from 100 upwards, clear of tuesdayOf's small keys. The counter is
        // passed by reference, so the second run would continue the numbering.
        int nextKey = 100;
        const Recalculated first = recalculate(schemes, tuesdayOf(c), nextKey);
        // Even the "Ghost" case reports its missing scheme through dayError, not through failures.
        EXPECT_TRUE(first.overtime.failures.empty());
        EXPECT_EQ(first.overtime.dayError, QString::fromLatin1(c.dayError));

        // What the overtime step writes into the day row ...
        const DayTotals& calculated = first.overtime.dayRows[1];
        // Row 1 is Tuesday, because the day rows start on Monday.
        EXPECT_EQ(calculated.hours, c.basic) << describe(calculated);
        EXPECT_EQ(calculated.ot1, c.ot1) << describe(calculated);
        EXPECT_EQ(calculated.ot2, c.ot2) << describe(calculated);
        EXPECT_EQ(calculated.ot3, c.ot3) << describe(calculated);
        EXPECT_EQ(calculated.morningOt, c.morning) << describe(calculated);
        // ... is what the pay codes on the events add up to.
        const DayTotals& fromCodes = first.state.dayRows[1];
        // The state's rows are rebuilt from the events' pay codes and adjustments. This check
        // therefore ties the codes on the events to the totals the overtime step computed.
        EXPECT_EQ(fromCodes, calculated);
        if (!c.marked.isEmpty()) {
            EXPECT_EQ(pieces(first.state.events, weekDay(1)), c.marked);
        }

        const Recalculated second = recalculate(schemes, first.state, nextKey);
        EXPECT_EQ(pieces(second.state.events, weekDay(1)), pieces(first.state.events, weekDay(1)));
        EXPECT_EQ(second.state.events, first.state.events);
        // Diffing the first run's events against the second result must give no writes. This shows
        // that running a day again changes nothing stored.
        const EventWrites rewritten = EventWritesOf(first.state.events, second.overtime);
        EXPECT_TRUE(rewritten.inserts.empty());
        EXPECT_TRUE(rewritten.updates.empty());
        EXPECT_TRUE(rewritten.deletes.empty());
        EXPECT_EQ(second.state.dayRows, first.state.dayRows);
        EXPECT_EQ(second.state.weekRow, first.state.weekRow);
    }
}

// The loaded event keeps key 41 and is cut back to the 450 basic minutes. The three overtime
// pieces cut from its end are new rows. Each records 41 as its source and copies the staff number
// and day template.
TEST(OvertimeDayCases, LongDayWritesOneUpdateAndThreeNewPiecesCutFromIt)
{
    OvertimeEvent day = work(41, weekDay(1), "08:00", "19:00");
    day.staffNo = QStringLiteral("E7");
    day.dayTemplate = QStringLiteral("37.5 hour week");
    const std::vector<OvertimeEvent> loaded{day};
    const OvertimeResult result =
        CalcOvertime(siteSchemes(), dayToCalculate(QStringLiteral("Standard"), 1, loaded));
    const EventWrites writes = EventWritesOf(loaded, result);
    ASSERT_EQ(writes.updates.size(), 1u);
    EXPECT_EQ(writes.updates[0].key, 41);
    EXPECT_EQ(writes.updates[0].minutes, 450);
    ASSERT_EQ(writes.inserts.size(), 3u);
    for (const OvertimeEvent& piece : writes.inserts) {
        EXPECT_EQ(piece.splitFrom, 41);
        EXPECT_EQ(piece.staffNo, QStringLiteral("E7"));
        EXPECT_EQ(piece.dayTemplate, QStringLiteral("37.5 hour week"));
    }
    EXPECT_TRUE(writes.deletes.empty());
}
