/*
 * Checks how clocking times are rounded: the settings page values read from Quintel.ini, the start
 * and all-times rules of the employee's overtime scheme found through tweektpl and tOvertme, and
 * how RoundFirstInTime and RoundOtherTime apply them. RoundFirstInTime uses the settings page rule
 * when it is on and falls back to the scheme's start rule otherwise. Both functions log each
 * changed time and leave a time already on the grid unlogged. The helpers rewrite the demo scheme
 * 'Standard' and an employee's scheme name, so each test sets only the rule it needs. A scheme
 * that cannot be read is reported in the log and as an action item, and rounding is then off.
 */
#include "EngineSite.h"
#include "app/SitePaths.h"
#include "engine/Rounding.h"

#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::engine;
using namespace pendrel::testing;

namespace {

// The demo scheme "Standard" with its clocking rounding switched on or off.
void setStartRounding(EngineSite& site, const char* use, const char* byExpected, const char* rule, int count, int up)
{
    // Values are bound as given, so tests can store the switches in mixed case such as 'true' or
    // 'TRUE'.
    site.exec(db::connection::GlobalWork,
              QStringLiteral("update tOvertme set LROUNDSTART = ?, LBYEXPECT = ?, ASTARTROUNDRULE = ?, "
                             "ISTARTROUNDMINS = ?, ISTARTROUNDMINSUP = ? where ASCHEME = 'Standard'"),
              {QString::fromLatin1(use), QString::fromLatin1(byExpected), QString::fromLatin1(rule), count, up});
}

void setAllTimesRounding(EngineSite& site, const char* use, const char* rule, int count, int up)
{
    // Works like setStartRounding, but for the rule that applies to every clocking.
    site.exec(db::connection::GlobalWork,
              QStringLiteral("update tOvertme set LROUNDALLTIMES = ?, ATIMEROUNDRULE = ?, ITIMEROUNDMINS = ?, "
                             "ITIMEROUNDMINSUP = ? where ASCHEME = 'Standard'"),
              {QString::fromLatin1(use), QString::fromLatin1(rule), count, up});
}

void setScheme(EngineSite& site, const QString& staffNo, const QVariant& scheme)
{
    // A null QVariant stores SQL NULL in AOVERTIME. A staff number without a tweektpl row matches
    // nothing and changes nothing.
    site.exec(db::connection::Employee, QStringLiteral("update tweektpl set AOVERTIME = ? where STAFFNO = ?"),
              {scheme, staffNo});
}

const QString Employee = QStringLiteral("1001");

} // namespace

// Each case writes only its non-null keys to the Settings section and checks how they are read
// back.
TEST(StartRoundingSettings, AreReadFromQuintelIniAsTheSettingsPageShowsThem)
{
    struct Case {
        const char* round;
        const char* round1;
        const char* round2;
        const char* rule;
        StartRoundingSettings expected;
    };
    // Missing keys read as off, 15, 0 and no rule. The rule is matched in any case and returned as
    // 'Up', 'Down' or 'Up/Down', and an unknown rule reads empty. A non-numeric round1 falls back
    // to 15, while an empty round2 reads 0.
    const Case cases[] = {
        {nullptr, nullptr, nullptr, nullptr, {false, 15, 0, QString()}},
        {"1", "10", "5", "Up/Down", {true, 10, 5, QStringLiteral("Up/Down")}},
        {"0", "30", "0", "down", {false, 30, 0, QStringLiteral("Down")}},
        {"1", "15", "0", "UP", {true, 15, 0, QStringLiteral("Up")}},
        {"1", "15", "0", "Sideways", {true, 15, 0, QString()}},
        {"1", "x", "", "", {true, 15, 0, QString()}},
    };
    for (const Case& c : cases) {
        // A fresh site for each case keeps one case's keys out of the next.
        DbSite site;
        IniFile quintel = site.paths().quintelIni();
        const auto write = [&](const char* key, const char* value) {
            if (value)
                quintel.writeString(QStringLiteral("Settings"), QString::fromLatin1(key), QString::fromLatin1(value));
        };
        write("Round", c.round);
        write("round1", c.round1);
        write("round2", c.round2);
        write("roundrule", c.rule);
        const StartRoundingSettings read = ReadStartRoundingSettings(site.paths());
        EXPECT_EQ(read.round, c.expected.round) << c.round;
        EXPECT_EQ(read.round1, c.expected.round1) << c.round1;
        EXPECT_EQ(read.round2, c.expected.round2) << c.round2;
        EXPECT_EQ(read.roundRule, c.expected.roundRule) << c.rule;
    }
}

