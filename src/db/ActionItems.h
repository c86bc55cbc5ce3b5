#pragma once

#include <QString>

namespace pendrel::db {

class DataModules;

// Adds a row to ACTITEMS (CentralGlobal-Work) for the suite's other
// programs: product "Kelvra", the next system number as key, "Yes" when an
// operator should act, the message, now, and the solution number when it is
// above 0. First deletes acted-on items older than 30 days. Failures are
// swallowed (the caller logs its message anyway); they go to the developer log.
void AddActionItem(DataModules& modules, const QString& actionRequired, const QString& message, int solutionNumber);

// The engine's pattern: message + " at " + now as dd/mm/yyyy hh:nn, "No".
void AddEngineActionItem(DataModules& modules, const QString& errorText, int solutionNumber);

} // namespace pendrel::db
