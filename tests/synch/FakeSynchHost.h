/*
 * Gives the synch tests a SynchHost whose answers come from public fields the test sets
 * beforehand, and whose calls are appended to public lists the test inspects afterwards. Lock rows
 * live in one ordered set keyed by staff and user, so our own PENDREL rows and clients' rows can
 * stand side by side for one staff number. The helpers build December days and entries whose week
 * date is always day 7.
 */
#pragma once

// A synch host that records what it was asked: databases, locks (ours and
// clients'), recalculations and their outcomes, texts logged, a clock that
// may tick at each reading.

#include "app/Error.h"
#include "synch/SynchList.h"

#include <gtest/gtest.h>
#include <map>
#include <set>
#include <tuple>

using namespace pendrel;
using namespace pendrel::synch;

namespace {

// [[maybe_unused]] keeps tests that include this header without calling the helpers free of
// unused-function warnings.
[[maybe_unused]] DateTime date(int day) { return DateTime::fromDate(2026, 12, day).value(); }
// Monday 7 December 2026 starts the week.
[[maybe_unused]] SynchEntry entry(const char* staff, int day) { return {QString::fromLatin1(staff), date(day), date(7)}; }

// Ordering by staff and then user makes the set hold one row per pair, so inserting the same pair
// twice keeps a single row.
struct LockRow {
    QString staff;
    QString user;
    bool operator<(const LockRow& other) const { return std::tie(staff, user) < std::tie(other.staff, other.user); }
    bool operator==(const LockRow&) const = default;
};

class FakeHost : public SynchHost {
public:
    // 100 and 200 share EMP1 and 300 is in EMP2; any other staff number gets InvalidDatabase.
    std::map<QString, QString> databases = {{"100", "EMP1"}, {"200", "EMP1"}, {"300", "EMP2"}};
    std::set<LockRow> locks;
    std::set<QString> failingSetLock;
    std::set<QString> unopenable;             // employee databases that throw when opened
    std::set<QString> raceOn;                 // a client inserts its row while we insert ours
    std::map<QString, RecalcOutcome> outcomes; // by staff number; Done otherwise
    QString globalError;
    bool connected = false;
    QStringList opened, recalculated, unmarked, logLines, traces;
    std::vector<std::vector<SynchEntry>> saved;
    int disconnects = 0;

    QString connectGlobal() override { return globalError; }
    QString employeeDatabase(const QString& staff) override
    {
        const auto found = databases.find(staff);
        return found == databases.end() ? InvalidDatabase : found->second;
    }
    bool employeeConnected() override { return connected; }
    // The name is recorded before the check, so opened lists failed attempts too. A failure also
    // clears connected, so employeeConnected() reports false afterwards.
    void openEmployeeDatabase(const QString& database) override
    {
        opened << database;
        if (unopenable.count(database)) {
            connected = false;
            throw Error(QStringLiteral("The employee database %1 does not open").arg(database));
        }
        connected = true;
    }
    std::optional<QString> lockHolder(const QString& staff) override
    {
        for (const LockRow& row : locks)
            if (row.staff == staff)
                return row.user;
        return std::nullopt;
    }
    // For a staff in raceOn, the client row goes in alongside ours, so otherHolder finds CLIENT
    // even though our own insert succeeded.
    bool setLock(const QString& staff) override
    {
        if (failingSetLock.count(staff))
            return false;
        if (raceOn.count(staff))
            locks.insert({staff, "CLIENT"});
        locks.insert({staff, "PENDREL"});
        return true;
    }
    // Unlike lockHolder, this skips our PENDREL row. lockHolder returns the first row in set
    // order, which for one staff is the user that sorts first, e.g. CLIENT before PENDREL.
    std::optional<QString> otherHolder(const QString& staff) override
    {
        for (const LockRow& row : locks)
            if (row.staff == staff && row.user != "PENDREL")
                return row.user;
        return std::nullopt;
    }
    void removeOwnLock(const QString& staff) override { locks.erase({staff, "PENDREL"}); }
    // With dayOfWeek d, this moves back d - 1 days, so the day numbered 1 starts the week.
    DateTime weekOfDate(const QString&, DateTime day) override { return day.addDays(1 - day.dayOfWeek()); }
    RecalcOutcome recalculate(const SynchEntry& e) override
    {
        // EXPECT rather than ASSERT, because gtest's ASSERT cannot be used in a function returning
        // a value. The call still goes ahead and is recorded.
        EXPECT_TRUE(locks.count({e.staffNo, "PENDREL"})) << "recalculated without our lock";
        // Recorded as staff number, day and week date in date text, separated by spaces.
        recalculated << e.staffNo + u' ' + e.date.toDateText() + u' ' + e.weekDate.toDateText();
        const auto found = outcomes.find(e.staffNo);
        return found == outcomes.end() ? RecalcOutcome() : found->second;
    }
    void unmark(const QString& staff) override { unmarked << staff; }
    void saveList(const std::vector<SynchEntry>& list) override { saved.push_back(list); }
    void disconnectAll() override
    {
        ++disconnects;
        connected = false;
    }
    void log(const QString& line) override { logLines << line; }
    void trace(const QString& line) override { traces << line; }
    // Each reading adds ticking seconds times the number of earlier readings. With ticking 2, the
    // readings are the start, +2 s, +4 s and so on; with the default 0, the clock stands still.
    DateTime now() override
    {
        const DateTime start = DateTime::fromDateAndTime(2026, 12, 12, 18, 30, 5).value();
        return start.addMinutes(ticking * double(calls++) / 60.0);
    }
    double ticking = 0; // seconds each reading of the clock advances it
    int calls = 0;
};

} // namespace
