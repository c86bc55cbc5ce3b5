/*
 * Reads the lunch-break template grid, builds report rows for each employee day in a date range,
 * and fixes one reported day inside a single unit of work on the Employee connection. The grid
 * from LoadTemplateGrid is used by both AlignReport and FixAlignDay. FixAlignDay re-reads the
 * day's events inside its transaction and plans the fix. It writes only when the planned Taken
 * still equals the report's. Edits go in delete, update, insert order, then the day is
 * recalculated on the same unit before one commit. Write conflicts become a Changed outcome; any
 * other Error reaches the caller.
 */
#include "AlignJob.h"

#include "app/Error.h"
#include "db/AlignRepository.h"
#include "db/Connections.h"
#include "db/DataModules.h"
#include "db/EmployeeHours.h"
#include "db/RecordLocks.h"
#include "db/SystemKeys.h"
#include "db/UnitOfWork.h"

namespace pendrel::engine {

namespace {

// Matches the error text case-insensitively by substring, so a concurrent update, a deadlock or a
// lock conflict is told apart from other failures; FixAlignDay turns only these into Changed
// instead of rethrowing.
bool isWriteConflict(const QString& text)
{
    return text.contains(QStringLiteral("update conflicts with concurrent update"), Qt::CaseInsensitive) ||
           text.contains(QStringLiteral("deadlock"), Qt::CaseInsensitive) ||
           text.contains(QStringLiteral("lock conflict"), Qt::CaseInsensitive);
}

DateTime templateStart(const std::vector<AlignTemplateDay>& grid, const AlignRow& row)
{
    // The day is looked up by the row's template name and its date's weekday name; with no such
    // day, or a day without a start, a default DateTime goes to PlanFix as the template start.
    const AlignTemplateDay* day = FindTemplateDay(grid, row.templateName, row.date.weekdayName());
    return day && day->start ? *day->start : DateTime();
}

} // namespace

std::vector<AlignTemplateDay> LoadTemplateGrid(db::DataModules& modules)
{
    db::AlignRepository repository(modules);
    std::vector<AlignTemplateDay> days;
    for (const db::AlignTemplateRow& row : repository.templateDays())
        days.push_back({row.templateName, row.weekday, row.start, row.end, 0});
    std::vector<TemplateBreak> breaks;
    for (const db::AlignBreakRow& row : repository.templateBreaks())
        breaks.push_back({row.dayTemplate, row.weekday, row.minutes});
    // The days are built with a zero last field and the breaks kept apart; TemplateGrid combines
    // the two lists into the returned grid.
    return TemplateGrid(std::move(days), breaks);
}

std::vector<AlignRow> AlignReport(db::DataModules& modules, const std::vector<AlignTemplateDay>& grid, DateTime from,
                                  DateTime to, const std::optional<QString>& staffNo, bool skipMorningBreak,
                                  bool resynchAll, const std::function<void(DateTime, const QString&)>& progress)
{
    // Both ends lose their time, and a `to` before `from` becomes `from`: from the 3rd at 14:00 to
    // the 1st gives only the 3rd, so the loop always runs at least one day.
    from = from.date();
    to = std::max(to.date(), from);
    db::AlignRepository repository(modules);
    db::SystemKeys keys(modules);
    std::vector<AlignRow> rows;
    for (DateTime date = from; date <= to; date = date.addDays(1)) {
        for (const db::AlignDayRow& day : repository.employeeDays(date, staffNo)) {
            if (progress)
                progress(date, day.staffNo);
            // A fresh EmployeeHours is made for each employee day, all sharing the one SystemKeys.
            db::EmployeeHours hours(modules, keys);
            const std::vector<db::HoursEvent> events = hours.dayEvents(day.staffNo, day.weekDate, date.weekdayNameUpper());
            const AlignEmployeeDay employeeDay{day.staffNo, day.forenames, day.surname, day.templateName, day.weekDate, date};
            // ReportRow gives nothing for days that need no row; kept rows come out by date, then
            // in the repository's order for that date.
            if (std::optional<AlignRow> row = ReportRow(employeeDay, grid, events, skipMorningBreak, resynchAll))
                rows.push_back(*row);
        }
    }
    return rows;
}

AlignDayResult FixAlignDay(AlignFixServices& s, const AlignRow& row, const std::vector<AlignTemplateDay>& grid,
                           const AlignFixOptions& options, bool onGraceList)
{
    AlignDayResult result;
    // The work-week lock is checked before any transaction opens; a lock held by this same user,
    // compared case-insensitively, does not stop the fix.
    const db::LockState lock = db::IsLocked(s.modules, row.staffNo, db::WorkWeekLock);
    if (lock.locked && lock.user.compare(s.user, Qt::CaseInsensitive) != 0) {
        result.outcome = AlignDayOutcome::Locked;
        result.text = lock.user;
        return result;
    }
    try {
        db::SystemKeys keys(s.modules);
        db::UnitOfWork unit(s.modules, db::connection::Employee);
        db::EmployeeHours hours(s.modules, keys, unit.statements());
        // The day as it is now, inside the transaction that writes it.
        const std::vector<db::HoursEvent> events = hours.dayEvents(row.staffNo, row.weekDate, row.date.weekdayNameUpper());
        result.plan = PlanFix(events, row.expected, templateStart(grid, row), options, onGraceList);
        // When the Taken recomputed from the current events differs from the report's, e.g. 45 now
        // against 30 reported, nothing is written and no commit is made; the text gives both
        // numbers.
        if (result.plan.taken != row.taken) {
            result.outcome = AlignDayOutcome::Changed;
            result.text = QStringLiteral("the break taken is now %1 minutes, the report had %2")
                              .arg(result.plan.taken)
                              .arg(row.taken);
            return result;
        }
        // With nothing to do the result keeps its default outcome Unchanged, with the plan, and
        // neither writes nor recalculates.
        if (result.plan.action == AlignAction::None)
            return result;
        for (const db::HoursEvent& event : result.plan.edit.deleted)
            hours.deleteEvent(event);
        for (const db::HoursEvent& event : result.plan.edit.updated)
            hours.updateEvent(event);
        for (db::HoursEvent event : result.plan.edit.inserted)
            hours.insertEvent(event);
        hours.apply(unit);
        // The options are copied so the shared services keep theirs; only the copy points at this
        // day's unit, which puts the recalculation in the same transaction as the edits.
        DayRecalcJobOptions recalc = s.recalc;
        recalc.unit = &unit;
        ClockingtoTable(s.modules, s.schemes, row.staffNo, row.date, row.weekDate, recalc, s.site);
        // The commit comes only after the edits and the recalculation, so both are committed
        // together.
        unit.commit();
        result.outcome = AlignDayOutcome::Written;
    } catch (const Error& error) {
        // Any other Error is rethrown unchanged to the caller.
        if (!isWriteConflict(error.message()))
            throw;
        result.outcome = AlignDayOutcome::Changed;
        result.text = error.message();
    }
    return result;
}

} // namespace pendrel::engine
