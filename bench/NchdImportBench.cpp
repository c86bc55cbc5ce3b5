// The NCHD web import over 100 queued four-week periods of 100 doctors in
// two employee databases: each working day 09:00-17:00 and on call 20:00-24:00,
// so about 330 events a period, each period one employee-database
// transaction with its audit records, its weeks and its days queued.
//
// In the same run, the limit: the same events as plain prepared deletes
// (one per day) and inserts, one transaction per period, with nothing read,
// no key taken and no audit record. limit_ratio is the import's time over
// the limit's.
#include "BenchEmployees.h"
#include "app/ListModel.h"
#include "db/Connections.h"
#include "db/EmployeeDatabases.h"
#include "engine/ClockingContext.h"
#include "engine/NchdImport.h"
#include "support/DbSite.h"

#include <QElapsedTimer>
#include <QSqlQuery>
#include <benchmark/benchmark.h>
#include <stdexcept>

using namespace pendrel;
using namespace pendrel::testing;

namespace {

// One queued period per doctor, so the periods counter equals this; staff numbers run 400000 to
// 400099.
constexpr int Doctors = 100;
// The weekday test in cellOf counts from this day, so days 0 to 4 of each week are the weekdays
// only while Start is the first of them.
const DateTime Start = *DateTime::fromDate(2026, 1, 5); // a Monday

// k = 7 gives "400007"; plainWrites relies on every bench staff number comparing as text at or
// above '400000'.
QString staffNo(int k) { return QString::number(400000 + k); }
// Even doctors go to database 0 and odd doctors to database 1, so each of the two holds 50.
int databaseOf(int k) { return k % 2; }
// Clamped to at least one nanosecond, so the rates and ratios that divide by it never divide by
// zero.
double secondsSince(const QElapsedTimer& timer) { return double(std::max<qint64>(timer.nsecsElapsed(), 1)) / 1e9; }

// Worked 09:00-17:00 on weekdays, on call 20:00-24:00 every day.
QString cellOf(int day, int hour)
{
    // On-call hours 20 to 23 are marked on every day, weekends included; for example, day 5 hour
    // 21 gives "XO" but day 5 hour 10 gives an empty cell.
    if (hour >= 20)
        return QStringLiteral("XO");
    return day % 7 < 5 && hour >= 9 && hour < 17 ? QStringLiteral("X") : QString();
}

void queueRotas(DbSite& site)
{
    // Clears the queue so that only this run's periods are imported; the check after the import
    // expects the table empty again.
    site.exec(db::connection::Web, QStringLiteral("delete from NCHDWORK"));
    QSqlDatabase web = site.database(db::connection::Web);
    // All 100 queue rows and 2,800 hour rows go in under this one transaction, committed at the
    // end.
    web.transaction();
    QSqlQuery queue(web), row(web);
    // One queue row per doctor, dated Start, with L5WEEK false.
    queue.prepare(QStringLiteral("insert into NCHDWORK (STAFFNO, DDATE, L5WEEK) values (?, ?, false)"));
    QString columns, marks;
    // The loop builds ", A0, …, A23" and 24 ", ?" markers; substituted into %1 and %2 below, they
    // give the insert a fixed IONCALL of 4 followed by one bound cell per hour.
    for (int hour = 0; hour < 24; ++hour) {
        columns += QStringLiteral(", A%1").arg(hour);
        marks += QStringLiteral(", ?");
    }
    row.prepare(QStringLiteral("insert into NCHDHRS (STAFFNO, DDATE, IONCALL%1) values (?, ?, 4%2)").arg(columns, marks));
    for (int k = 0; k < Doctors; ++k) {
        queue.addBindValue(staffNo(k));
        queue.addBindValue(Start.toQDateTime());
        bench::runOrThrow(queue);
        // 28 days are four weeks from Start, one hour row per day.
        for (int day = 0; day < 28; ++day) {
            row.addBindValue(staffNo(k));
            row.addBindValue(Start.addDays(day).toQDateTime());
            // Binding order must match A0 to A23 after STAFFNO and DDATE.
            for (int hour = 0; hour < 24; ++hour)
                row.addBindValue(cellOf(day, hour));
            bench::runOrThrow(row);
        }
    }
    web.commit();
}

// The limit over the events the import wrote: per period, a delete per
// day and an insert per event, one transaction.
double plainWrites(DbSite& site, int& events)
{
    // Restarted for each database after its read, so only the deletes and inserts are timed.
    QElapsedTimer timer;
    double seconds = 0;
    for (int d = 0; d < 2; ++d) {
        // Switches the Employee connection to bench database d before it is read.
        db::OpenEmployeeDatabase(site.modules, bench::BenchDatabases[d]);
        QSqlDatabase db = site.database(db::connection::Employee);
        QSqlQuery read(db);
        // Ordering by staff and DEVENT keeps each doctor's rows, one period, together and each
        // day's events adjacent, which the delete-once-per-day logic below needs.
        read.exec(QStringLiteral("select STAFFNO, DWEEKDATE, DEVENT, ADAYOFWEEK, TEVENTTIMESTART, TEVENTTIMEEND, "
                                 "IEVENTMINS, AEVENT, APAYCODE, LBREAK, LHOLIDAY from TEMPHRS where STAFFNO >= '400000' "
                                 "order by STAFFNO, DEVENT"));
        QList<QVariantList> rows;
        while (read.next()) {
            QVariantList values;
            for (int i = 0; i < 11; ++i)
                values << read.value(i);
            rows << values;
        }
        // Releases the result set before the same connection writes.
        read.finish();
        // Adds to the caller's count across both databases.
        events += int(rows.size());
        timer.start();
        QSqlQuery remove(db), insert(db);
        remove.prepare(QStringLiteral("delete from TEMPHRS where STAFFNO = ? and DEVENT = ?"));
        insert.prepare(QStringLiteral("insert into TEMPHRS (STAFFNO, IKEY, DWEEKDATE, DEVENT, ADAYOFWEEK, "
                                      "TEVENTTIMESTART, TEVENTTIMEEND, IEVENTMINS, AEVENT, APAYCODE, LBREAK, LHOLIDAY, "
                                      "LPAID) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'TRUE')"));
        QString staff;
        QVariant lastDay;
        // Keys restart at 900000001 for each database, through the pre-increment below.
        int key = 900000000;
        for (const QVariantList& row : rows) {
            // A new staff number starts a new period: the previous one's transaction is committed
            // and a fresh one begun.
            if (row[0].toString() != staff) {
                if (!staff.isEmpty())
                    db.commit();
                db.transaction();
                staff = row[0].toString();
                // Cleared so the first event of each period always triggers its delete.
                lastDay = QVariant();
            }
            // One delete per distinct DEVENT value: three events on one day give one delete and
            // three inserts.
            if (row[2] != lastDay) {
                remove.addBindValue(row[0]);
                remove.addBindValue(row[2]);
                bench::runOrThrow(remove);
                lastDay = row[2];
            }
            insert.addBindValue(row[0]);
            insert.addBindValue(++key);
            // Columns 1 to 10 follow STAFFNO and IKEY in the insert's column order; LPAID is
            // always 'TRUE'.
            for (int i = 1; i < 11; ++i)
                insert.addBindValue(row[i]);
            bench::runOrThrow(insert);
        }
        // Commits the last period; with no rows read, no transaction was opened.
        if (!staff.isEmpty())
            db.commit();
        seconds += secondsSince(timer);
    }
    return seconds;
}

void BM_NchdWebImport(benchmark::State& state)
{
    for (auto _ : state) {
        // Building the site, employees, web connection and queue is kept out of the benchmark's
        // timing.
        state.PauseTiming();
        DbSite site{true};
        site.modules.currentUser = QStringLiteral("bench");
        bench::addBenchEmployees(site, Doctors, staffNo, databaseOf);
        // The web connection must be configured before queueRotas writes through it.
        site.modules.connections().configure(db::connection::Web, db::ConnectionSettings(site.paths()).web());
        queueRotas(site);
        ListModel history{ListModel::historyColumns()};
        ListModel synch{ListModel::synchColumns()};
        engine::ClockingContext context{site.modules, history, synch};
        engine::nchd::NchdWebImport import(context);
        state.ResumeTiming();

        QElapsedTimer timer;
        timer.start();
        import.run();
        const double seconds = secondsSince(timer);

        state.PauseTiming();
        // Any queue row left means a period was not imported, and the run fails instead of
        // reporting.
        if (site.scalar(db::connection::Web, QStringLiteral("select count(*) from NCHDWORK")).toInt() != 0)
            throw std::runtime_error("a period of the bench was not imported");
        int events = 0;
        // Runs on the rows the import just wrote, while timing is paused.
        const double plain = plainWrites(site, events);
        state.counters["periods"] = Doctors;
        state.counters["events"] = events;
        state.counters["events_per_s"] = events / seconds;
        state.counters["limit_per_s"] = events / plain;
        // For example, an import of 6 s against a limit of 2 s gives 3.
        state.counters["limit_ratio"] = seconds / plain;
        state.ResumeTiming();
    }
}

} // namespace

// A single iteration, since each one builds a whole site.
BENCHMARK(BM_NchdWebImport)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
