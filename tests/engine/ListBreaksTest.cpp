// List breaks (Abreak.ini) cut out of the events that cover them, and the
// simple automatic break every so many minutes of work.
#include "ClockingSite.h"

#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::engine;
using namespace pendrel::testing;

namespace {

// An unpaid "Lunch" entry of class Break, with no MaxEndTime or MinStartTime.
ListBreak entry(const char* tpl, const char* weekday, const char* start, const char* end)
{
    return ListBreak{QString::fromLatin1(tpl), QString::fromLatin1(weekday), QString::fromLatin1(start),
                     QString::fromLatin1(end), QStringLiteral("FALSE"), QStringLiteral("Lunch"), QStringLiteral("Break"),
                     QString(), QString()};
}

// Only the list is set. Every other field keeps its BreakSettings default.
BreakSettings listOf(std::initializer_list<ListBreak> entries)
{
    BreakSettings settings;
    settings.breakList = QList<ListBreak>(entries);
    return settings;
}

// 120 and 15 match the defaults that ReadBreakSettings returns for an empty site.
BreakSettings simpleBreak(int after = 120, int length = 15)
{
    BreakSettings settings;
    settings.simpleBreakOn = true;
    settings.breakAfter = after;
    settings.breakLength = length;
    return settings;
}

// Writes one event on Tuesday 05/03/2024, in the week of Monday, through InsertEventWithBreaks
// with no time already worked.
void insertTuesday(ClockingSite& site, const BreakSettings& settings, DateTime start, DateTime end)
{
    EventWriter writer(site.context);
    InsertEventWithBreaks(writer, ClockingSite::event(Tuesday, Monday, start, end), settings);
}

// work, lunch and autoBreak build expected rows for 05/03/2024. The paid text "True" in autoBreak
// differs in case from "TRUE", and that difference is part of the comparison.
HoursRow work(const char* start, const char* end, int minutes)
{
    return {QStringLiteral("05/03/2024"), QString::fromLatin1(start), QString::fromLatin1(end), minutes,
            QStringLiteral("TRUE"), QStringLiteral("FALSE"), QStringLiteral("Work")};
}
HoursRow lunch(const char* start, const char* end, int minutes)
{
    return {QStringLiteral("05/03/2024"), QString::fromLatin1(start), QString::fromLatin1(end), minutes,
            QStringLiteral("FALSE"), QStringLiteral("TRUE"), QStringLiteral("Lunch")};
}
HoursRow autoBreak(const char* start, const char* end, int minutes)
{
    return {QStringLiteral("05/03/2024"), QString::fromLatin1(start), QString::fromLatin1(end), minutes,
            QStringLiteral("True"), QStringLiteral("TRUE"), QStringLiteral("Auto Break")};
}

} // namespace

TEST(ListBreaks, CutsABreakOutOfTheEventThatCoversIt)
{
    ClockingSite site;
    insertTuesday(site, listOf({entry("ALL", "ALL", "12:00", "12:30")}), hhnn(9, 0), hhnn(17, 0));

    // The break row is written first, then the work before and after it. The actual of 480 covers
    // 180 + 30 + 270, the unpaid lunch included.
    const std::vector<HoursRow> expected = {lunch("12:00", "12:30", 30), work("09:00", "12:00", 180),
                                            work("12:30", "17:00", 270)};
    EXPECT_EQ(site.hours(), expected);
    EXPECT_EQ(site.hoursValue(QStringLiteral("AEVENTCLASS"), Tuesday, QStringLiteral("12:00")).toString(),
              QStringLiteral("Break"));
    EXPECT_EQ(site.historyRows(),
              QStringList{QStringLiteral("1001|12:30 05/03/2024|12:00 05/03/2024|Break event insert")});
    EXPECT_EQ(site.dayRow(Tuesday).actual, 480);
}

// Which entries apply: a table in memory (DayRulesTest).

TEST(ListBreaks, TwoEntriesInOneEventAreBothCutOut)
{
    ClockingSite site;
    BreakSettings settings = listOf({entry("ALL", "ALL", "12:00", "12:30"), entry("ALL", "ALL", "10:30", "10:45")});
    settings.breakList[1].event = QStringLiteral("Tea");
    insertTuesday(site, settings, hhnn(9, 0), hhnn(17, 0));

    std::vector<HoursRow> rows = site.hours();
    // Sorted by start, so only the pieces are compared, not the order in which they were written.
    std::sort(rows.begin(), rows.end(), [](const HoursRow& a, const HoursRow& b) { return a.start < b.start; });
    HoursRow tea = lunch("10:30", "10:45", 15);
    tea.event = QStringLiteral("Tea");
    const std::vector<HoursRow> expected = {work("09:00", "10:30", 90), tea, work("10:45", "12:00", 75),
                                            lunch("12:00", "12:30", 30), work("12:30", "17:00", 270)};
    EXPECT_EQ(rows, expected);
}

TEST(ListBreaks, AnEntryThatCannotBeReadIsReportedAndSkipped)
{
    ClockingSite site;
    // The entry with "noon" as its start cannot be read. The entry at 15:00 still cuts the event
    // into three rows.
    insertTuesday(site, listOf({entry("ALL", "ALL", "noon", "12:30"), entry("ALL", "ALL", "15:00", "15:15")}),
                  hhnn(9, 0), hhnn(17, 0));
    EXPECT_EQ(site.hours().size(), 3u) << "the next entry still applies";
    // One action item numbered 12. Its second column is "Yes", and its first ends with the event's
    // date and start.
    EXPECT_EQ(site.actionItems(12), 1);
    EXPECT_EQ(site.actionItem(12)[1], QStringLiteral("Yes"));
    EXPECT_TRUE(site.actionItem(12)[0].endsWith(QStringLiteral(" at 05/03/2024 09:00")));
    bool logged = false;
    for (const QString& line : site.messages.lines())
        logged = logged || line.endsWith(QStringLiteral(" error no:12"));
    EXPECT_TRUE(logged);
}

TEST(ListBreaks, WithTheListOffTheEventIsWrittenWholeAndNoAutomaticBreakEither)
{
    ClockingSite site;
    BreakSettings settings = simpleBreak();
    settings.breakList = {entry("ALL", "ALL", "12:00", "12:30")};
    // With the list off, neither the list entry nor the enabled automatic break applies.
    settings.listBreaksOn = false;
    insertTuesday(site, settings, hhnn(8, 0), hhnn(17, 0));
    const std::vector<HoursRow> expected = {work("08:00", "17:00", 540)};
    EXPECT_EQ(site.hours(), expected);
}

TEST(ListBreaks, APieceThatStartsWhereItEndsIsNotWritten)
{
    ClockingSite site;
    // The break starts where the event does, so no zero-length work piece comes before it.
    insertTuesday(site, listOf({entry("ALL", "ALL", "09:00", "09:30")}), hhnn(9, 0), hhnn(12, 0));
    const std::vector<HoursRow> expected = {lunch("09:00", "09:30", 30), work("09:30", "12:00", 150)};
    EXPECT_EQ(site.hours(), expected);
}

TEST(SimpleBreak, InsertsABreakEndingEveryTwoHoursOfWork)
{
    ClockingSite site;
    // Each break ends 120 minutes after the work began, taking its 15 minutes out of them: 08:00 +
    // 120 gives 09:45 to 10:00, and 10:00 + 120 gives 11:45 to 12:00. The last 60 minutes are
    // under the limit. The actual of 300 includes both paid breaks.
    insertTuesday(site, simpleBreak(), hhnn(8, 0), hhnn(13, 0));

    // In the order written: each break first, then the work before it, then
    // the rest, which is checked again.
    const std::vector<HoursRow> expected = {autoBreak("09:45", "10:00", 15), work("08:00", "09:45", 105),
                                            autoBreak("11:45", "12:00", 15), work("10:00", "11:45", 105),
                                            work("12:00", "13:00", 60)};
    EXPECT_EQ(site.hours(), expected);
    EXPECT_TRUE(site.messages.lines().contains(QStringLiteral("Added Automatic break for 1001 on 09:45 to 10:00")));
    EXPECT_TRUE(site.historyRows().contains(QStringLiteral("1001|09:45 05/03/2024|10:00 05/03/2024|Auto Break event insert")));
    EXPECT_EQ(site.dayRow(Tuesday).actual, 300);
}

TEST(SimpleBreak, AnEventOfExactlyTheLimitGetsABreakOneMinuteShorterDoesNot)
{
    {
        ClockingSite site;
        // 08:00 to 10:00 is exactly 120 minutes and gets a break, while 08:00 to 09:59 gets none.
        insertTuesday(site, simpleBreak(), hhnn(8, 0), hhnn(10, 0));
        const std::vector<HoursRow> expected = {autoBreak("09:45", "10:00", 15), work("08:00", "09:45", 105)};
        EXPECT_EQ(site.hours(), expected);
    }
    {
        ClockingSite site;
        insertTuesday(site, simpleBreak(), hhnn(8, 0), hhnn(9, 59));
        EXPECT_EQ(site.hours().size(), 1u);
    }
    {
        // 144 minutes is 0.1 of a day: no rounding of the fraction may lose the break.
        ClockingSite site;
        // 08:00 to 10:24 is 144 minutes, the limit, so the expected two rows are one break and the
        // work before it.
        insertTuesday(site, simpleBreak(144, 10), hhnn(8, 0), hhnn(10, 24));
        EXPECT_EQ(site.hours().size(), 2u);
    }
}

