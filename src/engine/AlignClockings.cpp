/*
 * Measures how many minutes of break a day's clocked events show against the break its day
 * template expects, and plans the corrections. TemplateGrid attaches break lengths to the week
 * templates' days, and FindTemplateDay looks a day up in that grid. ReportRow then compares
 * BreakTaken with that expected length. PlanFix runs BreakTaken again, lets DecideFix choose an
 * action, and builds a DayEdit with CutBreak, ShortenWork or GraceEntry. Applied replays an edit
 * on a copy of the events. Every calculation works in minutes from the day's midnight through
 * MinuteOfDay and SpanOf, with 1440 standing for 24:00; apart from LoadGraceList reading a file,
 * the functions keep no state.
 */
#include "AlignClockings.h"

#include "EngineData.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace pendrel::engine {

namespace {

constexpr int DayMinutes = 1440;

bool sameText(const QString& a, const QString& b) { return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0; }

bool isBreak(const db::HoursEvent& event) { return detail::isTrue(event.breakFlag); }

int length(const EventSpan& span) { return span.end - span.start; }

// Turns minutes back into a time of day. Exactly 1440 becomes 1.0 (24:00), so an end at midnight
// stays after its start; any other value wraps into the day, e.g. 1500 gives 01:00 and -30 gives
// 23:30.
DateTime timeAt(int minutes)
{
    if (minutes == DayMinutes)
        return DateTime::fromDays(1.0);
    const int inDay = ((minutes % DayMinutes) + DayMinutes) % DayMinutes;
    return DateTime::fromDays(double(inDay) / DayMinutes);
}

// The day's events in the order the report reads them: by date, then start.
std::vector<db::HoursEvent> byStart(std::vector<db::HoursEvent> events)
{
    // The sort is stable, so events with the same day and start keep their input order.
    std::stable_sort(events.begin(), events.end(), [](const db::HoursEvent& a, const db::HoursEvent& b) {
        if (a.day.wholeDays() != b.day.wholeDays())
            return a.day.wholeDays() < b.day.wholeDays();
        return SpanOf(a).start < SpanOf(b).start;
    });
    return events;
}

} // namespace

// ---- the template grid ----------------------------------------------------------------

bool AlignTemplateDay::night() const
{
    // An end stored as 24:00 reads as 1440, so a day ending at midnight is not a night day.
    return start && end && MinuteOfDay(*end) < MinuteOfDay(*start);
}

QString AlignTemplateDay::startText() const { return start ? start->toTimeText() : QString(); }
QString AlignTemplateDay::endText() const
{
    if (!end)
        return QString();
    return MinuteOfDay(*end) == DayMinutes ? QStringLiteral("24:00") : end->toTimeText();
}

std::vector<AlignTemplateDay> TemplateGrid(std::vector<AlignTemplateDay> days, const std::vector<TemplateBreak>& breaks)
{
    for (AlignTemplateDay& day : days) {
        // The length is reset and then summed over every matching break row, so breaks of 30 and
        // 15 minutes for the same template and weekday give 45.
        day.breakLength = 0;
        for (const TemplateBreak& found : breaks) {
            if (sameText(found.dayTemplate, day.templateName) && sameText(found.weekday, day.weekday))
                day.breakLength += found.minutes;
        }
    }
    return days;
}

const AlignTemplateDay* FindTemplateDay(const std::vector<AlignTemplateDay>& grid, const QString& templateName,
                                        const QString& weekday)
{
    // The first match wins; the pointer refers into `grid` and lives only as long as that vector
    // is unchanged.
    for (const AlignTemplateDay& day : grid) {
        if (sameText(day.templateName, templateName) && sameText(day.weekday, weekday))
            return &day;
    }
    return nullptr;
}

// ---- break taken ----------------------------------------------------------------------

int MinuteOfDay(DateTime time)
{
    // Rounds to the nearest whole minute. Midnight counts as 1440 only when the stored value lies
    // between half a day and three days; a plain 0.0 stays 00:00.
    const int minutes = int(std::lround(time.minutesOfDay()));
    // 24:00 is stored as the next day's midnight.
    if ((minutes == 0 || minutes == DayMinutes) && time.days() >= 0.5 && time.days() < 3.0)
        return DayMinutes;
    return minutes % DayMinutes;
}

EventSpan SpanOf(const db::HoursEvent& event)
{
    // The start is taken modulo 1440, so a start stored as 24:00 becomes 0. An end before the
    // start moves to the next day: 22:00–02:00 gives 1320..1560.
    EventSpan span{MinuteOfDay(event.start) % DayMinutes, MinuteOfDay(event.end)};
    if (span.end < span.start)
        span.end += DayMinutes;
    return span;
}

std::vector<db::HoursEvent> PaidEvents(const std::vector<db::HoursEvent>& dayEvents)
{
    std::vector<db::HoursEvent> paid;
    for (const db::HoursEvent& event : dayEvents) {
        if (detail::isTrue(event.paid))
            paid.push_back(event);
    }
    return byStart(std::move(paid));
}

int BreakTaken(const std::vector<db::HoursEvent>& dayEvents, DateTime templateStart, bool skipMorningBreak)
{
    const std::vector<db::HoursEvent> paid = PaidEvents(dayEvents);
    // -1 marks "no paid event", which both ReportRow and DecideFix test for separately from a
    // taken of 0.
    if (paid.empty())
        return -1;
    const int earliest = MinuteOfDay(templateStart) % DayMinutes;
    const auto counts = [&](const db::HoursEvent& event) {
        return !skipMorningBreak || SpanOf(event).start >= earliest;
    };
    int taken = 0;
    size_t i = 0;
    // Break rows before the first work row are summed here, subject to skipMorningBreak; if every
    // paid row is a break, that sum is the result.
    for (; i < paid.size() && isBreak(paid[i]); ++i) {
        if (counts(paid[i]))
            taken += paid[i].minutes;
    }
    if (i == paid.size())
        return taken;
    int previousEnd = SpanOf(paid[i]).end;
    for (++i; i < paid.size(); ++i) {
        const EventSpan span = SpanOf(paid[i]);
        // Gaps are measured between consecutive paid rows of any kind. Overlapping rows give a
        // negative gap, which is ignored. E.g. work 08:00–12:00 then 12:30–17:00 gives a gap of
        // 30.
        const int gap = span.start - previousEnd;
        // A gap of 240 minutes or more, such as a split shift, adds nothing.
        if (gap > 0 && gap < LongestBreakGap)
            taken += gap;
        if (isBreak(paid[i]) && counts(paid[i]))
            taken += paid[i].minutes;
        previousEnd = span.end;
    }
    return taken;
}

// ---- the report -----------------------------------------------------------------------

std::optional<AlignRow> ReportRow(const AlignEmployeeDay& day, const std::vector<AlignTemplateDay>& grid,
                                  const std::vector<db::HoursEvent>& dayEvents, bool skipMorningBreak, bool resynchAll)
{
    const AlignTemplateDay* templateDay = FindTemplateDay(grid, day.templateName, day.date.weekdayName());
    if (templateDay && templateDay->night())
        return std::nullopt;
    // A day with no grid row or no stored start passes a default DateTime as the template start.
    const DateTime start = templateDay && templateDay->start ? *templateDay->start : DateTime();
    const int taken = BreakTaken(dayEvents, start, skipMorningBreak);
    // With resynchAll, a day with no paid event is still reported, carrying a taken of -1.
    if (taken < 0 && !resynchAll)
        return std::nullopt;
    return AlignRow{day.staffNo,  day.forenames, day.surname, day.weekDate.date(), day.date.date(), day.templateName,
                    taken,        templateDay ? templateDay->breakLength : 0};
}

// ---- the grace list -------------------------------------------------------------------

QStringList ParseGraceList(const QString& text)
{
    QStringList list;
    // A spreadsheet's "CSV UTF-8" starts with a byte-order mark, which is no
    // part of the first staff number.
    const QString body = text.startsWith(QChar(0xFEFF)) ? text.mid(1) : text;
    for (QString line : body.split(u'\n')) {
        // Only the first comma-separated field is kept, with surrounding quotes removed, and lines
        // that end up empty are dropped; e.g. `"A12", Smith` gives A12. A trailing carriage return
        // from CRLF line endings goes with the trimming.
        QString field = line.section(u',', 0, 0).trimmed();
        if (field.size() >= 2 && field.startsWith(u'"') && field.endsWith(u'"'))
            field = field.mid(1, field.size() - 2).trimmed();
        if (!field.isEmpty())
            list << field;
    }
    return list;
}

Result<QStringList> LoadGraceList(const QString& path)
{
    const QFileInfo info(path);
    // A missing file is no error and yields an empty list; a folder, or a file that cannot be
    // opened, yields a failure.
    if (!info.exists())
        return QStringList();
    QFile file(path);
    if (info.isDir() || !file.open(QIODevice::ReadOnly))
        return Result<QStringList>::failure(
            QStringLiteral("the grace list %1 cannot be read: %2")
                .arg(path, info.isDir() ? QStringLiteral("it is a folder") : file.errorString()));
    return ParseGraceList(QString::fromUtf8(file.readAll()));
}

bool OnGraceList(const QStringList& list, const QString& staffNo)
{
    return std::any_of(list.begin(), list.end(), [&](const QString& entry) { return sameText(entry, staffNo); });
}

// ---- the fix --------------------------------------------------------------------------

AlignAction DecideFix(int taken, int expected, const AlignFixOptions& options, bool onGraceList, bool hasGraceEntry)
{
    // The checks run in order, so doNotFix outranks everything else. E.g. with expected 30: taken
    // 0 gives Add, taken 20 gives LessTaken, and taken 40 with grace on, the employee listed and
    // no grace entry yet gives Special.
    if (options.doNotFix)
        return AlignAction::Synch;
    // No paid event: there is nothing to cut, only the day to recalculate.
    if (taken < 0)
        return options.resynchAll ? AlignAction::Synch : AlignAction::None;
    // A break of four hours or more never counts as taken, so cutting one
    // would cut again at every fix.
    if (expected < LongestBreakGap) {
        // A day with no break at all is cut with a whole new break rather than lengthened.
        if (taken == 0 && expected >= 1)
            return AlignAction::Add;
        if (taken < expected)
            return AlignAction::LessTaken;
    }
    if (options.grace && taken > expected && onGraceList && !hasGraceEntry)
        return AlignAction::Special;
    return options.resynchAll ? AlignAction::Synch : AlignAction::None;
}

void SetSpan(db::HoursEvent& event, int start, int end)
{
    event.start = timeAt(start);
    event.end = timeAt(end);
    // The minutes come from the unwrapped values, so `end` must not be less than `start`, while
    // the stored times may wrap past midnight.
    event.minutes = end - start;
}

DayEdit CutBreak(const std::vector<db::HoursEvent>& dayEvents, int expected)
{
    DayEdit edit;
    const std::vector<db::HoursEvent> paid = PaidEvents(dayEvents);
    if (paid.empty() || expected < 1)
        return edit;
    // The first paid row is used even when it is a break row.
    const EventSpan first = SpanOf(paid.front());
    // The window starts at the whole minute in the middle of the first event.
    const int from = first.start + length(first) / 2;
    const int to = from + expected;
    if (first.end < to)
        return edit;
    // Only work rows that overlap the window change: a row wholly inside is deleted, a row
    // spanning the window is split, and a row crossing one edge is trimmed. Break rows are left
    // alone.
    for (const db::HoursEvent& event : paid) {
        if (isBreak(event))
            continue;
        const EventSpan span = SpanOf(event);
        if (span.end <= from || span.start >= to)
            continue;
        if (span.start >= from && span.end <= to) {
            edit.deleted.push_back(event);
        } else if (span.start < from && span.end > to) {
            db::HoursEvent head = event;
            SetSpan(head, span.start, from);
            db::HoursEvent tail = event;
            // The head keeps the original key and is updated; the tail gets key 0 so that Applied
            // and the writer treat it as a new row.
            tail.key = 0;
            SetSpan(tail, to, span.end);
            edit.updated.push_back(head);
            edit.inserted.push_back(tail);
        } else if (span.start < from) {
            db::HoursEvent trimmed = event;
            SetSpan(trimmed, span.start, from);
            edit.updated.push_back(trimmed);
        } else {
            db::HoursEvent trimmed = event;
            SetSpan(trimmed, to, span.end);
            edit.updated.push_back(trimmed);
        }
    }
    return edit;
}

DayEdit ShortenWork(const std::vector<db::HoursEvent>& dayEvents, int missing)
{
    DayEdit edit;
    if (missing < 1)
        return edit;
    const std::vector<db::HoursEvent> paid = PaidEvents(dayEvents);
    // The last paid row is never shortened, since shortening has to open a gap before a following
    // row.
    for (size_t i = 0; i + 1 < paid.size(); ++i) {
        const EventSpan span = SpanOf(paid[i]);
        if (isBreak(paid[i]) || length(span) <= missing)
            continue;
        // The gap made must count as break taken, else the next fix cuts again.
        if (SpanOf(paid[i + 1]).start - (span.end - missing) >= LongestBreakGap)
            continue;
        db::HoursEvent shorter = paid[i];
        SetSpan(shorter, span.start, span.end - missing);
        edit.updated.push_back(shorter);
        // Only the first suitable row is shortened.
        return edit;
    }
    return edit;
}

bool HasGraceEntry(const std::vector<db::HoursEvent>& dayEvents)
{
    return std::any_of(dayEvents.begin(), dayEvents.end(),
                       [](const db::HoursEvent& event) { return sameText(event.event, GraceTimeEvent); });
}

DayEdit GraceEntry(const std::vector<db::HoursEvent>& dayEvents, int grace)
{
    DayEdit edit;
    if (grace < 1)
        return edit;
    const std::vector<db::HoursEvent> events = byStart(dayEvents);
    for (size_t i = 0; i < events.size(); ++i) {
        const db::HoursEvent& found = events[i];
        const EventSpan span = SpanOf(found);
        // Existing Grace Time rows, and breaks no longer than the grace, are skipped. E.g. a break
        // of 12:00–12:30 with grace 5 becomes 12:00–12:25, and Grace Time fills 12:25–12:30, so
        // the total break minutes stay the same.
        if (!isBreak(found) || sameText(found.event, GraceTimeEvent) || length(span) <= grace)
            continue;
        db::HoursEvent shorter = found;
        SetSpan(shorter, span.start, span.end - grace);
        // Pay code and area of the event after the break, else of the one before it.
        const db::HoursEvent& neighbour = i + 1 < events.size() ? events[i + 1] : (i > 0 ? events[i - 1] : found);
        db::HoursEvent entry;
        entry.staffNo = found.staffNo;
        entry.dayTemplate = found.dayTemplate;
        entry.weekDate = found.weekDate;
        entry.day = found.day;
        entry.weekday = found.weekday;
        entry.event = GraceTimeEvent;
        entry.paid = QStringLiteral("True");
        entry.breakFlag = QStringLiteral("True");
        entry.holiday = QStringLiteral("False");
        entry.payCode = neighbour.payCode;
        entry.area = neighbour.area;
        SetSpan(entry, span.end - grace, span.end);
        edit.updated.push_back(shorter);
        edit.inserted.push_back(entry);
        return edit;
    }
    return edit;
}

std::vector<db::HoursEvent> Applied(const std::vector<db::HoursEvent>& dayEvents, const DayEdit& edit)
{
    std::vector<db::HoursEvent> result;
    for (const db::HoursEvent& event : dayEvents) {
        // Events are matched by key. A deleted event is dropped and an updated one is replaced in
        // place. Inserted rows are appended at the end, not sorted into start order.
        const auto sameKey = [&](const db::HoursEvent& other) { return other.key == event.key; };
        if (std::any_of(edit.deleted.begin(), edit.deleted.end(), sameKey))
            continue;
        const auto updated = std::find_if(edit.updated.begin(), edit.updated.end(), sameKey);
        result.push_back(updated == edit.updated.end() ? event : *updated);
    }
    result.insert(result.end(), edit.inserted.begin(), edit.inserted.end());
    return result;
}

FixPlan PlanFix(const std::vector<db::HoursEvent>& dayEvents, int expected, DateTime templateStart,
                const AlignFixOptions& options, bool onGraceList)
{
    FixPlan plan;
    plan.taken = BreakTaken(dayEvents, templateStart, options.skipMorningBreak);
    plan.action = DecideFix(plan.taken, expected, options, onGraceList, HasGraceEntry(dayEvents));
    switch (plan.action) {
    case AlignAction::Add:
        plan.edit = CutBreak(dayEvents, expected);
        break;
    case AlignAction::LessTaken:
        // The missing minutes are the expected break less the break taken, e.g. 30 - 20 = 10.
        plan.edit = ShortenWork(dayEvents, expected - plan.taken);
        break;
    case AlignAction::Special:
        // The grace is the overrun capped at MostGraceMinutes: taken 38 against expected 30 gives
        // min(8, 5) = 5.
        plan.grace = std::min(plan.taken - expected, MostGraceMinutes);
        plan.edit = GraceEntry(dayEvents, plan.grace);
        break;
    case AlignAction::None:
    case AlignAction::Synch:
        break;
    }
    return plan;
}

QString FixLine(const QString& what, const QString& staffNo, DateTime date)
{
    // Joins the action text, staff number and date, separated by spaces.
    return QStringLiteral("%1 %2 %3").arg(what, staffNo, date.toDateText());
}

QString LessTakenMessage(const QString& staffNo, int taken, int expected, DateTime date)
{
    return QStringLiteral("Employee %1 mins took only %2 mins for lunch. when they were expected to take %3 on %4")
        .arg(staffNo)
        .arg(taken)
        .arg(expected)
        .arg(date.toDateText());
}

QString GraceMessage(const QString& staffNo, int grace, DateTime date)
{
    return QStringLiteral("Employee %1 was given a grace time entry of %2 mins on %3")
        .arg(staffNo)
        .arg(grace)
        .arg(date.toDateText());
}

} // namespace pendrel::engine
