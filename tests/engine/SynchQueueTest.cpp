// The Synch list and History list rows the engine adds, and the last end of
// an employee's day.
#include "ClockingSite.h"
#include "db/Connections.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::engine;
using namespace pendrel::testing;

// Each call queues a staff number, a week date and a day. The rows read back as staff number, day
// and week date, in the order they were first queued.
TEST(QueueDayForSynch, KeepsOneEntryPerStaffNumberAndDate)
{
    ClockingSite site;
    // The day carries a time of 17:31, but its row shows only 05/03/2024, so the time plays no
    // part in the entry.
    QueueDayForSynch(site.context, QStringLiteral("1001"), Monday, at(2024, 3, 5, 17, 31));
    // Once the time is dropped, this matches the first call, so no second row appears: four calls
    // leave three rows.
    QueueDayForSynch(site.context, QStringLiteral("1001"), Monday, Tuesday);
    QueueDayForSynch(site.context, QStringLiteral("1002"), Monday, Tuesday);
    // The same staff number on another day makes a new row, placed after the others.
    QueueDayForSynch(site.context, QStringLiteral("1001"), Monday, Monday);

    EXPECT_EQ(site.synchRows(), (QStringList{QStringLiteral("1001 05/03/2024 04/03/2024"),
                                             QStringLiteral("1002 05/03/2024 04/03/2024"),
                                             QStringLiteral("1001 04/03/2024 04/03/2024")}));
    // Each queued staff number gets the value "1" under [synch] in the shared SynchList.ini. 1003
    // was never queued, so it has no key.
    const IniFile marks = site.paths().sharedIni(QStringLiteral("SynchList.ini"));
    EXPECT_EQ(marks.readString(QStringLiteral("synch"), QStringLiteral("1001")), QStringLiteral("1"));
    EXPECT_EQ(marks.readString(QStringLiteral("synch"), QStringLiteral("1002")), QStringLiteral("1"));
    EXPECT_FALSE(marks.valueExists(QStringLiteral("synch"), QStringLiteral("1003")));
}

TEST(QueueDayForSynch, MarksAStaffNumberAgainAfterItsEntriesWereDone)
{
    ClockingSite site;
    IniFile marks = site.paths().sharedIni(QStringLiteral("SynchList.ini"));
    // A mark of "0" is set back to "1" when the staff number is queued again.
    marks.writeString(QStringLiteral("synch"), QStringLiteral("1001"), QStringLiteral("0"));
    QueueDayForSynch(site.context, QStringLiteral("1001"), Monday, Tuesday);
    EXPECT_EQ(marks.readString(QStringLiteral("synch"), QStringLiteral("1001")), QStringLiteral("1"));
}

TEST(QueueDayForSynch, AMarkThatCannotBeWrittenIsLoggedAndTheEntryStays)
{
    ClockingSite site;
    const QString file = site.paths().GlobalSystemDirectory() + QStringLiteral("SynchList.ini");
    QFile::remove(file);
    // A folder in place of SynchList.ini makes the mark unwritable. The entry is still added and a
    // message is logged.
    ASSERT_TRUE(QDir().mkpath(file)) << "a folder where the file should be";
    QueueDayForSynch(site.context, QStringLiteral("1001"), Monday, Tuesday);
    EXPECT_EQ(site.synchList.size(), 1);
    EXPECT_FALSE(site.messages.lines().isEmpty());
}

TEST(AddHistory, AddsARowInTheListsColumnOrder)
{
    ClockingSite site;
    // The arguments come as staff number, from, event text and to. The row is stored as staff
    // number, from, to and event, which follows the list's columns.
    AddHistory(site.context, QStringLiteral("1001"), QStringLiteral("08:58 05/03/2024"), QStringLiteral("Normal event added"),
               QStringLiteral("17:31 05/03/2024"));
    ASSERT_EQ(site.history.size(), 1);
    EXPECT_EQ(site.history.columns()[1].caption, QStringLiteral("From"));
    EXPECT_EQ(site.history.row(0), (QStringList{QStringLiteral("1001"), QStringLiteral("08:58 05/03/2024"),
                                                QStringLiteral("17:31 05/03/2024"), QStringLiteral("Normal event added")}));
}

// LastEndOfDay gives a time of day. It is null with no bookings or for another staff number. Of
// two bookings it gives the later end, 16:30. A booking ending at 02:00 the next day gives 24:00,
// one whole day.
TEST(LastEndOfDay, IsTheLatestEndOfTheDate)
{
    ClockingSite site;
    EXPECT_EQ(LastEndOfDay(site.modules, site.Employee, Monday), DateTime());
    site.book(at(2024, 3, 4, 8, 0), at(2024, 3, 4, 12, 0));
    site.book(at(2024, 3, 4, 13, 0), at(2024, 3, 4, 16, 30));
    EXPECT_EQ(LastEndOfDay(site.modules, site.Employee, Monday), hhnn(16, 30));
    site.book(at(2024, 3, 4, 22, 0), at(2024, 3, 5, 2, 0));
    EXPECT_EQ(LastEndOfDay(site.modules, site.Employee, Monday), DateTime::fromDays(1.0)) << "24:00";
    EXPECT_EQ(LastEndOfDay(site.modules, QStringLiteral("1002"), Monday), DateTime());
}
