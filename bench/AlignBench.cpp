// How fast "pendrel align --fix" corrects days without a lunch break: the
// demo's six employees of EMP1 on the "37.5 hour week" over `weeks` weeks of
// five working days, each day one paid event 08:00-16:00 (Taken 0, Expected
// 30). Each day goes through FixAlignDay: its events re-read in one
// transaction, the break cut, the day recalculated and written with the
// audit records.
//
// Next to it, as the limit, in the same run on the same database: per day,
// plain prepared statements that read the day's events, shorten the event,
// insert its second half, update the day row, and commit. limit_ratio says
// how many times slower than that the fix is.
//
// A second fix over the fixed days must write nothing: its rows written
// (audit records) are second_pass_rows_written, and the benchmark fails
// when there are any.
#include "app/AuditLog.h"
#include "db/Connections.h"
#include "db/EmployeeDatabases.h"
#include "db/SiteTemplates.h"
#include "engine/AlignJob.h"
#include "engine/OvertimeSchemes.h"
#include "engine/Templates.h"
#include "support/DbSite.h"

#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <benchmark/benchmark.h>
#include <stdexcept>

using namespace pendrel;
using namespace pendrel::testing;

namespace {

const DateTime FirstMonday = *DateTime::fromDate(2024, 3, 4);
const QString Template = QStringLiteral("37.5 hour week");
const QStringList Staff = {QStringLiteral("1001"), QStringLiteral("1002"), QStringLiteral("1003"),
                           QStringLiteral("1004"), QStringLiteral("1005"), QStringLiteral("1006")};
// Monday to Friday of each week get one booked event, so 6 staff over 20 weeks give 6 × 20 × 5 =
// 600 days to fix.
constexpr int WorkingDays = 5;

// Values are bound by position from 0, so they must follow the placeholder order. Rebinding the
// same positions on each call lets one prepared query be reused per row. A failed exec throws with
// the driver's error text.
void execOrThrow(QSqlQuery& query, const QVariantList& values = {})
{
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values[i]);
    if (!query.exec())
        throw std::runtime_error(query.lastError().text().toStdString());
}

// Throwing on a failed prepare means no caller ever executes a query that did not prepare.
QSqlQuery prepared(QSqlDatabase db, const QString& sql)
{
    QSqlQuery query(db);
    if (!query.prepare(sql))
        throw std::runtime_error(query.lastError().text().toStdString());
    return query;
}

QVariant timeOf(int hour, int minute) { return DateTime::fromTime(hour, minute)->toQDateTime(); }

// Every week is created through CreateWeek before any event is inserted, and the first failure
// throws. The events are then inserted in a single transaction.
void bookDays(DbSite& site, int weeks)
{
    QSqlDatabase db = site.database(db::connection::Employee);
    // Pre-incremented, so the first IKEY is 800001. The 600 days of a 20-week run end at 800600,
    // below the 900000 range the limit uses.
    int key = 800000;
    for (const QString& staffNo : Staff) {
        for (int w = 0; w < weeks; ++w) {
            if (!engine::CreateWeek(site.modules, staffNo, Template, FirstMonday.addDays(7 * w)))
                throw std::runtime_error("a week was not created");
        }
    }
    db.transaction();
    QSqlQuery insert = prepared(db, QStringLiteral(
        "insert into TempHrs (STAFFNO, IKEY, DWEEKDATE, DEVENT, ADAYOFWEEK, TEVENTTIMESTART, TEVENTTIMEEND, "
        "IEVENTMINS, LPAID, LBREAK, LHOLIDAY, APAYCODE, AEVENT, IAREA) "
        "values (?, ?, ?, ?, ?, ?, ?, 480, 'True', 'False', 'False', 'BASE', 'Work', '1')"));
    for (const QString& staffNo : Staff) {
        for (int w = 0; w < weeks; ++w) {
            const DateTime weekDate = FirstMonday.addDays(7 * w);
            for (int d = 0; d < WorkingDays; ++d) {
                const DateTime day = weekDate.addDays(d);
                // One paid 480-minute event per day, 08:00 to 16:00, with no break. That is the
                // day without a lunch break that the fix must cut.
                execOrThrow(insert, {staffNo, ++key, weekDate.toQDateTime(), day.toQDateTime(), day.weekdayNameUpper(),
                                     timeOf(8, 0), timeOf(16, 0)});
            }
        }
    }
    db.commit();
}

