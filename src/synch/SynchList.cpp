/*
 * Keeps the queue of staff days to recalculate. It saves the queue to and loads it from a section
 * of Quintel.ini as indexed staffno/date/weekdate keys, converts it to and from a list model's
 * rows, and walks it against a SynchHost. ProcessSynchList goes from the last entry to the first
 * and reopens the employee database when it needs to. It hands each entry to synchEntry, which
 * takes the staff lock, corrects the week date, asks the host to recalculate and then releases the
 * lock. SynchData wraps a run: it sets the busy flag, saves the list before and after, and
 * disconnects.
 */
#include "SynchList.h"

#include "app/Error.h"
#include "app/IniFile.h"
#include "app/ListModel.h"
#include "app/Progress.h"

#include <QSet>

#include <algorithm>

namespace pendrel::synch {
namespace {

// Each prefix gets the entry's index appended, so entry 0 is staffno0, date0 and weekdate0; this
// order is the row order LoadSynchList reads back.
const QStringList SavedColumns = {QStringLiteral("staffno"), QStringLiteral("date"), QStringLiteral("weekdate")};

QString stamp(SynchHost& host) { return host.now().toDateTimeText(); }

// Whether date falls in the seven days starting at weekDate: with weekDate on day 100, a date on
// day 106 gives offset 6 and holds, while day 107 does not.
bool weekHolds(DateTime weekDate, DateTime date)
{
    const int offset = date.wholeDays() - weekDate.wholeDays();
    return offset >= 0 && offset < 7;
}

// Used after an entry ends to decide whether the staff number's mark can be cleared.
bool hasEntryOf(const std::vector<SynchEntry>& list, const QString& staffNo)
{
    return std::any_of(list.begin(), list.end(), [&](const SynchEntry& entry) { return entry.staffNo == staffNo; });
}

// The texts of several entries each start on a line of their own.
void addText(QString& text, const QString& more)
{
    if (!text.isEmpty())
        text += QStringLiteral("\n\r");
    text += more;
}

// Done means recalculated, Failed means an Error was caught, and Kept means left queued because of
// a lock or a conflict.
enum class EntryEnd { Done, Failed, Kept };

// Steps 3 to 9 of one entry, with its lock; the lock row is ours from the
// insert to the end, whatever happens.
EntryEnd synchEntry(SynchEntry& entry, SynchHost& host, SynchRunResult& run, QString& failure)
{
    host.trace(QStringLiteral("About to test locks"));
    // A lock already held by someone else keeps the entry before any lock of ours is set.
    if (const auto holder = host.lockHolder(entry.staffNo)) {
        host.log(QStringLiteral("Unable to Synch record %1 as it is locked by user %2. Waiting for record to be released")
                     .arg(entry.staffNo, *holder));
        return EntryEnd::Kept;
    }
    // This return comes before the try, so removeOwnLock is not called for a lock that was never
    // set.
    if (!host.setLock(entry.staffNo)) {
        host.log(QStringLiteral("Unable to set record lock on%1. Waiting for record to be released").arg(entry.staffNo));
        host.log(QString());
        return EntryEnd::Kept;
    }
    EntryEnd end = EntryEnd::Done;
    try {
        // Checked again after our lock is set, because a client can lock the week between the
        // first check and our insert.
        if (const auto holder = host.otherHolder(entry.staffNo)) {
            // A client took the week between our check and our insert: it keeps it.
            host.log(QStringLiteral("Unable to Synch record %1 as it is locked by user %2. Waiting for record to be released")
                         .arg(entry.staffNo, *holder));
            end = EntryEnd::Kept;
        } else {
            // A null week date fails this test too, so a request without a week date gets the
            // employee's week from the host; storing it in the entry means later saves carry the
            // corrected date.
            if (!weekHolds(entry.weekDate, entry.date)) {
                const DateTime week = host.weekOfDate(entry.staffNo, entry.date);
                // A request without a week date (0) asks for it to be found: nothing to report.
                if (!entry.weekDate.isNull())
                    host.log(QStringLiteral("Week date %1 of %2 on %3 corrected to %4")
                             .arg(entry.weekDate.toDateText(), entry.staffNo, entry.date.toDateText(), week.toDateText()));
                entry.weekDate = week;
            }
            host.trace(QStringLiteral("Applications about to SynchWeek"));
            const RecalcOutcome outcome = host.recalculate(entry);
            if (outcome.kind == RecalcOutcome::Kind::Conflict) {
                host.log(QStringLiteral("Record %1 on %2 was changed while it was recalculated; it stays queued")
                             .arg(entry.staffNo, entry.date.toDateText()));
                end = EntryEnd::Kept;
            } else if (outcome.kind == RecalcOutcome::Kind::Failed) {
                // Thrown so that a failed recalculation goes through the same catch as host
                // errors: the failure text is set, errorText gets an entry, and the end is Failed.
                throw Error(outcome.text);
            } else if (!outcome.text.isEmpty()) {
                host.trace(QStringLiteral("error:") + outcome.text);
                addText(run.errorText, outcome.text);
            }
            host.trace(QStringLiteral("%1 finished at %2").arg(entry.staffNo, stamp(host)));
        }
    } catch (const Error& error) {
        failure = error.message();
        end = EntryEnd::Failed;
        addText(run.errorText, QStringLiteral("Unable to synch record for %1. On %2\n\r%3\n\r%4")
                                   .arg(entry.staffNo, entry.date.toDateText(), error.message(), stamp(host)));
    }
    host.trace(QStringLiteral("removing Lock on item."));
    // Every path after a successful setLock reaches this point, because each Error is caught
    // above.
    host.removeOwnLock(entry.staffNo);
    return end;
}

// Opens an employee database for the walk. One that does not open is
// reported once per run; its entries stay queued for the next run.
bool openDatabase(SynchHost& host, const QString& database, SynchRunResult& run)
{
    try {
        host.openEmployeeDatabase(database);
        return true;
    } catch (const Error& error) {
        addText(run.errorText, QStringLiteral("%1: the entries of %2 stay queued\n\r%3")
                                   .arg(error.message(), database, stamp(host)));
        return false;
    }
}

} // namespace

// The section is erased and written again in one write of the file: a
// process that ends between an erase and a save of its own would leave the
// next start an empty list, and the days it held would never be recalculated.
void SaveSynchList(IniFile& quintel, const std::vector<SynchEntry>& entries)
{
    // All keys are built before update, so removing the section and writing it again happen in a
    // single update call.
    QList<QPair<QString, QString>> values;
    values.reserve(qsizetype(entries.size()) * SavedColumns.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const SynchEntry& entry = entries[i];
        const QString index = QString::number(i);
        values.append({SavedColumns[0] + index, entry.staffNo});
        values.append({SavedColumns[1] + index, entry.date.toDateText()});
        values.append({SavedColumns[2] + index, entry.weekDate.toDateText()});
    }
    quintel.update([&](IniDocument& doc) {
        doc.removeSection(SynchDataSection);
        doc.setValues(SynchDataSection, values);
    });
}

std::vector<SynchEntry> LoadSynchList(const IniFile& quintel, QStringList& problems)
{
    std::vector<SynchEntry> entries;
    const QList<QStringList> rows = quintel.readRecords(SynchDataSection, SavedColumns);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QStringList& row = rows[i];
        const Result<DateTime> date = DateTime::parse(row.value(1).trimmed());
        const Result<DateTime> weekDate = DateTime::parse(row.value(2).trimmed());
        // An unparsable row is reported, with the key it came from (for example "date3"), and left
        // out of the list.
        if (!date || !weekDate) {
            problems << QStringLiteral("%1: [%2] %3%4: \"%5\" is not a date")
                            .arg(quintel.path(), SynchDataSection, !date ? QStringLiteral("date") : QStringLiteral("weekdate"))
                            .arg(i)
                            .arg(!date ? row.value(1) : row.value(2));
            continue;
        }
        entries.push_back({row.value(0).trimmed(), date.value().date(), weekDate.value().date()});
    }
    return entries;
}

std::vector<SynchEntry> EntriesOfList(const ListModel& list, QStringList& problems)
{
    std::vector<SynchEntry> entries;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QStringList& row = list.row(i);
        const Result<DateTime> date = DateTime::parse(row.value(1).trimmed());
        const Result<DateTime> weekDate = DateTime::parse(row.value(2).trimmed());
        if (!date || !weekDate) {
            // Rows are numbered from 1 here, unlike the keys of the saved section.
            problems << QStringLiteral("Synch list row %1 (%2): \"%3\" is not a date")
                            .arg(i + 1)
                            .arg(row.value(0), !date ? row.value(1) : row.value(2));
            continue;
        }
        entries.push_back({row.value(0).trimmed(), date.value().date(), weekDate.value().date()});
    }
    return entries;
}

void ShowEntries(ListModel& list, const std::vector<SynchEntry>& entries)
{
    list.clear();
    for (const SynchEntry& entry : entries)
        list.addRow({entry.staffNo, entry.date.toDateText(), entry.weekDate.toDateText()});
}

bool AddSynchEntry(std::vector<SynchEntry>& list, const SynchEntry& entry)
{
    // A duplicate is the same staff number on the same day; the week date plays no part. The
    // return value says whether the entry was appended.
    const bool queued = std::any_of(list.begin(), list.end(), [&](const SynchEntry& other) {
        return other.staffNo == entry.staffNo && other.date.isSameDay(entry.date);
    });
    if (!queued)
        list.push_back(entry);
    return !queued;
}

