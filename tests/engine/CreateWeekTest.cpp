/*
 * Checks that CreateWeek writes an employee's week as one tempWork row and seven ttplWeek day
 * rows, Monday to Sunday, each with a key of its own, zeroed totals and an RI audit record. The
 * day rows read back through qryEmpWeek can be changed and written back one at a time with
 * ApplyAndLog. The EmployeeHours repository keeps rows staged in a UnitOfWork readable before the
 * commit that stores them. A failure in either table leaves both empty, writes no audit record and
 * is reported as four message lines plus action item 1003.
 */
#include "EngineSite.h"
#include "db/Dataset.h"
#include "db/Queries.h"
#include "db/EmployeeHours.h"
#include "db/SystemKeys.h"
#include "db/UnitOfWork.h"
#include "engine/DayRules.h"
#include "engine/Templates.h"

#include <QSet>
#include <functional>
#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::engine;
using namespace pendrel::testing;

namespace {

const QString Employee = QStringLiteral("1001");
const QString Template = QStringLiteral("37.5 hour week");
// Weeks are keyed by their Monday; 4 March 2024 is one.
const DateTime Monday = day(2024, 3, 4);

// Named parameters for qryEmpWork: the staff number and the week's Monday.
db::Params weekParams(DateTime weekDate)
{
    return {{QStringLiteral("EmpNo"), Employee}, {QStringLiteral("weekdate"), QVariant::fromValue(weekDate)}};
}

} // namespace

