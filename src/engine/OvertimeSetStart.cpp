#include "OvertimeSetStart.h"

#include "EngineData.h"
#include "EngineErrors.h"
#include "db/Connections.h"
#include "db/DataModules.h"
#include "db/Dataset.h"

namespace pendrel::engine {

bool wfOvertimeUseSetStart(db::DataModules& modules, const QString& employee)
{
    try {
        db::Dataset assignment = detail::readDataset(
            modules, db::connection::Employee, QStringLiteral("qryOvertimeScheme"),
            QStringLiteral("Select AOvertime from TWeekTpl where StaffNo = :staffno"), QStringLiteral("tweektpl"));
        assignment.open({{QStringLiteral("staffno"), employee}});
        const QString scheme =
            assignment.rowCount() > 0 ? assignment.text(0, QStringLiteral("AOVERTIME")).trimmed() : QString();
        if (scheme.isEmpty())
            return false;
        db::Dataset row = detail::readDataset(
            modules, db::connection::GlobalWork, QStringLiteral("qrySchemeSetStart"),
            QStringLiteral("select LSETSTART from tOvertme where upper(ascheme) = :ascheme"), QStringLiteral("tOvertme"));
        row.open({{QStringLiteral("ascheme"), scheme.toUpper()}});
        return row.rowCount() > 0 && detail::isTrue(row.text(0, QStringLiteral("LSETSTART")));
    } catch (const std::exception& error) {
        reportEngineError(modules, detail::errorText(error), QStringLiteral("Error in wfOvertimeUseSetStart,2062"), 2062);
        return false;
    }
}

} // namespace pendrel::engine
