#pragma once

#include "AnvizLink.h"
#include "app/DateTime.h"
#include "app/ListModel.h"
#include "db/AnvizTables.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace pendrel {
class Clock;
class EventPump;
class MessageLog;
class Progress;
class SitePaths;
namespace db {
class DataModules;
}
} // namespace pendrel

namespace pendrel::anviz {

// The columns of the staff model; from SecurityColumns on, one column per
// unit in service or master (caption = unit name).
namespace staffcol {
constexpr int Selected = 0; // "Y"/"N": the row takes part in the operation
constexpr int StaffNo = 1;  // "Emp Num"
constexpr int Id = 2;       // "ID Num": the 4-digit unit ID
constexpr int Forename = 3;
constexpr int Surname = 4;
constexpr int Finger1 = 5;  // finger 0's template, raw bytes as Latin-1 text
constexpr int Finger2 = 6;  // finger 1's template
constexpr int Access = 7;   // not used
constexpr int OnClock = 8;  // "Yes" when the last list read from a unit held the ID
constexpr int SecurityColumns = 9;
} // namespace staffcol

// One employee's wanted security on a unit, as the access job hands it over.
struct AnvizAccessRow {
    QString staffNo;
    QString security; // "Time & Access", "Access Only", "Time Only", "No Access"
};

// What a send to a unit did: employees added (or changed) and deleted,
// templates sent, and exchanges that failed (their lines are in the log).
struct StaffSendReport {
    bool reached = false; // the unit has a column and connected
    int added = 0;
    int deleted = 0;
    int templates = 0;
    int failed = 0;
};

enum class MarkMode {
    Select,  // column "Selected": "Y" for the IDs on the unit, "N" for the rest
    OnClock, // column "On Clock": "Yes" / "No"
};

// How a template read from a unit ended.
enum class TemplateRun {
    NotConnected, // the unit could not be reached; nothing changed
    TimedOut,     // a template did not come: the run stopped there
    Incomplete,   // a row's templates could not be stored, or the unit was not cleared
    Done,
};

// Writes a template read from a unit to the shared data folder as
// fp/<mm>/<dd>/<ID without leading zeros>_<finger>.anv (the raw bytes),
// first moving a file already there to fp/<mm>/<dd>/backup/<ID>_<finger>_<n>.anv
// with the first n from 1 not taken. Returns the file written. Throws Error.
QString BackupTemplate(const SitePaths& paths, DateTime today, const QString& id, const QByteArray& bytes,
                       int finger);

// The staff model of the Anviz staff jobs: one row per employee of the
// current employee database (visitors and leavers left out) with its unit
// ID, names, the two templates and its security on each unit, and the
// transfers between the units and fpAnviz over it. Each operation opens its
// own link to the unit and closes it before it returns.
class AnvizStaff {
public:
    AnvizStaff(db::DataModules& modules, EventPump& pump, MessageLog& messages, const Clock& clock,
               const SitePaths& paths, LinkTimings timings = {}, quint16 port = UnitPort);
    ~AnvizStaff();

    // Shown while templates and staff move; may stay null.
    Progress* progress = nullptr;
    // Set by a server that is shutting down: the links' waits end at once.
    std::function<bool()> stopRequested;

    ListModel& model() { return m_model; }
    const ListModel& model() const { return m_model; }
    // The AnvizUnits rows read by the last build (all of them).
    const QList<db::AnvizUnitRow>& units() const { return m_units; }
    // The unit shown "Master", if any.
    std::optional<db::AnvizUnitRow> masterUnit() const;
    // The message of the status bar: "Employee Count: " + rows.
    const QString& status() const { return m_status; }

    // Reads the units, the employees and their fpAnviz rows (creating rows
    // and IDs where missing) and the security columns. Throws Error when the
    // tables cannot be read at all; an employee's own failure is logged.
    void BuildStaffModel();
    // Re-reads the units and rebuilds the security columns over the rows the
    // model holds (step 3 of the build).
    void rebuildSecurityColumns();

    // Reads the unit's employee list and marks the rows it holds.
    bool MarkIdsOnUnit(const QString& address, MarkMode mode);
    // Reads fingers 0 and 1 of the rows (the selected ones only when asked)
    // from the unit, backs each template up and stores the changed ones;
    // clearUnit then removes every employee from the unit.
    TemplateRun GetTemplatesFromUnit(const QString& address, bool selectedOnly, bool clearUnit = false);
    // Puts the rows on the unit (or takes them off) as their security on
    // the unit's column says, with their templates when sendTemplates.
    StaffSendReport SendStaffToUnit(const QString& address, bool sendTemplates, bool selectedOnly);
    // The Anviz step of the access job for one unit; whether the unit was
    // reached tells the job whether to record what it now holds.
    StaffSendReport SendAccessToAnvizUnit(const QList<AnvizAccessRow>& changed, const QList<AnvizAccessRow>& removed, bool forced,
                               const QString& address);

    // The security column of a unit address (-1 when none).
    int securityColumnOf(const QString& address) const;

private:
    enum class RowRead { Read, TimedOut, Failed };
    struct Impl;
    std::unique_ptr<Impl> m;
    ListModel m_model;
    QList<db::AnvizUnitRow> m_units;
    QString m_status;
};

} // namespace pendrel::anviz
