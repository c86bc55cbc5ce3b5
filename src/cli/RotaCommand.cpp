/*
 * Implements the "rota" command, a read-only report of the NCHD rota periods queued in the web
 * database and what an import would do with each. runRotaCommand parses --staff and --show,
 * refuses positional arguments and passes listPeriods to runOnSite, which supplies the site's data
 * modules. listPeriods opens the web repository and reads the pay codes from Quintel.ini. Inside
 * one transaction that it always rolls back, it checks each queued period with CheckRotaPeriod. It
 * prints a table with one row per period and, with --show, one row per event under it.
 */
#include "CommandLine.h"

#include "app/Clock.h"
#include "app/Error.h"
#include "app/MessageLog.h"
#include "app/SitePaths.h"
#include "db/Connections.h"
#include "db/DataModules.h"
#include "db/NchdWebRepository.h"
#include "engine/NchdImport.h"

#include <QCommandLineParser>

namespace pendrel::cli {

namespace {

const QString UsageText = QStringLiteral("pendrel rota [--home DIR] [--staff N] [--show]");

// Formats a minute of the day as zero-padded HH:MM: 545 gives 545/60 = 9 and 545%60 = 5, so
// "09:05"; a value of 1440 or more gives an hour past 23.
QString minuteText(int minute) { return QStringLiteral("%1:%2").arg(minute / 60, 2, 10, QChar(u'0')).arg(minute % 60, 2, 10, QChar(u'0')); }

// Totals the events over every day of the plan for the Events column.
int eventCount(const engine::nchd::RotaPlan& plan)
{
    int count = 0;
    for (const engine::nchd::RotaDay& day : plan.days)
        count += int(day.events.size());
    return count;
}

// Builds the --show detail rows in the same seven columns as the header; the empty first cell
// leaves Staff No blank, so each event sits under its period's row.
QList<QStringList> eventRows(const engine::nchd::RotaPlan& plan)
{
    QList<QStringList> rows;
    for (const engine::nchd::RotaDay& day : plan.days)
        for (const engine::nchd::RotaEvent& e : day.events)
            rows << QStringList{QString(),
                                day.date.toDateText(),
                                day.date.weekdayNameUpper(),
                                minuteText(e.startMinute) + u'-' + minuteText(e.endMinute),
                                e.event,
                                e.payCode,
                                QStringLiteral("break %1, holiday %2").arg(e.breakFlag, e.holiday)};
    return rows;
}

int listPeriods(db::DataModules& modules, const std::optional<QString>& staffNo, bool show)
{
    // An unconfigured [web] connection only draws a warning: the connection is then configured
    // from the site's settings so the queue can still be read.
    if (!modules.connections().isConfigured(db::connection::Web)) {
        printError(QStringLiteral("Quintel.ini [web] Used is off: the server imports none of these periods"));
        modules.connections().configure(db::connection::Web, db::ConnectionSettings(modules.paths()).web());
    }
    db::NchdWebRepository web(modules);
    web.connect();
    const engine::nchd::NchdPayCodes codes = engine::nchd::ReadNchdPayCodes(modules.paths().quintelIni());
    QList<QStringList> rows{{QStringLiteral("Staff No"), QStringLiteral("Start"), QStringLiteral("Weeks"),
                             QStringLiteral("Days"), QStringLiteral("Events"), QStringLiteral("Database"),
                             QStringLiteral("Status")}};
    int shown = 0;
    web.begin(); // one snapshot of the queue and the rotas; nothing is written
    for (const db::NchdQueueRow& period : web.queuedPeriods()) {
        // The --staff filter compares case-insensitively, so "ab12" matches a period queued for
        // "AB12".
        if (staffNo && period.staffNo.compare(*staffNo, Qt::CaseInsensitive) != 0)
            continue;
        ++shown;
        const engine::nchd::PeriodCheck check = engine::nchd::CheckRotaPeriod(modules, web, period, codes);
        // An empty problem text means the period would import; a refused period shows 0 days and 0
        // events, with its problem text in Status.
        const bool ready = check.problem.isEmpty();
        rows << QStringList{period.staffNo,
                            period.date.toDateText(),
                            period.fiveWeeks ? QStringLiteral("5") : QStringLiteral("4"),
                            QString::number(ready ? check.plan.days.size() : 0),
                            QString::number(ready ? eventCount(check.plan) : 0),
                            check.database,
                            ready ? (check.plan.days.empty() ? QStringLiteral("ready (no rota rows: removed unchanged)")
                                                             : QStringLiteral("ready"))
                                  : QStringLiteral("refused: ") + check.problem};
        // Event rows are added only for ready periods, because a refused period's plan is not
        // shown.
        if (show && ready)
            rows << eventRows(check.plan);
    }
    // Ends the snapshot transaction; nothing was written, so rolling back discards nothing.
    web.rollback();
    // With no matching period, a sentence replaces a header-only table, and the command still
    // succeeds.
    if (shown == 0) {
        printLine(staffNo ? QStringLiteral("No rota period of %1 is queued.").arg(*staffNo)
                          : QStringLiteral("No rota period is queued."));
        return Success;
    }
    printTable(rows);
    return Success;
}

} // namespace

int runRotaCommand(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Lists the NCHD rota periods the web application queued in the web database (Quintel.ini [web]\n"
        "webFile) and what the server's import would do with each: how many days and events it would\n"
        "write, or what refuses the period (a staff number without an employee database or master row,\n"
        "two rota rows for one day, a row outside the period, a negative on-call sum, a cell that does\n"
        "not decode). A refused period stays queued until it is mended.\n"
        "\n"
        "--show adds the events each period would get: day, time, event, pay code and flags.\n"
        "\n"
        "Reads only; a running server may hold the databases."));
    parser.addHelpOption();
    const SiteOptions site;
    const QCommandLineOption staff(QStringLiteral("staff"), QStringLiteral("Only this staff number's periods."),
                                   QStringLiteral("N"));
    const QCommandLineOption show(QStringLiteral("show"), QStringLiteral("The events each period would get."));
    parser.addOptions({site.home, site.systemDir, staff, show});
    parser.process(arguments);
    // Any positional argument is a usage error, since the command takes only options.
    if (!parser.positionalArguments().isEmpty()) {
        printError(QStringLiteral("usage: ") + UsageText);
        return Usage;
    }
    return runOnSite(parser.value(site.home), parser.value(site.systemDir),
                     [&](db::DataModules& modules, MessageLog&, const Clock&) {
                         // An unset --staff becomes nullopt, so listPeriods lists every staff
                         // number's periods.
                         const std::optional<QString> staffNo =
                             parser.isSet(staff) ? std::optional<QString>(parser.value(staff)) : std::nullopt;
                         return listPeriods(modules, staffNo, parser.isSet(show));
                     });
}

} // namespace pendrel::cli
