/*
 * Table tests for the break-alignment rules on one employee's day of hours events. BreakTaken
 * measures the break minutes a day took, and DecideFix picks an action from the taken and expected
 * minutes and the options. CutBreak and ShortenWork return a DayEdit, which Applied turns into the
 * fixed day; PlanFix does all of this at once and can add a grace entry. Further tests cover the
 * template grid and report rows, reading the grace list file, and the message texts. Every event
 * is built by one helper for staff 1001 on Monday 9 March 2026, and results are compared as paid
 * spans.
 */
#include "engine/AlignClockings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::engine;

// Defines PrintTo inside Qt's namespace so that argument-dependent lookup finds it. GoogleTest
// then shows QString values as quoted text in failure messages.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& value, std::ostream* os) { *os << '"' << value.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

// Turns "hh:nn" into minutes after midnight. The text is not checked and must contain a colon.
int minutesOf(const char* text)
{
    const QStringList parts = QString::fromLatin1(text).split(u':');
    return parts[0].toInt() * 60 + parts[1].toInt();
}

DateTime timeOf(const char* text)
{
    const int m = minutesOf(text);
    return DateTime::fromDays(double(m) / 1440.0); // "24:00" is 1.0, as stored
}

// Sets the flags below: Work is paid and not a break, PaidBreak is paid and a break, UnpaidBreak
// is a break that is not paid, and UnpaidWork is neither.
enum Kind { Work, PaidBreak, UnpaidBreak, UnpaidWork };

// Counts up so each built event gets its own nonzero key, unlike inserted rows, which have key 0.
int g_key = 100;

db::HoursEvent event(const char* start, const char* end, Kind kind = Work, const char* name = "Work")
{
    db::HoursEvent e;
    // Pre-increment: the first event built gets key 101.
    e.key = ++g_key;
    e.staffNo = QStringLiteral("1001");
    e.day = DateTime::fromDate(2026, 3, 9).value();
    e.weekDate = e.day;
    e.weekday = QStringLiteral("MONDAY");
    e.start = timeOf(start);
    e.end = timeOf(end);
    int minutes = minutesOf(end) - minutesOf(start);
    // A span that crosses midnight wraps around. 22:00-06:00 gives 360 - 1320 = -960, plus 1440,
    // which is 480 minutes; 16:00-24:00 gives 1440 - 960 = 480.
    e.minutes = minutes < 0 ? minutes + 1440 : minutes;
    e.paid = kind == Work || kind == PaidBreak ? QStringLiteral("True") : QStringLiteral("False");
    e.breakFlag = kind == PaidBreak || kind == UnpaidBreak ? QStringLiteral("TRUE") : QStringLiteral("False");
    e.holiday = QStringLiteral("False");
    e.event = QString::fromLatin1(name);
    e.payCode = QStringLiteral("MOP");
    e.area = QStringLiteral("1");
    return e;
}

// A day's end at minute 1440 is written "24:00" rather than as a time of the next day.
QString endText(const db::HoursEvent& e) { return MinuteOfDay(e.end) == 1440 ? QStringLiteral("24:00") : e.end.toTimeText(); }

// The paid events as "hh:nn-hh:nn m" by start.
QStringList paidSpans(const std::vector<db::HoursEvent>& events)
{
    // Only the events PaidEvents keeps are shown, as "start-end minutes".
    QStringList spans;
    for (const db::HoursEvent& e : PaidEvents(events))
        spans << QStringLiteral("%1-%2 %3").arg(e.start.toTimeText(), endText(e)).arg(e.minutes);
    return spans;
}

} // namespace

TEST(AlignBreakTaken, Table)
{
    struct Case {
        const char* what;
        std::vector<db::HoursEvent> events;
        const char* templateStart;
        bool skipMorning;
        int taken;
    };
    // BreakTaken returns -1 when there is no paid event. A gap counts up to 239 minutes; at 240 it
    // is left out. Worked case: 10:00-10:10 is 10, the paid break is 15 and 12:00-12:30 is 30,
    // which adds to 55. The gap between a morning break and the first work row is not added (15,
    // not 30). Skipping the morning drops breaks that start before the template start.
    const Case cases[] = {
        {"one continuous event", {event("08:00", "16:00")}, "08:00", false, 0},
        {"no paid event", {event("08:00", "16:00", UnpaidWork)}, "08:00", false, -1},
        {"no event at all", {}, "08:00", false, -1},
        {"a clocked lunch gap", {event("08:00", "12:00"), event("12:30", "16:00")}, "08:00", false, 30},
        {"a gap of 239 counts", {event("08:00", "10:00"), event("13:59", "16:00")}, "08:00", false, 239},
        {"a gap of 240 does not", {event("08:00", "10:00"), event("14:00", "16:00")}, "08:00", false, 0},
        {"an unpaid break row is a gap",
         {event("08:00", "12:00"), event("12:00", "12:30", UnpaidBreak), event("12:30", "16:00")}, "08:00", false, 30},
        {"a paid break row adds its minutes",
         {event("08:00", "12:00"), event("12:00", "12:20", PaidBreak), event("12:20", "16:00")}, "08:00", false, 20},
        {"gaps and breaks add up",
         {event("08:00", "10:00"), event("10:10", "10:25", PaidBreak), event("10:25", "12:00"), event("12:30", "16:00")},
         "08:00", false, 55},
        {"a morning break before the first work row counts",
         {event("07:30", "07:45", PaidBreak), event("08:00", "16:00")}, "08:00", false, 15},
        {"... not with the morning break skipped",
         {event("07:30", "07:45", PaidBreak), event("08:00", "16:00")}, "08:00", true, 0},
        {"... a break from the template start on still counts",
         {event("08:00", "08:15", PaidBreak), event("08:15", "16:00")}, "08:00", true, 15},
        {"... a later break before the template start does not",
         {event("06:00", "07:00"), event("07:00", "07:15", PaidBreak), event("07:15", "16:00")}, "08:00", true, 0},
        {"... and counts without the skip",
         {event("06:00", "07:00"), event("07:00", "07:15", PaidBreak), event("07:15", "16:00")}, "08:00", false, 15},
        {"events read by start, whatever their order", {event("12:30", "16:00"), event("08:00", "12:00")}, "08:00", false,
         30},
        {"an event ending at 24:00 is 1440", {event("14:00", "18:00"), event("18:30", "24:00")}, "14:00", false, 30},
        {"unpaid work between paid rows is a gap",
         {event("08:00", "12:00"), event("12:00", "12:45", UnpaidWork), event("12:45", "16:00")}, "08:00", false, 45},
    };
    // Each case passes its events, the template start and the skip flag.
    for (const Case& c : cases)
        EXPECT_EQ(BreakTaken(c.events, timeOf(c.templateStart), c.skipMorning), c.taken) << c.what;
}

TEST(AlignBreakTaken, MidnightIsTheEndOfTheDay)
{
    EXPECT_EQ(MinuteOfDay(DateTime::fromDays(1.0)), 1440);
    EXPECT_EQ(MinuteOfDay(DateTime::fromDays(0.0)), 0);
    // An event running past midnight keeps counting past 1440: 06:00 the next day is 1440 + 360 =
    // 1800. An end at 24:00 stays at 1440.
    EXPECT_EQ(SpanOf(event("22:00", "06:00")).end, 1800);
    EXPECT_EQ(SpanOf(event("16:00", "24:00")).end, 1440);
}

