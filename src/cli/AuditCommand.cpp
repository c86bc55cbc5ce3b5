/*
 * Prints one day's audit log as decoded records, one per line, and changes nothing. The day is the
 * command clock's today unless --date gives one, and the site folders give the log file's path.
 * Only the complete records at the front of the file are decoded. Any trailing bytes of an
 * unfinished record are reported after the records are printed, and they make the exit code
 * Failure.
 */
#include "CommandLine.h"
#include "CommandLineText.h"

#include "app/AuditLog.h"
#include "app/Clock.h"
#include "app/SitePaths.h"

#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>

namespace pendrel::cli {

namespace {

const QString UsageText = QStringLiteral("pendrel audit [--home DIR] [--date dd/mm/yyyy]");

} // namespace

int runAuditCommand(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Prints a day's audit log of data changes, one record a line:\n"
        "  kind,dd/mm/yyyy,hh:nn:ss,user,product,module,dataset,column,values...\n"
        "(RI: an inserted row's values, RM: old then new values, RD: a deleted row's). Reads only.\n"
        "Exits 1 when the file is missing or a record does not decode, naming its offset."));
    parser.addHelpOption();
    const SiteOptions site;
    const QCommandLineOption date(QStringLiteral("date"), QStringLiteral("The day (default today)."),
                                  QStringLiteral("dd/mm/yyyy"));
    parser.addOptions({site.home, site.systemDir, date});
    parser.process(arguments);
    if (!parser.positionalArguments().isEmpty()) {
        printError(QStringLiteral("usage: ") + UsageText);
        return Usage;
    }
    DateTime day = CommandClock()->now().date();
    if (parser.isSet(date)) {
        const Result<DateTime> given = DateTime::parse(parser.value(date).trimmed());
        // Any text that is not exactly ten characters is refused, so "9/3/2026" fails whatever
        // parse makes of it, and only the full dd/mm/yyyy form is taken.
        if (!given || parser.value(date).trimmed().size() != 10) {
            printError(QStringLiteral("--date \"%1\" is not a date dd/mm/yyyy").arg(parser.value(date)));
            return Usage;
        }
        day = given.value().date();
        EchoDateUsed(parser.value(date), day);
    }
    const SitePaths paths(resolveSiteFolders(parser.value(site.home), parser.value(site.systemDir)));
    const QString fileName = paths.auditLogFile(day);
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        printError(QStringLiteral("no audit log for %1: %2 (%3)").arg(day.toDateText(), fileName, file.errorString()));
        return Failure;
    }
    const QByteArray stored = file.readAll();
    // This is the offset just past the last complete record. Decoding only up to it keeps a
    // cut-off tail from failing the whole decode: with 1000 bytes stored and whole at 960, every
    // record is printed and then 40 bytes are reported.
    const qsizetype whole = TLogFile::wholeRecordsEnd(stored);
    const Result<QStringList> records = TLogFile::decodeRecords(stored.left(whole));
    if (!records) {
        printError(fileName + QStringLiteral(": ") + records.error());
        return Failure;
    }
    for (const QString& record : records.value())
        printLine(record);
    if (whole < stored.size()) {
        printError(QStringLiteral("%1: the last %2 bytes are part of a record (its writer was stopped); the next write cuts them off")
                       .arg(fileName)
                       .arg(stored.size() - whole));
        return Failure;
    }
    return Success;
}

} // namespace pendrel::cli
