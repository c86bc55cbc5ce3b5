// The repositories the engine books through: rows read and written as
// plain values inside a unit of work, keys taken in blocks.
#include "ClockingSite.h"
#include "db/Connections.h"
#include "db/EmployeeHours.h"
#include "db/SystemKeys.h"
#include "db/UnitOfWork.h"

#include <QSet>
#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::testing;

// The loop runs twice, rolling back on the first pass and committing on the second, and builds a
// new keys object, unit and repository each pass. The repository is built on the unit's
// statements, so its reads see the rows staged inside the open transaction. The count read after
// the unit ends rises by one only on the committed pass.
TEST(EmployeeHoursRepository, PresenceAndLocationRowsGoWithTheirUnitOfWork)
{
    ClockingSite site;
    const auto presences = [&] {
        return site.employeeValue(QStringLiteral("select count(*) from TEMPCLK where STAFFNO = ?"), {site.Employee}).toInt();
    };
    const int before = presences();
    for (const bool commit : {false, true}) {
        db::SystemKeys keys(site.modules);
        db::UnitOfWork unit(site.modules, db::connection::Employee);
        db::EmployeeHours hours(site.modules, keys, unit.statements());
        db::Presence in{0, site.Employee, at(2024, 3, 5, 8, 0), QStringLiteral("FALSE"), QStringLiteral("Gate")};
        hours.insertPresence(in);
        db::Location where{0, site.Employee, QStringLiteral("Ann Example"), QStringLiteral("05/03/2024 08:00"),
                           QStringLiteral("Gate"), QStringLiteral("05/03/2024 08:00")};
        hours.insertLocation(where);
        hours.apply(unit);
        ASSERT_EQ(hours.presences(site.Employee).size(), size_t(before + 1)) << "read back inside the transaction";
        EXPECT_EQ(hours.location(site.Employee)->in, QStringLiteral("05/03/2024 08:00"));
        if (commit)
            unit.commit();
        else
            unit.rollback();
        EXPECT_EQ(presences(), before + (commit ? 1 : 0));
    }
    db::SystemKeys keys(site.modules);
    db::EmployeeHours hours(site.modules, keys);
    // A repository without a unit of work reads the committed presence, even through a lower-cased
    // staff number.
    const std::vector<db::Presence> open = hours.presences(site.Employee.toLower());
    ASSERT_FALSE(open.empty()) << "staff numbers are compared upper-cased";
    EXPECT_EQ(open.back().in, at(2024, 3, 5, 8, 0));
    EXPECT_EQ(open.back().area.value_or(QString()), QStringLiteral("Gate"));
    EXPECT_GT(site.audited("RI", "qryEmpIn").size(), 0) << "location rows are audited";
}

// The afternoon is booked before the morning, yet dayEvents returns them by start time. The week
// is addressed by Monday with a lower-case day name. Only Tuesday has a last end, 17:00, and its
// day row holds 480 actual minutes, two 240-minute bookings.
TEST(EmployeeHoursRepository, ReadsTheDaysEventsInTheirOrderAndTheDaysLastEnd)
{
    ClockingSite site;
    site.book(at(2024, 3, 5, 13, 0), at(2024, 3, 5, 17, 0));
    site.book(at(2024, 3, 5, 8, 0), at(2024, 3, 5, 12, 0));
    db::SystemKeys keys(site.modules);
    db::EmployeeHours hours(site.modules, keys);
    const std::vector<db::HoursEvent> events = hours.dayEvents(site.Employee, Monday, QStringLiteral("tuesday"));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].start, hhnn(8, 0));
    EXPECT_EQ(events[1].start, hhnn(13, 0));
    EXPECT_EQ(events[1].minutes, 240);
    EXPECT_EQ(events[1].payCode.value_or(QString()), QStringLiteral("MOP"));
    EXPECT_EQ(hours.lastEndOfDay(site.Employee, Tuesday).value_or(DateTime()), hhnn(17, 0));
    EXPECT_FALSE(hours.lastEndOfDay(site.Employee, Monday).has_value());
    const db::EmployeeWeekRows week = hours.week(site.Employee, Monday);
    ASSERT_TRUE(week.work.has_value());
    ASSERT_EQ(week.days.size(), 7u);
    EXPECT_EQ(week.days[1].actualHours, 480);
    // A field setting that is no plain column name reads the default column;
    // the message log names the refused value once per run.
    const db::MasterFields plain = hours.master(site.Employee, QStringLiteral("Department"), QStringLiteral("jobtitle"));
    EXPECT_EQ(plain.department, QStringLiteral("Production"));
    EXPECT_EQ(plain.payDescription, QStringLiteral("Machine Operator"));
    // Two runs of the same refused settings must still give one message line each, since each
    // refused value is reported once.
    for (int run = 0; run < 2; ++run) {
        const db::MasterFields fallen =
            hours.master(site.Employee, QStringLiteral("Department; drop table MASTER"), QStringLiteral("job title"));
        EXPECT_EQ(fallen.department, plain.department);
        EXPECT_EQ(fallen.payDescription, plain.payDescription);
    }
    EXPECT_EQ(site.messages.lines().filter(QStringLiteral("global.ini [Kelvra]")),
              (QStringList{QStringLiteral("global.ini [Kelvra] Fieldname \"Department; drop table MASTER\" is not a "
                                          "column name of master (letters, digits and _ only); the column Department is used"),
                           QStringLiteral("global.ini [Kelvra] paycode \"job title\" is not a column name of master "
                                          "(letters, digits and _ only); the column jobtitle is used")}));
}

// Keys from next() must rise strictly. Every seventh pass (i = 0, 7, ..., 98, which is 15 passes)
// another key is taken directly from the modules. The set then holds 100 + 15 distinct keys only
// if no key was handed out twice.
TEST(SystemKeys, BlocksOfKeysNeverMeetTheKeysOthersTake)
{
    ClockingSite site;
    db::SystemKeys keys(site.modules);
    QSet<int> seen;
    int previous = 0;
    for (int i = 0; i < 100; ++i) {
        const int key = keys.next();
        EXPECT_GT(key, previous);
        previous = key;
        seen.insert(key);
        if (i % 7 == 0)
            seen.insert(site.modules.NextSystemNumber()); // another program's key meanwhile
    }
    EXPECT_EQ(seen.size(), 100 + 15) << "no key was given twice";
}

TEST(EmployeeHoursRepository, ADayRowUpdatedInTheBookingThatCreatedItsWeekKeepsItsKey)
{
    // The night shift creates the week and updates two of its day rows in
    // the same booking, where the engine knows those rows by their date only.
    ClockingSite site;
    // The shift runs from Monday 22:00 to Tuesday 06:00, so the booking creates the week and
    // touches two of its day rows.
    site.book(at(2024, 3, 4, 22, 0), at(2024, 3, 5, 6, 0));
    // The condition is placed into count(%1), so the same query counts either all rows or distinct
    // keys for the week.
    const auto count = [&](const QString& condition) {
        return site.employeeValue(QStringLiteral("select count(%1) from TTPLWEEK where STAFFNO = ? and DWEEKDATE = ?")
                                      .arg(condition),
                                  {site.Employee, Monday.toQDateTime()})
            .toInt();
    };
    EXPECT_EQ(count(QStringLiteral("*")), 7);
    EXPECT_EQ(count(QStringLiteral("distinct IKEY")), 7) << "each day row has its own key";
    EXPECT_EQ(site.employeeValue(QStringLiteral("select count(*) from TTPLWEEK where IKEY = 0 or IKEY is null")).toInt(), 0);
    // Tuesday's 360 actual minutes are the part of the shift from midnight to 06:00.
    EXPECT_EQ(site.employeeValue(QStringLiteral("select IACTUALHOURS from TTPLWEEK where STAFFNO = ? and DDAYOFWEEK = ?"),
                                 {site.Employee, Tuesday.toQDateTime()})
                  .toInt(),
              360);
}

// The events of three weeks read by one query are those the day queries give,
// week by week and weekday by weekday; a change staged on one of them is
// written as one staged through the day query would be.
TEST(EmployeeHoursRepository, ReadsTheEventsOfSeveralWeeksAsTheDayQueriesDo)
{
    // The bookings cover the week before, the week of Monday (including its Sunday) and the week
    // after. The one on the 19th falls past the 21 days read, which leaves 5 events.
    ClockingSite site;
    site.book(at(2024, 2, 28, 8, 0), at(2024, 2, 28, 12, 0)); // the week before
    site.book(at(2024, 3, 5, 13, 0), at(2024, 3, 5, 17, 0));
    site.book(at(2024, 3, 5, 8, 0), at(2024, 3, 5, 12, 0));
    site.book(at(2024, 3, 10, 9, 0), at(2024, 3, 10, 11, 0)); // Sunday
    site.book(at(2024, 3, 11, 8, 0), at(2024, 3, 11, 9, 0));  // the week after
    site.book(at(2024, 3, 19, 8, 0), at(2024, 3, 19, 9, 0));  // beyond the three weeks
    const DateTime first = Monday.addDays(-7);
    std::vector<db::HoursEvent> byDay;
    {
        db::SystemKeys keys(site.modules);
        db::EmployeeHours hours(site.modules, keys);
        // Day i belongs to week i / 7, so the week date steps by 7 days every seven days while the
        // day name follows each single day. This reproduces the per-day reads of all three weeks
        // in order.
        for (int i = 0; i < 21; ++i) {
            const DateTime weekDate = first.addDays(7 * (i / 7));
            const auto events = hours.dayEvents(site.Employee, weekDate, first.addDays(i).weekdayNameUpper());
            byDay.insert(byDay.end(), events.begin(), events.end());
        }
    }
    ASSERT_EQ(byDay.size(), 5u);

    db::SystemKeys keys(site.modules);
    db::UnitOfWork unit(site.modules, db::connection::Employee);
    db::EmployeeHours hours(site.modules, keys, unit.statements());
    const std::vector<db::HoursEvent> byWeeks = hours.weeksEvents(site.Employee, first, 3);
    ASSERT_EQ(byWeeks.size(), byDay.size());
    // Equal keys and starts position by position show that the single query returns the same
    // events in the same order.
    for (std::size_t i = 0; i < byDay.size(); ++i) {
        EXPECT_EQ(byWeeks[i].key, byDay[i].key) << i;
        EXPECT_EQ(byWeeks[i].start, byDay[i].start) << i;
    }
    EXPECT_EQ(hours.dayEvents(site.Employee, Monday, QStringLiteral("TUESDAY")).size(), 2u)
        << "a day of the weeks read gives its own events only";

    // The changed event is the last one read, from the week after. It goes through the same
    // staging and commit path as a day-query event, and then its pay code is read back from the
    // table.
    db::HoursEvent changed = byWeeks.back();
    changed.payCode = QStringLiteral("OT1");
    hours.updateEvent(changed);
    hours.apply(unit);
    unit.commit();
    EXPECT_EQ(site.employeeValue(QStringLiteral("select APAYCODE from TempHrs where IKEY = ?"), {changed.key}).toString(),
              QStringLiteral("OT1"));
}
