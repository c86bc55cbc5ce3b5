#include "DayRules.h"

#include "ClockingDetail.h"
#include "DayRecalc.h"
#include "app/Error.h"

#include <algorithm>
#include <cmath>

namespace pendrel::engine {

using detail::asTimeOfDay;
using detail::earlier;
using detail::onDay;
using detail::sameTime;

namespace {

const QString All = QStringLiteral("ALL");

bool isTrue(const QString& text) { return text.trimmed().compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0; }
bool sameText(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

QString errorText(const std::exception& error)
{
    if (const auto* own = dynamic_cast<const Error*>(&error))
        return own->message();
    return QString::fromLocal8Bit(error.what());
}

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

int hourMinutes(DateTime time) { return time.hour() * 60 + time.minute(); }

void queueDay(DayBook& book, const QString& employee, DateTime weekDate, DateTime day)
{
    book.reports.synch.push_back({employee, weekDate, day});
}

std::optional<QString> areaFor(DayBook& book, const EventToWrite& event, const db::MasterFields& master)
{
    if (!event.area.isEmpty())
        return event.area;
    BookingSource& source = book.source();
    if (event.monitorLocation && !event.locationCostCentre.isEmpty()) {
        if (auto area = source.area(event.locationCostCentre))
            return area;
        return source.area(master.department); // not found either: the area stays unset
    }
    if (auto area = source.area(master.department))
        return area;
    return QStringLiteral(""); // written as an empty text, not left unset
}

// The day row of a date in its week, a blank one added when the week lacks
// it; nullptr when the week does not exist.
DayBook::Day* dayRowOf(DayBook::Week& week, const QString& employee, DateTime weekDate, DateTime day)
{
    if (!week.work)
        return nullptr;
    const QString weekday = day.weekdayNameUpper();
    for (DayBook::Day& d : week.days) {
        if (sameText(d.row.weekday.trimmed(), weekday))
            return &d;
    }
    // The week lost the row of this day (or was written without it): a blank
    // day row, as the week's creation makes them, receives the event.
    db::WeekDay blank;
    blank.staffNo = employee;
    blank.templateName = week.work->templateName;
    blank.weekDate = weekDate.date();
    blank.date = day.date();
    blank.weekday = weekday;
    blank.start = DateTime();
    blank.end = DateTime();
    week.days.push_back({blank, DayBook::State::New, blank});
    return &week.days.back();
}

void createWeekInBook(DayBook& book, DayBook::Week& week, const QString& employee, const QString& weekTemplate,
                      DateTime weekDate)
{
    week.creationTried = true;
    db::EmployeeWeekRows rows = rules::newWeek(employee, weekTemplate, weekDate);
    book.addStep({DayBook::Step::Kind::NewWeek, {}, {}, rows});
    week.work = rows.work;
    week.days.clear();
    for (const db::WeekDay& d : rows.days)
        week.days.push_back({d, DayBook::State::New, d});
    week.created = true;
}

// The day row of the event's own week follows the new event, unless a
// client holds the employee's work week.
void updateDayRow(DayBook& book, const QString& employee, DateTime weekDate, DateTime day, DateTime start, DateTime end,
                  int minutes)
{
    BookingSource& source = book.source();
    const db::LockState lock = source.workWeekLock(employee);
    if (lock.locked && lock.user.compare(source.currentUser(), Qt::CaseInsensitive) != 0) {
        book.reports.logLines << QStringLiteral("Unable to update record %1 as it is locked by user %2. Waiting for "
                                                "record to be released")
                                     .arg(employee, lock.user)
                              << QString();
        return;
    }
    DayBook::Week& week = book.week(weekDate);
    if (!week.work && !week.creationTried)
        createWeekInBook(book, week, employee, source.weekOfDate(employee, weekDate).weekTemplate, weekDate);
    const size_t daysBefore = week.days.size();
    DayBook::Day* dayRow = dayRowOf(week, employee, weekDate, day);
    if (!dayRow)
        return;
    if (week.days.size() != daysBefore)
        book.addStep({DayBook::Step::Kind::NewDay, {}, dayRow->row, {}});
    db::WeekDay& row = dayRow->row;
    const DateTime tstart = row.start ? asTimeOfDay(*row.start) : DateTime();
    // A day row without events yet has no start: 00:00 there means "not set".
    const bool noStart = !row.start || (detail::msecs(tstart) == 0 && row.actualHours == 0);
    if (noStart || earlier(start, tstart)) {
        row.start = start;
        row.startText = start.toTimeText();
    }
    const DateTime tend = row.end ? asTimeOfDay(*row.end) : DateTime();
    if (earlier(tend, end)) {
        // Kept as its "hh:nn" text reads: seconds dropped, 24:00 as 00:00.
        row.end = DateTime::fromDays((end.countedMinutes() % DateTime::MinutesPerDay) / double(DateTime::MinutesPerDay));
        row.endText = row.end->toTimeText();
    }
    row.actualHours += minutes;
    const double overtime = row.overtime1 + row.overtime2 + row.overtime3 + row.morningOvertime;
    row.hours = int(std::lround(row.actualHours - overtime));
    if (dayRow->state == DayBook::State::Read)
        dayRow->state = DayBook::State::Changed;
    book.addStep({DayBook::Step::Kind::ChangeDay, {}, row, {}});
}

db::HoursEvent eventRow(const EventToWrite& event, DateTime weekDate, DateTime day, DateTime start, DateTime end,
                        int minutes)
{
    db::HoursEvent row;
    row.staffNo = event.employee;
    row.dayTemplate = event.dayTemplate;
    row.weekDate = weekDate;
    row.day = day;
    row.weekday = day.weekdayNameUpper();
    row.start = start;
    row.end = end;
    row.minutes = minutes;
    row.holiday = QStringLiteral("False");
    return row;
}

// The row of a day's live events that starts last (ties: the one that ends last).
DayBook::Event* lastEvent(std::vector<DayBook::Event>& events)
{
    DayBook::Event* last = nullptr;
    for (DayBook::Event& e : events) {
        if (e.state == DayBook::State::Deleted)
            continue;
        if (!last) {
            last = &e;
            continue;
        }
        const qint64 start = detail::msecs(e.row.start);
        const qint64 lastStart = detail::msecs(last->row.start);
        if (start > lastStart || (start == lastStart && detail::msecs(e.row.end) >= detail::msecs(last->row.end)))
            last = &e;
    }
    return last;
}

void removeEvent(DayBook& book, std::vector<DayBook::Event>& events, DayBook::Event* event)
{
    book.addStep({DayBook::Step::Kind::DeleteEvent, event->row, {}, {}});
    if (event->state == DayBook::State::New) {
        events.erase(events.begin() + (event - events.data()));
        return;
    }
    event->state = DayBook::State::Deleted;
}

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

namespace rules {

bool gapBreakAllowed(const Limits& limits, double later, double earlierTime)
{
    if (!limits.insertAllBreaks)
        return false;
    const double gap = detail::minutesBetween(earlierTime, later);
    return gap >= 0.0 && gap <= limits.maxAmountMins;
}

double shortenedGapEnd(double end, double from, const Limits& limits)
{
    if (limits.deductMins <= 0)
        return end;
    while (detail::minutesBetween(from, end) > limits.maxLunchMins)
        end -= limits.deductMins / double(DateTime::MinutesPerDay);
    return end;
}

CappedBreak lunchCap(const Limits& limits, int minutes)
{
    if (limits.maxLunchMins <= 0 || minutes <= limits.maxLunchMins)
        return {minutes, false};
    if (limits.deductMins < 1)
        return {minutes, true};
    while (minutes > limits.maxLunchMins && minutes > 0)
        minutes -= limits.deductMins;
    return {std::max(minutes, 0), false};
}

bool writeEvent(DayBook& book, const EventToWrite& event)
{
    if (event.employee.trimmed().isEmpty())
        return true;
    BookingSource& source = book.source();
    const bool direct = book.directInsert();
    const Limits limits = direct ? Limits{} : book.limits();
    const bool isBreak = isTrue(event.breakFlag);
    DateTime start = asTimeOfDay(event.start);
    DateTime end = asTimeOfDay(event.end);

    // A break longer than the site allows is not written at all; nor is one
    // that the lunch cap's deductions would leave without a minute.
    if (!direct && isBreak) {
        const bool tooLong = std::lround((end - start) * DateTime::MinutesPerDay) > limits.maxAmountMins;
        const bool cappedToNothing = limits.maxLunchMins > 0 && limits.deductMins >= 1 &&
                                     lunchCap(limits, DateTime::minutesBetween(start, end)).minutes <= 0;
        if (tooLong || cappedToNothing) {
            ++book.reports.refusedBreaks;
            return false;
        }
    }

    const DateTime day = event.day.date();
    const DateTime weekDate = event.weekDate.date();
    queueDay(book, event.employee, weekDate, day);
    const DateTime dayBefore = day.addDays(-1);
    if (dayBefore.wholeDays() < weekDate.wholeDays())
        queueDay(book, event.employee, weekDate.addDays(-7), dayBefore);
    else
        queueDay(book, event.employee, weekDate, dayBefore);

    const QString weekday = day.weekdayNameUpper();
    const db::MasterFields person = source.master(event.employee, event.departmentField, event.payCodeField);

    // Unpaid morning: the work of the pair before the expected start of the
    // day is written as an unpaid break after the event itself. The scheme is
    // only asked when the expected start lies inside the pair.
    std::optional<std::pair<DateTime, DateTime>> unpaid;
    if (event.allowUnpaidMorning) {
        const std::optional<DateTime> expected = source.expectedStart(event.dayTemplate, weekday);
        const auto span = event.morningSpan.value_or(std::make_pair(start, end));
        if (expected && earlier(asTimeOfDay(span.first), *expected) && earlier(*expected, asTimeOfDay(span.second)) &&
            earlier(start, *expected) &&
            (event.setStartToExpected || source.useSetStart(event.employee))) {
            const DateTime to = earlier(end, *expected) ? end : *expected;
            book.reports.logLines << QStringLiteral("Unpaid morning work added for %1. Start time modified from %2 to %3")
                                         .arg(event.employee, start.toTimeText(), to.toTimeText());
            unpaid = std::make_pair(start, to);
            start = to;
        }
    }

    int minutes = DateTime::minutesBetween(start, end);
    QString paid = event.paid.isEmpty() ? QStringLiteral("TRUE") : event.paid;
    if (!direct && isBreak) {
        const CappedBreak capped = lunchCap(limits, minutes);
        if (capped.unpaid)
            paid = QStringLiteral("FALSE");
        if (capped.minutes != minutes) {
            end = start.addMinutes(capped.minutes);
            minutes = capped.minutes;
        }
    }

    // A piece wholly before the expected start is all unpaid morning.
    if (!unpaid || earlier(start, end)) {
        db::HoursEvent row = eventRow(event, weekDate, day, start, end, minutes);
        row.paid = paid;
        row.breakFlag = event.breakFlag;
        row.event = event.event;
        row.eventClass = event.eventClass;
        row.payCategory = event.payCategory;
        row.code = event.code;
        row.jobCode = event.jobCode;
        row.payCode = source.payCode(person.payDescription);
        row.area = areaFor(book, event, person);
        book.addEvent(row);
        updateDayRow(book, event.employee, weekDate, day, start, end, minutes);
    }
    if (unpaid) {
        db::HoursEvent row = eventRow(event, weekDate, day, unpaid->first, unpaid->second,
                                      DateTime::minutesBetween(unpaid->first, unpaid->second));
        row.event = QStringLiteral("Unpaid Morning");
        row.paid = QStringLiteral("false");
        row.breakFlag = QStringLiteral("TRUE");
        book.addEvent(row);
    }
    return true;
}

void insertEventWithBreaks(DayBook& book, const EventToWrite& event, const BreakSettings& settings, int listIndex,
                           double timeWorked)
{
    const DateTime s = asTimeOfDay(event.start);
    const DateTime e = asTimeOfDay(event.end);
    if (sameTime(s, e))
        return;
    if (!settings.listBreaksOn) {
        writeEvent(book, event);
        return;
    }
    BookingReports& reports = book.reports;
    const DateTime day = event.day.date();
    const QString weekday = day.weekdayNameUpper();

    for (int i = std::max(listIndex, 0); i < settings.breakList.size(); ++i) {
        const ListBreak& entry = settings.breakList[i];
        std::optional<BreakSpan> span;
        try {
            span = applicableBreak(entry, event.dayTemplate, weekday, s, e);
        } catch (const std::exception& error) {
            const QString text = errorText(error);
            reports.logLines << text + QStringLiteral(" error no:12");
            reports.actionItems.push_back(
                {QStringLiteral("Yes"), text + QStringLiteral(" at ") + book.source().now().toDateTimeMinutesText(), 12});
            continue;
        }
        if (!span)
            continue;
        writeEvent(book, breakOf(event, entry.event, entry.paid, entry.eventClass, span->start, span->end));
        reports.history.push_back({event.employee, onDay(day, span->end).toTimeDateText(),
                                   QStringLiteral("Break event insert"), onDay(day, span->start).toTimeDateText()});
        insertEventWithBreaks(book, pieceOf(event, s, span->start), settings, i + 1, timeWorked);
        insertEventWithBreaks(book, pieceOf(event, span->end, e), settings, i + 1, timeWorked);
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
            writeEvent(book, breakOf(event, QStringLiteral("Auto Break"), QStringLiteral("True"), QString(), bs, be));
            reports.history.push_back({event.employee, onDay(day, bs).toTimeDateText(),
                                       QStringLiteral("Auto Break event insert"), onDay(day, be).toTimeDateText()});
            reports.logLines << QStringLiteral("Added Automatic break for %1 on %2 to %3")
                                    .arg(event.employee, bs.toTimeText(), be.toTimeText());
            const int noneLeft = int(settings.breakList.size());
            if (!sameTime(s, bs))
                insertEventWithBreaks(book, pieceOf(event, s, bs), settings, noneLeft, 0.0);
            if (!sameTime(e, be))
                insertEventWithBreaks(book, pieceOf(event, be, e), settings, noneLeft, 0.0);
            return;
        }
    }

    writeEvent(book, event);
}

void checkComplexBreaks(DayBook& book, const EventToWrite& newEvent, DateTime lastEnd)
{
    BookingSource& source = book.source();
    BookingReports& reports = book.reports;
    try {
        const DateTime w = asTimeOfDay(lastEnd);
        const DateTime s = asTimeOfDay(newEvent.start);
        const DateTime e = asTimeOfDay(newEvent.end);
        if (!source.hasComplexBreaks(newEvent.dayTemplate))
            return;
        const std::optional<db::ComplexBreak> row = source.complexBreak(newEvent.dayTemplate, w, s);
        if (!row)
            return;

        DateTime q;
        int paid = 0;
        if (!sameText(row->stretch, QStringLiteral("FALSE"))) {
            // Stretching only happens when the new work goes on past MINENDNEXT.
            if (!earlier(asTimeOfDay(row->minEndNext), e))
                return;
            DateTime r = s.addMinutes(-(row->deductMinutes + row->paidMinutes));
            paid = row->paidMinutes;
            const bool endsAtNewIn = sameText(row->stretch, QStringLiteral("TRUE")) || sameText(row->stretch, QStringLiteral("BOTH"));
            if (!endsAtNewIn && earlier(w, r))
                r = w;
            q = r;
            if (!sameTime(r, w)) {
                // The previous work is cut back (or carried on) to where the break starts.
                std::vector<DayBook::Event>& events = book.day(newEvent.weekDate.date(), newEvent.day.date().weekdayNameUpper());
                DayBook::Event* last = lastEvent(events);
                while (last && earlier(r, asTimeOfDay(last->row.start))) {
                    removeEvent(book, events, last);
                    last = lastEvent(events);
                }
                if (last) {
                    const DateTime oldEnd = asTimeOfDay(last->row.end);
                    const DateTime eventStart = asTimeOfDay(last->row.start);
                    last->row.end = r;
                    last->row.minutes = hourMinutes(r) - hourMinutes(eventStart);
                    if (last->state == DayBook::State::Read)
                        last->state = DayBook::State::Changed;
                    book.addStep({DayBook::Step::Kind::ChangeEvent, last->row, {}, {}});
                    reports.logLines << QStringLiteral("Changed End time from %1 to %2").arg(oldEnd.toTimeText(), r.toTimeText());
                }
            }
        } else {
            q = w;
            paid = int(std::lround((s - w) * DateTime::MinutesPerDay)) - row->deductMinutes;
        }
        paid = std::min(paid, row->paidMinutes);

        if (paid > 0) {
            const DateTime paidEnd = q.addMinutes(paid);
            reports.logLines << QStringLiteral("Added Complex paid break for %1 on %2 to %3")
                                    .arg(newEvent.employee, q.toTimeText(), paidEnd.toTimeText());
            writeEvent(book, breakOf(newEvent, row->name, QStringLiteral("True"), QString(), q, paidEnd));
            // The unpaid rest is only written when it is at least 0.4 of a day.
            if (!earlier(s - 0.4, paidEnd)) {
                reports.logLines << QStringLiteral("Added Complex unpaid break for %1 on %2 to %3")
                                        .arg(newEvent.employee, paidEnd.toTimeText(), s.toTimeText());
                writeEvent(book, breakOf(newEvent, row->name, QStringLiteral("False"), QString(), paidEnd, s));
            }
        } else if (earlier(q, s)) {
            reports.logLines << QStringLiteral("Added Complex break for %1 on %2 to %3")
                                    .arg(newEvent.employee, q.toTimeText(), s.toTimeText());
            writeEvent(book, breakOf(newEvent, row->name, QStringLiteral("False"), QString(), q, s));
        }
    } catch (const std::exception& error) {
        reports.engineError(errorText(error), source.now(), QStringLiteral("Error in check new breaks,2042"), 2042);
    }
}

double timeSinceLastListBreak(const BreakSettings& settings, const QString& dayTemplate, DateTime date, DateTime start,
                              QString* error)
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
    } catch (const std::exception& failure) {
        if (error)
            *error = errorText(failure);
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

int cycleWeekNumber(int cycleDays, DateTime weekDate, DateTime cycleStart)
{
    // Whole days, after dropping what is below a millisecond.
    const double difference =
        std::round((weekDate - cycleStart) * double(DateTime::MsecsPerDay)) / double(DateTime::MsecsPerDay);
    int days = int(std::trunc(difference));
    days = cycleDays > 0 ? days % cycleDays : 0;
    if (days < 0)
        days = 0; // a date before the cycle start counts as week 1
    return days / 7 + 1;
}

QString cycleWeekTemplate(const std::vector<db::CycleWeek>& weeks, int weekNumber, const QString& cycleName)
{
    for (int number : {weekNumber, 1}) {
        for (const db::CycleWeek& week : weeks) {
            if (week.weekNumber == number)
                return week.weekTemplate;
        }
    }
    return cycleName;
}

EmployeeWeek weekOfDate(const WeekInputs& inputs, DateTime date)
{
    EmployeeWeek week;
    week.hasOwnTemplate = inputs.assignment.has_value();
    week.employeeTemplate = inputs.assignment ? inputs.assignment->weekTemplate : inputs.defaultTemplate;
    week.cycleTemplate = inputs.cycle.has_value();
    QString startDay;
    if (inputs.cycle) {
        startDay = inputs.cycle->start.weekdayNameUpper();
    } else {
        // A setting that names no weekday would give every date a week of its
        // own, so it counts as the default, Monday.
        const QString configured = inputs.weekStartSetting.trimmed();
        for (int day = 1; day <= 7 && startDay.isEmpty(); ++day) {
            if (sameText(configured, DateTime::weekdayName(day)))
                startDay = configured.toUpper();
        }
        if (startDay.isEmpty()) {
            startDay = QStringLiteral("MONDAY");
            week.unknownWeekStart = configured;
        }
    }
    DateTime day = date.date();
    for (int steps = 0; steps < 7 && day.weekdayNameUpper() != startDay; ++steps)
        day = day.addDays(-1);
    week.weekDate = day;
    // A template that is not a cycle template is its own week template.
    week.weekTemplate =
        inputs.cycle ? cycleWeekTemplate(inputs.cycleWeeks,
                                         cycleWeekNumber(inputs.cycle->days, week.weekDate, inputs.cycle->start),
                                         week.employeeTemplate)
                     : week.employeeTemplate;
    return week;
}

db::EmployeeWeekRows newWeek(const QString& employee, const QString& weekTemplate, DateTime weekDate)
{
    const DateTime firstDay = weekDate.date();
    db::EmployeeWeekRows rows;
    db::WorkWeek work;
    work.staffNo = employee;
    work.templateName = weekTemplate;
    work.weekDate = firstDay;
    work.useScheme = QStringLiteral("TRUE");
    for (int i = 0; i < 7; ++i) {
        db::WeekDay day;
        day.staffNo = employee;
        day.templateName = weekTemplate;
        day.weekDate = firstDay;
        day.date = firstDay.addDays(i);
        day.weekday = day.date.weekdayNameUpper();
        day.start = DateTime();
        day.end = DateTime();
        work.weekHours += day.hours;
        rows.days.push_back(day);
    }
    rows.work = work;
    return rows;
}

} // namespace rules

namespace {

// The event day's attributes always come from the last row of its weekday.
TemplateEvent eventDayTemplate(BookingSource& source, const QString& weekTemplate, const QString& weekday)
{
    const std::vector<TemplateEvent> rows = source.templateEvents(weekTemplate, weekday, true);
    return rows.empty() ? TemplateEvent() : rows.back();
}

// Before midnight of a split event: the row as far on as the day already
// has events of its own (rows as stored), or the last row when the day has
// more events than the template has rows.
TemplateEvent dayBeforeTemplate(BookingSource& source, const QString& weekTemplate, const QString& weekday,
                                size_t eventsOfDay)
{
    const std::vector<TemplateEvent> rows = source.templateEvents(weekTemplate, weekday, false);
    return rows.empty() ? TemplateEvent() : rows.at(std::min(eventsOfDay, rows.size() - 1));
}

// The events of a date that its own shifts made. The morning of a night
// shift that started the day before (the events from 00:00 on that the
// recalculation carries back to the day before, when that day's last event
// ends at 24:00) belongs to that day's shift: it takes none of this day's
// template rows, so the day's own shift still starts on its first row.
size_t ownEventsOfDay(DayBook& book, DateTime weekDate, DateTime date)
{
    const std::vector<const db::HoursEvent*> events = book.liveEvents(weekDate, date.weekdayNameUpper());
    std::vector<OvertimeEvent> chain;
    chain.reserve(events.size());
    for (const db::HoursEvent* event : events) {
        OvertimeEvent piece;
        piece.key = event->key;
        piece.eventDate = date;
        piece.start = asTimeOfDay(event->start);
        piece.end = asTimeOfDay(event->end);
        chain.push_back(piece);
    }
    CarryNightChain(chain, date);
    const DateTime dayBefore = date.addDays(-1);
    const auto carried = size_t(std::count_if(chain.begin(), chain.end(), [&](const OvertimeEvent& piece) {
        return !piece.realEvent.isNull() && piece.realEvent.isSameDay(dayBefore);
    }));
    if (carried == 0)
        return events.size();
    // Only a piece joined to a 24:00 end is a carried morning; a shift the
    // employee began at 00:00 on the day is the day's own.
    const DateTime weekBefore = earlier(dayBefore, weekDate) ? weekDate.addDays(-7) : weekDate;
    const std::vector<const db::HoursEvent*> before = book.liveEvents(weekBefore, dayBefore.weekdayNameUpper());
    const bool endedAtMidnight = std::any_of(before.begin(), before.end(), [](const db::HoursEvent* event) {
        return detail::msecs(asTimeOfDay(event->end)) >= DateTime::MsecsPerDay;
    });
    return endedAtMidnight ? events.size() - carried : events.size();
}

bool laterThan(double a, double b) { return earlier(DateTime::fromDays(b), DateTime::fromDays(a)); }

void reportMissedLogout(DayBook& book, const ClockingPair& pair, DateTime eventDate)
{
    BookingReports& reports = book.reports;
    const DateTime in = pair.inDateTime;
    const DateTime now = book.source().now();
    const QString lead = QStringLiteral("Unable to determine events for : ") + pair.employee;
    reports.logLines << lead << QStringLiteral(" User missed a logout on ") + in.format(u"dd/mm/yyyy ")
                     << QStringLiteral("last login on  ") + in.toTimeDateText() + QStringLiteral(" Next Event: ") +
                            eventDate.toDateText()
                     << now.toDateTimeText() << QString();
    reports.actionItems.push_back({QStringLiteral("Yes"),
                                   lead + QStringLiteral("\n\r User missed a logout on ") + in.format(u"dd/mm/yyyy ") +
                                       QStringLiteral(" \n\r last login on  ") + in.toDateTimeMinutesText() +
                                       QStringLiteral(" Next Event: ") + eventDate.toDateText() +
                                       QStringLiteral("\n\r at ") + now.toDateTimeMinutesText(),
                                   4});
    reports.history.push_back({pair.employee, in.toTimeDateText(),
                               QStringLiteral("Unable to determine Event, old time was discarded."),
                               pair.eventDay.toTimeDateText()});
}

void reportMissingTemplate(DayBook& book, const QString& employee)
{
    const QString text = QStringLiteral("employee no: %1 has no template.").arg(employee);
    const DateTime now = book.source().now();
    book.reports.logLines << text << now.toDateTimeText();
    book.reports.actionItems.push_back({QStringLiteral("Yes"), text + QStringLiteral(" at ") + now.toDateTimeMinutesText(), 2});
    book.reports.logLines << QString();
}

} // namespace

namespace rules {

void bookPair(DayBook& book, const ClockingPair& pair, bool debugMode)
{
    BookingSource& source = book.source();
    BookingReports& reports = book.reports;
    const auto trace = [&](const QString& step) {
        if (debugMode)
            reports.logLines << QStringLiteral("WriteFromClockToEmpHrsWithOut ") + step;
    };
    trace(QStringLiteral("0"));
    const QString& employee = pair.employee;
    const DateTime eventDate = pair.eventDay.date();
    const DateTime inDate = pair.inDateTime.date();
    const DateTime start = asTimeOfDay(pair.start);
    const DateTime end = asTimeOfDay(pair.end);

    // The week of the event day, created when it has no rows yet.
    const EmployeeWeek week = source.weekOfDate(employee, eventDate);
    if (!week.hasOwnTemplate)
        reportMissingTemplate(book, employee);
    if (!week.unknownWeekStart.isNull())
        reports.unknownWeekStart = week.unknownWeekStart;
    const DateTime weekDate = week.weekDate;
    const QString& weekTemplate = week.weekTemplate;
    trace(QStringLiteral("week template:") + weekTemplate);
    DayBook::Week& eventWeek = book.week(weekDate);
    if (!eventWeek.work && !eventWeek.creationTried)
        createWeekInBook(book, eventWeek, employee, weekTemplate, weekDate);
    trace(QStringLiteral("Part 1"));
    trace(QStringLiteral("2:Blank created day ") + eventDate.weekdayNameUpper());
    trace(QStringLiteral("2a"));

    // W: where the IN's day stopped so far (its week is the week before
    // when the IN lies before the event day's week).
    const bool inWeekBefore = earlier(pair.inDateTime, weekDate);
    const DateTime inWeekDate = inWeekBefore ? weekDate.addDays(-7) : weekDate;
    const std::vector<const db::HoursEvent*> inDayEvents = book.liveEvents(inWeekDate, inDate.weekdayNameUpper());
    const DateTime lastEnd = inDayEvents.empty() ? DateTime() : asTimeOfDay(inDayEvents.back()->end);
    book.day(weekDate, eventDate.weekdayNameUpper());
    trace(QStringLiteral("3:Queries open "));

    const TemplateEvent dayTemplate = eventDayTemplate(source, weekTemplate, eventDate.weekdayNameUpper());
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
        checkComplexBreaks(book, base, lastEnd);
    trace(QStringLiteral("5;new breaks checked "));

    // Gap breaks between the previous event and this one. The day before's
    // last end only matters for a first event of the day when gap breaks
    // are on.
    std::optional<DateTime> previousDayEndRead;
    const auto previousDayEnd = [&] {
        if (!previousDayEndRead)
            previousDayEndRead = source.lastEndOfDay(employee, inDate.addDays(-1));
        return *previousDayEndRead;
    };
    int refusedBefore = reports.refusedBreaks;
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
        writeEvent(book, gap);
    };
    const auto gapHistory = [&] {
        if (reports.refusedBreaks != refusedBefore)
            return; // no history row claims a break that was not written
        reports.history.push_back({employee, onDay(eventDate, lastEnd).toTimeDateText(), QStringLiteral("Break event added"),
                                   onDay(eventDate, start).toTimeDateText()});
    };
    const double s = start.days();
    const double w = lastEnd.days();
    const bool firstOfDay = detail::msecs(lastEnd) == 0;
    const Limits& limits = book.limits();
    if (bookable && firstOfDay && limits.insertAllBreaks && gapBreakAllowed(limits, s + 1.0, previousDayEnd().days())) {
        // The gap from the day before's last end to this start.
        trace(QStringLiteral("5a Inserting Auto Break "));
        const double p = previousDayEnd().days();
        double b = s + (earlier(start, previousDayEnd()) ? 1.0 : 0.0);
        b = shortenedGapEnd(b, p, limits);
        refusedBefore = reports.refusedBreaks;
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
        if (wrote)
            gapHistory();
    } else if (bookable && !firstOfDay && gapBreakAllowed(limits, s, w)) {
        // The gap from the day's last end to this start.
        trace(QStringLiteral("5b1 Inserting Always Break "));
        double b = s + (earlier(start, lastEnd) ? 1.0 : 0.0);
        b = shortenedGapEnd(b, w, limits);
        refusedBefore = reports.refusedBreaks;
        const bool wrote = laterThan(b, w);
        if (wrote)
            gapBreak(dayTemplate, w, b, inWeekDate, inDate);
        trace(QStringLiteral("5b2 Inserting Always Break "));
        if (wrote)
            gapHistory();
    } else if (bookable && dayTemplate.isBreak) {
        // The day template ends on a break: the gap before this start is one.
        trace(QStringLiteral("5c1 Inserting template Break "));
        refusedBefore = reports.refusedBreaks;
        const bool wrote = earlier(lastEnd, start);
        if (wrote)
            gapBreak(dayTemplate, w, s, weekDate, eventDate);
        trace(QStringLiteral("5c2 Inserting Always Break "));
        if (wrote)
            gapHistory();
    }

    trace(QStringLiteral("6 event ready "));
    const auto workEvent = [&](const TemplateEvent& attributes, const QString& eventTemplate, DateTime from, DateTime to,
                               DateTime eventWeek, DateTime eventDay) {
        EventToWrite work = base;
        work.dayTemplate = eventTemplate;
        work.event = pair.eventOverride.isEmpty() ? attributes.event : pair.eventOverride;
        work.eventClass = attributes.eventClass;
        work.paid = attributes.paid;
        work.payCategory = attributes.payCategory;
        work.code = attributes.code;
        work.jobCode = attributes.jobCode;
        work.breakFlag = QStringLiteral("FALSE");
        work.start = from;
        work.end = to;
        work.weekDate = eventWeek;
        work.day = eventDay;
        return work;
    };

    if (sameDay) {
        trace(QStringLiteral("8 Inserting History "));
        reports.history.push_back({employee, onDay(eventDate, start).toTimeDateText(), QStringLiteral("Normal event added"),
                                   onDay(eventDate, end).toTimeDateText()});
        trace(QStringLiteral("9 Inserting clock event "));
        EventToWrite work = workEvent(dayTemplate, weekTemplate, start, end, weekDate, eventDate);
        work.allowUnpaidMorning = true;
        work.morningSpan = std::make_pair(start, end);
        insertEventWithBreaks(book, work, pair.breaks, 0, 0.0);
        trace(QStringLiteral("10 synch added"));
    } else if (overMidnight) {
        // The part before midnight follows the template of its own week.
        const QString inWeekTemplate =
            inWeekBefore ? source.weekOfDate(employee, inDate).weekTemplate : weekTemplate;
        // The shift crossed midnight: the part after midnight first. It is
        // never an unpaid morning: that concerns the start of the pair.
        trace(QStringLiteral("7b Inserting after midnight"));
        double worked = 0.0;
        if (pair.breaks.simpleBreakOn) {
            QString error;
            worked = timeSinceLastListBreak(pair.breaks, inWeekTemplate, inDate, start, &error);
            if (!error.isEmpty())
                reports.operatorMessages << error;
        }
        const QString midnightText = QStringLiteral("00:00 ") + eventDate.toDateText();
        reports.history.push_back({employee, midnightText, QStringLiteral("Event split after midnight"),
                                   onDay(eventDate, end).toTimeDateText()});
        insertEventWithBreaks(book, workEvent(dayTemplate, weekTemplate, DateTime(), end, weekDate, eventDate),
                              pair.breaks, 0, worked);

        trace(QStringLiteral("11checkck next week"));
        if (inWeekBefore)
            queueDay(book, employee, weekDate, inDate.addDays(7));
        trace(QStringLiteral("12 "));
        const size_t eventsBefore = ownEventsOfDay(book, inWeekDate, inDate);
        const TemplateEvent inDayTemplate =
            dayBeforeTemplate(source, inWeekTemplate, inDate.weekdayNameUpper(), eventsBefore);
        trace(QStringLiteral("13"));
        reports.history.push_back({employee, onDay(inDate, start).toTimeDateText(),
                                   QStringLiteral("Event split before midnight"), midnightText});
        trace(QStringLiteral("7a Inserting before midnight"));
        EventToWrite evening =
            workEvent(inDayTemplate, inWeekTemplate, start, DateTime::fromDays(1.0), inWeekDate, inDate);
        evening.allowUnpaidMorning = true;
        evening.morningSpan = std::make_pair(start, DateTime::fromDays(1.0));
        insertEventWithBreaks(book, evening, pair.breaks, 0, 0.0);
        trace(QStringLiteral("14"));
    } else {
        // More than a day between IN and OUT: a logout was missed, the IN is dropped.
        reportMissedLogout(book, pair, eventDate);
    }
}

} // namespace rules

} // namespace pendrel::engine