TEST(AlignDecideFix, Table)
{
    struct Case {
        const char* what;
        int taken, expected;
        AlignFixOptions options;
        bool onList, hasGrace;
        AlignAction action;
    };
    // The option sets differ only by which of the first three fields are set: the second for
    // grace, the third for resynch, and all three for doNotFix.
    const AlignFixOptions plain{};
    const AlignFixOptions grace{false, true, false, false};
    const AlignFixOptions resynch{false, false, true, false};
    const AlignFixOptions doNotFix{true, true, true, false};
    // With nothing taken, the day is cut (Add); a short break is lengthened (LessTaken). An
    // overrun gets Special only with grace on, the employee on the list and no grace entry yet.
    // Expecting 240 fixes nothing, while 239 is still cut. Resynch all turns a None into Synch.
    const Case cases[] = {
        {"no break taken: cut", 0, 30, plain, false, false, AlignAction::Add},
        {"nothing expected, nothing taken", 0, 0, plain, false, false, AlignAction::None},
        {"a short break: lengthened", 20, 30, plain, false, false, AlignAction::LessTaken},
        {"as expected", 30, 30, plain, false, false, AlignAction::None},
        {"as expected, resynch all", 30, 30, resynch, false, false, AlignAction::Synch},
        {"do not fix", 0, 30, doNotFix, true, false, AlignAction::Synch},
        {"an overrun on the grace list", 42, 30, grace, true, false, AlignAction::Special},
        {"an overrun not on the grace list", 42, 30, grace, false, false, AlignAction::None},
        {"an overrun without grace", 42, 30, plain, true, false, AlignAction::None},
        {"an overrun that has its grace entry", 42, 30, grace, true, true, AlignAction::None},
        {"no paid event", -1, 30, plain, false, false, AlignAction::None},
        {"no paid event, resynch all: only recalculated", -1, 30, resynch, false, false, AlignAction::Synch},
        {"a four-hour break is not cut", 0, 240, plain, false, false, AlignAction::None},
        {"nor lengthened", 100, 240, plain, false, false, AlignAction::None},
        {"a four-hour break, resynch all", 0, 240, resynch, false, false, AlignAction::Synch},
        {"239 expected is cut", 0, 239, plain, false, false, AlignAction::Add},
    };
    // The two booleans are whether the employee is on the grace list and whether the day already
    // has its grace entry.
    for (const Case& c : cases)
        EXPECT_EQ(DecideFix(c.taken, c.expected, c.options, c.onList, c.hasGrace), c.action) << c.what;
}

TEST(AlignCutBreak, Table)
{
    struct Case {
        const char* what;
        std::vector<db::HoursEvent> events;
        int expected;
        QStringList spans;
    };
    // The cut window sits in the middle of the event that holds the day's middle. For 08:58-16:28
    // that is 538 + 450/2 = 763 minutes, which is 12:43, so the cut is 12:43-13:13. For
    // 08:00-16:01 the middle of 240.5 minutes is dropped to the whole minute, 12:00. A first event
    // that ends inside the window is left alone, and a night event is cut at 02:00.
    const Case cases[] = {
        {"one event 08:00-16:00 split around 12:00-12:30", {event("08:00", "16:00")}, 30,
         {"08:00-12:00 240", "12:30-16:00 210"}},
        {"the middle of 08:58-16:28 is 12:43", {event("08:58", "16:28"), event("16:28", "17:31")}, 30,
         {"08:58-12:43 225", "13:13-16:28 195", "16:28-17:31 63"}},
        {"a half minute in the middle is cut to the minute", {event("08:00", "16:01")}, 30,
         {"08:00-12:00 240", "12:30-16:01 211"}},
        {"the first event ends inside the window: nothing", {event("08:00", "09:00"), event("09:00", "16:00")}, 40,
         {"08:00-09:00 60", "09:00-16:00 420"}},
        {"the first event ends at the window's end", {event("08:00", "09:00"), event("09:00", "16:00")}, 30,
         {"08:00-08:30 30", "09:00-16:00 420"}},
        {"events inside and across each edge",
         {event("08:00", "16:00"), event("11:00", "12:30"), event("12:15", "12:45"), event("12:30", "14:00"),
          event("12:10", "12:20", PaidBreak)},
         60, {"08:00-12:00 240", "11:00-12:00 60", "12:10-12:20 10", "13:00-14:00 60", "13:00-16:00 180"}},
        {"an event ending at 24:00", {event("16:00", "24:00")}, 30, {"16:00-20:00 240", "20:30-24:00 210"}},
        // (listed by time of day: the part after midnight first)
        {"a night event", {event("22:00", "06:00")}, 30, {"02:30-06:00 210", "22:00-02:00 240"}},
    };
    for (const Case& c : cases) {
        // The edit is applied to a copy of the events, and the paid spans are checked afterwards.
        const DayEdit edit = CutBreak(c.events, c.expected);
        EXPECT_EQ(paidSpans(Applied(c.events, edit)), c.spans) << c.what;
        // Rows added by the split carry key 0 and keep the pay code and area of the row they came
        // from.
        for (const db::HoursEvent& added : edit.inserted) {
            EXPECT_EQ(added.key, 0) << c.what;
            EXPECT_EQ(added.payCode, QStringLiteral("MOP")) << c.what;
            EXPECT_EQ(added.area, QStringLiteral("1")) << c.what;
        }
    }
}

