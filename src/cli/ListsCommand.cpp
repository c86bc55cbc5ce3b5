/*
 * Implements the lists command, which prints the day's Clockings or History rows kept in the
 * day-list journal without changing it. runListsCommand checks that exactly one list name is given
 * and that --csv and --html are not both set. runOnSite then passes the data modules and the clock
 * to the lambda, which peeks at the journal and reports damaged lines, unsettled bookings and an
 * interrupted save on standard error. These reports do not change the exit code. The rows are then
 * either written as an HTML page or printed as a table or as CSV.
 */
#include "CommandLine.h"
#include "CommandLineText.h"

#include "app/Clock.h"
#include "app/DayListJournal.h"
#include "app/EndOfDaySave.h"
#include "app/Error.h"
#include "app/ListModel.h"
#include "app/MessageLog.h"
#include "db/DataModules.h"
#include "intake/DatabaseClockingWriter.h"

#include <QCommandLineParser>
#include <QFileInfo>

namespace pendrel::cli {

namespace {

const QString UsageText = QStringLiteral("pendrel lists [--home DIR] (clockings|history) [--csv | --html FILE]");

// Captions first, then the rows, each as long as the captions.
QList<QStringList> withCaptions(const ListModel& list)
{
    // Each row is trimmed or padded to the caption count. With three captions, a five-cell row
    // keeps its first three cells and a two-cell row gets an empty third.
    QStringList captions;
    for (const ListModel::Column& column : list.columns())
        captions << column.caption;
    QList<QStringList> rows{captions};
    for (const QStringList& row : list.rows()) {
        QStringList cells = row.mid(0, captions.size());
        while (cells.size() < captions.size())
            cells << QString();
        rows << cells;
    }
    return rows;
}

} // namespace

int runListsCommand(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Shows the day's Clockings or History rows as the next end-of-day save will write them: every row\n"
        "the server and the \"run --once\" runs kept since the last save, in the list's order. Reads only.\n"
        "With --html FILE the rows are saved as the Clockings page's \"Save &Report\" (or the History\n"
        "page's \"Save History\") saves them, replacing FILE, and its path is printed.\n"
        "Damaged journal lines and bookings whose outcome cannot be told yet are named on standard error."));
    parser.addHelpOption();
    const SiteOptions site;
    const QCommandLineOption csv(QStringLiteral("csv"), QStringLiteral("Comma-separated values with a header line."));
    const QCommandLineOption html(QStringLiteral("html"), QStringLiteral("Save the rows as an HTML page."),
                                  QStringLiteral("FILE"));
    parser.addOptions({site.home, site.systemDir, csv, html});
    parser.addPositionalArgument(QStringLiteral("clockings|history"), QStringLiteral("The list to show."));
    parser.process(arguments);
    const QStringList positional = parser.positionalArguments();
    const QString which = positional.value(0);
    // Exactly one positional argument is allowed, and it must be one of the two list names.
    if (positional.size() != 1 || (which != QLatin1String("clockings") && which != QLatin1String("history"))) {
        printError(QStringLiteral("usage: ") + UsageText);
        return Usage;
    }
    if (parser.isSet(csv) && parser.isSet(html)) {
        printError(QStringLiteral("--csv and --html cannot be given together; usage: ") + UsageText);
        return Usage;
    }
    const bool clockings = which == QLatin1String("clockings");
    return runOnSite(parser.value(site.home), parser.value(site.systemDir),
                     [&](db::DataModules& modules, MessageLog&, const Clock& clock) {
        DayListJournal journal(modules.paths().programFolder());
        // The booked positions are passed so that peek can sort out journal rows that are already
        // booked or not yet settled.
        const DayListJournal::Contents contents = journal.peek(intake::BookedPositions(modules));
        for (const QString& text : contents.damaged)
            printError(QStringLiteral("a damaged line is left out: ") + text);
        for (const QString& text : contents.unsettled)
            printError(text + QStringLiteral("; they are left out"));
        if (contents.interruptedSave)
            printError(QStringLiteral("an end-of-day save was cut short; the next start finishes it under ") +
                       contents.interruptedSave->timePage);
        // The ListModel only supplies columns for the table and CSV output; the HTML branch writes
        // the journal rows directly.
        ListModel list(clockings ? ListModel::clockingsColumns() : ListModel::historyColumns());
        for (const QStringList& row : clockings ? contents.clockings : contents.history)
            list.addRow(row);
        if (parser.isSet(html)) {
            // A relative FILE is resolved against the current folder, and the absolute path is
            // printed.
            const QFileInfo file(parser.value(html));
            const QList<QStringList> rows = clockings ? contents.clockings : contents.history;
            if (clockings)
                writeClockingsPage(file.absoluteFilePath(), rows, clock.now());
            else
                writeHistoryPage(file.absoluteFilePath(), rows, clock.now());
            printLine(file.absoluteFilePath());
            return Success;
        }
        const QList<QStringList> rows = withCaptions(list);
        printTableOrCsv(rows, parser.isSet(csv));
        return Success;
    });
}

} // namespace pendrel::cli
