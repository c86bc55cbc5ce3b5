/*
 * Implements the align command. runAlignCommand parses and checks the options into AlignSettings,
 * and runOnSite then calls runAlign on the opened site. runAlign opens the chosen employee
 * database, loads the template grid, builds the break report for the date range and prints it.
 * With --fix, fixRows then corrects each listed day through FixAlignDay and counts the days
 * written and left untouched. Grace and the morning break, when not given on the command line,
 * take their values from the site INI once the site is open.
 */
#include "CommandLine.h"
#include "CommandLineText.h"
#include "TerminalProgress.h"

#include "app/Clock.h"
#include "app/Error.h"
#include "app/IniFile.h"
#include "app/MessageLog.h"
#include "db/Connections.h"
#include "db/DataModules.h"
#include "db/EmployeeDatabases.h"
#include "db/SiteTemplates.h"
#include "engine/AlignJob.h"
#include "engine/OvertimeSchemes.h"
#include "synch/SiteSynchRun.h"

#include <QCommandLineParser>

namespace pendrel::cli {

namespace {

const QString UsageText = QStringLiteral(
    "pendrel align [--home DIR] [--from dd/mm/yyyy] [--to dd/mm/yyyy] [--database NAME] [--staff N] [--csv]\n"
    "       [--skip-morning-break | --count-morning-break] [--resynch-all]\n"
    "       [--fix [--grace | --no-grace] [--do-not-fix]]");
// The file is read from the program folder, and only when grace is on.
const QString GraceFile = QStringLiteral("Gracetime.csv");

// The column captions, in the order printReport fills each row.
const QStringList Header = {QStringLiteral("Emp. No."), QStringLiteral("Forename"), QStringLiteral("Surname"),
                            QStringLiteral("Week"),     QStringLiteral("Date"),     QStringLiteral("Template"),
                            QStringLiteral("Taken "),   QStringLiteral("Expected")};

// Options collected by runAlignCommand. An unset optional means the site's own setting or the
// default applies, worked out once the site is open.
struct AlignSettings {
    DateTime from;
    DateTime to;
    std::optional<QString> database;
    std::optional<QString> staffNo;
    bool csv = false;
    bool fix = false;
    // Unset: fixRows reads [AlignClocks] Graceon, off by default.
    std::optional<bool> grace;
    // Unset: runAlign fills it from [Settings] AutoStart before anything dereferences it.
    std::optional<bool> skipMorningBreak;
    bool resynchAll = false;
    bool doNotFix = false;
};

std::optional<DateTime> parseDay(const QString& text)
{
    // Text with anything other than exactly two slashes is rejected.
    const QStringList parts = text.trimmed().split(u'/');
    if (parts.size() != 3)
        return std::nullopt;
    // The day is built at 00:00, and date() keeps only the day, so the result is midnight of that
    // day.
    const Result<DateTime> day = DateTime::fromPieces(parts[0], parts[1], parts[2], u"00", u"00");
    if (!day)
        return std::nullopt;
    return day->date();
}

void printReport(const std::vector<engine::AlignRow>& rows, bool csv)
{
    QList<QStringList> lines = {Header};
    // One line per AlignRow, in the order AlignReport returned them.
    for (const engine::AlignRow& r : rows)
        lines << QStringList{r.staffNo,
                             r.forenames,
                             r.surname,
                             r.weekDate.toDateText(),
                             r.date.toDateText(),
                             r.templateName,
                             QString::number(r.taken),
                             QString::number(r.expected)};
    printTableOrCsv(lines, csv);
}

// The Fixing lines of a day written, and the message log's messages.
void reportWritten(const engine::AlignRow& row, const engine::AlignDayResult& result, MessageLog& messages)
{
    const engine::FixPlan& plan = result.plan;
    switch (plan.action) {
    case engine::AlignAction::Synch:
        printLine(engine::FixLine(QStringLiteral("Synch"), row.staffNo, row.date));
        break;
    case engine::AlignAction::Add:
        printLine(engine::FixLine(QStringLiteral("Adding"), row.staffNo, row.date));
        break;
    case engine::AlignAction::LessTaken:
        printLine(engine::FixLine(QStringLiteral("Less Taken"), row.staffNo, row.date));
        // The message is logged only when the plan holds an edit; a day with nothing to shorten
        // prints only the Fixing line.
        if (!plan.edit.empty())
            messages.LogMessage(engine::LessTakenMessage(row.staffNo, plan.taken, row.expected, row.date));
        break;
    case engine::AlignAction::Special:
        printLine(engine::FixLine(QStringLiteral("Special"), row.staffNo, row.date));
        // Only an entry written is reported as given.
        if (!plan.edit.empty())
            messages.LogMessage(engine::GraceMessage(row.staffNo, plan.grace, row.date));
        // After Special is printed even when no grace entry was written.
        printLine(engine::FixLine(QStringLiteral("After Special"), row.staffNo, row.date));
        break;
    case engine::AlignAction::None:
        break;
    }
}

int fixRows(db::DataModules& modules, MessageLog& messages, const std::vector<engine::AlignRow>& rows,
            const std::vector<engine::AlignTemplateDay>& grid, const AlignSettings& settings)
{
    // --grace or --no-grace decides. Without either, [AlignClocks] Graceon decides, and it
    // defaults to off.
    const bool grace = settings.grace.value_or(
        modules.paths().quintelIni().readBool(QStringLiteral("AlignClocks"), QStringLiteral("Graceon"), false));
    QStringList graceList;
    if (grace) {
        // A grace list that cannot be loaded stops the fix before any day is touched.
        const Result<QStringList> loaded = engine::LoadGraceList(modules.paths().programFolder() + GraceFile);
        if (!loaded) {
            printError(loaded.error());
            return Failure;
        }
        graceList = loaded.value();
    }
    // skipMorningBreak is set by now, because runAlign fills it before calling fixRows.
    const engine::AlignFixOptions options{settings.doNotFix, grace, settings.resynchAll, *settings.skipMorningBreak};
    db::SiteTemplates templates(modules);
    const engine::OvertimeSchemes schemes = engine::LoadOvertimeSchemes(templates);
    engine::DayRecalcSiteData site(modules);
    // The recalculation options use the site's pay field, and the services carry the user name
    // runAlign set.
    engine::AlignFixServices services{modules, schemes,
                                      synch::SiteRecalcOptions(modules.paths(), modules.paths().PayField()), &site,
                                      modules.currentUser};
    int written = 0;
    int untouched = 0;
    for (const engine::AlignRow& row : rows) {
        printLine(engine::FixLine(QStringLiteral("Getting"), row.staffNo, row.date));
        engine::AlignDayResult result;
        // Each day is fixed on its own, so the days already written stay written when a later day
        // throws.
        try {
            result = engine::FixAlignDay(services, row, grid, options, engine::OnGraceList(graceList, row.staffNo));
        } catch (const Error& error) {
            // The days before stay fixed; a new run goes on from this one.
            printLine(QStringLiteral("Problem with Emp : ") + row.staffNo);
            messages.LogMessage(QStringLiteral("Problem with Emp : ") + row.staffNo + QStringLiteral(" on ") +
                                row.date.toDateText() + QStringLiteral(": ") + error.message());
            printError(QStringLiteral("the day of %1 on %2 could not be fixed, nothing of it was written: %3")
                           .arg(row.staffNo, row.date.toDateText(), error.message()));
            return Failure;
        }
        switch (result.outcome) {
        case engine::AlignDayOutcome::Written:
            reportWritten(row, result, messages);
            ++written;
            break;
        case engine::AlignDayOutcome::Unchanged:
            break;
        // Locked and Changed days count as untouched and make the exit status Failure, but the
        // loop goes on to the next day.
        case engine::AlignDayOutcome::Locked:
            // The synch run's words for a record another user holds.
            messages.LogMessage(QStringLiteral("Unable to Synch record %1 as it is locked by user %2. Waiting for record "
                                               "to be released")
                                    .arg(row.staffNo, result.text));
            printError(QStringLiteral("the day of %1 on %2 was left as it is: the employee is locked by user %3 (frmEmpWork)")
                           .arg(row.staffNo, row.date.toDateText(), result.text));
            ++untouched;
            break;
        case engine::AlignDayOutcome::Changed:
            messages.LogMessage(QStringLiteral("The day of %1 on %2 was not fixed: it changed meanwhile (%3)")
                                    .arg(row.staffNo, row.date.toDateText(), result.text));
            printError(QStringLiteral("the day of %1 on %2 was left as it is: it changed meanwhile (%3); run the fix again")
                           .arg(row.staffNo, row.date.toDateText(), result.text));
            ++untouched;
            break;
        }
    }
    // Each row ends up in exactly one case, but only Written and the two refused outcomes are
    // counted, so Unchanged days are in neither number.
    printLine(QStringLiteral("%1 day(s) written, %2 left as they were.").arg(written).arg(untouched));
    return untouched == 0 ? Success : Failure;
}

int runAlign(db::DataModules& modules, MessageLog& messages, AlignSettings settings)
{
    // The user is set before the audit log is named, since the fixes write audited records under
    // this name.
    modules.currentUser = modules.paths().CurrentUserName();
    modules.nameAuditLog();
    if (settings.database) {
        const QStringList listed = db::ListedEmployeeDatabases(modules);
        // The name is trimmed and matched case-insensitively against the listed databases, and the
        // error lists them all.
        if (!listed.contains(settings.database->trimmed(), Qt::CaseInsensitive)) {
            printError(QStringLiteral("there is no employee database \"%1\" in the database list (%2); usage: %3")
                           .arg(*settings.database, listed.join(QStringLiteral(", ")), UsageText));
            return Usage;
        }
        if (!db::OpenEmployeeDatabase(modules, settings.database->trimmed())) {
            printError(QStringLiteral("the employee database %1 could not be opened").arg(*settings.database));
            return Failure;
        }
    } else {
        db::OpenCurrentEmployeeDatabase(modules);
    }
    // It is filled before the report, because AlignReport and fixRows both dereference it.
    if (!settings.skipMorningBreak)
        settings.skipMorningBreak =
            modules.paths().quintelIni().readBool(QStringLiteral("Settings"), QStringLiteral("AutoStart"), false);
    const std::vector<engine::AlignTemplateDay> grid = engine::LoadTemplateGrid(modules);
    // On a terminal: how many of the dates are read.
    TerminalProgress progress;
    const bool showProgress = TerminalProgress::wanted();
    // Days are counted inclusively: from wholeDays 10 to 12 gives 12 - 10 + 1 = 3, the total the
    // progress shows.
    const qint64 days = settings.to.wholeDays() - settings.from.wholeDays() + 1;
    const QString reading = QStringLiteral("Dates");
    const std::vector<engine::AlignRow> rows = engine::AlignReport(
        modules, grid, settings.from, settings.to, settings.staffNo, *settings.skipMorningBreak, settings.resynchAll,
        [&](DateTime date, const QString&) {
            if (showProgress)
                progress.advanced(reading, date.wholeDays() - settings.from.wholeDays(), days);
        });
    if (showProgress)
        progress.ended(reading);
    printReport(rows, settings.csv);
    // The summary line is left out of CSV output, so that output holds only the header and the
    // data lines.
    if (!settings.csv)
        printLine(QStringLiteral("%1 row(s), %2 to %3.")
                      .arg(rows.size())
                      .arg(settings.from.toDateText(), settings.to.toDateText()));
    int status = Success;
    if (settings.fix)
        status = fixRows(modules, messages, rows, grid, settings);
    // The employee connection opened above is closed before the status is returned, after the fix
    // when there is one.
    modules.connections().close(db::connection::Employee);
    return status;
}

} // namespace

int runAlignCommand(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Lists per employee and day how many minutes of lunch break were taken (\"Taken \": paid break events and\n"
        "gaps under four hours between paid events; -1 when the day has no paid event) against the break length\n"
        "the day template expects (\"Expected\"), for the days from --from to --to (default: yesterday), on the\n"
        "current employee database or --database. Night template days are not listed.\n"
        "\n"
        "With --fix each listed day is corrected and recalculated, each day in one transaction with its audit\n"
        "records: no break taken cuts the expected break into the middle of the first event (\"Adding\"); a short\n"
        "break shortens the first work event that another event follows (\"Less Taken\"); with --grace an employee\n"
        "in Gracetime.csv (program folder, first field of each line) who overran the break gets a paid\n"
        "\"Grace Time\" entry of up to 5 minutes, once per day (\"Special\"). --resynch-all recalculates the other\n"
        "days too (\"Synch\"); --do-not-fix only recalculates. Expected breaks of four hours or more are not cut.\n"
        "A day whose employee another user holds (frmEmpWork) or that changed meanwhile is left as it is and\n"
        "named (exit status 1); a failure stops the run (\"Problem with Emp : \"), a new run goes on.\n"
        "Defaults: --grace from Quintel.ini [AlignClocks] Graceon, --skip-morning-break from [Settings] AutoStart."));
    parser.addHelpOption();
    const SiteOptions site;
    const QCommandLineOption from(QStringLiteral("from"), QStringLiteral("First day (default: yesterday)."),
                                  QStringLiteral("dd/mm/yyyy"));
    const QCommandLineOption to(QStringLiteral("to"), QStringLiteral("Last day (default: the first)."),
                                QStringLiteral("dd/mm/yyyy"));
    const QCommandLineOption database(QStringLiteral("database"), QStringLiteral("Employee database (default: the current one)."),
                                      QStringLiteral("NAME"));
    const QCommandLineOption staff(QStringLiteral("staff"), QStringLiteral("Only this staff number."), QStringLiteral("N"));
    const QCommandLineOption csv(QStringLiteral("csv"), QStringLiteral("Comma-separated values with a header line."));
    const QCommandLineOption fix(QStringLiteral("fix"), QStringLiteral("Correct and recalculate the days listed."));
    const QCommandLineOption grace(QStringLiteral("grace"), QStringLiteral("Allow 5 mins Grace to the grace list."));
    const QCommandLineOption noGrace(QStringLiteral("no-grace"), QStringLiteral("No grace entries."));
    const QCommandLineOption skipMorning(QStringLiteral("skip-morning-break"),
                                         QStringLiteral("Do not count breaks before the template's start."));
    const QCommandLineOption countMorning(QStringLiteral("count-morning-break"),
                                          QStringLiteral("Count breaks before the template's start."));
    const QCommandLineOption resynchAll(QStringLiteral("resynch-all"),
                                        QStringLiteral("List days without paid events too; recalculate every day listed."));
    const QCommandLineOption doNotFix(QStringLiteral("do-not-fix"), QStringLiteral("Only recalculate the days listed."));
    parser.addOptions({site.home, site.systemDir, from, to, database, staff, csv, fix, grace, noGrace, skipMorning,
                       countMorning, resynchAll, doNotFix});
    parser.process(arguments);
    if (!parser.positionalArguments().isEmpty()) {
        printError(QStringLiteral("usage: ") + UsageText);
        return Usage;
    }
    // When TestNowIsValid returns false the command stops with Usage before the default dates are
    // worked out.
    if (!TestNowIsValid())
        return Usage;
    // Prints the conflict and returns true only when both options of a pair are set.
    const auto both = [&](const QCommandLineOption& a, const QCommandLineOption& b) {
        if (!parser.isSet(a) || !parser.isSet(b))
            return false;
        printError(QStringLiteral("--%1 and --%2 cannot be used together; usage: %3")
                       .arg(a.names().first(), b.names().first(), UsageText));
        return true;
    };
    // Evaluation stops at the first conflict, so a grace conflict is reported alone and the
    // morning pair is not checked.
    if (both(grace, noGrace) || both(skipMorning, countMorning))
        return Usage;
    // Fix-only options given without --fix are refused rather than ignored.
    if (!parser.isSet(fix) && (parser.isSet(grace) || parser.isSet(noGrace) || parser.isSet(doNotFix))) {
        printError(QStringLiteral("--grace, --no-grace and --do-not-fix belong to --fix; usage: ") + UsageText);
        return Usage;
    }
    AlignSettings settings;
    // Both bounds default to yesterday by the command clock: --to unset, or before --from, becomes
    // --from.
    const DateTime yesterday = CommandClock()->now().date().addDays(-1);
    settings.from = yesterday;
    for (const QCommandLineOption* option : {&from, &to}) {
        if (!parser.isSet(*option))
            continue;
        const std::optional<DateTime> day = parseDay(parser.value(*option));
        if (!day) {
            printError(QStringLiteral("--%1 \"%2\" is not a date dd/mm/yyyy; usage: %3")
                           .arg(option->names().first(), parser.value(*option), UsageText));
            return Usage;
        }
        // EchoDateUsed gets both the typed text and the parsed day.
        EchoDateUsed(parser.value(*option), *day);
        (option == &from ? settings.from : settings.to) = *day;
    }
    // An end before the start is the start.
    if (!parser.isSet(to) || settings.to < settings.from)
        settings.to = settings.from;
    if (parser.isSet(database))
        settings.database = parser.value(database);
    if (parser.isSet(staff))
        settings.staffNo = parser.value(staff).trimmed();
    settings.csv = parser.isSet(csv);
    settings.fix = parser.isSet(fix);
    // Set only when one of the pair is given; the conflict check above leaves at most one of them
    // set.
    if (parser.isSet(grace) || parser.isSet(noGrace))
        settings.grace = parser.isSet(grace);
    if (parser.isSet(skipMorning) || parser.isSet(countMorning))
        settings.skipMorningBreak = parser.isSet(skipMorning);
    settings.resynchAll = parser.isSet(resynchAll);
    settings.doNotFix = parser.isSet(doNotFix);
    // The lambda hands settings to runAlign, which takes a copy, so filling skipMorningBreak there
    // does not change this object.
    return runOnSite(parser.value(site.home), parser.value(site.systemDir),
                     [&](db::DataModules& modules, MessageLog& messages, const Clock&) {
                         return runAlign(modules, messages, settings);
                     });
}

} // namespace pendrel::cli
