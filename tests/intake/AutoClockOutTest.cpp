// The automatic clock-out: when a forgotten presence is closed (rules
// without a database), and what an "At" run, an "After" run and the
// operator's check leave in the demo site's two employee databases.

#include "engine/ClockingSite.h"
#include "intake/AutoClockOut.h"
#include "intake/DatabaseClockingWriter.h"

#include "app/ListModel.h"
#include "app/SitePaths.h"

#include <QDir>
#include <map>
#include <gtest/gtest.h>

namespace pendrel::testing {
namespace {

using intake::ClockOutOutcome;
using intake::ClockOutTimeAt;

std::optional<DateTime> endAt(int hour, int minute) { return *DateTime::fromTime(hour, minute); }

TEST(AutoClockOutRules, ClockOutTimeOfAnAtRun)
{
    const struct {
        const char* name;
        DateTime in;
        DateTime at;
        std::optional<DateTime> end;
        DateTime expected;
    } cases[] = {
        {"in before the expected end", at(2026, 3, 2, 8, 0), at(2026, 3, 2, 23, 0), endAt(17, 0), at(2026, 3, 2, 17, 0)},
        {"in after the expected end", at(2026, 3, 2, 18, 0), at(2026, 3, 2, 23, 0), endAt(17, 0), at(2026, 3, 2, 23, 0)},
        {"company holiday expects 00:00", at(2026, 3, 2, 8, 0), at(2026, 3, 2, 23, 0), endAt(0, 0), at(2026, 3, 2, 23, 0)},
        {"no template end", at(2026, 3, 2, 8, 0), at(2026, 3, 2, 23, 0), std::nullopt, at(2026, 3, 2, 23, 0)},
        // An early "At" time: the end belongs to the IN's day, not to the day of the run.
        {"in yesterday, at 01:00", at(2026, 3, 1, 8, 0), at(2026, 3, 2, 1, 0), endAt(17, 0), at(2026, 3, 1, 17, 0)},
        {"end not reached yet", at(2026, 3, 2, 0, 30), at(2026, 3, 2, 1, 0), endAt(17, 0), at(2026, 3, 2, 1, 0)},
        {"end equal to the in", at(2026, 3, 2, 17, 0), at(2026, 3, 2, 23, 0), endAt(17, 0), at(2026, 3, 2, 23, 0)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClockOutTimeAt(c.in, c.at, c.end), c.expected) << c.name;
}

TEST(AutoClockOutRules, AtRunLeavesInsAfterItsTime)
{
    const DateTime runAt = at(2026, 3, 10, 1, 0);
    EXPECT_TRUE(intake::ClockedInBeforeAt(at(2026, 3, 9, 8, 30), runAt));
    EXPECT_TRUE(intake::ClockedInBeforeAt(at(2026, 3, 10, 0, 59), runAt));
    EXPECT_FALSE(intake::ClockedInBeforeAt(runAt, runAt));
    EXPECT_FALSE(intake::ClockedInBeforeAt(at(2026, 3, 10, 8, 0), runAt)); // read by a run started at 09:00
}

TEST(AutoClockOutRules, AfterLimitAndAge)
{
    const DateTime now = at(2026, 3, 3, 8, 0);
    const struct {
        DateTime in;
        bool reached;
        bool tooOld;
    } cases[] = {
        {at(2026, 3, 2, 20, 0), true, false},  // exactly 12 hours
        {at(2026, 3, 2, 20, 1), false, false}, // a minute short
        {at(2026, 3, 2, 0, 0), true, false},   // yesterday is not too old
        {at(2026, 3, 1, 23, 59), true, true},  // the day before yesterday is
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in.toDateTimeText().toStdString());
        EXPECT_EQ(intake::ClockOutLimitReached(c.in, now, 12), c.reached);
        EXPECT_EQ(intake::PresenceTooOldToBook(c.in, now), c.tooOld);
    }
}

TEST(AutoClockOutRules, CandidatesAndExpectedEndTexts)
{
    for (const char* discard : {"TRUE", "true", " True "})
        EXPECT_FALSE(intake::IsClockOutCandidate({0, "1001", {}, QString::fromLatin1(discard), {}})) << discard;
    for (const char* keep : {"FALSE", "", "False"})
        EXPECT_TRUE(intake::IsClockOutCandidate({0, "1001", {}, QString::fromLatin1(keep), {}})) << keep;
    EXPECT_EQ(intake::ExpectedEndTime(QStringLiteral("17:00")), endAt(17, 0));
    EXPECT_EQ(intake::ExpectedEndTime(QStringLiteral("00:00")), endAt(0, 0));
    EXPECT_FALSE(intake::ExpectedEndTime(QString()));
    EXPECT_FALSE(intake::ExpectedEndTime(QStringLiteral("ERROR")));
}

// The demo site: 1001-1006 in EMP1, 1007-1012 in EMP2, template Monday to
// Friday 09:00-17:00. Every test starts with no open presence.
class ClockOutSite : public ClockingSite {
public:
    ListModel clockings{ListModel::clockingsColumns()};
    intake::DatabaseClockingWriter writer{context, clockings};
    int synchRuns = 0;
    bool useTemplateEnd = true;

    ClockOutSite()
    {
        writer.readSettingsOnBegin = false;
        for (const char* database : {"EMP2", "EMP1"}) {
            onDatabase(QString::fromLatin1(database));
            exec(db::connection::Employee, QStringLiteral("delete from TEMPCLK"));
        }
    }
    void onDatabase(const QString& name)
    {
        if (!db::OpenEmployeeDatabase(modules, name))
            ADD_FAILURE() << "cannot open " << name.toStdString();
    }
    void clockIn(const QString& staffNo, DateTime in, const QString& discard = QStringLiteral("FALSE"))
    {
        onDatabase(staffNo.toInt() <= 1006 ? QStringLiteral("EMP1") : QStringLiteral("EMP2"));
        exec(db::connection::Employee, QStringLiteral("insert into TEMPCLK (STAFFNO, IKEY, DIN, LDISCARD) values (?, ?, ?, ?)"),
             {staffNo, staffNo.toInt(), sql(in), discard});
    }
    intake::AutoClockOut job()
    {
        return intake::AutoClockOut({modules, messages, clock, operatorInterface,
                                     [this](const QString& required, const QString& text, int number) {
                                         db::AddActionItem(modules, required, text, number);
                                     },
                                     writer, [this] { ++synchRuns; }, useTemplateEnd});
    }
    int presences(const QString& database)
    {
        onDatabase(database);
        return employeeValue(QStringLiteral("select count(*) from TEMPCLK")).toInt();
    }
    // The TempHrs rows of an employee of EMP1: date, start, end and event.
    QStringList hoursOf(const QString& staffNo)
    {
        onDatabase(staffNo.toInt() <= 1006 ? QStringLiteral("EMP1") : QStringLiteral("EMP2"));
        QSqlQuery query(database(db::connection::Employee));
        query.prepare(QStringLiteral("select DEVENT, TEVENTTIMESTART, TEVENTTIMEEND, IEVENTMINS, AEVENT from TEMPHRS "
                                     "where STAFFNO = ? and DEVENT >= ? order by DEVENT, TEVENTTIMESTART"));
        query.addBindValue(staffNo);
        query.addBindValue(sql(day(2025, 12, 1)));
        QStringList rows;
        if (!query.exec())
            ADD_FAILURE() << "cannot read TempHrs";
        while (query.next())
            rows << QStringLiteral("%1 %2-%3 %4 %5")
                        .arg(DateTime::fromQDateTime(query.value(0).toDateTime()).toDateText(),
                             DateTime::fromQDateTime(query.value(1).toDateTime()).toTimeText(),
                             DateTime::fromQDateTime(query.value(2).toDateTime()).toTimeText(),
                             query.value(3).toString(), query.value(4).toString().trimmed());
        return rows;
    }
    QString autoOut(DateTime date, int n)
    {
        QFile file(paths().GlobalSystemDirectory() + QStringLiteral("timedata/") + date.format(u"ddmmyyyy") +
                   QStringLiteral("/CSCLOCK/AutoOut.dat") + QString::number(n));
        return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QStringLiteral("(missing)");
    }
    int inOut(const QString& staffNo)
    {
        return scalar(db::connection::GlobalWork, QStringLiteral("select IN_OUT from CONTROLLER_EMP_INFO where STAFFNO = ?"),
                      {staffNo})
            .toInt();
    }
    bool logged(const QString& text) { return messages.lines().contains(text); }
};

// "At" 23:00 on Monday 02/03/2026 with the template's end: employees of both
// databases, one in after the day's end, one marked for discard.
TEST(AutoClockOut, AtRunOverTwoDatabases)
{
    ClockOutSite s;
    s.clock.set(at(2026, 3, 2, 23, 0));
    s.clockIn(QStringLiteral("1001"), at(2026, 3, 2, 8, 0));
    s.clockIn(QStringLiteral("1002"), at(2026, 3, 2, 18, 0));
    s.clockIn(QStringLiteral("1003"), at(2026, 3, 2, 8, 0), QStringLiteral("TRUE"));
    s.clockIn(QStringLiteral("1007"), at(2026, 3, 2, 9, 0));
    const intake::ClockOutRun run = s.job().ClockOutAt(at(2026, 3, 2, 23, 0));

    ASSERT_EQ(run.outcomes.size(), 3u);
    for (const ClockOutOutcome& o : run.outcomes)
        EXPECT_EQ(o.kind, ClockOutOutcome::Kind::ClockedOut) << o.staffNo.toStdString() << o.error.toStdString();
    EXPECT_EQ(s.hoursOf(QStringLiteral("1001")).join(u'|').contains(QStringLiteral("-17:00")), true)
        << s.hoursOf(QStringLiteral("1001")).join(u'|').toStdString();
    EXPECT_TRUE(s.hoursOf(QStringLiteral("1001")).join(u'|').contains(QStringLiteral("Automatic Clock Out")));
    EXPECT_TRUE(s.hoursOf(QStringLiteral("1002")).join(u'|').contains(QStringLiteral("18:00-23:00 300")))
        << s.hoursOf(QStringLiteral("1002")).join(u'|').toStdString();
    EXPECT_TRUE(s.hoursOf(QStringLiteral("1003")).isEmpty());
    EXPECT_EQ(s.presences(QStringLiteral("EMP1")), 1); // 1003 stays in
    EXPECT_EQ(s.presences(QStringLiteral("EMP2")), 0);
    EXPECT_EQ(s.inOut(QStringLiteral("1001")), 0);
    EXPECT_EQ(s.autoOut(day(2026, 3, 2), 0), QStringLiteral("0203202617001001\r\n0203202623001002\r\n"));
    EXPECT_EQ(s.autoOut(day(2026, 3, 2), 1), QStringLiteral("0203202617001007\r\n"));
    EXPECT_TRUE(s.logged(QStringLiteral("Auto Signout Started.02/03/2026 23:00:00")));
    EXPECT_TRUE(s.logged(QStringLiteral("1001 - EMP1")));
    EXPECT_TRUE(s.logged(QStringLiteral("Signout ready for 1001 at 020320261700")));
    EXPECT_TRUE(s.logged(QStringLiteral("Auto Signout Ended. 02/03/2026 23:00:00")));
    EXPECT_FALSE(s.logged(QStringLiteral("1003 - EMP1")));
}

// Ends of the template: an IN the day before an early "At" run ends on the
// IN's day; a company holiday expects nothing, so the "At" time is used.
TEST(AutoClockOut, AtRunEndsOnTheInDay)
{
    const struct {
        DateTime in;
        DateTime at;
        const char* expected;
    } cases[] = {
        {at(2026, 3, 2, 8, 0), at(2026, 3, 3, 1, 0), "02/03/2026 08:00-17:00 540 Automatic Clock Out"},
        {at(2025, 12, 25, 8, 0), at(2025, 12, 25, 23, 0), "25/12/2025 08:00-23:00 900 Automatic Clock Out"},
    };
    for (const auto& c : cases) {
        ClockOutSite s;
        s.clock.set(c.at);
        s.clockIn(QStringLiteral("1001"), c.in);
        s.job().ClockOutAt(c.at);
        const QStringList rows = s.hoursOf(QStringLiteral("1001"));
        EXPECT_TRUE(rows.join(u'|').contains(QString::fromLatin1(c.expected))) << rows.join(u'|').toStdString();
        EXPECT_EQ(s.presences(QStringLiteral("EMP1")), 0);
    }
}

// One run over presences of several days: each gets the end of its own
// template, weekday and date (a Thursday that is a company holiday and one
// that is not), and an employee without a template row takes the site's
// default and is reported, as a booking reports it.
TEST(AutoClockOut, AtRunListsEachPresenceWithItsOwnEnd)
{
    ClockOutSite s;
    const DateTime runAt = at(2025, 12, 25, 23, 0);
    s.clock.set(runAt);
    s.clockIn(QStringLiteral("1001"), at(2025, 12, 25, 8, 0)); // Christmas: no end expected
    s.clockIn(QStringLiteral("1002"), at(2025, 12, 18, 8, 0)); // a week earlier
    s.clockIn(QStringLiteral("1003"), at(2025, 12, 22, 8, 0));
    s.clockIn(QStringLiteral("1007"), at(2025, 12, 20, 8, 0)); // a Saturday: no template row
    s.onDatabase(QStringLiteral("EMP1"));
    s.exec(db::connection::Employee, QStringLiteral("delete from TWEEKTPL where STAFFNO = '1003'"));

    std::map<QString, QString> planned;
    for (const intake::ClockOutCandidate& c : s.job().openPresences(runAt, 24))
        planned[c.staffNo] = c.clockOutAt.toDateTimeMinutesText();
    const std::map<QString, QString> expected{{QStringLiteral("1001"), QStringLiteral("25/12/2025 23:00")},
                                              {QStringLiteral("1002"), QStringLiteral("18/12/2025 17:00")},
                                              {QStringLiteral("1003"), QStringLiteral("22/12/2025 17:00")},
                                              {QStringLiteral("1007"), QStringLiteral("25/12/2025 23:00")}};
    EXPECT_EQ(planned, expected);
    EXPECT_TRUE(s.logged(QStringLiteral("employee no: 1003 has no template.")));
    EXPECT_FALSE(s.logged(QStringLiteral("employee no: 1001 has no template.")));
}

// "After" 12 hours: yesterday's 20:00 is clocked out now; a presence three
// days old is discarded with its audit records and no hours; the synch list
// is processed afterwards.
TEST(AutoClockOut, AfterRun)
{
    ClockOutSite s;
    s.clock.set(at(2026, 3, 4, 8, 0));
    s.clockIn(QStringLiteral("1001"), at(2026, 3, 3, 20, 0));
    s.clockIn(QStringLiteral("1002"), at(2026, 3, 1, 9, 0));
    s.exec(db::connection::Employee,
           QStringLiteral("insert into TEMPIN (STAFFNO, IKEY, AIN, ALOCATION, AFIRSTIN) values (?, ?, ?, ?, ?)"),
           {QStringLiteral("1002"), 9002, QStringLiteral("01/03/2026 09:00"), QStringLiteral("Front Door"),
            QStringLiteral("01/03/2026 09:00")});
    s.clockIn(QStringLiteral("1004"), at(2026, 3, 3, 20, 30)); // not 12 hours yet
    const intake::ClockOutRun run = s.job().ClockOutAfter(12);

    ASSERT_EQ(run.outcomes.size(), 2u);
    EXPECT_TRUE(s.hoursOf(QStringLiteral("1001")).join(u'|').contains(QStringLiteral("-08:00")))
        << s.hoursOf(QStringLiteral("1001")).join(u'|').toStdString();
    EXPECT_TRUE(s.hoursOf(QStringLiteral("1002")).isEmpty());
    EXPECT_TRUE(s.logged(QStringLiteral("Old clock out for 1002 Event was discarded")));
    EXPECT_TRUE(s.logged(QStringLiteral("Signout for 1001 at 040320260800")));
    EXPECT_EQ(s.presences(QStringLiteral("EMP1")), 1); // 1004
    EXPECT_EQ(s.inOut(QStringLiteral("1002")), 0);
    EXPECT_EQ(s.synchRuns, 1);
    // The location row's change is audited like any other (the presence table is not).
    bool locationAudited = false;
    for (const QString& record : s.auditRecords())
        locationAudited |= record.startsWith(QStringLiteral("RM,")) && record.contains(QStringLiteral("qryEmpIn,STAFFNO,1002")) &&
                           record.contains(QStringLiteral("ALOCATION,Front Door,OUT"));
    EXPECT_TRUE(locationAudited) << s.auditRecords().join(u'\n').toStdString();
    EXPECT_EQ(s.autoOut(day(2026, 3, 4), 0), QStringLiteral("0403202608001001\r\n"));
}

// The operator's check lists the presences and asks; No changes nothing.
TEST(AutoClockOut, CheckAskedAndAnsweredNo)
{
    for (const bool yes : {false, true}) {
        ClockOutSite s;
        s.operatorInterface.answer = yes;
        s.clock.set(at(2026, 3, 2, 23, 30));
        s.clockIn(QStringLiteral("1001"), at(2026, 3, 2, 8, 0));
        intake::AutoClockOut job = s.job();
        EXPECT_EQ(job.CheckAutoClockout(at(2026, 3, 2, 23, 0)), yes);
        EXPECT_EQ(s.operatorInterface.asked,
                  QStringList{QStringLiteral("Tolvex Data Centre|Do you wish to clock everyone out on the list?")});
        EXPECT_TRUE(s.logged(QStringLiteral("1001 EMP1")));
        EXPECT_TRUE(s.messages.text().contains(QStringLiteral("DBPATH=")));
        EXPECT_EQ(job.lastRunLabel.startsWith(QStringLiteral("Clock Everyone out was last run on : 02/03/2026 23:30")), true);
        EXPECT_EQ(s.presences(QStringLiteral("EMP1")), yes ? 0 : 1);
        EXPECT_EQ(s.hoursOf(QStringLiteral("1001")).isEmpty(), !yes);
    }
}

} // namespace
} // namespace pendrel::testing
