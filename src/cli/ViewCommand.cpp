/*
 * Runs the read-only "view" command: it checks the options and the test clock, turns them into a
 * view request, then opens the site and loads a view session from its databases. After the
 * request's corrections are applied, each page of the session is printed as a titled table or as
 * CSV lines. Nothing is printed when the request does not return Success, and the session is
 * closed in every case before the exit code is returned.
 */
#include "CommandLine.h"
#include "CommandLineText.h"
#include "ViewOptions.h"

#include "app/Clock.h"
#include "app/MessageLog.h"
#include "db/DataModules.h"
#include "intake/ViewDatabase.h"
#include "intake/ViewSession.h"

#include <QCommandLineParser>

namespace pendrel::cli {

namespace {

// Shared by the help text and every usage error.
const QString UsageText = QStringLiteral(
    "pendrel view --home DIR [--from T --to T] [--database NAME] [--staff N | --group G] [--honour] [--no-auto-out] "
    "[--delete \"N T\"]... [--add \"N T\"]... [--remove-doubles] [--min-gap] [--csv]");

// The visible columns of a page (hidden ones have the width 0).
QList<QStringList> pageRows(const ListModel& list)
{
    // Column indexes kept in model order. The header holds the captions of those same columns, so
    // each data row lines up with it.
    QList<int> shown;
    QStringList header;
    for (qsizetype c = 0; c < list.columns().size(); ++c) {
        if (list.columns()[c].width > 0) {
            shown << int(c);
            header << list.columns()[c].caption;
        }
    }
    QList<QStringList> rows = {header};
    for (const QStringList& row : list.rows()) {
        QStringList texts;
        // value returns an empty string for a column the row lacks, so a short row prints blanks
        // instead of failing.
        for (int c : shown)
            texts << row.value(c);
        rows << texts;
    }
    return rows;
}

// A page as a titled table, or as CSV lines that start with the page's name.
void printPage(const QString& title, const ListModel& list, bool csv)
{
    const QList<QStringList> rows = pageRows(list);
    // In CSV the header row is also printed, and every line starts with the page title, so lines
    // from different pages can be told apart in one stream.
    if (csv) {
        for (const QStringList& row : rows) {
            QStringList fields = {CsvField(title)};
            for (const QString& text : row)
                fields << CsvField(text);
            printLine(fields.join(u','));
        }
        return;
    }
    // The count leaves out the header row. An empty page prints only its title and a blank line,
    // with no table.
    printLine(QStringLiteral("%1 (%2 row(s))").arg(title).arg(rows.size() - 1));
    if (rows.size() > 1)
        printTable(rows);
    printLine(QString());
}

void printPages(intake::ViewSession& session, bool csv)
{
    // Clocks mode and the Honour mode fill different lists, and the first page is titled
    // "Clockings" or "Clocking" accordingly.
    if (session.loadedMode() == intake::ViewMode::Clocks) {
        printPage(QStringLiteral("Clockings"), session.clockings(), csv);
        printPage(QStringLiteral("Events"), session.events(), csv);
    } else {
        printPage(QStringLiteral("Clocking"), session.honourClockings(), csv);
        printPage(QStringLiteral("Events"), session.honourEvents(), csv);
    }
    if (session.problemsShown())
        printPage(QStringLiteral("Problems"), session.problems(), csv);
    printPage(QStringLiteral("Messages"), session.messages(), csv);
    // This warning is prose, so it is not printed in CSV output, and it applies only to Clocks
    // mode.
    if (!csv && session.loadedMode() == intake::ViewMode::Clocks && !session.recoverAllowed())
        printLine(QStringLiteral("A pair of clockings lies two or more days apart: the list cannot be recovered as it is."));
}

} // namespace

int runView(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Shows the clockings of a period as the \"View Clockings\" window loads them, for the chosen employees of an\n"
        "employee database: every copy kept of the period's days and the day after (clock files and their backups,\n"
        "controller, ZK and Anviz logins, automatic clock-out lists, area logins) and the History pages' events;\n"
        "with --honour the Honour logons and declared events. Copies are filed under the day they were made, so a\n"
        "clocking read from its clock more than a day after the period is not found. Lines that do not read are\n"
        "named on the Messages page; with global.ini [General] RecoverOld=1 the Problems page lists unpaired\n"
        "clockings and pairs two or more days apart.\n"
        "The corrections (--delete, --add, --remove-doubles, --min-gap, applied in that order) change only the list\n"
        "shown: the command writes nothing, to the databases or to any file. Times are \"dd/mm/yyyy hh:nn\"; the\n"
        "period defaults to yesterday 00:00 to 23:59 ($PENDREL_TEST_NOW sets now, for tests).\n\nusage: ") +
                                     UsageText);
    parser.addHelpOption();
    const SiteOptions site;
    const ViewOptions options;
    const QCommandLineOption csv(QStringLiteral("csv"),
                                 QStringLiteral("Comma-separated values, each line starting with its page's name."));
    parser.addOptions({site.home, site.systemDir, csv});
    options.addTo(parser);
    parser.process(arguments);
    // Every input is an option, so any positional word is a usage error.
    if (!parser.positionalArguments().isEmpty()) {
        printError(QStringLiteral("view takes no arguments, only options; usage: ") + UsageText);
        return Usage;
    }
    if (!TestNowIsValid())
        return Usage;
    // The options are read and checked before the site is opened, so a bad time or option is
    // reported without touching the databases.
    const Result<ViewRequest> request = ReadViewOptions(parser, options);
    if (!request) {
        printError(request.error() + QStringLiteral("; usage: ") + UsageText);
        return Usage;
    }
    return runOnSite(parser.value(site.home), parser.value(site.systemDir),
                     [&](db::DataModules& modules, MessageLog&, const Clock& clock) {
                         intake::DatabaseViewDirectory directory(modules);
                         intake::ViewSession session(directory, modules.operatorInterface(), clock,
                                                     intake::ViewSiteSettings::read(modules.paths()));
                         // A look at the list marks nobody in SynchList.ini: nothing is queued here.
                         const int code = ApplyViewRequest(session, *request);
                         // Pages are printed only when the request applied fully. The session is
                         // closed either way before the code is returned.
                         if (code == Success)
                             printPages(session, parser.isSet(csv));
                         session.Close();
                         return code;
                     });
}

} // namespace pendrel::cli