// The employee's scheme row supplies the use flag, the by-expected text as stored, the rule and
// both minute counts.
TEST(SchemeRounding, IsTakenFromTheEmployeesOvertimeScheme)
{
    EngineSite site;
    // The demo scheme rounds nothing.
    EXPECT_FALSE(wfRoundStartTime(site.modules, Employee).use);
    EXPECT_FALSE(wfRoundAllTime(site.modules, Employee).use);

    // A lower-case 'true' still switches rounding on.
    setStartRounding(site, "true", "TRUE", "Down", 15, 5);
    setAllTimesRounding(site, "True", "Up/Down", 5, 10);
    const SchemeStartRounding start = wfRoundStartTime(site.modules, Employee);
    EXPECT_TRUE(start.use);
    EXPECT_EQ(start.byExpected, QStringLiteral("TRUE"));
    EXPECT_EQ(start.rule, QStringLiteral("Down"));
    EXPECT_EQ(start.count, 15);
    EXPECT_EQ(start.up, 5);
    const SchemeAllTimesRounding all = wfRoundAllTime(site.modules, Employee);
    EXPECT_TRUE(all.use);
    EXPECT_EQ(all.rule, QStringLiteral("Up/Down"));
    EXPECT_EQ(all.count, 5);
    EXPECT_EQ(all.up, 10);

    // The scheme name is matched in any case.
    setScheme(site, Employee, QStringLiteral("STANDARD"));
    EXPECT_TRUE(wfRoundStartTime(site.modules, Employee).use);
    EXPECT_TRUE(wfRoundAllTime(site.modules, Employee).use);
    // Reading a scheme writes nothing to the log.
    EXPECT_TRUE(site.messages.lines().isEmpty());
}

// Staff 1002 to 1004 get a null scheme, an empty one and a name with no tOvertme row, and 9999 is
// tried too. All read as off, with zero minutes and no rule, and raise no log line or action item.
TEST(SchemeRounding, IsOffWithoutASchemeOrASchemeRow)
{
    EngineSite site;
    setStartRounding(site, "TRUE", "FALSE", "Up", 15, 0);
    setAllTimesRounding(site, "TRUE", "Up", 15, 0);
    struct Case {
        const char* staffNo;
        QVariant scheme; // written to the employee's tweektpl row
    };
    const Case cases[] = {{"1002", QVariant()}, {"1003", QStringLiteral("")}, {"1004", QStringLiteral("Missing")},
                          {"9999", QVariant()}};
    for (const Case& c : cases) {
        const QString staffNo = QString::fromLatin1(c.staffNo);
        setScheme(site, staffNo, c.scheme);
        const SchemeStartRounding start = wfRoundStartTime(site.modules, staffNo);
        EXPECT_FALSE(start.use) << c.staffNo;
        EXPECT_EQ(start.count, 0) << c.staffNo;
        EXPECT_TRUE(start.rule.isEmpty()) << c.staffNo;
        EXPECT_FALSE(wfRoundAllTime(site.modules, staffNo).use) << c.staffNo;
    }
    EXPECT_TRUE(site.messages.lines().isEmpty());
    // 2063 and 2064 are the action items raised when a scheme read fails, as the next test shows.
    EXPECT_EQ(site.actionItems(2063) + site.actionItems(2064), 0);
}

