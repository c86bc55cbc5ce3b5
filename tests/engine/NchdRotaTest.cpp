// NCHD rota rules over rows held in memory: codes, rates, allowance, the
// week total and what refuses a period.

#include "engine/NchdRota.h"

#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::engine::nchd;

namespace {

const QString Q = QStringLiteral("\u00BC");
const QString H = QStringLiteral("\u00BD");
const QString T = QStringLiteral("\u00BE");

// The optional from fromDate is dereferenced unchecked, so every date passed here must be a real
// calendar date.
DateTime day(int y, int m, int d) { return *DateTime::fromDate(y, m, d); }

// Builds an expected RotaEvent from "hh:mm" texts; the flags are texts compared exactly, which is
// why "False", "TRUE" and "True" all appear in the tables and brk and hol default to "False".
RotaEvent ev(const char* from, const char* to, const char* name, const char* pay, const char* brk = "False",
             const char* hol = "False")
{
    // Takes two digits before the colon as hours and two after as minutes: "17:30" gives 17*60+30
    // = 1050.
    const auto minutes = [](const char* hhnn) {
        const QString t = QString::fromLatin1(hhnn);
        return t.left(2).toInt() * 60 + t.mid(3, 2).toInt();
    };
    // The braces must follow RotaEvent's member order: start minute, end minute, event, pay code,
    // break flag, holiday.
    return {minutes(from), minutes(to), QString::fromUtf8(name), QString::fromUtf8(pay), QString::fromUtf8(brk),
            QString::fromUtf8(hol)};
}

// Renders events as readable text for failure messages, since the vectors themselves print poorly;
// one event reads like "540-600 Normal Hours Basic False False".
QString describe(const std::vector<RotaEvent>& events)
{
    QStringList lines;
    for (const RotaEvent& e : events)
        lines << QStringLiteral("%1-%2 %3 %4 %5 %6")
                     .arg(e.startMinute)
                     .arg(e.endMinute)
                     .arg(e.event, e.payCode, e.breakFlag, e.holiday);
    return lines.join(u"; ");
}

// Fills one RotaDayRow by chained calls; callers take the finished row through .row.
struct RowBuilder {
    RotaDayRow row;
    // The comma operator sets both the date and the row's on-call sum, which the plan adds up over
    // the period.
    RowBuilder(DateTime date, double onCall = 0.0) { row.date = date, row.onCall = onCall; }
    RowBuilder& cell(int hour, const QString& code)
    {
        // Cells hold bytes, as rows read from the web database do, so codes are stored as UTF-8
        // here; the fraction characters therefore reach the decoder as two-byte sequences.
        row.cells[std::size_t(hour)] = code.toUtf8();
        return *this;
    }
    RowBuilder& cells(int from, int to, const QString& code)
    {
        // Both ends are inclusive: cells(9, 16, "X") fills eight hours, 9 through 16.
        for (int h = from; h <= to; ++h)
            cell(h, code);
        return *this;
    }
};

// Keeps the events of one date whose start minute falls within [hour*60, hour*60+60), so both
// halves of a split hour are found, in plan order; an event that starts in an earlier hour is not.
std::vector<RotaEvent> eventsInHour(const RotaPlan& plan, DateTime date, int hour)
{
    std::vector<RotaEvent> found;
    for (const RotaDay& d : plan.days)
        if (d.date.isSameDay(date))
            for (const RotaEvent& e : d.events)
                if (e.startMinute >= hour * 60 && e.startMinute < hour * 60 + 60)
                    found.push_back(e);
    return found;
}

} // namespace

// The period starting Monday 04/02/2008: 61 on-call hours give 30.5 hours
// at the higher on-call rate; the cells before each checked hour bring the
// week total and the allowance to the values named.
TEST(NchdRotaPlan, WorkedExample)
{
    const DateTime mon = day(2008, 2, 4);
    std::vector<RotaDayRow> rows;
    // Only the first row carries an on-call sum, 61 for the whole period, so the allowance is 61 /
    // 2 = 30.5 hours paid at 1.5 before on-call time drops to .5.
    rows.push_back(RowBuilder(mon, 61).cells(0, 7, "XO").cells(9, 16, "X").row);     // on call 8, worked 8
    rows.push_back(RowBuilder(mon.addDays(1)).cells(0, 7, "XO").cells(9, 17, "X").row); // 16, 17
    rows.push_back(RowBuilder(mon.addDays(2)).cells(0, 7, "XO").cells(9, 17, "X").cells(18, 19, "XO").row); // 26, 26
    // On call: 8 + 8 + 10 + 4 = 30 before 20:00, leaving half an hour of allowance, hence the
    // 20:00 split. Worked: 8 + 9 + 9 + 12 + ½ = 38.5 before 17:00, so the 17:00 hour crosses 39 at
    // 17:30.
    rows.push_back(RowBuilder(mon.addDays(3))
                       .cells(0, 3, "XO")
                       .cells(4, 15, "X")
                       .cell(16, H)
                       .cell(17, "X")
                       .cell(20, "XO")
                       .row); // on call 30 before 20:00; worked 38.5 before 17:00
    // Friday, week total already past 39: the 10:00 P is a holiday at 1.25, while 16:00 lies
    // outside Friday's core hours and becomes Public Holidays at Double with no holiday flag.
    rows.push_back(RowBuilder(mon.addDays(4)).cell(10, "P").cell(16, "P").row);
    // Saturday 22:00: the on-call half finds the allowance spent and pays .5; the worked half
    // starts at 22:00 too and pays 1.25.
    rows.push_back(RowBuilder(mon.addDays(5)).cell(22, H + H + u'C').row);
    rows.push_back(RowBuilder(mon.addDays(6)).cell(10, "A").row);
    // Day 7 opens the period's second week, so the week total has restarted and study leave is
    // Basic again.
    rows.push_back(RowBuilder(mon.addDays(7)).cell(9, "E").row);

    const RotaPlan plan = PlanRotaPeriod("D1", mon, false, rows, {});
    ASSERT_TRUE(plan.problem.isEmpty()) << plan.problem.toStdString();
    // 61 on-call hours halved, below the four-week cap of 40.
    EXPECT_DOUBLE_EQ(plan.allowance, 30.5);

    const struct {
        int dayOffset;
        int hour;
        std::vector<RotaEvent> expected;
    } table[] = {
        {0, 9, {ev("09:00", "10:00", "Normal Hours", "Basic")}},
        {3, 17, {ev("17:00", "17:30", "Normal Hours", "Basic"), ev("17:30", "18:00", "Normal Hours", "1.25")}},
        {3, 20, {ev("20:00", "20:30", "Off -Site", "1.5", "TRUE"), ev("20:30", "21:00", "Off -Site", ".5", "TRUE")}},
        {4, 10, {ev("10:00", "11:00", "Public Holidays", "1.25", "False", "TRUE")}},
        {4, 16, {ev("16:00", "17:00", "Public Holidays", "Double")}},
        {5, 22, {ev("22:00", "22:30", "Off -Site", ".5", "TRUE"), ev("22:00", "22:30", "Normal Hours", "1.25")}},
        {6, 10, {ev("10:00", "11:00", "Sunday Work", "Double")}},
        {7, 9, {ev("09:00", "10:00", "Study Leave", "Basic", "True")}},
    };
    for (const auto& row : table) {
        const auto got = eventsInHour(plan, mon.addDays(row.dayOffset), row.hour);
        EXPECT_EQ(got, row.expected) << "day " << row.dayOffset << " hour " << row.hour << ": "
                                     << describe(got).toStdString();
    }
}

// One cell with the running values it meets.
TEST(NchdRotaHour, CodesByDayAndHour)
{
    // Each row feeds one cell to ImportRotaHour with the running allowance and week total and
    // checks both afterwards. On call spends the allowance at 1.5, then .5, and adds nothing to
    // the total; worked and leave hours add to it and pay Basic below 39, 1.25 from 39 and 1.5
    // from 54. On a Sunday non-on-call time becomes Sunday Work at Double and adds nothing; a P
    // outside core hours becomes Double and adds nothing.
    const struct {
        const char* name;
        QString code;
        const char* weekday;
        int hour;
        double allowance;
        double total;
        std::vector<RotaEvent> expected;
        double allowanceAfter;
        double totalAfter;
    } table[] = {
        {"P Thu 8 outside", "P", "THURSDAY", 8, 0, 0, {ev("08:00", "09:00", "Public Holidays", "Double")}, 0, 0},
        {"P Thu 9 core", "P", "THURSDAY", 9, 0, 0, {ev("09:00", "10:00", "Public Holidays", "Basic", "False", "TRUE")}, 0, 1},
        {"P Thu 16 core", "P", "THURSDAY", 16, 0, 0, {ev("16:00", "17:00", "Public Holidays", "Basic", "False", "TRUE")}, 0, 1},
        {"P Fri 8 outside", "P", "FRIDAY", 8, 0, 0, {ev("08:00", "09:00", "Public Holidays", "Double")}, 0, 0},
        {"P Fri 9 core", "P", "Friday", 9, 0, 0, {ev("09:00", "10:00", "Public Holidays", "Basic", "False", "TRUE")}, 0, 1},
        {"P Fri 16 outside", "P", "FRIDAY", 16, 0, 0, {ev("16:00", "17:00", "Public Holidays", "Double")}, 0, 0},
        {"P Sun", "P", "SUNDAY", 10, 0, 5, {ev("10:00", "11:00", "Sunday Work", "Double")}, 0, 5},
        {"A Thu 8", "A", "THURSDAY", 8, 0, 0, {ev("08:00", "09:00", "Annual Leave", "Basic", "False", "TRUE")}, 0, 1},
        {"A Sun", "A", "SUNDAY", 9, 0, 0, {ev("09:00", "10:00", "Sunday Work", "Double")}, 0, 0},
        {"US Fri 16", "US", "FRIDAY", 16, 0, 0, {ev("16:00", "17:00", "Uncertified Sick Leave", "Basic", "False", "TRUE")}, 0, 1},
        {"US Sun", "US", "SUNDAY", 16, 0, 0, {ev("16:00", "17:00", "Sunday Work", "Double")}, 0, 0},
        {"CS Thu 16", "CS", "THURSDAY", 16, 0, 0, {ev("16:00", "17:00", "Certified Sick Leave", "Basic", "False", "TRUE")}, 0, 1},
        {"E Fri 8", "E", "FRIDAY", 8, 0, 0, {ev("08:00", "09:00", "Study Leave", "Basic", "True")}, 0, 1},
        {"X Fri 16", "X", "FRIDAY", 16, 0, 0, {ev("16:00", "17:00", "Normal Hours", "Basic")}, 0, 1},
        {"x lower is worked", "x", "THURSDAY", 9, 0, 0, {ev("09:00", "10:00", "Normal Hours", "Basic")}, 0, 1},
        {"p lower is worked", "p", "FRIDAY", 16, 0, 0, {ev("16:00", "17:00", "Normal Hours", "Basic")}, 0, 1},
        {"unknown code worked", "ZZ", "THURSDAY", 9, 0, 0, {ev("09:00", "10:00", "Normal Hours", "Basic")}, 0, 1},
        {"xo lower on call", "xo", "THURSDAY", 9, 2, 0, {ev("09:00", "10:00", "Off -Site", "1.5", "TRUE")}, 1, 0},
        {"XO Sun on call", "XO", "SUNDAY", 9, 0, 0, {ev("09:00", "10:00", "Off -Site", ".5", "TRUE")}, 0, 0},
        {"quarter on call", Q + u'o', "FRIDAY", 8, 1, 3, {ev("08:00", "08:15", "Off -Site", "1.5", "TRUE")}, 0.75, 3},
        {"half worked", H, "THURSDAY", 9, 0, 0, {ev("09:00", "09:30", "Normal Hours", "Basic")}, 0, 0.5},
        {"three quarters worked", T, "THURSDAY", 9, 0, 0, {ev("09:00", "09:45", "Normal Hours", "Basic")}, 0, 0.75},
        {"half-half lower case", H + H + u'c', "THURSDAY", 22, 0.25, 10,
         {ev("22:00", "22:15", "Off -Site", "1.5", "TRUE"), ev("22:15", "22:30", "Off -Site", ".5", "TRUE"),
          ev("22:00", "22:30", "Normal Hours", "Basic")}, 0, 10.5},
        {"quarter-three-quarters", Q + T + u'C', "SUNDAY", 1, 5, 0,
         {ev("01:00", "01:45", "Off -Site", "1.5", "TRUE"), ev("01:00", "01:15", "Sunday Work", "Double")}, 4.25, 0},
        {"38.5 to 39.5", "X", "MONDAY", 17, 0, 38.5,
         {ev("17:00", "17:30", "Normal Hours", "Basic"), ev("17:30", "18:00", "Normal Hours", "1.25")}, 0, 39.5},
        {"53.75 to 54.75", "X", "MONDAY", 10, 0, 53.75,
         {ev("10:00", "10:15", "Normal Hours", "1.25"), ev("10:15", "11:00", "Normal Hours", "1.5")}, 0, 54.75},
        {"exactly 39 stays basic", "X", "MONDAY", 10, 0, 38, {ev("10:00", "11:00", "Normal Hours", "Basic")}, 0, 39},
        {"from 39", "X", "MONDAY", 10, 0, 39, {ev("10:00", "11:00", "Normal Hours", "1.25")}, 0, 40},
        {"from 54", "A", "MONDAY", 10, 0, 54, {ev("10:00", "11:00", "Annual Leave", "1.5", "False", "TRUE")}, 0, 55},
        {"hour 23 ends 24:00", "X", "MONDAY", 23, 0, 0, {{23 * 60, 1440, "Normal Hours", "Basic", "False", "False"}}, 0, 1},
        // An allowance of 0.1234 hours is 7.4 minutes: the split falls on a whole minute.
        {"split inside a minute", "XO", "MONDAY", 3, 0.1234, 0,
         {ev("03:00", "03:07", "Off -Site", "1.5", "TRUE"), ev("03:07", "04:00", "Off -Site", ".5", "TRUE")}, 0, 0},
    };
    for (const auto& row : table) {
        // ImportRotaHour takes this by reference and updates it in place; the After columns check
        // what it leaves.
        RotaRunning running{row.allowance, row.total};
        const auto got = ImportRotaHour(row.code, row.hour, row.weekday, {}, running);
        EXPECT_EQ(got, row.expected) << row.name << ": " << describe(got).toStdString();
        EXPECT_DOUBLE_EQ(running.allowance, row.allowanceAfter) << row.name;
        EXPECT_DOUBLE_EQ(running.weekTotal, row.totalAfter) << row.name;
    }
}

