// A day recalculated on the employee database: one transaction reads the
// rows and writes what changed; recalculating again writes nothing, and the
// night shift's rows do not depend on which day was recalculated first.

#include "EngineSite.h"
#include <QSqlQuery>
#include "app/Error.h"
#include "db/SiteTemplates.h"
#include "engine/DayRecalcJob.h"
#include "engine/OvertimeSchemes.h"
#include "engine/Templates.h"

using namespace pendrel;
using namespace pendrel::engine;
using namespace pendrel::testing;

namespace {

const QString Employee = QStringLiteral("1001");
const QString Template = QStringLiteral("37.5 hour week");
const DateTime Monday = day(2024, 3, 4);

DateTime timeOf(int hour, int minute) { return DateTime::fromDays(0).addMinutes(hour * 60 + minute); }

void bookEvent(EngineSite& site, int key, DateTime date, int fromHour, int toHour)
{
    const DateTime start = timeOf(fromHour, 0);
    const DateTime end = timeOf(toHour, 0);
    site.exec(db::connection::Employee,
              QStringLiteral("insert into TempHrs (STAFFNO, IKEY, DWEEKDATE, DEVENT, ADAYOFWEEK, TEVENTTIMESTART, "
                             "TEVENTTIMEEND, IEVENTMINS, LPAID, LBREAK, LHOLIDAY, APAYCODE, AEVENT) "
                             "values (?, ?, ?, ?, ?, ?, ?, ?, 'TRUE', 'FALSE', 'FALSE', 'BASE', 'Work')"),
              {Employee, key, sql(Monday), sql(date), date.weekdayNameUpper(), sql(start), sql(end), (toHour - fromHour) * 60});
}

// Every hours row of the employee and week without keys, and the week totals.
QStringList rowsOf(EngineSite& site)
{
    QStringList rows;
    QSqlQuery query(site.database(db::connection::Employee));
    query.exec(QStringLiteral("select DEVENT, DREALEVENT, TEVENTTIMESTART, TEVENTTIMEEND, IEVENTMINS, APAYCODE, IDAYNO "
                              "from TempHrs where STAFFNO = '1001' order by DEVENT, TEVENTTIMESTART"));
    while (query.next()) {
        QStringList columns;
        for (int i = 0; i < 7; ++i)
            columns << query.value(i).toString();
        rows << columns.join(u' ');
    }
    query.exec(QStringLiteral("select DDAYOFWEEK, IHOURS, IACTUALHOURS, NOT1, NOT2, NOT3, ASTART, AEND from ttplWeek "
                              "where STAFFNO = '1001' order by DDAYOFWEEK"));
    while (query.next()) {
        QStringList columns;
        for (int i = 0; i < 8; ++i)
            columns << query.value(i).toString();
        rows << columns.join(u' ');
    }
    query.exec(QStringLiteral("select NWEEKHOURS, IACTUALHOURS, NOT1, NOT2, NOT3 from tempWork where STAFFNO = '1001'"));
    while (query.next())
        rows << QStringLiteral("week %1 %2 %3 %4 %5")
                    .arg(query.value(0).toString(), query.value(1).toString(), query.value(2).toString(),
                         query.value(3).toString(), query.value(4).toString());
    return rows;
}

struct NightSite {
    EngineSite site;
    OvertimeSchemes schemes;
    NightSite()
    {
        EXPECT_TRUE(CreateWeek(site.modules, Employee, Template, Monday));
        bookEvent(site, 900001, Monday, 22, 24);
        bookEvent(site, 900002, Monday.addDays(1), 0, 6);
        db::SiteTemplates templates(site.modules);
        schemes = LoadOvertimeSchemes(templates);
    }
    StoredDay run(int weekday) { return ClockingtoTable(site.modules, schemes, Employee, Monday.addDays(weekday), Monday); }
};

} // namespace

TEST(DayRecalcJob, ANightShiftCountsForItsFirstDayAndASecondRunWritesNothing)
{
    NightSite night;
    const StoredDay first = night.run(0);
    EXPECT_GT(first.rowsWritten, 0);
    EXPECT_TRUE(first.failures.empty());
    EXPECT_EQ(night.site.employeeValue(QStringLiteral("select DREALEVENT from TempHrs where IKEY = 900002")).toDate(),
              Monday.toQDate());
    EXPECT_EQ(night.site.employeeValue(QStringLiteral("select IACTUALHOURS from ttplWeek where STAFFNO = '1001' and "
                                                      "DDAYOFWEEK = ?"), {sql(Monday)}).toInt(), 480);
    EXPECT_EQ(night.site.employeeValue(QStringLiteral("select ASTART || '-' || AEND from ttplWeek where STAFFNO = '1001' "
                                                      "and DDAYOFWEEK = ?"), {sql(Monday)}).toString(), "22:00-06:00");
    const QStringList rows = rowsOf(night.site);
    // The demo scheme's daily target: 450 basic, 30 minutes of the first band,
    // marked on the last half hour of the shift, and the week row holds the totals.
    EXPECT_TRUE(rows.contains(QStringLiteral("week 450 480 30 0 0"))) << rows.join(u'\n').toStdString();
    EXPECT_EQ(night.site.employeeValue(QStringLiteral("select APAYCODE from TempHrs where STAFFNO = '1001' and "
                                                      "TEVENTTIMEEND = ?"), {sql(timeOf(6, 0))}).toString(), "OT1");
    const int audit = night.site.auditRecords().size();
    const StoredDay second = night.run(0);
    EXPECT_EQ(second.rowsWritten, 0);
    EXPECT_EQ(rowsOf(night.site), rows);
    EXPECT_EQ(night.site.auditRecords().size(), audit);
}

TEST(DayRecalcJob, TheOrderOfTheDaysDoesNotChangeTheRows)
{
    NightSite mondayFirst;
    mondayFirst.run(0);
    mondayFirst.run(1);
    NightSite tuesdayFirst;
    tuesdayFirst.run(1);
    tuesdayFirst.run(0);
    EXPECT_EQ(rowsOf(mondayFirst.site), rowsOf(tuesdayFirst.site));
}

TEST(DayRecalcJob, ExceptionsOfTheDayAreWrittenOnceAndFollowTheEvents)
{
    EngineSite site;
    ASSERT_TRUE(CreateWeek(site.modules, Employee, Template, Monday));
    bookEvent(site, 900001, Monday, 10, 17); // 7 hours without a break, an hour late
    site.exec(db::connection::GlobalWork,
              QStringLiteral("insert into tOverExp (ASCHEME, ADAY, IRULE, BLENGTH, LHOLIDAY, ADESC) "
                             "values ('Standard', 'ALL', 0, 10, 'FALSE', 'Late start')"));
    db::SiteTemplates templates(site.modules);
    const OvertimeSchemes schemes = LoadOvertimeSchemes(templates);
    DayRecalcJobOptions options;
    options.settings.checkWorkingTime = true;
    const auto exceptions = [&] {
        QStringList rows;
        QSqlQuery query(site.database(db::connection::Employee));
        query.exec(QStringLiteral("select ATYPE, ADESCRIPTION, DEVENT, TEVENTSTART, TEVENTEND from TempExc "
                                  "where STAFFNO = '1001' order by ATYPE, ADESCRIPTION"));
        while (query.next())
            rows << QStringLiteral("%1|%2|%3|%4-%5")
                        .arg(query.value(0).toString(), query.value(1).toString(),
                             query.value(2).toDate().toString(QStringLiteral("dd/MM")),
                             query.value(3).toTime().toString(QStringLiteral("hh:mm")),
                             query.value(4).toTime().toString(QStringLiteral("hh:mm")));
        return rows;
    };
    ClockingtoTable(site.modules, schemes, Employee, Monday, Monday, options);
    EXPECT_EQ(exceptions(), QStringList({"Company Work Time|Late start|04/03|09:00-10:00",
                                         "Work Time|4.5 hours without 15 min break|04/03|10:00-17:00",
                                         "Work Time|6 hours without 30 min break|04/03|10:00-17:00"}));
    EXPECT_EQ(ClockingtoTable(site.modules, schemes, Employee, Monday, Monday, options).rowsWritten, 0);
    EXPECT_EQ(exceptions().size(), 3);
    // The day is fixed by a client: a break at noon and an on-time start.
    site.exec(db::connection::Employee, QStringLiteral("delete from TempHrs where IKEY = 900001"));
    bookEvent(site, 900002, Monday, 9, 12);
    bookEvent(site, 900003, Monday, 13, 17);
    ClockingtoTable(site.modules, schemes, Employee, Monday, Monday, options);
    EXPECT_TRUE(exceptions().isEmpty()) << exceptions().join(u'\n').toStdString();
}

// A company rule's exception follows the day: the hours worked in the core
// window change with the events, a description longer than its column is
// stored cut and then left alone, the exceptions wait for action ("False"),
// and a scheme that lost its rules loses their exceptions.
TEST(DayRecalcJob, CompanyExceptionsAreWrittenAsTheDayIsNow)
{
    EngineSite site;
    ASSERT_TRUE(CreateWeek(site.modules, Employee, Template, Monday));
    const QString longText = QStringLiteral("Less than seven hours in the core window of the day, see the rota");
    site.exec(db::connection::GlobalWork,
              QStringLiteral("insert into tOverExp (ASCHEME, ADAY, IRULE, BLENGTH, DTIME1, DTIME2, LHOLIDAY, ADESC) "
                             "values ('Standard', 'ALL', 4, 420, ?, ?, 'FALSE', ?)"),
              {sql(timeOf(9, 0)), sql(timeOf(17, 0)), longText});
    const auto exceptions = [&] {
        QStringList rows;
        QSqlQuery query(site.database(db::connection::Employee));
        query.exec(QStringLiteral("select ADESCRIPTION, TEVENTSHOULDSTART, LACTION from TempExc where STAFFNO = '1001' "
                                  "and ATYPE = 'Company Work Time'"));
        while (query.next())
            rows << QStringLiteral("%1|%2|%3").arg(query.value(0).toString(),
                                                    query.value(1).toTime().toString(QStringLiteral("hh:mm")),
                                                    query.value(2).toString());
        return rows;
    };
    const auto recalculate = [&] {
        db::SiteTemplates templates(site.modules);
        return ClockingtoTable(site.modules, LoadOvertimeSchemes(templates), Employee, Monday, Monday);
    };
    bookEvent(site, 900001, Monday, 10, 12);
    recalculate();
    EXPECT_EQ(exceptions(), QStringList({longText.left(50) + "|02:00|False"}));
    EXPECT_EQ(recalculate().rowsWritten, 0) << "an unchanged day writes nothing";

    site.exec(db::connection::Employee, QStringLiteral("update TempHrs set TEVENTTIMEEND = ?, IEVENTMINS = 180 where IKEY = 900001"),
              {sql(timeOf(13, 0))});
    recalculate();
    EXPECT_EQ(exceptions(), QStringList({longText.left(50) + "|03:00|False"}));

    site.exec(db::connection::GlobalWork, QStringLiteral("delete from tOverExp where ASCHEME = 'Standard'"));
    recalculate();
    EXPECT_TRUE(exceptions().isEmpty()) << exceptions().join(u'\n').toStdString();
}

// Arrears the client programs keep for a day count in its working-time
// checks as its own events do: 4 hours booked and 3 hours of arrears
// straight after are 7 hours without a break. Rows not marked as arrears
// do not count.
TEST(DayRecalcJob, ArrearsCountInTheWorkingTimeChecks)
{
    EngineSite site;
    ASSERT_TRUE(CreateWeek(site.modules, Employee, Template, Monday));
    bookEvent(site, 900001, Monday, 8, 12);
    const auto arrears = [&](int fromHour, int toHour, const char* marked) {
        site.exec(db::connection::Employee,
                  QStringLiteral("insert into TEmpArr (STAFFNO, DREALEVENT, TEVENTTIMESTART, TEVENTTIMEEND, LBREAK, "
                                 "LHOLIDAY, LARREARS) values (?, ?, ?, ?, 'FALSE', 'FALSE', ?)"),
                  {Employee, sql(Monday), sql(timeOf(fromHour, 0)), sql(timeOf(toHour, 0)), QString::fromLatin1(marked)});
    };
    const auto workTimeExceptions = [&] {
        DayRecalcJobOptions options;
        options.settings.checkWorkingTime = true;
        db::SiteTemplates templates(site.modules);
        ClockingtoTable(site.modules, LoadOvertimeSchemes(templates), Employee, Monday, Monday, options);
        QStringList rows;
        QSqlQuery query(site.database(db::connection::Employee));
        query.prepare(QStringLiteral("select ADESCRIPTION, TEVENTSTART, TEVENTEND from TempExc where STAFFNO = '1001' and "
                                     "ATYPE = 'Work Time' and DEVENT = ? order by ADESCRIPTION"));
        query.addBindValue(sql(Monday));
        query.exec();
        while (query.next())
            rows << QStringLiteral("%1|%2-%3").arg(query.value(0).toString(),
                                                  query.value(1).toTime().toString(QStringLiteral("hh:mm")),
                                                  query.value(2).toTime().toString(QStringLiteral("hh:mm")));
        return rows;
    };
    arrears(12, 15, "False");
    EXPECT_TRUE(workTimeExceptions().isEmpty());
    arrears(12, 15, "TRUE");
    EXPECT_EQ(workTimeExceptions(), QStringList({"4.5 hours without 15 min break|08:00-15:00",
                                                 "6 hours without 30 min break|08:00-15:00"}));
}

// A day row whose own template differs from the week's (a short Tuesday of
// 4 hours in a week of 7 h 30 days) expects that template's hours: 8 hours
// worked that Tuesday are 240 basic and 240 of overtime in the demo scheme's
// bands (120, 60, the rest), where the week's template gives 450 and 30.
TEST(DayRecalcJob, ADayWithATemplateOfItsOwnExpectsThatTemplatesHours)
{
    EngineSite site;
    ASSERT_TRUE(CreateWeek(site.modules, Employee, Template, Monday));
    site.exec(db::connection::Template,
              QStringLiteral("insert into TTplWeek (AWEEKTEMPLATE, ATEMPLATE, ADAYOFWEEK, IDAYSEQ, TSTART, TEND, IHOURS, "
                             "ASTART, AEND) values ('Short', 'Short', 'Tuesday', 2, ?, ?, 240, '09:00', '13:00')"),
              {sql(timeOf(9, 0)), sql(timeOf(13, 0))});
    const DateTime tuesday = Monday.addDays(1);
    site.exec(db::connection::Employee,
              QStringLiteral("update ttplWeek set ATEMPLATE = 'Short' where STAFFNO = ? and DDAYOFWEEK = ?"),
              {Employee, sql(tuesday)});
    bookEvent(site, 900001, tuesday, 8, 16);
    db::SiteTemplates templates(site.modules);
    ClockingtoTable(site.modules, LoadOvertimeSchemes(templates), Employee, tuesday, Monday);
    EXPECT_EQ(site.employeeValue(QStringLiteral("select IHOURS || '/' || cast(NOT1 as integer) || '/' || "
                                                "cast(NOT2 as integer) || '/' || cast(NOT3 as integer) from ttplWeek "
                                                "where STAFFNO = ? and DDAYOFWEEK = ?"),
                                 {Employee, sql(tuesday)})
                  .toString(),
              "240/120/60/60");
}

// A booking queues the day before it too; for a Monday that is a Sunday of a
// week the employee may never have had.
TEST(DayRecalcJob, TheDayBeforeTheFirstWeekHasNothingToRecalculateUnlessAnEventCountsForIt)
{
    NightSite night;
    const QStringList rows = rowsOf(night.site);
    const DateTime sunday = Monday.addDays(-1);
    const StoredDay nothing = ClockingtoTable(night.site.modules, night.schemes, Employee, sunday, Monday.addDays(-7));
    EXPECT_EQ(nothing.rowsWritten, 0);
    EXPECT_TRUE(nothing.failures.empty());
    EXPECT_EQ(rowsOf(night.site), rows);

    // A Monday that starts at 00:00 carries its first piece to that Sunday,
    // which has no day row to count it in.
    EngineSite site;
    ASSERT_TRUE(CreateWeek(site.modules, Employee, Template, Monday));
    bookEvent(site, 900003, Monday, 0, 6);
    db::SiteTemplates templates(site.modules);
    try {
        ClockingtoTable(site.modules, LoadOvertimeSchemes(templates), Employee, sunday, Monday.addDays(-7));
        ADD_FAILURE() << "a carried piece without a week must be reported";
    } catch (const Error& error) {
        EXPECT_EQ(error.message(), QStringLiteral("1001 has no week from 26/02/2024"));
    }
}

// The rules of the day after the week's last day follow that day's own
// template: in a cycle the next week may work another template. Sunday is
// recalculated; the next Monday, starting at 10:00, is late only where its
// template works that Monday (09:00-17:00), as the "WORK DAYS" rule says.
TEST(DayRecalcJob, TheDayAfterTheWeekIsCheckedWithItsOwnWeeksTemplate)
{
    const QString working = Template;                    // Monday to Friday 09:00-17:00
    const QString resting = QStringLiteral("Rest week"); // no template rows: works no day
    struct Case {
        const char* what;
        QString assigned;                  // the employee's template (tweektpl)
        QList<QPair<int, QString>> cycle;  // weeks of a two-week cycle from Monday, if any
        QString thisWeek;                  // the template the recalculated week was made with
        bool late;
    };
    const Case cases[] = {
        {"a plain template works every week the same", working, {}, working, true},
        {"the cycle rests in its next week", QStringLiteral("Rota"), {{1, working}, {2, resting}}, working, false},
        {"the cycle works in its next week", QStringLiteral("Rota"), {{1, resting}, {2, working}}, resting, true},
    };
    for (const Case& c : cases) {
        EngineSite site;
        if (!c.cycle.isEmpty()) {
            site.exec(db::connection::GlobalWork,
                      QStringLiteral("insert into TtplCyc (ACYCLETEMPLATE, DCYCLESTART, IDAYS) values ('Rota', ?, 14)"),
                      {sql(Monday)});
            for (const auto& [number, weekTemplate] : c.cycle)
                site.exec(db::connection::GlobalWork,
                          QStringLiteral("insert into TTplCycW (ACYCLETEMPLATE, AWEEKTEMPLATE, IWEEKNO) values ('Rota', ?, ?)"),
                          {weekTemplate, number});
        }
        site.exec(db::connection::Employee, QStringLiteral("update tweektpl set ATEMPLATE = ? where STAFFNO = ?"),
                  {c.assigned, Employee});
        site.exec(db::connection::GlobalWork,
                  QStringLiteral("insert into tOverExp (ASCHEME, ADAY, IRULE, BLENGTH, LHOLIDAY, ADESC) "
                                 "values ('Standard', 'WORK DAYS', 0, 10, 'FALSE', 'Late start')"));
        ASSERT_TRUE(CreateWeek(site.modules, Employee, c.thisWeek, Monday)) << c.what;
        const DateTime nextMonday = Monday.addDays(7);
        site.exec(db::connection::Employee,
                  QStringLiteral("insert into TempHrs (STAFFNO, IKEY, DWEEKDATE, DEVENT, ADAYOFWEEK, TEVENTTIMESTART, "
                                 "TEVENTTIMEEND, IEVENTMINS, LPAID, LBREAK, LHOLIDAY, APAYCODE, AEVENT) "
                                 "values (?, 900001, ?, ?, 'MONDAY', ?, ?, 420, 'TRUE', 'FALSE', 'FALSE', 'BASE', 'Work')"),
                  {Employee, sql(nextMonday), sql(nextMonday), sql(timeOf(10, 0)), sql(timeOf(17, 0))});
        db::SiteTemplates templates(site.modules);
        ClockingtoTable(site.modules, LoadOvertimeSchemes(templates), Employee, Monday.addDays(6), Monday);
        EXPECT_EQ(site.employeeValue(QStringLiteral("select count(*) from TempExc where STAFFNO = '1001' and "
                                                    "ADESCRIPTION = 'Late start' and DEVENT = ?"),
                                     {sql(nextMonday)})
                      .toInt(),
                  c.late ? 1 : 0)
            << c.what;
    }
}
