#pragma once

#include "db/Connections.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

namespace pendrel::testing {

// The suite's controller software as Pendrel meets it: a peer program with
// its own attachment to Global-Work that polls CONTROLLER_INFO, applies a
// pending door mode and clears DOOR_OVERRIDE_MODIFIED. It applies a mode
// once it has seen it pending on `pollsToApply` polls; offline it never does.
class ControllerSoftwareSimulator {
public:
    ControllerSoftwareSimulator(const db::ConnectionTarget& globalWork, int pollsToApply);
    ~ControllerSoftwareSimulator();

    void poll();

    bool offline = false;
    int polls = 0;
    // (controller, mode) in the order the doors were driven.
    QList<QPair<int, int>> applied;

private:
    QString m_connection;
    int m_pollsToApply;
    QMap<int, int> m_seenPending;
};

} // namespace pendrel::testing