// Fraction characters count their share and codes without one count a whole hour; core hours end
// at 17:00 Monday to Thursday and at 16:00 on Friday, and the weekday is matched regardless of
// case.
TEST(NchdRotaHour, CodeHoursAndCoreHours)
{
    EXPECT_EQ(RotaCodeHours(Q), 0.25);
    EXPECT_EQ(RotaCodeHours(H + u'o'), 0.5);
    EXPECT_EQ(RotaCodeHours(T + u'O'), 0.75);
    EXPECT_EQ(RotaCodeHours("XO"), 1.0);
    EXPECT_EQ(RotaCodeHours(H + H + u'C'), 1.0);
    EXPECT_TRUE(OutsideCoreHours("friday", 16));
    EXPECT_FALSE(OutsideCoreHours("THURSDAY", 16));
    EXPECT_TRUE(OutsideCoreHours("THURSDAY", 17));
    EXPECT_TRUE(OutsideCoreHours("MONDAY", 8));
    EXPECT_FALSE(OutsideCoreHours("MONDAY", 9));
}

// The allowance is half the on-call sum, capped at 40 for four weeks and 50 for five: 81 gives
// 40.5 and is capped to 40, while 90 over five weeks gives 45.
TEST(NchdRotaPlan, AllowanceFromTheOnCallSum)
{
    const struct {
        double sum;
        bool fiveWeeks;
        double allowance;
    } table[] = {{80, false, 40}, {81, false, 40}, {60, false, 30}, {0, false, 0},
                 {100, true, 50}, {101, true, 50}, {90, true, 45},  {100, false, 40}};
    for (const auto& row : table) {
        EXPECT_DOUBLE_EQ(OnCallAllowance(row.sum, row.fiveWeeks), row.allowance) << row.sum;
        // Through a plan: the sum spread over two rows of the period.
        const DateTime start = day(2026, 1, 5);
        // Half the sum on day 0 and half on day 27, the last day of a four-week period, so the
        // plan must add up every row it is given.
        const RotaPlan plan = PlanRotaPeriod("D1", start, row.fiveWeeks,
                                             {RowBuilder(start, row.sum / 2).row,
                                              RowBuilder(start.addDays(27), row.sum / 2).row},
                                             {});
        EXPECT_DOUBLE_EQ(plan.allowance, row.allowance) << row.sum;
    }
}

// The week total restarts every 7 days of the period, whatever weekday the
// period starts on: day 7 of a Wednesday start is worked at the basic rate
// again after a week that went past 39 hours.
TEST(NchdRotaPlan, WeekTotalRestartsOnDaySevenOfAWednesdayStart)
{
    // 07/01/2026 is a Wednesday, so period weeks cut across calendar weeks.
    const DateTime wed = day(2026, 1, 7);
    std::vector<RotaDayRow> rows;
    // Day 4 is Sunday and is skipped; five days of cells 8 to 15 give 8 hours each, 40 in all,
    // which puts Tuesday, day 6, at 1.25.
    for (const int d : {0, 1, 2, 3, 5}) // Wednesday to Saturday and Monday: 40 hours (Sunday counts none)
        rows.push_back(RowBuilder(wed.addDays(d)).cells(8, 15, "X").row);
    rows.push_back(RowBuilder(wed.addDays(6)).cell(9, "X").row);         // Tuesday, day 6
    rows.push_back(RowBuilder(wed.addDays(7)).cell(9, "X").row);         // Wednesday, day 7
    const RotaPlan plan = PlanRotaPeriod("D1", wed, false, rows, {});
    ASSERT_TRUE(plan.problem.isEmpty());
    EXPECT_EQ(eventsInHour(plan, wed.addDays(6), 9), std::vector{ev("09:00", "10:00", "Normal Hours", "1.25")});
    EXPECT_EQ(eventsInHour(plan, wed.addDays(7), 9), std::vector{ev("09:00", "10:00", "Normal Hours", "Basic")});
    // periodWeek counts from 0, so day 7 is in week 1.
    EXPECT_EQ(plan.days.back().periodWeek, 1);
}

