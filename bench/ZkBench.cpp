// How fast attendance logs come off ZK units: decoding 100,000 40-byte
// records in memory, and reading the whole log of a simulated unit on
// 127.0.0.1 over TCP and over UDP (connect, free sizes, bulk read in chunks,
// decode, hand every record over, disconnect). Next to the rates stand the
// line rates of the units' own links - 100 Mbit/s carries about 312,000
// records a second, 10 Mbit/s about 31,000 - and a run against a unit
// throttled to a set byte rate, whose cap the read should nearly reach.
#include "app/EventPump.h"
#include "app/Clock.h"
#include "unitsim/ZkSimulator.h"
#include "zk/ZkRecords.h"
#include "zk/ZkUnit.h"

#include <QElapsedTimer>
#include <benchmark/benchmark.h>
#include <stdexcept>

using namespace pendrel;
using namespace pendrel::zk;

namespace {

constexpr int Records = 100'000;
constexpr double RecordBits = 40 * 8;
constexpr double Line100MbitRecords = 100e6 / RecordBits; // 312,500
constexpr double Line10MbitRecords = 10e6 / RecordBits;   // 31,250

class BenchClock final : public Clock {
public:
    DateTime now() const override { return DateTime::fromDateAndTime(2026, 1, 1, 12, 0).value(); }
};

unitsim::ZkUnitData generated(int records)
{
    unitsim::ZkUnitData data;
    unitsim::generateUnitData(data, 500, records, 3);
    return data;
}

void BM_ZkDecodeAttendance(benchmark::State& state)
{
    const unitsim::ZkUnitData data = generated(Records);
    QByteArray entries;
    for (const AttendanceRecord& r : data.log)
        entries += encodeAttendance(r, AttendanceLayout::Record40);
    const QByteArray buffer = bulkBuffer(entries);
    const quint32 latest = *encodeTime({2099, 12, 31, 23, 59, 59});
    for (auto _ : state) {
        auto read = decodeAttendanceBuffer(buffer, Records, latest);
        if (!read || read->records.size() != Records)
            throw std::runtime_error("decode failed");
        benchmark::DoNotOptimize(read->records.data());
    }
    state.counters["records"] = Records;
    state.counters["records_per_s"] = benchmark::Counter(double(Records), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["line_100mbit_records_per_s"] = Line100MbitRecords;
}
BENCHMARK(BM_ZkDecodeAttendance)->Unit(benchmark::kMillisecond)->Iterations(5);

// One whole-log read from connect to disconnect.
int readWholeLog(ZkUnit& unit, quint16 port)
{
    if (!unit.NetConnect(QStringLiteral("127.0.0.1"), port) || !unit.LoadLogBuffer(1))
        throw std::runtime_error("log read failed with error " + std::to_string(unit.errorCode()));
    int n = 0;
    QString id;
    int verify, inOut, y, mo, d, h, mi, s, w;
    while (unit.NextLogStr(1, id, verify, inOut, y, mo, d, h, mi, s, w))
        ++n;
    unit.NetDisconnect();
    return n;
}

void readLog(benchmark::State& state, const QString& profile, TransportSetting transport, qint64 bandwidth,
             int records)
{
    unitsim::ZkSimulator sim(unitsim::ZkProfile::parse(profile).value());
    sim.setData(generated(records));
    if (bandwidth > 0) {
        unitsim::ZkFault throttle;
        throttle.kind = unitsim::ZkFault::Kind::Bandwidth;
        throttle.value = bandwidth;
        sim.addFault(throttle);
    }
    const quint16 port = sim.start().value();
    QtEventPump pump;
    BenchClock clock;
    TransportMemory memory;
    ZkUnit unit(pump, clock, memory);
    unit.settingsFor = [transport](const QString&, int) {
        UnitSettings s;
        s.session.transport = transport;
        return s;
    };
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state) {
        if (readWholeLog(unit, port) != records)
            throw std::runtime_error("records missing");
    }
    const double rate = double(records) * double(state.iterations()) / (double(timer.nsecsElapsed()) / 1e9);
    state.counters["records"] = records;
    state.counters["records_per_s"] = benchmark::Counter(double(records), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["line_100mbit_records_per_s"] = Line100MbitRecords;
    state.counters["line_10mbit_records_per_s"] = Line10MbitRecords;
    state.counters["x_100mbit"] = rate / Line100MbitRecords;
    if (bandwidth > 0) {
        const double capRecords = double(bandwidth) / 40.0;
        state.counters["cap_records_per_s"] = capRecords;
        state.counters["share_of_cap"] = rate / capRecords;
    }
}

void BM_ZkReadLogTcp(benchmark::State& state)
{
    readLog(state, QStringLiteral("tft"), TransportSetting::Tcp, 0, Records);
}
BENCHMARK(BM_ZkReadLogTcp)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_ZkReadLogUdp(benchmark::State& state)
{
    readLog(state, QStringLiteral("tft"), TransportSetting::Udp, 0, Records);
}
BENCHMARK(BM_ZkReadLogUdp)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// A unit that sends 1,250,000 bytes a second (10 Mbit/s): 31,250 records a second at most.
void BM_ZkReadLogThrottledTcp(benchmark::State& state)
{
    readLog(state, QStringLiteral("tft"), TransportSetting::Tcp, 1'250'000, 25'000);
}
BENCHMARK(BM_ZkReadLogThrottledTcp)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace
