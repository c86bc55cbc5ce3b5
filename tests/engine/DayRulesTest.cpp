// The booking rules as tables, without a database: a source of rows held in
// memory, a DayBook, and the rows the rules decided to write.
#include "engine/DayRules.h"
#include "engine/EventWriter.h"
#include "engine/SynchQueue.h"
#include "app/ListModel.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <ostream>
#include <vector>

using namespace pendrel;
using namespace pendrel::engine;

namespace {

// Each helper dereferences the optional that DateTime returns, so only valid dates and times may
// be passed.
DateTime day(int y, int m, int d) { return *DateTime::fromDate(y, m, d); }
DateTime hhnn(int h, int n) { return *DateTime::fromTime(h, n); }
DateTime at(int y, int m, int d, int h, int n) { return *DateTime::fromDateAndTime(y, m, d, h, n, 0); }

// Every booking in these tests is for this one employee number.
const QString Employee = QStringLiteral("1001");

// Rows in memory: weeks start on Monday; the week template is "Early" for
// weeks before 11/03/2024 and "Late" from then on (a cycle of two
// templates); each template's weekdays expect 09:00 ("Late": 10:00) and
// their day template's last event is "Work" ("Late": "Late work").
class MemorySource : public BookingSource {
public:
    // Returned by limits(). Tests set the lunch, deduction and amount limits here before booking.
    Limits limitsValue;
    // The answer of useSetStart; it is off unless a test sets it.
    bool setStart = false;
    // Returned by workWeekLock. It is unlocked by default and set by the locked-week test.
    db::LockState lock;
    // hasComplexBreaks is true exactly when this holds a value, and complexBreak returns it for
    // any span.
    std::optional<db::ComplexBreak> complex;

    // No stored events, week rows or earlier day ends, so every booking through this source sees
    // an empty day.
    std::vector<db::HoursEvent> dayEvents(const QString&, DateTime, const QString&) override { return {}; }
    db::EmployeeWeekRows week(const QString&, DateTime) override { return {}; }
    DateTime lastEndOfDay(const QString&, DateTime) override { return DateTime(); }
    db::LockState workWeekLock(const QString&) override { return lock; }
    EmployeeWeek weekOfDate(const QString&, DateTime date) override
    {
        // The cycle starts on Monday 04/03/2024 and runs 14 days. So 04/03-10/03 is week 1 (Early)
        // and 11/03-17/03 is week 2 (Late); the night-shift test crosses that boundary from Sunday
        // 10/03.
        rules::WeekInputs inputs;
        inputs.assignment = db::EmployeeAssignment{QStringLiteral("Cycle"), QString()};
        inputs.cycle = db::CycleTemplate{QStringLiteral("Cycle"), day(2024, 3, 4), 14};
        inputs.cycleWeeks = {{1, QStringLiteral("Early")}, {2, QStringLiteral("Late")}};
        return rules::weekOfDate(inputs, date);
    }
    db::MasterFields master(const QString&, const QString&, const QString&) override
    {
        return {QStringLiteral("Production"), QStringLiteral("Machine Operator")};
    }
    // The single template row is paid, and its event name depends on the week template. This lets
    // written rows show which week's template they came from.
    std::vector<TemplateEvent> templateEvents(const QString& weekTemplate, const QString&, bool) override
    {
        TemplateEvent work;
        work.event = weekTemplate == QLatin1String("Late") ? QStringLiteral("Late work") : QStringLiteral("Work");
        work.paid = QStringLiteral("TRUE");
        return {work};
    }
    std::optional<DateTime> expectedStart(const QString& weekTemplate, const QString& weekday) override
    {
        // Weekdays arrive as upper-case names. Saturday and Sunday have no expected start, which
        // the Saturday case of the unpaid-morning test relies on.
        if (weekday == QLatin1String("SATURDAY") || weekday == QLatin1String("SUNDAY"))
            return std::nullopt; // no expected hours at the weekend
        return weekTemplate == QLatin1String("Late") ? hhnn(10, 0) : hhnn(9, 0);
    }
    bool useSetStart(const QString&) override { return setStart; }
    bool hasComplexBreaks(const QString&) override { return complex.has_value(); }
    std::optional<db::ComplexBreak> complexBreak(const QString&, DateTime, DateTime) override { return complex; }
    QString payCode(const QString&) override { return QStringLiteral("MOP"); }
    // The area is the description with a fixed prefix, so it is never absent.
    std::optional<QString> area(const QString& description) override { return QStringLiteral("1   ") + description; }
    Limits limits() override { return limitsValue; }
    QString currentUser() override { return QStringLiteral("admin"); }
    // A fixed current time makes anything stamped with now the same on every run.
    DateTime now() override { return at(2024, 3, 5, 18, 0); }
};

// A written event as the tables compare it.
struct Row {
    QString date;
    QString start;
    QString end;
    QString event;
    QString dayTemplate = QStringLiteral("Early");
    bool operator==(const Row&) const = default;
};

// Lets gtest print a Row in failure messages as date, span, quoted event and template.
void PrintTo(const Row& r, std::ostream* os)
{
    *os << r.date.toStdString() << ' ' << r.start.toStdString() << '-' << r.end.toStdString() << " \""
        << r.event.toStdString() << "\" " << r.dayTemplate.toStdString();
}

// An end of one whole day or more prints as 24:00, so a piece ending at midnight compares as
// 22:00-24:00.
QString endText(DateTime end) { return end.days() >= 1.0 ? QStringLiteral("24:00") : end.toTimeText(); }

// Collects only NewEvent steps, in the order the book recorded them. The expected tables follow
// that write order, not time order.
std::vector<Row> written(const DayBook& book)
{
    std::vector<Row> rows;
    for (const DayBook::Step& step : book.steps()) {
        if (step.kind == DayBook::Step::Kind::NewEvent) {
            rows.push_back({step.event.day.toDateText(), step.event.start.toTimeText(), endText(step.event.end),
                            step.event.event, step.event.dayTemplate});
        }
    }
    return rows;
}

// Builds an expected row. The defaults give a Work row of the Early template.
Row work(const char* date, const char* from, const char* to, const char* event = "Work", const char* tpl = "Early")
{
    return {QString::fromLatin1(date), QString::fromLatin1(from), QString::fromLatin1(to), QString::fromLatin1(event),
            QString::fromLatin1(tpl)};
}
// Expected Early rows for the event names used for unpaid morning minutes, simple breaks and list
// breaks.
Row unpaid(const char* date, const char* from, const char* to) { return work(date, from, to, "Unpaid Morning"); }
Row autoBreak(const char* date, const char* from, const char* to) { return work(date, from, to, "Auto Break"); }
Row lunch(const char* date, const char* from, const char* to) { return work(date, from, to, "Lunch"); }

// A list break for every template and weekday from start to end, with the event Lunch. The
// trailing fields are empty, so it carries no start or end limits.
ListBreak listBreak(const char* start, const char* end)
{
    return ListBreak{QStringLiteral("ALL"), QStringLiteral("ALL"), QString::fromLatin1(start), QString::fromLatin1(end),
                     QStringLiteral("FALSE"), QStringLiteral("Lunch"), QString(), QString(), QString()};
}

// One bookPair case: the pair's in and out times, its break settings, and the rows expected in
// write order.
struct PairCase {
    const char* name;
    DateTime in;
    DateTime out;
    BreakSettings breaks;
    std::vector<Row> expected;
};

void PrintTo(const PairCase& c, std::ostream* os) { *os << c.name; }

// Simple breaks switched on, with a break of length minutes after every minutes worked.
BreakSettings simpleEvery(int minutes, int length)
{
    BreakSettings settings;
    settings.simpleBreakOn = true;
    settings.breakAfter = minutes;
    settings.breakLength = length;
    return settings;
}

// Only the given list entries, with simple breaks left off.
BreakSettings listOf(std::initializer_list<ListBreak> entries)
{
    BreakSettings settings;
    settings.breakList = QList<ListBreak>(entries);
    return settings;
}

class UnpaidMorning : public ::testing::TestWithParam<PairCase> {};

} // namespace

// With "Set first entry time equal to expected time if earlier" on: the
// minutes of the pair before the expected start are unpaid, whichever
// pieces breaks cut them into; the part after midnight never is.
TEST_P(UnpaidMorning, TakesTheMinutesBeforeTheExpectedStartFromEveryPiece)
{
    // Each case books one Tuesday pair with setStartToExpected on, against the Early expected
    // start of 09:00, and compares the rows in write order.
    const PairCase& c = GetParam();
    MemorySource source;
    DayBook book(source, Employee);
    ClockingPair pair;
    pair.employee = Employee;
    pair.setStartToExpected = true;
    pair.breaks = c.breaks;
    SetPairTimes(pair, c.in, c.out);
    rules::bookPair(book, pair, false);
    EXPECT_EQ(written(book), c.expected);
}

// With 15 minutes after each 120 from 06:00, breaks fall at 07:45, 09:45, 11:45, 13:45 and 15:45.
// The minutes before 09:00 are unpaid in both pieces they touch (06:00-07:45 and 08:00-09:00), and
// each break is written just before the piece it ends. When the 09:00 start lies inside the
// 08:45-09:15 list break, no work is written before 09:15.
INSTANTIATE_TEST_SUITE_P(
    Pairs, UnpaidMorning,
    ::testing::Values(
        PairCase{"SimpleBreakBeforeTheExpectedStart", at(2024, 3, 5, 6, 0), at(2024, 3, 5, 16, 0), simpleEvery(120, 15),
                 {autoBreak("05/03/2024", "07:45", "08:00"), unpaid("05/03/2024", "06:00", "07:45"),
                  autoBreak("05/03/2024", "09:45", "10:00"), work("05/03/2024", "09:00", "09:45"),
                  unpaid("05/03/2024", "08:00", "09:00"), autoBreak("05/03/2024", "11:45", "12:00"),
                  work("05/03/2024", "10:00", "11:45"), autoBreak("05/03/2024", "13:45", "14:00"),
                  work("05/03/2024", "12:00", "13:45"), autoBreak("05/03/2024", "15:45", "16:00"),
                  work("05/03/2024", "14:00", "15:45")}},
        PairCase{"ListBreakBeforeTheExpectedStart", at(2024, 3, 5, 6, 0), at(2024, 3, 5, 12, 0),
                 listOf({listBreak("07:00", "07:30")}),
                 {lunch("05/03/2024", "07:00", "07:30"), unpaid("05/03/2024", "06:00", "07:00"),
                  work("05/03/2024", "09:00", "12:00"), unpaid("05/03/2024", "07:30", "09:00")}},
        PairCase{"ListBreakAcrossTheExpectedStart", at(2024, 3, 5, 8, 0), at(2024, 3, 5, 12, 0),
                 listOf({listBreak("08:45", "09:15")}),
                 {lunch("05/03/2024", "08:45", "09:15"), unpaid("05/03/2024", "08:00", "08:45"),
                  work("05/03/2024", "09:15", "12:00")}},
        PairCase{"NoBreaks", at(2024, 3, 5, 8, 30), at(2024, 3, 5, 16, 0), BreakSettings{},
                 {work("05/03/2024", "09:00", "16:00"), unpaid("05/03/2024", "08:30", "09:00")}},
        PairCase{"StartingOnTheExpectedStart", at(2024, 3, 5, 9, 0), at(2024, 3, 5, 16, 0), BreakSettings{},
                 {work("05/03/2024", "09:00", "16:00")}},
        PairCase{"TheMorningAfterANightShiftIsWork", at(2024, 3, 4, 22, 0), at(2024, 3, 5, 10, 0), BreakSettings{},
                 {work("05/03/2024", "00:00", "10:00"), work("04/03/2024", "22:00", "24:00")}}),
    [](const ::testing::TestParamInfo<PairCase>& info) { return std::string(info.param.name); });

// The evening of a night shift that started in the week before is booked in
// that week, with that week's template (its event, expected start, list breaks).
TEST(NightShift, TheEveningInTheWeekBeforeTakesThatWeeksTemplate)
{
    // Sunday 10/03 is the last day of cycle week 1 and Monday 11/03 the first of week 2. The pair
    // is split at midnight, each part taking its own week's template, and the morning is written
    // first.
    MemorySource source;
    DayBook book(source, Employee);
    ClockingPair pair;
    pair.employee = Employee;
    SetPairTimes(pair, at(2024, 3, 10, 21, 0), at(2024, 3, 11, 6, 0)); // Sunday into the "Late" week
    rules::bookPair(book, pair, false);
    // Late work and Work are the single template rows MemorySource gives the Late and Early
    // templates.
    const std::vector<Row> expected = {work("11/03/2024", "00:00", "06:00", "Late work", "Late"),
                                       work("10/03/2024", "21:00", "24:00", "Work", "Early")};
    EXPECT_EQ(written(book), expected);
}

namespace {

// One clocking in and out, booked as a pair.
struct Clocking {
    DateTime in;
    DateTime out;
};

// Rows kept between bookings, as the employee database keeps them: each
// booking reads what the ones before it wrote. Every weekday's day template
// has three rows, "Work", an unpaid "Lunch" break and "Afternoon"; the
// evening of a night shift takes the row as far on as its day already has
// events, the morning takes the last row.
class StoredSource : public MemorySource {
public:
    // Rows written by earlier bookings. dayEvents and lastEndOfDay read them back, so each booking
    // depends on the ones made before it.
    std::vector<db::HoursEvent> stored;

    // A day's events are matched by week date and weekday name, then sorted by start and then end,
    // so rules see them in time order.
    std::vector<db::HoursEvent> dayEvents(const QString&, DateTime weekDate, const QString& weekday) override
    {
        std::vector<db::HoursEvent> rows;
        for (const db::HoursEvent& event : stored) {
            if (event.weekDate.isSameDay(weekDate) && event.weekday == weekday)
                rows.push_back(event);
        }
        std::sort(rows.begin(), rows.end(), [](const db::HoursEvent& a, const db::HoursEvent& b) {
            return std::make_pair(a.start.days(), a.end.days()) < std::make_pair(b.start.days(), b.end.days());
        });
        return rows;
    }
    // The latest end among events dated on that day, or 00:00 when the day has none. An evening
    // piece ending at 24:00 makes it one whole day.
    DateTime lastEndOfDay(const QString&, DateTime date) override
    {
        double last = 0.0;
        for (const db::HoursEvent& event : stored) {
            if (event.day.isSameDay(date))
                last = std::max(last, event.end.days());
        }
        return DateTime::fromDays(last);
    }
    // Every template gets the same three rows in this order, whatever its name. This is why rows
    // in the Late week still read Work and Afternoon.
    std::vector<TemplateEvent> templateEvents(const QString&, const QString&, bool) override
    {
        const auto row = [](const char* event, bool paid, bool isBreak) {
            TemplateEvent e;
            e.event = QString::fromLatin1(event);
            e.paid = paid ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
            e.isBreak = isBreak;
            return e;
        };
        return {row("Work", true, false), row("Lunch", false, true), row("Afternoon", true, false)};
    }

    // Books the clocking through a new DayBook over this source, then stores its new events so the
    // next booking reads them.
    void book(const Clocking& clocking, const BreakSettings& breaks)
    {
        DayBook dayBook(*this, Employee);
        ClockingPair pair;
        pair.employee = Employee;
        pair.breaks = breaks;
        SetPairTimes(pair, clocking.in, clocking.out);
        rules::bookPair(dayBook, pair, false);
        for (const DayBook::Step& step : dayBook.steps()) {
            if (step.kind == DayBook::Step::Kind::NewEvent) {
                stored.push_back(step.event);
                // Keys are positions in stored starting at 1, so each stored row has its own key.
                stored.back().key = int(stored.size());
            }
        }
    }

    // Every stored event, by day and start.
    std::vector<Row> rows() const
    {
        // A sorted copy by day and start, so the result does not depend on the order of the
        // bookings.
        std::vector<db::HoursEvent> events = stored;
        std::sort(events.begin(), events.end(), [](const db::HoursEvent& a, const db::HoursEvent& b) {
            return std::make_pair(a.day.days(), a.start.days()) < std::make_pair(b.day.days(), b.start.days());
        });
        std::vector<Row> result;
        for (const db::HoursEvent& e : events)
            result.push_back({e.day.toDateText(), e.start.toTimeText(), endText(e.end), e.event, e.dayTemplate});
        return result;
    }
};

// Clockings booked in order into one StoredSource, and the rows expected afterwards in day and
// start order.
struct ShiftsCase {
    const char* name;
    std::vector<Clocking> clockings; // booked in this order
    std::vector<Row> expected;
    // No breaks unless a case gives a list.
    BreakSettings breaks = BreakSettings{};
};

void PrintTo(const ShiftsCase& c, std::ostream* os) { *os << c.name; }

class ShiftsOfADay : public ::testing::TestWithParam<ShiftsCase> {};

// 22:00 on day d to 06:00 on day d+1, all in March 2024.
Clocking night(int d) { return {at(2024, 3, d, 22, 0), at(2024, 3, d + 1, 6, 0)}; }
// The evening defaults to Work, the first template row. Cases pass Lunch, the second row, when the
// day already has an event of its own.
Row evening(const char* date, const char* event = "Work") { return work(date, "22:00", "24:00", event); }
// Mornings of night shifts take Afternoon, the last template row.
Row morning(const char* date) { return work(date, "00:00", "06:00", "Afternoon"); }

// In rows() order: each day's 00:00 morning comes before its 22:00 evening.
const std::vector<Row> TwoNights = {evening("04/03/2024"), morning("05/03/2024"), evening("05/03/2024"),
                                    morning("06/03/2024")};
const std::vector<Row> ThreeNights = {evening("04/03/2024"), morning("05/03/2024"), evening("05/03/2024"),
                                      morning("06/03/2024"), evening("06/03/2024"), morning("07/03/2024")};

// Builds the expected rows in rows() order. Each morning follows the next evening in the list, if
// one is left. The 02:00-02:30 Lunch cuts each morning into 00:00-02:00, the break, and
// 02:30-06:00.
std::vector<Row> nightsWithBreak(std::initializer_list<const char*> evenings, std::initializer_list<const char*> mornings)
{
    std::vector<Row> rows;
    auto e = evenings.begin();
    for (const char* date : mornings) {
        if (e != evenings.end())
            rows.push_back(evening(*e++));
        rows.push_back(work(date, "00:00", "02:00", "Afternoon"));
        rows.push_back(lunch(date, "02:00", "02:30"));
        rows.push_back(work(date, "02:30", "06:00", "Afternoon"));
    }
    return rows;
}

} // namespace

// The morning of a night shift belongs to the shift of the day before: it
// takes none of its own day's template rows, so a night shift on the next
// evening starts on the first row again, whichever night was booked first.
// Events a day's own shifts made still count, as on any day.
TEST_P(ShiftsOfADay, TheEveningTakesTheRowOfTheDaysOwnEvents)
{
    // All bookings of a case share one source, so each reads the rows the ones before it wrote.
    // The result is compared only after the last booking.
    const ShiftsCase& c = GetParam();
    StoredSource source;
    for (const Clocking& clocking : c.clockings)
        source.book(clocking, c.breaks);
    EXPECT_EQ(source.rows(), c.expected);
}

// The reverse and middle-first orders must give the same rows as time order. A day shift takes
// Afternoon whether it is booked before or after the night before. An earlier 14:00 shift, or a
// shift from 00:00 when nothing ended at 24:00 the day before, counts as one of the day's own
// events and moves that day's evening to Lunch.
INSTANTIATE_TEST_SUITE_P(
    Bookings, ShiftsOfADay,
    ::testing::Values(
        ShiftsCase{"TwoNightsInTimeOrder", {night(4), night(5)}, TwoNights},
        ShiftsCase{"TwoNightsInReverseOrder", {night(5), night(4)}, TwoNights},
        ShiftsCase{"ThreeNightsInTimeOrder", {night(4), night(5), night(6)}, ThreeNights},
        ShiftsCase{"ThreeNightsInReverseOrder", {night(6), night(5), night(4)}, ThreeNights},
        ShiftsCase{"ThreeNightsMiddleFirst", {night(5), night(4), night(6)}, ThreeNights},
        // The list break cuts each morning in three pieces, all of the night before.
        ShiftsCase{"TwoNightsWithABreakAfterMidnight",
                   {night(4), night(5)},
                   nightsWithBreak({"04/03/2024", "05/03/2024"}, {"05/03/2024", "06/03/2024"}),
                   listOf({listBreak("02:00", "02:30")})},
        // Sunday's night ends in the next week, whose template is "Late".
        ShiftsCase{"TwoNightsAcrossTheWeekStart",
                   {night(10), night(11)},
                   {evening("10/03/2024"), work("11/03/2024", "00:00", "06:00", "Afternoon", "Late"),
                    work("11/03/2024", "22:00", "24:00", "Work", "Late"),
                    work("12/03/2024", "00:00", "06:00", "Afternoon", "Late")}},
        ShiftsCase{"ANightThenADayShiftOnTheNextDay",
                   {night(4), {at(2024, 3, 5, 9, 0), at(2024, 3, 5, 17, 0)}},
                   {evening("04/03/2024"), morning("05/03/2024"), work("05/03/2024", "09:00", "17:00", "Afternoon")}},
        ShiftsCase{"ADayShiftThenTheNightBefore",
                   {{at(2024, 3, 5, 9, 0), at(2024, 3, 5, 17, 0)}, night(4)},
                   {evening("04/03/2024"), morning("05/03/2024"), work("05/03/2024", "09:00", "17:00", "Afternoon")}},
        // A day with an event of its own before the evening: the second row.
        ShiftsCase{"AnEarlierShiftOfTheDayCounts",
                   {{at(2024, 3, 5, 14, 0), at(2024, 3, 5, 18, 0)}, night(5)},
                   {work("05/03/2024", "14:00", "18:00", "Afternoon"), evening("05/03/2024", "Lunch"),
                    morning("06/03/2024")}},
        ShiftsCase{"AnEarlierShiftOfTheDayCountsAfterANight",
                   {night(4), {at(2024, 3, 5, 14, 0), at(2024, 3, 5, 18, 0)}, night(5)},
                   {evening("04/03/2024"), morning("05/03/2024"), work("05/03/2024", "14:00", "18:00", "Afternoon"),
                    evening("05/03/2024", "Lunch"), morning("06/03/2024")}},
        // Nothing ended at 24:00 the day before: the 00:00 shift is the day's own.
        ShiftsCase{"AShiftBegunAtMidnightIsTheDaysOwn",
                   {{at(2024, 3, 5, 0, 0), at(2024, 3, 5, 6, 0)}, night(5)},
                   {morning("05/03/2024"), evening("05/03/2024", "Lunch"), morning("06/03/2024")}}),
    [](const ::testing::TestParamInfo<ShiftsCase>& info) { return std::string(info.param.name); });

// The cases show the gap cut by deductMins while it is longer than maxLunchMins. With a 30
// maximum, 47 goes 42, 37, 32, 27. With no maximum it goes past zero to -3. With no deduction, or
// a 50 maximum, it stays 47.
TEST(GapBreakRules, TheGapIsShortenedByTheDeductionWhileLongerThanTheLunch)
{
    struct Case {
        int maxLunch;
        int deduct;
        int gap;
        int expected; // minutes left; 0 or less: no break
    };
    const Case cases[] = {{30, 5, 47, 27}, {30, 0, 47, 47}, {0, 5, 47, -3}, {0, 0, 47, 47}, {50, 5, 47, 47}};
    for (const Case& c : cases) {
        Limits limits;
        limits.maxLunchMins = c.maxLunch;
        limits.deductMins = c.deduct;
        // 12:00 as a fraction of a day: 720/1440 = 0.5. Gap start and end are both passed in day
        // fractions.
        const double from = 12 * 60 / 1440.0;
        const double end = rules::shortenedGapEnd(from + c.gap / 1440.0, from, limits);
        // Converted back to minutes and rounded, since day fractions of whole minutes are not
        // exact.
        EXPECT_EQ(std::lround((end - from) * 1440.0), c.expected) << c.maxLunch << '/' << c.deduct;
    }
}

// On a 47-minute break, 30/5 gives 27, as in the gap rule, and stays paid. A 30 maximum with no
// deduction keeps 47 but makes it unpaid. No maximum, or a 50 maximum, leaves it alone. A 60
// deduction would go below zero and gives 0.
TEST(LunchCapRules, ShortensOrUnpaysAndNeverGoesBelowNothing)
{
    struct Case {
        int maxLunch;
        int deduct;
        int minutes;
        int expected;
        bool unpaid;
    };
    const Case cases[] = {{30, 5, 47, 27, false}, {30, 0, 47, 47, true}, {0, 5, 47, 47, false},
                          {50, 5, 47, 47, false}, {30, 60, 47, 0, false}};
    for (const Case& c : cases) {
        Limits limits;
        limits.maxLunchMins = c.maxLunch;
        limits.deductMins = c.deduct;
        const rules::CappedBreak capped = rules::lunchCap(limits, c.minutes);
        EXPECT_EQ(capped.minutes, c.expected) << c.maxLunch << '/' << c.deduct;
        EXPECT_EQ(capped.unpaid, c.unpaid) << c.maxLunch << '/' << c.deduct;
    }
}

TEST(WriteEventRules, ARefusedBreakIsAResultAndDirectInsertIsAnOption)
{
    // maxAmountMins is 60, and the lunch runs 12:00-13:01, 61 minutes.
    MemorySource source;
    source.limitsValue.maxAmountMins = 60;
    EventToWrite lunchBreak;
    lunchBreak.employee = Employee;
    lunchBreak.dayTemplate = QStringLiteral("Early");
    lunchBreak.event = QStringLiteral("Lunch");
    lunchBreak.breakFlag = QStringLiteral("TRUE");
    lunchBreak.start = hhnn(12, 0);
    lunchBreak.end = hhnn(13, 1);
    lunchBreak.weekDate = day(2024, 3, 4);
    lunchBreak.day = day(2024, 3, 5);

    // A normal book refuses the break: nothing is written, the refusal is counted, and no day is
    // queued for synch.
    DayBook refused(source, Employee);
    EXPECT_FALSE(rules::writeEvent(refused, lunchBreak));
    EXPECT_TRUE(refused.steps().empty());
    EXPECT_EQ(refused.reports.refusedBreaks, 1);
    EXPECT_TRUE(refused.reports.synch.empty()) << "a refused break queues nothing";

    // The third DayBook argument turns on direct insert. The same break is then written and queues
    // two synch entries.
    DayBook direct(source, Employee, true);
    EXPECT_TRUE(rules::writeEvent(direct, lunchBreak));
    EXPECT_EQ(written(direct).size(), 1u);
    EXPECT_EQ(direct.reports.synch.size(), 2u) << "the day and the day before";
}

// The date is Friday 08/03/2024. A Monday start gives 04/03, and a lower-case wednesday gives
// 06/03. A name that is no weekday, empty included, gives Monday 04/03 and sets unknownWeekStart.
TEST(WeekRules, AWeekStartThatNamesNoWeekdayCountsAsMonday)
{
    struct Case {
        const char* setting;
        DateTime expectedWeek;
        bool unknown;
    };
    const Case cases[] = {{"Monday", day(2024, 3, 4), false},
                          {"wednesday", day(2024, 3, 6), false},
                          {"Funday", day(2024, 3, 4), true},
                          {"", day(2024, 3, 4), true}};
    for (const Case& c : cases) {
        rules::WeekInputs inputs;
        inputs.defaultTemplate = QStringLiteral("37.5 hour week");
        inputs.weekStartSetting = QString::fromLatin1(c.setting);
        const EmployeeWeek week = rules::weekOfDate(inputs, at(2024, 3, 8, 10, 0));
        EXPECT_EQ(week.weekDate, c.expectedWeek) << c.setting;
        EXPECT_EQ(!week.unknownWeekStart.isNull(), c.unknown) << c.setting;
        // With no assignment the default template is used, and the week has no template of its
        // own.
        EXPECT_EQ(week.weekTemplate, QStringLiteral("37.5 hour week"));
        EXPECT_FALSE(week.hasOwnTemplate);
    }
}

// The cycle starts Monday 06/01/2025. In 14 days, 13/01 is week 2 (Late) and 20/01 is week 1
// again, while 30/12/2024, before the start, gives Early. In 21 days, 20/01 falls in a third week
// the list lacks and expects week one's Early; 27/01 starts the cycle again and 13/01 is week 2.
TEST(WeekRules, CycleWeeksCountFromTheCycleStartAndFallBackToWeekOne)
{
    const std::vector<db::CycleWeek> weeks = {{1, QStringLiteral("Early")}, {2, QStringLiteral("Late")}};
    struct Case {
        DateTime weekDate;
        int days;
        const char* expected;
    };
    const Case cases[] = {{day(2025, 1, 13), 14, "Late"},  {day(2025, 1, 20), 14, "Early"},
                          {day(2024, 12, 30), 14, "Early"}, {day(2025, 1, 20), 21, "Early"},
                          {day(2025, 1, 27), 21, "Early"}, {day(2025, 1, 13), 21, "Late"}};
    for (const Case& c : cases) {
        const int number = rules::cycleWeekNumber(c.days, c.weekDate, day(2025, 1, 6));
        EXPECT_EQ(rules::cycleWeekTemplate(weeks, number, QStringLiteral("Cycle")), QString::fromLatin1(c.expected))
            << c.weekDate.toDateText().toStdString() << " of " << c.days;
    }
    // With no cycle weeks at all, the cycle's own name is the template.
    EXPECT_EQ(rules::cycleWeekTemplate({}, 2, QStringLiteral("Cycle")), QStringLiteral("Cycle"));
}

TEST(DayRowRules, ALockedWeekKeepsItsDayRowAndSaysSo)
{
    MemorySource source;
    // The lock names another user, and the log line repeats that name.
    source.lock = {true, QStringLiteral("bob")};
    DayBook book(source, Employee);
    ClockingPair pair;
    pair.employee = Employee;
    SetPairTimes(pair, at(2024, 3, 5, 13, 0), at(2024, 3, 5, 17, 0));
    // Books 13:00-17:00 under the lock. The event is still written, but no ChangeDay step touches
    // the day row, and the log says the record is locked.
    rules::bookPair(book, pair, false);
    int dayChanges = 0;
    for (const DayBook::Step& step : book.steps())
        dayChanges += step.kind == DayBook::Step::Kind::ChangeDay ? 1 : 0;
    EXPECT_EQ(dayChanges, 0);
    EXPECT_EQ(written(book).size(), 1u);
    EXPECT_TRUE(book.reports.logLines.contains(
        QStringLiteral("Unable to update record 1001 as it is locked by user bob. Waiting for record to be released")));
}