// Rows are taken by their own date: another order or a missing day shifts nothing.
TEST(NchdRotaPlan, RowsCountForTheirOwnDate)
{
    const DateTime start = day(2026, 1, 5);
    // Rows are given in reverse and with a nine-day gap between them.
    std::vector<RotaDayRow> rows = {RowBuilder(start.addDays(9)).cell(10, "A").row,
                                    RowBuilder(start).cell(9, "X").row};
    const RotaPlan plan = PlanRotaPeriod("D1", start, false, rows, {});
    ASSERT_TRUE(plan.problem.isEmpty());
    // The plan has one day per row, sorted by date, not one per calendar day: 2 days, not 10.
    ASSERT_EQ(plan.days.size(), 2u);
    EXPECT_TRUE(plan.days[0].date.isSameDay(start));
    EXPECT_TRUE(plan.days[1].date.isSameDay(start.addDays(9)));
    EXPECT_EQ(plan.days[1].events, std::vector{ev("10:00", "11:00", "Annual Leave", "Basic", "False", "TRUE")});

    // No rows is not a problem: the plan is simply empty, even for a five-week period.
    const RotaPlan none = PlanRotaPeriod("D1", start, true, {}, {});
    EXPECT_TRUE(none.problem.isEmpty());
    EXPECT_TRUE(none.days.empty());
}

// Each refusal sets problem and leaves days empty, so a refused period yields no events at all.
TEST(NchdRotaPlan, RefusedPeriodsNameWhatIsWrong)
{
    const DateTime start = day(2026, 1, 5);
    RotaDayRow badCell = RowBuilder(start.addDays(2)).row;
    // A single byte that DecodeRotaCell does not accept, placed in hour 7 of day 2.
    badCell.cells[7] = QByteArray("\xE9", 1);
    const struct {
        const char* name;
        std::vector<RotaDayRow> rows;
        const char* expected;
    } table[] = {
        {"two rows for one day",
         {RowBuilder(start.addDays(3)).cell(9, "X").row, RowBuilder(start.addDays(3)).cell(10, "X").row},
         "nchdHRS has two rows of D1 for 08/01/2026"},
        {"negative on-call sum", {RowBuilder(start, 3).row, RowBuilder(start.addDays(1), -5).row},
         "nchdHRS ioncall of D1 adds up to -2 hours (negative) in the period from 05/01/2026"},
        {"row after the period", {RowBuilder(start.addDays(28)).row},
         "nchdHRS row of D1 for 02/02/2026 lies outside the period from 05/01/2026"},
        {"cell that does not decode", {badCell}, "nchdHRS.A7 of D1 for 07/01/2026 does not decode: bytes e9"},
    };
    // The expected texts give the numbers: 3 + (-5) = -2, day 28 falls one day past a four-week
    // period, and day 3 is 08/01/2026.
    for (const auto& row : table) {
        const RotaPlan plan = PlanRotaPeriod("D1", start, false, row.rows, {});
        EXPECT_EQ(plan.problem, QString::fromUtf8(row.expected)) << row.name;
        EXPECT_TRUE(plan.days.empty()) << row.name;
    }
}

// Trailing spaces are trimmed and blank or empty cells decode to an empty text; UTF-8 and
// single-byte fraction characters give the same code, while bytes that fit neither, such as a lone
// 0xC2, give nullopt.
TEST(NchdRotaCell, DecodesWhateverTheCharacterSet)
{
    const struct {
        QByteArray raw;
        std::optional<QString> expected;
    } table[] = {
        {"X   ", QStringLiteral("X")},
        {"    ", QString()},
        {"", QString()},
        {"\xC2\xBD\xC2\xBD" "C ", H + H + u'C'}, // UTF8 column
        {"\xBD\xBD" "C ", H + H + u'C'},         // WIN1252, or NONE written as Windows-1252
        {"\xBC" "O", Q + u'O'},
        {"\xBE", T},
        {"\xE9" "X", std::nullopt},
        {"\xC2", std::nullopt},
    };
    // The raw bytes are printed in hex so that a failing row can be identified.
    for (const auto& row : table)
        EXPECT_EQ(DecodeRotaCell(row.raw), row.expected) << row.raw.toHex().toStdString();
}
