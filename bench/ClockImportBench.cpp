// The whole clock-file import as a clock tick runs it: a clock file of
// 20,000 lines for 2,000 employees in two employee databases, in time order
// (neighbouring lines belong to employees of different databases), taken
// over by the clock-file import and every line booked by the database
// clocking writer (presence, location row, hours, position in the employee
// database; access record, IN/OUT flag and position in Global-Work; the
// message log, the action items and the Clockings, History and Synch lists,
// the first two kept in the day-list journal as the server keeps them;
// BM_ClockImportWithoutDayLists is the same run without the journal).
//
// The limit of the same run: the rows one clocking writes, as plain
// prepared statements in one transaction per database. An IN writes the
// presence, the location row and its position in its employee database and
// the access record, the flag and its position in Global-Work; an OUT
// removes the presence and writes the location row, the hours event, the day
// row and its position, and the same three rows in Global-Work. No keys are
// taken, nothing is read and no audit record is written.
#include "BenchEmployees.h"
#include "app/DayListJournal.h"
#include "app/ListModel.h"
#include "db/Connections.h"
#include "db/EmployeeDatabases.h"
#include "engine/ClockingContext.h"
#include "intake/ClockFileImport.h"
#include "intake/DatabaseClockingWriter.h"
#include "support/DbSite.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <benchmark/benchmark.h>
#include <stdexcept>

using namespace pendrel;
using namespace pendrel::testing;

