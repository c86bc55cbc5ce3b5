// How fast event recovery rebuilds a week: RecreateEvents for 500 employees
// over five working days (each employee's five old events deleted and five
// IN/OUT pairs written by the engine, one unit of work per employee with its
// record lock, the check against the listing, the audit records, the queued
// days and the manual update file). Next to it, as the limit, measured in the
// same run on the same database: per employee one transaction of plain
// prepared deletes of its old events by key and plain prepared inserts of
// as many TempHrs rows, the statements prepared once for all transactions.
// limit_ratio is the recovery's time over the limit's.
// The employees' weeks exist, as they do when their old events were booked.
#include "BenchEmployees.h"
#include "app/ListModel.h"
#include "db/Connections.h"
#include "engine/ClockingContext.h"
#include "engine/Templates.h"
#include "intake/RecoverEvents.h"
#include "support/DbSite.h"
#include "support/RecordingOperator.h"

#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <benchmark/benchmark.h>
#include <stdexcept>

using namespace pendrel;
using namespace pendrel::testing;

namespace {

constexpr int Employees = 500;
constexpr int Days = 5;
const DateTime Monday = *DateTime::fromDate(2024, 3, 4);

QString staffNo(int i) { return QStringLiteral("R%1").arg(i, 4, 10, QChar(u'0')); }

double secondsOf(const QElapsedTimer& timer) { return double(std::max<qint64>(timer.nsecsElapsed(), 1)) / 1e9; }

// The limit: per employee, its events of the week deleted by key and five
// rows inserted, in one transaction. The rows it leaves are the old events
// the recovery then replaces. The statements are prepared once for all
// transactions, or (prepareEach) again in each, as they had to be before
// the driver ran a statement in a later transaction.
double plainDeletesAndInserts(QSqlDatabase db, int firstKey, bool prepareEach = false)
{
    QElapsedTimer timer;
    timer.start();
    const QVariant start = DateTime::fromTime(8, 58)->toQDateTime();
    const QVariant end = DateTime::fromTime(17, 31)->toQDateTime();
    QSqlQuery keys(db), remove(db), insert(db);
    for (int i = 0; i < Employees; ++i) {
        db.transaction();
        if (i == 0 || prepareEach) {
            keys = QSqlQuery(db);
            remove = QSqlQuery(db);
            insert = QSqlQuery(db);
            keys.setForwardOnly(true);
            keys.prepare(QStringLiteral("select IKEY, DWEEKDATE from TEMPHRS where STAFFNO = ? and DEVENT >= ? and DEVENT <= ?"));
            remove.prepare(QStringLiteral("delete from TEMPHRS where STAFFNO = ? and IKEY = ? and DWEEKDATE = ?"));
            insert.prepare(QStringLiteral(
                "INSERT INTO TEMPHRS (STAFFNO, IKEY, DWEEKDATE, DEVENT, ADAYOFWEEK, TEVENTTIMESTART, TEVENTTIMEEND, "
                "IEVENTMINS, LPAID, LBREAK, AEVENT, ASTART, AEND, IDAYNO) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
        }
        keys.addBindValue(staffNo(i));
        keys.addBindValue(Monday.toQDateTime());
        keys.addBindValue(Monday.addDays(Days - 1).toQDateTime());
        bench::runOrThrow(keys);
        std::vector<std::pair<QVariant, QVariant>> old;
        while (keys.next())
            old.emplace_back(keys.value(0), keys.value(1));
        for (const auto& [key, weekDate] : old) {
            remove.addBindValue(staffNo(i));
            remove.addBindValue(key);
            remove.addBindValue(weekDate);
            bench::runOrThrow(remove);
        }
        for (int d = 0; d < Days; ++d) {
            const DateTime day = Monday.addDays(d);
            for (const QVariant& v : {QVariant(staffNo(i)), QVariant(firstKey + i * Days + d), QVariant(Monday.toQDateTime()),
                                      QVariant(day.toQDateTime()), QVariant(day.weekdayNameUpper()), start, end,
                                      QVariant(513), QVariant(QStringLiteral("TRUE")), QVariant(QStringLiteral("FALSE")),
                                      QVariant(QStringLiteral("Work")), QVariant(QStringLiteral("08:58")),
                                      QVariant(QStringLiteral("17:31")), QVariant(0)})
                insert.addBindValue(v);
            bench::runOrThrow(insert);
        }
        if (!db.commit())
            throw std::runtime_error(db.lastError().text().toStdString());
    }
    return secondsOf(timer);
}

intake::RecoverInputs weekOfClockings()
{
    intake::RecoverInputs inputs;
    inputs.database = QStringLiteral("EMP1");
    inputs.start = Monday;
    inputs.end = Monday.addDays(Days - 1) + 1439.0 / 1440.0;
    for (int i = 0; i < Employees; ++i) {
        inputs.employees.push_back({staffNo(i), QStringLiteral("Bench ") + staffNo(i)});
        for (int d = 0; d < Days; ++d) {
            const DateTime day = Monday.addDays(d);
            const int shift = (i + 7 * d) % 30;
            for (const DateTime t : {day + (8 * 60 + shift) / 1440.0, day + (17 * 60 + 29 - shift) / 1440.0})
                inputs.clockings.push_back({staffNo(i), t.toDateTimeMinutesText(), {}, QStringLiteral("FALSE")});
        }
    }
    return inputs;
}

void BM_RecreateEvents(benchmark::State& state)
{
    DbSite site(true);
    site.modules.currentUser = QStringLiteral("admin");
    bench::addBenchEmployees(site, Employees, staffNo, [](int) { return 0; });
    if (!db::OpenEmployeeDatabase(site.modules, QStringLiteral("EMP1"))) {
        state.SkipWithError("EMP1 does not open");
        return;
    }
    // The weeks the old events were booked in exist, as the engine left them.
    for (int i = 0; i < Employees; ++i)
        if (!engine::CreateWeek(site.modules, staffNo(i), QStringLiteral("37.5 hour week"), Monday)) {
            state.SkipWithError("a week cannot be created");
            return;
        }
    // A first pass leaves each employee's old events; the measured one deletes and inserts.
    plainDeletesAndInserts(site.database(db::connection::Employee), 700000);
    const double limitSeconds = plainDeletesAndInserts(site.database(db::connection::Employee), 800000);
    const double preparingSeconds = plainDeletesAndInserts(site.database(db::connection::Employee), 900000, true);

    ListModel history(ListModel::historyColumns());
    ListModel synchList(ListModel::synchColumns());
    engine::ClockingContext context{site.modules, history, synchList};
    const intake::RecoverInputs inputs = weekOfClockings();
    const intake::RecoverSettings settings = intake::RecoverSettings::read(site.paths());
    RecordingOperator answers;
    double recoverSeconds = 0;
    double engineSeconds = 0;
    intake::RecoverOutcome outcome;
    for (auto _ : state) {
        const intake::PairOutcome paired = intake::PairClockings(inputs, answers);
        intake::EventViewer viewer(inputs.mode, paired.events, intake::ListOldEvents(site.modules, inputs, paired.events));
        QElapsedTimer timer;
        timer.start();
        // The engine's share: from each employee's first event to its commit.
        intake::RecreateOptions options;
        QElapsedTimer phase;
        options.progress = [&](const QString&, int position, int) {
            if (position % Days == 0)
                phase.start();
        };
        options.beforeCommit = [&](const QString&) { engineSeconds += secondsOf(phase); };
        outcome = intake::RecreateEvents(context, inputs, viewer, settings, options);
        recoverSeconds = secondsOf(timer);
    }
    int deleted = 0, created = 0;
    for (const intake::RecoverEmployeeOutcome& e : outcome.employees) {
        deleted += e.deleted;
        created += e.created;
    }
    if (outcome.done().size() != Employees || deleted != Employees * Days || created != Employees * Days) {
        state.SkipWithError(("the recovery did not do every employee: " + outcome.stopText.toStdString()).c_str());
        return;
    }
    state.counters["employees"] = Employees;
    state.counters["events_deleted"] = deleted;
    state.counters["events_created"] = created;
    state.counters["employees_per_s"] = Employees / recoverSeconds;
    state.counters["limit_employees_per_s"] = Employees / limitSeconds;
    state.counters["limit_ratio"] = recoverSeconds / limitSeconds;
    // The same limit preparing its three statements in every transaction.
    state.counters["limit_preparing_employees_per_s"] = Employees / preparingSeconds;
    state.counters["ratio_to_preparing_limit"] = recoverSeconds / preparingSeconds;
    // How much of it is the engine writing the events (the rest: locks, the
    // listing checks, deletions, commits with their audit journal, the file).
    state.counters["engine_share"] = engineSeconds / recoverSeconds;
}

} // namespace

BENCHMARK(BM_RecreateEvents)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
