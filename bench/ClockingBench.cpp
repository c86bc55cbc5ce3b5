// How fast clocking pairs become hours: WriteFromClockToEmpHrsWithOut for
// 10,000 IN/OUT pairs of 500 employees over four weeks in one embedded
// employee database (each employee's week created by its first pair), and for
// a week of pairs with a list lunch break cut out of each. Next to it, as the
// limit, measured in the same run on the same database: plain prepared
// inserts of TempHrs rows in one transaction; the limit in pairs per second
// is that rate divided by the rows a pair writes, and limit_ratio says how
// far below it the engine books.
//
// Every pair is one booking: its rows are read inside its transaction and
// written with their audit records. An import run books 500 pairs in
// batches of BookingBatch::DefaultBookingsPerCommit bookings per commit, each
// booking in a savepoint; the site's lookups (pay codes, areas, day
// templates) are read once per run, and the Synch and History lists are
// emptied after it, as the synch-list run at the end of each clock import
// would.
#include "app/ListModel.h"
#include "db/Connections.h"
#include "db/EmployeeDatabases.h"
#include "engine/ClockingToHours.h"
#include "engine/EventWriter.h"
#include "RawHoursInsert.h"
#include "support/DbSite.h"

#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <benchmark/benchmark.h>
#include <memory>
#include <stdexcept>

using namespace pendrel;
using namespace pendrel::testing;

namespace {

constexpr int Employees = 500;
constexpr int Weeks = 4;
constexpr int WorkingDays = 5;
constexpr int Pairs = Employees * Weeks * WorkingDays; // 10,000
constexpr int PairsPerImportRun = 500;
const DateTime FirstMonday = *DateTime::fromDate(2024, 3, 4);
const QString Template = QStringLiteral("37.5 hour week");

QString staffNo(int i) { return QStringLiteral("B%1").arg(i, 4, 10, QChar(u'0')); }

void execOrThrow(QSqlQuery& query)
{
    if (!query.exec())
        throw std::runtime_error(query.lastError().text().toStdString());
}

// The 500 employees: master and tweektpl rows in the employee database and
// their t_hrLnk rows in the personnel database, one transaction each.
void addEmployees(DbSite& site)
{
    QSqlDatabase employees = site.database(db::connection::Employee);
    employees.transaction();
    QSqlQuery master(employees);
    master.prepare(QStringLiteral("INSERT INTO MASTER (STAFFNO, IKEY, FORENAMES, SURNAME, DEPARTMENT, JOBTITLE) "
                                  "VALUES (?, ?, ?, ?, ?, ?)"));
    QSqlQuery assignment(employees);
    assignment.prepare(QStringLiteral("INSERT INTO TWEEKTPL (STAFFNO, ATEMPLATE, AOVERTIME) VALUES (?, ?, ?)"));
    for (int i = 1; i <= Employees; ++i) {
        for (const QVariant& v : {QVariant(staffNo(i)), QVariant(50000 + i), QVariant(QStringLiteral("Bench")),
                                  QVariant(staffNo(i)), QVariant(QStringLiteral("Production")),
                                  QVariant(QStringLiteral("Machine Operator"))})
            master.addBindValue(v);
        execOrThrow(master);
        for (const QVariant& v : {QVariant(staffNo(i)), QVariant(Template), QVariant(QStringLiteral("Standard"))})
            assignment.addBindValue(v);
        execOrThrow(assignment);
    }
    employees.commit();

    QSqlDatabase personnel = site.database(db::connection::Personnel);
    personnel.transaction();
    QSqlQuery link(personnel);
    link.prepare(QStringLiteral("INSERT INTO T_HRLNK (STAFFNO, ADATABASE, AFORENAMES, ASURNAME, ANAME) VALUES (?, ?, ?, ?, ?)"));
    for (int i = 1; i <= Employees; ++i) {
        for (const QVariant& v : {QVariant(staffNo(i)), QVariant(QStringLiteral("EMP1")), QVariant(QStringLiteral("Bench")),
                                  QVariant(staffNo(i)), QVariant(QStringLiteral("Bench ") + staffNo(i))})
            link.addBindValue(v);
        execOrThrow(link);
    }
    personnel.commit();
}

int count(DbSite& site, const QString& connection, const QString& sql)
{
    return site.scalar(connection, sql).toInt();
}

void bookPairs(benchmark::State& state, int weeks, bool lunchBreak,
               int bookingsPerCommit = engine::BookingBatch::DefaultBookingsPerCommit)
{
    const int pairs = Employees * weeks * WorkingDays;
    DbSite site(true);
    if (!db::OpenEmployeeDatabase(site.modules, QStringLiteral("EMP1"))) {
        state.SkipWithError("EMP1 does not open");
        return;
    }
    addEmployees(site);

    ListModel history(ListModel::historyColumns());
    ListModel synchList(ListModel::synchColumns());
    engine::ClockingContext context{site.modules, history, synchList};
    engine::BreakSettings breaks;
    if (lunchBreak) {
        breaks.breakList.append({QStringLiteral("ALL"), QStringLiteral("ALL"), QStringLiteral("12:30"),
                                 QStringLiteral("13:00"), QStringLiteral("FALSE"), QStringLiteral("Lunch"),
                                 QStringLiteral("Break"), QString(), QString()});
    }
    // The limit, measured on the same database before the bookings.
    constexpr int RawRows = 10000;
    QElapsedTimer rawTimer;
    rawTimer.start();
    bench::insertHoursRowsRaw(site.database(db::connection::Employee), RawRows, 900000, [](int i) {
        return bench::RawHoursRow{staffNo(1 + i % Employees), FirstMonday, FirstMonday.addDays(i % 28)};
    });
    const double rawRowsPerSecond = RawRows / (double(std::max<qint64>(rawTimer.nsecsElapsed(), 1)) / 1e9);
    site.exec(db::connection::Employee, QStringLiteral("delete from TEMPHRS"));

    qint64 rowsWritten = 0;
    site.modules.auditLog().OnLogged = [&](UpdateKind, const QString&, const QString&, const QString&) { ++rowsWritten; };

    QElapsedTimer bookingTimer;
    for (auto _ : state) {
        bookingTimer.start();
        int booked = 0;
        auto job = std::make_unique<engine::JobScope>(context);
        auto batch = std::make_unique<engine::BookingBatch>(context, bookingsPerCommit);
        for (int week = 0; week < weeks; ++week) {
            for (int weekday = 0; weekday < WorkingDays; ++weekday) {
                const DateTime date = FirstMonday.addDays(7 * week + weekday);
                // The clock's day: every employee's pair, IN around 08:00-08:29, OUT around 17:00-17:29.
                for (int i = 1; i <= Employees; ++i) {
                    engine::ClockingPair pair;
                    pair.employee = staffNo(i);
                    pair.breaks = breaks;
                    const int shift = (i + 7 * weekday + 3 * week) % 30;
                    engine::SetPairTimes(pair, date + (8 * 60 + shift) / 1440.0, date + (17 * 60 + 29 - shift) / 1440.0);
                    engine::WriteFromClockToEmpHrsWithOut(context, pair);
                    if (++booked % PairsPerImportRun == 0) {
                        batch.reset();
                        synchList.clear();
                        history.clear();
                        job.reset();
                        job = std::make_unique<engine::JobScope>(context);
                        batch = std::make_unique<engine::BookingBatch>(context, bookingsPerCommit);
                    }
                }
            }
        }
        batch.reset();
    }
    const double seconds = double(std::max<qint64>(bookingTimer.nsecsElapsed(), 1)) / 1e9;

    const int hoursRows = count(site, db::connection::Employee, QStringLiteral("select count(*) from TEMPHRS"));
    const int failures = count(site, db::connection::Central, QStringLiteral("select count(*) from ACTITEMS"));
    if (hoursRows != pairs * (lunchBreak ? 3 : 1) || failures != 0)
        state.SkipWithError("the pairs were not all booked");
    state.counters["pairs"] = pairs;
    state.counters["hours_rows"] = hoursRows;
    state.counters["rows_written"] = double(rowsWritten);
    state.counters["pairs_per_s"] = benchmark::Counter(double(pairs), benchmark::Counter::kIsRate);
    state.counters["hours_rows_per_s"] = benchmark::Counter(double(hoursRows), benchmark::Counter::kIsRate);
    state.counters["rows_written_per_s"] = benchmark::Counter(double(rowsWritten), benchmark::Counter::kIsRate);
    // The limit of the same run: raw rows per second over the rows a pair writes.
    const double pairsPerSecond = pairs / seconds;
    const double limitPairsPerSecond = rawRowsPerSecond / (double(rowsWritten) / pairs);
    state.counters["raw_rows_per_s"] = rawRowsPerSecond;
    state.counters["limit_pairs_per_s"] = limitPairsPerSecond;
    state.counters["limit_ratio"] = limitPairsPerSecond / pairsPerSecond;
    state.counters["bookings_per_commit"] = bookingsPerCommit;
}

void BM_BookClockingPairs(benchmark::State& state) { bookPairs(state, Weeks, false); }
BENCHMARK(BM_BookClockingPairs)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// One week (2,500 pairs), each pair cut into work, lunch, work: three events.
void BM_BookClockingPairsWithLunchBreak(benchmark::State& state) { bookPairs(state, 1, true); }
BENCHMARK(BM_BookClockingPairsWithLunchBreak)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// One week of pairs (2,500) at other numbers of bookings per commit: what
// grouping bookings buys.
void BM_BookClockingPairsPerCommit(benchmark::State& state) { bookPairs(state, 1, false, int(state.range(0))); }
BENCHMARK(BM_BookClockingPairsPerCommit)->Arg(1)->Arg(10)->Arg(50)->Arg(200)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// The limit: as many TempHrs rows as the pairs write, inserted by one prepared
// statement in one transaction (no keys, no day rows, no audit records).
void BM_RawTempHrsInsert(benchmark::State& state)
{
    const int rows = int(state.range(0));
    DbSite site(true);
    db::OpenEmployeeDatabase(site.modules, QStringLiteral("EMP1"));
    for (auto _ : state) {
        state.PauseTiming();
        site.exec(db::connection::Employee, QStringLiteral("delete from TEMPHRS"));
        state.ResumeTiming();
        bench::insertHoursRowsRaw(site.database(db::connection::Employee), rows, 100000, [](int i) {
            const DateTime date = FirstMonday.addDays(i % 28);
            return bench::RawHoursRow{staffNo(1 + i % Employees), FirstMonday, date};
        });
    }
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_RawTempHrsInsert)->Arg(Pairs)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
