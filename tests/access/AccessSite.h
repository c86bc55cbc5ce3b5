#pragma once

#include "access/AccessControl.h"
#include "access/DoorControl.h"
#include "app/MainScheduler.h"
#include "db/Connections.h"
#include "db/EmployeeDatabases.h"
#include "support/DbSite.h"

#include <QSqlQuery>
#include <QVariant>
#include <gtest/gtest.h>

namespace pendrel::testing {

// A demo site (employees 1001-1006 in EMP1, 1007-1012 in EMP2, each with
// the card 0000<staff number> and the Monday-to-Friday template) with a
// second controller, 3 "Office", beside the demo's controller 1; the clock
// stands on Monday 4 March 2024 10:00.
class AccessSite {
public:
    AccessSite() : site(true)
    {
        site.exec(db::connection::GlobalWork,
                  QStringLiteral("insert into CONTROLLER_INFO (NUMBER, NAME, CONACTIVE, STATUS) values (3, 'Office', 1, 'OK')"));
        site.clock.set(at(4, 10, 0));
        // The tests make their own rules: none of the demo's, no leave, no access groups.
        clearRules();
        exec(QStringLiteral("update CONTROLLER_EMP_INFO set AACCGROUP = NULL"));
        if (db::OpenEmployeeDatabase(site.modules, QStringLiteral("EMP1")))
            site.exec(db::connection::Employee, QStringLiteral("delete from ABsence"));
        site.modules.connections().close(db::connection::Employee);
    }

    static DateTime at(int day, int hour, int minute)
    {
        return DateTime::fromDateAndTime(2024, 3, day, hour, minute).value();
    }
    static QVariant timeOfDay(const QString& hhnn)
    {
        return DateTime::fromDays(0).addMinutes(hhnn.left(2).toInt() * 60 + hhnn.mid(3).toInt()).toQDateTime();
    }
    static QString card(const QString& staffNo) { return staffNo.rightJustified(8, u'0'); }

    void exec(const QString& sql, const QVariantList& values = {}) { site.exec(db::connection::GlobalWork, sql, values); }

    // A member of a controller (clkemp) by staff number: its demo card.
    void member(int controller, const QString& staffNo, int level, const QVariant& side = QStringLiteral("0"))
    {
        exec(QStringLiteral("insert into CLKEMP (CONTROLLER_NUM, EMP_NUM, IACCESSLEVEL, READER_SIDE_RIGHTS) "
                            "values (?, ?, ?, ?)"),
             {controller, card(staffNo), level, side});
    }
    // An access rule (Accctl); times "hh:nn", "24:00" for the end of the day.
    void rule(int controller, const QString& staffNo, const QString& day, bool allDay, const QString& start,
              const QString& end, bool pin, const QString& side = QStringLiteral("0"))
    {
        exec(QStringLiteral("insert into Accctl (CONTROLLER_NUM, STAFFNO, EMP_NUM, ADAYOFWEEK, LALLDAY, TSTART, TEND, "
                            "LPINREQ, READER_SIDE_RIGHTS) values (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
             {controller, staffNo, card(staffNo), day, allDay ? QStringLiteral("TRUE") : QStringLiteral("False"),
              timeOfDay(start), timeOfDay(end), pin ? QStringLiteral("True") : QStringLiteral("FALSE"), side});
    }
    void clearRules()
    {
        for (const char* table : {"Accctl", "CLKEMP", "CONTROLLER_EMP_ACCESS_INFO", "AccHol"})
            exec(QStringLiteral("delete from ") + QString::fromLatin1(table));
    }
    // Annual leave (or another absence) of an employee of a database.
    void absence(const QString& database, const QString& staffNo, DateTime from, DateTime to, const QString& annual)
    {
        ASSERT_TRUE(db::OpenEmployeeDatabase(site.modules, database));
        site.exec(db::connection::Employee,
                  QStringLiteral("insert into ABsence (STAFFNO, STARTDATE, ENDDATE, ISANNUALLEAVE) values (?, ?, ?, ?)"),
                  {staffNo, from.toQDateTime(), to.toQDateTime(), annual});
    }
    void accessGroup(const QString& staffNo, const QString& group, const QString& lhol)
    {
        exec(QStringLiteral("update CONTROLLER_EMP_INFO set AACCGROUP = ? where STAFFNO = ?"), {group, staffNo});
        exec(QStringLiteral("delete from AccHol where AACCGROUP = ?"), {group});
        exec(QStringLiteral("insert into AccHol (AACCGROUP, LHOL) values (?, ?)"), {group, lhol});
    }

    // The published rows of a controller as "card pin access time job side".
    QStringList published(int controller)
    {
        QStringList rows;
        for (const db::AccessRow& row : repository().publishedRows(controller))
            rows << QStringLiteral("%1 %2 %3 %4 %5 %6")
                        .arg(row.empNum)
                        .arg(row.pinRequired)
                        .arg(row.accessUser)
                        .arg(row.timeUser)
                        .arg(row.jobPosition)
                        .arg(row.readerSide);
        return rows;
    }
    db::AccessRepository repository()
    {
        return db::AccessRepository(site.database(db::connection::GlobalWork), site.database(db::connection::Personnel));
    }
    int actionItems(int solution)
    {
        return site.scalar(db::connection::Central, QStringLiteral("select count(*) from ACTITEMS where ISOLUTION = ?"),
                           {solution})
            .toInt();
    }
    QStringList messages() const { return site.messages.lines(); }

    DbSite site;
    RunFlags flags;
    access::DoorControl doors{site.modules, flags, site.messages, site.clock};
    access::AccessControl access{site.modules, flags, site.messages, site.clock, doors};
};

} // namespace pendrel::testing
