#pragma once

#include "db/DoorRepository.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace pendrel::access {

// Door modes as CONTROLLER_INFO.DOOR_OVERRIDE_MODE and the ITYPE of the
// schedule and override tables hold them.
enum DoorMode { Normal = 0, ForcedOpen = 1, ForcedClosed = 2 };

// The mode the door rules want for one controller: its override when it
// has one, else its current schedule row, else normal. When several rows
// of one controller apply, the choice does not depend on the order the
// database returns them: the override with the latest end wins (one
// without an end counts as latest), then the lower mode; among schedule
// rows the lowest key wins (rows without a key last), then the lower mode.
int WantedDoorMode(int controller, const QList<db::DoorOverrideRow>& overrides,
                   const QList<db::DoorScheduleRow>& schedules);

struct DoorModeChange {
    int number = 0;
    int mode = 0;
    bool operator==(const DoorModeChange&) const = default;
};

// The writes the door-mode check makes: one per controller whose mode is
// not the wanted one (a NULL mode counts as normal), in controller order.
QList<DoorModeChange> DoorModeChanges(const QList<db::ControllerRow>& controllers,
                                      const QList<db::DoorOverrideRow>& overrides,
                                      const QList<db::DoorScheduleRow>& schedules);

// The "CS Clocks" list: cell colours of a controller row.
enum class RowColour { Yellow, Red, Lime };
// Yellow when the controller is not active (CONACTIVE not 1), red when it
// is active and its STATUS reads "ERROR", lime otherwise.
RowColour ControllerRowColour(const db::ControllerRow& row);

// The buzzer times that came round strictly between the minute last
// handled and now's minute, i.e. the ones no buzzer tick saw; each listed
// time once, in list order. Texts that are not "hh:nn" never come round.
QStringList MissedBuzzerTimes(const QStringList& times, DateTime lastHandled, DateTime now);

} // namespace pendrel::access
