#pragma once

// Event recovery from the lists of "View Clockings": the clockings paired
// into events (Clocks mode) or the declared events taken as they are
// (Honour mode), the employees' existing events of the period that the
// recovery deletes, and the "Event Viewer" that shows both. RecreateEvents
// (RecoverEvents.h) then writes them. Everything here works on plain values
// and asks the operator through the operator interface.

#include "app/DateTime.h"
#include "app/ListModel.h"
#include "db/EmployeeDatabases.h"
#include "db/RecoverEventRepository.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace pendrel {
class Operator;
}

namespace pendrel::db {
class DataModules;
}

namespace pendrel::intake {

enum class RecoverMode { Clocks, Honour };

struct RecoverEmployee {
    QString staffNo;
    QString name;
};

// A row of the Clockings list.
struct RecoverClocking {
    QString staffNo;
    QString time;   // "dd/mm/yyyy hh:nn"
    QString area;
    QString manual; // "FALSE" loaded, "TRUE" added by hand, empty from the Quick Clock grid
};

// A row of the Honour Events list, as texts.
struct RecoverHonourEvent {
    QString staffNo;
    QString from; // "dd/mm/yyyy hh:nn"
    QString to;
    QString event;
    QString eventClass;
    QString paid;
    QString breakFlag;
    QString dayTemplate;
    QString dayNo;
    QString weekNo;
    QString payCategory;
    QString payCode;
    QString jobCode; // the copy's "JobCode"
};

// What the view session hands over.
struct RecoverInputs {
    RecoverMode mode = RecoverMode::Clocks;
    QString database; // the database chosen on the Settings page
    DateTime start;   // the period, both bounds included
    DateTime end;
    std::vector<RecoverEmployee> employees;   // the selected employees
    std::vector<RecoverClocking> clockings;   // sorted by staff number, then time
    std::vector<RecoverHonourEvent> honourEvents;
    bool quickClock = false; // the rows came from the Quick Clock grid
};

// The end given for an unpaired clocking (instead of a pick).
struct UnpairedEnd {
    QString staffNo;
    DateTime clocking;
    DateTime end;
};

// An event to create.
struct RecoverEventToCreate {
    QString staffNo;
    DateTime from;
    DateTime to;
    QString area;
    // Honour mode only.
    QString event, eventClass, paid, breakFlag, dayTemplate, dayNo, weekNo, payCategory, payCode, jobCode;
};

struct PairOutcome {
    std::vector<RecoverEventToCreate> events;
    // The recovery stops: the text of why ("Please select Staff to Edit",
    // the pair question answered No, a cancelled pick, an end before its
    // clocking); nothing is to change.
    std::optional<QString> stopped;
};

inline const QString RecoverCaption = QStringLiteral("Tolvex Data Centre");
inline const QString SelectStaffText = QStringLiteral("Please select Staff to Edit");
inline const QString BeforeLastEventText =
    QStringLiteral("This Event occurs before the last recorded event. To set this time, please select cancel and then add clocking");

// "Cannot find a Pair Event for <staff> <name> on <time>. Do you wish to Continue?"
QString PairQuestion(const QString& staffNo, const QString& name, const QString& time);

// PairClockings: a row and the next row of the same staff number make one
// event; a row without a partner takes its end from `ends`, else asks the
// pair question (No, safe: stop) and then Pick Date & Time with the
// clocking as the minimum. From the Quick Clock grid an odd last row is
// dropped first. A row whose time does not read stops the recovery naming it.
PairOutcome PairClockings(const RecoverInputs& inputs, Operator& operatorInterface,
                          const std::vector<UnpairedEnd>& ends = {});

// The Honour recovery: every Honour Events row whose From or To lies in the
// period becomes an event to create.
// A row whose times do not read stops it naming the row.
PairOutcome HonourRecovery(const RecoverInputs& inputs);

// An existing event the recovery may delete: listed with its box.
struct OldEventRow {
    db::RecoverEvent event;
    bool ticked = true; // delete; holidays start unticked
};

// The old events of the selected employees, with what was read for each
// employee, so that RecreateEvents can tell whether they changed since.
struct OldEventListing {
    DateTime firstDay; // the days read: period start - 1 .. end + 1, widened to the events to create
    DateTime lastDay;
    std::vector<OldEventRow> rows;
    QHash<QString, std::vector<db::RecoverEvent>> read; // by staff number: every event read
};

// The listing rule: an event is listed when its start or its end lies in
// [start, end], or when it overlaps an event to create of its employee (a
// shift running past the period would otherwise be written twice).
bool ListsOldEvent(const db::RecoverEvent& event, DateTime start, DateTime end,
                   const std::vector<RecoverEventToCreate>& toCreate);
// The days to read for the listing.
std::pair<DateTime, DateTime> OldEventDays(DateTime start, DateTime end, const std::vector<RecoverEventToCreate>& toCreate);

// The employee databases of one recovery: each employee's own database
// (t_hrLnk, read once; the chosen database when it names none) and where
// each database lives (the database list, read once per name).
class RecoverDatabases {
public:
    RecoverDatabases(db::DataModules& modules, QString chosen) : m_modules(modules), m_chosen(std::move(chosen)) {}
    // Throw Error.
    QString of(const QString& staffNo);
    QString location(const QString& database);
    // Points tdEmpRecover at the database.
    void pointRecover(const QString& database);
    // Points Employee-Server at it (a failure is reported by the opening); whether it is open.
    bool openEmployee(const QString& database);

private:
    db::DataModules& m_modules;
    QString m_chosen;
    std::optional<db::EmployeeLinks> m_links;
    QHash<QString, QString> m_locations;
    QString m_employeeDatabase; // where this recovery last pointed Employee-Server
};

// Reads each selected employee's events through tdEmpRecover, pointed at
// the employee's own database. Throws Error.
OldEventListing ListOldEvents(db::DataModules& modules, const RecoverInputs& inputs,
                              const std::vector<RecoverEventToCreate>& toCreate);


// The "Event Viewer": the Events page and the Old Events page with their boxes.
class EventViewer {
public:
    EventViewer(RecoverMode mode, std::vector<RecoverEventToCreate> events, OldEventListing listing);

    RecoverMode mode() const { return m_mode; }
    ListModel& eventsPage() { return m_events; }
    ListModel& oldEventsPage() { return m_old; }
    const std::vector<RecoverEventToCreate>& events() const { return m_toCreate; }
    const OldEventListing& listing() const { return m_listing; }

    // The box of an old event, by its IKEY (and staff number, when keys of
    // two databases meet); false when no listed event has that key.
    bool setTicked(int key, bool ticked, const QString& staffNo = {});
    void setTickedAt(int row, bool ticked);

    static QList<ListModel::Column> eventColumns(RecoverMode mode);
    static QList<ListModel::Column> oldEventColumns();

private:
    void showOldRow(int row);

    RecoverMode m_mode;
    std::vector<RecoverEventToCreate> m_toCreate;
    OldEventListing m_listing;
    ListModel m_events;
    ListModel m_old;
};

// The manual update file names of a day in a folder: "temp<ddmmyyyy>.dat",
// else the first free "temp<n><ddmmyyyy>.dat"; "update<ddmmyyyy>.dat",
// else the first free "Update<n><ddmmyyyy>.dat".
QString ManualTempFileName(const QString& folder, DateTime today);
QString ManualUpdateFileName(const QString& folder, DateTime today);
// The two Network-layout lines of an event ("ddmmyyyyhhnn" + staff + "AAA").
QStringList ManualUpdateLines(const RecoverEventToCreate& event);

} // namespace pendrel::intake
