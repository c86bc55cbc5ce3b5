#include "Breaks.h"

#include "ClockingDetail.h"
#include "EngineData.h"
#include "EngineErrors.h"
#include "app/Clock.h"
#include "app/Error.h"
#include "app/IniFile.h"
#include "app/MessageLog.h"
#include "app/Operator.h"
#include "app/SitePaths.h"
#include "db/ActionItems.h"
#include "db/Connections.h"
#include "db/DataModules.h"
#include "db/Dataset.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace pendrel::engine {

using detail::asTimeOfDay;
using detail::dateTimeValue;
using detail::earlier;
using detail::onDay;
using detail::readDataset;
using detail::sameText;
using detail::sameTime;

namespace {

const QString All = QStringLiteral("ALL");

// A "hh:nn" text of the break list as a time of day. Throws Error.
DateTime listTime(const QString& text)
{
    const Result<DateTime> parsed = DateTime::parse(text);
    if (!parsed.ok())
        throw Error(parsed.error());
    return asTimeOfDay(*parsed);
}

bool matchesName(const QString& entry, const QString& wanted)
{
    const QString name = entry.trimmed();
    return sameText(name, All) || sameText(name, wanted.trimmed());
}

struct BreakSpan {
    DateTime start;
    DateTime end;
};

// The break of a list entry when the entry applies to a piece [s, e] of a
// day: the template and weekday match, the limits (when both are set) are
// met, and the break lies wholly inside the piece. Throws Error when a time
// of the entry cannot be read.
std::optional<BreakSpan> applicableBreak(const ListBreak& entry, const QString& dayTemplate, const QString& weekday,
                                         DateTime s, DateTime e)
{
    if (!matchesName(entry.templateName, dayTemplate) || !matchesName(entry.day, weekday))
        return std::nullopt;
    const BreakSpan span{listTime(entry.start), listTime(entry.end)};
    if (!entry.maxEndTime.trimmed().isEmpty() && !entry.minStartTime.trimmed().isEmpty()) {
        const DateTime minStart = listTime(entry.minStartTime);
        const DateTime maxEnd = listTime(entry.maxEndTime);
        if (earlier(minStart, s) || earlier(e, maxEnd))
            return std::nullopt;
    }
    if (earlier(span.start, s) || earlier(e, span.end))
        return std::nullopt;
    // An entry that ends where (or before) it starts cuts nothing out; cutting
    // it would write the work around it twice.
    if (!earlier(span.start, span.end))
        return std::nullopt;
    return span;
}

// A break written for an event: the event's options with the break's own
// name, paid flag and class, and no pay category, code or job code.
EventToWrite breakOf(const EventToWrite& event, const QString& name, const QString& paid, const QString& eventClass,
                     DateTime start, DateTime end)
{
    EventToWrite piece = event;
    piece.event = name;
    piece.paid = paid;
    piece.eventClass = eventClass;
    piece.breakFlag = QStringLiteral("TRUE");
    piece.payCategory.clear();
    piece.code.clear();
    piece.jobCode.clear();
    piece.allowUnpaidMorning = false;
    piece.start = start;
    piece.end = end;
    return piece;
}

EventToWrite pieceOf(const EventToWrite& event, DateTime start, DateTime end)
{
    EventToWrite piece = event;
    piece.start = start;
    piece.end = end;
    return piece;
}

// A time of day as the breaks table stores it: on 30/12/1899, whole minutes.
QVariant breaksTableTime(DateTime time)
{
    const int minutes = time.countedMinutes() % DateTime::MinutesPerDay;
    return dateTimeValue(DateTime::fromDays(minutes / double(DateTime::MinutesPerDay)));
}

int hourMinutes(DateTime time) { return time.hour() * 60 + time.minute(); }

// The row of a day's events that starts last (ties: the one that ends last).
int lastEvent(const db::Dataset& events)
{
    int last = -1;
    for (int r = 0; r < events.rowCount(); ++r) {
        if (last < 0) {
            last = r;
            continue;
        }
        const qint64 start = detail::msecs(events.dateTime(r, QStringLiteral("TEVENTTIMESTART")));
        const qint64 lastStart = detail::msecs(events.dateTime(last, QStringLiteral("TEVENTTIMESTART")));
        if (start > lastStart ||
            (start == lastStart && detail::msecs(events.dateTime(r, QStringLiteral("TEVENTTIMEEND"))) >=
                                       detail::msecs(events.dateTime(last, QStringLiteral("TEVENTTIMEEND")))))
            last = r;
    }
    return last;
}

int minutesSetting(const IniFile& ini, const QString& key, int fallback, int minimum, int maximum)
{
    // The spin boxes hold their values within their ranges.
    const int value = ini.readInteger(QStringLiteral("Settings-Breaks"), key, fallback);
    return std::clamp(value, minimum, maximum);
}

} // namespace

QList<ListBreak> ReloadBreakList(const SitePaths& paths)
{
    const IniFile breaks = paths.sharedIni(QStringLiteral("Abreak.ini"));
    const QList<QStringList> records = breaks.readRecords(
        QStringLiteral("break"), {QStringLiteral("template"), QStringLiteral("Day"), QStringLiteral("start"),
                                  QStringLiteral("End"), QStringLiteral("Paid"), QStringLiteral("Event"),
                                  QStringLiteral("Class"), QStringLiteral("MaxEndTime"), QStringLiteral("MinStartTime")});
    QList<ListBreak> list;
    list.reserve(records.size());
    for (const QStringList& record : records) {
        list.append(ListBreak{record.value(0), record.value(1), record.value(2), record.value(3), record.value(4),
                              record.value(5), record.value(6), record.value(7), record.value(8)});
    }
    return list;
}

BreakSettings ReadBreakSettings(const SitePaths& paths)
{
    BreakSettings settings;
    settings.listBreaksOn =
        paths.sharedIni(QStringLiteral("Abreak.ini")).readBool(QStringLiteral("Settings"), QStringLiteral("BreaksCheck"), true);
    const IniFile quintel = paths.quintelIni();
    settings.simpleBreakOn = quintel.readBool(QStringLiteral("Settings-Breaks"), QStringLiteral("Enabled"), false);
    settings.breakAfter = minutesSetting(quintel, QStringLiteral("EveryXMins"), 120, BreakSettings::MinBreakAfter,
                                         BreakSettings::MaxBreakAfter);
    settings.breakLength = minutesSetting(quintel, QStringLiteral("BreakLength"), 15, BreakSettings::MinBreakLength,
                                          BreakSettings::MaxBreakLength);
    settings.breakList = ReloadBreakList(paths);
    return settings;
}

bool GapBreakAllowed(ClockingContext& context, double later, double earlierTime)
{
    try {
        const IniFile global = context.modules.paths().globalIni();
        if (!global.readBool(QStringLiteral("settings"), QStringLiteral("InsertAllBreaks"), false))
            return false;
        const int maxAmount = global.readInteger(QStringLiteral("settings"), QStringLiteral("maxAmountMins"), 120);
        const double gap = detail::minutesBetween(earlierTime, later);
        return gap >= 0.0 && gap <= maxAmount;
    } catch (const std::exception& error) {
        reportEngineError(context.modules, detail::errorText(error), QStringLiteral("Error in insert Breaks,2043"), 2043);
        return false;
    }
}

void CheckComplexBreaks(EventWriter& writer, const EventToWrite& newEvent, DateTime lastEnd)
{
    ClockingContext& context = writer.context();
    db::DataModules& modules = context.modules;
    MessageLog& log = modules.messages();
    try {
        const DateTime w = asTimeOfDay(lastEnd);
        const DateTime s = asTimeOfDay(newEvent.start);
        const DateTime e = asTimeOfDay(newEvent.end);
        if (!writer.lookups().hasComplexBreaks(modules, newEvent.dayTemplate))
            return;

        db::Dataset breaks = readDataset(
            modules, db::connection::GlobalWork, QStringLiteral("qryBreaks"),
            QStringLiteral("select * from breaks where upper(atemplate) = upper(:atemplate) and minstart <= :lastend1 "
                           "and maxstart >= :lastend2 and minEnd <= :start1 and maxEnd >= :start2"),
            QStringLiteral("BREAKS"));
        breaks.open({{QStringLiteral("atemplate"), newEvent.dayTemplate},
                     {QStringLiteral("lastend1"), breaksTableTime(w)},
                     {QStringLiteral("lastend2"), breaksTableTime(w)},
                     {QStringLiteral("start1"), breaksTableTime(s)},
                     {QStringLiteral("start2"), breaksTableTime(s)}});
        if (breaks.rowCount() == 0)
            return;

        const QString stretch = breaks.text(0, QStringLiteral("LSTRETCH")).trimmed();
        const int deduct = breaks.integer(0, QStringLiteral("IDEDUCT"));
        const int paidLimit = breaks.integer(0, QStringLiteral("IPAID"));
        const QString name = breaks.text(0, QStringLiteral("ANAME"));

        DateTime q;
        int paid = 0;
        if (!sameText(stretch, QStringLiteral("FALSE"))) {
            // Stretching only happens when the new work goes on past MINENDNEXT.
            if (!earlier(asTimeOfDay(breaks.dateTime(0, QStringLiteral("MINENDNEXT"))), e))
                return;
            DateTime r = s.addMinutes(-(deduct + paidLimit));
            paid = paidLimit;
            const bool endsAtNewIn = sameText(stretch, QStringLiteral("TRUE")) || sameText(stretch, QStringLiteral("BOTH"));
            if (!endsAtNewIn && earlier(w, r))
                r = w;
            q = r;
            if (!sameTime(r, w)) {
                // The previous work is cut back (or carried on) to where the break starts.
                db::Dataset& events =
                    writer.dayEvents(newEvent.employee, newEvent.weekDate.date(), newEvent.day.date().weekdayNameUpper());
                if (events.rowCount() > 0) {
                    int last = lastEvent(events);
                    while (last >= 0 && earlier(r, asTimeOfDay(events.dateTime(last, QStringLiteral("TEVENTTIMESTART"))))) {
                        events.deleteRow(last);
                        last = lastEvent(events);
                    }
                    if (last >= 0) {
                        const DateTime oldEnd = asTimeOfDay(events.dateTime(last, QStringLiteral("TEVENTTIMEEND")));
                        const DateTime eventStart = asTimeOfDay(events.dateTime(last, QStringLiteral("TEVENTTIMESTART")));
                        events.setValue(last, QStringLiteral("TEVENTTIMEEND"), dateTimeValue(r));
                        events.setValue(last, QStringLiteral("IEVENTMINS"), hourMinutes(r) - hourMinutes(eventStart));
                        log.LogMessage(QStringLiteral("Changed End time from %1 to %2").arg(oldEnd.toTimeText(), r.toTimeText()));
                        events.post(last);
                    }
                    writer.applyDayEvents(events);
                }
            }
        } else {
            q = w;
            paid = int(std::lround((s - w) * DateTime::MinutesPerDay)) - deduct;
        }
        paid = std::min(paid, paidLimit);

        if (paid > 0) {
            const DateTime paidEnd = q.addMinutes(paid);
            log.LogMessage(QStringLiteral("Added Complex paid break for %1 on %2 to %3")
                               .arg(newEvent.employee, q.toTimeText(), paidEnd.toTimeText()));
            writer.WriteEvent(breakOf(newEvent, name, QStringLiteral("True"), QString(), q, paidEnd));
            // The unpaid rest is only written when it is at least 0.4 of a day.
            if (!earlier(s - 0.4, paidEnd)) {
                log.LogMessage(QStringLiteral("Added Complex unpaid break for %1 on %2 to %3")
                                   .arg(newEvent.employee, paidEnd.toTimeText(), s.toTimeText()));
                writer.WriteEvent(breakOf(newEvent, name, QStringLiteral("False"), QString(), paidEnd, s));
            }
        } else if (earlier(q, s)) {
            log.LogMessage(QStringLiteral("Added Complex break for %1 on %2 to %3")
                               .arg(newEvent.employee, q.toTimeText(), s.toTimeText()));
            writer.WriteEvent(breakOf(newEvent, name, QStringLiteral("False"), QString(), q, s));
        }
    } catch (const std::exception& error) {
        reportEngineError(modules, detail::errorText(error), QStringLiteral("Error in check new breaks,2042"), 2042);
    }
}

void InsertEventWithBreaks(EventWriter& writer, const EventToWrite& event, const BreakSettings& settings, int listIndex,
                           double timeWorked)
{
    const DateTime s = asTimeOfDay(event.start);
    const DateTime e = asTimeOfDay(event.end);
    if (sameTime(s, e))
        return;
    if (!settings.listBreaksOn) {
        writer.WriteEvent(event);
        return;
    }

    ClockingContext& context = writer.context();
    db::DataModules& modules = context.modules;
    const DateTime day = event.day.date();
    const QString weekday = day.weekdayNameUpper();

    for (int i = std::max(listIndex, 0); i < settings.breakList.size(); ++i) {
        const ListBreak& entry = settings.breakList[i];
        std::optional<BreakSpan> span;
        try {
            span = applicableBreak(entry, event.dayTemplate, weekday, s, e);
        } catch (const std::exception& error) {
            const QString text = detail::errorText(error);
            modules.messages().LogMessage(text + QStringLiteral(" error no:12"));
            db::AddActionItem(modules, QStringLiteral("Yes"),
                              text + QStringLiteral(" at ") + modules.clock().now().toDateTimeMinutesText(), 12);
            continue;
        }
        if (!span)
            continue;
        writer.WriteEvent(breakOf(event, entry.event, entry.paid, entry.eventClass, span->start, span->end));
        AddHistory(context, event.employee, onDay(day, span->end).toTimeDateText(), QStringLiteral("Break event insert"),
                   onDay(day, span->start).toTimeDateText());
        InsertEventWithBreaks(writer, pieceOf(event, s, span->start), settings, i + 1, timeWorked);
        InsertEventWithBreaks(writer, pieceOf(event, span->end, e), settings, i + 1, timeWorked);
        return;
    }

    if (settings.simpleBreakOn && settings.breakAfter > 0 && settings.breakLength > 0) {
        const double length = settings.breakLength / double(DateTime::MinutesPerDay);
        const double t = settings.breakAfter / double(DateTime::MinutesPerDay) - timeWorked;
        // Compared in ten-thousandths of a day; the small allowance keeps an
        // event of exactly the limit from falling short by the last bit.
        if (std::trunc((e - s) * 10000.0 + 1e-6) >= std::trunc(t * 10000.0 + 1e-6)) {
            DateTime bs = s + (t - length);
            DateTime be = s + t;
            if (earlier(bs, s)) {
                bs = s;
                be = std::min(s + length, e);
            }
            writer.WriteEvent(breakOf(event, QStringLiteral("Auto Break"), QStringLiteral("True"), QString(), bs, be));
            AddHistory(context, event.employee, onDay(day, bs).toTimeDateText(), QStringLiteral("Auto Break event insert"),
                       onDay(day, be).toTimeDateText());
            modules.messages().LogMessage(QStringLiteral("Added Automatic break for %1 on %2 to %3")
                                              .arg(event.employee, bs.toTimeText(), be.toTimeText()));
            const int noneLeft = int(settings.breakList.size());
            if (!sameTime(s, bs))
                InsertEventWithBreaks(writer, pieceOf(event, s, bs), settings, noneLeft, 0.0);
            if (!sameTime(e, be))
                InsertEventWithBreaks(writer, pieceOf(event, be, e), settings, noneLeft, 0.0);
            return;
        }
    }

    writer.WriteEvent(event);
}

double TimeSinceLastListBreak(ClockingContext& context, const BreakSettings& settings, const QString& dayTemplate,
                              DateTime date, DateTime start)
{
    const DateTime from = asTimeOfDay(start);
    double result = 1.0 - from.days();
    try {
        const QString weekday = date.date().weekdayNameUpper();
        for (const ListBreak& entry : settings.breakList) {
            if (!matchesName(entry.templateName, dayTemplate) || !matchesName(entry.day, weekday))
                continue;
            const DateTime breakStart = listTime(entry.start);
            const DateTime breakEnd = listTime(entry.end);
            if (earlier(breakStart, from) || breakEnd.days() > 1.0)
                continue;
            if (1.0 - breakStart.days() < result)
                result = 1.0 - breakStart.days();
        }
    } catch (const std::exception& error) {
        context.modules.operatorInterface().showMessage(QStringLiteral("Tolvex Data Centre"), detail::errorText(error),
                                                        Operator::Icon::Error);
        return result;
    }
    if (settings.breakAfter > 0) {
        const double period = settings.breakAfter / double(DateTime::MinutesPerDay);
        const auto ms = [](double days) { return std::llround(days * double(DateTime::MsecsPerDay)); };
        while (ms(period) < ms(result))
            result -= period;
    }
    return result;
}

} // namespace pendrel::engine