namespace {

constexpr int Employees = 2'000;
constexpr int Days = 5;                           // Monday 5 to Friday 9 January 2026
constexpr int Lines = Employees * Days * 2;       // an IN and an OUT a day
const QString (&Databases)[2] = bench::BenchDatabases;

QString staffNo(int k) { return QString::number(200000 + k); }
int databaseOf(int k) { return k % 2; } // neighbours are in different databases

// Line i: day, IN or OUT, employee. Twenty employees clock in a minute, the
// INs from 06:00, the OUTs from 14:00.
struct BenchLine {
    int day;
    bool in;
    int employee;
    DateTime time;
};
BenchLine lineAt(int i)
{
    BenchLine line;
    line.day = i / (2 * Employees);
    const int inDay = i % (2 * Employees);
    line.in = inDay < Employees;
    line.employee = inDay % Employees;
    const int minute = line.employee / 20;
    line.time = *DateTime::fromDateAndTime(2026, 1, 5 + line.day, (line.in ? 6 : 14) + minute / 60, minute % 60);
    return line;
}

QByteArray clockFileText()
{
    QByteArray text;
    text.reserve(Lines * 24);
    for (int i = 0; i < Lines; ++i) {
        const BenchLine line = lineAt(i);
        text += (QStringLiteral("I") + line.time.format(u"ddmmyyyyhhnn") + QStringLiteral("01") + staffNo(line.employee))
                    .toLatin1() +
                "\r\n";
    }
    return text;
}

void run(QSqlQuery& query) { bench::runOrThrow(query); }

// 2,000 employees like the demo's Machine Operators, half in each employee database.
void addEmployees(DbSite& site) { bench::addBenchEmployees(site, Employees, staffNo, databaseOf); }

// The rows of every line as plain prepared statements, one transaction per database.
double plainRowsSeconds(DbSite& site)
{
    QSqlDatabase employees[2];
    for (int d = 0; d < 2; ++d) {
        db::OpenEmployeeDatabase(site.modules, Databases[d]);
        const QString name = QStringLiteral("plain-") + Databases[d];
        site.modules.connections().configure(name, site.modules.connections().target(db::connection::Employee));
        employees[d] = site.modules.connections().database(name);
    }
    site.modules.connections().close(db::connection::Employee);
    QSqlDatabase global = site.database(db::connection::GlobalWork);

    QElapsedTimer timer;
    timer.start();
    struct EmployeeStatements {
        QSqlQuery presenceIn, presenceOut, location, hours, day, position;
    };
    std::vector<EmployeeStatements> statements;
    for (QSqlDatabase& db : employees) {
        db.transaction();
        EmployeeStatements s{QSqlQuery(db), QSqlQuery(db), QSqlQuery(db), QSqlQuery(db), QSqlQuery(db), QSqlQuery(db)};
        s.presenceIn.prepare(QStringLiteral("insert into TEMPCLK (STAFFNO, IKEY, DIN, LDISCARD) values (?, ?, ?, 'False')"));
        s.presenceOut.prepare(QStringLiteral("delete from TEMPCLK where STAFFNO = ?"));
        s.location.prepare(QStringLiteral("update TEMPIN set AIN = ?, ALOCATION = ? where STAFFNO = ?"));
        s.hours.prepare(QStringLiteral(
            "insert into TEMPHRS (STAFFNO, IKEY, DWEEKDATE, DEVENT, ADAYOFWEEK, TEVENTTIMESTART, TEVENTTIMEEND, "
            "IEVENTMINS, LPAID, LBREAK, AEVENT, ASTART, AEND, IDAYNO) "
            "values (?, ?, ?, ?, ?, ?, ?, 480, 'TRUE', 'FALSE', 'Work', '06:00', '14:00', 0)"));
        s.day.prepare(QStringLiteral(
            "update TTPLWEEK set IACTUALHOURS = 480 where STAFFNO = ? and DWEEKDATE = ? and ADAYOFWEEK = ?"));
        s.position.prepare(
            QStringLiteral("insert into INTAKE_BOOKED (SOURCE, IDX, STAFFNO, DIRECTION, RECEIVED, ROUNDED) "
                           "values ('plain', ?, ?, ?, ?, ?)"));
        statements.push_back(std::move(s));
    }
    global.transaction();
    QSqlQuery access(global), flag(global), accessPosition(global);
    access.prepare(QStringLiteral("insert into EMPACC (STAFFNO, IKEY, ICLOCKNO, DTIMESTAMP, DACCESS, TACCESS, ATIME, "
                                  "LACCESSGRANTED, APIN, LCLOCKIN) values (?, ?, 0, ?, ?, ?, ?, 'TRUE', '', 'TRUE')"));
    flag.prepare(QStringLiteral("update CONTROLLER_EMP_INFO set IN_OUT = ? where upper(STAFFNO) = upper(?)"));
    accessPosition.prepare(
        QStringLiteral("insert into INTAKE_ACCESS_BOOKED (SOURCE, IDX, EMPACC_KEY) values ('plain', ?, ?)"));
    const DateTime weekDate = *DateTime::fromDateAndTime(2026, 1, 5, 0, 0);
    for (int i = 0; i < Lines; ++i) {
        const BenchLine line = lineAt(i);
        EmployeeStatements& s = statements[std::size_t(databaseOf(line.employee))];
        const QString staff = staffNo(line.employee);
        const QVariant time = line.time.toQDateTime();
        if (line.in) {
            for (const QVariant& v : {QVariant(staff), QVariant(900000 + i), time})
                s.presenceIn.addBindValue(v);
            run(s.presenceIn);
        } else {
            s.presenceOut.addBindValue(staff);
            run(s.presenceOut);
            for (const QVariant& v : {QVariant(staff), QVariant(900000 + i), QVariant(weekDate.toQDateTime()),
                                      QVariant(line.time.date().toQDateTime()), QVariant(line.time.weekdayNameUpper()),
                                      QVariant(DateTime::fromTime(6, 0)->toQDateTime()),
                                      QVariant(DateTime::fromTime(14, 0)->toQDateTime())})
                s.hours.addBindValue(v);
            run(s.hours);
            for (const QVariant& v : {QVariant(staff), QVariant(weekDate.toQDateTime()), QVariant(line.time.weekdayNameUpper())})
                s.day.addBindValue(v);
            run(s.day);
        }
        for (const QVariant& v : {QVariant(line.time.toDateTimeMinutesText()),
                                  QVariant(line.in ? QStringLiteral("Bench") : QStringLiteral("OUT")), QVariant(staff)})
            s.location.addBindValue(v);
        run(s.location);
        for (const QVariant& v : {QVariant(i), QVariant(staff), QVariant(line.in ? 1 : 0), time, time})
            s.position.addBindValue(v);
        run(s.position);
        for (const QVariant& v : {QVariant(staff), QVariant(900000 + i), time, QVariant(line.time.date().toQDateTime()),
                                  QVariant(line.time.timePart().toQDateTime()), QVariant(line.time.toTimeText())})
            access.addBindValue(v);
        run(access);
        flag.addBindValue(line.in ? 1 : 0);
        flag.addBindValue(staff);
        run(flag);
        accessPosition.addBindValue(i);
        accessPosition.addBindValue(900000 + i);
        run(accessPosition);
    }
    for (QSqlDatabase& db : employees)
        db.commit();
    global.commit();
    return double(std::max<qint64>(timer.nsecsElapsed(), 1)) / 1e9;
}

qint64 count(DbSite& site, const QString& database, const QString& sql)
{
    db::OpenEmployeeDatabase(site.modules, database);
    return site.scalar(db::connection::Employee, sql).toLongLong();
}

void clockImport(benchmark::State& state, bool dayLists)
{
    DbSite site(true);
    addEmployees(site);
    // Read the evening after the week's last line: a clocking later than a
    // day after it was read is not booked.
    site.clock.set(*DateTime::fromDateAndTime(2026, 1, 5 + Days - 1, 23, 0));
    // Only the bench's file: the demo's clock files stay where they are.
    const QString file = site.paths().programFolder() + QStringLiteral("BENCH.DAT");
    QFile out(file);
    const QByteArray text = clockFileText();
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size())
        throw std::runtime_error("cannot write the clock file");
    out.close();

