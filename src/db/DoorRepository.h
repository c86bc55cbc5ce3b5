#pragma once

#include "app/DateTime.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <optional>

namespace pendrel::db {

// One door or PIN controller as CONTROLLER_INFO holds it. The controller
// software keeps CONACTIVE, STATUS and STATUS_TS; DOOR_OVERRIDE_MODE is the
// mode Pendrel wants (0 normal, 1 forced open, 2 forced closed) and
// DOOR_OVERRIDE_MODIFIED is 1 while the controller software has not applied it.
struct ControllerRow {
    int number = 0;
    QString name;
    QString ipAddress;
    std::optional<int> port;
    std::optional<int> conActive;
    QString status;
    std::optional<DateTime> statusTs;
    std::optional<int> doorMode; // NULL: never set, which counts as normal
    std::optional<int> modified;

    int doorModeOrNormal() const { return doorMode.value_or(0); }
};

// A weekly schedule row (CLOCK_DOOR_MODES) current at the time asked for.
struct DoorScheduleRow {
    int clockId = 0;
    std::optional<int> key;
    int type = 0;
};

// A temporary override (CLOCK_DOOR_OVERRIDE): mode `type` until `end`.
struct DoorOverrideRow {
    int clockId = 0;
    std::optional<DateTime> end; // NULL: never expires
    int type = 0;
};

// The controller and door tables of Global-Work. Every statement throws
// Error with the engine's text when it fails (a missing table included).
class DoorRepository {
public:
    explicit DoorRepository(QSqlDatabase database) : m_db(std::move(database)) {}

    // The controller list, in NUMBER order.
    QList<ControllerRow> controllers();
    // Writes the mode with the modified flag for one controller (or all);
    // returns the number of controllers written.
    int setDoorMode(int mode, int number);
    int setAllDoorModes(int mode);
    // DOOR_OVERRIDE_MODIFIED of one controller; nothing when the controller
    // does not exist or the value is NULL.
    std::optional<int> doorOverrideModified(int number);

    // Overrides whose end lies before `now` (to the minute) are deleted.
    int deleteExpiredOverrides(DateTime now);
    // Any row in DOOR_EMER.
    bool emergencyActive();
    // The schedule rows of now's weekday whose period holds now's time of
    // day (start inclusive, end exclusive), for controllers without an
    // override; in key order.
    QList<DoorScheduleRow> currentSchedules(DateTime now);
    QList<DoorOverrideRow> overrides();

private:
    QSqlDatabase m_db;
};

} // namespace pendrel::db
