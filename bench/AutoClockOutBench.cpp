// The automatic clock-out's "At" run over 2,000 open presences of 2,000
// employees in two employee databases, as the demo site's settings have it
// (the day template's end as the clock-out time): the open presences
// listed with their planned clock-out, each clock-out written to the day's
// AutoOut file and booked as an OUT by the database clocking writer, one
// commit per employee database.
//
// In the same run, on a second site built the same way: the clocking
// writer alone over the same OUT clockings (same employees, times, location
// and positions, in the same order and with the same commits), so that
// writer_ratio says what the clock-out adds to the writer (its listing, the
// AutoOut file, the message log). The limit: the rows each OUT writes as
// plain prepared statements, one transaction per database (presence
// removed, location row, hours event, day row, position; access record,
// IN/OUT flag and position in Global-Work), with nothing read and no key
// taken.
#include "BenchEmployees.h"
#include "app/ListModel.h"
#include "db/ActionItems.h"
#include "db/Connections.h"
#include "db/EmployeeDatabases.h"
#include "engine/ClockingContext.h"
#include "intake/AutoClockOut.h"
#include "intake/ClockFileCopies.h"
#include "intake/DatabaseClockingWriter.h"
#include "support/DbSite.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <benchmark/benchmark.h>
#include <map>
#include <stdexcept>

using namespace pendrel;
using namespace pendrel::testing;

namespace {

constexpr int Presences = 2'000;
const DateTime Monday = *DateTime::fromDate(2026, 1, 5);
// The demo's "At" time: 01:00 the next morning.
const DateTime At = *DateTime::fromDateAndTime(2026, 1, 6, 1, 0);

QString staffNo(int k) { return QString::number(300000 + k); }
int databaseOf(int k) { return k % 2; }
// Twenty employees clock in a minute from 06:00.
DateTime inTime(int k) { return Monday.addMinutes(6 * 60 + k / 20); }

double secondsSince(const QElapsedTimer& timer) { return double(std::max<qint64>(timer.nsecsElapsed(), 1)) / 1e9; }

// A demo site with the bench's employees, every one clocked in on Monday
// morning by the clocking writer, and nobody else in.
class ClockOutBenchSite {
public:
    DbSite site{true};
    ListModel history{ListModel::historyColumns()};
    ListModel synch{ListModel::synchColumns()};
    ListModel clockings{ListModel::clockingsColumns()};
    engine::ClockingContext context{site.modules, history, synch};
    intake::DatabaseClockingWriter writer{context, clockings};

    ClockOutBenchSite()
    {
        bench::addBenchEmployees(site, Presences, staffNo, databaseOf);
        for (const QString& database : bench::BenchDatabases) {
            db::OpenEmployeeDatabase(site.modules, database);
            site.exec(db::connection::Employee, QStringLiteral("delete from TEMPCLK"));
        }
        site.clock.set(Monday.addMinutes(9 * 60));
        writer.beginRun();
        for (int k = 0; k < Presences; ++k) {
            intake::ClockingInput in;
            in.staffNo = staffNo(k);
            in.time = inTime(k);
            in.location = QStringLiteral("Bench");
            in.type = QStringLiteral("Clocks");
            in.lineIndex = k;
            if (writer.write(in, {QStringLiteral("bench-in"), k}).outcome.kind != intake::WriteOutcome::Kind::Booked)
                throw std::runtime_error("an IN of the bench was not booked");
        }
        writer.endRun();
        history.clear();
        synch.clear();
        clockings.clear();
        site.clock.set(At);
    }

    intake::AutoClockOut job()
    {
        return intake::AutoClockOut({site.modules, site.messages, site.clock, site.operatorInterface,
                                     [this](const QString& required, const QString& text, int number) {
                                         db::AddActionItem(site.modules, required, text, number);
                                     },
                                     writer, {}, true});
    }

