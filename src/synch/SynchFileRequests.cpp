/*
 * Runs the synch server's file requests through the synch list and records what became of each.
 * Each request is shown in the Synch list and turned into a SynchEntry. The entries run through a
 * FileRequestHost, so the main list's SynchList.ini marks and Quintel.ini stay untouched. Outcomes
 * come back in the same order as requests and entries, and that index ties the three together.
 * Sections of done requests are then erased, grouped by file. Done and failed requests go to the
 * history, and failed ones are also written to exceptions.dat. The list column sets and the
 * seconds calculation are here as well.
 */
#include "SynchFileRequests.h"

#include "synch/SynchServerFiles.h"

#include "app/Error.h"

#include <cmath>

namespace pendrel::synch {
namespace {

// A null week date shows as an empty cell.
QString dateOrBlank(DateTime value) { return value.isNull() ? QString() : value.toDateText(); }

QString timeStamp(SynchHost& host) { return host.now().format(u"hh:nn:ss"); }

QStringList requestRow(const SynchFileRequest& request)
{
    // These five cells match the first five columns of SynchServerColumns.
    return {request.staffNo, request.date.toDateText(), dateOrBlank(request.weekDate), request.source.file,
            request.submitted.toDateTimeText()};
}

// The done requests' sections leave their files, one rewrite per file.
QStringList eraseDone(const std::vector<SynchFileRequest>& requests, const std::vector<EntryOutcome>& outcomes,
                      QStringList& changedMeanwhile)
{
    // files records the order in which each file is first seen, which QHash does not keep, so
    // files are rewritten in request order.
    QStringList files;
    QHash<QString, std::vector<SynchFileSection>> byFile;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        // outcomes[i] belongs to requests[i]; this assumes the run gives one outcome per request.
        if (outcomes[i].kind != EntryOutcome::Kind::Done)
            continue;
        const QString& file = requests[i].source.file;
        if (!byFile.contains(file))
            files << file;
        byFile[file].push_back(requests[i].source);
    }
    QStringList problems;
    for (const QString& file : files)
        problems << EraseSynchSections(file, byFile.value(file), &changedMeanwhile);
    return problems;
}

} // namespace

QList<ListModel::Column> SynchServerColumns()
{
    return {{QStringLiteral("Staff"), 80},    {QStringLiteral("Date"), 80},
            {QStringLiteral("Weekdate"), 80}, {QStringLiteral("Filename"), 200},
            {QStringLiteral("Submitted at"), 130}, {QStringLiteral("Completed At"), 130}};
}

QList<ListModel::Column> SynchHistoryColumns()
{
    return {{QStringLiteral("Staff"), 80},        {QStringLiteral("Date"), 80},
            {QStringLiteral("Weekdate"), 80},     {QStringLiteral("Filename"), 200},
            {QStringLiteral("Submitted at"), 130}, {QStringLiteral("Completed at"), 130},
            {QStringLiteral("Time Taken"), 80}};
}

QList<ListModel::Column> EventsColumns()
{
    return {{QStringLiteral("Staff"), 80},      {QStringLiteral("Start"), 60},     {QStringLiteral("End"), 60},
            {QStringLiteral("Cost Centre"), 100}, {QStringLiteral("Date"), 80},    {QStringLiteral("WeekDate"), 80},
            {QStringLiteral("Template"), 100},  {QStringLiteral("Database"), 80}, {QStringLiteral("Cost Code"), 80},
            {QStringLiteral("Job Code"), 80},   {QStringLiteral("Paid Break"), 80}};
}

qint64 WholeSecondsBetween(DateTime submitted, DateTime completed)
{
    // Through whole milliseconds: a difference of days in a double is a hair
    // under the second it means as often as over it.
    const qint64 msecs = std::llround((completed - submitted) * double(DateTime::MsecsPerDay));
    return msecs / 1000;
}

