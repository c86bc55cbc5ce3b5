/*
 * Books absence requests as hours. Each request is split into one time window per day, and each
 * window is filled from the day template's events plus an optional stretch event. The resulting
 * events, week rows and day rows are written in one unit of work together with a booked mark.
 * RunAbsenceJob reads the pending requests, opens each employee's database and books each request
 * under the work-week lock, then deletes the request and forgets its mark. The mark lets a request
 * booked before a stop be found and only deleted.
 */
#include "Absences.h"

#include "ClockingContext.h"
#include "DayRules.h"
#include "EngineData.h"
#include "EventWriter.h"
#include "app/RunningFlag.h"
#include "app/Clock.h"
#include "app/Error.h"
#include "app/MessageLog.h"
#include "db/Connections.h"
#include "db/DataModules.h"
#include "db/EmployeeDatabases.h"
#include "db/EmployeeHours.h"
#include "db/RecordLocks.h"
#include "db/SiteTemplates.h"
#include "db/SystemKeys.h"
#include "db/UnitOfWork.h"

#include <QSet>
#include <algorithm>
#include <map>

namespace pendrel::engine {

using detail::isTrue;
using detail::sameText;

namespace {

// Times of day are fractions of a day: 0.0 is 00:00 and 1.0 is the 24:00 that ends the day.
const DateTime Midnight = DateTime::fromDays(0.0);
const DateTime EndOfDay = DateTime::fromDays(1.0);

AbsenceOutcome outcomeOf(const db::AbsenceRequest& request)
{
    AbsenceOutcome o;
    o.request = request;
    return o;
}

bool workedNoHours(const db::AbsenceRequest& r) { return sameText(r.reason.trimmed(), QStringLiteral("Worked no hours")); }

// A template time as a time of day; an end of exactly 24:00 stays 24:00.
DateTime templateTime(const std::optional<DateTime>& time, bool isEnd)
{
    // A missing time reads as midnight. A missing end therefore gives 00:00, which no window
    // starts before, so that event is never booked.
    if (!time)
        return Midnight;
    if (isEnd && time->days() == 1.0)
        return EndOfDay;
    return time->timePart();
}

// Times compared to the second: a stored time and a computed one of the
// same minute may differ in the last bits.
qint64 seconds(DateTime time) { return qRound64(time.days() * DateTime::MinutesPerDay * 60); }
// Example: 0.5 days gives 43200 seconds, so values a fraction of a second apart compare equal.
bool before(DateTime a, DateTime b) { return seconds(a) < seconds(b); }

db::HoursEvent eventBetween(DateTime start, DateTime end)
{
    db::HoursEvent e;
    e.start = start;
    e.end = end;
    e.minutes = DateTime::minutesBetween(start, end);
    return e;
}

} // namespace

std::vector<AbsenceDayWindow> AbsenceDays(const db::AbsenceRequest& r)
{
    std::vector<AbsenceDayWindow> days;
    const DateTime first = r.start.date();
    const DateTime last = r.end.date();
    // Such a request covers every date of its span whole, with no stretching, whatever its times.
    if (workedNoHours(r)) {
        for (DateTime d = first; d <= last; d = d.addDays(1))
            days.push_back({d, Midnight, EndOfDay, false, false});
        return days;
    }
    const bool stretch = isTrue(r.stretch);
    for (DateTime d = first; d <= last; d = d.addDays(1)) {
        const bool isLast = d == last;
        // A request ending exactly at midnight books nothing on its end date. Monday 09:00 to
        // Wednesday 00:00 gives Monday 09:00-24:00 and Tuesday 00:00-24:00, and one that starts
        // and ends at the same midnight gives no days.
        if (isLast && r.end.timePart() == Midnight)
            break;
        const bool isFirst = d == first;
        // Only the first window may stretch at its start and only the last at its end; a one-day
        // request may do both.
        days.push_back({d, isFirst ? r.start.timePart() : Midnight, isLast ? r.end.timePart() : EndOfDay,
                        stretch && isFirst, stretch && isLast});
    }
    return days;
}

QString AbsenceRequestProblem(const db::AbsenceRequest& r)
{
    if (r.end < r.start)
        return QStringLiteral("the absence of %1 ends (%2) before it starts (%3)")
            .arg(r.staffNo, r.end.toDateTimeMinutesText(), r.start.toDateTimeMinutesText());
    // The count of dates is inclusive: the 1st to the 3rd is 3 days.
    const int days = r.end.date().wholeDays() - r.start.date().wholeDays() + 1;
    if (days > MaxAbsenceDays)
        return QStringLiteral("the absence of %1 from %2 to %3 spans %4 days, more than %5")
            .arg(r.staffNo, r.start.toDateText(), r.end.toDateText())
            .arg(days)
            .arg(MaxAbsenceDays);
    return QString();
}

std::vector<db::HoursEvent> AbsenceDayEvents(const std::vector<db::DayTemplateEvent>& templateEvents,
                                             const AbsenceDayWindow& w, const db::AbsenceRequest& r,
                                             const EmployeeCodes& codes)
{
    std::vector<db::HoursEvent> out;
    std::optional<DateTime> earliest;
    std::optional<DateTime> latest;
    for (const db::DayTemplateEvent& t : templateEvents) {
        const DateTime start = templateTime(t.start, false);
        const DateTime end = templateTime(t.end, true);
        // A template event is kept only when it overlaps the window by at least a second, and it
        // is clipped to the window. For example, 08:00-17:00 in a 12:00-24:00 window becomes
        // 12:00-17:00.
        if (!(before(w.start, end) && before(start, w.end)))
            continue;
        db::HoursEvent e = eventBetween(before(start, w.start) ? w.start : start, before(w.end, end) ? w.end : end);
        e.event = r.event.isEmpty() ? t.event : r.event;
        e.eventClass = t.eventClass;
        e.breakFlag = t.breakFlag;
        e.payCategory = t.payCategory;
        e.code = t.code;
        // A template event marked paid takes the request's paid value; any other keeps the
        // template's value.
        e.paid = isTrue(t.paid) ? r.paid : t.paid;
        e.holiday = r.holiday;
        // The employee's pay code and area, when known, replace the template's.
        e.payCode = codes.payCode ? codes.payCode : t.payCode;
        e.area = codes.area ? codes.area : t.area;
        earliest = earliest ? std::min(*earliest, e.start) : e.start;
        latest = latest ? std::max(*latest, e.end) : e.end;
        out.push_back(e);
    }
    std::optional<db::HoursEvent> stretched;
    // At most one stretch event is added. With both flags and no kept event, it covers the whole
    // window. Otherwise the gap before the earliest kept event is filled, and the gap after the
    // latest only when there is no gap before. Example: a first-day window 09:00-24:00 with
    // template events 10:00-18:00 adds 09:00-10:00.
    if (w.firstStretch && w.lastStretch && !earliest)
        stretched = eventBetween(w.start, w.end);
    else if (w.firstStretch && before(w.start, earliest.value_or(EndOfDay)))
        stretched = eventBetween(w.start, earliest.value_or(EndOfDay));
    else if (w.lastStretch && before(latest.value_or(Midnight), w.end))
        stretched = eventBetween(latest.value_or(Midnight), w.end);
    if (stretched) {
        stretched->event = r.event;
        stretched->paid = r.paid;
        // A stretch event is never a break, and it takes its pay values from the request and the
        // employee's codes, not from a template.
        stretched->breakFlag = QStringLiteral("False");
        stretched->holiday = r.holiday;
        stretched->payCode = codes.payCode.value_or(QString());
        stretched->area = codes.area.value_or(QString());
        out.push_back(*stretched);
    }
    return out;
}

namespace {

void logFailure(db::DataModules& modules, const QString& text)
{
    MessageLog& log = modules.messages();
    // Each failure writes four lines: the text, the time, a fixed marker line and a blank line.
    log.LogMessage(text);
    log.LogMessage(modules.clock().now().toDateTimeText());
    log.LogMessage(QStringLiteral("Error in ClockingtoTable,1001"));
    log.LogMessage(QString());
}

QString lockUser(db::DataModules& modules)
{
    // An empty current user locks under a fixed name, so lock rows always carry a user.
    return modules.currentUser.isEmpty() ? QStringLiteral("Pendrel") : modules.currentUser;
}

} // namespace

AbsenceOutcome AddAbsence(ClockingContext& context, const db::AbsenceRequest& request)
{
    db::DataModules& modules = context.modules;
    AbsenceOutcome outcome = outcomeOf(request);
    const QString employee = request.staffNo;
    std::vector<SynchEntry> queued;
    try {
        if (const QString problem = AbsenceRequestProblem(request); !problem.isEmpty())
            throw Error(problem);
        db::AbsenceRepository repository(modules);
        const QString mark = db::AbsenceRepository::markOf(request);
        db::UnitOfWork unit(modules, db::connection::Employee);
        // Returning here ends the unit of work without commit(), so its destructor rolls it back.
        if (db::AbsenceRepository::booked(unit, mark)) {
            outcome.kind = AbsenceOutcome::Kind::AlreadyBooked;
            return outcome;
        }
        db::SystemKeys keys(modules);
        db::EmployeeHours hours(modules, keys, unit.statements());
        db::SiteTemplates site(modules);
        std::optional<EmployeeCodes> codes;
        // The day rows of each week touched, those of a week created here included.
        std::map<int, std::vector<db::WeekDay>> weeks;
        for (const AbsenceDayWindow& window : AbsenceDays(request)) {
            const EmployeeWeek week = WeekOfDate(modules, employee, window.date, true);
            if (week.weekTemplate.isEmpty())
                throw Error(QStringLiteral("employee no: %1 has no template for %2")
                                .arg(employee, window.date.toDateText()));
            const QString weekday = window.date.weekdayName();
            // Weeks are keyed by their start date in whole days, so each week's rows are read or
            // created once per request.
            auto days = weeks.find(week.weekDate.wholeDays());
            if (days == weeks.end()) {
                db::EmployeeWeekRows rows = hours.week(employee, week.weekDate);
                // A week with no work row is built from its template and inserted now, so its day
                // rows below can be updated.
                if (!rows.work) {
                    rows = rules::newWeek(employee, week.weekTemplate, week.weekDate);
                    hours.insertWeek(*rows.work, rows.days);
                }
                days = weeks.emplace(week.weekDate.wholeDays(), rows.days).first;
            }
            hours.dayEvents(employee, week.weekDate, weekday);
            // The employee's pay code and area are looked up once, at the first day, and used for
            // every day.
            if (!codes)
                codes = EmployeePayCodeAndArea(modules, hours, employee);
            for (db::HoursEvent& event :
                 AbsenceDayEvents(site.namedDayEvents(week.weekTemplate, weekday), window, request, *codes)) {
                event.staffNo = employee;
                event.dayTemplate = week.weekTemplate;
                event.weekDate = week.weekDate;
                event.day = window.date;
                event.weekday = weekday.toUpper();
                hours.insertEvent(event);
            }
            std::optional<db::TemplateWeekDay> templateDay;
            // The loop runs to the end, so when several template days match the weekday the last
            // one is used. When none matches, templateDay stays empty.
            for (const db::TemplateWeekDay& d : site.weekDays(week.weekTemplate))
                if (sameText(d.weekday, weekday))
                    templateDay = d;
            const auto day = std::find_if(days->second.begin(), days->second.end(),
                                          [&](const db::WeekDay& d) { return d.date.isSameDay(window.date); });
            // A week lacking the date's day row fails the whole request, and nothing of it is
            // committed.
            if (day == days->second.end())
                throw Error(QStringLiteral("The week of %1 starting %2 has no %3 row")
                                .arg(employee, week.weekDate.toDateText(), weekday.toUpper()));
            ResetDayFromTemplate(*day, templateDay, week.weekTemplate, request.holiday);
            hours.updateDay(*day, true);
            // The day is only remembered here; it is queued for synch after the commit.
            queued.push_back({employee, week.weekDate, window.date});
        }
        // The mark is written in the same transaction as the hours, so the booking and its mark
        // commit together or not at all.
        repository.markBooked(unit, mark, employee);
        hours.apply(unit);
        if (context.rememberQueuedDays && !queued.empty())
            context.rememberQueuedDays(queued);
        unit.commit();
    } catch (const std::exception& error) {
        // Any failure skips the synch queueing below, and a unit not committed is rolled back by
        // its destructor.
        outcome.kind = AbsenceOutcome::Kind::Failed;
        outcome.detail = detail::errorText(error);
        logFailure(modules, outcome.detail);
        return outcome;
    }
    for (const SynchEntry& day : queued)
        QueueDayForSynch(context, employee, day.weekDate, day.date);
    outcome.kind = AbsenceOutcome::Kind::Booked;
    outcome.days = int(queued.size());
    return outcome;
}

namespace {

// One request under the employee's work-week lock; a client's lock leaves it waiting.
AbsenceOutcome bookUnderLock(ClockingContext& context, const db::AbsenceRequest& request, const QString& database,
                             const db::LockNotes& notes)
{
    db::DataModules& modules = context.modules;
    const QString user = lockUser(modules);
    const auto locked = [&](const QString& holder) {
        modules.messages().LogMessage(QStringLiteral("Unable to add absence of %1 as it is locked by user %2")
                                          .arg(request.staffNo, holder));
        AbsenceOutcome o = outcomeOf(request);
        o.kind = AbsenceOutcome::Kind::Locked;
        o.detail = holder;
        return o;
    };
    const db::LockState held = db::IsLocked(modules, request.staffNo, db::WorkWeekLock);
    // A lock held by our own user, left by an earlier run, does not block.
    if (held.locked && held.user != user)
        return locked(held.user);
    // Noted first: a run that stops while it holds the lock leaves a row of
    // our own user, which the next run would take for a client's; the note
    // has it removed at the next start.
    if (notes.remember)
        notes.remember(database, request.staffNo, user);
    // When setting the lock fails, the note is dropped and the holder, being unknown, is reported
    // as "?".
    if (!db::SetLock(modules, request.staffNo, db::WorkWeekLock, user)) {
        if (notes.forget)
            notes.forget(database, request.staffNo);
        return locked(QStringLiteral("?"));
    }
    AbsenceOutcome outcome = outcomeOf(request);
    // This is checked again after setting the lock: another user's lock taken meanwhile still
    // makes the request Locked, without booking.
    if (const std::optional<QString> other = db::OtherLockHolder(modules, request.staffNo, db::WorkWeekLock, user))
        outcome = locked(*other);
    else
        outcome = AddAbsence(context, request);
    // The note is kept when our own lock could not be removed, so the next start removes that
    // lock.
    if (db::RemoveOwnLock(modules, request.staffNo, db::WorkWeekLock, user) && notes.forget)
        notes.forget(database, request.staffNo);
    return outcome;
}

} // namespace

int ForgetStrayAbsenceMarks(db::DataModules& modules)
{
    db::AbsenceRepository repository(modules);
    int forgotten = 0;
    // Employee databases that cannot be opened are skipped and keep their marks.
    for (const QString& database : db::LinkedEmployeeDatabases(modules)) {
        if (!db::OpenEmployeeDatabase(modules, database))
            continue;
        const QStringList marks = repository.marks();
        if (marks.isEmpty())
            continue;
        QSet<QString> wanted;
        // A mark is stray when no pending request gives the same mark; only those marks are
        // forgotten, each one counted.
        for (const db::AbsenceRequest& request : repository.requests())
            wanted.insert(db::AbsenceRepository::markOf(request));
        for (const QString& mark : marks) {
            if (wanted.contains(mark))
                continue;
            repository.forget(mark);
            ++forgotten;
        }
    }
    return forgotten;
}

std::vector<AbsenceOutcome> RunAbsenceJob(ClockingContext& context, const db::LockNotes& locks)
{
    db::DataModules& modules = context.modules;
    MessageLog& log = modules.messages();
    std::vector<AbsenceOutcome> outcomes;
    db::AbsenceRepository repository(modules);
    std::vector<db::AbsenceRequest> requests;
    try {
        // Without the request list nothing is booked and no outcome is returned.
        requests = repository.requests();
    } catch (const std::exception& error) {
        logFailure(modules, detail::errorText(error));
        return outcomes;
    }
    for (const db::AbsenceRequest& request : requests) {
        AbsenceOutcome outcome = outcomeOf(request);
        try {
            outcome.database = db::LookupEmployeeDatabase(modules, request.staffNo);
            if (outcome.database == QLatin1String("INVALID DATABASE")) {
                log.LogMessage(QStringLiteral("Unable to find link database for employee number ") + request.staffNo);
                log.LogMessage(modules.clock().now().toDateTimeText());
                outcome.kind = AbsenceOutcome::Kind::NoDatabase;
                outcomes.push_back(outcome);
                continue;
            }
            // A database that does not open is reported by name, and its request is left for a
            // later run.
            if (!db::OpenEmployeeDatabase(modules, outcome.database)) {
                outcome.detail = QStringLiteral("the employee database %1 cannot be opened").arg(outcome.database);
                outcomes.push_back(outcome);
                continue;
            }
            log.LogMessage(QStringLiteral("Adding Holiday hours for ") + request.staffNo + QStringLiteral(" on ") +
                           request.start.toDateText());
            const QString database = outcome.database;
            // bookUnderLock builds a fresh outcome, so the database is set on it again afterwards.
            outcome = bookUnderLock(context, request, database, locks);
            outcome.database = database;
            if (outcome.kind == AbsenceOutcome::Kind::Booked || outcome.kind == AbsenceOutcome::Kind::AlreadyBooked) {
                // The request goes; its mark only after, so that a stop in
                // between finds the request booked and only deletes it.
                repository.deleteRequest(request);
                repository.forget(db::AbsenceRepository::markOf(request));
            }
        } catch (const std::exception& error) {
            // A request already booked stays Booked when deleting it or its mark fails. If the
            // request is left, its mark makes the next run find it AlreadyBooked and only delete
            // it. If only the mark is left, ForgetStrayAbsenceMarks removes it.
            outcome.kind = outcome.kind == AbsenceOutcome::Kind::Booked ? outcome.kind : AbsenceOutcome::Kind::Failed;
            outcome.detail = detail::errorText(error);
            logFailure(modules, outcome.detail);
        }
        outcomes.push_back(outcome);
    }
    return outcomes;
}

bool CheckAbsences(ClockingContext& context, bool& accessRunning, std::vector<AbsenceOutcome>* outcomes)
{
    // A set flag means a run is already in progress; this call logs that and returns false without
    // booking.
    if (accessRunning) {
        context.modules.messages().LogMessage(QStringLiteral("Synch server already running"));
        context.modules.messages().LogMessage(context.modules.clock().now().toDateTimeText());
        return false;
    }
    const RunningFlag running(accessRunning);
    // The outcomes are dropped when no pointer is given. True means the job ran, whatever its
    // outcomes.
    std::vector<AbsenceOutcome> done = RunAbsenceJob(context);
    if (outcomes)
        *outcomes = std::move(done);
    return true;
}

} // namespace pendrel::engine
