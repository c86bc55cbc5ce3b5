// "pendrel staff import" of 10,000 new employees, half in each of the demo's
// employee databases: the CSV read and checked against the site, every
// employee's rows read, then written through the datasets with their audit
// records (nine rows an employee over four databases, one transaction per
// database). Next to it, as the limit, the same rows by plain prepared
// inserts in one transaction per database, on a second site built the same
// way, in the same run. A second import of the same file is timed too: it
// must write nothing.
#include "db/Connections.h"
#include "db/EmployeeDatabases.h"
#include "db/StaffRecords.h"
#include "db/StaffRepository.h"
#include "support/DbSite.h"

#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <benchmark/benchmark.h>
#include <stdexcept>

using namespace pendrel;
using namespace pendrel::testing;

namespace {

// Half go to EMP1 (even k) and half to EMP2 (odd k).
constexpr int Employees = 10000;
// Used to turn both timings into rows per second.
constexpr int RowsPerEmployee = 9;

// Employee 42 gets staff number 50042 and card "70000042"; start dates cycle over 1,000 days.
db::StaffRecord benchEmployee(int k)
{
    const QString staffNo = QString::number(50000 + k);
    return {staffNo,
            QStringLiteral("Bench"),
            QStringLiteral("Employee %1").arg(k),
            QStringLiteral("7%1").arg(k, 7, 10, QChar(u'0')),
            k % 2 == 0 ? QStringLiteral("EMP1") : QStringLiteral("EMP2"),
            QStringLiteral("37.5 hour week"),
            QStringLiteral("Standard"),
            QStringLiteral("Production"),
            QStringLiteral("MOP"),
            QDate(2020, 1, 1).addDays(k % 1000)};
}

// Built once, before any timing.
QString benchCsv()
{
    QList<db::StaffRecord> records;
    for (int k = 0; k < Employees; ++k)
        records << benchEmployee(k);
    return db::staffCsvText(records);
}

// Reads, checks and writes the file as the command does; the rows written.
db::StaffWriteResult importCsv(DbSite& site, const QString& csvText)
{
    // Any parse problem or failed check throws, so only a file the command would accept is
    // measured.
    const db::StaffCsv csv = db::parseStaffCsv(csvText);
    db::StaffRepository repository(site.modules);
    // Loads the site's current state; on the second import every employee already exists, which is
    // why it is expected to leave all of them unchanged.
    repository.read();
    if (!csv.problems.isEmpty() || !db::checkStaffRows(csv.rows, repository.reference()).isEmpty())
        throw std::runtime_error("the bench file does not pass the checks");
    QList<db::StaffRecord> records;
    for (const db::StaffRow& row : csv.rows)
        records << row.record;
    // The added and unchanged counts in the result are checked after the loop.
    return repository.write(records, {});
}

// Opens one transaction at construction and prepares each distinct SQL text once, reusing the
// statement for every later row with that text.
class Inserts {
public:
    Inserts(QSqlDatabase db) : m_db(db) { m_db.transaction(); }
    void run(const QString& sql, const QVariantList& values)
    {
        // A new text default-constructs an empty query whose lastQuery differs from sql, which
        // triggers the prepare.
        QSqlQuery& query = m_queries[sql];
        if (query.lastQuery() != sql) {
            query = QSqlQuery(m_db);
            if (!query.prepare(sql))
                throw std::runtime_error(query.lastError().text().toStdString());
        }
        for (const QVariant& value : values)
            query.addBindValue(value);
        if (!query.exec())
            throw std::runtime_error(query.lastError().text().toStdString());
    }
    // Drops the cached statements and commits; no new transaction is begun, so a later run would
    // prepare again outside any transaction.
    void commit()
    {
        m_queries.clear();
        m_db.commit();
    }

private:
    QSqlDatabase m_db;
    QHash<QString, QSqlQuery> m_queries;
};

// The limit: the same nine rows an employee, plain prepared inserts.
double plainInserts(DbSite& site)
{
    QElapsedTimer timer;
    // Opening the databases falls inside the timing.
    timer.start();
    for (const QString& database : {QStringLiteral("EMP1"), QStringLiteral("EMP2")}) {
        if (!db::OpenEmployeeDatabase(site.modules, database))
            throw std::runtime_error("cannot open an employee database");
        Inserts employee(site.database(db::connection::Employee));
        // Same parity split as benchEmployee's database choice.
        for (int k = database == QLatin1String("EMP1") ? 0 : 1; k < Employees; k += 2) {
            const db::StaffRecord r = benchEmployee(k);
            employee.run(QStringLiteral("insert into master (STAFFNO, IKEY, FORENAMES, SURNAME, DEPARTMENT, JOBTITLE, "
                                        "DATEOFJOIN, KNOWNAS, POSTNAME, ASTATUS) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                         {r.staffNo, 900000 + k, r.forenames, r.surname, r.department, QStringLiteral("Machine Operator"),
                          QDateTime(r.start, QTime(0, 0), Qt::UTC), r.forenames, r.fullName(), QStringLiteral("Current")});
            employee.run(QStringLiteral("insert into tweektpl (STAFFNO, ATEMPLATE, AOVERTIME, ALOGIN, LLASTWEEK, LALLOW, "
                                        "LCLOCK) values (?, ?, ?, ?, 'FALSE', 'TRUE', 'TRUE')"),
                         {r.staffNo, r.templateName, r.scheme, r.staffNo});
            employee.run(QStringLiteral("insert into TMemps (LOGONNAME, STAFFNO, ATEMPLATE, AFULLNAME, AOVERTIME) "
                                        "values (?, ?, ?, ?, ?)"),
                         {r.staffNo, r.staffNo, r.templateName, r.fullName(), r.scheme});
        }
        employee.commit();
    }
    site.modules.connections().close(db::connection::Employee);
    // Global and personnel transactions are open together on their two connections and committed
    // at the end.
    Inserts global(site.database(db::connection::GlobalWork));
    Inserts personnel(site.database(db::connection::Personnel));
    // Shared by both connections, each preparing it in its own cache.
    const QString link = QStringLiteral("insert into t_hrLnk (STAFFNO, ADATABASE, AFORENAMES, ASURNAME, ANAME) values "
                                        "(?, ?, ?, ?, ?)");
    for (int k = 0; k < Employees; ++k) {
        const db::StaffRecord r = benchEmployee(k);
        const QVariantList linkValues{r.staffNo, r.database, r.forenames, r.surname, r.fullName()};
        global.run(link, linkValues);
        global.run(QStringLiteral("insert into CONTROLLER_EMP_INFO (EMP_NUM, STAFFNO, NAME, IN_OUT) values (?, ?, ?, 0)"),
                   {r.card, r.staffNo, r.fullName()});
        global.run(QStringLiteral("insert into tlogins (ALOGIN, STAFFNO) values (?, ?)"), {r.staffNo, r.staffNo});
        global.run(QStringLiteral("insert into TMEmps (LOGONNAME, STAFFNO, ATEMPLATE, AFULLNAME, AOVERTIME) "
                                  "values (?, ?, ?, ?, ?)"),
                   {r.staffNo, r.staffNo, r.templateName, r.fullName(), r.scheme});
        personnel.run(link, linkValues);
    }
    global.commit();
    personnel.commit();
    return timer.nsecsElapsed() / 1e9;
}

void BM_StaffImport(benchmark::State& state)
{
    const QString csv = benchCsv();
    DbSite site(true);
    double importSeconds = 0;
    double secondSeconds = 0;
    db::StaffWriteResult first, second;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        // First import adds everyone; the second, on the same site and file, is timed separately.
        first = importCsv(site, csv);
        importSeconds = timer.nsecsElapsed() / 1e9;
        timer.restart();
        second = importCsv(site, csv);
        secondSeconds = timer.nsecsElapsed() / 1e9;
    }
    // The second import must report every employee unchanged.
    if (first.added != Employees || second.unchanged != Employees)
        state.SkipWithError("the import did not add every employee, or the second import wrote");
    // A fresh site, so the limit inserts into tables without the employees the import added.
    DbSite limitSite(true);
    const double plainSeconds = plainInserts(limitSite);
    state.counters["employees"] = Employees;
    state.counters["import_s"] = importSeconds;
    state.counters["employees_per_s"] = Employees / importSeconds;
    state.counters["rows_per_s"] = Employees * RowsPerEmployee / importSeconds;
    state.counters["second_import_s"] = secondSeconds;
    state.counters["plain_s"] = plainSeconds;
    state.counters["plain_rows_per_s"] = Employees * RowsPerEmployee / plainSeconds;
    // For example, 12 s of import against 4 s of plain inserts gives 3.
    state.counters["limit_ratio"] = importSeconds / plainSeconds;
}
// One iteration: a second would find all employees already present.
BENCHMARK(BM_StaffImport)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace
