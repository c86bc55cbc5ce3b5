// One booking, one transaction: a booking that fails half-way leaves
// nothing, a batch keeps the bookings that worked, and what a booking
// reports follows what it wrote.
#include "ClockingSite.h"
#include "db/Connections.h"
#include "engine/EventWriter.h"

#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::engine;
using namespace pendrel::testing;

namespace {

int count(ClockingSite& site, const char* table)
{
    return site.employeeValue(QStringLiteral("select count(*) from %1").arg(QString::fromLatin1(table))).toInt();
}

} // namespace

TEST(BookingUnit, AFailureInTheMiddleOfABookingLeavesNoRow)
{
    ClockingSite site;
    // The first event and the new week are fine; the second event's name
    // does not fit its column, so the booking fails after writing rows.
    EXPECT_THROW(Book(site.context, site.Employee, false,
                      [&](DayBook& book) {
                          EventToWrite first = ClockingSite::event(Tuesday, Monday, hhnn(8, 0), hhnn(12, 0));
                          rules::writeEvent(book, first);
                          EventToWrite second = ClockingSite::event(Tuesday, Monday, hhnn(13, 0), hhnn(17, 0));
                          second.event = QString(150, u'x');
                          rules::writeEvent(book, second);
                      }),
                 std::exception);
    EXPECT_EQ(count(site, "TEMPHRS"), 0);
    EXPECT_EQ(count(site, "TTPLWEEK"), 0);
    EXPECT_EQ(count(site, "TEMPWORK"), 0);
    EXPECT_TRUE(site.auditRecords().isEmpty()) << "no audit record of a row that was not written";
    EXPECT_TRUE(site.synchList.isEmpty()) << "nothing is queued for rows that were not written";
}

TEST(BookingUnit, AFailingBookingOfABatchRollsBackAloneAndIsReported)
{
    ClockingSite site;
    {
        BookingBatch batch(site.context, 10);
        site.book(at(2024, 3, 4, 8, 0), at(2024, 3, 4, 16, 0));
        ClockingPair failing = ClockingSite::pair(at(2024, 3, 5, 8, 0), at(2024, 3, 5, 16, 0));
        failing.eventOverride = QString(150, u'x'); // longer than AEVENT
        WriteFromClockToEmpHrsWithOut(site.context, failing);
        site.book(at(2024, 3, 6, 8, 0), at(2024, 3, 6, 16, 0));
        EXPECT_TRUE(site.history.rows().isEmpty()) << "History rows wait for the commit";
    }
    const std::vector<HoursRow> rows = site.hours();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].date, QStringLiteral("04/03/2024"));
    EXPECT_EQ(rows[1].date, QStringLiteral("06/03/2024"));
    EXPECT_EQ(site.dayRow(Tuesday).actual, 0);
    EXPECT_EQ(site.dayRow(day(2024, 3, 6)).actual, 480);
    EXPECT_EQ(site.actionItems(101), 1);
    EXPECT_EQ(site.audited("RI", "qryEmpDay").size(), 2);
    EXPECT_EQ(site.history.size(), 2) << "one History row per booked pair";
}

TEST(BookingUnit, AWeekStartThatNamesNoWeekdayIsReportedOncePerRun)
{
    ClockingSite site;
    site.paths().globalIni().writeString(QStringLiteral("Kelvra"), QStringLiteral("Dayofweek"), QStringLiteral("Funday"));
    site.exec(db::connection::Employee, QStringLiteral("update TWEEKTPL set ATEMPLATE = ? where STAFFNO = ?"),
              {QStringLiteral("Plain week"), site.Employee});
    site.book(at(2024, 3, 6, 8, 0), at(2024, 3, 6, 12, 0));
    site.book(at(2024, 3, 7, 8, 0), at(2024, 3, 7, 12, 0));
    const QString line = QStringLiteral("global.ini [Kelvra] Dayofweek \"Funday\" is not a weekday; weeks start on Monday");
    EXPECT_EQ(site.messages.lines().count(line), 1);
    EXPECT_EQ(DateTime::fromQDateTime(
                  site.hoursValue(QStringLiteral("DWEEKDATE"), day(2024, 3, 7), QStringLiteral("08:00")).toDateTime()),
              Monday);
}

// An action item written between the bookings of a batch flushes the audit
// log; the batch's own records still wait for its commit, and those of a
// booking that fails are dropped, not those of its neighbours.
TEST(BookingUnit, ABatchKeepsItsAuditRecordsUntilItCommits)
{
    ClockingSite site;
    site.exec(db::connection::Employee, QStringLiteral("delete from TWEEKTPL where STAFFNO = ?"), {site.Employee});
    {
        BookingBatch batch(site.context, 10);
        site.book(at(2024, 3, 4, 8, 0), at(2024, 3, 4, 16, 0)); // reports action item 2: no template
        EXPECT_EQ(site.actionItems(2), 1);
        EXPECT_TRUE(site.audited("RI", "qryEmpDay").isEmpty()) << "nothing is recorded before the commit";
        ClockingPair failing = ClockingSite::pair(at(2024, 3, 5, 8, 0), at(2024, 3, 5, 16, 0));
        failing.eventOverride = QString(150, u'x');
        WriteFromClockToEmpHrsWithOut(site.context, failing);
        site.book(at(2024, 3, 6, 8, 0), at(2024, 3, 6, 16, 0));
    }
    const QStringList inserted = site.audited("RI", "qryEmpDay");
    ASSERT_EQ(inserted.size(), 2);
    EXPECT_TRUE(inserted[0].contains(QStringLiteral(",DEVENT,04/03/2024,"))) << inserted[0].toStdString();
    EXPECT_TRUE(inserted[1].contains(QStringLiteral(",DEVENT,06/03/2024,"))) << inserted[1].toStdString();
    EXPECT_EQ(site.audited("RI", "qryEmpWork").size(), 1);
}
