/*
 * Unit tests of the pure access-rule helpers, built from in-memory rows with no database or clock.
 * They cover finding the cards of a staff number, collecting the cards of employees linked to
 * named databases, and building the leave list of cards whose group loses rights. They also cover
 * whether a timed rule holds at a moment and which access and time flags a work-day level grants.
 * Each test runs a table of cases and names the failing case in its message.
 */
#include "access/AccessRules.h"

#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::access;

namespace {

// A stored time of day "hh:nn"; "24:00" is the day after 30/12/1899.
DateTime hhnn(const char* text)
{
    // The first two characters are the hours and everything from index 3 on is the minutes, so
    // "09:05" gives 9 * 60 + 5 = 545 minutes past day 0.
    const QString t = QString::fromLatin1(text);
    return DateTime::fromDays(0).addMinutes(t.left(2).toInt() * 60 + t.mid(3).toInt());
}

} // namespace

TEST(AccessRules, CardOfAStaffNumberIsItsFirstCardElseThePaddedNumber)
{
    // Staff number 555 has two cards, and 1001 has one.
    const CardIndex cards({{QStringLiteral("00000077"), QStringLiteral("555"), {}, {}},
                           {QStringLiteral("00000078"), QStringLiteral("555"), {}, {}},
                           {QStringLiteral("00001001"), QStringLiteral("1001"), {}, {}}});
    // With two cards for 555, cardOf returns the first in the index's order, "00000077", while
    // cardsOf at the end returns both.
    EXPECT_EQ(cards.cardOf(QStringLiteral("555")), QStringLiteral("00000077"));
    // A staff number with no card in the index is left-padded with zeros to eight characters.
    EXPECT_EQ(cards.cardOf(QStringLiteral("123")), QStringLiteral("00000123"));
    // Padding only fills up to eight, so a ten-digit number comes back unchanged rather than cut.
    EXPECT_EQ(cards.cardOf(QStringLiteral("1234567890")), QStringLiteral("1234567890"));
    EXPECT_EQ(cards.cardsOf(QStringLiteral("555")).size(), 2);
}

// The cards of the employees of the databases that could not be read.
TEST(AccessRules, CardsOfDatabasesAreEveryCardOfTheirEmployees)
{
    const CardIndex cards({{QStringLiteral("00000077"), QStringLiteral("555"), {}, {}},
                           {QStringLiteral("C555"), QStringLiteral("555"), {}, {}},
                           {QStringLiteral("00001001"), QStringLiteral("1001"), {}, {}}});
    // The second field is the database a staff number belongs to; "emp2" and "EMP2" are two rows
    // for one database written in different case.
    const QList<db::HrLinkRow> links = {{QStringLiteral("A"), QStringLiteral("EMP1"), QStringLiteral("1001")},
                                        {QStringLiteral("B"), QStringLiteral("emp2"), QStringLiteral("555")},
                                        {QStringLiteral("C"), QStringLiteral("EMP2"), QStringLiteral("42")}};
    struct Case {
        QSet<QString> databases;
        QStringList expected;
    };
    // "Emp2" matches both the "emp2" and "EMP2" links, so the database match ignores case. 555
    // yields both its indexed cards in index order, and 42, which has no card, yields its padded
    // number; an empty set or an unlinked database yields nothing.
    const QList<Case> cases = {
        {{}, {}},
        {{QStringLiteral("EMP1")}, {QStringLiteral("00001001")}},
        {{QStringLiteral("Emp2")}, {QStringLiteral("00000077"), QStringLiteral("C555"), QStringLiteral("00000042")}},
        {{QStringLiteral("EMP3")}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CardsOfDatabases(c.databases, links, cards), c.expected) << QStringList(c.databases.values()).join(u',').toStdString();
}

// Every card of an employee on leave goes when its group loses rights on leave.
TEST(AccessRules, LeaveListTakesEveryCardOfGroupsThatLoseRights)
{
    // The fourth field is the card's group; "Staff" and "staff" differ only in case.
    const CardIndex cards({{QStringLiteral("00001001"), QStringLiteral("1001"), {}, QStringLiteral("Staff")},
                           {QStringLiteral("C1001"), QStringLiteral("1001"), {}, QStringLiteral("staff")},
                           {QStringLiteral("00001002"), QStringLiteral("1002"), {}, QStringLiteral("Contractors")},
                           {QStringLiteral("00001003"), QStringLiteral("1003"), {}, QStringLiteral("Staff")}});
    // "STAFF" with "true" matches the Staff cards despite the case, while Contractors with "FALSE"
    // keeps 1002's card. 1003 is in a losing group but is not named, so it stays.
    const QList<db::LeaveGroupRow> groups = {{QStringLiteral("STAFF"), QStringLiteral("true")},
                                             {QStringLiteral("Contractors"), QStringLiteral("FALSE")}};
    LeaveList leave;
    AddToLeaveList(leave, {QStringLiteral("1001"), QStringLiteral("1002")}, cards, groups);
    EXPECT_EQ(leave.cards, (QStringList{QStringLiteral("00001001"), QStringLiteral("C1001")}));
    // Each taken card appends " Emp_num:<staff> Card:<card>", which is why the text starts with a
    // space.
    EXPECT_EQ(leave.text, QStringLiteral(" Emp_num:1001 Card:00001001 Emp_num:1001 Card:C1001"));
    // Adding a card already on the list does not repeat it, so the count stays at two.
    AddToLeaveList(leave, {QStringLiteral("1001")}, cards, groups); // a second database naming the same card
    EXPECT_EQ(leave.cards.size(), 2);
}

TEST(AccessRules, RulePeriodHoldsBothEndsToTheMinute)
{
    struct Case {
        bool allDay;
        const char* start;
        const char* end;
        const char* at;
        bool holds;
    };
    // Both ends count, so 09:00 and 17:00 hold while 08:59 and 17:01 do not. A 24:00 end covers
    // 23:59, an all-day rule ignores its window, and a 00:00 to 00:00 window does not hold at
    // 00:01.
    const QList<Case> cases = {
        {false, "09:00", "17:00", "10:00", true},  {false, "09:00", "17:00", "09:00", true},
        {false, "09:00", "17:00", "17:00", true},  {false, "09:00", "17:00", "08:59", false},
        {false, "09:00", "17:00", "17:01", false}, {false, "22:00", "24:00", "23:59", true},
        {true, "09:00", "10:00", "23:00", true},   {false, "00:00", "00:00", "00:01", false},
    };
    for (const Case& c : cases) {
        // Seconds of the run's time do not count.
        const DateTime at = DateTime::fromDate(2024, 3, 4).value() + hhnn(c.at).days() + 30.0 / 86400;
        // at is 4 March 2024 plus the day fraction of c.at plus 30 seconds (30/86400 of a day);
        // 17:00:30 must still hold for an end of 17:00.
        EXPECT_EQ(RuleHoldsAt(c.allDay, hhnn(c.start), hhnn(c.end), at), c.holds) << c.start << "-" << c.end << " " << c.at;
    }
}

TEST(AccessRules, WorkDayRuleGrantsByAccessLevel)
{
    struct Case {
        int level;
        int access;
        int time;
    };
    // Level 0 gives access without time, 1 and 3 give time without access, and 2 gives both.
    for (const Case& c : QList<Case>{{0, 1, 0}, {1, 0, 1}, {2, 1, 1}, {3, 0, 1}}) {
        EXPECT_EQ(WorkDayFlags(c.level).access, c.access) << c.level;
        EXPECT_EQ(WorkDayFlags(c.level).time, c.time) << c.level;
    }
}