TEST(SimpleBreak, TimeAlreadyWorkedBringsTheBreakForward)
{
    ClockingSite site;
    EventWriter writer(site.context);
    // 90/1440 is 90 minutes already worked, so the first break ends after 30 more, at 00:30. The
    // next ends 120 minutes later, at 02:30.
    InsertEventWithBreaks(writer, ClockingSite::event(Tuesday, Monday, hhnn(0, 0), hhnn(3, 0)), simpleBreak(), 0,
                          90 / 1440.0);
    std::vector<HoursRow> rows = site.hours();
    std::sort(rows.begin(), rows.end(), [](const HoursRow& a, const HoursRow& b) { return a.start < b.start; });
    const std::vector<HoursRow> expected = {work("00:00", "00:15", 15), autoBreak("00:15", "00:30", 15),
                                            work("00:30", "02:15", 105), autoBreak("02:15", "02:30", 15),
                                            work("02:30", "03:00", 30)};
    EXPECT_EQ(rows, expected);
}

TEST(SimpleBreak, ABreakDueAtTheStartIsPlacedAtTheStart)
{
    ClockingSite site;
    EventWriter writer(site.context);
    // With 120 minutes already worked, the break is due at once and takes 00:00 to 00:15.
    InsertEventWithBreaks(writer, ClockingSite::event(Tuesday, Monday, hhnn(0, 0), hhnn(1, 0)), simpleBreak(), 0,
                          120 / 1440.0);
    const std::vector<HoursRow> expected = {autoBreak("00:00", "00:15", 15), work("00:15", "01:00", 45)};
    EXPECT_EQ(site.hours(), expected);
}

TEST(TimeSinceLastListBreak, CountsFromTheLastListBreakBeforeMidnight)
{
    ClockingSite site;
    BreakSettings settings = simpleBreak(300);
    // Converts the result, a fraction of a day, to whole minutes.
    const auto minutes = [&](DateTime start) {
        return std::lround(TimeSinceLastListBreak(site.context, settings, site.Template, Monday, start) * 1440);
    };
    // The count runs to midnight: 22:00 gives 120.
    EXPECT_EQ(minutes(hhnn(22, 0)), 120) << "no list break: since the start";
    settings.breakList = {entry("ALL", "ALL", "20:00", "20:30"), entry("Nights", "ALL", "23:00", "23:30"),
                          entry("ALL", "Tuesday", "23:00", "23:30")};
    EXPECT_EQ(minutes(hhnn(18, 0)), 240) << "from the start of the 20:00 break";
    EXPECT_EQ(minutes(hhnn(21, 0)), 180) << "a break before the start does not count";
    settings.breakAfter = 120;
    // 240 less one 120-minute period leaves 120. The count stops at 120 and is not taken down to
    // 0. From 14:00 it also ends at 120.
    EXPECT_EQ(minutes(hhnn(18, 0)), 120) << "whole periods of the automatic break are taken off";
    EXPECT_EQ(minutes(hhnn(14, 0)), 120);
}

TEST(TimeSinceLastListBreak, AnEntryThatCannotBeReadIsShownAndEndsTheCount)
{
    ClockingSite site;
    BreakSettings settings = simpleBreak();
    settings.breakList = {entry("ALL", "ALL", "late", "23:30")};
    // The result, 120, is the same as with no list at all. The operator is shown exactly one
    // message.
    const double result = TimeSinceLastListBreak(site.context, settings, site.Template, Monday, hhnn(22, 0));
    EXPECT_EQ(std::lround(result * 1440), 120);
    ASSERT_EQ(site.operatorInterface.shown.size(), 1);
    EXPECT_TRUE(site.operatorInterface.shown[0].startsWith(QStringLiteral("Tolvex Data Centre|")));
}

TEST(SimpleBreak, ANightShiftCountsTheEveningIntoTheMorningsFirstBreak)
{
    ClockingSite site;
    ClockingPair p = ClockingSite::pair(at(2024, 3, 4, 20, 0), at(2024, 3, 5, 3, 0));
    p.breaks = simpleBreak();
    // Starts 20:00 on 04/03 and ends 03:00 on 05/03, with automatic breaks every 120 minutes and
    // no list.
    WriteFromClockToEmpHrsWithOut(site.context, p);

    std::vector<HoursRow> rows = site.hours();
    // The sort key puts the day of the month before the start, so the two dates' rows interleave
    // correctly.
    std::sort(rows.begin(), rows.end(),
              [](const HoursRow& a, const HoursRow& b) { return a.date.mid(0, 2) + a.start < b.date.mid(0, 2) + b.start; });
    const auto on = [](const char* date, HoursRow row) {
        row.date = QString::fromLatin1(date);
        return row;
    };
    // After 23:45 to 24:00 on the Monday, the morning still opens with a break from 00:00 to
    // 00:15. The next comes at 02:00, 105 minutes of work later.
    const std::vector<HoursRow> expected = {
        on("04/03/2024", work("20:00", "21:45", 105)), on("04/03/2024", autoBreak("21:45", "22:00", 15)),
        on("04/03/2024", work("22:00", "23:45", 105)), on("04/03/2024", autoBreak("23:45", "24:00", 15)),
        on("05/03/2024", autoBreak("00:00", "00:15", 15)), on("05/03/2024", work("00:15", "02:00", 105)),
        on("05/03/2024", autoBreak("02:00", "02:15", 15)), on("05/03/2024", work("02:15", "03:00", 45))};
    EXPECT_EQ(rows, expected);
}

TEST(BreakSettings, ReadsTheListAndTheSettingsPage)
{
    ClockingSite site;
    IniFile breaks = site.paths().sharedIni(QStringLiteral("Abreak.ini"));
    breaks.update([](IniDocument& doc) {
        // BreaksCheck 0 turns the list off.
        doc.setValue(QStringLiteral("Settings"), QStringLiteral("BreaksCheck"), QStringLiteral("0"));
        // The third entry has a blank template, so the fourth is never read. Empty fields are not
        // written at all.
        const char* rows[][9] = {{"ALL", "ALL", "12:00", "12:30", "FALSE", "Lunch", "Break", "", ""},
                                 {"Nights", "Monday", "03:00", "03:20", "TRUE", "Tea", "", "04:00", "02:00"},
                                 {"", "ALL", "15:00", "15:10", "TRUE", "Tea", "", "", ""},
                                 {"ALL", "ALL", "16:00", "16:10", "TRUE", "Tea", "", "", ""}};
        const char* keys[] = {"template", "Day", "start", "End", "Paid", "Event", "Class", "MaxEndTime", "MinStartTime"};
        for (int i = 0; i < 4; ++i) {
            for (int k = 0; k < 9; ++k) {
                if (*rows[i][k])
                    doc.setValue(QStringLiteral("break"), QString::fromLatin1(keys[k]) + QString::number(i),
                                 QString::fromLatin1(rows[i][k]));
            }
        }
    });
    IniFile quintel = site.paths().quintelIni();
    quintel.writeString(QStringLiteral("Settings-Breaks"), QStringLiteral("Enabled"), QStringLiteral("1"));
    // EveryXMins 5 is expected to be read back as 10.
    quintel.writeString(QStringLiteral("Settings-Breaks"), QStringLiteral("EveryXMins"), QStringLiteral("5"));
    quintel.writeString(QStringLiteral("Settings-Breaks"), QStringLiteral("BreakLength"), QStringLiteral("20"));

    const BreakSettings settings = ReadBreakSettings(site.paths());
    EXPECT_FALSE(settings.listBreaksOn);
    EXPECT_TRUE(settings.simpleBreakOn);
    EXPECT_EQ(settings.breakAfter, 10) << "below the spin box's range: its lowest value";
    EXPECT_EQ(settings.breakLength, 20);
    ASSERT_EQ(settings.breakList.size(), 2) << "the list ends at the first blank template";
    EXPECT_EQ(settings.breakList[0].event, QStringLiteral("Lunch"));
    EXPECT_EQ(settings.breakList[0].eventClass, QStringLiteral("Break"));
    EXPECT_EQ(settings.breakList[1].templateName, QStringLiteral("Nights"));
    EXPECT_EQ(settings.breakList[1].day, QStringLiteral("Monday"));
    EXPECT_EQ(settings.breakList[1].start, QStringLiteral("03:00"));
    EXPECT_EQ(settings.breakList[1].end, QStringLiteral("03:20"));
    EXPECT_EQ(settings.breakList[1].paid, QStringLiteral("TRUE"));
    EXPECT_EQ(settings.breakList[1].maxEndTime, QStringLiteral("04:00"));
    EXPECT_EQ(settings.breakList[1].minStartTime, QStringLiteral("02:00"));

    // A fresh site with neither file set gives the defaults: the list on, the automatic break off,
    // 120 and 15, and an empty list.
    const BreakSettings defaults = ReadBreakSettings(ClockingSite().paths());
    EXPECT_TRUE(defaults.listBreaksOn);
    EXPECT_FALSE(defaults.simpleBreakOn);
    EXPECT_EQ(defaults.breakAfter, 120);
    EXPECT_EQ(defaults.breakLength, 15);
    EXPECT_TRUE(defaults.breakList.isEmpty());
}
