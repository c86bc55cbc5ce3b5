#pragma once

// Lunch breaks aligned: how many minutes of break an employee took on a day
// against what the day template expects, and the corrections of a day's
// events (a missing break cut into the work, a short break lengthened, a
// small paid "Grace Time" for an overrun). Plain functions over a day's
// events; the repository reads and writes them, the command runs them.

#include "app/DateTime.h"
#include "app/Result.h"
#include "db/HoursRows.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace pendrel::engine {

// Gaps of this many minutes or more between two events are no break.
inline constexpr int LongestBreakGap = 240;
// A grace entry gives at most this many minutes.
inline constexpr int MostGraceMinutes = 5;
inline const QString GraceTimeEvent = QStringLiteral("Grace Time");

// ---- the template grid ----------------------------------------------------------------

// One weekday of a week template as the grid shows it.
struct AlignTemplateDay {
    QString templateName;
    QString weekday;
    std::optional<DateTime> start; // time of day; unset: none stored
    std::optional<DateTime> end;
    int breakLength = 0; // minutes of the day template's break events
    // Whether the day ends before it starts (a night day).
    bool night() const;
    QString startText() const;
    QString endText() const;
};

// The break minutes of a day template's weekday (the sum of its break events).
struct TemplateBreak {
    QString dayTemplate;
    QString weekday;
    int minutes = 0;
};

// The week templates' days with the break lengths of the day templates of
// the same name and weekday (any case).
std::vector<AlignTemplateDay> TemplateGrid(std::vector<AlignTemplateDay> days, const std::vector<TemplateBreak>& breaks);
// The grid's row of a template and weekday (any case), or nothing.
const AlignTemplateDay* FindTemplateDay(const std::vector<AlignTemplateDay>& grid, const QString& templateName,
                                        const QString& weekday);

// ---- break taken ----------------------------------------------------------------------

// Minutes of a time of day; an end at 24:00 (stored as 1.0) counts 1440.
int MinuteOfDay(DateTime time);
// An event's start and end in minutes from the day's midnight; an end
// earlier than the start lies on the next day.
struct EventSpan {
    int start = 0;
    int end = 0;
};
EventSpan SpanOf(const db::HoursEvent& event);

// The day's paid events by start, the ones BreakTaken looks at.
std::vector<db::HoursEvent> PaidEvents(const std::vector<db::HoursEvent>& dayEvents);

// The minutes of break an employee took on a day: the paid break rows and
// the gaps between paid rows shorter than LongestBreakGap, from the first
// work row on; break rows before it count too. skipMorningBreak: breaks
// starting before templateStart do not count. -1 when the day has no paid
// event.
int BreakTaken(const std::vector<db::HoursEvent>& dayEvents, DateTime templateStart, bool skipMorningBreak);

// ---- the report -----------------------------------------------------------------------

// An employee's day as the report reads it (the employee's ttplWeek row).
struct AlignEmployeeDay {
    QString staffNo;
    QString forenames;
    QString surname;
    QString templateName;
    DateTime weekDate;
    DateTime date;
};

struct AlignRow {
    QString staffNo;
    QString forenames;
    QString surname;
    DateTime weekDate;
    DateTime date;
    QString templateName;
    int taken = -1;
    int expected = 0;
};

// The report row of an employee's day, or nothing: night days are not
// reported, nor days without a paid event unless resynchAll.
std::optional<AlignRow> ReportRow(const AlignEmployeeDay& day, const std::vector<AlignTemplateDay>& grid,
                                  const std::vector<db::HoursEvent>& dayEvents, bool skipMorningBreak, bool resynchAll);

// ---- the grace list -------------------------------------------------------------------

// The staff numbers of a Gracetime.csv text: the first field of each line, trimmed.
QStringList ParseGraceList(const QString& text);
// The file's list: empty when there is no file; an error naming it when it cannot be read.
Result<QStringList> LoadGraceList(const QString& path);
bool OnGraceList(const QStringList& list, const QString& staffNo);

// ---- the fix --------------------------------------------------------------------------

struct AlignFixOptions {
    bool doNotFix = false;
    bool grace = false;
    bool resynchAll = false;
    bool skipMorningBreak = false;
};

enum class AlignAction {
    None,      // left as it is
    Synch,     // only recalculated
    Add,       // a missing break cut into the work
    LessTaken, // a short break lengthened
    Special,   // a grace entry
};

// What a fix does with a day whose Taken and Expected are these.
// hasGraceEntry: the day has a "Grace Time" event already.
AlignAction DecideFix(int taken, int expected, const AlignFixOptions& options, bool onGraceList, bool hasGraceEntry);

// The changes of a day's events; inserted rows have key 0.
struct DayEdit {
    std::vector<db::HoursEvent> inserted;
    std::vector<db::HoursEvent> updated;
    std::vector<db::HoursEvent> deleted;
    bool empty() const { return inserted.empty() && updated.empty() && deleted.empty(); }
};

// An event's times and minutes from minutes of the day (1440 is 24:00).
void SetSpan(db::HoursEvent& event, int start, int end);

// Cuts a break of `expected` minutes into the work, starting at the whole
// minute in the middle of the day's first paid event: no paid work lies in
// the window afterwards. Nothing when the first event ends inside it.
DayEdit CutBreak(const std::vector<db::HoursEvent>& dayEvents, int expected);
// The first paid work row longer than `missing` minutes that another paid
// row follows ends that much earlier. Nothing when there is none.
DayEdit ShortenWork(const std::vector<db::HoursEvent>& dayEvents, int missing);
// The first break event longer than `grace` minutes ends `grace` minutes
// earlier and a paid "Grace Time" break of `grace` minutes fills the end.
// Nothing when the day has no such break.
DayEdit GraceEntry(const std::vector<db::HoursEvent>& dayEvents, int grace);

bool HasGraceEntry(const std::vector<db::HoursEvent>& dayEvents);

// The events of the day once an edit is applied (inserted rows keep key 0).
std::vector<db::HoursEvent> Applied(const std::vector<db::HoursEvent>& dayEvents, const DayEdit& edit);

// What a fix does with a day: the action, the edit of its events (empty
// when there is nothing to change) and, for a grace entry, its minutes.
// Taken is recomputed from the events given.
struct FixPlan {
    AlignAction action = AlignAction::None;
    int taken = -1;
    int grace = 0;
    DayEdit edit;
};
FixPlan PlanFix(const std::vector<db::HoursEvent>& dayEvents, int expected, DateTime templateStart,
                const AlignFixOptions& options, bool onGraceList);

// The Fixing list's texts and the message log's two messages.
QString FixLine(const QString& what, const QString& staffNo, DateTime date);
QString LessTakenMessage(const QString& staffNo, int taken, int expected, DateTime date);
QString GraceMessage(const QString& staffNo, int grace, DateTime date);

} // namespace pendrel::engine
