/*
 * Builds the rules' OvertimeScheme values from the scheme table's rows and answers two
 * per-employee questions through the employee's week assignment. Flags are copied as text, and
 * OvertimeScheme's own methods read them as TRUE/FALSE. Each lookup opens SystemKeys and
 * EmployeeHours on the modules, and any std::exception is passed to reportEngineError with a fixed
 * text and action number and then answered with empty or false.
 */
#include "OvertimeSchemes.h"

#include "EngineData.h"
#include "EngineErrors.h"
#include "db/DataModules.h"
#include "db/EmployeeHours.h"
#include "db/SiteTemplates.h"
#include "db/SystemKeys.h"

namespace pendrel::engine {

// A field-for-field copy: no flag is interpreted or defaulted here, so a blank row value stays
// blank and its meaning is settled by the scheme's methods (a blank override flag still calculates
// overtime).
OvertimeScheme SchemeOf(const db::OvertimeSchemeRow& row)
{
    OvertimeScheme s;
    s.scheme = row.scheme;
    s.holidayScheme = row.holidayScheme;
    s.overrideFlag = row.overrideFlag;
    s.dayFlag = row.dayFlag;
    s.targetFlag = row.targetFlag;
    s.ot1Hours = row.ot1Hours;
    s.ot2Hours = row.ot2Hours;
    s.roundOt = row.roundOt;
    s.roundRule = row.roundRule;
    s.roundMins = row.roundMins;
    s.roundUpMins = row.roundUpMins;
    s.normalRoundRule = row.normalRoundRule;
    s.normalRoundMins = row.normalRoundMins;
    s.normalRoundUpMins = row.normalRoundUpMins;
    s.mornRoundRule = row.mornRoundRule;
    s.mornRoundMins = row.mornRoundMins;
    s.mornRoundUpMins = row.mornRoundUpMins;
    s.mustworkBasicMorn = row.mustworkBasicMorn;
    s.mustworkBasicOt = row.mustworkBasicOt;
    s.beforeMin = row.beforeMin;
    s.ot1Min = row.ot1Min;
    s.ot2Min = row.ot2Min;
    s.ot3Min = row.ot3Min;
    s.mornMin = row.mornMin;
    s.maxBasicExpected = row.maxBasicExpected;
    s.payOt1 = row.payOt1;
    s.payOt2 = row.payOt2;
    s.payOt3 = row.payOt3;
    s.payPreOt = row.payPreOt;
    s.setStart = row.setStart;
    s.roundStart = row.roundStart;
    s.byExpect = row.byExpect;
    s.startRoundRule = row.startRoundRule;
    s.startRoundMins = row.startRoundMins;
    s.startRoundMinsUp = row.startRoundMinsUp;
    s.roundAllTimes = row.roundAllTimes;
    s.timeRoundRule = row.timeRoundRule;
    s.timeRoundMins = row.timeRoundMins;
    s.timeRoundMinsUp = row.timeRoundMinsUp;
    return s;
}

OvertimeSchemes LoadOvertimeSchemes(db::SiteTemplates& site)
{
    // Rows are kept in table order, which decides which of two equally named schemes FindScheme
    // returns.
    OvertimeSchemes schemes;
    for (const db::OvertimeSchemeRow& row : site.overtimeSchemes())
        schemes.push_back(SchemeOf(row));
    return schemes;
}

QString wfGetOTTemplate(db::DataModules& modules, const QString& employee)
{
    try {
        db::SystemKeys keys(modules);
        db::EmployeeHours hours(modules, keys);
        const std::optional<db::EmployeeAssignment> assignment = hours.assignment(employee);
        // No assignment gives empty, the same answer as a failure.
        return assignment ? assignment->overtimeScheme : QString();
    } catch (const std::exception& error) {
        reportEngineError(modules, detail::errorText(error), QStringLiteral("Error in wfGetOTTemplate,2061"), 2061);
        return QString();
    }
}

bool wfOvertimeUseSetStart(db::DataModules& modules, const QString& employee)
{
    try {
        db::SystemKeys keys(modules);
        db::EmployeeHours hours(modules, keys);
        const std::optional<db::EmployeeAssignment> assignment = hours.assignment(employee);
        // An empty scheme name returns before the site templates are opened.
        if (!assignment || assignment->overtimeScheme.isEmpty())
            return false;
        return db::SiteTemplates(modules).schemeSetsStart(assignment->overtimeScheme);
    } catch (const std::exception& error) {
        reportEngineError(modules, detail::errorText(error), QStringLiteral("Error in wfOvertimeUseSetStart,2062"), 2062);
        return false;
    }
}

} // namespace pendrel::engine
