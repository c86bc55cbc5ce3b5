// How fast changes reach an embedded database: ApplyAndLog (one statement and
// one audit record per row, in one transaction), NextSystemNumber (one
// committed update per key), and, as the limit to compare with, a plain
// prepared insert of the same rows in one transaction.
#include "db/Connections.h"
#include "db/Dataset.h"
#include "db/EmployeeDatabases.h"
#include "db/Queries.h"
#include "RawHoursInsert.h"
#include "support/DbSite.h"

#include <QSqlQuery>
#include <benchmark/benchmark.h>

using namespace pendrel;
using namespace pendrel::db;
using namespace pendrel::testing;

namespace {

constexpr int Rows = 1000;
const DateTime WeekDate = *DateTime::fromDate(2024, 3, 4);

void clearHours(DbSite& site) { site.exec(connection::Employee, QStringLiteral("delete from TEMPHRS")); }

// Every row is the same employee's Tuesday, so rows differ only in IKEY; IEVENTMINS matches the
// times set here, since 08:58 to 17:31 is 8 h 33 min, or 513 minutes.
void fillHoursRow(Dataset& d, int row, int key)
{
    d.setValue(row, QStringLiteral("STAFFNO"), QStringLiteral("1001"));
    d.setValue(row, QStringLiteral("IKEY"), key);
    d.setValue(row, QStringLiteral("DWEEKDATE"), QVariant::fromValue(WeekDate));
    d.setValue(row, QStringLiteral("DEVENT"), QVariant::fromValue(WeekDate.addDays(1)));
    d.setValue(row, QStringLiteral("ADAYOFWEEK"), QStringLiteral("TUESDAY"));
    d.setValue(row, QStringLiteral("TEVENTTIMESTART"), QVariant::fromValue(*DateTime::fromTime(8, 58)));
    d.setValue(row, QStringLiteral("TEVENTTIMEEND"), QVariant::fromValue(*DateTime::fromTime(17, 31)));
    d.setValue(row, QStringLiteral("IEVENTMINS"), 513);
    d.setValue(row, QStringLiteral("LPAID"), QStringLiteral("TRUE"));
    d.setValue(row, QStringLiteral("LBREAK"), QStringLiteral("FALSE"));
    d.setValue(row, QStringLiteral("AEVENT"), QStringLiteral("Work"));
}

// Only the ApplyAndLog call is timed: clearing TEMPHRS, opening the day query and appending and
// posting the rows all run while timing is paused.
void BM_ApplyAndLog_InsertedRows(benchmark::State& state)
{
    DbSite site(true);
    OpenEmployeeDatabase(site.modules, QStringLiteral("EMP1"));
    // The key keeps rising across iterations, so no IKEY is used twice even though the table is
    // emptied before each iteration.
    int key = 100000;
    for (auto _ : state) {
        state.PauseTiming();
        clearHours(site);
        Dataset day = queries::qryEmpDay(site.modules);
        day.open({{QStringLiteral("EmpNo"), QStringLiteral("1001")},
                  {QStringLiteral("devent"), QVariant::fromValue(WeekDate)},
                  {QStringLiteral("adayofweek"), QStringLiteral("TUESDAY")}});
        for (int i = 0; i < Rows; ++i) {
            const int row = day.appendRow();
            fillHoursRow(day, row, ++key);
            day.post(row);
        }
        state.ResumeTiming();
        // A single call applies all posted rows of the dataset, so the measured time covers the
        // whole batch of Rows.
        site.modules.ApplyAndLog(connection::Employee, {&day});
    }
    // Items per second then compare directly with BM_PlainBatchedInsert, which inserts the same
    // number of rows per iteration.
    state.SetItemsProcessed(state.iterations() * Rows);
}
BENCHMARK(BM_ApplyAndLog_InsertedRows)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_PlainBatchedInsert(benchmark::State& state)
{
    DbSite site(true);
    OpenEmployeeDatabase(site.modules, QStringLiteral("EMP1"));
    int key = 100000;
    for (auto _ : state) {
        state.PauseTiming();
        clearHours(site);
        state.ResumeTiming();
        // The lambda ignores its index, so every raw row has the same employee, week date and
        // event day, like the dataset rows above.
        bench::insertHoursRowsRaw(site.database(connection::Employee), Rows, key, [](int) {
            return bench::RawHoursRow{QStringLiteral("1001"), WeekDate, WeekDate.addDays(1)};
        });
        // The start key passed in advances by Rows each iteration, so the next batch starts after
        // the keys the last one was given.
        key += Rows;
    }
    state.SetItemsProcessed(state.iterations() * Rows);
}
BENCHMARK(BM_PlainBatchedInsert)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_NextSystemNumber(benchmark::State& state)
{
    DbSite site;
    // Each iteration draws one number, and DoNotOptimize keeps the call from being dropped as
    // unused.
    for (auto _ : state)
        benchmark::DoNotOptimize(site.modules.NextSystemNumber());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NextSystemNumber)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

} // namespace