// Each row gets its own transaction: read the day's events, shorten one, insert the second half,
// update the day, commit. Only that loop is timed, not the preparing.
double limitDaysPerSecond(DbSite& site, const std::vector<engine::AlignRow>& rows)
{
    QSqlDatabase db = site.database(db::connection::Employee);
    QSqlQuery events = prepared(db, QStringLiteral("select IKEY, TEVENTTIMESTART, TEVENTTIMEEND, IEVENTMINS, LPAID, "
                                                   "LBREAK from TEMPHRS where STAFFNO = ? and DEVENT = ?"));
    QSqlQuery shorten = prepared(db, QStringLiteral("update TEMPHRS set TEVENTTIMEEND = ?, IEVENTMINS = ? where IKEY = ?"));
    QSqlQuery insert = prepared(db, QStringLiteral(
        "insert into TempHrs (STAFFNO, IKEY, DWEEKDATE, DEVENT, ADAYOFWEEK, TEVENTTIMESTART, TEVENTTIMEEND, "
        "IEVENTMINS, LPAID, LBREAK) values (?, ?, ?, ?, ?, ?, ?, ?, 'True', 'False')"));
    QSqlQuery day = prepared(db, QStringLiteral("update TTPLWEEK set IACTUALHOURS = ? where STAFFNO = ? and "
                                                "DWEEKDATE = ? and DDAYOFWEEK = ?"));
    int key = 900000;
    QElapsedTimer timer;
    timer.start();
    for (const engine::AlignRow& row : rows) {
        db.transaction();
        execOrThrow(events, {row.staffNo, row.date.toQDateTime()});
        // The loop drains the result set and keeps the first IKEY returned. finish() then releases
        // the select before the same transaction updates the table.
        int first = 0;
        while (events.next()) {
            if (first == 0)
                first = events.value(0).toInt();
        }
        events.finish();
        // 08:00 to 12:00 is 240 minutes and 12:30 to 16:00 is 210 minutes. The day row gets 240 +
        // 210 = 450 minutes, so the 30-minute break is left out.
        execOrThrow(shorten, {timeOf(12, 0), 240, first});
        execOrThrow(insert, {row.staffNo, ++key, row.weekDate.toQDateTime(), row.date.toQDateTime(),
                             row.date.weekdayNameUpper(), timeOf(12, 30), timeOf(16, 0), 210});
        execOrThrow(day, {450, row.staffNo, row.weekDate.toQDateTime(), row.date.toQDateTime()});
        db.commit();
    }
    // Clamping to 1 ns keeps the rate finite when the timer reads zero.
    return rows.size() / (double(std::max<qint64>(timer.nsecsElapsed(), 1)) / 1e9);
}

void BM_AlignFix(benchmark::State& state)
{
    // Weeks come from the benchmark argument, 20 as registered below.
    const int weeks = int(state.range(0));
    DbSite site(true);
    // This user is handed to AlignFixServices as the user the fixes are written under.
    site.modules.currentUser = QStringLiteral("Pendrel");
    if (!db::OpenEmployeeDatabase(site.modules, QStringLiteral("EMP1"))) {
        state.SkipWithError("EMP1 does not open");
        return;
    }
    // Six days after the last Monday, the Sunday that closes the last week. For 20 weeks that is
    // 139 days after FirstMonday.
    const DateTime last = FirstMonday.addDays(7 * weeks - 1);
    qint64 rowsWritten = 0;
    std::vector<engine::AlignRow> rows;
    double seconds = 0;
    double secondSeconds = 0;
    qint64 firstRows = 0;
    try {
        bookDays(site, weeks);
        // Every audit record logged counts as one row written. The counter is reset between
        // passes.
        site.modules.auditLog().OnLogged = [&](UpdateKind, const QString&, const QString&, const QString&) { ++rowsWritten; };
        db::SiteTemplates templates(site.modules);
        const engine::OvertimeSchemes schemes = engine::LoadOvertimeSchemes(templates);
        engine::DayRecalcSiteData recalcSite(site.modules);
        engine::AlignFixServices services{site.modules, schemes, {}, &recalcSite, site.modules.currentUser};
        // The timing covers loading the grid, building the report and fixing each day. A Written
        // outcome adds 1 to written, any other outcome adds 0.
        const auto fixAll = [&](int& written) {
            QElapsedTimer timer;
            timer.start();
            const std::vector<engine::AlignTemplateDay> grid = engine::LoadTemplateGrid(site.modules);
            rows = engine::AlignReport(site.modules, grid, FirstMonday, last, std::nullopt, false, false);
            for (const engine::AlignRow& row : rows)
                written += engine::FixAlignDay(services, row, grid, {}, false).outcome == engine::AlignDayOutcome::Written;
            return double(std::max<qint64>(timer.nsecsElapsed(), 1)) / 1e9;
        };
        int fixed = 0;
        // Iterations(1) runs this once, so fixed holds one pass's count.
        for (auto _ : state)
            seconds = fixAll(fixed);
        // Every booked day must come back as Written, which is 600 days for 20 weeks.
        if (fixed != int(Staff.size()) * weeks * WorkingDays)
            throw std::runtime_error("not every day was fixed");
        // The first pass's audit count is kept before the reset, so the second pass counts from
        // zero.
        firstRows = rowsWritten;
        rowsWritten = 0;
        int again = 0;
        secondSeconds = fixAll(again);
        if (again != 0 || rowsWritten != 0)
            state.SkipWithError("the second fix over fixed days wrote rows");
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
        return;
    }
    // Runs after both passes. rows now holds the second pass's report, and its size is the day
    // count used by every rate below.
    const double limit = limitDaysPerSecond(site, rows);
    const double days = double(rows.size());
    state.counters["days"] = days;
    state.counters["days_per_s"] = days / seconds;
    state.counters["rows_written"] = double(firstRows);
    state.counters["second_pass_days_per_s"] = days / secondSeconds;
    state.counters["second_pass_rows_written"] = double(rowsWritten);
    state.counters["limit_days_per_s"] = limit;
    // How many times slower the fix is than plain statements. For example, a limit of 3000 days/s
    // against a fix at 600 days/s gives 5.
    state.counters["limit_ratio"] = limit / (days / seconds);
}
BENCHMARK(BM_AlignFix)->Arg(20)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace
