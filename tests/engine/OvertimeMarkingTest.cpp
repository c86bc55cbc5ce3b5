// Marking events with the codes of their minutes: handing minutes forward
// and backward with splits, combining neighbours, spreading rounded totals
// over the rounding adjustments.

#include "OvertimeFixture.h"

#include "app/Error.h"

#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::engine;
using namespace pendrel::engine::test;

namespace {

// Accepts every event, so each marking call below works over the whole list.
const EventFilter everyEvent = [](const OvertimeEvent&) { return true; };

// Consecutive paid BASE events on Monday, keyed from 1 in the given order.
std::vector<OvertimeEvent> monday(std::initializer_list<std::pair<const char*, const char*>> spans)
{
    std::vector<OvertimeEvent> events;
    int key = 1;
    for (const auto& [start, end] : spans)
        events.push_back(work(key++, weekDay(0), start, end));
    return events;
}

} // namespace

// Handing 90 OT1 minutes backward from 13:00–17:30 (270 minutes) splits the event at 16:00. The
// original keeps key 1 and the first 180 minutes. The tail is a new piece with key 0, still
// counted for Monday and still a Work event. The return value of 0 means no minutes were left
// over.
TEST(OvertimeHandMinutes, BackwardSplitsTheLastEvent)
{
    std::vector<OvertimeEvent> events = monday({{"13:00", "17:30"}});
    EXPECT_EQ(HandMinutes(events, everyEvent, {}, QStringLiteral("OT1"), 90, false), 0);
    EXPECT_EQ(pieces(events, weekDay(0)), (QStringList{"13:00-16:00 BASE", "16:00-17:30 OT1"}));
    EXPECT_EQ(events[0].key, 1);
    EXPECT_EQ(events[0].minutes, 180);
    EXPECT_EQ(events[1].key, 0);
    EXPECT_EQ(events[1].minutes, 90);
    EXPECT_EQ(events[1].realEvent, weekDay(0));
    EXPECT_EQ(events[1].event, QStringLiteral("Work"));
}

// Forward handing takes all 30 minutes of the first event and skips the 07:30–07:45 gap. It then
// cuts the remaining 30 from the front of the second event. That front piece stays in place, and
// the 225-minute rest follows it.
TEST(OvertimeHandMinutes, ForwardContinuesIntoTheNextEvent)
{
    std::vector<OvertimeEvent> events = monday({{"07:00", "07:30"}, {"07:45", "12:00"}});
    EXPECT_EQ(HandMinutes(events, everyEvent, {}, QStringLiteral("PRE"), 60, true), 0);
    EXPECT_EQ(pieces(events, weekDay(0)), (QStringList{"07:00-07:30 PRE", "07:45-08:15 PRE", "08:15-12:00 BASE"}));
    EXPECT_EQ(events[1].minutes, 30);
    EXPECT_EQ(events[2].minutes, 225);
}

// Of the 300 minutes asked for, the unpaid lunch is passed over, and so is the OT3 event, since
// OT3 is in the list of codes to skip. Only the 240 minutes of 08:00–12:00 get marked, so 60 are
// returned.
TEST(OvertimeHandMinutes, SkipsUnpaidAndMarkedEventsAndReportsWhatIsLeft)
{
    std::vector<OvertimeEvent> events = monday({{"08:00", "12:00"}, {"12:00", "12:30"}, {"12:30", "13:00"}});
    events[1] = unpaid(events[1]);
    events[2].payCode = QStringLiteral("OT3");
    EXPECT_EQ(HandMinutes(events, everyEvent, {QStringLiteral("OT3")}, QStringLiteral("OT1"), 300, false), 60);
    EXPECT_EQ(pieces(events, weekDay(0)), (QStringList{"08:00-12:00 OT1", "12:00-12:30 BASE", "12:30-13:00 OT3"}));
}

// The event claims 300 minutes but its times span only 60, so a 120-minute tail cannot be cut from
// it.
TEST(OvertimeHandMinutes, AnEventWhoseTimesCannotHoldTheSplitIsAnError)
{
    std::vector<OvertimeEvent> events = monday({{"09:00", "10:00"}});
    events[0].minutes = 300; // times and minutes disagree
    EXPECT_THROW(HandMinutes(events, everyEvent, {}, QStringLiteral("OT1"), 120, false), Error);
}

// Read from the expected pieces, the four band values are the minutes for PRE, OT3, OT2 and OT1.
// Morning minutes are marked from the start and the bands from the end, with the highest band
// latest.
TEST(OvertimeSetOtEvents, BandsFromTheEndMorningFromTheStart)
{
    std::vector<OvertimeEvent> events = monday({{"07:30", "12:00"}, {"12:30", "19:00"}});
    SetOtEvents(events, everyEvent, standardScheme(), {30, 30, 60, 120});
    EXPECT_EQ(pieces(events, weekDay(0)), (QStringList{"07:30-08:00 PRE", "08:00-12:00 BASE", "12:30-15:30 BASE",
                                                       "15:30-17:30 OT1", "17:30-18:30 OT2", "18:30-19:00 OT3"}));

    // A band without a code in the scheme hands out nothing.
    OvertimeScheme noThirdBand = standardScheme();
    // With no OT3 code, the 30 minutes in the OT3 slot below stay BASE; only OT2's 60 are marked.
    noThirdBand.payOt3.clear();
    std::vector<OvertimeEvent> again = monday({{"12:30", "19:00"}});
    SetOtEvents(again, everyEvent, noThirdBand, {0, 30, 60, 0});
    EXPECT_EQ(pieces(again, weekDay(0)), (QStringList{"12:30-18:00 BASE", "18:00-19:00 OT2"}));
}

// 08:00–12:00 and 12:00–14:00 share code and day and meet exactly, so key 1 absorbs key 2 (360
// minutes) and key 2 is reported deleted. Three other pairs are not merged: the OT1 piece differs
// in code, the pieces either side of midnight are booked on different days, and the Wednesday pair
// is one second apart.
TEST(OvertimeCombine, MergesOnlyExactNeighboursOfTheSameKindAndDay)
{
    std::vector<OvertimeEvent> events = monday({{"08:00", "12:00"}, {"12:00", "14:00"}, {"14:00", "16:00"}});
    events[2].payCode = QStringLiteral("OT1");
    OvertimeEvent beforeMidnight = work(4, weekDay(0), "22:00", "24:00");
    OvertimeEvent afterMidnight = work(5, weekDay(1), "00:00", "06:00");
    // Counted for Monday while still booked on Tuesday.
    afterMidnight.realEvent = weekDay(0);
    OvertimeEvent secondLater = work(6, weekDay(2), "08:00", "12:00");
    OvertimeEvent next = work(7, weekDay(2), "12:00", "13:00");
    next.start = DateTime::fromTime(12, 0, 1).value();
    events.insert(events.end(), {beforeMidnight, afterMidnight, secondLater, next});

    std::vector<int> deleted;
    CombineEvents(events, everyEvent, deleted);
    EXPECT_EQ(deleted, std::vector<int>{2});
    EXPECT_EQ(pieces(events, weekDay(0)),
              (QStringList{"08:00-14:00 BASE", "14:00-16:00 OT1", "22:00-24:00 BASE", "00:00-06:00 BASE"}));
    EXPECT_EQ(events[0].minutes, 360);
    EXPECT_EQ(pieces(events, weekDay(2)).size(), 2);
}

// Basic spreads the gap between the target and the BASE minutes over the dayNo adjustments. Going
// from 180 minutes to 100 is −80: −60 from the first event (all of its minutes) and −20 from the
// second. The OT1 event is left alone.
TEST(OvertimeSpread, BasicAndOt1AddUpToTheirTargets)
{
    std::vector<OvertimeEvent> events = monday({{"08:00", "09:00"}, {"09:00", "11:00"}, {"11:00", "12:00"}});
    events[2].payCode = QStringLiteral("OT1");
    const OvertimeScheme scheme = standardScheme();

    Basic(events, everyEvent, scheme, 100); // 180 minutes down to 100
    EXPECT_EQ(events[0].dayNo, -60);
    EXPECT_EQ(events[1].dayNo, -20);
    EXPECT_EQ(events[2].dayNo, 0);

    // The result, +5, is 185 minus the 180 stored minutes, so the earlier −60/−20 adjustments do
    // not carry over.
    Basic(events, everyEvent, scheme, 185);
    EXPECT_EQ(events[0].dayNo, 5);

    // The same spreading for the OT1 event: its 60 minutes become 75, giving +15.
    OT1Adjust(events, everyEvent, scheme, 75);
    EXPECT_EQ(events[2].dayNo, 15);
}

// After the split at 15:30, the default run merges the two base pieces back into key 1 and deletes
// key 2. With noCombine they stay apart and nothing is deleted, and Monday's totals come out the
// same.
TEST(OvertimeMarking, NoCombineKeepsSplitPiecesApart)
{
    const OvertimeSchemes schemes{standardScheme()};
    const OvertimeDay day = dayToCalculate(QStringLiteral("Standard"), 0,
                                           {work(1, weekDay(0), "08:00", "12:00"), work(2, weekDay(0), "12:00", "19:00")});
    const OvertimeResult combined = CalcOvertime(schemes, day);
    EXPECT_EQ(pieces(combined.events, weekDay(0)),
              (QStringList{"08:00-15:30 BASE", "15:30-17:30 OT1", "17:30-18:30 OT2", "18:30-19:00 OT3"}));
    EXPECT_EQ(combined.deletedKeys, std::vector<int>{2});

    OvertimeOptions options;
    options.noCombine = true;
    const OvertimeResult apart = CalcOvertime(schemes, day, options);
    EXPECT_EQ(pieces(apart.events, weekDay(0)), (QStringList{"08:00-12:00 BASE", "12:00-15:30 BASE", "15:30-17:30 OT1",
                                                             "17:30-18:30 OT2", "18:30-19:00 OT3"}));
    EXPECT_TRUE(apart.deletedKeys.empty());
    EXPECT_EQ(apart.dayRows[0], combined.dayRows[0]);
}

TEST(OvertimeMarking, ResultDoesNotDependOnTheOrderRowsWereRead)
{
    const OvertimeSchemes schemes{standardScheme()};
    // A zero-length unpaid marker, starting at 12:00 like the meeting.
    OvertimeEvent marker = unpaid(work(7, weekDay(0), "12:00", "12:00"));
    OvertimeEvent meeting = work(5, weekDay(0), "12:00", "13:00");
    meeting.event = QStringLiteral("Meeting");
    std::vector<OvertimeEvent> events{work(3, weekDay(0), "08:00", "12:00"), meeting, marker,
                                      work(9, weekDay(0), "13:30", "19:00")};
    const OvertimeResult forward = CalcOvertime(schemes, dayToCalculate(QStringLiteral("Standard"), 0, events));
    std::reverse(events.begin(), events.end());
    const OvertimeResult backward = CalcOvertime(schemes, dayToCalculate(QStringLiteral("Standard"), 0, events));
    // Reading the rows forward or reversed must give the same events in the same order. The
    // meeting (key 5) comes ahead of the marker (key 7) both times.
    EXPECT_EQ(forward.events, backward.events);
    EXPECT_EQ(forward.dayRows, backward.dayRows);
    EXPECT_EQ(forward.events[1].key, 5);
    EXPECT_EQ(forward.events[2].key, 7);
}
