// How fast the clockings viewer loads a week: 7 days of 50,000 clockings a
// day (2,000 employees), each day's clock file in its day folder, loaded by
// "View Clocking" for all employees (files read, lines cut and converted,
// names looked up, filtered to the period, sorted, the Clockings page
// filled). Next to it, in the same run, the limit: reading the same files
// and cutting and converting every line in memory. limit_ratio is the load's
// time over the limit's; the README's bound is 5.
#include "app/MessageLog.h"
#include "app/Operator.h"
#include "intake/ClockLines.h"
#include "intake/ViewSession.h"
#include "support/FakeClock.h"
#include "support/TempSite.h"

#include <QDir>
#include <QFile>
#include <benchmark/benchmark.h>

#include <chrono>

using namespace pendrel;
using namespace pendrel::intake;
using namespace pendrel::testing;

namespace {

constexpr int Days = 7;
constexpr int PerDay = 50'000;
constexpr int Employees = 2'000;
const DateTime FirstDay = *DateTime::fromDate(2026, 3, 2);

class BenchDirectory final : public ViewDirectory {
public:
    BenchDirectory()
    {
        for (int i = 0; i < Employees; ++i) {
            const QString staff = QString::number(100000 + i);
            master.append({staff, QStringLiteral("Employee ") + staff, QStringLiteral("Employee"), staff});
        }
    }
    QStringList databases() override { return {QStringLiteral("EMP1")}; }
    void open(const QString&) override {}
    void close() override {}
    QStringList groupNames() override { return {}; }
    QList<ViewMasterRow> employees(ViewMasterOrder) override { return master; }
    QStringList groupMembers(const QString&) override { return {}; }
    bool groupExists(const QString&) override { return false; }
    void createGroup(const QString&, const QStringList&) override {}
    QStringList areaChoices() override { return {}; }
    QString logonStaffNo(const QString&) override { return QStringLiteral("%%error%%"); }
    QList<ViewMasterRow> master;
};

// Network-layout lines of one day, in time order, the employees clocking in turn.
QByteArray dayFile(DateTime day)
{
    QByteArray text;
    const QByteArray date = day.format(u"ddmmyyyy").toLatin1();
    for (int i = 0; i < PerDay; ++i) {
        const int minute = 6 * 60 + i * 16 * 60 / PerDay;
        text += date + QByteArray::number(minute / 60).rightJustified(2, '0') +
                QByteArray::number(minute % 60).rightJustified(2, '0') + QByteArray::number(100000 + i % Employees) +
                "01X\r\n";
    }
    return text;
}

struct Week {
    TempFolder folder;
    QStringList files;
    Week()
    {
        for (int d = 0; d < Days; ++d) {
            const DateTime day = FirstDay.addDays(d);
            const QString relative = QStringLiteral("timedata/") + day.format(u"ddmmyyyy") + QStringLiteral("/clock.dat");
            folder.write(relative, dayFile(day));
            files << folder.file(relative);
        }
    }
};

double cutInMemory(const QStringList& files, qint64& lines)
{
    const auto begin = std::chrono::steady_clock::now();
    for (const QString& path : files) {
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read the day file");
        for (const QString& line : ClockFileLines(QString::fromLatin1(in.readAll()))) {
            const auto read = ReadClockLine(line, ClockLayout::Network);
            lines += read.ok() ? 1 : 0;
            benchmark::DoNotOptimize(read);
        }
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

void BM_ViewWeek(benchmark::State& state)
{
    Week week;
    BenchDirectory directory;
    FakeClock clock(FirstDay.addDays(Days + 1));
    NoEventPump pump;
    MessageLog messages(pump);
    HeadlessOperator op(messages);
    ViewSiteSettings settings;
    settings.copies.sharedFolder = week.folder.path();
    double loadSeconds = 0;
    double limitSeconds = 0;
    qint64 loaded = 0;
    qint64 cut = 0;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        ViewSession session(directory, op, clock, settings);
        session.Open();
        session.start = FirstDay;
        session.end = FirstDay.addDays(Days - 1).addMinutes(23 * 60 + 59);
        if (!session.LoadRecoverPeriod()) {
            state.SkipWithError("the period was refused");
            return;
        }
        loaded += session.clockings().size();
        loadSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        state.PauseTiming();
        limitSeconds += cutInMemory(week.files, cut);
        state.ResumeTiming();
    }
    if (loaded != qint64(Days) * PerDay * state.iterations() || cut != loaded)
        state.SkipWithError("not every clocking was loaded");
    state.counters["clockings_per_s"] = double(loaded) / loadSeconds;
    state.counters["limit_clockings_per_s"] = double(cut) / limitSeconds;
    state.counters["limit_ratio"] = loadSeconds / limitSeconds;
}
BENCHMARK(BM_ViewWeek)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
