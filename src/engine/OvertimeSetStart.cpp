/*
 * Tells whether the employee's overtime scheme sets the start, going through the week assignment
 * to the site templates; a missing assignment, an empty scheme name or any std::exception
 * (reported as action item 2062) gives false.
 */
#include "OvertimeSetStart.h"

#include "EngineData.h"
#include "EngineErrors.h"
#include "db/DataModules.h"
#include "db/EmployeeHours.h"
#include "db/SiteTemplates.h"
#include "db/SystemKeys.h"

namespace pendrel::engine {

bool wfOvertimeUseSetStart(db::DataModules& modules, const QString& employee)
{
    try {
        db::SystemKeys keys(modules);
        db::EmployeeHours hours(modules, keys);
        const std::optional<db::EmployeeAssignment> assignment = hours.assignment(employee);
        if (!assignment || assignment->overtimeScheme.isEmpty())
            return false;
        return db::SiteTemplates(modules).schemeSetsStart(assignment->overtimeScheme);
    } catch (const std::exception& error) {
        reportEngineError(modules, detail::errorText(error), QStringLiteral("Error in wfOvertimeUseSetStart,2062"), 2062);
        return false;
    }
}

} // namespace pendrel::engine
