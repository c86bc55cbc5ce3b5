#pragma once

#include "DoorRules.h"
#include "app/ListModel.h"
#include "db/DoorRepository.h"

#include <QList>
#include <QString>
#include <optional>

namespace pendrel {
class Clock;
class MessageLog;
struct RunFlags;
namespace db {
class DataModules;
}
} // namespace pendrel

namespace pendrel::access {

// The "CS Clocks" list: its columns and the texts of one controller row.
QList<ListModel::Column> controllerListColumns();
QStringList controllerListRow(const db::ControllerRow& row);

// Door modes of the controllers. Pendrel writes the mode a door should be
// in into CONTROLLER_INFO with the modified flag; the controller software
// applies it and clears the flag. Modes are set by hand (the page's
// buttons, "pendrel door"), by the door-mode check every minute from the
// schedules and overrides, and by the buzzer.
class DoorControl {
public:
    DoorControl(db::DataModules& modules, RunFlags& flags, MessageLog& messages, const Clock& clock);

    // The controller list, in NUMBER order, shared with the access job and
    // the buzzer page; the "CS Clocks" list shows it while it is open.
    const QList<db::ControllerRow>& controllers() const { return m_controllers; }
    ListModel& controllerList() { return m_list; }
    bool controllerListOpen() const { return m_listOpen; }
    // Showing the page, "Refresh", and the clock import: (re)reads the list. Throws Error.
    void openControllerList();
    void closeControllerList();

    // Throw Error on a database failure.
    void SetDoorMode(int mode, int number);
    void SetAllDoorModes(int mode);
    bool DoorModeApplied(int number);

    // The buttons "Force Open", "Force Closed", "Normal" for one controller
    // and the "Force All ..." buttons; failures go to the message log.
    bool DoorButton(int mode, int number);
    bool AllDoorsButton(int mode);

    // The minute job (and the menu "Check Door Mode").
    void CheckDoorModes();

    // The mode the door rules want for a controller now, after expired
    // overrides are gone; nothing while the emergency switch is on (then
    // nothing is changed automatically). Throws Error.
    std::optional<int> WantedModeNow(int number);

    db::DoorRepository repository();

private:
    void refreshWhenOpen();
    void log(const QString& text);

    db::DataModules& m_modules;
    RunFlags& m_flags;
    MessageLog& m_messages;
    const Clock& m_clock;
    QList<db::ControllerRow> m_controllers;
    ListModel m_list;
    bool m_listOpen = false;
};

} // namespace pendrel::access
