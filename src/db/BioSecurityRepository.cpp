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

const QString NoAccess = QStringLiteral("No Access");

QVariant timeOfDay(DateTime t)
{
    // Rules keep their times on the day 30/12/1899; seconds are not compared.
    return DateTime::fromDays(0).addMinutes(t.timePart().countedMinutes()).toQDateTime();
}

} // namespace

QString BioSecurityRepository::held() const
{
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
    const QString sql = m_family == BioFamily::Zk
        ? QStringLiteral("select clockid, aname, aipaddress, aport, atype from bioUnits "
                         "where upper(online) = ? or upper(online) = ? order by clockid")
        : QStringLiteral("select clockid, aname, aipaddress, aport, '' from anvizunits "
                         "where upper(offline) = ? or upper(offline) = ? order by clockid");
    const QVariantList values = m_family == BioFamily::Zk
        ? QVariantList{QStringLiteral("YES"), withMaster ? QStringLiteral("MASTER") : QStringLiteral("YES")}
        : QVariantList{QStringLiteral("FALSE"), QStringLiteral("FALSE")};
    QSqlQuery query = runStatement(m_modules.database(connection::GlobalWork), sql, values);
    QList<SecurityUnitRow> units;
    while (query.next()) {
        if (query.value(0).isNull())
            continue;
        units.append({query.value(0).toInt(), query.value(1).toString().trimmed(), query.value(2).toString().trimmed(),
                      query.value(3).toString().trimmed(), query.value(4).toString().trimmed()});
    }
    return units;
}

void BioSecurityRepository::clearWanted()
{
    runStatement(m_modules.database(connection::GlobalWork), QStringLiteral("delete from ") + temp());
}

int BioSecurityRepository::addWanted(int level, int unit, const QString& security, const QString& weekdayUpper,
                                     DateTime at)
{
    const QVariant t = timeOfDay(at);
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
                           "and accCtl.staffno <> '' and not accCtl.staffno is null\n"
                           "and not accCtl.staffno in (select staffno from ") +
            temp() + QStringLiteral(" where clockid = ?)"),
        {security, level, unit, weekdayUpper, t, t, unit, unit});
    return query.numRowsAffected();
}

QList<SecurityRow> BioSecurityRepository::changed(int unit)
{
    const QString t = temp();
    const QString h = held();
    return rows(QStringLiteral("select distinct %1.staffno,%1.asecurity from %1,%2\n"
                               "where %1.clockid = %2.clockid\n"
                               "and %1.staffno = %2.staffno\n"
                               "and upper(%1.asecurity) <> upper(%2.asecurity)\n"
                               "and %1.clockid = ?\n"
                               "union\n"
                               "select distinct staffno,asecurity from %1\n"
                               "where not staffno in (select staffno from %2 where clockid = ?)\n"
                               "and clockid = ?")
                    .arg(t, h),
                {unit, unit, unit});
}

QList<SecurityRow> BioSecurityRepository::removed(int unit)
{
    return rows(QStringLiteral("select distinct staffno,asecurity from %2\n"
                               "where not staffno in (select staffno from %1 where clockid = ?)\n"
                               "and clockid = ?\n"
                               "and upper(asecurity) <> upper(?) order by staffno")
                    .arg(temp(), held()),
                {unit, unit, NoAccess});
}

QList<SecurityRow> BioSecurityRepository::wantedWithAccess(int unit)
{
    return rows(QStringLiteral("select distinct staffno,asecurity from %1 where clockid = ? "
                               "and upper(asecurity) <> upper(?) order by staffno")
                    .arg(temp()),
                {unit, NoAccess});
}

void BioSecurityRepository::recordFingerprintStaffWithoutAccess(int unit)
{
    runStatement(m_modules.database(connection::GlobalWork),
                 QStringLiteral("INSERT INTO %1 (CLOCKID, STAFFNO, ASECURITY)\n"
                                "select distinct cast(? as integer), staffno, cast(? as varchar(20)) from fingerprint\n"
                                "where not staffno in (select staffno from %1 where clockid = ?)\n"
                                "and not staffno in (select staffno from %2 where clockid = ? "
                                "and upper(asecurity) <> upper(?))\n"
                                "and staffno <> '' and not staffno is null")
                     .arg(held(), temp()),
                 {unit, NoAccess, unit, unit, NoAccess});
}

QList<SecurityRow> BioSecurityRepository::recordedNotWanted(int unit)
{
    // Those recorded as "No Access" and those whose access was revoked
    // since the last run; not those wanted on the unit now: they were just
    // sent, and removing them again would leave them off the unit while the
    // record says they are on it.
    return rows(QStringLiteral("select distinct staffno,asecurity from %1 where clockid = ?\n"
                               "and not staffno in (select staffno from %2 where clockid = ? "
                               "and upper(asecurity) <> upper(?)) order by staffno")
                    .arg(held(), temp()),
                {unit, unit, NoAccess});
}

void BioSecurityRepository::recordWanted(int unit)
{
    UnitOfWork work(m_modules, connection::GlobalWork);
    const QString t = temp();
    const QString h = held();
    work.run(QStringLiteral("update %2 set asecurity = ?\n"
                            "where not staffno in (select staffno from %1 where clockid = ?)\n"
                            "and clockid = ?")
                 .arg(t, h),
             {NoAccess, unit, unit});
    work.run(QStringLiteral("delete from %2 where clockid = ?\n"
                            "and staffno in (select staffno from %1 where clockid = ?)")
                 .arg(t, h),
             {unit, unit});
    work.run(QStringLiteral("insert into %2 (CLOCKID, STAFFNO, ASECURITY)\n"
                            "select clockid, staffno, asecurity from %1 where clockid = ?\n"
                            "and not staffno in (select staffno from %2 where clockid = ?)\n"
                            "and staffno <> '' and not staffno is null")
                 .arg(t, h),
             {unit, unit});
    work.commit();
}

QList<BioReportRow> BioSecurityRepository::reportRows()
{
    QSqlDatabase db = m_modules.database(connection::GlobalWork);
    const bool zk = m_family == BioFamily::Zk;
    if (!TableExists(db, held().toUpper()))
        return {};
    const QString sql = zk ? QStringLiteral("select u.clockid, u.aname, s.staffno, f.bioid, s.asecurity "
                                            "from biounits u, biosec s, fingerprint f "
                                            "where s.clockid = u.clockid and f.staffno = s.staffno "
                                            "and upper(s.asecurity) <> ? order by u.clockid, s.staffno")
                           : QStringLiteral("select u.clockid, u.aname, s.staffno, f.aid, s.asecurity "
                                            "from anvizunits u, fpanzsec s, fpAnviz f "
                                            "where s.clockid = u.clockid and f.staffno = s.staffno "
                                            "and upper(s.asecurity) <> ? order by u.clockid, s.staffno");
    QSqlQuery query = runStatement(db, sql, {QStringLiteral("NO ACCESS")});
    QList<BioReportRow> result;
    while (query.next())
        result.append({query.value(0).toInt(), query.value(1).toString().trimmed(), query.value(2).toString().trimmed(),
                       query.value(3).toString().trimmed(), query.value(4).toString().trimmed()});
    return result;
}

QList<SecurityRow> BioSecurityRepository::recorded(int unit)
{
    return rows(QStringLiteral("select staffno, asecurity from %1 where clockid = ? order by staffno").arg(held()),
                {unit});
}

QList<SecurityRow> BioSecurityRepository::wanted(int unit)
{
    return rows(QStringLiteral("select staffno, asecurity from %1 where clockid = ? order by staffno").arg(temp()),
                {unit});
}

} // namespace pendrel::db
