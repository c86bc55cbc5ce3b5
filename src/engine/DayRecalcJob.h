#pragma once

// ClockingtoTable on the employee database: the rows one recalculation
// needs are read once inside one transaction, RecalculateDay decides on
// them in memory, and what changed is written in the same transaction with
// one audit record per row. Either all of it is written or none of it.

#include "engine/DayRecalc.h"

#include <QString>
#include <functional>

namespace pendrel::db {
class DataModules;
}

namespace pendrel::engine {

struct StoredDay {
    int rowsWritten = 0; // events, day rows and the week row that changed
    QString dayError;    // "Overtime Template <S> does not exist", else empty
    std::vector<RecalcFailure> failures;
    std::vector<OvertimeFailure> overtimeFailures;
};

struct DayRecalcJobOptions {
    DayRecalcSettings settings;
    QString payField; // the master column of the pay description (global.ini [Kelvra] paycode)
    // Called once the rows are read and the day recalculated, before the
    // first write, inside the transaction: where tests let a second
    // connection change the rows meanwhile, as a client would.
    std::function<void()> beforeWrite;
};

// Recalculates the employee's day; the Employee-Server connection is on the
// employee's database. Throws Error when the rows cannot be read or written
// (nothing is then written).
StoredDay ClockingtoTable(db::DataModules& modules, const OvertimeSchemes& schemes, const QString& staffNo,
                          DateTime date, DateTime weekDate, const DayRecalcJobOptions& options = {});

} // namespace pendrel::engine