// Reading either rule with the employee database closed logs four lines and files an action item:
// 2063 for the start rule, 2064 for the all-times rule.
TEST(SchemeRounding, AFailureIsReportedAndTurnsRoundingOff)
{
    struct Case {
        bool start;
        const char* step;
        int number;
    };
    for (const Case c : {Case{true, "Error in wfRoundStartTime,2063", 2063}, Case{false, "Error in wfRoundAllTime,2064", 2064}}) {
        DbSite site(true); // the employee database is not open
        // The fixed clock sets the stamps: to the second in the log line, to the minute in the
        // action item.
        site.clock.set(at(2024, 3, 5, 10, 20, 30));
        const bool use = c.start ? wfRoundStartTime(site.modules, Employee).use : wfRoundAllTime(site.modules, Employee).use;
        EXPECT_FALSE(use);
        const QStringList lines = site.messages.lines();
        ASSERT_EQ(lines.size(), 4) << lines.join(u'|').toStdString();
        EXPECT_TRUE(lines[0].contains(QStringLiteral("Employee-Server"))) << lines[0].toStdString();
        EXPECT_EQ(lines[1], QStringLiteral("05/03/2024 10:20:30"));
        EXPECT_EQ(lines[2], QString::fromLatin1(c.step));
        EXPECT_EQ(lines[3], QString());
        // The action item's message is the first log line plus ' at ' and the clock's date and
        // time to the minute.
        EXPECT_EQ(site.scalar(db::connection::Central, QStringLiteral("select MMESSAGE from ACTITEMS where ISOLUTION = ?"),
                              {c.number})
                      .toString(),
                  lines[0] + QStringLiteral(" at 05/03/2024 10:20"));
    }
}

// The page rule rounds 08:07 up to 08:15 on a 15-minute grid, even though the scheme would round
// down.
TEST(FirstInRounding, TheSettingsPageRuleComesBeforeTheScheme)
{
    EngineSite site;
    setStartRounding(site, "TRUE", "FALSE", "Down", 15, 0);
    const StartRoundingSettings page{true, 15, 0, QStringLiteral("Up")};
    EXPECT_EQ(RoundFirstInTime(site.modules, Employee, page, at(2024, 3, 5, 8, 7)), at(2024, 3, 5, 8, 15));
    EXPECT_EQ(site.messages.lines(), QStringList{QStringLiteral("Rounded time from 05/03/2024 08:07 to 05/03/2024 08:15")});
}

TEST(FirstInRounding, WithoutTheSettingsPageRuleTheSchemeRounds)
{
    EngineSite site;
    const StartRoundingSettings off{false, 15, 0, QStringLiteral("Up")};
    // The demo scheme does not round start times.
    EXPECT_EQ(RoundFirstInTime(site.modules, Employee, off, at(2024, 3, 5, 8, 7)), at(2024, 3, 5, 8, 7));
    EXPECT_TRUE(site.messages.lines().isEmpty());

    // Now the scheme's Down rule on 15 minutes moves 08:07 back to 08:00.
    setStartRounding(site, "TRUE", "FALSE", "Down", 15, 0);
    EXPECT_EQ(RoundFirstInTime(site.modules, Employee, off, at(2024, 3, 5, 8, 7)), at(2024, 3, 5, 8, 0));
    EXPECT_EQ(site.messages.lines(), QStringList{QStringLiteral("Rounded time from 05/03/2024 08:07 to 05/03/2024 08:00")});
}

// With rounding by expected start, the 15-minute grid is laid from the day's expected start
// instead of from the hour.
TEST(FirstInRounding, ByExpectedStartRoundsOnTheGridOfTheDaysExpectedStart)
{
    EngineSite site;
    // Tuesdays of the demo template are expected to start at 08:10.
    site.exec(db::connection::GlobalWork,
              QStringLiteral("update TTplWeek set ASTART = '08:10' where ATEMPLATE = '37.5 hour week' and "
                             "ADAYOFWEEK = 'Tuesday'"));
    setStartRounding(site, "TRUE", "true", "Up", 15, 0);
    // The page settings are left at their defaults, so the scheme's rule decides.
    const StartRoundingSettings off;
    struct Case {
        DateTime clocking;
        DateTime rounded;
    };
    // From 08:10 the grid runs 08:10, 08:25, 08:40, so 08:07 goes up to 08:10 and 08:26 to 08:40.
    // Monday's grid from 09:00 takes 08:52 to 09:00. Saturday has no expected start, so its time
    // is unchanged and not logged.
    const Case cases[] = {
        {at(2024, 3, 5, 8, 7), at(2024, 3, 5, 8, 10)},  // Tuesday
        {at(2024, 3, 5, 8, 26), at(2024, 3, 5, 8, 40)}, // Tuesday
        {at(2024, 3, 4, 8, 52), at(2024, 3, 4, 9, 0)},  // Monday, expected 09:00
        {at(2024, 3, 9, 8, 7), at(2024, 3, 9, 8, 7)},   // Saturday: no expected hours, no rounding
    };
    for (const Case& c : cases)
        EXPECT_EQ(RoundFirstInTime(site.modules, Employee, off, c.clocking).toDateTimeText(), c.rounded.toDateTimeText());
    EXPECT_EQ(site.messages.lines(),
              (QStringList{QStringLiteral("Rounded time from 05/03/2024 08:07 to 05/03/2024 08:10"),
                           QStringLiteral("Rounded time from 05/03/2024 08:26 to 05/03/2024 08:40"),
                           QStringLiteral("Rounded time from 04/03/2024 08:52 to 04/03/2024 09:00")}));
}

TEST(FirstInRounding, AnUnchangedTimeIsNotLoggedAndARoundingMayReachTheNextDay)
{
    EngineSite site;
    const StartRoundingSettings page{true, 15, 0, QStringLiteral("Up")};
    // 08:15 is already on the 15-minute grid, so it comes back unchanged and nothing is logged.
    const DateTime onGrid = at(2024, 3, 5, 8, 15);
    EXPECT_EQ(RoundFirstInTime(site.modules, Employee, page, onGrid), onGrid);
    EXPECT_TRUE(site.messages.lines().isEmpty());

    // 23:59 rounded up crosses into 6 March. The optional last argument replaces the log line's
    // leading text.
    const DateTime late = RoundFirstInTime(site.modules, Employee, page, at(2024, 3, 5, 23, 59),
                                           QStringLiteral("Rounded Start time from "));
    EXPECT_EQ(late.toDateTimeText(), QStringLiteral("06/03/2024 00:00:00"));
    EXPECT_EQ(site.messages.lines(),
              QStringList{QStringLiteral("Rounded Start time from 05/03/2024 23:59 to 06/03/2024 00:00")});
}

// The all-times rule rounds both directions; an IN is logged as 'other' time and an OUT as 'End'
// time.
TEST(OtherClockingRounding, RoundsInsAndOutsByTheSchemesAllTimesRule)
{
    EngineSite site;
    // The demo scheme has no all-times rounding, so 17:01 stays.
    EXPECT_EQ(RoundOtherTime(site.modules, Employee, ClockingDirection::Out, at(2024, 3, 5, 17, 1)), at(2024, 3, 5, 17, 1));
    EXPECT_TRUE(site.messages.lines().isEmpty());

    setAllTimesRounding(site, "TRUE", "Up", 15, 0);
    EXPECT_EQ(RoundOtherTime(site.modules, Employee, ClockingDirection::In, at(2024, 3, 5, 13, 2)), at(2024, 3, 5, 13, 15));
    EXPECT_EQ(RoundOtherTime(site.modules, Employee, ClockingDirection::Out, at(2024, 3, 5, 17, 1)), at(2024, 3, 5, 17, 15));
    // 17:30 is on the grid, so it is kept and not logged.
    EXPECT_EQ(RoundOtherTime(site.modules, Employee, ClockingDirection::Out, at(2024, 3, 5, 17, 30)), at(2024, 3, 5, 17, 30));
    EXPECT_EQ(site.messages.lines(),
              (QStringList{QStringLiteral("Rounded other time from 05/03/2024 13:02 to 05/03/2024 13:15"),
                           QStringLiteral("Rounded End time from 05/03/2024 17:01 to 05/03/2024 17:15")}));
}
