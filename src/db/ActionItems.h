#pragma once

#include "app/DateTime.h"

#include <QList>
#include <QString>

namespace pendrel::db {

class DataModules;

// Adds a row to ACTITEMS (CentralGlobal-Work) for the suite's other
// programs: product "Kelvra", the next system number as key, "Yes" when an
// operator should act, the message, now, and the solution number when it is
// above 0. First deletes acted-on items older than 30 days. Failures are
// swallowed (the caller logs its message anyway); they go to the developer log.
void AddActionItem(DataModules& modules, const QString& actionRequired, const QString& message, int solutionNumber);

// Rows for AddActionItems.
struct ActionItemRow {
    QString actionRequired;
    QString message;
    int solutionNumber = 0;
};
class SystemKeys;
// Several rows as AddActionItem adds them, in one transaction, their keys
// from the caller's reserved blocks (a job that reports every clocking it
// books). The clean-up runs first when deleteOld is set (a job that adds
// items in many calls runs it once). A failure is logged for each row.
// Returns whether the rows were written.
bool AddActionItems(DataModules& modules, SystemKeys& keys, const QList<ActionItemRow>& rows, bool deleteOld = true);

// An item as stored, for "pendrel status".
struct StoredActionItem {
    DateTime event;
    QString message;
    int solutionNumber = 0;
};
// The items that still ask an operator to act (LACTREQ "Yes"): how many, and
// the newest of them, at most limit, newest first. Throws Error.
int CountWaitingActionItems(DataModules& modules);
QList<StoredActionItem> NewestWaitingActionItems(DataModules& modules, int limit);

// The engine's pattern: message + " at " + now as dd/mm/yyyy hh:nn, "No".
void AddEngineActionItem(DataModules& modules, const QString& errorText, int solutionNumber);

} // namespace pendrel::db