TEST(AlignShortenWork, Table)
{
    struct Case {
        const char* what;
        std::vector<db::HoursEvent> events;
        int missing;
        QStringList spans;
    };
    // The missing minutes come off the end of the first work row that is longer than them. The
    // last row and break rows are never shortened, and the rows after it stay as they are.
    const Case cases[] = {
        {"the morning ends 10 minutes earlier", {event("08:00", "12:00"), event("12:20", "16:00")}, 10,
         {"08:00-11:50 230", "12:20-16:00 220"}},
        {"a row no longer than the missing minutes is passed over",
         {event("08:00", "08:10"), event("08:20", "12:00"), event("12:20", "16:00")}, 10,
         {"08:00-08:10 10", "08:20-11:50 210", "12:20-16:00 220"}},
        {"the last row is never shortened", {event("08:00", "08:05"), event("08:20", "16:00")}, 10,
         {"08:00-08:05 5", "08:20-16:00 460"}},
        {"a break row is not shortened",
         {event("08:00", "08:05"), event("08:05", "12:00", PaidBreak), event("12:20", "16:00")}, 10,
         {"08:00-08:05 5", "08:05-12:00 235", "12:20-16:00 220"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(paidSpans(Applied(c.events, ShortenWork(c.events, c.missing))), c.spans) << c.what;
}

TEST(AlignGraceEntry, OverrunOfTwelveGivesFive)
{
    // The lunch is 42 minutes against 30 expected, an overrun of 12.
    const std::vector<db::HoursEvent> day = {event("08:00", "12:00"), event("12:00", "12:42", UnpaidBreak, "Lunch"),
                                             event("12:42", "16:00")};
    // The day is on the grace list, with only the grace option on.
    const FixPlan plan = PlanFix(day, 30, timeOf("08:00"), {false, true, false, false}, true);
    ASSERT_EQ(plan.action, AlignAction::Special);
    EXPECT_EQ(plan.taken, 42);
    EXPECT_EQ(plan.grace, 5);
    // The lunch row is cut to end at 12:37. A paid break row named "Grace Time" fills 12:37-12:42
    // with the row's pay code and key 0.
    ASSERT_EQ(plan.edit.updated.size(), 1u);
    EXPECT_EQ(plan.edit.updated[0].end.toTimeText(), QStringLiteral("12:37"));
    EXPECT_EQ(plan.edit.updated[0].minutes, 37);
    ASSERT_EQ(plan.edit.inserted.size(), 1u);
    const db::HoursEvent& grace = plan.edit.inserted[0];
    EXPECT_EQ(grace.event, QStringLiteral("Grace Time"));
    EXPECT_EQ(grace.start.toTimeText(), QStringLiteral("12:37"));
    EXPECT_EQ(grace.end.toTimeText(), QStringLiteral("12:42"));
    EXPECT_EQ(grace.minutes, 5);
    EXPECT_EQ(grace.paid, QStringLiteral("True"));
    EXPECT_EQ(grace.breakFlag, QStringLiteral("True"));
    EXPECT_EQ(grace.holiday, QStringLiteral("False"));
    EXPECT_EQ(grace.payCode, QStringLiteral("MOP"));
    EXPECT_EQ(grace.key, 0);
}

TEST(AlignGraceEntry, SmallOverrunsAndMissingBreaks)
{
    const AlignFixOptions grace{false, true, false, false};
    // A 3-minute overrun gets a grace entry of the full 3 minutes.
    const std::vector<db::HoursEvent> threeOver = {event("08:00", "12:00"), event("12:00", "12:33", UnpaidBreak),
                                                   event("12:33", "16:00")};
    const FixPlan three = PlanFix(threeOver, 30, timeOf("08:00"), grace, true);
    EXPECT_EQ(three.grace, 3);
    ASSERT_EQ(three.edit.inserted.size(), 1u);
    EXPECT_EQ(three.edit.inserted[0].minutes, 3);
    // An overrun by an unclocked gap has no break row to take it from: no entry.
    const std::vector<db::HoursEvent> gapOnly = {event("08:00", "12:00"), event("12:42", "16:00")};
    // The action is still Special, but the edit is empty.
    const FixPlan none = PlanFix(gapOnly, 30, timeOf("08:00"), grace, true);
    EXPECT_EQ(none.action, AlignAction::Special);
    EXPECT_TRUE(none.edit.empty());
    // Not on the list: nothing.
    EXPECT_TRUE(PlanFix(threeOver, 30, timeOf("08:00"), grace, false).edit.empty());
}

// A fix applied, then the day fixed again: the second fix changes nothing.
TEST(AlignFix, SecondFixChangesNothing)
{
    struct Case {
        const char* what;
        std::vector<db::HoursEvent> events;
        int expected;
    };
    const Case cases[] = {
        {"a missing break", {event("08:00", "16:00")}, 30},
        {"a missing break in a split day", {event("08:58", "16:28"), event("16:28", "17:31")}, 30},
        {"a short break", {event("08:00", "12:00"), event("12:20", "16:00")}, 30},
        {"a short break before the last row", {event("08:00", "12:00"), event("12:20", "12:25"), event("12:25", "16:00")},
         30},
        {"a grace overrun", {event("08:00", "12:00"), event("12:00", "12:42", UnpaidBreak), event("12:42", "16:00")}, 30},
        {"a four-hour break expected", {event("08:00", "16:00")}, 240},
    };
    // Grace on, with every day on the list, so the grace case is planned too.
    const AlignFixOptions options{false, true, false, false};
    for (const Case& c : cases) {
        const FixPlan first = PlanFix(c.events, c.expected, timeOf("08:00"), options, true);
        // The first plan's edit is applied, and the fixed day is planned again with the same
        // inputs.
        const std::vector<db::HoursEvent> fixed = Applied(c.events, first.edit);
        const FixPlan second = PlanFix(fixed, c.expected, timeOf("08:00"), options, true);
        EXPECT_TRUE(second.edit.empty()) << c.what;
        // Only breaks shorter than LongestBreakGap are fixed, so only those must reach the
        // expected minutes; the 240-minute case is never cut.
        if (c.expected < LongestBreakGap) {
            EXPECT_GE(second.taken, c.expected) << c.what;
        }
    }
}

TEST(AlignReport, TemplateGridAndRows)
{
    std::vector<AlignTemplateDay> days = {
        {QStringLiteral("37.5 hour week"), QStringLiteral("Monday"), timeOf("09:00"), timeOf("17:00"), 0},
        {QStringLiteral("Nights"), QStringLiteral("Monday"), timeOf("22:00"), timeOf("06:00"), 0},
        {QStringLiteral("Lates"), QStringLiteral("Monday"), timeOf("16:00"), timeOf("24:00"), 0},
    };
    // Breaks are joined to days by template name and weekday without regard to case, so the
    // capitalised row gives 37.5 hour week's Monday its 30. The Tuesday row matches no day in the
    // grid.
    const std::vector<TemplateBreak> breaks = {{QStringLiteral("37.5 HOUR WEEK"), QStringLiteral("MONDAY"), 30},
                                               {QStringLiteral("37.5 hour week"), QStringLiteral("Tuesday"), 45},
                                               {QStringLiteral("Nights"), QStringLiteral("Monday"), 20}};
    const std::vector<AlignTemplateDay> grid = TemplateGrid(days, breaks);
    EXPECT_EQ(grid[0].breakLength, 30);
    EXPECT_FALSE(grid[0].night());
    // Nights, ending at 06:00 after a 22:00 start, is a night day. Lates, ending at 24:00, is not,
    // and its end is shown as "24:00".
    EXPECT_TRUE(grid[1].night());
    EXPECT_FALSE(grid[2].night());
    EXPECT_EQ(grid[2].endText(), QStringLiteral("24:00"));
    // The lookup ignores case and returns a pointer into the grid.
    EXPECT_EQ(FindTemplateDay(grid, QStringLiteral("37.5 HOUR week"), QStringLiteral("monday")), &grid[0]);

    AlignEmployeeDay day{QStringLiteral("1001"), QStringLiteral("Margaret"), QStringLiteral("Doyle"),
                         QStringLiteral("37.5 hour week"), DateTime::fromDate(2026, 3, 9).value(),
                         DateTime::fromDate(2026, 3, 9).value()};
    // The two booleans appear to be the grace-entry flag and resynch all, in that order; only the
    // second one changes these cases. The split day has no break, so taken is 0 against the 30
    // from the grid.
    const std::optional<AlignRow> row = ReportRow(day, grid, {event("08:58", "16:28"), event("16:28", "17:31")}, false, false);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->taken, 0);
    EXPECT_EQ(row->expected, 30);
    // No paid event: only with resynch all.
    EXPECT_FALSE(ReportRow(day, grid, {}, false, false));
    ASSERT_TRUE(ReportRow(day, grid, {}, false, true));
    EXPECT_EQ(ReportRow(day, grid, {}, false, true)->taken, -1);
    // Night template days are not reported.
    day.templateName = QStringLiteral("Nights");
    EXPECT_FALSE(ReportRow(day, grid, {event("22:00", "06:00")}, false, true));
    // A template missing from the grid: start 00:00, nothing expected.
    day.templateName = QStringLiteral("Unknown");
    const std::optional<AlignRow> unknown = ReportRow(day, grid, {event("08:00", "16:00")}, false, false);
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->expected, 0);
}

TEST(AlignGraceList, FirstFieldTrimmedAnyCase)
{
    // Only the first field of each line is kept, up to the first comma, trimmed and without
    // quotes. Blank lines are skipped, and ";" does not split a field.
    const QStringList list = ParseGraceList(QStringLiteral("1001,Margaret Doyle\r\n  a12 ;x\n\"1003\",y\n\n   \n1004"));
    EXPECT_EQ(list, (QStringList{QStringLiteral("1001"), QStringLiteral("a12 ;x"), QStringLiteral("1003"),
                                 QStringLiteral("1004")}));
    EXPECT_EQ(ParseGraceList(QString(QChar(0xFEFF)) + QStringLiteral("1001,Margaret Doyle\r\n1002")),
              (QStringList{QStringLiteral("1001"), QStringLiteral("1002")}))
        << "a byte-order mark is no part of the first staff number";
    // Matching ignores case but must cover the whole staff number, so 10011 does not match 1001.
    EXPECT_TRUE(OnGraceList({QStringLiteral("A12")}, QStringLiteral("a12")));
    EXPECT_FALSE(OnGraceList({QStringLiteral("1001")}, QStringLiteral("10011")));
}

TEST(AlignGraceList, FileMissingOrUnreadable)
{
    QTemporaryDir dir;
    // A missing file is not an error; it gives an empty list.
    const Result<QStringList> missing = LoadGraceList(dir.filePath(QStringLiteral("Gracetime.csv")));
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->isEmpty());

    QFile file(dir.filePath(QStringLiteral("Gracetime.csv")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("1007\n1008,x\n");
    file.close();
    const Result<QStringList> read = LoadGraceList(file.fileName());
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, (QStringList{QStringLiteral("1007"), QStringLiteral("1008")}));

    const QString folder = dir.filePath(QStringLiteral("folder.csv"));
    QDir().mkpath(folder);
    // A folder cannot be read as the file, so loading fails with an error that names the path.
    const Result<QStringList> unreadable = LoadGraceList(folder);
    ASSERT_FALSE(unreadable);
    EXPECT_TRUE(unreadable.error().contains(folder)) << unreadable.error().toStdString();
}

TEST(AlignMessages, Texts)
{
    const DateTime day = DateTime::fromDate(2026, 3, 9).value();
    // The action label, the staff number and the date are joined by spaces, with the date as
    // dd/mm/yyyy.
    EXPECT_EQ(FixLine(QStringLiteral("Less Taken"), QStringLiteral("1001"), day), QStringLiteral("Less Taken 1001 09/03/2026"));
    EXPECT_EQ(LessTakenMessage(QStringLiteral("1001"), 20, 30, day),
              QStringLiteral("Employee 1001 mins took only 20 mins for lunch. when they were expected to take 30 on 09/03/2026"));
    EXPECT_EQ(GraceMessage(QStringLiteral("1001"), 5, day),
              QStringLiteral("Employee 1001 was given a grace time entry of 5 mins on 09/03/2026"));
}
