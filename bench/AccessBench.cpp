// How long the access job takes: RunAccessControl for 20 controllers and
// 2,000 cards, each card a member of 4 controllers (8,000 memberships): most
// cards open the door all day, some on the day's weekday only, some on their
// template's working days (read from the employee database), the rest clock
// only; one supervisor card on every controller. Next to it, as the limit,
// the same published rows moved by plain set statements in the same run: the
// working copy filled in one statement and every controller's rows replaced
// in one transaction. The job's time is also shown as a share of the
// five-minute clock cycle it runs in.
#include "access/AccessControl.h"
#include "access/DoorControl.h"
#include "app/Clock.h"
#include "app/MainScheduler.h"
#include "db/Connections.h"
#include "app/IniFile.h"
#include "app/SitePaths.h"
#include "db/EmployeeDatabases.h"
#include "intake/ControllerLogins.h"
#include "support/DbSite.h"

#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <benchmark/benchmark.h>
#include <stdexcept>

using namespace pendrel;
using namespace pendrel::testing;

namespace {

constexpr int Controllers = 20;
constexpr int Cards = 2000;
constexpr int ControllersPerCard = 4;
constexpr double CycleSeconds = 5 * 60;

QString staffNo(int i) { return QStringLiteral("A%1").arg(i, 4, 10, QChar(u'0')); }
QString card(int i) { return QStringLiteral("9%1").arg(i, 7, 10, QChar(u'0')); }
QVariant timeOfDay(int hour) { return DateTime::fromDays(0).addMinutes(hour * 60).toQDateTime(); }

void run(QSqlDatabase db, const QString& sql, const QVariantList& values = {})
{
    QSqlQuery query(db);
    if (!query.prepare(sql))
        throw std::runtime_error(query.lastError().text().toStdString());
    for (const QVariant& value : values)
        query.addBindValue(value);
    if (!query.exec())
        throw std::runtime_error(query.lastError().text().toStdString());
}

// Prepared once, executed per row, in one transaction.
void insertRows(QSqlDatabase db, const QString& sql, int count, const std::function<QVariantList(int)>& values)
{
    db.transaction();
    QSqlQuery query(db);
    query.prepare(sql);
    for (int i = 0; i < count; ++i) {
        for (const QVariant& value : values(i))
            query.addBindValue(value);
        if (!query.exec())
            throw std::runtime_error(query.lastError().text().toStdString());
    }
    db.commit();
}

void buildSite(DbSite& site)
{
    QSqlDatabase global = site.database(db::connection::GlobalWork);
    insertRows(global, QStringLiteral("insert into CONTROLLER_INFO (NUMBER, NAME, CONACTIVE) values (?, ?, 1)"),
               Controllers, [](int i) { return QVariantList{100 + i, QStringLiteral("Door %1").arg(i)}; });
    insertRows(global, QStringLiteral("insert into CONTROLLER_EMP_INFO (EMP_NUM, STAFFNO, NAME) values (?, ?, ?)"), Cards,
               [](int i) { return QVariantList{card(i), staffNo(i), QStringLiteral("Bench ") + staffNo(i)}; });
    const int memberships = Cards * ControllersPerCard;
    const auto controllerOf = [](int m) { return 100 + (m / ControllersPerCard * 7 + m % ControllersPerCard * 5) % Controllers; };
    insertRows(global,
               QStringLiteral("insert into CLKEMP (CONTROLLER_NUM, EMP_NUM, IACCESSLEVEL, READER_SIDE_RIGHTS) values (?, ?, ?, ?)"),
               memberships, [&](int m) {
                   const int i = m / ControllersPerCard;
                   return QVariantList{controllerOf(m), card(i), i % 10 == 9 ? 1 : 2, QString::number(m % 2)};
               });
    insertRows(global,
               QStringLiteral("insert into Accctl (CONTROLLER_NUM, STAFFNO, EMP_NUM, ADAYOFWEEK, LALLDAY, TSTART, TEND, "
                              "LPINREQ, READER_SIDE_RIGHTS) values (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
               memberships, [&](int m) {
                   const int i = m / ControllersPerCard;
                   const QString day = i % 10 < 7 ? QStringLiteral("ALL") : i % 10 == 7 ? QStringLiteral("MONDAY") : QStringLiteral("WORK DAYS");
                   return QVariantList{controllerOf(m), staffNo(i), card(i), day,
                                       i % 10 < 7 ? QStringLiteral("TRUE") : QStringLiteral("FALSE"), timeOfDay(7),
                                       timeOfDay(19), i % 3 == 0 ? QStringLiteral("TRUE") : QStringLiteral("FALSE"),
                                       QString::number(m % 2)};
               });
    insertRows(site.database(db::connection::Personnel),
               QStringLiteral("insert into T_HRLNK (STAFFNO, ADATABASE, ANAME) values (?, 'EMP1', ?)"), Cards,
               [](int i) { return QVariantList{staffNo(i), QStringLiteral("Bench ") + staffNo(i)}; });
    if (!db::OpenEmployeeDatabase(site.modules, QStringLiteral("EMP1")))
        throw std::runtime_error("EMP1 does not open");
    insertRows(site.database(db::connection::Employee),
               QStringLiteral("insert into TWEEKTPL (STAFFNO, ATEMPLATE) values (?, '37.5 hour week')"), Cards,
               [](int i) { return QVariantList{staffNo(i)}; });
    site.modules.connections().close(db::connection::Employee);
}

// Monday 10:00 moving on with the real time, so the job's debug lines show where its time goes.
class MovingClock final : public Clock {
public:
    MovingClock() { m_timer.start(); }
    DateTime now() const override
    {
        return DateTime::fromDateAndTime(2024, 3, 4, 10, 0).value().addMinutes(m_timer.nsecsElapsed() / 60e9);
    }

private:
    QElapsedTimer m_timer;
};

// The limit: the rows the job published, moved again by set statements.
double plainSetStatements(DbSite& site)
{
    QSqlDatabase global = site.database(db::connection::GlobalWork);
    const QString columns =
        QStringLiteral("CONTROLLER_NUM, EMP_NUM, PIN_REQUIRED, ACCESS_USER, TIME_USER, JOB_POSITION, READER_SIDE_RIGHTS");
    QElapsedTimer timer;
    timer.start();
    run(global, QStringLiteral("delete from acctemp"));
    run(global, QStringLiteral("insert into acctemp (%1) select %1 from CONTROLLER_EMP_ACCESS_INFO").arg(columns));
    global.transaction();
    for (int n = 100; n < 100 + Controllers; ++n) {
        run(global, QStringLiteral("delete from CONTROLLER_EMP_ACCESS_INFO where CONTROLLER_NUM = ?"), {n});
        run(global, QStringLiteral("insert into CONTROLLER_EMP_ACCESS_INFO (%1) select %1 from acctemp where "
                                   "CONTROLLER_NUM = ?").arg(columns), {n});
    }
    global.commit();
    return timer.nsecsElapsed() / 1e9;
}

void BM_RunAccessControl(benchmark::State& state)
{
    DbSite site(true);
    buildSite(site);
    const MovingClock clock;
    RunFlags flags;
    access::DoorControl doors(site.modules, flags, site.messages, clock);
    access::AccessControl job(site.modules, flags, site.messages, clock, doors);
    job.supervisors = {{QStringLiteral("123"), QStringLiteral("Supervisor")}};
    job.debugMode = qEnvironmentVariableIsSet("ACCESS_BENCH_DEBUG");
    double jobSeconds = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        job.RunAccessControl();
        jobSeconds = timer.nsecsElapsed() / 1e9;
    }
    const int published = site.scalar(db::connection::GlobalWork,
                                      QStringLiteral("select count(*) from CONTROLLER_EMP_ACCESS_INFO")).toInt();
    if (published < Cards * ControllersPerCard || !site.messages.lines().contains(QStringLiteral("Access Control Finished")))
        state.SkipWithError("the access rights were not all published");
    if (job.debugMode)
        for (const QString& line : site.messages.lines())
            fprintf(stderr, "%s\n", qPrintable(line));
    const double plainSeconds = plainSetStatements(site);
    state.counters["controllers"] = Controllers;
    state.counters["cards"] = Cards;
    state.counters["rows_published"] = published;
    state.counters["job_s"] = jobSeconds;
    state.counters["rows_per_s"] = published / jobSeconds;
    state.counters["plain_set_s"] = plainSeconds;
    state.counters["plain_rows_per_s"] = published / plainSeconds;
    state.counters["job_vs_plain"] = jobSeconds / plainSeconds;
    state.counters["share_of_5min_cycle_pct"] = 100 * jobSeconds / CycleSeconds;
}
BENCHMARK(BM_RunAccessControl)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace

namespace {

// The login queue's own cost: 2,000 logins of 500 cards taken from the queue,
// mapped to employees, repeat-tested, copied to control.dat and removed one
// by one (each removal committed at once), handed to a writer that books
// nothing (the clocking writer's cost is measured with the clock import).
// Next to it, as the limit, the same number of rows deleted one by one by a
// plain prepared statement, each committed.
class NullLoginWriter final : public intake::LoginWriter {
public:
    intake::LoginBooking WriteLogin(const intake::LoginClocking&, const intake::SourcePosition&) override
    {
        return {intake::WriteOutcome::booked()};
    }
};

constexpr int Logins = 2000;

void queueLogins(DbSite& site)
{
    insertRows(site.database(db::connection::GlobalWork),
               QStringLiteral("insert into CONTROLLER_LOGIN_INFO (LOGIN_NUM, EMP_NUM, CONTROLLER_NUM, CONTROLLER_TS, "
                              "ACCESS_GRANTED, TIME_USER, CONTROLLER_TYPE) values (0, ?, ?, ?, 1, 1, 0)"),
               Logins, [](int i) {
                   return QVariantList{card(i % 500), 100 + i % Controllers,
                                       DateTime::fromDateAndTime(2024, 3, 4, 8, 0).value().addMinutes(i * 0.1).toQDateTime()};
               });
}

void BM_ProcessControllerLogins(benchmark::State& state)
{
    DbSite site(true);
    buildSite(site);
    IniFile quintel = site.paths().quintelIni();
    quintel.writeBool(QStringLiteral("Settings"), QStringLiteral("Discard"), true);
    NullLoginWriter writer;
    intake::ControllerLoginImport import(site.modules, site.messages, site.clock, writer);
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        queueLogins(site);
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        import.ProcessControllerLogins();
        seconds = timer.nsecsElapsed() / 1e9;
    }
    const int left = site.scalar(db::connection::GlobalWork, QStringLiteral("select count(*) from CONTROLLER_LOGIN_INFO")).toInt();
    if (left != 0)
        state.SkipWithError("logins were left in the queue");

    queueLogins(site);
    QSqlDatabase global = site.database(db::connection::GlobalWork);
    QElapsedTimer timer;
    timer.start();
    QSqlQuery numbers(global);
    numbers.exec(QStringLiteral("select LOGIN_NUM from CONTROLLER_LOGIN_INFO order by LOGIN_NUM"));
    QList<int> queued;
    while (numbers.next())
        queued << numbers.value(0).toInt();
    QSqlQuery remove(global);
    remove.prepare(QStringLiteral("delete from CONTROLLER_LOGIN_INFO where LOGIN_NUM = ?"));
    for (int number : queued) {
        remove.addBindValue(number);
        if (!remove.exec())
            throw std::runtime_error(remove.lastError().text().toStdString());
    }
    const double plainSeconds = timer.nsecsElapsed() / 1e9;
    state.counters["logins"] = Logins;
    state.counters["logins_per_s"] = Logins / seconds;
    state.counters["plain_deletes_per_s"] = Logins / plainSeconds;
    state.counters["queue_vs_plain"] = seconds / plainSeconds;
}
BENCHMARK(BM_ProcessControllerLogins)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace
