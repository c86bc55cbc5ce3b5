#pragma once

#include "HoursRows.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace pendrel::db {

class DataModules;

// What the automatic clock-out reads: the employee databases of the site and
// the open presences of the one Employee-Server is on. Throw Error.
class ClockOutRepository {
public:
    explicit ClockOutRepository(DataModules& modules) : m_modules(modules) {}

    // The distinct database names of t_hrLnk (Zivizi-ZI), trimmed, blanks left out.
    // The open presences (tempclk) of employees of the master table, in the
    // order the database gives them; discard holds LDISCARD as stored.
    std::vector<Presence> openPresences();
    // The first parameter line of the employee connection (its database).
    QString employeeConnectionPath();

private:
    DataModules& m_modules;
};

} // namespace pendrel::db
