// How fast the clock-file import takes a file over and hands its lines on,
// the file side only: 20,000 lines of a clock file taken over (backups,
// working copy, progress file kept on disk as it goes), cut and handed to a
// writer that books nothing. Next to it, as the limit, reading the same file
// and cutting every line in memory. The bookings themselves are measured with
// the clocking writer.
#include "app/MessageLog.h"
#include "app/Operator.h"
#include "intake/ClockFileImport.h"
#include "support/FakeClock.h"
#include "support/TempSite.h"

#include <QFile>
#include <benchmark/benchmark.h>

using namespace pendrel;
using namespace pendrel::intake;
using namespace pendrel::testing;

namespace {

constexpr int Lines = 20'000;

class CountingWriter final : public ClockingWriter {
public:
    WriteOutcome WriteClockLines(const FileClocking&, const SourcePosition&) override
    {
        ++count;
        return WriteOutcome::booked();
    }
    qint64 count = 0;
};

// Lines in time order, 2,000 employees clocking in turn.
QByteArray clockFileText()
{
    QByteArray text;
    for (int i = 0; i < Lines; ++i) {
        const int minute = i / 20; // 06:00 to 22:39
        text += "I05012024" + QByteArray::number(6 + minute / 60).rightJustified(2, '0') +
                QByteArray::number(minute % 60).rightJustified(2, '0') + "01" +
                QByteArray::number(100000 + i % 2000).rightJustified(8, '0') + "\r\n";
    }
    return text;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write the clock file");
}

void BM_ClockFileImport(benchmark::State& state)
{
    TempSite site;
    FakeClock clock;
    NoEventPump pump;
    MessageLog messages(pump);
    HeadlessOperator op(messages);
    IntakeServices services{site.paths(), clock, pump, messages, op, {}};
    CountingWriter writer;
    const QByteArray text = clockFileText();
    const QString file = site.path(QStringLiteral("clocks/BENCH.DAT"));
    site.writeFile(QStringLiteral("clocks/BENCH.DAT"), QByteArray());
    for (auto _ : state) {
        state.PauseTiming();
        writeFile(file, text);
        state.ResumeTiming();
        ClockFileImport(services, writer).ReadClockFile(file, false, 0, QStringLiteral("Bench"), false);
    }
    if (writer.count != qint64(Lines) * state.iterations())
        state.SkipWithError("not every line was handed on");
    state.counters["lines/s"] = benchmark::Counter(double(writer.count), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ClockFileImport)->Unit(benchmark::kMillisecond)->UseRealTime();

// The limit: read the file and cut every line, nothing kept on disk.
void BM_ClockFileCutOnly(benchmark::State& state)
{
    TempFolder folder;
    const QString file = folder.file(QStringLiteral("BENCH.DAT"));
    writeFile(file, clockFileText());
    qint64 cut = 0;
    for (auto _ : state) {
        QFile in(file);
        in.open(QIODevice::ReadOnly);
        const QStringList lines = ClockFileLines(QString::fromLatin1(in.readAll()));
        for (const QString& line : lines) {
            const auto read = ReadClockLine(line, ClockLayout::Clocks);
            cut += read.ok() ? 1 : 0;
            benchmark::DoNotOptimize(read);
        }
    }
    state.counters["lines/s"] = benchmark::Counter(double(cut), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ClockFileCutOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
