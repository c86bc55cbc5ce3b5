/*
 * Gathers a snapshot of a site into a SiteStatus and prints it as text or as one JSON object. The
 * snapshot covers the server lock holder and the ServerStatus.ini record, the clock files waiting,
 * the open presences over the linked employee databases, the days on the synch list and the
 * waiting action items. A part that throws is named in problems and keeps its -1. The messages are
 * then printed on standard error, and any problem makes the exit code Failure.
 */
#include "CommandLine.h"

#include "app/Clock.h"
#include "app/IniFile.h"
#include "app/MessageLog.h"
#include "app/ServerStatus.h"
#include "app/SiteLock.h"
#include "app/SitePaths.h"
#include "app/TextFiles.h"
#include "db/ActionItems.h"
#include "db/ClockOutRepository.h"
#include "db/DataModules.h"
#include "db/EmployeeDatabases.h"
#include "intake/ClockFileImport.h"
#include "synch/SynchList.h"

#include <QCommandLineParser>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace pendrel::cli {

namespace {

// How many of the newest waiting action items are read and shown.
constexpr int NewestItems = 5;

// One clock entry whose file opened; lines counts only its non-blank lines.
struct WaitingClockFile {
    QString name;
    QString file;
    qint64 lines = 0;
};

// What "pendrel status" reports. A part that could not be read is -1 and
// its reason is in problems.
struct SiteStatus {
    QString site;
    // 0 when the lock has no living holder, which serverLine and printJson read as no server
    // running.
    qint64 runningPid = 0;
    ServerStatus server;
    QList<WaitingClockFile> clockFiles;
    // Each -1 count stays so when its part could not be read; the text shows "unknown" and the
    // JSON null.
    int openPresences = -1;
    int synchDays = -1;
    int waitingItems = -1;
    QList<db::StoredActionItem> newestItems;
    QStringList problems;
};

qint64 countLines(QFile& file)
{
    // Lines of only whitespace are not counted; for example "a\n\n b\n" gives 2.
    qint64 lines = 0;
    while (!file.atEnd()) {
        if (!file.readLine().trimmed().isEmpty())
            ++lines;
    }
    return lines;
}

QList<WaitingClockFile> waitingClockFiles(const SitePaths& paths)
{
    QList<WaitingClockFile> waiting;
    for (const intake::ClockEntry& entry : intake::ReadClockEntries(paths.quintelIni())) {
        QFile file(entry.location);
        // An entry whose file does not open is left out rather than reported.
        if (file.open(QIODevice::ReadOnly))
            waiting.append({entry.name, entry.location, countLines(file)});
    }
    return waiting;
}

int openPresences(db::DataModules& modules, QStringList& problems)
{
    int open = 0;
    for (const QString& database : db::LinkedEmployeeDatabases(modules)) {
        // A database that does not open adds a problem and is skipped, so the total covers only
        // the others.
        if (!db::OpenEmployeeDatabase(modules, database)) {
            problems << QStringLiteral("the employee database %1 does not open").arg(database);
            continue;
        }
        // A repository is built for each database, after that database is opened.
        open += int(db::ClockOutRepository(modules).openPresences().size());
    }
    return open;
}

// Only std::exception is caught, so the field the lambda would set keeps its default when the read
// fails.
template <class F>
void readPart(SiteStatus& status, const QString& what, F&& read)
{
    try {
        read();
    } catch (const std::exception& error) {
        status.problems << what + QStringLiteral(": ") + QString::fromLocal8Bit(error.what());
    }
}

SiteStatus readStatus(db::DataModules& modules)
{
    const SitePaths& paths = modules.paths();
    SiteStatus status;
    status.site = paths.programFolder();
    status.runningPid = SiteLock(paths.programFolder()).livingHolderPid();
    status.server = ServerStatus::read(IniFile(withTrailingSeparator(paths.programFolder()) + QStringLiteral("ServerStatus.ini")));
    status.clockFiles = waitingClockFiles(paths);
    readPart(status, QStringLiteral("open presences"), [&] { status.openPresences = openPresences(modules, status.problems); });
    QStringList listProblems;
    // The synch list is read outside readPart; its problems arrive through listProblems, and the
    // day count is set even when there are some.
    status.synchDays = int(synch::LoadSynchList(paths.quintelIni(), listProblems).size());
    status.problems += listProblems;
    // Count and list share one readPart, so if the count throws the newest items are not read
    // either.
    readPart(status, QStringLiteral("action items"), [&] {
        status.waitingItems = db::CountWaitingActionItems(modules);
        status.newestItems = db::NewestWaitingActionItems(modules, NewestItems);
    });
    return status;
}

// A null time prints as "never" in text and becomes null in JSON.
QString stamp(DateTime at) { return at.isNull() ? QStringLiteral("never") : at.toDateTimeText(); }
QJsonValue jsonStamp(DateTime at)
{
    return at.isNull() ? QJsonValue() : QJsonValue(at.toQDateTime().toString(Qt::ISODate));
}
QJsonValue jsonCount(int count) { return count < 0 ? QJsonValue() : QJsonValue(count); }
QString countText(int count) { return count < 0 ? QStringLiteral("unknown") : QString::number(count); }

QString serverLine(const SiteStatus& s)
{
    // Mode and start time are shown only when the lock holder is the process recorded in
    // ServerStatus.ini; for example holder 4120 with 3988 recorded shows only "running, process
    // 4120".
    const bool sameProcess = s.server.pid == s.runningPid;
    if (s.runningPid != 0)
        return sameProcess ? QStringLiteral("running, process %1 (%2) since %3").arg(s.runningPid).arg(s.server.mode, stamp(s.server.started))
                           : QStringLiteral("running, process %1").arg(s.runningPid);
    // No recorded process means the site has no server record at all.
    if (s.server.pid == 0)
        return QStringLiteral("not running, never started");
    return QStringLiteral("not running; the last was process %1 (%2), started %3, %4")
        .arg(s.server.pid)
        .arg(s.server.mode, stamp(s.server.started),
             s.server.stopped.isNull() ? QStringLiteral("ended without shutting down")
                                       : QStringLiteral("shut down ") + stamp(s.server.stopped));
}

void printText(const SiteStatus& s)
{
    printLine(QStringLiteral("Site: ") + s.site);
    printLine(QStringLiteral("Server: ") + serverLine(s));
    printLine(QStringLiteral("Last clock tick: ") + stamp(s.server.lastClockTick));
    printLine(QStringLiteral("Last minute tick: ") + stamp(s.server.lastMinuteTick));
    printLine(QStringLiteral("Clock files waiting: %1").arg(s.clockFiles.size()));
    for (const WaitingClockFile& f : s.clockFiles)
        printLine(QStringLiteral("  %1: %2, %3 line(s)").arg(f.name, f.file).arg(f.lines));
    printLine(QStringLiteral("Open presences: ") + countText(s.openPresences));
    printLine(QStringLiteral("Days waiting for recalculation: ") + countText(s.synchDays));
    printLine(QStringLiteral("Action items waiting: ") + countText(s.waitingItems));
    for (const db::StoredActionItem& item : s.newestItems)
        printLine(QStringLiteral("  %1  %2").arg(stamp(item.event), item.message.section(u'\n', 0, 0).trimmed()));
}

void printJson(const SiteStatus& s)
{
    QJsonArray files;
    for (const WaitingClockFile& f : s.clockFiles)
        files.append(QJsonObject{{QStringLiteral("name"), f.name}, {QStringLiteral("file"), f.file},
                                 {QStringLiteral("lines"), f.lines}});
    QJsonArray items;
    for (const db::StoredActionItem& item : s.newestItems)
        items.append(QJsonObject{{QStringLiteral("time"), jsonStamp(item.event)},
                                 {QStringLiteral("message"), item.message},
                                 {QStringLiteral("solution"), item.solutionNumber}});
    const QJsonObject server{
        {QStringLiteral("running"), s.runningPid != 0},
        {QStringLiteral("pid"), s.runningPid != 0 ? QJsonValue(s.runningPid) : QJsonValue(s.server.pid ? QJsonValue(s.server.pid) : QJsonValue())},
        {QStringLiteral("mode"), s.server.mode.isEmpty() ? QJsonValue() : QJsonValue(s.server.mode)},
        {QStringLiteral("started"), jsonStamp(s.server.started)},
        {QStringLiteral("lastClockTick"), jsonStamp(s.server.lastClockTick)},
        {QStringLiteral("lastMinuteTick"), jsonStamp(s.server.lastMinuteTick)},
        {QStringLiteral("stopped"), jsonStamp(s.server.stopped)}};
    const QJsonObject root{{QStringLiteral("site"), s.site},
                           {QStringLiteral("server"), server},
                           {QStringLiteral("clockFiles"), files},
                           {QStringLiteral("openPresences"), jsonCount(s.openPresences)},
                           {QStringLiteral("synchDays"), jsonCount(s.synchDays)},
                           {QStringLiteral("actionItemsWaiting"), jsonCount(s.waitingItems)},
                           {QStringLiteral("newestActionItems"), items},
                           {QStringLiteral("problems"), QJsonArray::fromStringList(s.problems)}};
    // trimmed drops the newline that toJson ends with.
    printLine(QString::fromUtf8(QJsonDocument(root).toJson(QJsonDocument::Indented)).trimmed());
}

} // namespace

int runStatusCommand(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Shows how a site is doing: whether a server runs on it (process, since when), when its clock and "
        "minute timers last ran, the clock files waiting to be read, open presences, days waiting for "
        "recalculation and the action items that ask an operator to act (the newest five). Reads only; works "
        "beside a running server.\n"
        "Exits 0, or 1 when a part could not be read (named on standard error and under \"problems\")."));
    parser.addHelpOption();
    const SiteOptions site;
    const QCommandLineOption json(QStringLiteral("json"), QStringLiteral("Print one JSON object, for monitoring tools."));
    parser.addOptions({site.home, site.systemDir, json});
    parser.process(arguments);
    // The command takes no positional arguments.
    if (!parser.positionalArguments().isEmpty()) {
        printError(QStringLiteral("usage: pendrel status [--home DIR] [--json]"));
        return Usage;
    }
    return runOnSite(parser.value(site.home), parser.value(site.systemDir),
                     [&](db::DataModules& modules, MessageLog&, const Clock&) {
                         const SiteStatus status = readStatus(modules);
                         if (parser.isSet(json))
                             printJson(status);
                         else
                             printText(status);
                         for (const QString& problem : status.problems)
                             printError(problem);
                         // Problems from both the parts read and the opening of databases decide
                         // the exit code.
                         return status.problems.isEmpty() ? int(Success) : int(Failure);
                     });
}

} // namespace pendrel::cli
