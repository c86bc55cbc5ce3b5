/*
 * These tests cover the text formats for week and cycle templates and for overtime schemes, plus
 * the checks on them and on areas and pay codes, with no database involved. A hand-built
 * SetupReference stands in for what a site already holds. Each parse collects its own problems,
 * and the check functions return StaffProblem lists that include those parse problems. problemsOf
 * renders each list with the file name "f" as newline-joined "f:LINE: field: text" lines, so every
 * expectation is one exact string. Round-trip tests show that text written by templateText or
 * schemeText parses back to equal records.
 */
#include "db/SetupRecords.h"

#include <gtest/gtest.h>

using namespace pendrel::db;

namespace {

// The name lists hold upper-case names, while the users and holiday maps give values in mixed case
// such as "Standard". The checks match names regardless of case: "w" clashes with "W", "standard"
// with STANDARD, and "days" finds DAYS. DAYS is used by employees 3001 and 3003, ROTA uses the
// Days and Early weeks, OT1 is handed out by Standard, MOP belongs to 3002, and area 1 PRODUCTION
// belongs to 3001.
SetupReference siteReference()
{
    SetupReference r;
    r.weekTemplates = {QStringLiteral("DAYS"), QStringLiteral("EARLY")};
    r.cycleTemplates = {QStringLiteral("DAYS"), QStringLiteral("ROTA")};
    r.cycleWeeks = {{QStringLiteral("DAYS"), {QStringLiteral("Days")}},
                    {QStringLiteral("ROTA"), {QStringLiteral("Days"), QStringLiteral("Early")}}};
    r.templateUsers = {{QStringLiteral("DAYS"), {QStringLiteral("3001"), QStringLiteral("3003")}}};
    r.schemes = {QStringLiteral("STANDARD"), QStringLiteral("HOLIDAY")};
    r.schemeUsers = {{QStringLiteral("STANDARD"), {QStringLiteral("3001")}}};
    r.holidaySchemeOf = {{QStringLiteral("HOLIDAY"), {QStringLiteral("Standard")}}};
    r.payCodes = {QStringLiteral("BASIC"), QStringLiteral("OT1"), QStringLiteral("MOP")};
    r.payDescriptions = {QStringLiteral("BASIC HOURS"), QStringLiteral("TIME AND A HALF"), QStringLiteral("MACHINE OPERATOR")};
    r.defaultPayCode = QStringLiteral("BASIC");
    r.payCodeUsers = {{QStringLiteral("MOP"), {QStringLiteral("3002")}}};
    r.payCodeSchemes = {{QStringLiteral("OT1"), {QStringLiteral("Standard")}}};
    r.areas = {QStringLiteral("PRODUCTION")};
    r.areaNumbers = {QStringLiteral("1")};
    r.areaUsers = {{QStringLiteral("PRODUCTION"), {QStringLiteral("3001")}}};
    return r;
}

// The Monday-Thursday range gives four equal night days, each with three events. The line starting
// with # is ignored. The 450 minutes follow from the shift: 22:00 to 06:00 is 480 minutes, less
// the 30-minute unpaid lunch. The cycle line gives a name, a dd/mm/yyyy start, a length in days
// and then the week names.
const QString NightsWeek = QStringLiteral(
    "# nights, Monday to Thursday\n"
    "week Nights\n"
    "day Monday-Thursday 22:00 06:00 450\n"
    "event 22:00 02:00 Work\n"
    "event 02:00 02:30 Lunch unpaid break class=Break\n"
    "event 02:30 06:00 Work paycode=MOP\n"
    "day Friday off\n"
    "cycle Nights 05/01/2026 7 Nights\n");

// All problems are joined into one string, so a test that expects a single problem also fails when
// extra ones appear.
QString problemsOf(const QList<StaffProblem>& problems)
{
    QStringList texts;
    for (const StaffProblem& p : problems)
        texts << problemText(QStringLiteral("f"), p);
    return texts.join(u'\n');
}

} // namespace

TEST(TemplateText, ReadsWeeksDaysEventsAndCycles)
{
    const TemplateFile file = parseTemplateText(NightsWeek);
    ASSERT_TRUE(file.problems.isEmpty()) << problemsOf(file.problems).toStdString();
    ASSERT_EQ(file.weeks.size(), 1);
    const WeekTemplateRecord& week = file.weeks[0];
    ASSERT_EQ(week.days.size(), 7); // Saturday and Sunday added as days off
    EXPECT_EQ(week.days[3].weekday, QStringLiteral("Thursday"));
    // Times are kept as minutes of the day, so 22:00 is 1320 and 06:00 is 360. An end below the
    // start, as here, is how a shift across midnight is stored.
    EXPECT_EQ(week.days[3].start, 22 * 60);
    EXPECT_EQ(week.days[3].end, 6 * 60);
    EXPECT_EQ(week.days[3].minutes, 450);
    ASSERT_EQ(week.days[3].events.size(), 3);
    EXPECT_FALSE(week.days[3].events[1].paid);
    EXPECT_TRUE(week.days[3].events[1].isBreak);
    EXPECT_EQ(week.days[3].events[1].eventClass, QStringLiteral("Break"));
    EXPECT_EQ(week.days[3].events[2].payCode, QStringLiteral("MOP"));
    // A day marked off carries zero minutes and no events, whether it was given as off or added by
    // the parser.
    EXPECT_EQ(week.days[4].minutes, 0);
    EXPECT_TRUE(week.days[4].events.isEmpty());
    EXPECT_EQ(week.days[6].weekday, QStringLiteral("Sunday"));
    ASSERT_EQ(file.cycles.size(), 1);
    EXPECT_EQ(file.cycles[0].start, QDate(2026, 1, 5));
    EXPECT_EQ(file.cycles[0].weeks, QStringList{QStringLiteral("Nights")});
    // The check against the site passes because Nights is a new name and MOP is a known pay code.
    EXPECT_TRUE(checkTemplates(file, siteReference()).isEmpty()) << problemsOf(checkTemplates(file, siteReference())).toStdString();
}

TEST(TemplateText, WhatIsShownReadsBackTheSame)
{
    // The renamed week and event contain a quote and a #, which the text must quote so they read
    // back intact. The added cycle runs 21 days over three weeks and has an empty middle slot that
    // must survive the round trip.
    TemplateFile file = parseTemplateText(NightsWeek);
    file.weeks[0].name = QStringLiteral("37.5 hour \"week\"");
    file.weeks[0].days[0].events[0].name = QStringLiteral("Work # late");
    file.cycles << CycleTemplateRecord{QStringLiteral("Long rota"), QDate(2024, 1, 1), 21,
                                       {QStringLiteral("Nights"), QString(), QStringLiteral("Nights")}};
    // Monday now differs from Tuesday to Thursday because its first event was renamed. It
    // therefore shows on its own line, while the three alike days still merge into one range.
    const QString text = templateText(file.weeks, file.cycles);
    // Neighbouring weekdays that are alike show as one range.
    EXPECT_TRUE(text.contains(QStringLiteral("\nday Monday 22:00 06:00 450\nevent 22:00 02:00 \"Work # late\"\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\nday Tuesday-Thursday 22:00 06:00 450\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\nday Friday-Sunday off\n")));
    const TemplateFile again = parseTemplateText(text);
    EXPECT_TRUE(again.problems.isEmpty()) << problemsOf(again.problems).toStdString();
    EXPECT_EQ(again.weeks, file.weeks) << text.toStdString();
    EXPECT_EQ(again.cycles, file.cycles) << text.toStdString();
    // Writing the parsed text a second time must give the same characters, so text, parse and text
    // is a fixed point.
    EXPECT_EQ(templateText(again.weeks, again.cycles), text);
}

TEST(TemplateChecks, EachBadLineIsNamed)
{
    struct Case {
        const char* what;
        const char* text;
        const char* expected; // one problem, as "f:LINE: field: text"; empty: none
    };
    // Each row of the table expects one problem or none. The limits show in the rows: minutes 60
    // or more, and times past 24:00, are refused. Day minutes run from 0 to 1440. Events on a
    // night day are compared across midnight, so 01:00-06:00 clashes with 22:00-02:00. Two weeks
    // need 14 days, so a 7-day cycle is refused. Problems found by the parser, such as an open
    // quote or an unknown keyword, come back through checkTemplates as well.
    const Case cases[] = {
        {"a good one-week cycle", "week W\nday Monday 09:00 17:00 480\ncycle W 05/01/2026 7 W\n", ""},
        {"a time that is not hh:nn", "week W\nday Monday 9.00 17:00 480\n",
         "f:2: day start: \"9.00\" is not a time hh:nn"},
        {"minutes past the hour", "week W\nday Monday 09:60 17:00 480\n", "f:2: day start: \"09:60\" is not a time hh:nn"},
        {"past 24:00", "week W\nday Monday 09:00 24:01 480\n", "f:2: day end: \"24:01\" is not a time hh:nn"},
        {"minutes beyond a day", "week W\nday Monday 09:00 17:00 1441\n",
         "f:2: minutes: \"1441\" is not a whole number from 0 to 1440"},
        {"an unknown weekday", "week W\nday Funday 09:00 17:00 480\n",
         "f:2: weekday: \"Funday\" is not a weekday (Monday ... Sunday) or a range such as Monday-Friday"},
        {"a backwards range", "week W\nday Friday-Monday off\n",
         "f:2: weekday: \"Friday-Monday\" is not a weekday (Monday ... Sunday) or a range such as Monday-Friday"},
        {"a weekday twice", "week W\nday Monday-Friday off\nday Friday 09:00 17:00 480\n",
         "f:3: weekday: Friday is given twice in week template \"W\""},
        {"a day before any week", "day Monday off\n", "f:1: day: a day line belongs after a week line"},
        {"an event before any day", "week W\nevent 09:00 10:00 Work\n",
         "f:2: event: an event line belongs after a day line"},
        {"overlapping events", "week W\nday Monday 09:00 17:00 480\nevent 09:00 13:00 Work\nevent 12:30 17:00 Work\n",
         "f:4: event: Work 12:30-17:00 overlaps Work 09:00-13:00 on Monday"},
        {"an event past midnight overlapping the next",
         "week W\nday Monday 22:00 06:00 480\nevent 22:00 02:00 Work\nevent 23:00 23:30 Tea\n",
         "f:4: event: Tea 23:00-23:30 overlaps Work 22:00-02:00 on Monday"},
        {"an event past midnight running into the morning's",
         "week W\nday Monday 22:00 06:00 480\nevent 22:00 02:00 Work\nevent 01:00 06:00 Work\n",
         "f:3: event: Work 22:00-02:00 overlaps Work 01:00-06:00 on Monday"},
        {"an empty event", "week W\nday Monday 09:00 17:00 480\nevent 09:00 09:00 Work\n",
         "f:3: event: Work starts and ends at 09:00"},
        {"an unknown event word", "week W\nday Monday 09:00 17:00 480\nevent 09:00 17:00 Work paid\n",
         "f:3: event: \"paid\" is none of unpaid, break, class=CLASS, paycode=CODE"},
        {"an unknown pay code", "week W\nday Monday 09:00 17:00 480\nevent 09:00 17:00 Work paycode=XX\n",
         "f:3: paycode: there is no pay code \"XX\""},
        {"a working day without hours", "week W\nday Monday 09:00 09:00 480\n",
         "f:2: day: Monday expects 480 minutes between 09:00 and 09:00"},
        {"a week that exists", "week Early\nday Monday off\n",
         "f:1: week: there already is a week template \"Early\" (pendrel template add --replace changes it)"},
        {"a week given twice", "week W\nweek w\n", "f:2: week: week template \"w\" is given twice"},
        {"a cycle naming an unknown week", "cycle C 05/01/2026 7 Nope\n",
         "f:1: cycle week 1: there is no week template \"Nope\""},
        {"a cycle of an existing week", "cycle C 05/01/2026 14 Early Days\n", ""},
        {"a cycle with more weeks than days", "cycle C 05/01/2026 7 Early Days\n",
         "f:1: cycle days: 2 weeks do not fit in 7 days"},
        {"a cycle without week 1", "cycle C 05/01/2026 14 - Early\n", "f:1: cycle: week 1 needs a week template"},
        {"a cycle with a bad date", "cycle C 31/02/2026 7 Early\n",
         "f:1: cycle start: \"31/02/2026\" is not a date dd/mm/yyyy"},
        {"a cycle that exists", "cycle Rota 05/01/2026 7 Early\n",
         "f:1: cycle: there already is a cycle \"Rota\" (pendrel template add --replace changes it)"},
        {"a quote left open", "week \"W\n", "f:1: a quote is not closed"},
        {"an unknown line", "weak W\n", "f:1: \"weak\" is none of week, day, event, cycle"},
    };
    for (const Case& c : cases) {
        // Each case goes through both parsing and checking against the same site reference. A
        // case's description is printed only when its problems differ from the expectation.
        const QList<StaffProblem> problems = checkTemplates(parseTemplateText(QString::fromUtf8(c.text)), siteReference());
        EXPECT_EQ(problemsOf(problems), QString::fromUtf8(c.expected)) << c.what;
    }
}

TEST(TemplateChecks, ReplacingLetsANameBeGivenAgain)
{
    const TemplateFile file = parseTemplateText(QStringLiteral("week Early\nday Monday off\n"));
    // The third argument, true, allows replacing. The site's existing EARLY week may then be given
    // again, which without it is refused as "already is a week template".
    EXPECT_TRUE(checkTemplates(file, siteReference(), true).isEmpty());
    // A cycle replaced alone keeps naming the site's week of the same name.
    const TemplateFile cycle = parseTemplateText(QStringLiteral("cycle Days 05/01/2026 7 Days\n"));
    EXPECT_TRUE(checkTemplates(cycle, siteReference(), true).isEmpty());
    // Twice in one file stays refused.
    EXPECT_EQ(problemsOf(checkTemplates(parseTemplateText(QStringLiteral("week Early\nweek Early\n")), siteReference(), true)),
              QStringLiteral("f:2: week: week template \"Early\" is given twice"));
}

TEST(TemplateChecks, RemovalIsRefusedWhileUsed)
{
    const SetupReference r = siteReference();
    // A template named "days" matches both the DAYS week and the DAYS cycle. It is refused for two
    // reasons, each on its own line: employees use it as their template, and the ROTA cycle uses
    // its week. "Rota" passes because no employee is listed for ROTA.
    EXPECT_EQ(problemsOf(checkTemplateRemoval(QStringLiteral("days"), r)),
              QStringLiteral("template: \"days\" is the template of employee(s) 3001, 3003\n"
                             "template: week template \"days\" is used by cycle(s) ROTA"));
    EXPECT_EQ(problemsOf(checkTemplateRemoval(QStringLiteral("Early"), r)),
              QStringLiteral("template: week template \"Early\" is used by cycle(s) ROTA"));
    EXPECT_TRUE(checkTemplateRemoval(QStringLiteral("Rota"), r).isEmpty());
    EXPECT_EQ(problemsOf(checkTemplateRemoval(QStringLiteral("Nope"), r)),
              QStringLiteral("template: there is no template \"Nope\""));
}

TEST(SchemeText, DefaultsFillWhatIsLeftOutAndShowReadsBack)
{
    // Only the two band hours, one pay code and a rounding rule are given. Everything else must
    // take its default.
    const SchemeFile file = parseSchemeText(QStringLiteral("scheme Standard2\not1-hours 2\not2-hours 1.5\n"
                                                           "ot1-code OT1\nround-ot-rule up/down\n"));
    ASSERT_TRUE(file.problems.isEmpty()) << problemsOf(file.problems).toStdString();
    const SchemeRecord& s = file.schemes.at(0);
    // The defaults show in three ways: calculate is filled with "yes", the rule "up/down" is
    // normalised to "Up/Down", and an unset code reads back as an empty string. The ot2-hours
    // value stays as the text "1.5".
    EXPECT_EQ(s.value(QStringLiteral("calculate")), QStringLiteral("yes"));
    EXPECT_EQ(s.value(QStringLiteral("ot2-hours")), QStringLiteral("1.5"));
    EXPECT_EQ(s.value(QStringLiteral("round-ot-rule")), QStringLiteral("Up/Down"));
    EXPECT_EQ(s.value(QStringLiteral("ot2-code")), QString());
    const SchemeFile again = parseSchemeText(schemeText(file.schemes));
    EXPECT_TRUE(again.problems.isEmpty()) << problemsOf(again.problems).toStdString();
    EXPECT_EQ(again.schemes, file.schemes);
    EXPECT_TRUE(checkSchemes(file, siteReference()).isEmpty());
}

TEST(SchemeChecks, EachBadSettingIsNamed)
{
    struct Case {
        const char* what;
        const char* text;
        const char* expected;
    };
    // When both bands are left out, two problems are reported, both on the scheme line. Problems
    // with pay codes and holiday schemes are also reported on the scheme line, not on the
    // setting's line. A holiday scheme defined later in the same file is accepted, so the check
    // looks at the whole file. "s" counts as S itself. The long name is one letter and thirty
    // digits, 31 characters in all, one over the limit.
    const Case cases[] = {
        {"bands left out", "scheme S\n", "f:1: ot1-hours: scheme \"S\" needs a value\nf:1: ot2-hours: scheme \"S\" needs a value"},
        {"an unknown setting", "scheme S\not1-hours 2\not2-hours 1\novertime yes\n",
         "f:4: overtime: is not a scheme setting (pendrel scheme --help lists them)"},
        {"a flag that is not yes or no", "scheme S\not1-hours 2\not2-hours 1\nper-day maybe\n",
         "f:4: per-day: \"maybe\" is neither yes nor no"},
        {"negative hours", "scheme S\not1-hours -1\not2-hours 1\n",
         "f:2: ot1-hours: \"-1\" is not a number of hours from 0 to 24"},
        {"a rule that is none", "scheme S\not1-hours 2\not2-hours 1\nround-ot-rule sideways\n",
         "f:4: round-ot-rule: \"sideways\" is none of Up, Down, Up/Down, Nearest"},
        {"minutes that are not a number", "scheme S\not1-hours 2\not2-hours 1\not1-min ten\n",
         "f:4: ot1-min: \"ten\" is not a whole number from 0 to 1440"},
        {"an unknown pay code", "scheme S\not1-hours 2\not2-hours 1\not3-code OT3\n",
         "f:1: ot3-code: there is no pay code \"OT3\""},
        {"an unknown holiday scheme", "scheme S\not1-hours 2\not2-hours 1\nholiday-scheme Xmas\n",
         "f:1: holiday-scheme: there is no scheme \"Xmas\""},
        {"a holiday scheme of the same file", "scheme S\not1-hours 2\not2-hours 1\nholiday-scheme T\n"
                                              "scheme T\not1-hours 0\not2-hours 0\n", ""},
        {"its own holiday scheme", "scheme S\not1-hours 2\not2-hours 1\nholiday-scheme s\n",
         "f:1: holiday-scheme: a scheme cannot be its own holiday scheme"},
        {"a setting given twice", "scheme S\not1-hours 2\not2-hours 1\not1-hours 3\n", "f:4: ot1-hours: is given twice"},
        {"a setting before any scheme", "ot1-hours 2\n", "f:1: ot1-hours: a setting belongs after a scheme line"},
        {"a scheme that exists", "scheme standard\not1-hours 2\not2-hours 1\n",
         "f:1: scheme: there already is a scheme \"standard\" (pendrel scheme add --replace changes it)"},
        {"a name too long for the column", "scheme A234567890123456789012345678901\not1-hours 2\not2-hours 1\n",
         "f:1: scheme: \"A234567890123456789012345678901\" is longer than 30 characters"},
    };
    for (const Case& c : cases) {
        // As with templates, parsing problems and reference checks come back together from
        // checkSchemes, so each case needs only one expected string.
        const QList<StaffProblem> problems = checkSchemes(parseSchemeText(QString::fromUtf8(c.text)), siteReference());
        EXPECT_EQ(problemsOf(problems), QString::fromUtf8(c.expected)) << c.what;
    }
}

