/*
 * Reads the hours report's data without writing. Employees come from the personnel link table, and
 * access records with their booking positions come from GlobalWork. Events, day rows, week rows,
 * presences and booking marks come from whichever employee database useEmployeeDatabase last
 * pointed Employee-Server at, so callers switch databases before reading each one. Action items
 * come from Central. Date ranges run from the first day up to, but not including, the day after
 * the last. Free functions sum day rows and format minutes and clocking details for output.
 */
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

#include <cmath>

namespace pendrel::db {

namespace {

DateTime timeOf(const QVariant& value) { return DateTime::fromQDateTime(value.toDateTime()); }
// Keeps a null column as nullopt instead of converting it to a DateTime.
std::optional<DateTime> optionalTime(const QVariant& value)
{
    return value.isNull() ? std::nullopt : std::optional<DateTime>(timeOf(value));
}
// Binds a DateTime as a QDateTime parameter.
QVariant sql(DateTime value) { return value.toQDateTime(); }
// NOT1, NOT2, NOT3, NMORNINGOT from a column on.
ReportOvertime overtimeOf(const QSqlQuery& query, int first)
{
    return {query.value(first).toDouble(), query.value(first + 1).toDouble(), query.value(first + 2).toDouble(),
            query.value(first + 3).toDouble()};
}

} // namespace

// The first operator[] for a key creates zeroed totals, and upper-casing merges "ab12" and "AB12".
// Two rows of one employee with 480 and 510 actual minutes give worked 990.
QHash<QString, HoursTotals> SumDayRows(const QList<ReportDay>& days)
{
    QHash<QString, HoursTotals> totals;
    for (const ReportDay& d : days) {
        HoursTotals& t = totals[d.staffNo.toUpper()];
        t.worked += d.actualMinutes;
        t.basic += d.hours;
        t.overtime.overtime1 += d.overtime.overtime1;
        t.overtime.overtime2 += d.overtime.overtime2;
        t.overtime.overtime3 += d.overtime.overtime3;
        t.overtime.morningOvertime += d.overtime.morningOvertime;
    }
    return totals;
}

namespace {

// A number with two decimals, without a minus sign on zero.
QString twoDecimals(double value)
{
    // Rounds before formatting. A small negative value such as -0.004 becomes minus zero and would
    // print "-0.00", so that text is replaced.
    const QString text = QString::number(std::round(value * 100.0) / 100.0, 'f', 2);
    return text == QStringLiteral("-0.00") ? QStringLiteral("0.00") : text;
}

} // namespace

QString MinutesText(double minutes)
{
    // The two-decimal text always holds a point, so stripping zeros stops there. "62.50" becomes
    // "62.5", and "100.00" becomes "100." and then "100", keeping the integer's zeros.
    QString text = twoDecimals(minutes);
    while (text.endsWith(u'0'))
        text.chop(1);
    if (text.endsWith(u'.'))
        text.chop(1);
    return text;
}

// 513 minutes / 60 = 8.55 gives "8.55". 62.5 / 60 = 1.0417 gives "1.04".
QString DecimalHoursText(double minutes) { return twoDecimals(minutes / 60.0); }

// Direction 1 reads IN and 0 reads OUT. Any other value, including the -1 of a null column, reads
// as neither. With a mark the result is like "IN, rounded <time>, clock 3", with ", refused" added
// when access was not granted.
QString ClockingDetail(const ReportClocking& c, const ReportBookingMark* mark)
{
    QStringList parts;
    if (!mark) {
        parts << QStringLiteral("direction unknown");
    } else {
        parts << (mark->direction == 1   ? QStringLiteral("IN")
                  : mark->direction == 0 ? QStringLiteral("OUT")
                                         : QStringLiteral("neither IN nor OUT"));
        if (mark->rounded) {
            // A time rounded onto another day names the day.
            const bool otherDay = mark->rounded->date() != c.time.date();
            parts << QStringLiteral("rounded ") +
                         (otherDay ? mark->rounded->toDateText() + u' ' : QString()) + mark->rounded->toTimeText();
        }
    }
    parts << QStringLiteral("clock %1").arg(c.clockNumber);
    if (!c.granted)
        parts << QStringLiteral("refused");
    return parts.join(QStringLiteral(", "));
}

QList<ReportEmployee> HoursReport::employees(const std::optional<QString>& staffNo)
{
    // The parameter is appended only together with its placeholder, so the bound values always
    // match the text.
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
    // A site whose positions do not name their access records yet reads
    // without them.
    const bool named = m_modules.tableInfo(connection::GlobalWork, QStringLiteral("INTAKE_ACCESS_BOOKED"))
                           .find(QStringLiteral("EMPACC_KEY"));
    const QString position = named ? QStringLiteral("B.SOURCE, B.IDX from EMPACC A left join INTAKE_ACCESS_BOOKED B "
                                                    "on B.EMPACC_KEY = A.IKEY ")
                                   : QStringLiteral("null, null from EMPACC A ");
    // The range is half-open. With first day the 1st and last day the 7th, it reads timestamps
    // from the 1st up to, but not including, the 8th. IKEY orders records that share a timestamp.
    QSqlQuery query = runStatement(m_modules.database(connection::GlobalWork),
                          QStringLiteral("select A.STAFFNO, A.DTIMESTAMP, A.ICLOCKNO, A.LCLOCKIN, A.LACCESSGRANTED, ") +
                              position +
                              QStringLiteral("where A.DTIMESTAMP >= ? and A.DTIMESTAMP < ? order by A.DTIMESTAMP, A.IKEY"),
                          {sql(firstDay), sql(lastDay.addDays(1))});
    QList<ReportClocking> list;
    while (query.next()) {
        ReportClocking c;
        c.staffNo = query.value(0).toString().trimmed();
        c.time = timeOf(query.value(1));
        c.clockNumber = query.value(2).toInt();
        // The logical columns are text, and any case of "TRUE" counts. Anything else, null
        // included, reads as false.
        c.isClocking = query.value(3).toString().compare(QStringLiteral("TRUE"), Qt::CaseInsensitive) == 0;
        c.granted = query.value(4).toString().compare(QStringLiteral("TRUE"), Qt::CaseInsensitive) == 0;
        // A record without a booking row comes back from the left join with a null SOURCE, so
        // bookingSource stays unset and the index stays 0.
        if (!query.value(5).isNull()) {
            c.bookingSource = query.value(5).toString();
            c.bookingIndex = query.value(6).toLongLong();
        }
        list.append(c);
    }
    return list;
}

QList<ReportBookingMark> HoursReport::bookingMarks(DateTime firstDay, DateTime lastDay)
{
    // A database without the ROUNDED column gives no marks instead of failing on an unknown
    // column. The check uses the cached table info, which useEmployeeDatabase clears.
    if (!m_modules.tableInfo(connection::Employee, QStringLiteral("INTAKE_BOOKED")).find(QStringLiteral("ROUNDED")))
        return {};
    QSqlQuery query = runStatement(m_modules.database(connection::Employee),
                          QStringLiteral("select SOURCE, IDX, DIRECTION, RECEIVED, ROUNDED from INTAKE_BOOKED "
                                         "where RECEIVED >= ? and RECEIVED < ?"),
                          {sql(firstDay), sql(lastDay.addDays(1))});
    QList<ReportBookingMark> list;
    // SOURCE is read as stored, so a source longer than 250 characters comes back in the shortened
    // form IntakeBookings writes. A null DIRECTION becomes -1.
    while (query.next())
        list.append({query.value(0).toString(), query.value(1).toLongLong(),
                     query.value(2).isNull() ? -1 : query.value(2).toInt(), optionalTime(query.value(3)),
                     optionalTime(query.value(4))});
    return list;
}

bool HoursReport::useEmployeeDatabase(const QString& name)
{
    // An unknown name returns false and leaves the current connection as it was.
    const QString location = DatabaseLocation(m_modules, name);
    if (location.isEmpty())
        return false;
    Connections& connections = m_modules.connections();
    // The old connection is closed before the new settings are applied, so the next database()
    // call opens the new location. Forgetting the table info keeps column checks such as
    // bookingMarks' from describing the previous database.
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
    // DDATE > first day - 7 includes rows dated up to six days before the first day. If the first
    // day is the 10th, rows dated from the 4th on are read, so a week that starts before the range
    // but reaches into it is included.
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
    // Reads every open presence of the current employee database; no date range applies.
    QSqlQuery query = runStatement(m_modules.database(connection::Employee),
                          QStringLiteral("select STAFFNO, DIN from TEMPCLK order by STAFFNO"));
    QList<ReportPresence> list;
    while (query.next())
        list.append({query.value(0).toString().trimmed(), timeOf(query.value(1))});
    return list;
}

QList<ReportActionItem> HoursReport::actionItems(DateTime since)
{
    // The bound value includes `since`'s time, so items earlier on that day are excluded unless
    // `since` is midnight. LACTREQ matches "YES" in any case.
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
