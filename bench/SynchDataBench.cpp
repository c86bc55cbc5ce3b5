// How fast "&Synch Data" recalculates queued days: 10,000 employee-days (500
// employees, four weeks of five working days) in one embedded employee
// database, half of the employees on the demo's daily target scheme and
// half on a weekly scheme with rounding of overtime and basic minutes. The
// run goes through SynchData with the site's host: employee database
// lookup, the employee's record lock (noted while held), the day read,
// recalculated and written in one transaction with its audit records, the
// SynchList.ini marks and the saved list.
//
// Next to it, as the limit, measured in the same run on the same database:
// per day, plain prepared statements that read the day's events, update its
// day row and its week row, and commit. limit_ratio says how many times
// slower than that the synch run is.
//
// A second run over the same, unchanged days must write nothing: its rows
// written (audit records) are reported as second_pass_rows_written and the
// benchmark fails when there are any.
//
// BM_SynchFileRequests runs the same kind of days asked for in synch files.
#include "app/IniFile.h"
#include "db/Connections.h"
#include "db/EmployeeDatabases.h"
#include "db/EmployeeHours.h"
#include "db/SiteTemplates.h"
#include "db/SystemKeys.h"
#include "db/UnitOfWork.h"
#include "engine/DayRules.h"
#include "engine/OvertimeSchemes.h"
#include "support/DbSite.h"
#include "app/ListModel.h"
#include "app/TextFiles.h"
#include "synch/SiteSynchHost.h"
#include "synch/SynchFileRequests.h"
#include "synch/SynchFiles.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <benchmark/benchmark.h>
#include <stdexcept>

using namespace pendrel;
using namespace pendrel::testing;

namespace {

constexpr int Weeks = 4;
constexpr int WorkingDays = 5;
int employeeDays(int employees) { return employees * Weeks * WorkingDays; }
constexpr int EmployeesPerSetupCommit = 50;
const DateTime FirstMonday = *DateTime::fromDate(2024, 3, 4);
const QString Template = QStringLiteral("37.5 hour week");
const QString DailyScheme = QStringLiteral("Standard"); // the demo's daily target scheme
const QString WeeklyScheme = QStringLiteral("Weekly");

QString staffNo(int i) { return QStringLiteral("S%1").arg(i, 4, 10, QChar(u'0')); }
QString schemeOf(int i) { return i % 2 == 0 ? DailyScheme : WeeklyScheme; }

void execOrThrow(QSqlQuery& query, const QVariantList& values = {})
{
    for (const QVariant& value : values)
        query.addBindValue(value);
    if (!query.exec())
        throw std::runtime_error(query.lastError().text().toStdString());
}

QSqlQuery prepared(QSqlDatabase database, const QString& sql)
{
    QSqlQuery query(database);
    if (!query.prepare(sql))
        throw std::runtime_error(query.lastError().text().toStdString());
    return query;
}

// A weekly scheme: overtime above the week's expected hours, overtime rounded
// up and basic minutes down to the quarter hour.
void addWeeklyScheme(DbSite& site)
{
    site.exec(db::connection::GlobalWork,
              QStringLiteral("insert into tOvertme (ASCHEME, LOVERRIDE, LDAY, LTARGET, BOT1HOURS, BOT2HOURS, LROUNDOT, "
                             "AROUNDRULE, IROUNDMINS, IROUNDUPMINS, ANORMALROUNDRULE, INORMALROUNDMINS, "
                             "INORMALROUNDUPMINS, LBEFOREMIN, APAYOT1, APAYOT2, APAYOT3, APAYPREOT) "
                             "select ?, LOVERRIDE, 'FALSE', LTARGET, BOT1HOURS, BOT2HOURS, 'TRUE', 'Up', 15, 0, 'Down', "
                             "15, 0, LBEFOREMIN, APAYOT1, APAYOT2, APAYOT3, APAYPREOT from tOvertme where ASCHEME = ?"),
              {WeeklyScheme, DailyScheme});
}

// The employees: master and tweektpl rows in EMP1, t_hrLnk rows in the
// personnel database.
void addEmployees(DbSite& site, int employees)
{
    QSqlDatabase employeeDb = site.database(db::connection::Employee);
    employeeDb.transaction();
    QSqlQuery master = prepared(employeeDb, QStringLiteral("INSERT INTO MASTER (STAFFNO, IKEY, FORENAMES, SURNAME, "
                                                          "DEPARTMENT, JOBTITLE) VALUES (?, ?, ?, ?, ?, ?)"));
    QSqlQuery assignment =
        prepared(employeeDb, QStringLiteral("INSERT INTO TWEEKTPL (STAFFNO, ATEMPLATE, AOVERTIME) VALUES (?, ?, ?)"));
    for (int i = 1; i <= employees; ++i) {
        execOrThrow(master, {staffNo(i), 60000 + i, QStringLiteral("Synch"), staffNo(i), QStringLiteral("Production"),
                             QStringLiteral("Machine Operator")});
        execOrThrow(assignment, {staffNo(i), Template, schemeOf(i)});
    }
    employeeDb.commit();

    QSqlDatabase personnel = site.database(db::connection::Personnel);
    personnel.transaction();
    QSqlQuery link = prepared(personnel, QStringLiteral("INSERT INTO T_HRLNK (STAFFNO, ADATABASE, AFORENAMES, ASURNAME, "
                                                        "ANAME) VALUES (?, ?, ?, ?, ?)"));
    for (int i = 1; i <= employees; ++i)
        execOrThrow(link, {staffNo(i), QStringLiteral("EMP1"), QStringLiteral("Synch"), staffNo(i),
                           QStringLiteral("Synch ") + staffNo(i)});
    personnel.commit();
}

DateTime timeOf(int minutes) { return DateTime::fromDays(minutes / double(DateTime::MinutesPerDay)); }

db::HoursEvent workEvent(const QString& staff, DateTime weekDate, DateTime date, int from, int to)
{
    db::HoursEvent e;
    e.staffNo = staff;
    e.dayTemplate = Template;
    e.weekDate = weekDate;
    e.day = date;
    e.weekday = date.weekdayNameUpper();
    e.start = timeOf(from);
    e.end = timeOf(to);
    e.minutes = to - from;
    e.paid = QStringLiteral("TRUE");
    e.breakFlag = QStringLiteral("FALSE");
    e.holiday = QStringLiteral("FALSE");
    e.event = QStringLiteral("Work");
    e.payCode = QStringLiteral("BASIC");
    return e;
}

// Each employee's four weeks as the clocking writer leaves them before the
// recalculation: the week rows, and per working day a morning (from about
// 08:00 to 12:30) and an afternoon (13:00 to between 16:00 and 19:45).
void bookWeeks(DbSite& site, int employees)
{
    for (int first = 1; first <= employees; first += EmployeesPerSetupCommit) {
        db::UnitOfWork unit(site.modules, db::connection::Employee);
        db::SystemKeys keys(site.modules);
        db::EmployeeHours hours(site.modules, keys, unit.statements());
        for (int i = first; i < first + EmployeesPerSetupCommit && i <= employees; ++i) {
            for (int week = 0; week < Weeks; ++week) {
                const DateTime weekDate = FirstMonday.addDays(7 * week);
                db::EmployeeWeekRows rows = engine::rules::newWeek(staffNo(i), Template, weekDate);
                hours.insertWeek(*rows.work, rows.days);
                for (int day = 0; day < WorkingDays; ++day) {
                    const DateTime date = weekDate.addDays(day);
                    const int shift = (i + 7 * day + 3 * week) % 30;
                    db::HoursEvent morning = workEvent(staffNo(i), weekDate, date, 8 * 60 + shift, 12 * 60 + 30);
                    db::HoursEvent afternoon =
                        workEvent(staffNo(i), weekDate, date, 13 * 60, 16 * 60 + (i * 7 + day * 25) % 225);
                    hours.insertEvent(morning);
                    hours.insertEvent(afternoon);
                }
            }
        }
        hours.apply(unit);
        unit.commit();
    }
}

std::vector<synch::SynchEntry> queuedDays(int employees)
{
    // Queued as a clock import queues them: day by day, every employee's day.
    std::vector<synch::SynchEntry> list;
    list.reserve(std::size_t(employeeDays(employees)));
    for (int week = 0; week < Weeks; ++week) {
        const DateTime weekDate = FirstMonday.addDays(7 * week);
        for (int day = 0; day < WorkingDays; ++day)
            for (int i = 1; i <= employees; ++i)
                list.push_back({staffNo(i), weekDate.addDays(day), weekDate});
    }
    return list;
}

// The limit: per day, its events read, its day row and its week row updated
// and the transaction committed, by plain prepared statements, prepared once
// in the first day's transaction (the driver runs them in each later one).
double limitDaysPerSecond(DbSite& site, int employees)
{
    QSqlDatabase database = site.database(db::connection::Employee);
    QElapsedTimer timer;
    timer.start();
    QSqlQuery events, day, week;
    for (const synch::SynchEntry& entry : queuedDays(employees)) {
        database.transaction();
        if (events.lastQuery().isEmpty()) {
            events = prepared(database, QStringLiteral("select IKEY, TEVENTTIMESTART, TEVENTTIMEEND, IEVENTMINS, "
                                                       "LPAID, APAYCODE, DREALEVENT from TEMPHRS where STAFFNO = ? "
                                                       "and DEVENT = ?"));
            day = prepared(database, QStringLiteral("update TTPLWEEK set IACTUALHOURS = ?, IHOURS = ? where "
                                                    "STAFFNO = ? and DWEEKDATE = ? and DDAYOFWEEK = ?"));
            week = prepared(database, QStringLiteral("update TEMPWORK set IACTUALHOURS = ? where STAFFNO = ? and "
                                                     "DDATE = ?"));
        }
        execOrThrow(events, {entry.staffNo, entry.date.toQDateTime()});
        int minutes = 0;
        while (events.next())
            minutes += events.value(3).toInt();
        execOrThrow(day, {minutes, minutes, entry.staffNo, entry.weekDate.toQDateTime(), entry.date.toQDateTime()});
        execOrThrow(week, {minutes, entry.staffNo, entry.weekDate.toQDateTime()});
        events.finish();
        database.commit();
    }
    return employeeDays(employees) / (double(std::max<qint64>(timer.nsecsElapsed(), 1)) / 1e9);
}

void BM_SynchData(benchmark::State& state)
{
    const int employees = int(state.range(0));
    DbSite site(true);
    site.modules.currentUser = QStringLiteral("Pendrel");
    if (!db::OpenEmployeeDatabase(site.modules, QStringLiteral("EMP1"))) {
        state.SkipWithError("EMP1 does not open");
        return;
    }
    addWeeklyScheme(site);
    addEmployees(site, employees);
    bookWeeks(site, employees);

    qint64 rowsWritten = 0;
    site.modules.auditLog().OnLogged = [&](UpdateKind, const QString&, const QString&, const QString&) { ++rowsWritten; };
    synch::HeldLocks held(site.site.path(QStringLiteral("HeldLocks.ini")));
    // As the server runs the list: the host and its recalculation made for each run.
    const auto run = [&](synch::SynchRunResult& result) {
        QElapsedTimer timer;
        timer.start();
        db::SiteTemplates templates(site.modules);
        engine::DayRecalcJobOptions options;
        options.payField = site.paths().PayField();
        synch::SiteSynchHost host(site.modules, held, site.messages, site.clock,
                                  synch::DayRecalculation(site.modules, engine::LoadOvertimeSchemes(templates), options,
                                                          site.messages));
        std::vector<synch::SynchEntry> list = queuedDays(employees);
        bool busy = false;
        result = synch::SynchData(list, host, busy);
        if (!list.empty() || !result.errorText.isEmpty() || result.done != employeeDays(employees))
            throw std::runtime_error("the days were not all recalculated: " + result.errorText.left(300).toStdString());
        const double seconds = double(std::max<qint64>(timer.nsecsElapsed(), 1)) / 1e9;
        // The run disconnects the databases it used.
        if (!db::OpenEmployeeDatabase(site.modules, QStringLiteral("EMP1")))
            throw std::runtime_error("EMP1 does not open");
        return seconds;
    };

    double seconds = 0;
    synch::SynchRunResult first;
    try {
        for (auto _ : state)
            seconds = run(first);
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
        return;
    }
    const qint64 firstRows = rowsWritten;

    rowsWritten = 0;
    synch::SynchRunResult second;
    double secondSeconds = 0;
    try {
        secondSeconds = run(second);
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
        return;
    }
    const qint64 secondRows = rowsWritten;
    if (secondRows != 0)
        state.SkipWithError("the second run over unchanged days wrote rows");
    if (site.scalar(db::connection::Employee, QStringLiteral("select count(*) from TLOCK")).toInt() != 0)
        state.SkipWithError("record locks were left behind");

    const double limit = limitDaysPerSecond(site, employees);
    const double daysPerSecond = employeeDays(employees) / seconds;
    state.counters["days"] = employeeDays(employees);
    state.counters["days_per_s"] = daysPerSecond;
    state.counters["rows_written"] = double(firstRows);
    state.counters["second_pass_days_per_s"] = employeeDays(employees) / secondSeconds;
    state.counters["second_pass_rows_written"] = double(secondRows);
    state.counters["limit_days_per_s"] = limit;
    state.counters["limit_ratio"] = limit / daysPerSecond;
}
BENCHMARK(BM_SynchData)->Arg(500)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// The synch server's requests: the same employee-days asked for in synch
// files (for 50 employees: 1,000 requests in 10 files of 100 sections), read
// from the files, run through the synch list with the site's host, erased
// from their files (one rewrite per file) and copied to the history. The
// limit is the "&Synch Data" limit above over the same days, in the same
// run. A second read must find no request, and running what it found must
// write nothing (no row, no file).
constexpr int SynchFiles = 10;

QStringList writeSynchFiles(DbSite& site, int employees)
{
    const std::vector<synch::SynchEntry> days = queuedDays(employees);
    QStringList files;
    QList<QString> texts(SynchFiles);
    for (std::size_t i = 0; i < days.size(); ++i) {
        const synch::SynchEntry& day = days[i];
        texts[qsizetype(i % SynchFiles)] += QStringLiteral("[%1%-%%2]\nWeekdate=%3\nsubmit=%4\n")
                                                 .arg(day.staffNo, day.date.toDateText(), day.weekDate.toDateText(),
                                                      day.date.addDays(1).toDateTimeText());
    }
    for (int f = 0; f < SynchFiles; ++f) {
        files << site.site.path(QStringLiteral("edits%1.dat").arg(f));
        writeLatin1FileAtomically(files.back(), texts[f]);
    }
    return files;
}

std::vector<synch::SynchFileRequest> readRequests(const QStringList& files)
{
    std::vector<synch::SynchFileRequest> requests;
    for (const QString& file : files) {
        synch::SynchFileContents contents = synch::ReadSynchFile(file);
        if (!contents.problems.isEmpty())
            throw std::runtime_error(contents.problems.front().toStdString());
        for (synch::SynchFileRequest& request : contents.requests)
            requests.push_back(std::move(request));
    }
    return requests;
}

void BM_SynchFileRequests(benchmark::State& state)
{
    const int employees = int(state.range(0));
    DbSite site(true);
    site.modules.currentUser = QStringLiteral("Pendrel");
    if (!db::OpenEmployeeDatabase(site.modules, QStringLiteral("EMP1"))) {
        state.SkipWithError("EMP1 does not open");
        return;
    }
    addWeeklyScheme(site);
    addEmployees(site, employees);
    bookWeeks(site, employees);
    const QStringList files = writeSynchFiles(site, employees);

    qint64 rowsWritten = 0;
    site.modules.auditLog().OnLogged = [&](UpdateKind, const QString&, const QString&, const QString&) { ++rowsWritten; };
    synch::HeldLocks held(site.site.path(QStringLiteral("HeldLocks.ini")));
    const QString exceptionsDat = site.site.path(QStringLiteral("syncServ/exceptions.dat"));
    ListModel synchList(synch::SynchServerColumns());
    ListModel history(synch::SynchHistoryColumns());
    QStringList logLines;
    const auto pass = [&](synch::SynchFileRunResult& result) {
        QElapsedTimer timer;
        timer.start();
        db::SiteTemplates templates(site.modules);
        engine::DayRecalcJobOptions options;
        options.payField = site.paths().PayField();
        synch::SiteSynchHost host(site.modules, held, site.messages, site.clock,
                                  synch::DayRecalculation(site.modules, engine::LoadOvertimeSchemes(templates), options,
                                                          site.messages));
        std::vector<synch::SynchFileRequest> requests = readRequests(files);
        const std::size_t found = requests.size();
        result = synch::RunSynchFileRequests(
            requests, host, synchList, history, [&](const QString& line) { logLines << line; }, exceptionsDat,
            nullptr);
        const double seconds = double(std::max<qint64>(timer.nsecsElapsed(), 1)) / 1e9;
        if (!db::OpenEmployeeDatabase(site.modules, QStringLiteral("EMP1")))
            throw std::runtime_error("EMP1 does not open");
        return std::make_pair(seconds, found);
    };

    double seconds = 0;
    synch::SynchFileRunResult first;
    try {
        for (auto _ : state) {
            const auto [taken, found] = pass(first);
            seconds = taken;
            if (found != std::size_t(employeeDays(employees)) || first.done != employeeDays(employees) ||
                !first.problems.isEmpty())
                throw std::runtime_error("the requests were not all done: " +
                                         first.run.errorText.left(300).toStdString());
        }
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
        return;
    }
    const qint64 historyRows = history.size();

    rowsWritten = 0;
    synch::SynchFileRunResult second;
    try {
        const auto [taken, found] = pass(second);
        (void)taken;
        if (found != 0)
            state.SkipWithError("a second read found requests that were done");
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
        return;
    }
    if (rowsWritten != 0 || history.size() != historyRows || QFile::exists(exceptionsDat))
        state.SkipWithError("the second pass wrote something");
    for (const QString& file : files) {
        if (readLatin1File(file).value_or(QStringLiteral("x")).contains(synch::RequestMarker))
            state.SkipWithError("a done request was left in its file");
    }

    // The files' own share: the same files read and their sections erased
    // again, without the recalculation.
    writeSynchFiles(site, employees);
    QElapsedTimer fileTimer;
    fileTimer.start();
    const std::vector<synch::SynchFileRequest> again = readRequests(files);
    for (const QString& file : files) {
        std::vector<synch::SynchFileSection> sections;
        for (const synch::SynchFileRequest& request : again)
            if (request.source.file == file)
                sections.push_back(request.source);
        if (!synch::EraseSynchSections(file, sections).isEmpty())
            state.SkipWithError("the sections were not erased");
    }
    const double fileSeconds = double(fileTimer.nsecsElapsed()) / 1e9;

    const double limit = limitDaysPerSecond(site, employees);
    const double perSecond = employeeDays(employees) / seconds;
    state.counters["files_read_and_erase_s"] = fileSeconds;
    state.counters["requests"] = employeeDays(employees);
    state.counters["files"] = SynchFiles;
    state.counters["requests_per_s"] = perSecond;
    state.counters["second_pass_rows_written"] = double(rowsWritten);
    state.counters["limit_days_per_s"] = limit;
    state.counters["limit_ratio"] = limit / perSecond;
}
BENCHMARK(BM_SynchFileRequests)->Arg(50)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace
