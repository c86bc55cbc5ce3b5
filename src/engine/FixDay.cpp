/*
 * Runs the minute-tick job that writes cycle templates' days over employees' clockings. run reads
 * the last checked minute from the ini file and lists the minutes since then with MinutesToCheck.
 * For each template whose fix time matches a minute, it picks the date with FixDate and calls
 * fixTemplate. fixTemplate opens each linked employee database and calls FixDay for each employee
 * on the template who used an access point that day. FixDay takes the employee's work-week lock,
 * clears the day through clearDay, applies the template's day, asks for a recalculation and then
 * removes its own lock.
 */
#include "FixDay.h"

#include "EngineData.h"
#include "EngineErrors.h"
#include "Templates.h"
#include "app/Error.h"
#include "app/IniFile.h"
#include "app/MessageLog.h"
#include "app/SitePaths.h"
#include "db/Connections.h"
#include "db/DataModules.h"
#include "db/EmployeeDatabases.h"
#include "db/EmployeeHours.h"
#include "db/IntakeBookings.h"
#include "db/RecordLocks.h"
#include "db/SystemKeys.h"
#include "db/UnitOfWork.h"

#include <algorithm>

namespace pendrel::engine {

namespace {

const QString LastCheckedSection = QStringLiteral("FixDay");
const QString LastCheckedKey = QStringLiteral("LastChecked");

QString errorText(const std::exception& error)
{
    // An Error carries its own message text; any other exception's what() is decoded with the
    // local 8-bit encoding.
    if (const auto* e = dynamic_cast<const Error*>(&error))
        return e->message();
    return QString::fromLocal8Bit(error.what());
}

// A minute count becomes a DateTime as a fraction of days: 2160 minutes is 1.5 days, midday of day
// one.
DateTime minuteAt(qint64 minutes) { return DateTime::fromDays(double(minutes) / DateTime::MinutesPerDay); }

QString lockUser(db::DataModules& modules)
{
    // The same name is used to check, set and remove the lock, so it falls back to a fixed name
    // when no user is signed in.
    return modules.currentUser.isEmpty() ? QStringLiteral("Pendrel") : modules.currentUser;
}

} // namespace

// Both sides of the comparison in FixesAt go through this text, so the date part and the seconds
// never take part in matching.
QString FixTimeText(DateTime time) { return QStringLiteral("%1:%2").arg(time.hour()).arg(time.minute()); }

bool FixesAt(const db::FixTemplate& cycle, DateTime minute)
{
    // All three must hold: the override flag is true, a fix time is set, and its hour and minute
    // equal the minute's. A template without a fix time never fixes.
    return detail::isTrue(cycle.overrideFlag) && cycle.fixTime && FixTimeText(*cycle.fixTime) == FixTimeText(minute);
}

DateTime FixDate(const db::FixTemplate& cycle, DateTime minute)
{
    // With previousFlag true, a match at 00:30 on the 10th fixes the 9th.
    return detail::isTrue(cycle.previousFlag) ? minute.date().addDays(-1) : minute.date();
}

std::vector<DateTime> MinutesToCheck(DateTime lastChecked, DateTime now)
{
    const qint64 last = lastChecked.countedMinutes();
    const qint64 until = now.countedMinutes();
    // Example: last checked 10:00 and now 10:03 gives 10:01, 10:02 and 10:03. After two days away,
    // first is until minus 1439, so exactly 1440 minutes. When last is at or after now, the list
    // is empty.
    const qint64 first = std::max(last + 1, until - DateTime::MinutesPerDay + 1);
    std::vector<DateTime> minutes;
    for (qint64 m = first; m <= until; ++m)
        minutes.push_back(minuteAt(m));
    return minutes;
}

namespace {

// The day's events go, the day row is reset, and an open presence is closed
// without hours: all in one transaction with the audit records.
void clearDay(db::DataModules& modules, const QString& employee, DateTime date, DateTime weekDate, DateTime now)
{
    const QString weekday = date.weekdayNameUpper();
    db::SystemKeys keys(modules);
    // The hours changes are built on the unit's statements, so nothing is written before apply,
    // and commit makes the changes and the intake booking land together.
    db::UnitOfWork unit(modules, db::connection::Employee);
    db::EmployeeHours hours(modules, keys, unit.statements());
    const db::EmployeeWeekRows week = hours.week(employee, weekDate);
    // Events and the day row are reset only when the week row exists; open presences are closed
    // either way.
    if (week.work) {
        for (const db::HoursEvent& event : hours.dayEvents(employee, weekDate, weekday))
            hours.deleteEvent(event);
        for (db::WeekDay day : week.days) {
            // The day rows' weekday text may differ in case from the upper-case name, so only the
            // matching day is zeroed.
            if (day.weekday.compare(weekday, Qt::CaseInsensitive) != 0)
                continue;
            day.hours = 0;
            day.actualHours = 0;
            day.start = DateTime();
            day.end = DateTime();
            day.startText = QStringLiteral("00:00");
            day.endText = QStringLiteral("00:00");
            day.morningOvertime = day.overtime1 = day.overtime2 = day.overtime3 = 0.0;
            hours.updateDay(day, true);
        }
    }
    // The presences are kept in this list after deletion, because it decides below whether an OUT
    // location, booking and access record follow.
    const std::vector<db::Presence> open = hours.presences(employee);
    for (const db::Presence& presence : open)
        hours.deletePresence(presence);
    if (!open.empty()) {
        // The location becomes OUT only when a presence was open and the employee has a location
        // row.
        if (std::optional<db::Location> location = hours.location(employee)) {
            location->location = QStringLiteral("OUT");
            hours.updateLocation(*location);
        }
    }
    hours.apply(unit);
    // The OUT is recorded with its position as a clocking's booking is, so
    // that its access record shows what it did.
    const QString source = QStringLiteral("fixday:") + employee + u':' + date.toDateText();
    if (!open.empty() && !db::IntakeBookings::booked(unit, source, 0))
        db::IntakeBookings(modules).record(unit, source, 0, employee, db::BookedDirection::Out, {now, now});
    unit.commit();
    if (!open.empty()) {
        // The OUT is on record (access record and IN/OUT flag); a repeated
        // fix of the same day finds its position booked and adds none.
        db::IntakeBookings bookings(modules);
        // The access record is written after the commit, outside the unit; accessWritten keeps a
        // repeated fix from adding a second one.
        if (!bookings.accessWritten(source, 0)) {
            db::AccessRecord record;
            record.staffNo = employee;
            record.clockNumber = -1;
            record.time = now;
            bookings.writeAccess(record, keys.next(), db::BookedDirection::Out, source, 0);
        }
    }
}

} // namespace

FixDayResult FixDay(FixDayServices& s, const QString& employee, DateTime date, DateTime now)
{
    db::DataModules& modules = s.modules;
    const QString user = lockUser(modules);
    // A lock held by this same user is not a reason to stop; only another user's lock returns
    // Locked with a log line and action item 1006.
    const db::LockState held = db::IsLocked(modules, employee, db::WorkWeekLock);
    if (held.locked && held.user != user) {
        const QString text = QStringLiteral("Unable to fix day of %1 on %2 as it is locked by user %3")
                                 .arg(employee, date.toDateText(), held.user);
        s.messages.LogMessage(text);
        if (s.addActionItem)
            s.addActionItem(QStringLiteral("Yes"), text, 1006);
        return FixDayResult::Locked;
    }
    // Noted before it is set: a stop while it is held would leave a row of
    // our own user that every later run takes for a client's.
    const QString database = s.locks.remember ? db::LookupEmployeeDatabase(modules, employee) : QString();
    if (s.locks.remember)
        s.locks.remember(database, employee, user);
    // If the lock cannot be set, the note made just before is withdrawn so the next start finds no
    // lock to remove.
    if (!db::SetLock(modules, employee, db::WorkWeekLock, user)) {
        if (s.locks.forget)
            s.locks.forget(database, employee);
        return FixDayResult::Failed;
    }
    FixDayResult result = FixDayResult::Fixed;
    try {
        // This is checked again once our lock is set; another holder beside ours leaves the day
        // untouched.
        if (const std::optional<QString> other = db::OtherLockHolder(modules, employee, db::WorkWeekLock, user)) {
            const QString text = QStringLiteral("Unable to fix day of %1 on %2 as it is locked by user %3")
                                     .arg(employee, date.toDateText(), *other);
            s.messages.LogMessage(text);
            if (s.addActionItem)
                s.addActionItem(QStringLiteral("Yes"), text, 1006);
            result = FixDayResult::Locked;
        } else {
            const EmployeeWeek week = WeekOfDate(modules, employee, date, true);
            bool hasWeek = false;
            try {
                clearDay(modules, employee, date, week.weekDate, now);
                db::SystemKeys keys(modules);
                db::EmployeeHours hours(modules, keys);
                // The week is read again after clearing, through a new EmployeeHours outside the
                // unit. The template is applied only when a week row exists.
                hasWeek = hours.week(employee, week.weekDate).work.has_value();
            } catch (const std::exception& error) {
                reportEngineError(modules, errorText(error), QStringLiteral("Error in delete day,1006"), 1006);
                result = FixDayResult::Failed;
            }
            if (result == FixDayResult::Fixed && hasWeek &&
                !ApplyDayTemplate(modules, employee, date.weekdayName(), week.weekTemplate, QStringLiteral("False"),
                                  date, week.weekDate))
                result = FixDayResult::Failed;
            // The recalculation runs only when the clearing and the template both succeeded.
            if (result == FixDayResult::Fixed && s.recalculate)
                s.recalculate(employee, date.date(), week.weekDate);
        }
    } catch (const std::exception& error) {
        reportEngineError(modules, errorText(error), QStringLiteral("Error in fix day"), 1006);
        result = FixDayResult::Failed;
    }
    // Every path after SetLock reaches this removal. The note is dropped only when the removal
    // succeeded, so a lock that stays is still noted for the next start.
    if (db::RemoveOwnLock(modules, employee, db::WorkWeekLock, user) && s.locks.forget)
        s.locks.forget(database, employee);
    return result;
}

void FixDayJob::log(const QString& text) { m_s.messages.LogMessage(text); }

int FixDayJob::fixTemplate(const QString& templateName, DateTime date, DateTime now)
{
    // Counts only Fixed results; the bool adds one per employee whose day was fixed.
    int fixed = 0;
    db::FixDayRepository repository(m_s.modules);
    for (const QString& database : db::LinkedEmployeeDatabases(m_s.modules)) {
        try {
            // FixDay works on the employee database opened here. One that cannot be opened is
            // logged and skipped, and the next database is tried.
            if (!db::OpenEmployeeDatabase(m_s.modules, database)) {
                log(QStringLiteral("The employee database ") + database + QStringLiteral(" cannot be opened"));
                continue;
            }
            for (const QString& staffNo : repository.employeesOnTemplate(templateName)) {
                // Only who used an access point that day had a working day to fix.
                if (db::CountAccessOnDay(m_s.modules, staffNo, date) <= 0)
                    continue;
                log(QStringLiteral("Fixed day for") + staffNo + QStringLiteral(" on ") + date.toDateText());
                fixed += FixDay(m_s, staffNo, date, now) == FixDayResult::Fixed;
            }
        } catch (const std::exception& error) {
            reportEngineError(m_s.modules, errorText(error), QStringLiteral("Error in fix day"), 1006);
        }
    }
    return fixed;
}

int FixDayJob::run(DateTime now, DateTime firstStart)
{
    IniFile quintel = m_s.modules.paths().quintelIni();
    const Result<DateTime> stored = DateTime::parse(quintel.readString(LastCheckedSection, LastCheckedKey));
    // The first run checks from the program start on, that minute included.
    const DateTime last = stored ? stored.value() : firstStart.addMinutes(-1);
    std::vector<db::FixTemplate> cycles;
    try {
        cycles = db::FixDayRepository(m_s.modules).cycleTemplates();
    } catch (const std::exception& error) {
        reportEngineError(m_s.modules, errorText(error), QStringLiteral("Error in fix day"), 1006);
        return 0;
    }
    int fixed = 0;
    const std::vector<DateTime> minutes = MinutesToCheck(last, now);
    for (const DateTime minute : minutes) {
        bool fixedThisMinute = false;
        // Several templates may match one minute; each is fixed, and the minute counts as having
        // fixed days.
        for (const db::FixTemplate& cycle : cycles) {
            if (!FixesAt(cycle, minute))
                continue;
            const DateTime date = FixDate(cycle, minute);
            log(QStringLiteral("checked template ") + cycle.name + QStringLiteral(" for ") + date.toDateText());
            fixed += fixTemplate(cycle.name, date, now);
            fixedThisMinute = true;
        }
        log(QStringLiteral("checked for fixed days on ") + minute.toDateTimeMinutesText() + QStringLiteral(" at ") +
            now.toDateTimeMinutesText());
        // Persisted after each minute that fixed days and at the end: a run
        // stopped half-way catches up from there and fixes no day twice.
        if (fixedThisMinute || minute == minutes.back())
            quintel.writeString(LastCheckedSection, LastCheckedKey, minute.toDateTimeMinutesText());
    }
    return fixed;
}

} // namespace pendrel::engine
