/*
 * Imports rota periods queued in the NCHD web database into employees' hours events. run reads the
 * queued periods, holds the Employee connection for the whole run, and passes each period with a
 * staff number and a valid date to importPeriod; any other row goes to reportIncomplete.
 * importPeriod checks the period with CheckRotaPeriod inside a web transaction and writes it with
 * writePeriod in one employee unit of work. Only after that commit does it remove the queue row
 * and commit the web transaction. writePeriod replaces each planned day's events, creates missing
 * week rows and queues the days for synch after its commit.
 */
#include "NchdImport.h"

#include "ClockingContext.h"
#include "EngineData.h"
#include "DayRules.h"
#include "EventWriter.h"
#include "Templates.h"
#include "app/Error.h"
#include "app/MessageLog.h"
#include "app/SitePaths.h"
#include "db/Connections.h"
#include "db/DataModules.h"
#include "db/EmployeeDatabases.h"
#include "db/EmployeeHours.h"
#include "db/SystemKeys.h"
#include "db/UnitOfWork.h"

#include <map>
#include <set>

namespace pendrel::engine::nchd {

namespace {

// A lookup giving this text is treated like one giving nothing: no employee database.
const QString InvalidDatabase = QStringLiteral("INVALID DATABASE");

// A minute of the day becomes a time of day: 510 is 08:30.
DateTime timeOfDay(int minute) { return DateTime::fromDays(double(minute) / DateTime::MinutesPerDay); }

QString periodText(const db::NchdQueueRow& period)
{
    return period.staffNo + u' ' + period.date.toDateText();
}

std::vector<RotaDayRow> planRows(const std::vector<db::NchdRotaRow>& rows)
{
    std::vector<RotaDayRow> plan;
    plan.reserve(rows.size());
    for (const db::NchdRotaRow& row : rows)
        plan.push_back({row.date, row.onCall, row.cells});
    return plan;
}

// The employee's area number through the master column the site names; a
// missing column or master field gives none.
QString employeeArea(db::DataModules& modules, db::EmployeeHours& hours, const QString& staffNo)
{
    QString department;
    try {
        // An Error reading the master row gives no area; any other exception reaches the caller.
        department = hours.master(staffNo, modules.paths().DepartmentField(), modules.paths().PayField()).department;
    } catch (const Error&) {
        return {};
    }
    return db::AreaNumberOf(modules, department);
}

} // namespace

PeriodCheck CheckRotaPeriod(db::DataModules& modules, db::NchdWebRepository& web, const db::NchdQueueRow& period,
                            const NchdPayCodes& codes)
{
    PeriodCheck check;
    check.period = period;
    const int days = PeriodDays(period.fiveWeeks);
    check.plan = PlanRotaPeriod(period.staffNo, period.date, period.fiveWeeks,
                                planRows(web.rotaRows(period.staffNo, period.date, days)), codes);
    // A plan problem stops the check before any database lookup.
    if (!check.plan.problem.isEmpty()) {
        check.problem = check.plan.problem;
        return check;
    }
    // An empty plan is no problem. The period is then taken off the queue without any write or
    // database lookup.
    if (check.plan.days.empty())
        return check;
    check.database = db::LookupEmployeeDatabase(modules, period.staffNo);
    // The database field is cleared, so a failed check never names the invalid value.
    if (check.database.isEmpty() || check.database == InvalidDatabase) {
        check.database.clear();
        check.problem = QStringLiteral("staff number %1 has no employee database (t_hrLnk)").arg(period.staffNo);
        return check;
    }
    if (!db::OpenEmployeeDatabase(modules, check.database)) {
        check.problem = QStringLiteral("the employee database %1 of %2 cannot be opened").arg(check.database, period.staffNo);
        return check;
    }
    // The master row check is the last one, so it sets the problem without returning early.
    if (!db::HasMasterRow(modules, period.staffNo))
        check.problem = QStringLiteral("staff number %1 has no master row in the employee database %2")
                            .arg(period.staffNo, check.database);
    return check;
}

std::vector<db::HoursEvent> RotaDayEvents(const QString& staffNo, const RotaDay& day, DateTime weekDate,
                                          const QString& dayTemplate, const QString& area)
{
    std::vector<db::HoursEvent> rows;
    for (const RotaEvent& e : day.events) {
        db::HoursEvent row;
        row.staffNo = staffNo;
        row.dayTemplate = dayTemplate;
        row.weekDate = weekDate.date();
        row.day = day.date.date();
        row.weekday = day.date.weekdayNameUpper();
        row.start = timeOfDay(e.startMinute);
        row.end = timeOfDay(e.endMinute);
        // Example: 480 to 1020 gives 540 minutes.
        row.minutes = e.endMinute - e.startMinute;
        row.event = e.event;
        row.eventClass = QStringLiteral(""); // written empty, not null
        row.payCategory = QStringLiteral("");
        row.code = QStringLiteral("");
        row.paid = QStringLiteral("TRUE");
        row.breakFlag = e.breakFlag;
        row.holiday = e.holiday;
        row.payCode = e.payCode;
        // Without a known area, the row's area is left as the HoursEvent default.
        if (!area.isEmpty())
            row.area = area;
        rows.push_back(std::move(row));
    }
    return rows;
}

void NchdWebImport::run()
{
    db::DataModules& modules = m_context.modules;
    MessageLog& log = modules.messages();
    std::vector<db::NchdQueueRow> periods;
    try {
        db::NchdWebRepository web(modules);
        web.connect();
        periods = web.queuedPeriods();
    } catch (const std::exception& error) {
        // The unreachable web database is logged once, and again only after a run that reached it.
        if (!m_unreachableReported)
            log.LogMessage(QStringLiteral("NCHD Update problem ") + detail::errorText(error));
        m_unreachableReported = true;
        return;
    }
    m_unreachableReported = false;
    // Periods of several employee databases follow each other: each
    // database is connected once for the run, not once per period.
    modules.connections().hold(db::connection::Employee);
    // The destructor releases the held connection on any way out of run, including an exception
    // from reportIncomplete.
    struct Release {
        db::Connections& connections;
        ~Release() { connections.release(db::connection::Employee); }
    } release{modules.connections()};
    for (const db::NchdQueueRow& period : periods) {
        if (period.staffNo.isEmpty() || !period.storedDate.toDateTime().isValid()) {
            reportIncomplete(period);
            continue;
        }
        // Each period has its own repository and transaction. A failure rolls back that period
        // only, leaves its row queued and logs the staff number and date.
        db::NchdWebRepository web(modules);
        try {
            importPeriod(web, period);
        } catch (const std::exception& error) {
            web.rollback();
            log.LogMessage(QStringLiteral("NCHD Update problem ") + detail::errorText(error));
            log.LogMessage(periodText(period));
        }
    }
}

// A queue row without its staff number or date names no period: it stays
// until someone completes or removes it, and is reported once a process.
void NchdWebImport::reportIncomplete(const db::NchdQueueRow& period)
{
    // The key is built from the stored raw values, so the same incomplete row is reported once per
    // process however many runs see it.
    const QString key = period.storedStaffNo.toString() + u'\n' + period.storedDate.toString();
    if (m_incompleteReported.contains(key))
        return;
    m_incompleteReported.insert(key);
    m_context.modules.messages().LogMessage(
        QStringLiteral("NCHD Update problem NCHDWORK row without %1 (staff number \"%2\"): it stays queued until it "
                       "is completed or removed in the web database")
            .arg(period.staffNo.isEmpty() ? QStringLiteral("a staff number") : QStringLiteral("a date"),
                 period.storedStaffNo.toString()));
}

void NchdWebImport::importPeriod(db::NchdWebRepository& web, const db::NchdQueueRow& period)
{
    db::DataModules& modules = m_context.modules;
    // The transaction begins before the queue check, so the check and the later removal belong to
    // the same web transaction.
    web.begin();
    if (!web.isQueued(period)) { // taken off the queue meanwhile
        web.rollback();
        return;
    }
    const NchdPayCodes codes = ReadNchdPayCodes(modules.paths().quintelIni());
    const PeriodCheck check = CheckRotaPeriod(modules, web, period, codes);
    // Throwing here makes run roll back and log the problem, so the period stays queued.
    if (!check.problem.isEmpty())
        throw Error(check.problem);
    if (!check.plan.days.empty())
        writePeriod(check, codes);
    if (afterEmployeeCommit)
        afterEmployeeCommit(period);
    // The queue row goes only after the employee commit. If the web commit then fails, the period
    // is imported again, and writePeriod replaces that day's events rather than adding to them.
    web.removeQueued(period);
    web.commit();
    modules.messages().LogMessage(QStringLiteral("NCHD Update"));
    modules.messages().LogMessage(periodText(period) + QStringLiteral(" information moved to Sorvane"));
}

void NchdWebImport::writePeriod(const PeriodCheck& check, const NchdPayCodes& codes)
{
    db::DataModules& modules = m_context.modules;
    const QString staffNo = check.period.staffNo;
    const DateTime start = check.period.date.date();
    db::UnitOfWork unit(modules, db::connection::Employee);
    db::SystemKeys keys(modules);
    db::EmployeeHours hours(modules, keys, unit.statements());
    const QString area = employeeArea(modules, hours, staffNo);
    QString dayTemplate = codes.weekTemplate;
    std::set<int> weeksSeen;
    std::set<int> correctionsLogged;
    std::vector<SynchEntry> queued;
    std::optional<EmployeeWeek> lastWeek;
    for (const RotaDay& day : check.plan.days) {
        // The days of one of the employee's weeks share its lookup.
        if (!lastWeek || day.date < lastWeek->weekDate || day.date.wholeDays() >= lastWeek->weekDate.wholeDays() + 7)
            lastWeek = WeekOfDate(modules, staffNo, day.date, false);
        const EmployeeWeek& week = *lastWeek;
        const DateTime rotaWeek = start.addDays(7 * day.periodWeek);
        // A rota week that falls under a different employee week is logged once per period week,
        // through the set insert.
        if (!week.weekDate.isSameDay(rotaWeek) && correctionsLogged.insert(day.periodWeek).second)
            modules.messages().LogMessage(
                QStringLiteral("NCHD %1: the rota week from %2 is written under the employee's weeks (week of %3)")
                    .arg(staffNo, rotaWeek.toDateText(), week.weekDate.toDateText()));
        // Each employee week is read once. A missing week is created from the template; a cycle
        // week's template replaces dayTemplate, and that value carries on to later days.
        if (weeksSeen.insert(week.weekDate.wholeDays()).second) {
            db::EmployeeWeekRows rows = hours.week(staffNo, week.weekDate);
            if (!rows.work) {
                if (week.cycleTemplate && !week.weekTemplate.isEmpty())
                    dayTemplate = week.weekTemplate;
                rows = rules::newWeek(staffNo, dayTemplate, week.weekDate);
                hours.insertWeek(*rows.work, rows.days);
            }
        }
        const QString weekday = day.date.weekdayNameUpper();
        // The day's old events are deleted before the new ones go in, so a period imported twice
        // leaves one set of rows.
        for (const db::HoursEvent& old : hours.dayEvents(staffNo, week.weekDate, weekday))
            hours.deleteEvent(old);
        for (db::HoursEvent& row : RotaDayEvents(staffNo, day, week.weekDate, dayTemplate, area))
            hours.insertEvent(row);
        queued.push_back({staffNo, week.weekDate, day.date});
    }
    hours.apply(unit);
    // The queued days are handed on before the commit, and QueueDayForSynch runs only after the
    // commit.
    if (m_context.rememberQueuedDays)
        m_context.rememberQueuedDays(queued);
    unit.commit();
    for (const SynchEntry& day : queued)
        QueueDayForSynch(m_context, staffNo, day.weekDate, day.date);
}

} // namespace pendrel::engine::nchd
