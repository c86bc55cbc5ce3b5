#pragma once

#include "Dataset.h"
#include "app/DateTime.h"

#include <QString>
#include <memory>
#include <vector>

namespace pendrel::db {

class DataModules;
class UnitOfWork;

// An existing hours event as event recovery lists and deletes it.
struct RecoverEvent {
    int key = 0; // IKEY
    QString staffNo;
    DateTime weekDate; // DWEEKDATE
    DateTime day;      // DEVENT
    DateTime from;     // DEVENT + TEVENTTIMESTART
    DateTime to;       // DEVENT + TEVENTTIMEEND (1.0 = 24:00)
    bool holiday = false; // LHOLIDAY is "TRUE" in any letter case
    friend bool operator==(const RecoverEvent&, const RecoverEvent&) = default;
};

// The TempHrs events of one employee whose date lies in [firstDay, lastDay],
// by start, for event recovery: listed through tdEmpRecover, re-read and
// deleted inside the employee's unit of work on Employee-Server, where
// every deletion is audited.
class RecoverEventRepository {
public:
    explicit RecoverEventRepository(DataModules& modules) : m_modules(modules) {}

    // Read through tdEmpRecover, outside any unit of work. Throws Error.
    std::vector<RecoverEvent> listEvents(const QString& staffNo, DateTime firstDay, DateTime lastDay);

    // Read inside the unit's transaction on Employee-Server; the rows stay
    // loaded so that deleteEvent can stage their deletion. Throws Error.
    std::vector<RecoverEvent> readForDeletion(UnitOfWork& unit, const QString& staffNo, DateTime firstDay,
                                              DateTime lastDay);
    // Stages the deletion of a row read by readForDeletion; false when no row has that key.
    bool deleteEvent(int key);
    // Writes the staged deletions inside the unit, one audit record each. Throws Error.
    void apply(UnitOfWork& unit);

private:
    static std::vector<RecoverEvent> eventsOf(const Dataset& rows);

    DataModules& m_modules;
    std::unique_ptr<Dataset> m_rows;
};

} // namespace pendrel::db