TEST(SchemeChecks, RemovalIsRefusedWhileUsed)
{
    const SetupReference r = siteReference();
    // "Standard" is refused because of the employees listed under STANDARD. "Holiday" is refused
    // because the holidaySchemeOf entry names Standard as its user. Both are matched regardless of
    // case.
    EXPECT_EQ(problemsOf(checkSchemeRemoval(QStringLiteral("Standard"), r)),
              QStringLiteral("scheme: \"Standard\" is the scheme of employee(s) 3001"));
    EXPECT_EQ(problemsOf(checkSchemeRemoval(QStringLiteral("Holiday"), r)),
              QStringLiteral("scheme: \"Holiday\" is the holiday scheme of Standard"));
    EXPECT_EQ(problemsOf(checkSchemeRemoval(QStringLiteral("None"), r)),
              QStringLiteral("scheme: there is no scheme \"None\""));
}

TEST(CodeChecks, AreasAndPayCodes)
{
    const SetupReference r = siteReference();
    // An area is a number and a name. Number 2 and the name Office clash with nothing, so no
    // problem is returned.
    EXPECT_TRUE(checkArea({2, QStringLiteral("Office")}, r).isEmpty());
    EXPECT_EQ(problemsOf(checkArea({1, QStringLiteral("production")}, r)),
              QStringLiteral("NUMBER: area 1 is taken\nNAME: there already is an area \"production\""));
    // Number 0 and an empty name each give their own problem, reported under the NUMBER and NAME
    // fields.
    EXPECT_EQ(problemsOf(checkArea({0, QString()}, r)),
              QStringLiteral("NUMBER: an area number is a whole number above 0\nNAME: a name is needed"));
    EXPECT_EQ(problemsOf(checkAreaRemoval({1, QStringLiteral("Production")}, r)),
              QStringLiteral("area: \"Production\" is the department of employee(s) 3001"));

    // The fields are code, description, rate in per cent and whether the code is the default. Rate
    // 200 lies inside the allowed 0 to 10000.
    EXPECT_TRUE(checkPayCode({QStringLiteral("OT2"), QStringLiteral("Double Time"), 200, false}, r).isEmpty());
    EXPECT_EQ(problemsOf(checkPayCode({QStringLiteral("ot1"), QStringLiteral("x"), 150, false}, r)),
              QStringLiteral("CODE: there already is a pay code \"ot1\""));
    EXPECT_EQ(problemsOf(checkPayCode({QStringLiteral("MOP2"), QStringLiteral("machine operator"), 100, false}, r)),
              QStringLiteral("DESCRIPTION: another pay code is described \"machine operator\""));
    // All four problems are reported at once, each under its own field. Asking for a second
    // default is refused while BASIC is already the default.
    EXPECT_EQ(problemsOf(checkPayCode({QStringLiteral("A B"), QString(), -1, true}, r)),
              QStringLiteral("CODE: \"A B\" holds a blank\nDESCRIPTION: a name is needed\n"
                             "--rate: -1 is not a rate from 0 to 10000 per cent\n"
                             "--default: \"BASIC\" is the default pay code already"));
    EXPECT_EQ(problemsOf(checkPayCodeRemoval(QStringLiteral("MOP"), r)),
              QStringLiteral("CODE: \"MOP\" is the pay code of employee(s) 3002"));
    EXPECT_EQ(problemsOf(checkPayCodeRemoval(QStringLiteral("OT1"), r)),
              QStringLiteral("CODE: \"OT1\" is handed out by scheme(s) Standard"));
    // BASIC has no employee or scheme listed against it, so removing it passes, even though it is
    // the default code.
    EXPECT_TRUE(checkPayCodeRemoval(QStringLiteral("BASIC"), r).isEmpty());
}
