#include "HoursReport.h"

#include "Connections.h"
#include "DataModules.h"
#include "EmployeeDatabases.h"
#include "app/Error.h"
#include "db/Statement.h"
#include "app/SitePaths.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace pendrel::db {

namespace {

DateTime timeOf(const QVariant& value) { return DateTime::fromQDateTime(value.toDateTime()); }
std::optional<DateTime> optionalTime(const QVariant& value)
{
    return value.isNull() ? std::nullopt : std::optional<DateTime>(timeOf(value));
}
QVariant sql(DateTime value) { return value.toQDateTime(); }
// NOT1, NOT2, NOT3, NMORNINGOT from a column on.
ReportOvertime overtimeOf(const QSqlQuery& query, int first)
{
    return {query.value(first).toDouble(), query.value(first + 1).toDouble(), query.value(first + 2).toDouble(),
            query.value(first + 3).toDouble()};
}

} // namespace

QList<ReportEmployee> HoursReport::employees(const std::optional<QString>& staffNo)
{
    QString text = QStringLiteral("select STAFFNO, AFORENAMES, ASURNAME, ADATABASE from T_HRLNK");
    QVariantList values;
    if (staffNo) {
        text += QStringLiteral(" where upper(STAFFNO) = upper(?)");
        values << *staffNo;
    }
    QSqlQuery query = runStatement(m_modules.database(connection::Personnel), text + QStringLiteral(" order by STAFFNO"), values);
    QList<ReportEmployee> list;
    while (query.next())
        list.append({query.value(0).toString().trimmed(), query.value(1).toString().trimmed(),
                     query.value(2).toString().trimmed(), query.value(3).toString().trimmed()});
    return list;
}

QList<ReportClocking> HoursReport::clockings(DateTime firstDay, DateTime lastDay)
{
    QSqlQuery query = runStatement(m_modules.database(connection::GlobalWork),
                          QStringLiteral("select STAFFNO, DTIMESTAMP, ICLOCKNO, LCLOCKIN, LACCESSGRANTED from EMPACC "
                                         "where DTIMESTAMP >= ? and DTIMESTAMP < ? order by DTIMESTAMP, IKEY"),
                          {sql(firstDay), sql(lastDay.addDays(1))});
    QList<ReportClocking> list;
    while (query.next())
        list.append({query.value(0).toString().trimmed(), timeOf(query.value(1)), query.value(2).toInt(),
                     query.value(3).toString().compare(QStringLiteral("TRUE"), Qt::CaseInsensitive) == 0,
                     query.value(4).toString().compare(QStringLiteral("TRUE"), Qt::CaseInsensitive) == 0});
    return list;
}

bool HoursReport::useEmployeeDatabase(const QString& name)
{
    const QString location = DatabaseLocation(m_modules, name);
    if (location.isEmpty())
        return false;
    Connections& connections = m_modules.connections();
    connections.close(connection::Employee);
    connections.configure(connection::Employee, ConnectionSettings(m_modules.paths()).employee(location));
    m_modules.forgetTableInfo(connection::Employee);
    return true;
}

QList<ReportEvent> HoursReport::events(DateTime firstDay, DateTime lastDay)
{
    QSqlQuery query = runStatement(m_modules.database(connection::Employee),
                          QStringLiteral("select STAFFNO, DEVENT, TEVENTTIMESTART, TEVENTTIMEEND, IEVENTMINS, AEVENT, "
                                         "APAYCODE, LPAID, LBREAK from TEMPHRS where DEVENT >= ? and DEVENT < ? "
                                         "order by STAFFNO, DEVENT, TEVENTTIMESTART"),
                          {sql(firstDay), sql(lastDay.addDays(1))});
    QList<ReportEvent> list;
    while (query.next())
        list.append({query.value(0).toString().trimmed(), timeOf(query.value(1)), timeOf(query.value(2)),
                     timeOf(query.value(3)), query.value(4).toInt(), query.value(5).toString().trimmed(),
                     query.value(6).toString().trimmed(), query.value(7).toString().trimmed(),
                     query.value(8).toString().trimmed()});
    return list;
}

QList<ReportDay> HoursReport::days(DateTime firstDay, DateTime lastDay)
{
    QSqlQuery query = runStatement(m_modules.database(connection::Employee),
                          QStringLiteral("select STAFFNO, DDAYOFWEEK, TSTART, TEND, IACTUALHOURS, IHOURS, NOT1, NOT2, "
                                         "NOT3, NMORNINGOT from TTPLWEEK "
                                         "where DDAYOFWEEK >= ? and DDAYOFWEEK < ? order by STAFFNO, DDAYOFWEEK"),
                          {sql(firstDay), sql(lastDay.addDays(1))});
    QList<ReportDay> list;
    while (query.next())
        list.append({query.value(0).toString().trimmed(), timeOf(query.value(1)), optionalTime(query.value(2)),
                     optionalTime(query.value(3)), query.value(4).toInt(), query.value(5).toInt(), overtimeOf(query, 6)});
    return list;
}

QList<ReportWeek> HoursReport::weeks(DateTime firstDay, DateTime lastDay)
{
    QSqlQuery query = runStatement(m_modules.database(connection::Employee),
                          QStringLiteral("select STAFFNO, DDATE, IACTUALHOURS, NWEEKHOURS, NOT1, NOT2, NOT3, NMORNINGOT "
                                         "from TEMPWORK where DDATE > ? and DDATE < ? order by STAFFNO, DDATE"),
                          {sql(firstDay.addDays(-7)), sql(lastDay.addDays(1))});
    QList<ReportWeek> list;
    while (query.next())
        list.append({query.value(0).toString().trimmed(), timeOf(query.value(1)), query.value(2).toInt(),
                     query.value(3).toDouble(), overtimeOf(query, 4)});
    return list;
}

QList<ReportPresence> HoursReport::presences()
{
    QSqlQuery query = runStatement(m_modules.database(connection::Employee),
                          QStringLiteral("select STAFFNO, DIN from TEMPCLK order by STAFFNO"));
    QList<ReportPresence> list;
    while (query.next())
        list.append({query.value(0).toString().trimmed(), timeOf(query.value(1))});
    return list;
}

QList<ReportActionItem> HoursReport::actionItems(DateTime since)
{
    QSqlQuery query = runStatement(m_modules.database(connection::Central),
                          QStringLiteral("select DEVENT, MMESSAGE, ISOLUTION from ACTITEMS where DEVENT >= ? and "
                                         "upper(LACTREQ) = 'YES' order by DEVENT, IKEY"),
                          {sql(since)});
    QList<ReportActionItem> list;
    while (query.next())
        list.append({timeOf(query.value(0)), query.value(1).toString(), query.value(2).toInt()});
    return list;
}

} // namespace pendrel::db