    ListModel history(ListModel::historyColumns()), synch(ListModel::synchColumns()), clockings(ListModel::clockingsColumns());
    engine::ClockingContext context{site.modules, history, synch};
    intake::DatabaseClockingWriter writer(context, clockings);
    std::unique_ptr<DayListJournal> journal;
    if (dayLists) {
        journal = std::make_unique<DayListJournal>(site.paths().programFolder());
        journal->follow(clockings, DayListJournal::List::Clockings);
        journal->follow(history, DayListJournal::List::History);
        writer.dayLists = journal.get();
    }
    intake::IntakeServices services{site.paths(), site.clock, site.pump, site.messages, site.operatorInterface, {}};
    double seconds = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const auto result = intake::ClockFileImport(services, writer).ReadClockFile(file, false, 0, QStringLiteral("Bench"), false);
        seconds = double(std::max<qint64>(timer.nsecsElapsed(), 1)) / 1e9;
        if (result != intake::ClockFileImport::FileResult::Read)
            state.SkipWithError("the clock file was not read to its end");
    }
    const qint64 booked = count(site, Databases[0], QStringLiteral("select count(*) from INTAKE_BOOKED")) +
                          count(site, Databases[1], QStringLiteral("select count(*) from INTAKE_BOOKED"));
    const qint64 hours = count(site, Databases[0], QStringLiteral("select count(*) from TEMPHRS where STAFFNO >= '200000'")) +
                         count(site, Databases[1], QStringLiteral("select count(*) from TEMPHRS where STAFFNO >= '200000'"));
    if (booked != Lines || hours < Lines / 2)
        state.SkipWithError("not every line was booked");
    site.modules.connections().close(db::connection::Employee);
    const double plain = plainRowsSeconds(site);
    state.counters["lines_per_s"] = Lines / seconds;
    state.counters["limit_lines_per_s"] = Lines / plain;
    state.counters["limit_ratio"] = (Lines / plain) / (Lines / seconds);
    if (journal) {
        const DayListJournal::Contents kept = journal->peek({});
        if (kept.clockings.size() != Lines)
            state.SkipWithError("the day-list journal does not hold one Clockings row a line");
    }
}

void BM_ClockImport(benchmark::State& state) { clockImport(state, true); }
void BM_ClockImportWithoutDayLists(benchmark::State& state) { clockImport(state, false); }
BENCHMARK(BM_ClockImport)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ClockImportWithoutDayLists)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace
