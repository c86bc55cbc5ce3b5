// Sending 100 employees with two templates each to a simulated Anviz unit
// on 127.0.0.1: the unit's list read, then per employee its ygadd and per
// finger the sendtemplet announcement and the template's bytes. Every
// exchange begins with the protocol's fixed first wait (500 ms at the units'
// own pace), so at the production timings the send is almost all waiting:
// the run prints the time spent in those waits and its share. The same send
// with the waits scaled down shows what the work itself costs.
#include "anviz/AnvizStaff.h"
#include "anviz/AnvizStaffRules.h"
#include "app/EventPump.h"
#include "db/AnvizTables.h"
#include "db/Connections.h"
#include "db/EmployeeDatabases.h"
#include "support/DbSite.h"
#include "unitsim/AnvizSimulator.h"

#include <QElapsedTimer>
#include <benchmark/benchmark.h>
#include <stdexcept>

using namespace pendrel;
using namespace pendrel::anviz;

namespace {

constexpr int Employees = 100;
constexpr int Fingers = 2;
// The list read, then per employee the add and per finger two exchanges.
constexpr int Exchanges = 1 + Employees * (1 + 2 * Fingers);

struct AnvizSendSite {
    testing::DbSite site;
    QtEventPump pump;
    unitsim::AnvizSimulator sim;
    quint16 port = 0;

    AnvizSendSite()
    {
        if (!db::OpenEmployeeDatabase(site.modules, QStringLiteral("EMP1")))
            throw std::runtime_error("EMP1 did not open");
        db::EnsureAnvizTables(site.modules);
        site.exec(db::connection::Employee, QStringLiteral("delete from master"));
        site.exec(db::connection::GlobalWork,
                  QStringLiteral("insert into AnvizUnits (Clockid, AIpAddress, APort, offline, AName) "
                                 "values (20001, '127.0.0.1', '5010', 'FALSE', 'Front')"));
        for (int k = 0; k < Employees; ++k) {
            const QString staffNo = QString::number(5000 + k);
            site.exec(db::connection::Employee,
                      QStringLiteral("insert into master (staffno, forenames, surname) values (?, ?, ?)"),
                      {staffNo, QStringLiteral("Name%1").arg(k), QStringLiteral("Bench")});
            site.exec(db::connection::GlobalWork,
                      QStringLiteral("insert into fpAnviz (staffno, aID, Finger0, Finger1) values (?, ?, ?, ?)"),
                      {staffNo, staffNo,
                       TripletText(unitsim::generateAnvizTemplate(quint32(2 * k + 1), TemplateSize)),
                       TripletText(unitsim::generateAnvizTemplate(quint32(2 * k + 2), TemplateSize))});
            site.exec(db::connection::GlobalWork,
                      QStringLiteral("insert into fpAnzSec (Clockid, staffno, aSecurity) values (20001, ?, ?)"),
                      {staffNo, TimeAndAccess});
        }
        const auto bound = sim.start();
        if (!bound)
            throw std::runtime_error(bound.error().toStdString());
        port = *bound;
    }
};

void sendStaff(benchmark::State& state, const LinkTimings& timings)
{
    AnvizSendSite s;
    AnvizStaff staff(s.site.modules, s.pump, s.site.messages, s.site.clock, s.site.paths(), timings, s.port);
    staff.BuildStaffModel();
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        s.sim.setData({});
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        staff.SendStaffToUnit(QStringLiteral("127.0.0.1"), true, false);
        seconds += timer.nsecsElapsed() / 1e9;
        state.PauseTiming();
        if (s.sim.staff().size() != Employees)
            throw std::runtime_error("the unit did not receive every employee");
        state.ResumeTiming();
    }
    const double perSend = seconds / double(state.iterations());
    const double fixedWaits = Exchanges * timings.firstWaitMs / 1000.0;
    state.counters["employees"] = Employees;
    state.counters["exchanges"] = Exchanges;
    state.counters["send_s"] = perSend;
    state.counters["fixed_wait_s"] = fixedWaits;
    state.counters["fixed_wait_share"] = fixedWaits / perSend;
    state.counters["employees_per_s"] = Employees / perSend;
}

// Once at the units' own pace: about four minutes, nearly all of it the
// first wait of each exchange.
void BM_SendStaffToUnit_ProductionTimings(benchmark::State& state)
{
    sendStaff(state, LinkTimings{});
}
BENCHMARK(BM_SendStaffToUnit_ProductionTimings)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// The waits at 1/100: the exchanges' own cost shows.
void BM_SendStaffToUnit(benchmark::State& state)
{
    sendStaff(state, LinkTimings{}.scaled(0.01));
}
BENCHMARK(BM_SendStaffToUnit)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
