/*
 * Tests the recovery helpers. PairClockings turns each employee's clocking rows into from/to
 * events and asks an Operator about any row left without a partner. HonourRecovery takes declared
 * events as they stand. ListsOldEvent and OldEventDays choose which stored events sit beside the
 * ones to be created. EventViewer renders both pages and their tick state. The manual update
 * helpers pick free file names and write lines. A scripted PickingOperator records every question,
 * message and pick offer, so each case checks both the outcome and the dialogue that led to it.
 */
#include "app/Operator.h"
#include "intake/Recover.h"
#include "support/TempSite.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::intake;

namespace {

// Builds a minute in March 2024. The optional is dereferenced without a check, so only real dates
// may be passed. Day 4 is the recovery period used throughout.
DateTime at(int d, int h, int n) { return *DateTime::fromDateAndTime(2024, 3, d, h, n); }

// Answers the pair question as told and picks the given times in turn
// (none left: cancel); a refused pick is shown and the next one taken.
class PickingOperator final : public Operator {
public:
    // Keeps every message text so the test can count how often the before-last-event refusal was
    // shown.
    void showMessage(const QString&, const QString& text, Icon) override { shown << text; }
    // Joins the caption and question with '|' so one string checks both. It returns the scripted
    // answer whatever the safe default is.
    bool askYesNo(const QString& caption, const QString& question, bool) override
    {
        asked << caption + u'|' + question;
        return answer;
    }
    // Takes picks from the front. Each pick is passed to request.accept for choice 0, and a
    // returned text counts as a refusal, which is logged and skipped. For example, picks {12:59,
    // 17:00} against a 13:00 clocking: 12:59 is refused and 17:00 is returned. With no picks left
    // it returns nullopt, which the cases treat as a cancel.
    std::optional<Picked> pickDateTime(const PickRequest& request) override
    {
        choices << request.employees.join(u',');
        minimum = request.initial;
        while (!picks.empty()) {
            const DateTime picked = picks.front();
            picks.erase(picks.begin());
            if (const std::optional<QString> refusal = request.accept(0, picked)) {
                shown << *refusal;
                continue;
            }
            return Picked{0, picked};
        }
        return std::nullopt;
    }
    bool answer = true;
    std::vector<DateTime> picks;
    QStringList shown, asked, choices;
    // Holds request.initial of the latest pick offer: the earliest time the dialog starts from.
    DateTime minimum;
};

// Sets a period of 4 March 00:00 to 23:59 with 1001 and 1002 selected. Quick Clock is off unless
// asked for.
RecoverInputs clockInputs(std::vector<RecoverClocking> rows, bool quickClock = false)
{
    RecoverInputs inputs;
    inputs.start = at(4, 0, 0);
    inputs.end = at(4, 23, 59);
    inputs.employees = {{QStringLiteral("1001"), QStringLiteral("Mary Byrne")}, {QStringLiteral("1002"), QStringLiteral("Liam O'Connor")}};
    inputs.clockings = std::move(rows);
    inputs.quickClock = quickClock;
    return inputs;
}

// Every row carries "FALSE" in its fourth field. The area defaults to empty.
RecoverClocking row(const char* staff, const char* time, const char* area = "")
{
    return {QString::fromLatin1(staff), QString::fromLatin1(time), QString::fromLatin1(area), QStringLiteral("FALSE")};
}

// Renders an event as staff number and from-to in minute text, adding the area after a space only
// when it is non-empty, so whole outcomes compare as string lists.
QStringList texts(const std::vector<RecoverEventToCreate>& events)
{
    QStringList list;
    for (const RecoverEventToCreate& e : events)
        list << e.staffNo + u' ' + e.from.toDateTimeMinutesText() + u'-' + e.to.toDateTimeMinutesText() +
                    (e.area.isEmpty() ? QString() : u' ' + e.area);
    return list;
}

} // namespace

TEST(PairClockings, PairsRowsAndAsksForTheEndOfAnUnpairedOne)
{
    struct Case {
        const char* what;
        std::vector<RecoverClocking> rows;
        bool quickClock;
        bool answer;
        std::vector<DateTime> picks;
        std::vector<UnpairedEnd> ends;
        QStringList events;
        const char* stopped; // the start of the stop text, or nullptr
        int questions;
        int refusals; // the minimum message shown
    };
    // The full question expected for 1001's lone 13:00 row. The table below compares only
    // stop-text prefixes; the exact wording is checked at the end of the test.
    const QString q = QStringLiteral("Cannot find a Pair Event for 1001 Mary Byrne on 04/03/2024 13:00. Do you wish to Continue?");
    // The area of an event comes from its first row: the Stores on the 12:00 end is absent, while
    // the Gate on the 22:00 start shows. Each of these stops the run: a No, a cancelled pick, an
    // end before its clocking, and an unreadable date such as 31 February. An UnpairedEnd for the
    // same staff number and clocking time supplies 17:30 without any question. Rows of 1001 and
    // 1002 are paired separately, so 1001's single row is asked about while 1002's two rows pair.
    const std::vector<Case> cases = {
        {"the third clocking's end picked after a refused 12:59",
         {row("1001", "04/03/2024 08:00"), row("1001", "04/03/2024 12:00", "Stores"), row("1001", "04/03/2024 13:00")},
         false, true, {at(4, 12, 59), at(4, 17, 0)}, {},
         {"1001 04/03/2024 08:00-04/03/2024 12:00", "1001 04/03/2024 13:00-04/03/2024 17:00"}, nullptr, 1, 1},
        {"No to the pair question changes nothing",
         {row("1001", "04/03/2024 08:00"), row("1001", "04/03/2024 12:00"), row("1001", "04/03/2024 13:00")},
         false, false, {at(4, 17, 0)}, {}, {}, "Cannot find a Pair Event for 1001 Mary Byrne on 04/03/2024 13:00", 1, 0},
        {"a cancelled pick changes nothing",
         {row("1001", "04/03/2024 13:00")}, false, true, {}, {}, {}, "Cannot find a Pair Event", 1, 0},
        {"an end given as a value asks nothing",
         {row("1001", "04/03/2024 13:00")}, false, false, {}, {{QStringLiteral("1001"), at(4, 13, 0), at(4, 17, 30)}},
         {"1001 04/03/2024 13:00-04/03/2024 17:30"}, nullptr, 0, 0},
        {"an end given before its clocking is refused",
         {row("1001", "04/03/2024 13:00")}, false, true, {}, {{QStringLiteral("1001"), at(4, 13, 0), at(4, 12, 0)}},
         {}, "This Event occurs before the last recorded event", 0, 0},
        {"Quick Clock drops an odd last row without a question",
         {row("1001", "04/03/2024 08:00"), row("1001", "04/03/2024 12:00"), row("1001", "04/03/2024 13:00")},
         true, false, {}, {}, {"1001 04/03/2024 08:00-04/03/2024 12:00"}, nullptr, 0, 0},
        {"rows of two employees are never paired",
         {row("1001", "04/03/2024 13:00"), row("1002", "04/03/2024 14:00"), row("1002", "04/03/2024 18:00")},
         false, true, {at(4, 17, 0)}, {},
         {"1001 04/03/2024 13:00-04/03/2024 17:00", "1002 04/03/2024 14:00-04/03/2024 18:00"}, nullptr, 1, 0},
        {"a night shift pairs across midnight",
         {row("1001", "04/03/2024 22:00", "Gate"), row("1001", "05/03/2024 06:00")}, false, false, {}, {},
         {"1001 04/03/2024 22:00-05/03/2024 06:00 Gate"}, nullptr, 0, 0},
        {"a time that does not read stops the recovery",
         {row("1001", "04/03/2024 08:00"), row("1001", "31/02/2024 12:00")}, false, true, {}, {}, {},
         "The clocking of 1001 at \"31/02/2024 12:00\"", 0, 0},
    };
    // A fresh operator per case keeps its recorded questions and messages from leaking into the
    // next case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PickingOperator op;
        op.answer = c.answer;
        op.picks = c.picks;
        // Only these calls pass UnpairedEnd values; the later calls rely on the default.
        const PairOutcome outcome = PairClockings(clockInputs(c.rows, c.quickClock), op, c.ends);
        EXPECT_EQ(texts(outcome.events), c.events);
        if (c.stopped) {
            ASSERT_TRUE(outcome.stopped.has_value());
            // Stop texts go on past the listed prefix, so only their start is compared, and the
            // full text is printed when it differs.
            EXPECT_TRUE(outcome.stopped->startsWith(QString::fromLatin1(c.stopped))) << outcome.stopped->toStdString();
        } else {
            EXPECT_FALSE(outcome.stopped.has_value()) << outcome.stopped.value_or(QString()).toStdString();
        }
        EXPECT_EQ(op.asked.size(), c.questions);
        // Counts exact BeforeLastEventText messages. In the first case it is 1, from the refused
        // 12:59.
        EXPECT_EQ(op.shown.count(BeforeLastEventText), c.refusals);
    }
    // The question's text and caption, and the pick offering that employee only, from the clocking on.
    PickingOperator op;
    // A single 13:00 row with a 17:00 pick. This checks the question's caption and text, that only
    // 1001 is offered as "staff - name", and that the pick starts at the clocking's own time.
    op.picks = {at(4, 17, 0)};
    (void)PairClockings(clockInputs({row("1001", "04/03/2024 13:00")}), op);
    EXPECT_EQ(op.asked, QStringList{QStringLiteral("Tolvex Data Centre|") + q});
    EXPECT_EQ(op.choices, QStringList{QStringLiteral("1001 - Mary Byrne")});
    EXPECT_EQ(op.minimum, at(4, 13, 0));
}

// This operator answers with the safe default and does not override pickDateTime. The test shows
// the recovery then stops with no events.
TEST(PairClockings, HeadlessAnswersNoAndPicksNothing)
{
    class Headless final : public Operator {
    public:
        void showMessage(const QString&, const QString&, Icon) override {}
        bool askYesNo(const QString&, const QString&, bool safe) override { return safe; }
    } op;
    const PairOutcome outcome = PairClockings(clockInputs({row("1001", "04/03/2024 13:00")}), op);
    EXPECT_TRUE(outcome.stopped.has_value());
    EXPECT_TRUE(outcome.events.empty());
}

// With no employees selected, both PairClockings and HonourRecovery stop with SelectStaffText.
// PairClockings also shows that text exactly once.
TEST(PairClockings, WithoutSelectedEmployeesAsksToSelectStaff)
{
    PickingOperator op;
    RecoverInputs inputs = clockInputs({row("1001", "04/03/2024 08:00"), row("1001", "04/03/2024 12:00")});
    inputs.employees.clear();
    EXPECT_EQ(PairClockings(inputs, op).stopped, SelectStaffText);
    EXPECT_EQ(op.shown, QStringList{SelectStaffText});
    EXPECT_EQ(HonourRecovery(inputs).stopped, SelectStaffText);
}

// Fields are positional. The event name "Training" and job code "J7" come through unchanged, and
// the times stay as declared.
TEST(HonourRecovery, TakesEveryDeclaredEventAsItIs)
{
    RecoverInputs inputs = clockInputs({});
    inputs.mode = RecoverMode::Honour;
    inputs.honourEvents = {{QStringLiteral("1001"), QStringLiteral("04/03/2024 09:00"), QStringLiteral("04/03/2024 12:30"),
                            QStringLiteral("Training"), QStringLiteral("C1"), QStringLiteral("True"),
                            QStringLiteral("False"), {}, QStringLiteral("0"), QStringLiteral("0"), {}, {},
                            QStringLiteral("J7")}};
    const PairOutcome outcome = HonourRecovery(inputs);
    ASSERT_EQ(outcome.events.size(), 1u);
    EXPECT_EQ(texts(outcome.events), QStringList{QStringLiteral("1001 04/03/2024 09:00-04/03/2024 12:30")});
    EXPECT_EQ(outcome.events[0].event, QStringLiteral("Training"));
    EXPECT_EQ(outcome.events[0].jobCode, QStringLiteral("J7"));
    // A row of the day after the period is the next period's.
    RecoverHonourEvent next = inputs.honourEvents[0];
    next.from = QStringLiteral("05/03/2024 09:00");
    next.to = QStringLiteral("05/03/2024 12:30");
    inputs.honourEvents.push_back(next);
    // A row dated 5 March, the day after the period's end, is left out, so the count stays at 1.
    EXPECT_EQ(HonourRecovery(inputs).events.size(), 1u);
    // An hour of 25 does not read as a time, so the whole recovery stops.
    inputs.honourEvents[0].to = QStringLiteral("04/03/2024 25:00");
    EXPECT_TRUE(HonourRecovery(inputs).stopped.has_value());
}

// The only event to create is 1001's night shift, 4 March 22:00 to 5 March 06:00. An event counts
// when it starts or ends on or inside the period bounds, or overlaps that shift. Overlap is
// strict: an event starting at the shift's 06:00 end is not listed.
TEST(ListOldEvents, ListsEventsThatStartOrEndInThePeriodOrOverlapAnEventToCreate)
{
    struct Case {
        const char* what;
        DateTime from, to;
        bool listed;
    };
    const DateTime start = at(4, 0, 0);
    const DateTime end = at(4, 23, 59);
    const std::vector<RecoverEventToCreate> toCreate = {
        {QStringLiteral("1001"), at(4, 22, 0), at(5, 6, 0), {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}}};
    const std::vector<Case> cases = {
        {"inside", at(4, 9, 0), at(4, 17, 0), true},
        {"starting on the start bound", at(4, 0, 0), at(4, 6, 0), true},
        {"ending on the end bound", at(3, 23, 0), at(4, 23, 59), true},
        {"ending in the period", at(3, 22, 0), at(4, 6, 0), true},
        {"the day before", at(3, 9, 0), at(3, 17, 0), false},
        {"starting a minute after the end", at(5, 0, 0), at(5, 2, 0), true}, // overlaps the night shift
        {"the night shift's piece after midnight", at(5, 0, 0), at(5, 6, 0), true},
        {"touching the night shift's end only", at(5, 6, 0), at(5, 9, 0), false},
        {"the day after, clear of it", at(5, 9, 0), at(5, 17, 0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        db::RecoverEvent event;
        event.staffNo = QStringLiteral("1001");
        event.from = c.from;
        event.to = c.to;
        EXPECT_EQ(ListsOldEvent(event, start, end, toCreate), c.listed);
        event.staffNo = QStringLiteral("1002"); // another employee's shift does not count
        // For 1002, 1001's night shift does not count. The events starting on 5 March drop out,
        // and the in-period ones stay.
        EXPECT_EQ(ListsOldEvent(event, start, end, toCreate), c.listed && !(c.from >= at(5, 0, 0)));
    }
    // The range runs from the day before the period start to the day the latest event to create
    // ends. Here that is 3 to 5 March, and it moves to 7 March when the shift ends at 7 March
    // 06:00.
    const auto [first, last] = OldEventDays(start, end, toCreate);
    EXPECT_EQ(first, at(3, 0, 0));
    EXPECT_EQ(last, at(5, 0, 0));
    std::vector<RecoverEventToCreate> longer = toCreate;
    longer[0].to = at(7, 6, 0);
    EXPECT_EQ(OldEventDays(start, end, longer).second, at(7, 0, 0));
}

// The events page shows staff, from, to and area. The old-events page shows staff, event id, from
// and to with seconds, and the tick as Yes or No, keeping the listing's order. setTicked finds a
// row by event id and returns false for an unknown id such as 99. A tick change is also visible
// through listing().
TEST(EventViewer, ShowsBothPagesAndKeepsHolidaysUnticked)
{
    OldEventListing listing;
    db::RecoverEvent work{41, QStringLiteral("1001"), at(4, 0, 0), at(4, 0, 0), at(4, 9, 0), at(4, 17, 0), false};
    db::RecoverEvent holiday{42, QStringLiteral("1001"), at(4, 0, 0), at(4, 0, 0), at(4, 0, 0), at(5, 0, 0), true};
    listing.rows = {{work, true}, {holiday, false}};
    EventViewer viewer(RecoverMode::Clocks,
                       {{QStringLiteral("1001"), at(4, 8, 0), at(4, 12, 0), QStringLiteral("Stores"), {}, {}, {}, {}, {}, {}, {}, {}, {}, {}}},
                       listing);
    EXPECT_EQ(viewer.eventsPage().row(0), (QStringList{"1001", "04/03/2024 08:00", "04/03/2024 12:00", "Stores"}));
    EXPECT_EQ(viewer.oldEventsPage().row(0),
              (QStringList{"1001", "41", "04/03/2024 09:00:00", "04/03/2024 17:00:00", "Yes"}));
    EXPECT_EQ(viewer.oldEventsPage().row(1),
              (QStringList{"1001", "42", "04/03/2024 00:00:00", "05/03/2024 00:00:00", "No"}));
    EXPECT_TRUE(viewer.setTicked(41, false));
    EXPECT_TRUE(viewer.setTicked(42, true));
    EXPECT_FALSE(viewer.setTicked(99, true));
    EXPECT_EQ(viewer.oldEventsPage().row(0).last(), QStringLiteral("No"));
    EXPECT_EQ(viewer.oldEventsPage().row(1).last(), QStringLiteral("Yes"));
    EXPECT_EQ(viewer.oldEventsPage().row(0)[1], QStringLiteral("41")) << "the rows keep their order";
    EXPECT_FALSE(viewer.listing().rows[0].ticked);
    // In Honour mode the fourth event column, Area, has width 0.
    EXPECT_EQ(EventViewer::eventColumns(RecoverMode::Honour)[3].width, 0) << "Area is hidden in Honour mode";
}

// Today is 6 March, giving names built from "temp" or "update" plus ddMMyyyy. When a name is
// taken, a digit is inserted before the date. With temp06032024 and temp006032024 both present,
// the next free name is temp106032024. A taken update name yields "Update006032024.dat", with a
// capital U.
TEST(ManualUpdateFiles, TakeTheFirstFreeNameAndHoldNetworkLines)
{
    pendrel::testing::TempFolder folder;
    const DateTime today = at(6, 10, 0);
    EXPECT_EQ(ManualTempFileName(folder.path(), today), folder.file(QStringLiteral("temp06032024.dat")));
    EXPECT_EQ(ManualUpdateFileName(folder.path(), today), folder.file(QStringLiteral("update06032024.dat")));
    folder.write(QStringLiteral("temp06032024.dat"), "");
    folder.write(QStringLiteral("temp006032024.dat"), "");
    folder.write(QStringLiteral("update06032024.dat"), "");
    EXPECT_EQ(ManualTempFileName(folder.path(), today), folder.file(QStringLiteral("temp106032024.dat")));
    EXPECT_EQ(ManualUpdateFileName(folder.path(), today), folder.file(QStringLiteral("Update006032024.dat")));
    const RecoverEventToCreate e{QStringLiteral("1001"), at(4, 22, 0), at(5, 6, 5), {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}};
    // One line is written for each end of the event. Each line starts with that end's date and
    // time digits, followed by the staff number.
    EXPECT_EQ(ManualUpdateLines(e), (QStringList{"0403202422001001AAA", "0503202406051001AAA"}));
}
