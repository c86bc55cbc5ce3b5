// Booking a clocking pair: one event on the day, the split at midnight, the
// pair whose OUT came too late, and what every booking leaves behind (day
// rows, History and Synch lists, audit records).
#include "ClockingSite.h"
#include "db/Connections.h"

#include <QSet>
#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::engine;
using namespace pendrel::testing;

// A 08:58 to 17:31 pair on Tuesday 5 March is one event of 513 minutes (17:31 less 08:58 is 8 h 33
// min). The test then checks the TempHrs row's other columns, the week's day rows, the History and
// Synch lists and the shared SynchList.ini flag.
TEST(ClockingPair, BooksADayPairAsOneEventAndUpdatesItsDayRow)
{
    ClockingSite site;
    site.book(at(2024, 3, 5, 8, 58), at(2024, 3, 5, 17, 31));

    const std::vector<HoursRow> expected = {
        {"05/03/2024", "08:58", "17:31", 513, "TRUE", "FALSE", "Work"}};
    EXPECT_EQ(site.hours(), expected);
    // Each column of the one TempHrs row is read back as text. The values come from the employee's
    // template, the day, the department and the job title, and the column name is streamed so a
    // failure says which one differed.
    for (const auto& [column, value] :
         std::initializer_list<std::pair<const char*, const char*>>{{"ADAYTEMPLATE", "37.5 hour week"},
                                                                   {"ADAYOFWEEK", "TUESDAY"},
                                                                   {"LHOLIDAY", "False"},
                                                                   {"AEVENTCLASS", ""},
                                                                   {"APAYCODE", "MOP"},
                                                                   {"IAREA", "1   Production"},
                                                                   {"ASTART", "08:58"},
                                                                   {"AEND", "17:31"},
                                                                   {"IDAYNO", "0"}}) {
        EXPECT_EQ(site.hoursValue(QString::fromLatin1(column), Tuesday, QStringLiteral("08:58")).toString(),
                  QString::fromLatin1(value))
            << column;
    }
    // DWEEKDATE holds the Monday that begins the event's week, 4 March for this Tuesday.
    EXPECT_EQ(DateTime::fromQDateTime(site.hoursValue(QStringLiteral("DWEEKDATE"), Tuesday, QStringLiteral("08:58"))
                                          .toDateTime()),
              Monday);

    const DayRow tuesday = site.dayRow(Tuesday);
    ASSERT_TRUE(tuesday.found) << "the week is created with the first event";
    EXPECT_EQ(tuesday.start, QStringLiteral("08:58"));
    EXPECT_EQ(tuesday.end, QStringLiteral("17:31"));
    EXPECT_EQ(tuesday.actual, 513);
    EXPECT_EQ(tuesday.hours, 513);
    // Offsets 0 and 2 to 6 from Monday are the six other days. Index 1, Tuesday, is left out
    // because it holds the booked minutes; each other day exists with nothing worked.
    for (int i : {0, 2, 3, 4, 5, 6}) {
        const DayRow other = site.dayRow(Monday.addDays(i));
        EXPECT_TRUE(other.found);
        EXPECT_EQ(other.actual, 0) << i;
    }

    // History rows read staff number, start, end and note joined by '|'.
    EXPECT_EQ(site.historyRows(), QStringList{QStringLiteral("1001|08:58 05/03/2024|17:31 05/03/2024|Normal event added")});
    // Synch rows read staff number, day and week date joined by spaces. Both the booked Tuesday
    // and its week's Monday are queued.
    EXPECT_EQ(site.synchRows(),
              (QStringList{QStringLiteral("1001 05/03/2024 04/03/2024"), QStringLiteral("1001 04/03/2024 04/03/2024")}));
    // The booking sets the employee's key under the synch section of the shared SynchList.ini to
    // 1.
    EXPECT_EQ(site.paths().sharedIni(QStringLiteral("SynchList.ini")).readString(QStringLiteral("synch"), site.Employee),
              QStringLiteral("1"));
}

TEST(ClockingPair, ASecondPairOfTheDayAddsToTheDayRow)
{
    ClockingSite site;
    // The afternoon is booked first, so the second pair both starts and ends earlier than the day
    // row.
    site.book(at(2024, 3, 5, 13, 0), at(2024, 3, 5, 17, 0));
    site.book(at(2024, 3, 5, 8, 0), at(2024, 3, 5, 12, 30));

    const DayRow tuesday = site.dayRow(Tuesday);
    EXPECT_EQ(tuesday.start, QStringLiteral("08:00")) << "an earlier start replaces the day's start";
    EXPECT_EQ(tuesday.end, QStringLiteral("17:00")) << "an earlier end does not replace the day's end";
    // 240 minutes for 13:00-17:00 plus 270 for 08:00-12:30.
    EXPECT_EQ(tuesday.actual, 240 + 270);
    EXPECT_EQ(site.synchList.size(), 2) << "the same days are queued once";
}

// Two night shifts give four TempHrs rows, two per shift. Every row insert and day-row change is
// checked against the audit records.
TEST(ClockingPair, EveryWrittenRowHasItsAuditRecord)
{
    ClockingSite site;
    site.book(at(2024, 3, 4, 22, 0), at(2024, 3, 5, 6, 0));
    site.book(at(2024, 3, 5, 22, 0), at(2024, 3, 6, 6, 0));

    QSqlQuery keys(site.database(db::connection::Employee));
    ASSERT_TRUE(keys.exec(QStringLiteral("select IKEY from TEMPHRS")));
    const QStringList inserted = site.audited("RI", "qryEmpDay");
    int rows = 0;
    while (keys.next()) {
        ++rows;
        // The key is matched with commas on both sides so that IKEY 1 does not also match a record
        // for IKEY 10.
        const QString key = QStringLiteral(",IKEY,%1,").arg(keys.value(0).toInt());
        EXPECT_EQ(std::count_if(inserted.begin(), inserted.end(), [&](const QString& r) { return r.contains(key); }), 1)
            << key.toStdString();
    }
    EXPECT_EQ(rows, 4);
    EXPECT_EQ(inserted.size(), rows);
    EXPECT_EQ(site.audited("RM", "qryEmpWeek").size(), 4) << "one day-row change per event";
    EXPECT_EQ(site.audited("RI", "qryEmpWeek").size(), 7) << "the week's seven day rows";
    // Only one qryEmpWork insert is recorded, although both shifts fall in the week of 4 March.
    EXPECT_EQ(site.audited("RI", "qryEmpWork").size(), 1);
}

// A shift from 22:00 Monday to 06:00 Tuesday is split at midnight into 120 and 360 minutes. The
// order by IKEY shows the Tuesday piece was written first.
TEST(ClockingPair, SplitsANightShiftAtMidnightWritingTheMorningFirst)
{
    ClockingSite site;
    site.book(at(2024, 3, 4, 22, 0), at(2024, 3, 5, 6, 0));

    const std::vector<HoursRow> expected = {
        {"05/03/2024", "00:00", "06:00", 360, "TRUE", "FALSE", "Work"},
        {"04/03/2024", "22:00", "24:00", 120, "TRUE", "FALSE", "Work"}};
    EXPECT_EQ(site.hours(), expected);

    const DayRow monday = site.dayRow(Monday);
    EXPECT_EQ(monday.start, QStringLiteral("22:00"));
    EXPECT_EQ(monday.end, QStringLiteral("00:00")) << "24:00 is kept as its hh:nn text reads";
    EXPECT_EQ(monday.actual, 120);
    const DayRow tuesday = site.dayRow(Tuesday);
    EXPECT_EQ(tuesday.start, QStringLiteral("00:00"));
    EXPECT_EQ(tuesday.end, QStringLiteral("06:00"));
    EXPECT_EQ(tuesday.actual, 360);

    // Each piece gets its own History line saying which side of midnight it fell on. The evening's
    // end reads as 00:00 of the next day.
    EXPECT_EQ(site.historyRows(),
              (QStringList{QStringLiteral("1001|00:00 05/03/2024|06:00 05/03/2024|Event split after midnight"),
                           QStringLiteral("1001|22:00 04/03/2024|00:00 05/03/2024|Event split before midnight")}));
    // Three days are queued: 5 and 4 March with their week date, and 3 March with the week that
    // began on 26 February.
    EXPECT_EQ(site.synchRows(), (QStringList{QStringLiteral("1001 05/03/2024 04/03/2024"),
                                             QStringLiteral("1001 04/03/2024 04/03/2024"),
                                             QStringLiteral("1001 03/03/2024 26/02/2024")}));
}

// Sunday 10 March 22:00 to Monday 11 March 06:00 crosses both midnight and the week boundary, so
// the two pieces go to different weeks.
TEST(ClockingPair, ANightShiftIntoANewWeekBooksTheEveningInTheWeekBefore)
{
    ClockingSite site;
    site.book(at(2024, 3, 10, 22, 0), at(2024, 3, 11, 6, 0));

    // Sunday's day template has no events, so the evening takes no event name.
    const std::vector<HoursRow> expected = {
        {"11/03/2024", "00:00", "06:00", 360, "TRUE", "FALSE", "Work"},
        {"10/03/2024", "22:00", "24:00", 120, "TRUE", "FALSE", ""}};
    EXPECT_EQ(site.hours(), expected);
    // The evening piece keeps the week date of the week it falls in, Monday 4 March, not that of
    // the Monday it ran into.
    EXPECT_EQ(DateTime::fromQDateTime(
                  site.hoursValue(QStringLiteral("DWEEKDATE"), Sunday, QStringLiteral("22:00")).toDateTime()),
              Monday);

    // The Sunday row of the Sunday's own week gets the evening; the Sunday of
    // the new week stays empty (the week before is created for it).
    const DayRow sunday = site.dayRow(Sunday);
    ASSERT_TRUE(sunday.found);
    EXPECT_EQ(sunday.actual, 120);
    EXPECT_EQ(sunday.start, QStringLiteral("22:00"));
    // The row for 17 March is found, so the booking also built the week of 11 March, but none of
    // the minutes land on that Sunday.
    const DayRow nextSunday = site.dayRow(day(2024, 3, 17));
    ASSERT_TRUE(nextSunday.found);
    EXPECT_EQ(nextSunday.actual, 0);
    // The 360 morning minutes go to Monday 11 March in the new week.
    EXPECT_EQ(site.dayRow(NextMonday).actual, 360);

    // Each entry pairs a day with its week's Monday: 11 March in its own week, 10 and 9 March in
    // the week of 4 March, and 17 March in the week of 11 March.
    EXPECT_EQ(site.synchRows(), (QStringList{QStringLiteral("1001 11/03/2024 11/03/2024"),
                                             QStringLiteral("1001 10/03/2024 04/03/2024"),
                                             QStringLiteral("1001 17/03/2024 11/03/2024"),
                                             QStringLiteral("1001 09/03/2024 04/03/2024")}));
}

// Even a 20-minute pair is split into two 10-minute pieces, morning first, when it crosses
// midnight.
TEST(ClockingPair, TenMinutesAcrossMidnightMakeTwoPieces)
{
    ClockingSite site;
    site.book(at(2024, 3, 4, 23, 50), at(2024, 3, 5, 0, 10));
    const std::vector<HoursRow> expected = {
        {"05/03/2024", "00:00", "00:10", 10, "TRUE", "FALSE", "Work"},
        {"04/03/2024", "23:50", "24:00", 10, "TRUE", "FALSE", "Work"}};
    EXPECT_EQ(site.hours(), expected);
}

// An OUT at exactly 00:00 ends the evening at 24:00 and leaves no zero-length morning piece. Only
// one row is written: 18:00 to 24:00, 360 minutes.
TEST(ClockingPair, AnOutAtMidnightBooksOnlyTheEvening)
{
    ClockingSite site;
    site.book(at(2024, 3, 4, 18, 0), at(2024, 3, 5, 0, 0));
    const std::vector<HoursRow> expected = {{"04/03/2024", "18:00", "24:00", 360, "TRUE", "FALSE", "Work"}};
    EXPECT_EQ(site.hours(), expected);
}

// The IN is on 4 March and the OUT two days later, on 6 March. Nothing is booked; a missed-logout
// message and action item 4 are raised, and History records the pair as discarded.
TEST(ClockingPair, AnOutTwoDaysLaterIsNotBooked)
{
    ClockingSite site;
    // The clock is fixed so that the time stamps in the log and the action item are known.
    site.clock.set(at(2024, 3, 6, 7, 15));
    site.book(at(2024, 3, 4, 22, 0), at(2024, 3, 6, 6, 0));

    EXPECT_TRUE(site.hours().empty());
    const QStringList lines = site.messages.lines();
    const QStringList expectedLines = {QStringLiteral("Unable to determine events for : 1001"),
                                       QStringLiteral(" User missed a logout on 04/03/2024 "),
                                       QStringLiteral("last login on  22:00 04/03/2024 Next Event: 06/03/2024"),
                                       QStringLiteral("06/03/2024 07:15:00"), QString()};
    // The log may hold earlier lines, so only its last five lines are compared, after checking
    // there are at least that many.
    ASSERT_GE(lines.size(), expectedLines.size());
    EXPECT_EQ(lines.mid(lines.size() - expectedLines.size()), expectedLines);
    // Action item 4 carries the same text joined by newline and carriage return. The login is
    // given as date then time, followed by an 'at' stamp taken from the clock, and the item is
    // flagged Yes.
    EXPECT_EQ(site.actionItem(4),
              (QStringList{QStringLiteral("Unable to determine events for : 1001\n\r User missed a logout on 04/03/2024  "
                                          "\n\r last login on  04/03/2024 22:00 Next Event: 06/03/2024\n\r at "
                                          "06/03/2024 07:15"),
                           QStringLiteral("Yes")}));
    EXPECT_EQ(site.historyRows(),
              QStringList{QStringLiteral(
                  "1001|22:00 04/03/2024|06:00 06/03/2024|Unable to determine Event, old time was discarded.")});
    // A discarded pair queues no day for recalculation.
    EXPECT_TRUE(site.synchList.isEmpty());
}

// With InsertAllBreaks on, a break could fill the gap from the morning's 12:00 OUT to the next IN.
// The discarded second pair must not add one.
TEST(ClockingPair, ADiscardedPairGetsNoBreaksEither)
{
    ClockingSite site;
    site.book(at(2024, 3, 4, 8, 0), at(2024, 3, 4, 12, 0));
    // The setting is written after the first booking, so only the second pair sees it.
    site.setGlobal("InsertAllBreaks", QStringLiteral("1"));
    site.book(at(2024, 3, 4, 12, 30), at(2024, 3, 6, 17, 0));
    const std::vector<HoursRow> expected = {{"04/03/2024", "08:00", "12:00", 240, "TRUE", "FALSE", "Work"}};
    EXPECT_EQ(site.hours(), expected) << "no break from 12:00 to the discarded IN";
    // The discarded pair raises exactly one missed-logout action item.
    EXPECT_EQ(site.actionItems(4), 1);
}

// An IN and an OUT both at 09:00 give zero minutes.
TEST(ClockingPair, AnOutEqualToTheInWritesNoEvent)
{
    ClockingSite site;
    site.book(at(2024, 3, 5, 9, 0), at(2024, 3, 5, 9, 0));
    EXPECT_TRUE(site.hours().empty());
    EXPECT_EQ(site.dayRow(Tuesday).actual, 0);
    EXPECT_TRUE(site.synchList.isEmpty());
    EXPECT_EQ(site.historyRows(), QStringList{QStringLiteral("1001|09:00 05/03/2024|09:00 05/03/2024|Normal event added")})
        << "the pair is reported even though no piece is written";
}

// ClockingSite::pair goes through SetPairTimes, which puts the earlier time first and keeps the
// IN's day as the event day. Here that gives 10:30 to 12:00, 90 minutes.
TEST(ClockingPair, AnOutBeforeTheInIsBookedSwappedOnTheInsDate)
{
    ClockingSite site;
    const ClockingPair swapped = ClockingSite::pair(at(2024, 3, 5, 12, 0), at(2024, 3, 5, 10, 30));
    EXPECT_EQ(swapped.eventDay, Tuesday);
    EXPECT_EQ(swapped.start, hhnn(10, 30));
    EXPECT_EQ(swapped.end, hhnn(12, 0));
    WriteFromClockToEmpHrsWithOut(site.context, swapped);
    const std::vector<HoursRow> expected = {{"05/03/2024", "10:30", "12:00", 90, "TRUE", "FALSE", "Work"}};
    EXPECT_EQ(site.hours(), expected);
}

// eventOverride replaces the event name the day template would give, which is 'Work' for this
// Tuesday.
TEST(ClockingPair, TheAutomaticClockOutNamesTheEvent)
{
    ClockingSite site;
    ClockingPair p = ClockingSite::pair(at(2024, 3, 5, 9, 0), at(2024, 3, 5, 21, 0));
    p.eventOverride = QStringLiteral("Automatic Clock Out");
    WriteFromClockToEmpHrsWithOut(site.context, p);
    ASSERT_EQ(site.hours().size(), 1u);
    EXPECT_EQ(site.hours()[0].event, QStringLiteral("Automatic Clock Out"));
}

TEST(ClockingPair, ALockedWorkWeekKeepsItsDayRowButTheEventIsWritten)
{
    ClockingSite site;
    site.book(at(2024, 3, 5, 8, 0), at(2024, 3, 5, 12, 0));
    // After the morning is booked, a TLOCK row for form frmEmpWork and employee 1001, held by user
    // bob, locks the work week.
    site.exec(db::connection::Employee, QStringLiteral("insert into TLOCK values (?, ?, ?)"),
              {QStringLiteral("frmEmpWork"), QStringLiteral("1001"), QStringLiteral("bob")});
    // Clearing the list makes the later size count only what the afternoon booking queues.
    site.synchList.clear();

    site.book(at(2024, 3, 5, 13, 0), at(2024, 3, 5, 17, 0));

    // The afternoon's TempHrs row is still inserted, so there are two rows.
    EXPECT_EQ(site.hours().size(), 2u);
    const DayRow tuesday = site.dayRow(Tuesday);
    EXPECT_EQ(tuesday.actual, 240) << "the day row is left as it was";
    EXPECT_EQ(tuesday.end, QStringLiteral("12:00"));
    const QStringList lines = site.messages.lines();
    ASSERT_GE(lines.size(), 2);
    // The lock message names the user taken from TLOCK and is followed by an empty line.
    EXPECT_EQ(lines[lines.size() - 2],
              QStringLiteral("Unable to update record 1001 as it is locked by user bob. Waiting for record to be released"));
    EXPECT_EQ(lines.last(), QString());
    EXPECT_EQ(site.synchList.size(), 2) << "the day is still queued for recalculation";
}

// Pointing departmentField at a column that does not exist makes the write fail. The failure
// becomes action item 101, flagged Yes, and no TempHrs row is left.
TEST(ClockingPair, AFailureBecomesActionItem101AndAnEmptyLogLine)
{
    ClockingSite site;
    ClockingPair p = ClockingSite::pair(at(2024, 3, 5, 9, 0), at(2024, 3, 5, 17, 0));
    p.departmentField = QStringLiteral("NOSUCHCOLUMN");
    WriteFromClockToEmpHrsWithOut(site.context, p);

    EXPECT_EQ(site.actionItems(101), 1);
    const QStringList item = site.actionItem(101);
    // The message ends with an 'at' stamp of 05/03/2024 09:00 and names the bad column, matched in
    // any case.
    EXPECT_TRUE(item[0].endsWith(QStringLiteral(" at 05/03/2024 09:00"))) << item[0].toStdString();
    EXPECT_TRUE(item[0].contains(QStringLiteral("NOSUCHCOLUMN"), Qt::CaseInsensitive)) << item[0].toStdString();
    EXPECT_EQ(item[1], QStringLiteral("Yes"));
    // The failure's log lines end with an empty line.
    EXPECT_EQ(site.messages.lines().last(), QString());
    EXPECT_TRUE(site.hours().empty());
}

// With debugMode set, each step of the write logs a line that starts with the function name.
TEST(ClockingPair, DebugModeTracesTheSteps)
{
    ClockingSite site;
    site.context.debugMode = true;
    site.book(at(2024, 3, 5, 9, 0), at(2024, 3, 5, 17, 0));

    QStringList traces;
    for (const QString& line : site.messages.lines()) {
        // mid(30) drops the 29-letter function name and the space after it, leaving only the step
        // label.
        if (line.startsWith(QStringLiteral("WriteFromClockToEmpHrsWithOut ")))
            traces << line.mid(30);
    }
    // These are the step labels, in the order the write reaches them for an ordinary pair within
    // one day.
    EXPECT_EQ(traces, (QStringList{QStringLiteral("0"), QStringLiteral("week template:37.5 hour week"),
                                   QStringLiteral("Part 1"), QStringLiteral("2:Blank created day TUESDAY"),
                                   QStringLiteral("2a"), QStringLiteral("3:Queries open "), QStringLiteral("4:Day Open "),
                                   QStringLiteral("5;new breaks checked "), QStringLiteral("6 event ready "),
                                   QStringLiteral("8 Inserting History "), QStringLiteral("9 Inserting clock event "),
                                   QStringLiteral("10 synch added")}));

    // A second site without debugMode checks that no trace line is written by default.
    ClockingSite quiet;
    quiet.book(at(2024, 3, 5, 9, 0), at(2024, 3, 5, 17, 0));
    for (const QString& line : quiet.messages.lines())
        EXPECT_FALSE(line.startsWith(QStringLiteral("WriteFromClockToEmpHrsWithOut"))) << line.toStdString();
}

// Deleting the employee's TWEEKTPL row leaves no week template. The pair is still booked, on a
// template equal to the site's '37.5 hour week', and action item 2 reports it.
TEST(ClockingPair, AnEmployeeWithoutATemplateIsBookedOnTheSiteDefaultAndReported)
{
    ClockingSite site;
    site.exec(db::connection::Employee, QStringLiteral("delete from TWEEKTPL where STAFFNO = ?"), {site.Employee});
    site.book(at(2024, 3, 5, 9, 0), at(2024, 3, 5, 17, 0));
    EXPECT_EQ(site.actionItems(2), 1);
    ASSERT_EQ(site.hours().size(), 1u);
    EXPECT_EQ(site.hoursValue(QStringLiteral("ADAYTEMPLATE"), Tuesday, QStringLiteral("09:00")).toString(),
              site.Template);
}

// setStartToExpected is on and the break list holds a 12:00-12:30 lunch. An 08:45 IN before the
// expected 09:00 yields a 15-minute unpaid morning, and the work is split around the lunch.
TEST(ClockingPair, TheUnpaidMorningIsCutFromTheFirstPieceOfWorkOnly)
{
    ClockingSite site;
    ClockingPair p = ClockingSite::pair(at(2024, 3, 5, 8, 45), at(2024, 3, 5, 16, 0));
    p.setStartToExpected = true;
    p.breaks.breakList = {ListBreak{QStringLiteral("ALL"), QStringLiteral("ALL"), QStringLiteral("12:00"),
                                    QStringLiteral("12:30"), QStringLiteral("FALSE"), QStringLiteral("Lunch"), QString(),
                                    QString(), QString()}};
    WriteFromClockToEmpHrsWithOut(site.context, p);

    // Rows in IKEY order: the lunch break, the first work piece moved to 09:00, the unpaid morning
    // with paid written as lower-case false, and then the afternoon piece, which is not cut.
    const std::vector<HoursRow> expected = {
        {"05/03/2024", "12:00", "12:30", 30, "FALSE", "TRUE", "Lunch"},
        {"05/03/2024", "09:00", "12:00", 180, "TRUE", "FALSE", "Work"},
        {"05/03/2024", "08:45", "09:00", 15, "false", "TRUE", "Unpaid Morning"},
        {"05/03/2024", "12:30", "16:00", 210, "TRUE", "FALSE", "Work"}};
    EXPECT_EQ(site.hours(), expected);
    const DayRow tuesday = site.dayRow(Tuesday);
    EXPECT_EQ(tuesday.start, QStringLiteral("09:00"));
    // The 30 lunch minutes and the 180 and 210 work minutes count; the 15 unpaid morning minutes
    // do not.
    EXPECT_EQ(tuesday.actual, 30 + 180 + 210);
}

// 08:30 to 16:00 with an expected start of 09:00 is booked as 420 paid minutes from 09:00 plus a
// 30-minute Unpaid Morning row, and the change is logged.
TEST(ClockingPair, WorkBeforeTheExpectedStartBecomesAnUnpaidMorning)
{
    ClockingSite site;
    ClockingPair pair = ClockingSite::pair(at(2024, 3, 5, 8, 30), at(2024, 3, 5, 16, 0));
    pair.setStartToExpected = true; // the template expects 09:00 on a Tuesday
    WriteFromClockToEmpHrsWithOut(site.context, pair);
    const std::vector<HoursRow> expected = {{"05/03/2024", "09:00", "16:00", 420, "TRUE", "FALSE", "Work"},
                                            {"05/03/2024", "08:30", "09:00", 30, "false", "TRUE", "Unpaid Morning"}};
    EXPECT_EQ(site.hours(), expected);
    EXPECT_TRUE(site.messages.lines().contains(
        QStringLiteral("Unpaid morning work added for 1001. Start time modified from 08:30 to 09:00")));
    EXPECT_EQ(site.dayRow(Tuesday).actual, 420) << "the unpaid morning does not count as worked";
}

// With tOvertme dropped, the overtime scheme cannot be read. The error is logged with number 2062,
// and the pair is booked as clocked, from 08:30.
TEST(ClockingPair, AnOvertimeSchemeThatCannotBeReadStillBooksThePair)
{
    ClockingSite site;
    site.exec(db::connection::GlobalWork, QStringLiteral("drop table tOvertme"));
    site.book(at(2024, 3, 5, 8, 30), at(2024, 3, 5, 16, 0)); // the expected 09:00 lies inside: the scheme is asked
    ASSERT_EQ(site.hours().size(), 1u);
    EXPECT_EQ(site.hours()[0].start, QStringLiteral("08:30"));
    EXPECT_TRUE(site.messages.lines().contains(QStringLiteral("Error in wfOvertimeUseSetStart,2062")))
        << site.messages.lines().join(u'|').toStdString();
}
