/*
 * Keeps, for the one unit family chosen at construction, the security text each unit holds and the
 * text it should hold. These live in two tables of the same shape, named by held() and temp().
 * clearWanted empties the wanted table and addWanted fills it per access level and unit from the
 * clkemp and accCtl rules. recorded and wanted return a unit's rows from the two tables in the
 * same staff order, and applyRecord writes updates and inserts into the held table. All statements
 * go to Global-Work, and reportRows joins the held table with the units and enrolment IDs.
 */
#include "BioSecurityRepository.h"

#include "Connections.h"
#include "DataModules.h"
#include "Dataset.h"
#include "SchemaQueries.h"
#include "Statement.h"
#include "UnitOfWork.h"

#include <QSqlQuery>
#include <QVariant>

namespace pendrel::db {

namespace {


// Only the time part of `at` is kept, placed on day zero, so it compares directly with a rule's
// tstart and tend stored on that same day.
QVariant timeOfDay(DateTime t)
{
    // Rules keep their times on the day 30/12/1899; seconds are not compared.
    return DateTime::fromDays(0).addMinutes(t.timePart().countedMinutes()).toQDateTime();
}

} // namespace

QString BioSecurityRepository::held() const
{
    // ZK units keep their held rows in BioSec and Anviz units in fpAnzSec; temp() picks the
    // matching wanted table the same way.
    return m_family == BioFamily::Zk ? QStringLiteral("BioSec") : QStringLiteral("fpAnzSec");
}

QString BioSecurityRepository::temp() const
{
    return m_family == BioFamily::Zk ? QStringLiteral("BioSecTemp") : QStringLiteral("fpAnzSecTemp");
}

QList<SecurityRow> BioSecurityRepository::rows(const QString& sql, const QVariantList& values)
{
    QSqlQuery query = runStatement(m_modules.database(connection::GlobalWork), sql, values);
    QList<SecurityRow> result;
    while (query.next())
        result.append({query.value(0).toString().trimmed(), query.value(1).toString().trimmed()});
    return result;
}

QList<SecurityUnitRow> BioSecurityRepository::unitsInService(bool withMaster)
{
    // ZK units are filtered on their online column and Anviz units on their offline column; the
    // Anviz query selects an empty literal where ZK units give atype.
    const QString sql = m_family == BioFamily::Zk
        ? QStringLiteral("select clockid, aname, aipaddress, aport, atype from bioUnits "
                         "where upper(online) = ? or upper(online) = ? order by clockid")
        : QStringLiteral("select clockid, aname, aipaddress, aport, '' from anvizunits "
                         "where upper(offline) = ? or upper(offline) = ? order by clockid");
    // Both families bind two values. ZK without withMaster binds "YES" twice, which leaves masters
    // out, and with it binds "YES" and "MASTER". Anviz binds "FALSE" twice whatever withMaster
    // says, so its master unit ("Mast") is never listed.
    const QVariantList values = m_family == BioFamily::Zk
        ? QVariantList{QStringLiteral("YES"), withMaster ? QStringLiteral("MASTER") : QStringLiteral("YES")}
        : QVariantList{QStringLiteral("FALSE"), QStringLiteral("FALSE")};
    QSqlQuery query = runStatement(m_modules.database(connection::GlobalWork), sql, values);
    QList<SecurityUnitRow> units;
    while (query.next()) {
        // Rows without a unit number are skipped rather than read as unit 0.
        if (query.value(0).isNull())
            continue;
        units.append({query.value(0).toInt(), query.value(1).toString().trimmed(), query.value(2).toString().trimmed(),
                      query.value(3).toString().trimmed(), query.value(4).toString().trimmed()});
    }
    return units;
}

void BioSecurityRepository::clearWanted()
{
    // Empties the whole wanted table for every unit, not just one.
    runStatement(m_modules.database(connection::GlobalWork), QStringLiteral("delete from ") + temp());
}

int BioSecurityRepository::addWanted(int level, int unit, const QString& security, const QString& weekdayUpper,
                                     DateTime at)
{
    const QVariant t = timeOfDay(at);
    // A member qualifies when both the clkemp unit and the accCtl rule's unit equal `unit`, the
    // rule's weekday is "ALL" or weekdayUpper, and the rule is all-day or runs from tstart at or
    // before t to tend at or after t. Distinct keeps one row per unit and staff number however
    // many rules match, and empty or null staff numbers are left out.
    QSqlQuery query = runStatement(
        m_modules.database(connection::GlobalWork),
        QStringLiteral("insert into ") + temp() +
            QStringLiteral(" ( CLOCKID,staffno ,ASECURITY)\n"
                           "select distinct clkemp.controller_num, accCtl.staffno, cast(? as varchar(20)) from clkemp,accCtl\n"
                           "where clkemp.emp_num =accCtl.emp_num \n"
                           "and iaccesslevel = ?\n"
                           "and clkemp.controller_num = ?\n"
                           " and (upper(accCtl.adayofweek) = 'ALL'\n"
                           " or upper(accCtl.adayofweek) = ?)\n"
                           " and (upper(accCtl.lallday) = 'TRUE' or(tstart <= ? and tend >= ? ))\n"
                           "and accCtl.controller_num = ?\n"
                           "and accCtl.staffno <> '' and not accCtl.staffno is null"),
        {security, level, unit, weekdayUpper, t, t, unit});
    // The number of rows added, 0 when no rule matched.
    return query.numRowsAffected();
}

QStringList BioSecurityRepository::enrolledStaff()
{
    QSqlQuery query = runStatement(m_modules.database(connection::GlobalWork),
                                   QStringLiteral("select distinct staffno from fingerprint where staffno <> ''"));
    QStringList staff;
    while (query.next())
        staff.append(query.value(0).toString().trimmed());
    return staff;
}

void BioSecurityRepository::applyRecord(int unit, const QList<SecurityRow>& updates, const QList<SecurityRow>& inserts)
{
    UnitOfWork work(m_modules, connection::GlobalWork);
    const QString update = QStringLiteral("update %1 set asecurity = ? where clockid = ? and staffno = ?").arg(held());
    const QString insert =
        QStringLiteral("insert into %1 (CLOCKID, STAFFNO, ASECURITY) values (?, ?, ?)").arg(held());
    for (const SecurityRow& row : updates)
        work.run(update, {row.security, unit, row.staffNo});
    // A row may have come since the record was read (a send's own "No
    // Access" rows): it is updated, not doubled.
    for (const SecurityRow& row : inserts) {
        // Each insert first tries the update, and the row is inserted only when the update changed
        // nothing.
        if (work.run(update, {row.security, unit, row.staffNo}).numRowsAffected() <= 0)
            work.run(insert, {unit, row.staffNo, row.security});
    }
    // Nothing is committed until every update and insert has run.
    work.commit();
}

QList<BioReportRow> BioSecurityRepository::reportRows()
{
    QSqlDatabase db = m_modules.database(connection::GlobalWork);
    const bool zk = m_family == BioFamily::Zk;
    // The name is upper-cased for the lookup; a family whose held table is missing yields an empty
    // report instead of a failing query.
    if (!TableExists(db, held().toUpper()))
        return {};
    // Inner joins: a held row whose staff number has no enrolment row, or whose unit is no longer
    // listed, is not reported.
    const QString sql = zk ? QStringLiteral("select u.clockid, u.aname, s.staffno, f.bioid, s.asecurity "
                                            "from biounits u, biosec s, fingerprint f "
                                            "where s.clockid = u.clockid and f.staffno = s.staffno "
                                            "and upper(s.asecurity) <> ? order by u.clockid, s.staffno")
                           : QStringLiteral("select u.clockid, u.aname, s.staffno, f.aid, s.asecurity "
                                            "from anvizunits u, fpanzsec s, fpAnviz f "
                                            "where s.clockid = u.clockid and f.staffno = s.staffno "
                                            "and upper(s.asecurity) <> ? order by u.clockid, s.staffno");
    // "NO ACCESS" is compared with the upper-cased text, so any letter case of "No Access" is left
    // out.
    QSqlQuery query = runStatement(db, sql, {QStringLiteral("NO ACCESS")});
    QList<BioReportRow> result;
    while (query.next())
        result.append({query.value(0).toInt(), query.value(1).toString().trimmed(), query.value(2).toString().trimmed(),
                       query.value(3).toString().trimmed(), query.value(4).toString().trimmed()});
    return result;
}

QList<SecurityRow> BioSecurityRepository::recorded(int unit)
{
    // Sorted by staff number, like wanted, so a unit's two lists line up.
    return rows(QStringLiteral("select staffno, asecurity from %1 where clockid = ? order by staffno").arg(held()),
                {unit});
}

QList<SecurityRow> BioSecurityRepository::wanted(int unit)
{
    return rows(QStringLiteral("select staffno, asecurity from %1 where clockid = ? order by staffno").arg(temp()),
                {unit});
}

} // namespace pendrel::db
