// How fast a synch-server pass books the client programs' queues: 2,000
// quick edits (TEmpClkIns) and 400 deletions (TEmpClkDel) of 200 employees
// in two employee databases. Each deletion removes an hours row with its
// audit record and queues its day; each quick edit becomes an event written
// through the engine in direct-insert mode with its day row, its audit
// records and its mark, one transaction each, and only then leaves the
// queue.
//
// The limit, measured in the same run on the same databases: per event its
// rows as plain prepared statements (the TempHrs row inserted, the day row
// updated; the deleted row deleted), committed every 50. limit_ratio says
// how many times slower than that the pass is. A second pass over the
// emptied queues books nothing.
#include "BenchEmployees.h"
#include "RawHoursInsert.h"
#include "app/ListModel.h"
#include "app/MainScheduler.h"
#include "db/Connections.h"
#include "db/EmployeeDatabases.h"
#include "engine/ClockingContext.h"
#include "engine/Templates.h"
#include "support/DbSite.h"
#include "synch/SiteSynchServer.h"

#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <benchmark/benchmark.h>
#include <stdexcept>

using namespace pendrel;
using namespace pendrel::testing;

namespace {

constexpr int Employees = 200;
constexpr int EditsPerEmployee = 10;
constexpr int DeletionsPerEmployee = 2;
constexpr int LimitCommitEvery = 50;
const DateTime FirstMonday = *DateTime::fromDate(2024, 3, 4);
const QString Template = QStringLiteral("37.5 hour week");

QString staffNo(int k) { return QStringLiteral("Q%1").arg(k, 4, 10, QChar(u'0')); }
int databaseOf(int k) { return k % 2; }
DateTime dayOf(int edit) { return FirstMonday.addDays(edit % 5 + 7 * (edit / 5)); }
QVariant timeValue(int minutes) { return DateTime::fromDays(minutes / 1440.0).toQDateTime(); }

void execOrThrow(QSqlQuery& query, const QVariantList& values = {})
{
    for (const QVariant& value : values)
        query.addBindValue(value);
    if (!query.exec())
        throw std::runtime_error(query.lastError().text().toStdString());
}

// Each employee's two weeks, and per deletion an hours row to delete.
void prepareEmployees(DbSite& site)
{
    for (int d = 0; d < 2; ++d) {
        if (!db::OpenEmployeeDatabase(site.modules, bench::BenchDatabases[d]))
            throw std::runtime_error("an employee database does not open");
        for (int k = d; k < Employees; k += 2) {
            for (int week = 0; week < 2; ++week)
                if (!engine::CreateWeek(site.modules, staffNo(k), Template, FirstMonday.addDays(7 * week)))
                    throw std::runtime_error("a week was not created");
        }
        bench::insertHoursRowsRaw(site.database(db::connection::Employee), Employees / 2 * DeletionsPerEmployee,
                                  800000, [&](int i) {
                                      const int k = d + 2 * (i / DeletionsPerEmployee);
                                      return bench::RawHoursRow{staffNo(k), FirstMonday, FirstMonday.addDays(i % 5)};
                                  });
    }
}

void queueEdits(DbSite& site)
{
    QSqlDatabase global = site.database(db::connection::GlobalWork);
    global.transaction();
    QSqlQuery insert(global);
    insert.prepare(QStringLiteral("insert into TEmpClkIns (STAFFNO, IKEY, DDATE, TTIMESTART, TTIMEEND, ACOSTAREA, "
                                  "LPROCESSED, ACOSTCODE, AJOBCODE, ADATABASE, APAIDBREAK) "
                                  "values (?, ?, ?, ?, ?, 'Production', 'False', 'CC', 'JOB', '', '')"));
    QSqlQuery remove(global);
    remove.prepare(QStringLiteral("insert into TEmpClkDel (STAFFNO, IKEY) values (?, ?)"));
    int key = 1;
    for (int k = 0; k < Employees; ++k) {
        for (int e = 0; e < EditsPerEmployee; ++e) {
            // Two events a day: a morning and an afternoon.
            const int start = e % 2 == 0 ? 8 * 60 : 13 * 60;
            execOrThrow(insert, {staffNo(k), key++, dayOf(e / 2).toQDateTime(), timeValue(start + k % 30),
                                 timeValue(start + 240)});
        }
        const int firstRow = 800000 + (k / 2) * DeletionsPerEmployee;
        for (int r = 0; r < DeletionsPerEmployee; ++r)
            execOrThrow(remove, {staffNo(k), firstRow + r});
    }
    global.commit();
}

// The limit: per event a TempHrs row inserted and its day row updated, per
// deletion a row deleted, by prepared statements, committed every 50.
double limitEventsPerSecond(DbSite& site)
{
    QElapsedTimer timer;
    timer.start();
    int key = 900000;
    for (int d = 0; d < 2; ++d) {
        if (!db::OpenEmployeeDatabase(site.modules, bench::BenchDatabases[d]))
            throw std::runtime_error("an employee database does not open");
        QSqlDatabase db = site.database(db::connection::Employee);
        db.transaction();
        QSqlQuery insert(db), day(db), remove(db);
        insert.prepare(QStringLiteral(
            "INSERT INTO TEMPHRS (STAFFNO, IKEY, DWEEKDATE, DEVENT, ADAYOFWEEK, TEVENTTIMESTART, TEVENTTIMEEND, "
            "IEVENTMINS, LPAID, LBREAK, AEVENT, IAREA, ICODE, IJOBCODE) VALUES (?,?,?,?,?,?,?,240,'True','FALSE','',"
            "'Production','CC','JOB')"));
        day.prepare(QStringLiteral("update TTPLWEEK set IACTUALHOURS = IACTUALHOURS + 240, TSTART = ?, TEND = ? "
                                   "where STAFFNO = ? and DWEEKDATE = ? and DDAYOFWEEK = ?"));
        remove.prepare(QStringLiteral("delete from TEMPHRS where STAFFNO = ? and IKEY = ?"));
        int done = 0;
        const auto step = [&] {
            if (++done % LimitCommitEvery == 0) {
                db.commit();
                db.transaction();
            }
        };
        for (int k = d; k < Employees; k += 2) {
            const int firstRow = 800000 + (k / 2) * DeletionsPerEmployee;
            for (int r = 0; r < DeletionsPerEmployee; ++r) {
                execOrThrow(remove, {staffNo(k), firstRow + r});
                step();
            }
            for (int e = 0; e < EditsPerEmployee; ++e) {
                const int start = (e % 2 == 0 ? 8 * 60 : 13 * 60) + k % 30;
                const DateTime date = dayOf(e / 2);
                const DateTime weekDate = FirstMonday.addDays(7 * ((e / 2) / 5));
                execOrThrow(insert, {staffNo(k), key++, weekDate.toQDateTime(), date.toQDateTime(),
                                     date.weekdayNameUpper(), timeValue(start), timeValue(start + 240)});
                execOrThrow(day, {timeValue(start), timeValue(start + 240), staffNo(k), weekDate.toQDateTime(),
                                  date.toQDateTime()});
                step();
            }
        }
        db.commit();
    }
    return Employees * (EditsPerEmployee + DeletionsPerEmployee) / (double(std::max<qint64>(timer.nsecsElapsed(), 1)) / 1e9);
}

void BM_SynchServerPass(benchmark::State& state)
{
    DbSite site(true);
    site.modules.currentUser = QStringLiteral("Pendrel");
    ListModel history(ListModel::historyColumns()), synchList(ListModel::synchColumns()),
        clockings(ListModel::clockingsColumns());
    engine::ClockingContext context{site.modules, history, synchList};
    RunFlags flags;
    synch::SiteSynchServerHost host(context, &clockings);
    synch::SynchServer server(host, flags, site.clock, site.pump);
    double seconds = 0;
    double secondSeconds = 0;
    try {
        bench::addBenchEmployees(site, Employees, staffNo, databaseOf);
        prepareEmployees(site);
        queueEdits(site);
        for (auto _ : state) {
            QElapsedTimer timer;
            timer.start();
            server.pass();
            seconds = double(std::max<qint64>(timer.nsecsElapsed(), 1)) / 1e9;
        }
        if (site.scalar(db::connection::GlobalWork, QStringLiteral("select count(*) from TEmpClkIns")).toInt() != 0 ||
            site.scalar(db::connection::GlobalWork, QStringLiteral("select count(*) from TEmpClkDel")).toInt() != 0)
            throw std::runtime_error("the pass left rows queued: " + server.logText().left(400).toStdString());
        if (server.eventsHistory.size() != Employees * EditsPerEmployee)
            throw std::runtime_error("not every event was booked: " + server.logText().left(400).toStdString());
        const qsizetype booked = server.eventsHistory.size();
        QElapsedTimer timer;
        timer.start();
        server.pass();
        secondSeconds = double(std::max<qint64>(timer.nsecsElapsed(), 1)) / 1e9;
        if (server.eventsHistory.size() != booked)
            throw std::runtime_error("the second pass booked events");
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
        return;
    }
    const double items = Employees * (EditsPerEmployee + DeletionsPerEmployee);
    const double limit = limitEventsPerSecond(site);
    state.counters["events"] = items;
    state.counters["events_per_s"] = items / seconds;
    state.counters["second_pass_s"] = secondSeconds;
    state.counters["limit_events_per_s"] = limit;
    state.counters["limit_ratio"] = limit / (items / seconds);
}
BENCHMARK(BM_SynchServerPass)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace
