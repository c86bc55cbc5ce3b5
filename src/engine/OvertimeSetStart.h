#pragma once

#include <QString>

namespace pendrel::db {
class DataModules;
}

namespace pendrel::engine {

// Whether the employee's overtime scheme (TWeekTpl.AOvertime) asks for the
// unpaid-morning rule: its tOvertme row has LSETSTART "TRUE" (any case). An
// employee without a scheme, or a scheme without a row, gives false. A
// failure is reported ("Error in wfOvertimeUseSetStart,2062", action item
// 2062) and gives false.
bool wfOvertimeUseSetStart(db::DataModules& modules, const QString& employee);

} // namespace pendrel::engine