QString SynchProgressLabel(qint64 position, qint64 count)
{
    return QStringLiteral("%1 of %2").arg(position).arg(count);
}

SynchRunResult ProcessSynchList(std::vector<SynchEntry>& list, SynchHost& host, bool removeDone, bool showLength,
                                Progress* progress)
{
    SynchRunResult run;
    // Outcomes are sized to the list as it was at the start and indexed by each entry's original
    // position, even after entries are erased.
    run.outcomes.resize(list.size());
    const qint64 count = qint64(list.size());
    // Without the global connection nothing is touched, and every entry counts as kept.
    if (QString error = host.connectGlobal(); !error.isEmpty()) {
        run.errorText = error;
        run.kept = int(list.size());
        return run;
    }
    QString previousDatabase;
    // Employee databases that did not open in this run: their entries wait
    // for the next run, the others' are recalculated meanwhile.
    QSet<QString> unopened;
    try {
        // Counting down with index-- > 0 handles an empty list, and erasing the current entry
        // never shifts an entry still to be visited.
        for (std::size_t index = list.size(); index-- > 0;) {
            // The position counts up as the index falls: with 5 entries, the first step (index 4)
            // shows 1 of 5.
            if (progress)
                progress->advanced(SynchProgressText, count - qint64(index), count);
            SynchEntry& entry = list[index];
            const DateTime started = host.now();
            const QString database = host.employeeDatabase(entry.staffNo);
            host.trace(QStringLiteral("%1database;. %2").arg(entry.staffNo, database));
            if (database == InvalidDatabase) {
                host.trace(entry.staffNo + QStringLiteral("skipped"));
                ++run.kept;
                continue;
            }
            // Names are compared in upper case, so two spellings of the same database that differ
            // only in case share one failure.
            if (unopened.contains(database.toUpper())) {
                ++run.kept;
                continue;
            }
            // The database is reopened when it changes, when the connection has dropped, and at
            // every index divisible by 10 (0, 10, 20 and so on).
            if (database != previousDatabase || !host.employeeConnected() || index % 10 == 0) {
                if (!openDatabase(host, database, run)) {
                    unopened.insert(database.toUpper());
                    // Clearing the previous name makes the next entry open its database again.
                    previousDatabase.clear();
                    ++run.kept;
                    continue;
                }
            }
            previousDatabase = database;
            QString failure;
            const EntryEnd end = synchEntry(entry, host, run, failure);
            if (end == EntryEnd::Kept) {
                ++run.kept;
                continue;
            }
            ++run.done;
            // The walk runs from the last entry, so the entries removed so far
            // lay after this one: its index is still the one it came with.
            EntryOutcome& outcome = run.outcomes[index];
            outcome.kind = end == EntryEnd::Done ? EntryOutcome::Kind::Done : EntryOutcome::Kind::Failed;
            outcome.text = failure;
            // Copied because erasing the entry invalidates the entry reference.
            const QString staffNo = entry.staffNo;
            if (removeDone) {
                host.trace(QStringLiteral("removing item."));
                list.erase(list.begin() + std::ptrdiff_t(index));
            }
            // With removeDone false the entry is still in the list, so its staff number is never
            // unmarked here.
            if (!hasEntryOf(list, staffNo))
                host.unmark(staffNo);
            outcome.completedAt = host.now();
            host.trace(QStringLiteral(" Complete at %1").arg(outcome.completedAt.toDateTimeText()));
            if (showLength)
                host.log(QStringLiteral("%1 took %2 seconds to complete").arg(staffNo, SecondsText(host.now() - started)));
        }
    } catch (const Error& error) {
        host.log(error.message());
        addText(run.errorText, error.message());
    }
    if (progress)
        progress->ended(SynchProgressText);
    return run;
}

SynchRunResult SynchData(std::vector<SynchEntry>& list, SynchHost& host, bool& synchBusy, bool showLength)
{
    const bool wasBusy = synchBusy;
    synchBusy = true;
    // Restores the previous busy value on every exit, including an exception from saveList or the
    // run.
    struct Restore {
        bool& flag;
        bool value;
        ~Restore() { flag = value; }
    } restore{synchBusy, wasBusy};
    // Saving first puts the list on disk for the length of the run; the run removes each entry it
    // finishes, and the second save records what is left.
    host.saveList(list);
    SynchRunResult run = ProcessSynchList(list, host, true, showLength);
    host.disconnectAll();
    host.saveList(list);
    run.finishedAt = host.now();
    return run;
}

} // namespace pendrel::synch
