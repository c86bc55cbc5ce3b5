// 5,000 attendance records from a simulated Anviz unit on 127.0.0.1 into the
// login queue (CONTROLLER_LOGIN_INFO), end to end: connect, kqnewdata, the
// dated copy flushed to disk, the look-ups, one transaction for the rows and
// the copy's mark, the log lines. The link's waits are scaled to 1/50 (the
// 500 ms first wait becomes 10 ms), so the rate shows the import's own work,
// not the units' pace. Next to it, in the same run, the limit: the same rows
// inserted by one prepared statement in one transaction.
#include "anviz/AnvizImport.h"
#include "app/EventPump.h"
#include "db/AnvizTables.h"
#include "db/Connections.h"
#include "support/DbSite.h"
#include "unitsim/AnvizSimulator.h"

#include <QElapsedTimer>
#include <QSqlQuery>
#include <benchmark/benchmark.h>
#include <stdexcept>

using namespace pendrel;
using namespace pendrel::testing;

namespace {

constexpr int AnvizRecords = 5'000;

double plainAnvizInsertSeconds(DbSite& site, const QList<anviz::AnvizClocking>& clockings)
{
    QSqlDatabase db = site.database(db::connection::GlobalWork);
    QElapsedTimer timer;
    timer.start();
    db.transaction();
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral(
        "insert into CONTROLLER_LOGIN_INFO (LOGIN_NUM, EMP_NUM, CONTROLLER_NUM, PIN_NUM, PIN_REQUIRED, ACCESS_GRANTED, "
        "CONTROLLER_TYPE, VALIDATED, CONTROLLER_TS, SERVER_TS, TIME_USER, READER_SIDE, SPRVISOR_NUM, AREA_CODE) "
        "values (?, ?, ?, 'xxxx', 0, ?, 1, 1, ?, ?, ?, '0', '', '')"));
    int key = 1;
    for (const anviz::AnvizClocking& c : clockings) {
        const QVariant at = c.at.toQDateTime();
        for (const QVariant& v : {QVariant(key++), QVariant(c.staffNo.rightJustified(8, u'0')), QVariant(c.unit),
                                  QVariant(c.flags.access ? 1 : 0), at, at, QVariant(c.flags.time ? 1 : 0)})
            insert.addBindValue(v);
        if (!insert.exec())
            throw std::runtime_error("plain insert failed");
    }
    db.commit();
    return double(timer.nsecsElapsed()) / 1e9;
}

void BM_ImportAnvizTimes(benchmark::State& state)
{
    DbSite site;
    db::EnsureAnvizTables(site.modules);
    unitsim::AnvizSimulator sim;
    const quint16 port = sim.start().value();
    sim.generate(200, 0, AnvizRecords, 7);
    const unitsim::AnvizUnitData data = sim.data();
    site.exec(db::connection::GlobalWork,
              "insert into AnvizUnits (Clockid, AIpAddress, APort, offline, AName) values (20001, '127.0.0.1', '5010', 'FALSE', 'Bench')");
    for (int i = 0; i < 200; ++i) {
        const QString staffNo = QStringLiteral("B%1").arg(i);
        site.exec(db::connection::GlobalWork, "insert into fpAnviz (staffno, aID) values (?, ?)",
                  {staffNo, QString::number(1001 + i)});
        site.exec(db::connection::GlobalWork, "insert into fpAnzSec (Clockid, staffno, aSecurity) values (20001, ?, 'Time & Access')",
                  {staffNo});
    }
    site.clock.set(DateTime::fromDateAndTime(2026, 1, 1, 12, 0).value());
    QtEventPump pump;
    anviz::AnvizImport import(site.modules, site.paths(), site.clock, pump, site.messages,
                              anviz::LinkTimings().scaled(0.02), port);
    const QList<db::AnvizUnitRow> units = db::ReadAnvizUnits(site.modules);

    double seconds = 0, plain = 0;
    for (auto _ : state) {
        state.PauseTiming();
        sim.setData(data);
        site.exec(db::connection::GlobalWork, "delete from CONTROLLER_LOGIN_INFO");
        site.messages.clear();
        site.clock.set(site.clock.now().addMinutes(1)); // a copy of its own each round
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        const anviz::AnvizImportReport report = import.ImportAnvizTimes(units);
        seconds += double(timer.nsecsElapsed()) / 1e9;
        state.PauseTiming();
        if (report.booked.size() != AnvizRecords)
            throw std::runtime_error("the unit's records were not all booked");
        site.exec(db::connection::GlobalWork, "delete from CONTROLLER_LOGIN_INFO");
        plain += plainAnvizInsertSeconds(site, report.booked);
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    state.SetLabel("link waits scaled to 1/50 (first wait 10 ms, not 500 ms)");
    state.counters["records"] = AnvizRecords;
    state.counters["records_per_s"] = AnvizRecords * n / seconds;
    state.counters["plain_insert_rows_per_s"] = AnvizRecords * n / plain;
    state.counters["plain_ratio"] = seconds / plain;
}
BENCHMARK(BM_ImportAnvizTimes)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace
