// Absences: the day windows of a request and the events of a day (rules
// without a database), and the job on the demo site: a request is booked
// once and removed, all its days or none; a request waits without a link
// database or under a client's lock; the menu's run is refused beside an
// exclusive unit job.

#include "engine/Absences.h"
#include "engine/ClockingSite.h"

#include "db/EmployeeDatabases.h"
#include "db/RecordLocks.h"
#include "db/UnitOfWork.h"

#include <gtest/gtest.h>

namespace pendrel::testing {
namespace {

// Builds a time of day for the template rows; the optional from fromTime is dereferenced
// unchecked, so only valid hours and minutes may be passed.
DateTime time(int hour, int minute) { return *DateTime::fromTime(hour, minute); }

// Builds a paid holiday request for the site's employee under key 5. The reason and the stretch
// flag are passed as text so that cases can try other spellings: "true" against "TRUE", or the
// "WORKED NO HOURS" reason in capitals.
db::AbsenceRequest request(DateTime start, DateTime end, const char* reason = "Holiday", const char* stretch = "FALSE")
{
    db::AbsenceRequest r;
    r.staffNo = ClockingSite::Employee;
    r.key = 5;
    r.start = start;
    r.end = end;
    r.paid = QStringLiteral("TRUE");
    r.holiday = QStringLiteral("TRUE");
    r.reason = QString::fromLatin1(reason);
    r.event = QStringLiteral("Holiday");
    r.stretch = QString::fromLatin1(stretch);
    return r;
}

// Renders each window as "date start-end", adding " first" or " last" for the stretch marks. An
// end whose days() is 1.0 is written "24:00", which is how the expected texts show the end of the
// day.
QString windowsText(const std::vector<engine::AbsenceDayWindow>& days)
{
    QStringList out;
    for (const auto& d : days)
        out << QStringLiteral("%1 %2-%3%4%5")
                   .arg(d.date.toDateText(), d.start.toTimeText(), d.end.days() == 1.0 ? QStringLiteral("24:00") : d.end.toTimeText(),
                        d.firstStretch ? QStringLiteral(" first") : QString(), d.lastStretch ? QStringLiteral(" last") : QString());
    // No windows give an empty string, which is what the case that books nothing expects.
    return out.join(QStringLiteral(", "));
}

// 09/03/2026 is a Monday.
TEST(AbsenceRules, DayWindows)
{
    // The first case ends on Wednesday at 00:00 and gives only two windows: Monday 13:00-24:00 and
    // all of Tuesday. Stretching marks only the first and last windows. "Worked no hours" widens
    // each day to 00:00-24:00 and drops the marks even though stretch is "TRUE".
    const struct {
        const char* name;
        db::AbsenceRequest request;
        const char* days;
    } cases[] = {
        {"Monday 13:00 to Wednesday 00:00: Wednesday untouched",
         request(at(2026, 3, 9, 13, 0), at(2026, 3, 11, 0, 0)), "09/03/2026 13:00-24:00, 10/03/2026 00:00-24:00"},
        {"a part of one day", request(at(2026, 3, 9, 10, 0), at(2026, 3, 9, 12, 0)), "09/03/2026 10:00-12:00"},
        {"stretching marks the first and the last day",
         request(at(2026, 3, 9, 8, 0), at(2026, 3, 10, 18, 0), "Holiday", "true"),
         "09/03/2026 08:00-24:00 first, 10/03/2026 00:00-18:00 last"},
        {"\"Worked no hours\": whole days, never stretched",
         request(at(2026, 3, 9, 10, 0), at(2026, 3, 10, 12, 0), "WORKED NO HOURS", "TRUE"),
         "09/03/2026 00:00-24:00, 10/03/2026 00:00-24:00"},
        {"an end before the start books nothing", request(at(2026, 3, 10, 8, 0), at(2026, 3, 9, 8, 0)), ""},
    };
    // Each request goes through AbsenceDays and the text is compared; the case name is streamed so
    // a failing row can be identified.
    for (const auto& c : cases)
        EXPECT_EQ(windowsText(engine::AbsenceDays(c.request)), QString::fromLatin1(c.days)) << c.name;
}

// Builds a template row with its flags as text. The pay code is always "TPL", so a case can tell
// whether the employee's pay code replaced it.
db::DayTemplateEvent templateEvent(DateTime start, DateTime end, const char* event, const char* paid, const char* isBreak)
{
    db::DayTemplateEvent t;
    t.start = start;
    t.end = end;
    t.event = QString::fromLatin1(event);
    t.paid = QString::fromLatin1(paid);
    t.breakFlag = QString::fromLatin1(isBreak);
    t.payCode = QStringLiteral("TPL");
    return t;
}

// Writes each event as "start-end minutes event paid break payCode". A pay code with no value
// shows as "-". A trailing empty field, as in "08:00-09:00 60 Holiday TRUE False ", therefore
// means the event holds an empty pay code, not a missing one.
QString eventsText(const std::vector<db::HoursEvent>& events)
{
    QStringList out;
    for (const db::HoursEvent& e : events)
        out << QStringLiteral("%1-%2 %3 %4 %5 %6 %7")
                   .arg(e.start.toTimeText(), e.end.days() == 1.0 ? QStringLiteral("24:00") : e.end.toTimeText())
                   .arg(e.minutes)
                   .arg(e.event, e.paid, e.breakFlag, e.payCode.value_or(QStringLiteral("-")));
    return out.join(QStringLiteral(", "));
}

TEST(AbsenceRules, DayEvents)
{
    // Monday of the template: work, an unpaid lunch, work.
    const std::vector<db::DayTemplateEvent> monday{
        templateEvent(time(9, 0), time(12, 30), "Work", "TRUE", "FALSE"),
        templateEvent(time(12, 30), time(13, 0), "Lunch", "FALSE", "TRUE"),
        templateEvent(time(13, 0), time(17, 0), "Work", "True", "FALSE"),
    };
    // `none` sets no pay code, so the booked events keep the template's TPL. `known` carries MOP,
    // which then replaces TPL on every event of the day.
    const engine::EmployeeCodes none;
    engine::EmployeeCodes known;
    known.payCode = QStringLiteral("MOP");
    const DateTime d = day(2026, 3, 9);
    // One whole day as a time, used as the 24:00 end of a window.
    const DateTime midnight = DateTime::fromDays(1.0);
    db::AbsenceRequest unpaid = request(d, d);
    unpaid.paid = QStringLiteral("FALSE");
    // An empty event name makes the booked rows keep the template's names (Work, Lunch) instead of
    // "Holiday".
    db::AbsenceRequest unnamed = request(d, d);
    unnamed.event.clear();
    // The lunch keeps its own paid and break flags in every case, whatever the request says. The
    // stretch cases add one more event after the template ones. It fills the gap from the window's
    // start to the first template event (08:00-09:00), or from the last template event to the
    // window's end (17:00-18:00). On a day with no template events, a window stretched at both
    // ends is booked whole, and an unstretched one gives nothing.
    const struct {
        const char* name;
        std::vector<db::DayTemplateEvent> templateEvents;
        engine::AbsenceDayWindow window;
        db::AbsenceRequest request;
        engine::EmployeeCodes codes;
        const char* events;
    } cases[] = {
        {"the afternoon of the window only", monday, {d, time(13, 0), midnight}, request(d, d), none,
         "13:00-17:00 240 Holiday TRUE FALSE TPL"},
        {"a paid absence over an unpaid lunch: the lunch stays unpaid", monday, {d, time(0, 0), midnight},
         request(d, d), known,
         "09:00-12:30 210 Holiday TRUE FALSE MOP, 12:30-13:00 30 Holiday FALSE TRUE MOP, 13:00-17:00 240 Holiday TRUE FALSE MOP"},
        {"an unpaid absence leaves the work unpaid", monday, {d, time(0, 0), midnight}, unpaid, none,
         "09:00-12:30 210 Holiday FALSE FALSE TPL, 12:30-13:00 30 Holiday FALSE TRUE TPL, 13:00-17:00 240 Holiday FALSE FALSE TPL"},
        {"events are clipped to the window; no name keeps the template's", monday, {d, time(12, 0), time(16, 0)},
         unnamed, none, "12:00-12:30 30 Work TRUE FALSE TPL, 12:30-13:00 30 Lunch FALSE TRUE TPL, 13:00-16:00 180 Work TRUE FALSE TPL"},
        {"first day stretched back to the window's start", monday, {d, time(8, 0), midnight, true, false},
         request(d, d), none,
         "09:00-12:30 210 Holiday TRUE FALSE TPL, 12:30-13:00 30 Holiday FALSE TRUE TPL, 13:00-17:00 240 Holiday TRUE FALSE TPL, "
         "08:00-09:00 60 Holiday TRUE False "},
        {"last day stretched on to the window's end", monday, {d, time(0, 0), time(18, 0), false, true},
         request(d, d), known,
         "09:00-12:30 210 Holiday TRUE FALSE MOP, 12:30-13:00 30 Holiday FALSE TRUE MOP, 13:00-17:00 240 Holiday TRUE FALSE MOP, "
         "17:00-18:00 60 Holiday TRUE False MOP"},
        {"a one-day absence on a day without template events covers its window", {}, {d, time(10, 0), time(14, 0), true, true},
         request(d, d), none, "10:00-14:00 240 Holiday TRUE False "},
        {"not stretched: a day without template events books nothing", {}, {d, time(10, 0), time(14, 0)}, request(d, d),
         none, ""},
    };
    // Runs each case through AbsenceDayEvents and compares the rendered text.
    for (const auto& c : cases)
        EXPECT_EQ(eventsText(engine::AbsenceDayEvents(c.templateEvents, c.window, c.request, c.codes)),
                  QString::fromLatin1(c.events))
            << c.name;
}

// The demo site with one requested absence of employee 1001.
class AbsenceSite : public ClockingSite {
public:
    // Empties HolUpd so that only the test's requests exist. It then opens EMP1 and deletes its
    // TEMPHRS rows from 9 up to, but not including, 16 March 2026, so that rows left by earlier
    // tests do not show up in eventsOn. A failed open is recorded as a test failure, but the
    // constructor carries on.
    AbsenceSite()
    {
        exec(db::connection::GlobalWork, QStringLiteral("delete from HolUpd"));
        if (!db::OpenEmployeeDatabase(modules, QStringLiteral("EMP1")))
            ADD_FAILURE() << "cannot open EMP1";
        exec(db::connection::Employee, QStringLiteral("delete from TEMPHRS where DEVENT >= ? and DEVENT < ?"),
             {sql(day(2026, 3, 9)), sql(day(2026, 3, 16))});
    }
    // Inserts one HolUpd row for a paid, unstretched holiday. The key defaults to 7; tests that
    // need several requests pass their own keys.
    void requestAbsence(const QString& staffNo, DateTime start, DateTime end, int key = 7)
    {
        exec(db::connection::GlobalWork,
             QStringLiteral("insert into HolUpd (STAFFNO, IKEY, DSTART, DEND, APAID, AHOLIDAY, AREASON, AEVENT, LSTRETCH) "
                            "values (?, ?, ?, ?, 'TRUE', 'TRUE', 'Holiday', 'Holiday', 'FALSE')"),
             {staffNo, key, sql(start), sql(end)});
    }
    // Counts the requests still waiting; the job removes a request once it is booked.
    int requests() { return scalar(db::connection::GlobalWork, QStringLiteral("select count(*) from HolUpd")).toInt(); }
    // The absence events of a date as "hh:nn-hh:nn" texts.
    QStringList eventsOn(DateTime date)
    {
        // Opens EMP1 first so the rows are read from that employee database.
        db::OpenEmployeeDatabase(modules, QStringLiteral("EMP1"));
        QStringList out;
        // The date is written as yyyy-mm-dd into a filter that also keeps only Holiday rows, so
        // other events on the same day are not counted.
        for (const HoursRow& row : hours(QStringLiteral("and DEVENT = '%1' and AEVENT = 'Holiday'")
                                             .arg(date.format(u"yyyy-mm-dd"))))
            out << row.start + u'-' + row.end;
        return out;
    }
    // Runs the job on the site's context and returns one outcome per request it handled.
    std::vector<engine::AbsenceOutcome> run() { return engine::RunAbsenceJob(context); }
};

// Monday 13:00 to Wednesday 00:00: Monday afternoon and Tuesday are
// booked and queued, the request removed; a second run adds nothing.
TEST(AbsenceJob, BooksTheDaysOnceAndRemovesTheRequest)
{
    AbsenceSite s;
    // The request runs from Monday 13:00 to Wednesday 00:00. Monday gets only the template's
    // 13:00-17:00 event and Tuesday all three template events. Wednesday gets nothing, because the
    // end at 00:00 gives it no window.
    s.requestAbsence(ClockingSite::Employee, at(2026, 3, 9, 13, 0), at(2026, 3, 11, 0, 0));
    const std::vector<engine::AbsenceOutcome> first = s.run();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].kind, engine::AbsenceOutcome::Kind::Booked) << first[0].detail.toStdString();
    EXPECT_EQ(first[0].days, 2);
    EXPECT_EQ(s.eventsOn(day(2026, 3, 9)).join(u' '), QStringLiteral("13:00-17:00"));
    EXPECT_EQ(s.eventsOn(day(2026, 3, 10)).join(u' '), QStringLiteral("09:00-12:30 12:30-13:00 13:00-17:00"));
    EXPECT_TRUE(s.eventsOn(day(2026, 3, 11)).isEmpty());
    // One synch row is queued for each booked day.
    EXPECT_EQ(s.synchList.rowCount(), 2);
    EXPECT_EQ(s.requests(), 0);
    EXPECT_TRUE(s.messages.lines().contains(QStringLiteral("Adding Holiday hours for 1001 on 09/03/2026")));
    EXPECT_TRUE(s.auditRecords().join(u'\n').contains(QStringLiteral("HolUpd"), Qt::CaseInsensitive));
    // The request has been removed, so a second run has nothing to handle and books no extra
    // Tuesday rows.
    EXPECT_TRUE(s.run().empty());
    EXPECT_EQ(s.eventsOn(day(2026, 3, 10)).size(), 3);
}

