#pragma once

// Small builders for the overtime tests: events by "hh:nn" times, the demo
// scheme, a week template and a day to calculate, and the recalculation of a
// day as the day job runs it (overtime, totals from the pay codes, week
// totals), so a test can run the same day twice.

#include "engine/Overtime.h"
#include "engine/OvertimeMarking.h"

#include <QString>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

namespace pendrel::engine::test {

// Monday 7 December 2026 starts the week the tests use.
inline DateTime weekStart() { return DateTime::fromDate(2026, 12, 7).value(); }
inline DateTime weekDay(int index) { return weekStart().addDays(index); }

// "hh:nn" as a time of day; "24:00" is the end of the day.
inline DateTime at(const char* text) { return DateTime::parse(QString::fromLatin1(text)).value(); }
inline int minutesOf(DateTime time) { return int(std::lround(time.days() * DateTime::MinutesPerDay)); }

// A paid work event counted for and booked on `date`.
inline OvertimeEvent work(int key, DateTime date, const char* start, const char* end)
{
    OvertimeEvent event;
    event.key = key;
    event.realEvent = date;
    event.eventDate = date;
    event.start = at(start);
    event.end = at(end);
    event.minutes = DateTime::minutesBetween(event.start, event.end);
    event.payCode = QStringLiteral("BASE");
    event.paid = QStringLiteral("TRUE");
    event.breakFlag = QStringLiteral("FALSE");
    event.holiday = QStringLiteral("False");
    event.event = QStringLiteral("Work");
    return event;
}

inline OvertimeEvent unpaid(OvertimeEvent event)
{
    event.paid = QStringLiteral("FALSE");
    event.breakFlag = QStringLiteral("TRUE");
    event.event = QStringLiteral("Lunch");
    return event;
}

// The demo scheme "Standard": daily target, bands of 2 and 1 hours, no
// rounding, minimums before rounding (all 0).
inline OvertimeScheme standardScheme()
{
    OvertimeScheme scheme;
    scheme.scheme = QStringLiteral("Standard");
    scheme.overrideFlag = QStringLiteral("TRUE");
    scheme.dayFlag = QStringLiteral("TRUE");
    scheme.targetFlag = QStringLiteral("TRUE");
    scheme.ot1Hours = 2;
    scheme.ot2Hours = 1;
    scheme.roundOt = QStringLiteral("FALSE");
    scheme.roundRule = QStringLiteral("Up");
    scheme.beforeMin = QStringLiteral("TRUE");
    scheme.mustworkBasicMorn = QStringLiteral("FALSE");
    scheme.mustworkBasicOt = QStringLiteral("FALSE");
    scheme.maxBasicExpected = QStringLiteral("FALSE");
    scheme.payOt1 = QStringLiteral("OT1");
    scheme.payOt2 = QStringLiteral("OT2");
    scheme.payOt3 = QStringLiteral("OT3");
    scheme.payPreOt = QStringLiteral("PRE");
    return scheme;
}

inline OvertimeScheme detailedScheme()
{
    OvertimeScheme scheme = standardScheme();
    scheme.scheme = QStringLiteral("Detailed");
    scheme.targetFlag = QStringLiteral("FALSE");
    return scheme;
}

inline OvertimeScheme weeklyScheme()
{
    OvertimeScheme scheme = standardScheme();
    scheme.scheme = QStringLiteral("Weekly");
    scheme.dayFlag = QStringLiteral("FALSE");
    return scheme;
}

// Rounds overtime up to the next quarter hour.
inline OvertimeScheme roundedUp(OvertimeScheme scheme)
{
    scheme.roundOt = QStringLiteral("TRUE");
    scheme.roundRule = QStringLiteral("Up");
    scheme.roundMins = 15;
    return scheme;
}

// A week template: Monday to Friday start-end with `hours` expected minutes,
// the weekend off; holidays lists the company holidays (weekday indexes).
inline std::vector<ExpectedDay> weekTemplate(const char* start, const char* end, double hours,
                                             std::vector<int> holidays = {})
{
    std::vector<ExpectedDay> week;
    for (int i = 0; i < 7; ++i) {
        ExpectedDay day;
        day.date = weekDay(i);
        day.companyHoliday = std::find(holidays.begin(), holidays.end(), i) != holidays.end();
        if (i < 5 && !day.companyHoliday) {
            day.start = at(start);
            day.end = at(end);
            day.hours = hours;
        }
        week.push_back(day);
    }
    return week;
}

inline std::vector<DayTotals> emptyDayRows()
{
    std::vector<DayTotals> rows;
    for (int i = 0; i < 7; ++i) {
        DayTotals row;
        row.date = weekDay(i);
        rows.push_back(row);
    }
    return rows;
}

inline OvertimeDay dayToCalculate(const QString& scheme, int weekday, std::vector<OvertimeEvent> events,
                                  std::vector<ExpectedDay> week = weekTemplate("09:00", "16:30", 450))
{
    OvertimeDay day;
    day.schemeName = scheme;
    day.day = weekDay(weekday);
    day.weekDate = weekStart();
    day.basePayCode = QStringLiteral("BASE");
    day.week = std::move(week);
    // Booking adds each paid event's minutes to its day row.
    day.dayRows = emptyDayRows();
    for (const OvertimeEvent& event : events) {
        const int index = event.realEvent.wholeDays() - weekStart().wholeDays();
        if (event.isPaid() && index >= 0 && index < 7) {
            day.dayRows[std::size_t(index)].actualHours += event.minutes;
            day.dayRows[std::size_t(index)].hours += event.minutes;
        }
    }
    day.events = std::move(events);
    return day;
}

// The day recalculated the way the day job does it: overtime, then the day
// rows from the pay codes, then the week row from the day rows. New pieces
// get keys from nextKey; the result is the state the next run reads.
struct Recalculated {
    OvertimeDay state;
    OvertimeResult overtime;
};
inline Recalculated recalculate(const OvertimeSchemes& schemes, OvertimeDay day, int& nextKey,
                                const OvertimeOptions& options = OvertimeOptions(), bool bypassCalcDay = false)
{
    Recalculated run{day, CalcOvertime(schemes, day, options)};
    for (OvertimeEvent& event : run.overtime.events) {
        if (event.key == 0)
            event.key = nextKey++;
    }
    run.state.events = run.overtime.events;
    run.state.dayRows = TotalsFromPayCodes(schemes, day, run.overtime.events, run.overtime.dayRows, bypassCalcDay);
    run.state.weekRow = SumWeekTotals(run.state.dayRows, run.overtime.weekRow, false);
    return run;
}

// "08:00-15:30 BASE" for each event of a day, in order, with the rounding
// adjustment when there is one ("+5").
inline QStringList pieces(const std::vector<OvertimeEvent>& events, DateTime day)
{
    QStringList list;
    for (const OvertimeEvent& event : events) {
        if (!event.realEvent.isSameDay(day))
            continue;
        const auto hhnn = [](DateTime time) {
            const int minutes = minutesOf(time);
            return QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QChar(u'0')).arg(minutes % 60, 2, 10, QChar(u'0'));
        };
        QString text = hhnn(event.start) + u'-' + hhnn(event.end) + u' ' + event.payCode;
        if (event.dayNo != 0)
            text += QStringLiteral(" %1%2").arg(event.dayNo > 0 ? QStringLiteral("+") : QString()).arg(event.dayNo);
        list << text;
    }
    return list;
}

inline std::string describe(const DayTotals& row)
{
    return QStringLiteral("basic %1 morning %2 OT1 %3 OT2 %4 OT3 %5 actual %6")
        .arg(row.hours)
        .arg(row.morningOt)
        .arg(row.ot1)
        .arg(row.ot2)
        .arg(row.ot3)
        .arg(row.actualHours)
        .toStdString();
}

} // namespace pendrel::engine::test

namespace pendrel::engine {
inline void PrintTo(const DayTotals& row, std::ostream* out) { *out << test::describe(row); }
} // namespace pendrel::engine
