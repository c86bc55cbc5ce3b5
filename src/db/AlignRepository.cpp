/*
 * Reads what the lunch-break report needs from two connections. From the template database it
 * reads week-template weekdays and break minutes summed per day template; from the employee
 * database it reads the employees' day rows for one date. Each method runs one statement through
 * runStatement and maps the rows into plain structs. Text is trimmed, and nulls become empty
 * strings or empty optionals.
 */
#include "AlignRepository.h"

#include "Connections.h"
#include "DataModules.h"
#include "Statement.h"

#include <QSqlQuery>
#include <QVariant>

namespace pendrel::db {

namespace {

// A null becomes an empty string; any other value is trimmed of padding.
QString text(const QVariant& value) { return value.isNull() ? QString() : value.toString().trimmed(); }

std::optional<DateTime> timeOf(const QVariant& value)
{
    if (value.isNull())
        return std::nullopt;
    return DateTime::fromQDateTime(value.toDateTime());
}

// Keeps only the date, so both query bounds fall on midnight.
QVariant dateValue(DateTime date) { return date.date().toQDateTime(); }

} // namespace

std::vector<AlignTemplateRow> AlignRepository::templateDays()
{
    QSqlQuery query = runStatement(m_modules.database(connection::Template),
                                   QStringLiteral("select AWEEKTEMPLATE, ADAYOFWEEK, TSTART, TEND from TTPLWEEK "
                                                  "order by AWEEKTEMPLATE, IDAYSEQ"));
    std::vector<AlignTemplateRow> rows;
    while (query.next())
        rows.push_back({text(query.value(0)), text(query.value(1)), timeOf(query.value(2)), timeOf(query.value(3))});
    return rows;
}

std::vector<AlignBreakRow> AlignRepository::templateBreaks()
{
    // Only TTPLDAY rows whose LBREAK reads TRUE in any case are counted; for example, break events
    // of 30 and 15 minutes on the same day template and weekday give 45.
    QSqlQuery query = runStatement(m_modules.database(connection::Template),
                                   QStringLiteral("select ADAYTEMPLATE, ADAYOFWEEK, sum(IEVENTMINS) from TTPLDAY "
                                                  "where upper(LBREAK) = 'TRUE' group by ADAYTEMPLATE, ADAYOFWEEK"));
    std::vector<AlignBreakRow> rows;
    while (query.next())
        rows.push_back({text(query.value(0)), text(query.value(1)), query.value(2).toInt()});
    return rows;
}

std::vector<AlignDayRow> AlignRepository::employeeDays(DateTime date, const std::optional<QString>& staffNo)
{
    QString sql = QStringLiteral(
        "select m.STAFFNO, m.FORENAMES, m.SURNAME, w.ATEMPLATE, w.DWEEKDATE, w.DDAYOFWEEK "
        "from MASTER m join TTPLWEEK w on w.STAFFNO = m.STAFFNO "
        "where w.DDAYOFWEEK >= ? and w.DDAYOFWEEK < ?");
    // The half-open range runs from midnight of the date to the next midnight, so it catches a
    // DDAYOFWEEK with any time of day on that date.
    QVariantList values{dateValue(date), dateValue(date.addDays(1))};
    if (staffNo) {
        // Both sides are uppercased and the argument trimmed, so " ab12 " matches AB12.
        sql += QStringLiteral(" and upper(m.STAFFNO) = ?");
        values << staffNo->trimmed().toUpper();
    }
    sql += QStringLiteral(" order by m.STAFFNO");
    QSqlQuery query = runStatement(m_modules.database(connection::Employee), sql, values);
    std::vector<AlignDayRow> rows;
    while (query.next()) {
        AlignDayRow row{text(query.value(0)), text(query.value(1)), text(query.value(2)), text(query.value(3)),
                        timeOf(query.value(4)).value_or(DateTime()).date(), timeOf(query.value(5)).value_or(DateTime()).date()};
        rows.push_back(row);
    }
    return rows;
}

} // namespace pendrel::db