TEST(CreateWeek, WritesTheWeekRowAndSevenEmptyDayRowsWithTheirAuditRecords)
{
    EngineSite site;
    site.modules.currentUser = QStringLiteral("admin");
    const QStringList before = site.auditRecords();

    // The time of day passed in is dropped: the week row's DDATE is the bare Monday.
    ASSERT_TRUE(CreateWeek(site.modules, Employee, Template, at(2024, 3, 4, 10, 30)));

    db::Dataset work = db::queries::qryEmpWork(site.modules);
    work.open(weekParams(Monday));
    ASSERT_EQ(work.rowCount(), 1);
    EXPECT_EQ(work.text(0, QStringLiteral("ATEMPLATE")), Template);
    EXPECT_EQ(work.dateTime(0, QStringLiteral("DDATE")), Monday);
    EXPECT_EQ(work.text(0, QStringLiteral("LUSESCHEME")), QStringLiteral("TRUE"));
    // Each total is stored as 0 rather than left null.
    for (const char* column : {"NSP1", "NSP2", "NOT1", "NOT2", "NMORNINGOT", "NWEEKHOURS"}) {
        EXPECT_FALSE(work.isNull(0, QString::fromLatin1(column))) << column;
        EXPECT_EQ(work.number(0, QString::fromLatin1(column)), 0.0) << column;
    }
    const int weekKey = work.integer(0, QStringLiteral("IKEY"));
    EXPECT_GT(weekKey, 0);

    db::Dataset week = db::queries::qryEmpWeek(site.modules);
    week.open({{QStringLiteral("EmpNo"), Employee}, {QStringLiteral("Weekdate"), QVariant::fromValue(Monday)}});
    ASSERT_EQ(week.rowCount(), 7);
    const QStringList weekdays = {QStringLiteral("MONDAY"), QStringLiteral("TUESDAY"), QStringLiteral("WEDNESDAY"),
                                  QStringLiteral("THURSDAY"), QStringLiteral("FRIDAY"), QStringLiteral("SATURDAY"),
                                  QStringLiteral("SUNDAY")};
    // The week key is in the set from the start, so eight distinct keys mean no day row shares a
    // key with the week or with another day.
    QSet<int> keys{weekKey};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(week.text(i, QStringLiteral("STAFFNO")), Employee);
        EXPECT_EQ(week.dateTime(i, QStringLiteral("DDAYOFWEEK")), Monday.addDays(i));
        EXPECT_EQ(week.dateTime(i, QStringLiteral("DWEEKDATE")), Monday);
        EXPECT_EQ(week.text(i, QStringLiteral("ADAYOFWEEK")), weekdays[i]);
        EXPECT_EQ(week.text(i, QStringLiteral("ATEMPLATE")), Template);
        // An empty day has a null start and end time, while ASTART and AEND hold the text 00:00.
        EXPECT_EQ(week.dateTime(i, QStringLiteral("TSTART")), DateTime());
        EXPECT_EQ(week.dateTime(i, QStringLiteral("TEND")), DateTime());
        EXPECT_EQ(week.text(i, QStringLiteral("ASTART")), QStringLiteral("00:00"));
        EXPECT_EQ(week.text(i, QStringLiteral("AEND")), QStringLiteral("00:00"));
        EXPECT_EQ(week.integer(i, QStringLiteral("IHOURS")), 0);
        EXPECT_FALSE(week.isNull(i, QStringLiteral("NOT1")));
        EXPECT_FALSE(week.isNull(i, QStringLiteral("NMORNINGOT")));
        keys.insert(week.integer(i, QStringLiteral("IKEY")));
    }
    EXPECT_EQ(keys.size(), 8) << "every row has a key of its own";

    // Only the records written by this call: the week row first, then the seven days in weekday
    // order, each stamped with the site's date and time and the user admin rather than with the
    // week's date.
    const QStringList records = site.auditRecords().mid(before.size());
    ASSERT_EQ(records.size(), 8);
    const QString lead = QStringLiteral("RI,05/03/2024,09:00:00,admin,Data Centre,dmEmpDts,");
    EXPECT_TRUE(records[0].startsWith(lead + QStringLiteral("qryEmpWork,STAFFNO,1001,IKEY,%1,").arg(weekKey)))
        << records[0].toStdString();
    EXPECT_TRUE(records[0].contains(QStringLiteral(",DDATE,04/03/2024,"))) << records[0].toStdString();
    EXPECT_TRUE(records[0].contains(QStringLiteral(",LUSESCHEME,TRUE,"))) << records[0].toStdString();
    for (int i = 0; i < 7; ++i) {
        const QString& record = records[1 + i];
        EXPECT_TRUE(record.startsWith(lead + QStringLiteral("qryEmpWeek,STAFFNO,1001,IKEY,"))) << record.toStdString();
        EXPECT_TRUE(record.contains(QStringLiteral(",DDAYOFWEEK,%1,").arg(Monday.addDays(i).toDateText())))
            << record.toStdString();
        EXPECT_TRUE(record.contains(QStringLiteral(",ADAYOFWEEK,%1,").arg(weekdays[i]))) << record.toStdString();
    }
    // A successful call writes no message.
    EXPECT_TRUE(site.messages.lines().isEmpty());
}

TEST(CreateWeek, EachDayRowIsWrittenBackOnItsOwn)
{
    EngineSite site;
    ASSERT_TRUE(CreateWeek(site.modules, Employee, Template, Monday));
    db::Dataset week = db::queries::qryEmpWeek(site.modules);
    week.open({{QStringLiteral("EmpNo"), Employee}, {QStringLiteral("Weekdate"), QVariant::fromValue(Monday)}});
    ASSERT_EQ(week.rowCount(), 7);
    // Only Tuesday's row is changed and posted; 450 over the whole table and 450 on TUESDAY show
    // the change landed on that row alone.
    week.setValue(1, QStringLiteral("IHOURS"), 450);
    week.post(1);
    site.modules.ApplyAndLog(db::connection::Employee, {&week});
    EXPECT_EQ(site.employeeValue(QStringLiteral("select sum(IHOURS) from ttplWeek where STAFFNO = ?"), {Employee}).toInt(),
              450);
    EXPECT_EQ(site.employeeValue(QStringLiteral("select IHOURS from ttplWeek where STAFFNO = ? and ADAYOFWEEK = 'TUESDAY'"),
                                 {Employee})
                  .toInt(),
              450);
}

