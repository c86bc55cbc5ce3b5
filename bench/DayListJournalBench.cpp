// The day-list journal's cost per commit: 20,000 Clockings rows in batches
// of 500, each batch's rows appended and written to the disk before its
// commit and its outcome appended after it, as the clocking writer does.
//
// The limit of the same run: the same bytes (every batch's records and its
// outcome) appended to a plain file, with one fdatasync per batch.
// limit_ratio is the journal's time over the limit's.
#include "app/DayListJournal.h"
#include "app/Journal.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

using namespace pendrel;

namespace {

constexpr int Rows = 20'000;
constexpr int BatchSize = 500;

DayListJournal::Row rowAt(int i)
{
    const QString staff = QString::number(200000 + i % 2000);
    return {DayListJournal::List::Clockings,
            {staff, QStringLiteral("Forename"), QStringLiteral("Surname"), QStringLiteral("08:00 05/01/2026"),
             QStringLiteral("Main Entrance"), QStringLiteral("EMP1"), QStringLiteral("Clocks"), QString(), QString(),
             QString()},
            {QStringLiteral("EMP1"), QStringLiteral("/site/clocks/BENCH.DAT"), i}};
}

double journalSeconds(const QString& folder)
{
    DayListJournal journal(folder);
    // The rows are made outside the timed part, as the writer has them already.
    QList<QList<DayListJournal::Row>> batches;
    for (int first = 0; first < Rows; first += BatchSize) {
        QList<DayListJournal::Row> rows;
        for (int i = first; i < first + BatchSize; ++i)
            rows << rowAt(i);
        batches << rows;
    }
    QElapsedTimer timer;
    timer.start();
    for (const QList<DayListJournal::Row>& rows : std::as_const(batches)) {
        const QString id = journal.beginBatch(rows);
        if (!journal.endBatch(id, {QStringLiteral("EMP1")}).isEmpty())
            throw std::runtime_error("the outcome was not written");
    }
    return double(std::max<qint64>(timer.nsecsElapsed(), 1)) / 1e9;
}

double plainSeconds(const QString& fileName)
{
    // The bytes are made outside the timed part: the limit is the disk's.
    QList<QByteArray> batches;
    QList<QByteArray> outcomes;
    for (int first = 0, n = 1; first < Rows; first += BatchSize, ++n) {
        QByteArray bytes;
        const QString id = QStringLiteral("%1-%2").arg(QCoreApplication::applicationPid()).arg(n);
        for (int i = first; i < first + BatchSize; ++i) {
            const DayListJournal::Row row = rowAt(i);
            bytes += Journal::encode(QStringList{QStringLiteral("batch"), id, QStringLiteral("C"), row.position.database,
                                                 row.position.source, QString::number(row.position.index)} +
                                     row.texts);
        }
        batches << bytes;
        outcomes << Journal::encode({QStringLiteral("outcome"), id, QStringLiteral("EMP1")});
    }
    const int fd = ::open(QFile::encodeName(fileName).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error("cannot open the plain file");
    QElapsedTimer timer;
    timer.start();
    for (qsizetype b = 0; b < batches.size(); ++b) {
        if (::write(fd, batches[b].constData(), size_t(batches[b].size())) != batches[b].size() || ::fdatasync(fd) != 0 ||
            ::write(fd, outcomes[b].constData(), size_t(outcomes[b].size())) != outcomes[b].size())
            throw std::runtime_error("cannot write the plain file");
    }
    const double seconds = double(std::max<qint64>(timer.nsecsElapsed(), 1)) / 1e9;
    ::close(fd);
    return seconds;
}

void BM_DayListJournal(benchmark::State& state)
{
    double seconds = 0;
    double plain = 0;
    for (auto _ : state) {
        QTemporaryDir journalFolder;
        QTemporaryDir plainFolder;
        seconds = journalSeconds(journalFolder.path() + u'/');
        plain = plainSeconds(plainFolder.filePath(QStringLiteral("plain.jnl")));
        DayListJournal check(journalFolder.path() + u'/');
        if (check.peek({}).clockings.size() != Rows)
            state.SkipWithError("the journal does not hold every row");
    }
    state.counters["rows_per_s"] = Rows / seconds;
    state.counters["limit_rows_per_s"] = Rows / plain;
    state.counters["limit_ratio"] = seconds / plain;
}
BENCHMARK(BM_DayListJournal)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace
