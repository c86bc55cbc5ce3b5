#pragma once

// The overtime schemes as the rules use them, read once through the one
// reader of the scheme table, and the employee lookups of the scheme: its
// name (wfGetOTTemplate) and whether it asks for the unpaid morning
// (wfOvertimeUseSetStart).

#include "db/HoursRows.h"
#include "engine/OvertimeRules.h"

#include <QString>
#include <vector>

namespace pendrel::db {
class DataModules;
class SiteTemplates;
} // namespace pendrel::db

namespace pendrel::engine {

OvertimeScheme SchemeOf(const db::OvertimeSchemeRow& row);
// Every scheme of the site. Throws Error.
OvertimeSchemes LoadOvertimeSchemes(db::SiteTemplates& site);

// The employee's scheme name (TWeekTpl.AOvertime), empty when none. A
// failure is reported ("Error in wfGetOTTemplate,2061", action item 2061)
// and gives empty.
QString wfGetOTTemplate(db::DataModules& modules, const QString& employee);

// Whether the employee's overtime scheme asks for the unpaid-morning rule:
// its tOvertme row has LSETSTART "TRUE" (any case). An employee without a
// scheme, or a scheme without a row, gives false. A failure is reported
// ("Error in wfOvertimeUseSetStart,2062", action item 2062) and gives false.
bool wfOvertimeUseSetStart(db::DataModules& modules, const QString& employee);

} // namespace pendrel::engine
