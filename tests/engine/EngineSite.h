#pragma once

#include "app/DateTime.h"
#include "db/Connections.h"
#include "db/EmployeeDatabases.h"
#include "support/DbSite.h"

#include <QFile>
#include <QStringList>
#include <QVariant>
#include <gtest/gtest.h>
#include <ostream>

// Test failures show texts as texts.
inline void PrintTo(const QString& value, std::ostream* os) { *os << '"' << value.toStdString() << '"'; }

namespace pendrel {
// Test failures show date-times as the messages do.
inline void PrintTo(const DateTime& value, std::ostream* os)
{
    *os << value.format(u"dd/mm/yyyy hh:nn:ss.zzz").toStdString() << " (" << value.days() << ")";
}
} // namespace pendrel

namespace pendrel::testing {

inline DateTime day(int year, int month, int dayOfMonth) { return *DateTime::fromDate(year, month, dayOfMonth); }
inline DateTime at(int year, int month, int dayOfMonth, int hour, int minute, int second = 0)
{
    return *DateTime::fromDateAndTime(year, month, dayOfMonth, hour, minute, second);
}
// A date-time as a bound value of a test statement.
inline QVariant sql(DateTime value) { return value.toQDateTime(); }

// A demo site (template "37.5 hour week", scheme "Standard", company
// holidays 25/12/2025, 26/12/2025 and 01/01/2026) with the employee
// database EMP1 (staff numbers 1001 to 1006) open.
class EngineSite : public DbSite {
public:
    EngineSite() : DbSite(true)
    {
        if (!db::OpenEmployeeDatabase(modules, QStringLiteral("EMP1")))
            ADD_FAILURE() << "EMP1 does not open";
    }

    QStringList auditRecords()
    {
        QFile file(modules.auditLog().LogFileName());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return TLogFile::decodeRecords(file.readAll()).valueOr({QStringLiteral("undecodable")});
    }
    int actionItems(int solution)
    {
        return scalar(db::connection::Central, QStringLiteral("select count(*) from ACTITEMS where ISOLUTION = ?"),
                      {solution})
            .toInt();
    }
    // The message and action-required flag of the one action item of a solution number.
    QStringList actionItem(int solution)
    {
        return {scalar(db::connection::Central, QStringLiteral("select MMESSAGE from ACTITEMS where ISOLUTION = ?"),
                       {solution})
                    .toString(),
                scalar(db::connection::Central, QStringLiteral("select LACTREQ from ACTITEMS where ISOLUTION = ?"),
                       {solution})
                    .toString()};
    }
    QVariant employeeValue(const QString& sqlText, const QVariantList& values = {})
    {
        return scalar(db::connection::Employee, sqlText, values);
    }
};

} // namespace pendrel::testing