SynchFileRunResult RunSynchFileRequests(std::vector<SynchFileRequest>& requests, SynchHost& host,
                                        ListModel& synchList, ListModel& synchHistory,
                                        const std::function<void(const QString&)>& log,
                                        const QString& exceptionsDat, Progress* progress,
                                        const std::function<void(const QString&)>& raiseActionItem)
{
    SynchFileRunResult result;
    // With no requests, nothing is logged and neither list changes.
    if (requests.empty())
        return result;
    std::vector<SynchEntry> entries;
    entries.reserve(requests.size());
    QList<QStringList> rows;
    for (const SynchFileRequest& request : requests) {
        // The entry starts with the request's week date. The run may correct it in entries, and
        // the history later reads it from there.
        entries.push_back({request.staffNo, request.date, request.weekDate});
        rows << requestRow(request);
    }
    synchList.setRows(rows);
    log(QStringLiteral("%1 record(s) found.").arg(requests.size()));
    log(QStringLiteral("Synch began at %1").arg(timeStamp(host)));
    FileRequestHost fileHost(host);
    result.run = ProcessSynchList(entries, fileHost, false, false, progress);
    // The connections are closed through the wrapper, which passes the call to the inner host.
    fileHost.disconnectAll();
    if (!result.run.errorText.isEmpty())
        log(result.run.errorText);
    log(QStringLiteral("Finished at %1").arg(timeStamp(host)));

    const std::vector<EntryOutcome>& outcomes = result.run.outcomes;
    QStringList changedMeanwhile;
    // Only requests that ended Done are erased. Failed and waiting ones stay in their files for
    // the next pass.
    const QStringList eraseProblems = eraseDone(requests, outcomes, changedMeanwhile);
    for (const QString& text : changedMeanwhile)
        log(text);
    // Each section that could not be erased is logged, raised when a callback is given, and
    // returned with a time stamp.
    for (const QString& problem : eraseProblems) {
        const QString text = problem + QStringLiteral(" at ") + host.now().toDateTimeText();
        log(text);
        if (raiseActionItem)
            raiseActionItem(text);
        result.problems << text;
    }
    std::vector<SynchException> exceptions;
    // Runs from the last request down to the first. The test-then-decrement stops at 0 without the
    // unsigned index wrapping.
    for (std::size_t i = requests.size(); i-- > 0;) {
        const SynchFileRequest& request = requests[i];
        const EntryOutcome& outcome = outcomes[i];
        QStringList row = requestRow(request);
        // The week the run used (it corrects a week date that does not hold the day).
        row[2] = dateOrBlank(entries[i].weekDate);
        if (outcome.kind == EntryOutcome::Kind::Done) {
            ++result.done;
            row << outcome.completedAt.toDateTimeText()
                << QString::number(WholeSecondsBetween(request.submitted, outcome.completedAt));
            synchHistory.addRow(row);
        } else if (outcome.kind == EntryOutcome::Kind::Failed) {
            ++result.failed;
            // Failed rows get the fixed text in place of a completion time and an empty time
            // taken.
            row << UnableToComplete << QString();
            synchHistory.addRow(row);
            exceptions.push_back({request.staffNo, request.date, entries[i].weekDate, request.submitted});
            log(QStringLiteral("A Problem occur when processing the following record"));
            log(QStringLiteral("Staff number : %1").arg(request.staffNo));
            log(QStringLiteral("Date : %1").arg(request.date.toDateText()));
        } else {
            // A waiting request adds no history row. Its section stays in its file.
            ++result.waiting;
        }
    }
    try {
        // Called even when no request failed.
        WriteSynchExceptions(exceptionsDat, exceptions);
    } catch (const Error& error) {
        log(error.message());
        result.problems << error.message();
    }
    // Both the list and the requests are emptied whatever the outcomes were.
    synchList.clear();
    requests.clear();
    return result;
}

} // namespace pendrel::synch