// A run that stopped after deleting a booked request but before forgetting
// its mark left the mark behind: the start-up forgets it, and keeps the mark
// of a request still waiting to be deleted.
TEST(AbsenceJob, StrayMarksOfDeletedRequestsAreForgotten)
{
    AbsenceSite s;
    s.requestAbsence(ClockingSite::Employee, at(2026, 3, 9, 13, 0), at(2026, 3, 10, 0, 0));
    db::AbsenceRepository repository(s.modules);
    const std::vector<db::AbsenceRequest> requests = repository.requests();
    ASSERT_EQ(requests.size(), 1u);
    // The mark the job itself derives for this request. The stray mark matches no request in
    // HolUpd.
    const QString live = db::AbsenceRepository::markOf(requests[0]);
    const QString stray = QStringLiteral("holupd:1001:3:02/03/2026 00:00:00:03/03/2026 00:00:00");
    {
        // Both marks are committed together on the Employee connection, as a booking run would
        // leave them.
        db::UnitOfWork unit(s.modules, db::connection::Employee);
        repository.markBooked(unit, live, ClockingSite::Employee);
        repository.markBooked(unit, stray, ClockingSite::Employee);
        unit.commit();
    }
    // Only the stray mark is forgotten, so the count is 1 and the live mark stays.
    EXPECT_EQ(engine::ForgetStrayAbsenceMarks(s.modules), 1);
    db::OpenEmployeeDatabase(s.modules, QStringLiteral("EMP1"));
    EXPECT_EQ(repository.marks(), QStringList{live});
    // The booked request is then deleted without booking again, and its mark goes.
    const std::vector<engine::AbsenceOutcome> outcomes = s.run();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].kind, engine::AbsenceOutcome::Kind::AlreadyBooked);
    EXPECT_EQ(s.requests(), 0);
    db::OpenEmployeeDatabase(s.modules, QStringLiteral("EMP1"));
    EXPECT_TRUE(repository.marks().isEmpty());
}

// A failure on the second of three days writes none of them and keeps the
// request; the next run books each day once. A request whose days were
// committed but which was not yet removed is removed without booking again.
TEST(AbsenceJob, AllDaysOrNone)
{
    AbsenceSite s;
    // The exception and trigger make every TEMPHRS insert dated 10 March fail, so the second of
    // the three days fails.
    s.exec(db::connection::Employee, QStringLiteral("create exception ABSENCE_TEST_FAULT 'day two fails'"));
    s.exec(db::connection::Employee,
           QStringLiteral("create trigger ABSENCE_TEST_DAY2 for TEMPHRS before insert as begin "
                          "if (new.DEVENT = '2026-03-10') then exception ABSENCE_TEST_FAULT; end"));
    // Monday 00:00 to Thursday 00:00 gives three whole days: 9, 10 and 11 March.
    s.requestAbsence(ClockingSite::Employee, at(2026, 3, 9, 0, 0), at(2026, 3, 12, 0, 0));
    std::vector<engine::AbsenceOutcome> run = s.run();
    ASSERT_EQ(run.size(), 1u);
    EXPECT_EQ(run[0].kind, engine::AbsenceOutcome::Kind::Failed);
    EXPECT_TRUE(s.messages.lines().contains(QStringLiteral("Error in ClockingtoTable,1001")));
    // Monday was handled before the failing Tuesday, yet it has no rows: the days are written
    // together or not at all.
    EXPECT_TRUE(s.eventsOn(day(2026, 3, 9)).isEmpty());
    EXPECT_EQ(s.requests(), 1);
    EXPECT_EQ(s.synchList.rowCount(), 0);

    // With the fault removed, the kept request books each day once. Three rows per day, not more,
    // shows the failed run left nothing behind.
    s.exec(db::connection::Employee, QStringLiteral("drop trigger ABSENCE_TEST_DAY2"));
    s.exec(db::connection::Employee, QStringLiteral("drop exception ABSENCE_TEST_FAULT"));
    run = s.run();
    ASSERT_EQ(run.size(), 1u);
    EXPECT_EQ(run[0].kind, engine::AbsenceOutcome::Kind::Booked) << run[0].detail.toStdString();
    for (int d : {9, 10, 11})
        EXPECT_EQ(s.eventsOn(day(2026, 3, d)).size(), 3) << d;
    EXPECT_EQ(s.requests(), 0);

    // Booked, then stopped before the request went.
    const DateTime friday = day(2026, 3, 13);
    s.requestAbsence(ClockingSite::Employee, friday, friday.addDays(1), 8);
    db::OpenEmployeeDatabase(s.modules, QStringLiteral("EMP1"));
    // AddAbsence books the Friday request directly under the same key 8, standing in for a run
    // that stopped before the request was removed.
    db::AbsenceRequest booked = request(friday, friday.addDays(1));
    booked.key = 8;
    EXPECT_EQ(engine::AddAbsence(s.context, booked).kind, engine::AbsenceOutcome::Kind::Booked);
    run = s.run();
    ASSERT_EQ(run.size(), 1u);
    EXPECT_EQ(run[0].kind, engine::AbsenceOutcome::Kind::AlreadyBooked);
    EXPECT_EQ(s.eventsOn(friday).size(), 3);
    EXPECT_EQ(s.requests(), 0);
    // No mark with the holupd: prefix is left once the request is gone.
    EXPECT_EQ(s.employeeValue(QStringLiteral("select count(*) from INTAKE_BOOKED where SOURCE starting with 'holupd:'")).toInt(), 0);
}

// Several requests in one run, a kept one among them: each booked request
// (and the one booked by an earlier, stopped run) is removed, and only it;
// the kept one is booked by the next run, the others not again.
TEST(AbsenceJob, EachRunRemovesExactlyTheRequestsItBooked)
{
    AbsenceSite s;
    const DateTime monday = day(2026, 3, 9);
    // Each staff number doubles as the request key, so every request has a different mark.
    for (const char* staffNo : {"1001", "1002", "1003", "1004", "1005"})
        s.requestAbsence(QString::fromLatin1(staffNo), monday, monday.addDays(1), QString::fromLatin1(staffNo).toInt());
    // 1002's week is held by a client; 1004 was booked by a run stopped before the removal.
    s.exec(db::connection::Employee, QStringLiteral("insert into TLOCK values (?, ?, ?)"),
           {db::WorkWeekLock, QStringLiteral("1002"), QStringLiteral("clerk")});
    db::AbsenceRequest stopped = request(monday, monday.addDays(1));
    stopped.staffNo = QStringLiteral("1004");
    stopped.key = 1004;
    // 1004 is booked ahead of the run, like a run that stopped before removing its request.
    ASSERT_EQ(engine::AddAbsence(s.context, stopped).kind, engine::AbsenceOutcome::Kind::Booked);

    // Counts the Holiday rows an employee has on the Monday.
    const auto holidayRows = [&](const char* staffNo) {
        return s.employeeValue(QStringLiteral("select count(*) from TEMPHRS where STAFFNO = ? and DEVENT = ? and AEVENT = 'Holiday'"),
                               {QString::fromLatin1(staffNo), sql(monday)})
            .toInt();
    };
    // Lists the staff numbers still waiting in HolUpd; each value is trimmed so that padded values
    // compare as plain numbers.
    const auto left = [&] {
        QStringList staff;
        QSqlQuery query(s.database(db::connection::GlobalWork));
        query.exec(QStringLiteral("select STAFFNO from HolUpd order by STAFFNO"));
        while (query.next())
            staff << query.value(0).toString().trimmed();
        return staff.join(u' ');
    };
    using Kind = engine::AbsenceOutcome::Kind;
    std::vector<engine::AbsenceOutcome> run = s.run();
    ASSERT_EQ(run.size(), 5u);
    // The outcomes follow staff-number order: only the locked 1002 waits, and 1004 is removed
    // without booking again.
    const Kind expected[] = {Kind::Booked, Kind::Locked, Kind::Booked, Kind::AlreadyBooked, Kind::Booked};
    for (size_t i = 0; i < run.size(); ++i)
        EXPECT_EQ(run[i].kind, expected[i]) << run[i].request.staffNo.toStdString() << ' ' << run[i].detail.toStdString();
    EXPECT_EQ(left(), QStringLiteral("1002"));

    // With the lock released, only 1002's request is left, so the next run books it alone.
    s.exec(db::connection::Employee, QStringLiteral("delete from TLOCK"));
    run = s.run();
    ASSERT_EQ(run.size(), 1u);
    EXPECT_EQ(run[0].kind, Kind::Booked) << run[0].detail.toStdString();
    EXPECT_EQ(left(), QString());
    // Three rows each means no employee was booked twice, including 1004.
    for (const char* staffNo : {"1001", "1002", "1003", "1004", "1005"})
        EXPECT_EQ(holidayRows(staffNo), 3) << staffNo;
    EXPECT_EQ(s.employeeValue(QStringLiteral("select count(*) from INTAKE_BOOKED where SOURCE starting with 'holupd:'")).toInt(), 0);
}

// A request that ends before it starts, or spans more than a year (a
// mistyped year), is never booked: it would book nothing and be deleted,
// or book years of days.
TEST(AbsenceRules, RequestsThatCannotBeBookedAsTheyStand)
{
    struct Case {
        const char* what;
        DateTime start;
        DateTime end;
        const char* problem; // empty: bookable
    };
    // The second case spans exactly one year and is still bookable. The problem texts give the
    // staff number and the dates, and for an end before the start they name the end before the
    // start.
    const Case cases[] = {
        {"one day", at(2026, 3, 9, 0, 0), at(2026, 3, 10, 0, 0), ""},
        {"a year to the day", at(2026, 3, 9, 0, 0), at(2027, 3, 9, 0, 0), ""},
        {"ends before it starts", at(2026, 3, 10, 0, 0), at(2026, 3, 9, 13, 0),
         "the absence of 1001 ends (09/03/2026 13:00) before it starts (10/03/2026 00:00)"},
        {"a mistyped year", at(2026, 3, 9, 0, 0), at(2062, 3, 9, 0, 0),
         "the absence of 1001 from 09/03/2026 to 09/03/2062 spans 13150 days, more than 366"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(engine::AbsenceRequestProblem(request(c.start, c.end)), QString::fromLatin1(c.problem)) << c.what;
}

// A staff number without a link database, or an employee whose week a
// client holds, keeps the request for the next run; the menu's run is
// refused while an exclusive unit job runs.
TEST(AbsenceJob, RequestsThatWait)
{
    AbsenceSite s;
    // There are three waiting cases: 9999 has no link database, 1001 is locked by the client
    // below, and 1002's request ends before it starts.
    s.requestAbsence(QStringLiteral("9999"), at(2026, 3, 9, 0, 0), at(2026, 3, 10, 0, 0));
    s.requestAbsence(ClockingSite::Employee, at(2026, 3, 9, 0, 0), at(2026, 3, 10, 0, 0));
    s.requestAbsence(QStringLiteral("1002"), at(2026, 3, 10, 0, 0), at(2026, 3, 9, 0, 0)); // ends before it starts
    s.exec(db::connection::Employee, QStringLiteral("insert into TLOCK values (?, ?, ?)"),
           {db::WorkWeekLock, ClockingSite::Employee, QStringLiteral("clerk")});
    const std::vector<engine::AbsenceOutcome> run = s.run();
    // The outcomes come in staff-number order, 1001, 1002 and then 9999, not in the order the
    // requests were inserted.
    ASSERT_EQ(run.size(), 3u);
    EXPECT_EQ(run[0].kind, engine::AbsenceOutcome::Kind::Locked);
    EXPECT_EQ(run[0].detail, QStringLiteral("clerk"));
    EXPECT_EQ(run[1].kind, engine::AbsenceOutcome::Kind::Failed);
    EXPECT_TRUE(run[1].detail.contains(QStringLiteral("ends (09/03/2026 00:00) before it starts"))) << run[1].detail.toStdString();
    EXPECT_EQ(run[2].kind, engine::AbsenceOutcome::Kind::NoDatabase);
    EXPECT_TRUE(s.messages.lines().contains(QStringLiteral("Unable to find link database for employee number 9999")));
    EXPECT_TRUE(s.messages.lines().contains(QStringLiteral("Unable to add absence of 1001 as it is locked by user clerk")));
    EXPECT_TRUE(s.eventsOn(day(2026, 3, 9)).isEmpty());
    // None of the three requests is removed, and nothing is booked for Monday.
    EXPECT_EQ(s.requests(), 3);
    s.exec(db::connection::Employee, QStringLiteral("delete from TLOCK"));

    // While the flag is true, CheckAbsences returns false, logs "Synch server already running" and
    // leaves every request in place.
    bool accessRunning = true;
    EXPECT_FALSE(engine::CheckAbsences(s.context, accessRunning));
    EXPECT_TRUE(s.messages.lines().contains(QStringLiteral("Synch server already running")));
    EXPECT_EQ(s.requests(), 3);
    accessRunning = false;
    std::vector<engine::AbsenceOutcome> done;
    // With the flag false it runs the job, leaves the flag false and hands back its outcomes.
    // 1001, now unlocked, is booked and removed; 1002 and 9999 stay.
    EXPECT_TRUE(engine::CheckAbsences(s.context, accessRunning, &done));
    EXPECT_FALSE(accessRunning);
    ASSERT_EQ(done.size(), 3u);
    EXPECT_EQ(done[0].kind, engine::AbsenceOutcome::Kind::Booked) << done[0].detail.toStdString();
    EXPECT_EQ(s.requests(), 2) << "the request that ends before it starts stays";
}

} // namespace
} // namespace pendrel::testing
