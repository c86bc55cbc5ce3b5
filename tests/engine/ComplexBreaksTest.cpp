// Complex breaks (table BREAKS): a gap whose start and end fall into the
// windows of a row for the template becomes a break, paid up to the row's
// paid minutes, and may stretch back into the previous event.
#include "ClockingSite.h"
#include "db/Connections.h"

#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::engine;
using namespace pendrel::testing;

namespace {

// Fields of one BREAKS row: LSTRETCH as text, minutes deducted, paid minutes, MINENDNEXT and the
// template; the defaults give a plain 15-minute paid break for the template the booked employee
// works, since a row naming another template is ignored.
struct BreakRow {
    const char* stretch = "FALSE";
    int deduct = 0;
    int paid = 15;
    DateTime minEndNext;
    const char* templateName = "37.5 hour week";
};

BreakRow breakRow(const char* stretch, int deduct, int paid, DateTime minEndNext = DateTime())
{
    BreakRow row;
    row.stretch = stretch;
    row.deduct = deduct;
    row.paid = paid;
    row.minEndNext = minEndNext;
    return row;
}

// The window of the worked example: the previous event ends 12:00-13:30, the new IN comes 12:15-14:30.
void addBreakRow(ClockingSite& site, const BreakRow& row)
{
    // Writes a single row named Lunch with key 1; the four window times are bound through
    // sql(hhnn(...)) and every other field comes from row.
    site.exec(db::connection::GlobalWork,
              QStringLiteral("insert into BREAKS (ANAME, ATEMPLATE, MINSTART, MAXSTART, MINEND, MAXEND, LSTRETCH, IDEDUCT, "
                             "IPAID, MINENDNEXT, IKEY) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
              {QStringLiteral("Lunch"), QString::fromLatin1(row.templateName), sql(hhnn(12, 0)), sql(hhnn(13, 30)),
               sql(hhnn(12, 15)), sql(hhnn(14, 30)), QString::fromLatin1(row.stretch), row.deduct, row.paid,
               sql(row.minEndNext), 1});
}

// The morning 08:00-12:31, then the pair under test.
void morningThen(ClockingSite& site, const BreakRow& row, DateTime in, DateTime out)
{
    // The row is added only after the morning is booked, so only the pair booked next is checked
    // against it.
    site.book(at(2024, 3, 5, 8, 0), at(2024, 3, 5, 12, 31));
    addBreakRow(site, row);
    site.book(in, out);
}

// Expected hours row for Tuesday 05/03/2024: start, end, minutes, the paid and break flags as the
// table holds them, and the event name.
HoursRow tuesday(const char* start, const char* end, int minutes, const char* paid, const char* isBreak,
                 const char* event)
{
    return {QStringLiteral("05/03/2024"), QString::fromLatin1(start), QString::fromLatin1(end), minutes,
            QString::fromLatin1(paid), QString::fromLatin1(isBreak), QString::fromLatin1(event)};
}

} // namespace

// The morning ends at 12:31, inside 12:00-13:30, and the IN at 13:02 falls in 12:15-14:30, so the
// 31-minute gap becomes a break from 12:31, paid for its 15 minutes to 12:46, coded MOP with no
// pay category.
TEST(ComplexBreaks, PaysTheGapUpToThePaidMinutes)
{
    ClockingSite site;
    morningThen(site, {}, at(2024, 3, 5, 13, 2), at(2024, 3, 5, 17, 0));

    const std::vector<HoursRow> expected = {tuesday("08:00", "12:31", 271, "TRUE", "FALSE", "Work"),
                                            tuesday("12:31", "12:46", 15, "True", "TRUE", "Lunch"),
                                            tuesday("13:02", "17:00", 238, "TRUE", "FALSE", "Work")};
    EXPECT_EQ(site.hours(), expected) << "the 16 unpaid minutes are shorter than 0.4 of a day and not written";
    EXPECT_TRUE(site.messages.lines().contains(QStringLiteral("Added Complex paid break for 1001 on 12:31 to 12:46")));
    EXPECT_EQ(site.hoursValue(QStringLiteral("APAYCODE"), Tuesday, QStringLiteral("12:31")).toString(),
              QStringLiteral("MOP"));
    EXPECT_EQ(site.hoursValue(QStringLiteral("IPAYCAT"), Tuesday, QStringLiteral("12:31")).toString(), QString());
}

// With 20 deducted, 31 - 20 = 11 minutes are left, under the 15 paid, so the paid break runs
// 12:31-12:42.
TEST(ComplexBreaks, TheDeductionComesOffThePaidPart)
{
    ClockingSite site;
    morningThen(site, breakRow("FALSE", 20, 15), at(2024, 3, 5, 13, 2), at(2024, 3, 5, 17, 0));
    EXPECT_EQ(site.hours()[1], tuesday("12:31", "12:42", 11, "True", "TRUE", "Lunch"));
}

// Here 31 - 40 leaves nothing to pay, so the whole gap 12:31-13:02 is written as one unpaid break
// with its own message.
TEST(ComplexBreaks, NothingPaidMakesTheWholeGapAnUnpaidBreak)
{
    ClockingSite site;
    morningThen(site, breakRow("FALSE", 40, 15), at(2024, 3, 5, 13, 2), at(2024, 3, 5, 17, 0));
    EXPECT_EQ(site.hours()[1], tuesday("12:31", "13:02", 31, "False", "TRUE", "Lunch"));
    EXPECT_TRUE(site.messages.lines().contains(QStringLiteral("Added Complex break for 1001 on 12:31 to 13:02")));
}

// An IN at 14:45 is past the 14:30 limit, and a row for the Nights template does not match, so in
// both cases only the two work rows exist.
TEST(ComplexBreaks, OutsideTheWindowsOrForAnotherTemplateNothingHappens)
{
    {
        ClockingSite site;
        morningThen(site, {}, at(2024, 3, 5, 14, 45), at(2024, 3, 5, 17, 0)); // IN after maxEnd
        EXPECT_EQ(site.hours().size(), 2u);
    }
    {
        ClockingSite site;
        BreakRow other;
        other.templateName = "Nights";
        morningThen(site, other, at(2024, 3, 5, 13, 2), at(2024, 3, 5, 17, 0));
        EXPECT_EQ(site.hours().size(), 2u);
    }
}

// The stretching row wants the new event to end after MINENDNEXT 14:00; this one ends at 13:30, so
// no break is written at all.
TEST(ComplexBreaks, StretchingWaitsForWorkPastMinEndNext)
{
    ClockingSite site;
    morningThen(site, breakRow("TRUE", 10, 15, hhnn(14, 0)), at(2024, 3, 5, 13, 2), at(2024, 3, 5, 13, 30));
    const std::vector<HoursRow> expected = {tuesday("08:00", "12:31", 271, "TRUE", "FALSE", "Work"),
                                            tuesday("13:02", "13:30", 28, "TRUE", "FALSE", "Work")};
    EXPECT_EQ(site.hours(), expected);
}

TEST(ComplexBreaks, StretchTrueEndsTheBreakAtTheNewInAndCarriesTheWorkOn)
{
    ClockingSite site;
    morningThen(site, breakRow("TRUE", 10, 15, hhnn(14, 0)), at(2024, 3, 5, 13, 2), at(2024, 3, 5, 17, 0));

    // r = 13:02 - 25 minutes = 12:37: the morning runs on to 12:37, paid break 12:37-12:52.
    const std::vector<HoursRow> expected = {tuesday("08:00", "12:37", 277, "TRUE", "FALSE", "Work"),
                                            tuesday("12:37", "12:52", 15, "True", "TRUE", "Lunch"),
                                            tuesday("13:02", "17:00", 238, "TRUE", "FALSE", "Work")};
    EXPECT_EQ(site.hours(), expected);
    // The moved end is reported as a message, stored in AEND and audited as exactly one RM record
    // on qryEmpDay holding the old and the new end.
    EXPECT_TRUE(site.messages.lines().contains(QStringLiteral("Changed End time from 12:31 to 12:37")));
    EXPECT_EQ(site.hoursValue(QStringLiteral("AEND"), Tuesday, QStringLiteral("08:00")).toString(), QStringLiteral("12:37"));
    const QStringList changed = site.audited("RM", "qryEmpDay");
    ASSERT_EQ(changed.size(), 1);
    EXPECT_TRUE(changed[0].contains(QStringLiteral("TEVENTTIMEEND,12:31:00,12:37:00"))) << changed[0].toStdString();
}

// With "YES" the break is not moved after the previous end: r = 13:02 - 25 = 12:37 is later than
// 12:31, yet the break still starts at 12:31 and the morning is left as it was.
TEST(ComplexBreaks, OtherStretchingNeverStartsTheBreakAfterThePreviousEnd)
{
    ClockingSite site;
    morningThen(site, breakRow("YES", 10, 15, hhnn(14, 0)), at(2024, 3, 5, 13, 2), at(2024, 3, 5, 17, 0));
    const std::vector<HoursRow> expected = {tuesday("08:00", "12:31", 271, "TRUE", "FALSE", "Work"),
                                            tuesday("12:31", "12:46", 15, "True", "TRUE", "Lunch"),
                                            tuesday("13:02", "17:00", 238, "TRUE", "FALSE", "Work")};
    EXPECT_EQ(site.hours(), expected);
}

TEST(ComplexBreaks, StretchingBackRemovesTheEventsAfterTheBreakStart)
{
    ClockingSite site;
    // Two events with a 10-minute gap are booked before the row exists, so that gap is never
    // checked as a break.
    site.book(at(2024, 3, 5, 8, 0), at(2024, 3, 5, 12, 10));
    site.book(at(2024, 3, 5, 12, 20), at(2024, 3, 5, 12, 31));
    addBreakRow(site, breakRow("", 30, 15, hhnn(14, 0)));

    site.book(at(2024, 3, 5, 13, 2), at(2024, 3, 5, 17, 0));

    // r = 13:02 - 45 minutes = 12:17: the 12:20 event goes, the 08:00 one ends at 12:17.
    const std::vector<HoursRow> expected = {tuesday("08:00", "12:17", 257, "TRUE", "FALSE", "Work"),
                                            tuesday("12:17", "12:32", 15, "True", "TRUE", "Lunch"),
                                            tuesday("13:02", "17:00", 238, "TRUE", "FALSE", "Work")};
    EXPECT_EQ(site.hours(), expected);
    // The removal of the 12:20 event is audited as a single RD record on qryEmpDay carrying its
    // start time.
    const QStringList removed = site.audited("RD", "qryEmpDay");
    ASSERT_EQ(removed.size(), 1);
    EXPECT_TRUE(removed[0].contains(QStringLiteral("TEVENTTIMESTART,12:20:00"))) << removed[0].toStdString();
}

// With table BREAKS gone the break check fails; the failure becomes one action item 2042 and a
// message, yet the morning's hours row is still written.
TEST(ComplexBreaks, AFailureIsReportedAndThePairStillBooked)
{
    ClockingSite site;
    site.exec(db::connection::GlobalWork, QStringLiteral("drop table BREAKS"));

    site.book(at(2024, 3, 5, 8, 0), at(2024, 3, 5, 12, 31));

    EXPECT_EQ(site.actionItems(2042), 1);
    EXPECT_TRUE(site.messages.lines().contains(QStringLiteral("Error in check new breaks,2042")));
    EXPECT_EQ(site.hours().size(), 1u);
}
