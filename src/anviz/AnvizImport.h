#pragma once

#include "AnvizLink.h"
#include "app/DateTime.h"
#include "app/ListModel.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace pendrel {
class Clock;
class EventPump;
class MessageLog;
class SitePaths;
namespace db {
class AnvizUnitRepository;
class DataModules;
struct AnvizUnitRow;
} // namespace db
} // namespace pendrel

namespace pendrel::anviz {

// What an employee may do on a unit, from fpAnzSec's aSecurity: nothing
// when empty or "No Access"; door access when it names ACCESS, a time
// record when it names TIME (any case).
struct SecurityFlags {
    bool access = false;
    bool time = false;
};
SecurityFlags FlagsFromSecurity(const QString& aSecurity);

// The end of a clocking's log line: ". Time record and Access Granted.",
// ". Time record.", ". Access Grant." or ". Finger recorded.".
QString ClockingLogEnding(SecurityFlags flags);

// One row of the attendance grid ("ID Num", "Date Time", "Unit", "Access",
// "Time", "Emp Num" and the hidden sort key).
struct AnvizClocking {
    QString id;
    QString dateTime; // "d/m/20yy hh:mm:ss" as the unit's fields give it
    int unit = 0;
    SecurityFlags flags;
    QString staffNo;  // empty: the ID has no fpAnviz row
    QString sortKey;
    DateTime at;
};
QList<ListModel::Column> AttendanceGridColumns();
QStringList AttendanceGridRow(const AnvizClocking& clocking);

// What an import did.
struct AnvizImportReport {
    int unitsRead = 0;
    int unitsFailed = 0;        // no connection, no answer, or the rows did not commit
    int copiesRecovered = 0;    // copies of earlier runs booked now
    qsizetype skipped = 0;      // records with an impossible date or time
    QList<AnvizClocking> booked; // in the order written
};

// Reading the units' new attendance records into the login queue
// (CONTROLLER_LOGIN_INFO). The unit hands each record over once, so its
// reply goes to disk as it arrives: a copy in timedata/anviz-pending/,
// flushed to disk when complete and linked as the dated copy
// timedata/<ddmmyyyy>/anviz/<unit>_<hhnnss>.txt. The unit's rows are then
// written in one transaction with the mark that this copy is booked, and
// the pending name goes. A run first books every pending copy whose mark is
// missing (a run that stopped before its commit, or whose database failed;
// of a copy stopped while the reply came in, its complete lines) and drops
// the others, so each record is booked exactly once.
class AnvizImport {
public:
    AnvizImport(db::DataModules& modules, const SitePaths& paths, const Clock& clock, EventPump& pump,
                MessageLog& messages, LinkTimings timings = {}, quint16 port = UnitPort);
    ~AnvizImport();
    AnvizImport(const AnvizImport&) = delete;
    AnvizImport& operator=(const AnvizImport&) = delete;

    // Set by a server that is shutting down: the links' waits end at once.
    std::function<bool()> stopRequested;
    // The database side (a test's, to make it fail).
    void setRepository(std::unique_ptr<db::AnvizUnitRepository> repository);

    // The attendance grid of the last import.
    ListModel& attendance() { return m_attendance; }

    // Books the pending copies, then imports every unit of `units` with an
    // address that is in service or the master (only `onlyUnit` when
    // given). Database failures of a unit are logged and leave its copy
    // pending; the other units go on.
    AnvizImportReport ImportAnvizTimes(const QList<db::AnvizUnitRow>& units,
                                       std::optional<int> onlyUnit = std::nullopt);

    // The folder of the copies waiting for their commit.
    QString pendingFolder() const;

private:
    struct Copy;
    void bookPendingCopies(AnvizImportReport& report);
    void importUnit(const db::AnvizUnitRow& unit, AnvizImportReport& report);
    Copy newCopy(int unit);
    QString datedCopy(const Copy& copy) const;
    void finishCopy(const Copy& copy);
    void linkDatedCopy(const Copy& copy);
    enum class Booking { Written, AlreadyBooked, Failed };
    // withDatedCopy false: the copy could not be written; the rows are
    // booked from what arrived.
    Booking bookCopy(const Copy& copy, AnvizImportReport& report, bool withDatedCopy = true);
    QSet<QString> recordsOfLastCopy(const Copy& copy);
    QList<AnvizClocking> clockingsOf(const Copy& copy, AnvizImportReport& report);

    db::DataModules& m_modules;
    const SitePaths& m_paths;
    const Clock& m_clock;
    EventPump& m_pump;
    MessageLog& m_messages;
    LinkTimings m_timings;
    quint16 m_port;
    std::unique_ptr<db::AnvizUnitRepository> m_repository;
    ListModel m_attendance;
};

} // namespace pendrel::anviz
