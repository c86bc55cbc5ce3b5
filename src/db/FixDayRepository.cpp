/*
 * Reads what the fix-day job needs. It reads each TTPLCYC row from the template connection,
 * keeping its flags as text and converting DOVERRIDE only when it is not null. It also reads the
 * staff numbers of TWEEKTPL rows on a named template.
 */
#include "FixDayRepository.h"

#include "Connections.h"
#include "DataModules.h"
#include "Statement.h"

#include <QSqlQuery>
#include <QVariant>

namespace pendrel::db {

namespace {
// A null column reads as an empty QString and other text is trimmed, so surrounding blanks never
// reach the flags and names callers compare.
QString text(const QVariant& value) { return value.isNull() ? QString() : value.toString().trimmed(); }
} // namespace

std::vector<FixTemplate> FixDayRepository::cycleTemplates()
{
    QSqlQuery query = runStatement(m_modules.database(connection::Template),
                                   QStringLiteral("select ACYCLETEMPLATE, LOVERRIDE, LPREV, DOVERRIDE from TTPLCYC"));
    std::vector<FixTemplate> rows;
    while (query.next()) {
        FixTemplate row;
        row.name = text(query.value(0));
        row.overrideFlag = text(query.value(1));
        row.previousFlag = text(query.value(2));
        if (!query.value(3).isNull())
            row.fixTime = DateTime::fromQDateTime(query.value(3).toDateTime());
        rows.push_back(row);
    }
    return rows;
}

QStringList FixDayRepository::employeesOnTemplate(const QString& templateName)
{
    // The name is trimmed and both sides are upper-cased, so " night " finds rows stored as
    // "NIGHT" or "Night".
    QSqlQuery query = runStatement(
        m_modules.database(connection::Employee),
        QStringLiteral("select STAFFNO from TWEEKTPL where upper(ATEMPLATE) = upper(?) order by STAFFNO"),
        {templateName.trimmed()});
    QStringList staff;
    while (query.next())
        staff << text(query.value(0));
    return staff;
}

} // namespace pendrel::db