TEST(CreateWeek, TheRepositoryHoldsTheNewRowsForTheRestOfTheBooking)
{
    EngineSite site;
    db::SystemKeys keys(site.modules);
    db::EmployeeHours hours(site.modules, keys);
    db::UnitOfWork unit(site.modules, db::connection::Employee);
    // newWeek builds the rows in memory; insertWeek and apply stage them in the unit, week reads
    // them back before the commit, and after the commit the seven day rows are in the table.
    db::EmployeeWeekRows week = rules::newWeek(Employee, Template, Monday);
    hours.insertWeek(*week.work, week.days);
    hours.apply(unit);
    const db::EmployeeWeekRows read = hours.week(Employee, Monday);
    ASSERT_TRUE(read.work.has_value());
    EXPECT_EQ(read.days.size(), 7u);
    EXPECT_EQ(read.days[6].weekday, QStringLiteral("SUNDAY"));
    unit.commit();
    EXPECT_EQ(site.employeeValue(QStringLiteral("select count(*) from ttplWeek")).toInt(), 7);
}

TEST(CreateWeek, AFailureIsReportedAndWritesNothing)
{
    struct Case {
        const char* what;
        std::function<void(EngineSite&)> prepare;
        QString weekTemplate;
        const char* errorPart; // in the reported text
    };
    // A 101-character template does not fit its column, and the trigger refuses every ttplWeek
    // insert; in both cases tempWork stays empty too, so the week row is undone along with the
    // days.
    const Case cases[] = {
        {"a template name longer than its column", [](EngineSite&) {}, QString(101, u'T'), "ATEMPLATE"},
        {"day rows refused by the database",
         [](EngineSite& site) {
             site.exec(db::connection::Employee, QStringLiteral("CREATE EXCEPTION E_NO_DAYS 'day rows refused'"));
             site.exec(db::connection::Employee,
                       QStringLiteral("CREATE TRIGGER T_NO_DAYS FOR TTPLWEEK BEFORE INSERT AS BEGIN EXCEPTION "
                                      "E_NO_DAYS; END"));
         },
         Template, "day rows refused"},
    };
    for (const Case& c : cases) {
        EngineSite site;
        // A fixed clock gives the known timestamp in the second message line and in the action
        // item.
        site.clock.set(at(2024, 3, 5, 10, 20, 30));
        c.prepare(site);
        EXPECT_FALSE(CreateWeek(site.modules, Employee, c.weekTemplate, Monday)) << c.what;

        EXPECT_EQ(site.employeeValue(QStringLiteral("select count(*) from tempWork")).toInt(), 0) << c.what;
        EXPECT_EQ(site.employeeValue(QStringLiteral("select count(*) from ttplWeek")).toInt(), 0) << c.what;
        // Nothing was written, so nothing is recorded (action items are not audited).
        EXPECT_TRUE(site.auditRecords().isEmpty()) << c.what;
        const QStringList lines = site.messages.lines();
        // Four lines: the error text, the clock time to the second, the error heading with number
        // 1003, and an empty line.
        ASSERT_EQ(lines.size(), 4) << c.what << ": " << lines.join(u'|').toStdString();
        EXPECT_TRUE(lines[0].contains(QString::fromLatin1(c.errorPart))) << lines[0].toStdString();
        EXPECT_EQ(lines[1], QStringLiteral("05/03/2024 10:20:30"));
        EXPECT_EQ(lines[2], QStringLiteral("Error in Create week,1003"));
        EXPECT_EQ(lines[3], QString());
        // The action item keeps the error text with the time to the minute, and "No" as its second
        // field.
        EXPECT_EQ(site.actionItem(1003), (QStringList{lines[0] + QStringLiteral(" at 05/03/2024 10:20"), QStringLiteral("No")}))
            << c.what;
    }
}
