#pragma once

#include "app/DateTime.h"
#include "db/HoursRows.h"

#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace pendrel {
class Clock;
class MessageLog;
class Operator;
namespace db {
class DataModules;
}
} // namespace pendrel

namespace pendrel::intake {

class DatabaseClockingWriter;

// Employees who forgot to clock out are clocked out by the server: "At" a
// time of day once a day, or "After" a number of hours in. Each clock-out is
// an ordinary OUT through the clocking writer at the location below, and is
// listed as a stamp line in the day's AutoOut.dat<n> file.
inline const QString AutoClockOutLocation = QStringLiteral("Automatic Clock Out");
inline const QString ClockOutLastRunLabel = QStringLiteral("Clock Everyone out was last run on :");
inline const QString ClockOutQuestion = QStringLiteral("Do you wish to clock everyone out on the list?");

// ---- rules ---------------------------------------------------------------------------

// A presence marked for discard (a Honour logon with Discard) is never
// clocked out automatically.
bool IsClockOutCandidate(const db::Presence& presence);

// The time an "At" run at `at` clocks out a presence that began at `in`.
// Without a template end (the option off, or the weekday has no template
// row) it is `at`. With one, it is that time of day on the IN's own date,
// unless that is not after the IN (a company holiday expects "00:00", an IN
// after the day's end) or lies after `at` (it has not come yet): then `at`.
DateTime ClockOutTimeAt(DateTime in, DateTime at, std::optional<DateTime> expectedEnd);

// "At": whether a presence that began at `in` is clocked out by a run for
// `at`. An IN at or after that time (a run started late, after the day's
// first clockings were read) is left for the next day's run: clocking it
// out at `at` would end it before it began.
bool ClockedInBeforeAt(DateTime in, DateTime at);

// "After": whether a presence that began at `in` has lasted `hours` at `now`.
bool ClockOutLimitReached(DateTime in, DateTime now, int hours);

// A presence whose IN lies before yesterday is discarded, not booked.
bool PresenceTooOldToBook(DateTime in, DateTime now);

// The "hh:nn" text of a template's expected end as a time of day; nothing
// for an empty or unreadable text.
std::optional<DateTime> ExpectedEndTime(const QString& text);

// ---- the job -------------------------------------------------------------------------

struct ClockOutCandidate {
    QString staffNo;
    QString database;
    DateTime in;
    bool discardMarked = false; // LDISCARD true: never clocked out automatically
    DateTime clockOutAt;        // planned clock-out ("At" runs)
};

struct ClockOutOutcome {
    enum class Kind { ClockedOut, Discarded, Failed };
    QString staffNo;
    QString database;
    DateTime in;
    DateTime out;
    Kind kind = Kind::ClockedOut;
    QString error;
};

struct ClockOutRun {
    std::vector<ClockOutOutcome> outcomes;
    QStringList databaseErrors;
    QString autoOutFiles; // the AutoOut files written, space separated
};

struct AutoClockOutServices {
    db::DataModules& modules;
    MessageLog& messages;
    const Clock& clock;
    Operator& operatorInterface;
    std::function<void(const QString& actionRequired, const QString& text, int number)> addActionItem;
    DatabaseClockingWriter& writer;
    // "&Synch Data": the days the clock-outs queued are recalculated.
    std::function<void()> processSynchList;
    bool useTemplateEnd = false; // [Settings] signoutexpected
};

class AutoClockOut {
public:
    explicit AutoClockOut(AutoClockOutServices services) : m_s(std::move(services)) {}

    // The "At" run for the clock-out date-time `at`.
    ClockOutRun ClockOutAt(DateTime at);
    // The "After" run: presences in for `hours` or more; the synch list is
    // processed afterwards.
    ClockOutRun ClockOutAfter(int hours);
    // "Check AutoClockout": the open presences to the message log, then the
    // question; Yes runs ClockOutAt(at). Returns whether it ran.
    bool CheckAutoClockout(DateTime at);

    // Every open presence of every employee database (discard-marked ones
    // included), with its "At" clock-out time for `at` when given. Database
    // errors are logged with `errorNumber` and the database is left out.
    // A stop between a clock-out's employee commit and its Global-Work
    // commit leaves the clocking booked without its access record and IN/OUT
    // flag, and nothing reads the clock-out again: the stamp files of today
    // and yesterday are read back and what is missing of them written.
    void completeEarlierClockOuts();
    std::vector<ClockOutCandidate> openPresences(std::optional<DateTime> at, int errorNumber,
                                                 QStringList* errors = nullptr, bool logListing = false);

    // "Clock Everyone out was last run on :" and the time, after a run.
    QString lastRunLabel;

private:
    void log(const QString& text);
    void reportDatabaseError(const QString& database, const QString& error, int number, QStringList* errors);
    void writeClockOuts(const std::vector<ClockOutCandidate>& list, DateTime fileDay, bool afterRun,
                        ClockOutRun& run);
    void discardPresence(const ClockOutCandidate& candidate);

    AutoClockOutServices m_s;
};

} // namespace pendrel::intake