    qint64 openPresences()
    {
        qint64 open = 0;
        for (const QString& database : bench::BenchDatabases) {
            db::OpenEmployeeDatabase(site.modules, database);
            open += site.scalar(db::connection::Employee, QStringLiteral("select count(*) from TEMPCLK")).toLongLong();
        }
        return open;
    }
};

// The writer alone: the OUTs the clock-out would write for the listed
// presences, as it writes them (grouped by database, one commit each).
double writerSeconds(ClockOutBenchSite& s, const std::vector<intake::ClockOutCandidate>& list, int& booked)
{
    std::vector<QString> order;
    std::map<QString, std::vector<const intake::ClockOutCandidate*>> byDatabase;
    for (const intake::ClockOutCandidate& c : list) {
        if (!byDatabase.count(c.database))
            order.push_back(c.database);
        byDatabase[c.database].push_back(&c);
    }
    // The positions of each database's clockings are lines of a file of
    // their own, as the clock-out's AutoOut files (positions of access
    // records are unique over the site).
    std::map<QString, QString> fileNames;
    for (const QString& database : order) {
        fileNames[database] = intake::AutoOutFileName(s.site.paths().GlobalSystemDirectory(), At);
        QFile file(fileNames[database]);
        if (!file.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot make the bench's position file");
    }
    QElapsedTimer timer;
    timer.start();
    s.writer.beginRun();
    for (const QString& database : order) {
        qint64 index = 0;
        for (const intake::ClockOutCandidate* c : byDatabase[database]) {
            intake::ClockingInput out;
            out.location = intake::AutoClockOutLocation;
            out.outOnly = true;
            out.accessGranted = true;
            out.isClocking = true;
            out.clockNumber = -1;
            out.staffNo = c->staffNo;
            out.time = c->clockOutAt;
            out.type = QStringLiteral("Clocks");
            out.lineIndex = index;
            if (s.writer.write(out, {fileNames[database], index}).outcome.kind == intake::WriteOutcome::Kind::Booked)
                ++booked;
            ++index;
        }
        s.writer.commitBooked();
    }
    s.writer.endRun();
    return secondsSince(timer);
}

// The rows of each OUT as plain prepared statements, one transaction per database.
double plainRowsSeconds(DbSite& site, const std::vector<intake::ClockOutCandidate>& list)
{
    QSqlDatabase employees[2];
    for (int d = 0; d < 2; ++d) {
        db::OpenEmployeeDatabase(site.modules, bench::BenchDatabases[d]);
        const QString name = QStringLiteral("plain-") + bench::BenchDatabases[d];
        site.modules.connections().configure(name, site.modules.connections().target(db::connection::Employee));
        employees[d] = site.modules.connections().database(name);
    }
    site.modules.connections().close(db::connection::Employee);
    QSqlDatabase global = site.database(db::connection::GlobalWork);
    const QVariant weekDate = Monday.toQDateTime();

    QElapsedTimer timer;
    timer.start();
    struct EmployeeStatements {
        QSqlQuery presence, location, hours, day, position;
    };
    std::vector<EmployeeStatements> statements;
    for (QSqlDatabase& db : employees) {
        db.transaction();
        EmployeeStatements e{QSqlQuery(db), QSqlQuery(db), QSqlQuery(db), QSqlQuery(db), QSqlQuery(db)};
        e.presence.prepare(QStringLiteral("delete from TEMPCLK where STAFFNO = ?"));
        e.location.prepare(QStringLiteral("update TEMPIN set AIN = ?, ALOCATION = 'OUT' where STAFFNO = ?"));
        e.hours.prepare(QStringLiteral(
            "insert into TEMPHRS (STAFFNO, IKEY, DWEEKDATE, DEVENT, ADAYOFWEEK, TEVENTTIMESTART, TEVENTTIMEEND, "
            "IEVENTMINS, LPAID, LBREAK, AEVENT, ASTART, AEND, IDAYNO) "
            "values (?, ?, ?, ?, ?, ?, ?, 600, 'TRUE', 'FALSE', 'Automatic Clock Out', '06:00', '17:00', 0)"));
        e.day.prepare(QStringLiteral(
            "update TTPLWEEK set IACTUALHOURS = 600 where STAFFNO = ? and DWEEKDATE = ? and ADAYOFWEEK = ?"));
        e.position.prepare(
            QStringLiteral("insert into INTAKE_BOOKED (SOURCE, IDX, STAFFNO, DIRECTION, RECEIVED, ROUNDED) "
                           "values ('plain', ?, ?, 0, ?, ?)"));
        statements.push_back(std::move(e));
    }
    global.transaction();
    QSqlQuery access(global), flag(global), accessPosition(global);
    access.prepare(QStringLiteral("insert into EMPACC (STAFFNO, IKEY, ICLOCKNO, DTIMESTAMP, DACCESS, TACCESS, ATIME, "
                                  "LACCESSGRANTED, APIN, LCLOCKIN) values (?, ?, -1, ?, ?, ?, ?, 'TRUE', '', 'FALSE')"));
    flag.prepare(QStringLiteral("update CONTROLLER_EMP_INFO set IN_OUT = 0 where upper(STAFFNO) = upper(?)"));
    accessPosition.prepare(
        QStringLiteral("insert into INTAKE_ACCESS_BOOKED (SOURCE, IDX, EMPACC_KEY) values ('plain', ?, ?)"));
    int i = 0;
    for (const intake::ClockOutCandidate& c : list) {
        EmployeeStatements& e = statements[c.database == bench::BenchDatabases[0] ? 0 : 1];
        const QVariant time = c.clockOutAt.toQDateTime();
        const auto run = [](QSqlQuery& query, std::initializer_list<QVariant> values) {
            for (const QVariant& v : values)
                query.addBindValue(v);
            bench::runOrThrow(query);
        };
        run(e.presence, {c.staffNo});
        run(e.location, {c.clockOutAt.toDateTimeMinutesText(), c.staffNo});
        run(e.hours, {c.staffNo, 900000 + i, weekDate, c.in.date().toQDateTime(), c.in.weekdayNameUpper(),
                      c.in.timePart().toQDateTime(), c.clockOutAt.timePart().toQDateTime()});
        run(e.day, {c.staffNo, weekDate, c.in.weekdayNameUpper()});
        run(e.position, {i, c.staffNo, time, time});
        run(access, {c.staffNo, 900000 + i, time, c.clockOutAt.date().toQDateTime(), c.clockOutAt.timePart().toQDateTime(),
                     c.clockOutAt.toTimeText()});
        run(flag, {c.staffNo});
        run(accessPosition, {i, 900000 + i});
        ++i;
    }
    for (QSqlDatabase& db : employees)
        db.commit();
    global.commit();
    return secondsSince(timer);
}

void BM_AutoClockOutAt(benchmark::State& state)
{
    ClockOutBenchSite writerSite;
    ClockOutBenchSite clockOutSite;
    if (writerSite.openPresences() != Presences || clockOutSite.openPresences() != Presences) {
        state.SkipWithError("the presences were not opened");
        return;
    }
    const std::vector<intake::ClockOutCandidate> list = writerSite.job().openPresences(At, 24);
    int writerBooked = 0;
    const double writer = writerSeconds(writerSite, list, writerBooked);

    double seconds = 0;
    intake::ClockOutRun run;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        run = clockOutSite.job().ClockOutAt(At);
        seconds = secondsSince(timer);
    }
    int clockedOut = 0;
    for (const intake::ClockOutOutcome& o : run.outcomes)
        clockedOut += o.kind == intake::ClockOutOutcome::Kind::ClockedOut;
    if (list.size() != std::size_t(Presences) || writerBooked != Presences || writerSite.openPresences() != 0)
        state.SkipWithError("the writer did not book every OUT");
    else if (clockedOut != Presences || clockOutSite.openPresences() != 0)
        state.SkipWithError("not every presence was clocked out");

    const double plain = plainRowsSeconds(writerSite.site, list);
    state.counters["clockouts_per_s"] = Presences / seconds;
    state.counters["writer_per_s"] = Presences / writer;
    state.counters["writer_ratio"] = seconds / writer;
    state.counters["limit_per_s"] = Presences / plain;
    state.counters["limit_ratio"] = seconds / plain;
}
BENCHMARK(BM_AutoClockOutAt)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace
