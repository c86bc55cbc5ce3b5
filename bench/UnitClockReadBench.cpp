// 100,000 records from a simulated ZK unit on 127.0.0.1 into the login queue
// (CONTROLLER_LOGIN_INFO), end to end: connect, lock, bulk read, one row per
// record with its message-log lines, one transaction for the unit's rows
// and its read mark, erase, disconnect. Next to it, in the same run, the
// limit: the same rows inserted by one prepared statement in one
// transaction, with no keys taken and nothing else done.
#include "app/EventPump.h"
#include "app/MainScheduler.h"
#include "db/Connections.h"
#include "support/DbSite.h"
#include "unitsim/ZkSimulator.h"
#include "zk/UnitClockReader.h"

#include <QElapsedTimer>
#include <QSqlQuery>
#include <benchmark/benchmark.h>
#include <stdexcept>

using namespace pendrel;
using namespace pendrel::testing;

namespace {

// Each read must report exactly this many rows for its one unit, and the check after the read
// compares against it.
constexpr int Records = 100'000;

// Creates BioUnits and IndianUnits in the global work database only when they are missing, so an
// existing table keeps its rows; the benchmark then adds the simulated unit's row to BioUnits.
void prepareUnitTables(DbSite& site)
{
    QSqlDatabase global = site.database(db::connection::GlobalWork);
    // Compared without regard to case, because the table is created as BioUnits but looked for as
    // BIOUNITS.
    if (!global.tables().contains("BIOUNITS", Qt::CaseInsensitive))
        site.exec(db::connection::GlobalWork,
                  "CREATE TABLE BioUnits ( CLOCKID INTEGER,AIPADDRESS VARCHAR(20),APORT VARCHAR(10),"
                  "ANAME VARCHAR(10),ONLINE VARCHAR(10), alevel varchar(100), ix integer, iy integer, aType varchar(30))");
    if (!global.tables().contains("INDIANUNITS", Qt::CaseInsensitive))
        site.exec(db::connection::GlobalWork,
                  "create table IndianUnits (  Clockid integer, AIpAddress varchar(20), APort varchar(10))");
}

// The rows inserted plainly; seconds taken.
double plainInsertSeconds(DbSite& site, const QList<db::ControllerLoginRow>& rows)
{
    // The timer starts before the transaction begins, so the measured seconds include the begin
    // and the commit.
    QSqlDatabase db = site.database(db::connection::GlobalWork);
    QElapsedTimer timer;
    timer.start();
    db.transaction();
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral(
        "insert into CONTROLLER_LOGIN_INFO (LOGIN_NUM, EMP_NUM, CONTROLLER_NUM, PIN_NUM, PIN_REQUIRED, ACCESS_GRANTED, "
        "CONTROLLER_TYPE, VALIDATED, CONTROLLER_TS, SERVER_TS, TIME_USER, READER_SIDE, SPRVISOR_NUM, AREA_CODE) "
        "values (?, ?, ?, ?, 0, ?, ?, 1, ?, ?, ?, ?, ?, ?)"));
    // Login numbers count up from 1 on each call and take no key from the site, which is why the
    // queue is emptied before every call.
    int key = 1;
    for (const db::ControllerLoginRow& r : rows) {
        // The record's controller time is bound twice, as both CONTROLLER_TS and SERVER_TS.
        const QVariant at = r.controllerTs.toQDateTime();
        // These twelve values must follow the order of the statement's twelve placeholders,
        // because PIN_REQUIRED and VALIDATED are written into the SQL as constants.
        for (const QVariant& v : {QVariant(key++), QVariant(r.empNum), QVariant(r.controllerNum), QVariant(r.pinNum),
                                  QVariant(r.accessGranted), QVariant(r.controllerType), at, at, QVariant(r.timeUser),
                                  QVariant(r.readerSide), QVariant(r.supervisorNum), QVariant(r.areaCode)})
            insert.addBindValue(v);
        if (!insert.exec())
            throw std::runtime_error("plain insert failed");
    }
    db.commit();
    return double(timer.nsecsElapsed()) / 1e9;
}

void BM_ZkUnitReadIntoLoginQueue(benchmark::State& state)
{
    DbSite site;
    prepareUnitTables(site);
    unitsim::ZkUnitData data;
    unitsim::generateUnitData(data, 500, Records, 5);
    unitsim::ZkSimulator sim;
    // The simulator picks its port, and the BioUnits row stores that port so the reader finds the
    // unit on 127.0.0.1.
    const quint16 port = sim.start().value();
    site.exec(db::connection::GlobalWork,
              "insert into BioUnits (CLOCKID, AIPADDRESS, APORT, ANAME, ONLINE, ATYPE) values (1, '127.0.0.1', ?, 'Bench', 'YES', 'A10')",
              {QString::number(port)});
    site.clock.set(DateTime::fromDateAndTime(2026, 1, 1, 12, 0).value());
    QtEventPump pump;
    zk::TransportMemory memory;
    zk::ZkUnit unit(pump, site.clock, memory);
    // Every unit, whatever its name or number, gets TCP as its transport.
    unit.settingsFor = [](const QString&, int) {
        zk::UnitSettings s;
        s.session.transport = zk::TransportSetting::Tcp;
        return s;
    };
    zk::ZkUnitLink link(unit, site.messages, [] { return false; });
    RunFlags flags;
    zk::ZkUnitRegistry registry(site.modules, link, site.messages, site.operatorInterface, site.clock, flags);
    zk::UnitClockReader reader(site.modules, registry, link, site.messages, site.clock, flags);
    reader.settings = [] { return zk::UnitReadSettings{}; };

    double seconds = 0, plain = 0;
    for (auto _ : state) {
        // Reloading the simulator's records (the previous read erased them) and emptying the queue
        // stay outside the timed part.
        state.PauseTiming();
        sim.setData(data);
        site.exec(db::connection::GlobalWork, "delete from CONTROLLER_LOGIN_INFO");
        site.messages.clear();
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        const auto reports = reader.ReadUnitClockings();
        // Seconds accumulate across iterations apart from the framework's own timer, and the rates
        // below divide by this sum.
        seconds += double(timer.nsecsElapsed()) / 1e9;
        state.PauseTiming();
        // Passes only with one report holding all the records and confirming that the unit erased
        // them. Anything else throws out of the loop.
        if (reports.size() != 1 || reports[0].rows.size() != Records || !reports[0].erased)
            throw std::runtime_error("the unit's records were not all written and erased");
        // The queue is emptied again so the plain insert starts from the same empty table the read
        // did.
        site.exec(db::connection::GlobalWork, "delete from CONTROLLER_LOGIN_INFO");
        plain += plainInsertSeconds(site, reports[0].rows);
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    state.counters["records"] = Records;
    state.counters["records_per_s"] = Records * n / seconds;
    state.counters["plain_insert_rows_per_s"] = Records * n / plain;
    // How many times slower the full read is than the plain insert: for example, 4 s against 0.5 s
    // gives 8.
    state.counters["plain_ratio"] = seconds / plain;
}
BENCHMARK(BM_ZkUnitReadIntoLoginQueue)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace
