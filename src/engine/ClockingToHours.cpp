#include "ClockingToHours.h"

#include "ClockingDetail.h"
#include "EngineData.h"
#include "Templates.h"
#include "app/Clock.h"
#include "app/MessageLog.h"
#include "db/ActionItems.h"
#include "db/DataModules.h"
#include "db/Dataset.h"

#include <algorithm>
#include <optional>

namespace pendrel::engine {

using detail::asTimeOfDay;
using detail::earlier;
using detail::onDay;

namespace {

// The event day's attributes always come from the last row of its weekday.
TemplateEvent eventDayTemplate(EventWriter& writer, const QString& weekTemplate, const QString& weekday)
{
    const QList<TemplateEvent>& rows =
        writer.lookups().templateEvents(writer.context().modules, weekTemplate, weekday, true);
    return rows.isEmpty() ? TemplateEvent() : rows.last();
}

// Before midnight of a split event: the row as far on as the day already
// has events (rows as stored), or the last row when the day has more events
// than the template has rows.
TemplateEvent dayBeforeTemplate(EventWriter& writer, const QString& weekTemplate, const QString& weekday,
                                int eventsOfDay)
{
    const QList<TemplateEvent>& rows =
        writer.lookups().templateEvents(writer.context().modules, weekTemplate, weekday, false);
    return rows.isEmpty() ? TemplateEvent() : rows.at(std::min<qsizetype>(eventsOfDay, rows.size() - 1));
}

// A gap break's end, brought back DeductMins at a time until the break is no
// longer than the maximum lunch. Without a maximum or without a deduction
// there is nothing to shorten by.
double shortenedGapEnd(double end, double from, const EventWriter::Limits& limits)
{
    if (limits.maxLunchMins <= 0 || limits.deductMins <= 0)
        return end;
    while (detail::minutesBetween(from, end) > limits.maxLunchMins)
        end -= limits.deductMins / double(DateTime::MinutesPerDay);
    return end;
}

bool laterThan(double a, double b) { return earlier(DateTime::fromDays(b), DateTime::fromDays(a)); }

} // namespace

void SetPairTimes(ClockingPair& pair, DateTime in, DateTime out)
{
    pair.inDateTime = in;
    if (earlier(in, out)) {
        pair.eventDay = out;
        pair.start = in.timePart();
        pair.end = out.timePart();
    } else {
        pair.eventDay = in.date();
        pair.start = out.timePart();
        pair.end = in.timePart();
    }
}

void WriteFromClockToEmpHrsWithOut(ClockingContext& context, const ClockingPair& pair)
{
    db::DataModules& modules = context.modules;
    MessageLog& log = modules.messages();
    const auto trace = [&](const QString& step) {
        if (context.debugMode)
            log.LogMessage(QStringLiteral("WriteFromClockToEmpHrsWithOut ") + step);
    };
    trace(QStringLiteral("0"));
    try {
        EventWriter writer(context);
        const QString& employee = pair.employee;
        const DateTime eventDate = pair.eventDay.date();
        const DateTime inDate = pair.inDateTime.date();
        const DateTime start = asTimeOfDay(pair.start);
        const DateTime end = asTimeOfDay(pair.end);

        // The week of the event day, created when it has no rows yet.
        const EmployeeWeek week = WeekOfDate(modules, employee, eventDate, true);
        const DateTime weekDate = week.weekDate;
        const QString& weekTemplate = week.weekTemplate;
        trace(QStringLiteral("week template:") + weekTemplate);
        writer.openWeek(employee, weekDate, weekTemplate);
        trace(QStringLiteral("Part 1"));
        trace(QStringLiteral("2:Blank created day ") + eventDate.weekdayNameUpper());
        trace(QStringLiteral("2a"));

        // W: where the IN's day stopped so far (its week is the week before
        // when the IN lies before the event day's week).
        const DateTime inWeekDate = earlier(pair.inDateTime, weekDate) ? weekDate.addDays(-7) : weekDate;
        db::Dataset& inDayEvents = writer.dayEvents(employee, inWeekDate, inDate.weekdayNameUpper());
        const DateTime lastEnd =
            inDayEvents.rowCount() > 0
                ? asTimeOfDay(inDayEvents.dateTime(inDayEvents.rowCount() - 1, QStringLiteral("TEVENTTIMEEND")))
                : DateTime();
        writer.dayEvents(employee, weekDate, eventDate.weekdayNameUpper());
        trace(QStringLiteral("3:Queries open "));

        const TemplateEvent dayTemplate = eventDayTemplate(writer, weekTemplate, eventDate.weekdayNameUpper());
        trace(QStringLiteral("4:Day Open "));

        EventToWrite base;
        base.employee = employee;
        base.dayTemplate = weekTemplate;
        base.setStartToExpected = pair.setStartToExpected;
        base.monitorLocation = pair.monitorLocation;
        base.area = pair.area;
        base.locationCostCentre = pair.locationCostCentre;
        base.payCodeField = pair.payCodeField;
        base.departmentField = pair.departmentField;
        base.start = start;
        base.end = end;
        base.weekDate = weekDate;
        base.day = eventDate;

        // A pair whose OUT came more than a day after its IN is not booked at
        // all, so no break is made for it either.
        const bool sameDay = inDate == eventDate;
        const bool overMidnight = inDate.addDays(1) == eventDate;
        const bool bookable = sameDay || overMidnight;

        if (bookable)
            CheckComplexBreaks(writer, base, lastEnd);
        trace(QStringLiteral("5;new breaks checked "));

        // Gap breaks between the previous event and this one. The day before's
        // last end only matters for a first event of the day when gap breaks
        // are on.
        std::optional<DateTime> previousDayEndRead;
        const auto previousDayEnd = [&] {
            if (!previousDayEndRead)
                previousDayEndRead = LastEndOfDay(modules, employee, inDate.addDays(-1));
            return *previousDayEndRead;
        };
        const auto gapBreak = [&](const TemplateEvent& attributes, double from, double to, DateTime breakWeek,
                                  DateTime breakDay) {
            EventToWrite gap = base;
            gap.event = attributes.event;
            gap.eventClass = attributes.eventClass;
            gap.paid = attributes.paid;
            gap.payCategory = attributes.payCategory;
            gap.code = attributes.code;
            gap.jobCode = attributes.jobCode;
            gap.breakFlag = QStringLiteral("TRUE");
            gap.start = DateTime::fromDays(from);
            gap.end = DateTime::fromDays(to);
            gap.weekDate = breakWeek;
            gap.day = breakDay;
            writer.WriteEvent(gap);
        };
        const auto gapHistory = [&] {
            AddHistory(context, employee, onDay(eventDate, lastEnd).toTimeDateText(), QStringLiteral("Break event added"),
                       onDay(eventDate, start).toTimeDateText());
        };
        const double s = start.days();
        const double w = lastEnd.days();
        const bool firstOfDay = detail::msecs(lastEnd) == 0;
        const EventWriter::Limits& limits = writer.limits();
        if (bookable && firstOfDay && limits.insertAllBreaks &&
            GapBreakAllowed(context, s + 1.0, previousDayEnd().days())) {
            // The gap from the day before's last end to this start.
            trace(QStringLiteral("5a Inserting Auto Break "));
            const double p = previousDayEnd().days();
            double b = s + (earlier(start, previousDayEnd()) ? 1.0 : 0.0);
            b = shortenedGapEnd(b, p, limits);
            context.notWritten = false;
            bool wrote = false;
            if (laterThan(b, 1.0)) {
                trace(QStringLiteral("5a1 Inserting Auto Break "));
                gapBreak(dayTemplate, 0.0, b - 1.0, inWeekDate, inDate);
                b = 1.0;
                wrote = true;
            }
            if (laterThan(b, p)) {
                trace(QStringLiteral("5a2 Inserting Auto Break "));
                const DateTime dayBefore = inDate.addDays(-1);
                const DateTime dayBeforeWeek = earlier(dayBefore, inWeekDate) ? inWeekDate.addDays(-7) : inWeekDate;
                gapBreak(dayTemplate, p, b, dayBeforeWeek, dayBefore);
                wrote = true;
            }
            trace(QStringLiteral("5a3 Inserting Auto Break "));
            if (wrote && !context.notWritten)
                gapHistory();
        } else if (bookable && !firstOfDay && limits.insertAllBreaks && GapBreakAllowed(context, s, w)) {
            // The gap from the day's last end to this start.
            trace(QStringLiteral("5b1 Inserting Always Break "));
            double b = s + (earlier(start, lastEnd) ? 1.0 : 0.0);
            b = shortenedGapEnd(b, w, limits);
            context.notWritten = false;
            const bool wrote = laterThan(b, w);
            if (wrote)
                gapBreak(dayTemplate, w, b, inWeekDate, inDate);
            trace(QStringLiteral("5b2 Inserting Always Break "));
            if (wrote && !context.notWritten)
                gapHistory();
        } else if (bookable && dayTemplate.isBreak) {
            // The day template ends on a break: the gap before this start is one.
            trace(QStringLiteral("5c1 Inserting template Break "));
            context.notWritten = false;
            const bool wrote = earlier(lastEnd, start);
            if (wrote)
                gapBreak(dayTemplate, w, s, weekDate, eventDate);
            trace(QStringLiteral("5c2 Inserting Always Break "));
            if (wrote && !context.notWritten)
                gapHistory();
        }

        trace(QStringLiteral("6 event ready "));
        const auto workEvent = [&](const TemplateEvent& attributes, DateTime from, DateTime to, DateTime eventWeek,
                                   DateTime eventDay) {
            EventToWrite work = base;
            work.event = pair.eventOverride.isEmpty() ? attributes.event : pair.eventOverride;
            work.eventClass = attributes.eventClass;
            work.paid = attributes.paid;
            work.payCategory = attributes.payCategory;
            work.code = attributes.code;
            work.jobCode = attributes.jobCode;
            work.breakFlag = QStringLiteral("FALSE");
            work.allowUnpaidMorning = true;
            work.start = from;
            work.end = to;
            work.weekDate = eventWeek;
            work.day = eventDay;
            return work;
        };

        if (sameDay) {
            trace(QStringLiteral("8 Inserting History "));
            AddHistory(context, employee, onDay(eventDate, start).toTimeDateText(), QStringLiteral("Normal event added"),
                       onDay(eventDate, end).toTimeDateText());
            trace(QStringLiteral("9 Inserting clock event "));
            InsertEventWithBreaks(writer, workEvent(dayTemplate, start, end, weekDate, eventDate), pair.breaks, 0, 0.0);
            trace(QStringLiteral("10 synch added"));
        } else if (overMidnight) {
            // The shift crossed midnight: the part after midnight first.
            trace(QStringLiteral("7b Inserting after midnight"));
            const double worked = pair.breaks.simpleBreakOn
                                      ? TimeSinceLastListBreak(context, pair.breaks, weekTemplate, inDate, start)
                                      : 0.0;
            const QString midnightText = QStringLiteral("00:00 ") + eventDate.toDateText();
            AddHistory(context, employee, midnightText, QStringLiteral("Event split after midnight"),
                       onDay(eventDate, end).toTimeDateText());
            InsertEventWithBreaks(writer, workEvent(dayTemplate, DateTime(), end, weekDate, eventDate), pair.breaks, 0,
                                  worked);

            trace(QStringLiteral("11checkck next week"));
            if (earlier(pair.inDateTime, weekDate))
                QueueDayForSynch(context, employee, weekDate, inDate.addDays(7));
            trace(QStringLiteral("12 "));
            db::Dataset& beforeMidnight = writer.dayEvents(employee, inWeekDate, inDate.weekdayNameUpper());
            const TemplateEvent inDayTemplate =
                dayBeforeTemplate(writer, weekTemplate, inDate.weekdayNameUpper(), beforeMidnight.rowCount());
            trace(QStringLiteral("13"));
            AddHistory(context, employee, onDay(inDate, start).toTimeDateText(), QStringLiteral("Event split before midnight"),
                       midnightText);
            trace(QStringLiteral("7a Inserting before midnight"));
            InsertEventWithBreaks(writer, workEvent(inDayTemplate, start, DateTime::fromDays(1.0), inWeekDate, inDate),
                                  pair.breaks, 0, 0.0);
            trace(QStringLiteral("14"));
        } else {
            // More than a day between IN and OUT: a logout was missed, the IN is dropped.
            const DateTime in = pair.inDateTime;
            const DateTime now = modules.clock().now();
            const QString lead = QStringLiteral("Unable to determine events for : ") + employee;
            log.LogMessage(lead);
            log.LogMessage(QStringLiteral(" User missed a logout on ") + in.format(u"dd/mm/yyyy "));
            log.LogMessage(QStringLiteral("last login on  ") + in.toTimeDateText() + QStringLiteral(" Next Event: ") +
                           eventDate.toDateText());
            log.LogMessage(now.toDateTimeText());
            log.LogMessage(QString());
            db::AddActionItem(modules, QStringLiteral("Yes"),
                              lead + QStringLiteral("\n\r User missed a logout on ") + in.format(u"dd/mm/yyyy ") +
                                  QStringLiteral(" \n\r last login on  ") + in.toDateTimeMinutesText() +
                                  QStringLiteral(" Next Event: ") + eventDate.toDateText() + QStringLiteral("\n\r at ") +
                                  now.toDateTimeMinutesText(),
                              4);
            AddHistory(context, employee, in.toTimeDateText(),
                       QStringLiteral("Unable to determine Event, old time was discarded."), pair.eventDay.toTimeDateText());
        }
    } catch (const std::exception& error) {
        db::AddActionItem(modules, QStringLiteral("Yes"),
                          detail::errorText(error) + QStringLiteral(" at ") +
                              modules.clock().now().toDateTimeMinutesText(),
                          101);
        log.LogMessage(QString());
    }
}

} // namespace pendrel::engine