TEST(SynchQueueKeys, ADayIsQueuedOnceUntilTheListLetsItGo)
{
    // The queue reads the ListModel rows rather than its own list. Rows removed from or added to
    // the list change what contains and add see.
    ListModel list(ListModel::synchColumns());
    SynchQueue queue(list);
    // add returns true when the employee and day were not yet queued. The same pair again returns
    // false, and another employee on the same day is added.
    EXPECT_TRUE(queue.add(Employee, day(2024, 3, 4), day(2024, 3, 5)));
    EXPECT_FALSE(queue.add(Employee, day(2024, 3, 4), day(2024, 3, 5)));
    EXPECT_TRUE(queue.add(QStringLiteral("1002"), day(2024, 3, 4), day(2024, 3, 5)));
    EXPECT_EQ(list.size(), 2);
    // The row holds the employee, then the day 05/03, then the week date 04/03: the reverse of the
    // order of the two add arguments.
    EXPECT_EQ(list.row(0), (QStringList{Employee, QStringLiteral("05/03/2024"), QStringLiteral("04/03/2024")}));

    list.removeRowAt(0); // the synch-list run did the day
    // Removing the row from the list frees the day: contains turns false, and add succeeds again.
    EXPECT_FALSE(queue.contains(Employee, day(2024, 3, 5)));
    EXPECT_TRUE(queue.add(Employee, day(2024, 3, 4), day(2024, 3, 5)));
    list.addRow({QStringLiteral("1003"), QStringLiteral("06/03/2024"), QStringLiteral("04/03/2024")}); // added by hand
    // A row put into the list directly counts as queued.
    EXPECT_TRUE(queue.contains(QStringLiteral("1003"), day(2024, 3, 6)));
    list.clear();
    // After clear, 1002 can be queued again and is the only row.
    EXPECT_TRUE(queue.add(QStringLiteral("1002"), day(2024, 3, 4), day(2024, 3, 5)));
    EXPECT_EQ(list.size(), 1);
}

namespace {

// One setting of the lunch limits for a 47-minute event, and the row expected from it.
struct LunchCase {
    const char* name;
    int maxLunch;
    int deduct;
    bool isBreak;
    bool directInsert;
    int minutes; // -1: refused
    // end and paid are the written row's end time and paid text; they are empty for a refused
    // case.
    const char* end;
    const char* paid;
};

void PrintTo(const LunchCase& c, std::ostream* os) { *os << c.name; }

class LunchCapTable : public ::testing::TestWithParam<LunchCase> {};

} // namespace

// A 47-minute event 12:00-12:47 under each setting: the row written, its
// day row, or the refusal.
TEST_P(LunchCapTable, ShortensOrUnpaysALongBreak)
{
    const LunchCase& c = GetParam();
    MemorySource source;
    // The same 12:00-12:47 event is written under each case's limits.
    source.limitsValue.maxLunchMins = c.maxLunch;
    source.limitsValue.deductMins = c.deduct;
    // directInsert goes to the DayBook, as in the refused-break test.
    DayBook book(source, Employee, c.directInsert);
    EventToWrite e;
    e.employee = Employee;
    e.dayTemplate = QStringLiteral("Early");
    e.event = c.isBreak ? QStringLiteral("Lunch") : QStringLiteral("Work");
    e.paid = QStringLiteral("TRUE");
    e.breakFlag = c.isBreak ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    e.start = hhnn(12, 0);
    e.end = hhnn(12, 47);
    e.weekDate = day(2024, 3, 4);
    e.day = day(2024, 3, 5);
    // writeEvent reports whether a row was written.
    const bool written = rules::writeEvent(book, e);

    std::vector<const db::HoursEvent*> rows;
    for (const DayBook::Step& step : book.steps()) {
        if (step.kind == DayBook::Step::Kind::NewEvent)
            rows.push_back(&step.event);
    }
    if (c.minutes < 0) {
        EXPECT_FALSE(written);
        EXPECT_TRUE(rows.empty());
        // A refusal must leave the book without any week, so no day row is created either.
        EXPECT_TRUE(book.weeks().empty()) << "no day row is touched";
        return;
    }
    EXPECT_TRUE(written);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->minutes, c.minutes);
    EXPECT_EQ(rows[0]->end.toTimeText(), QString::fromLatin1(c.end));
    EXPECT_EQ(rows[0]->paid, QString::fromLatin1(c.paid));
    // The week of 04/03 holds seven days, and index 1 is Tuesday 05/03. Its actualHours must equal
    // the minutes written, capped or not.
    const DayBook::Week& week = book.week(day(2024, 3, 4));
    ASSERT_EQ(week.days.size(), 7u);
    EXPECT_EQ(week.days[1].row.actualHours, c.minutes);
}

// The rows agree with lunchCap: 27 after the deduction, 47 unpaid without one, 47 with no maximum
// or a higher one, and a refusal when the deduction exceeds the break. Work or direct insert is
// left unchanged.
INSTANTIATE_TEST_SUITE_P(
    Settings, LunchCapTable,
    ::testing::Values(LunchCase{"DeductFive", 30, 5, true, false, 27, "12:27", "TRUE"},
                      LunchCase{"NoDeductionMakesItUnpaid", 30, 0, true, false, 47, "12:47", "FALSE"},
                      LunchCase{"NoMaximumLeavesIt", 0, 5, true, false, 47, "12:47", "TRUE"},
                      LunchCase{"WithinTheMaximum", 50, 5, true, false, 47, "12:47", "TRUE"},
                      LunchCase{"DeductionLargerThanTheBreakLeavesNoBreak", 30, 60, true, false, -1, "", ""},
                      LunchCase{"WorkIsNeverCapped", 30, 5, false, false, 47, "12:47", "TRUE"},
                      LunchCase{"DirectInsertIsNeverCapped", 30, 5, true, true, 47, "12:47", "TRUE"}),
    [](const ::testing::TestParamInfo<LunchCase>& info) { return std::string(info.param.name); });

// The expected start is 09:00 on Early weekdays. Each case must keep its own start, because 09:00
// is not strictly inside the event or the unpaid morning is not asked for.
TEST(WriteEventRules, UnpaidMorningOnlyWhenTheExpectedStartLiesStrictlyInside)
{
    struct Case {
        DateTime day;
        DateTime start;
        DateTime end;
        bool allow;
        bool setStart;
    };
    const Case cases[] = {
        {day(2024, 3, 5), hhnn(9, 0), hhnn(16, 0), true, true},  // starts on the expected start
        {day(2024, 3, 5), hhnn(7, 0), hhnn(9, 0), true, true},   // ends on it
        {day(2024, 3, 9), hhnn(8, 0), hhnn(12, 0), true, true},  // Saturday: no expected start
        {day(2024, 3, 5), hhnn(8, 0), hhnn(12, 0), false, true}, // not asked for (a break, a gap)
        {day(2024, 3, 5), hhnn(8, 0), hhnn(12, 0), true, false}, // neither the box nor the scheme
    };
    for (const Case& c : cases) {
        MemorySource source;
        DayBook book(source, Employee);
        EventToWrite e;
        e.employee = Employee;
        e.dayTemplate = QStringLiteral("Early");
        e.event = QStringLiteral("Work");
        e.start = c.start;
        e.end = c.end;
        e.weekDate = day(2024, 3, 4);
        e.day = c.day;
        e.allowUnpaidMorning = c.allow;
        e.setStartToExpected = c.setStart;
        // The written flag is not checked; only the row written is.
        rules::writeEvent(book, e);
        const std::vector<Row> rows = written(book);
        ASSERT_EQ(rows.size(), 1u) << c.start.toTimeText().toStdString();
        // Only the start is compared. In every case it stays where the event began, with no unpaid
        // piece split off.
        EXPECT_EQ(rows[0].start, c.start.toTimeText());
    }
}

namespace {
// A list break limited to a named template and weekday. The test gives names in other letter cases
// to show they still match.
ListBreak namedEntry(const char* tpl, const char* weekday, const char* start, const char* end)
{
    ListBreak b = listBreak(start, end);
    b.templateName = QString::fromLatin1(tpl);
    b.day = QString::fromLatin1(weekday);
    return b;
}
} // namespace

// Each case writes Tuesday 05/03 09:00-17:00 Work under Early with one list entry. Three rows mean
// work, break and work; the 16:30-17:00 entry gives two because it ends the event. Entries only
// partly inside the event, or not ending after they start, are ignored.
TEST(ListBreakRules, WhichEntriesApply)
{
    struct Case {
        const char* name;
        ListBreak entry;
        size_t rows; // 1: the event whole; more: the break and the work around it
    };
    // The limits: the event must start at or before MinStartTime and end at or after MaxEndTime.
    ListBreak limited = listBreak("12:00", "12:30");
    limited.minStartTime = QStringLiteral("09:30");
    limited.maxEndTime = QStringLiteral("16:00");
    // 08:30 is before the event's 09:00 start, so the start limit fails.
    ListBreak startsTooLate = limited;
    startsTooLate.minStartTime = QStringLiteral("08:30");
    // 17:30 is after the event's 17:00 end, so the end limit fails.
    ListBreak endsTooEarly = limited;
    endsTooEarly.maxEndTime = QStringLiteral("17:30");
    // Only a start limit of 08:00, which the 09:00 start would fail. The entry still applies
    // because only one limit is set.
    ListBreak oneLimitOnly = listBreak("12:00", "12:30");
    oneLimitOnly.minStartTime = QStringLiteral("08:00");
    const Case cases[] = {
        {"template and weekday by name", namedEntry("EARLY", "tuesday", "12:00", "12:30"), 3},
        {"another template", namedEntry("Nights", "ALL", "12:00", "12:30"), 1},
        {"another weekday", namedEntry("ALL", "Monday", "12:00", "12:30"), 1},
        {"only partly inside", listBreak("16:45", "17:15"), 1},
        {"starting before the event", listBreak("08:45", "09:15"), 1},
        {"at the event's end", listBreak("16:30", "17:00"), 2},
        {"ending where it starts", listBreak("12:30", "12:30"), 1},
        {"ending before it starts", listBreak("12:30", "12:00"), 1},
        {"limits met", limited, 3},
        {"the event starts after MinStartTime", startsTooLate, 1},
        {"the event ends before MaxEndTime", endsTooEarly, 1},
        {"one limit alone is no limit", oneLimitOnly, 3},
    };
    for (const Case& c : cases) {
        MemorySource source;
        DayBook book(source, Employee);
        EventToWrite e;
        e.employee = Employee;
        e.dayTemplate = QStringLiteral("Early");
        e.event = QStringLiteral("Work");
        e.paid = QStringLiteral("TRUE");
        e.start = hhnn(9, 0);
        e.end = hhnn(17, 0);
        e.weekDate = day(2024, 3, 4);
        e.day = day(2024, 3, 5);
        rules::insertEventWithBreaks(book, e, listOf({c.entry}));
        const std::vector<Row> rows = written(book);
        EXPECT_EQ(rows.size(), c.rows) << c.name;
        // When the entry does not apply, the event is written whole and no break insert appears in
        // the history.
        if (c.rows == 1) {
            EXPECT_EQ(rows, std::vector<Row>{work("05/03/2024", "09:00", "17:00")}) << c.name;
            for (const HistoryEntry& entry : book.reports.history)
                EXPECT_NE(entry.action, QStringLiteral("Break event insert")) << c.name;
        }
    }
}
