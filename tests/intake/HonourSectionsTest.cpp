/*
 * Unit tests for the pieces the Honour import is built on. They cover cutting a section name into
 * a logon name and date pieces, turning those pieces into a date and time, and reading the Logon
 * and Event keys with their defaults. Most tests drive a function through a table of cases without
 * touching any file. The last test reads real sections through IniDocument.
 */
#include "app/IniFile.h"
#include "intake/HonourSections.h"

#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::intake;

namespace {

// Widens each byte to one character, so a byte above 127 stays a single character.
QString latin1(const char* text) { return QString::fromLatin1(text); }

// The Honour file of the documentation, plus sections that test the readers.
const char* const SampleFile = "[jsmith %-% 050120240815]\r\n"
                               "Location=Reception\r\n"
                               "Logon=1\r\n"
                               "Discard=0\r\n"
                               "\r\n"
                               "[jsmith &-& 050120240000]\r\n"
                               "startTime=09:00\r\n"
                               "EndTime=12:30\r\n"
                               "event=Training\r\n"
                               "Paid=True\r\n";

} // namespace

// A section name is cut at " %-% " or " &-& ", spaces included. The logon separator wins wherever
// it appears. The first twelve characters after the separator are the stamp, split by position
// into pieces of two, two, four, two and two. For example, "a %-% 05012024 %-% 0815" gives the
// stamp "05012024 %-%", the hour " %" and the minute "-%". Short input leaves the later pieces
// empty.
TEST(HonourSections, SectionNamesAreCutAroundTheirSeparator)
{
    struct Case {
        const char* name;
        HonourSectionKind kind;
        bool found;
        const char *logon, *day, *month, *year, *hour, *minute, *stamp;
    };
    using K = HonourSectionKind;
    const Case cases[] = {
        {"jsmith %-% 050120240815", K::Logon, true, "jsmith", "05", "01", "2024", "08", "15", "050120240815"},
        {"jsmith &-& 050120240000", K::Event, true, "jsmith", "05", "01", "2024", "00", "00", "050120240000"},
        {"j smith %-% 050120240815", K::Logon, true, "j smith", "05", "01", "2024", "08", "15", "050120240815"},
        // characters after the twelve digits are ignored
        {"jsmith %-% 050120240815 extra", K::Logon, true, "jsmith", "05", "01", "2024", "08", "15", "050120240815"},
        // the logon separator anywhere makes a logon section; the first one cuts
        {"a &-& b %-% 050120240815", K::Logon, true, "a &-& b", "05", "01", "2024", "08", "15", "050120240815"},
        {"a %-% 05012024 %-% 0815", K::Logon, true, "a", "05", "01", "2024", " %", "-%", "05012024 %-%"},
        // an empty logon name is cut as it stands
        {" %-% 050120240815", K::Logon, true, "", "05", "01", "2024", "08", "15", "050120240815"},
        // digits missing: short and empty pieces
        {"jsmith %-% 0501", K::Logon, true, "jsmith", "05", "01", "", "", "", "0501"},
        {"jsmith %-% ", K::Logon, true, "jsmith", "", "", "", "", "", ""},
        {"jsmith &-& Monday", K::Event, true, "jsmith", "Mo", "nd", "ay", "", "", "Monday"},
        // neither separator: nothing is cut
        {"jsmith", K::Event, false, "", "", "", "", "", "", ""},
        {"jsmith %-%050120240815", K::Event, false, "", "", "", "", "", "", ""},
        {"jsmith%-% 050120240815", K::Event, false, "", "", "", "", "", "", ""},
        {"", K::Event, false, "", "", "", "", "", "", ""},
    };
    for (const Case& c : cases) {
        // When no separator is found, the result is an Event section with found set to false and
        // every piece empty.
        const HonourSection s = CutHonourSection(latin1(c.name));
        EXPECT_EQ(s.kind, c.kind) << c.name;
        EXPECT_EQ(s.separatorFound, c.found) << c.name;
        EXPECT_EQ(s.logonName.toStdString(), c.logon) << c.name;
        EXPECT_EQ(s.day.toStdString(), c.day) << c.name;
        EXPECT_EQ(s.month.toStdString(), c.month) << c.name;
        EXPECT_EQ(s.year.toStdString(), c.year) << c.name;
        EXPECT_EQ(s.hour.toStdString(), c.hour) << c.name;
        EXPECT_EQ(s.minute.toStdString(), c.minute) << c.name;
        EXPECT_EQ(s.stamp.toStdString(), c.stamp) << c.name;
    }
}

// The pieces are joined as "dd/mm/yyyy hh:nn:00", and that text is quoted in the error when it
// does not convert. For example, "abcdefghijkl" gives "ab/cd/efgh ij:kl:00". Only the first twelve
// of 10,000 nines are used, giving 99/99/9999 99:99:00. 29/02/2024 converts because 2024 is a leap
// year.
TEST(HonourSections, SectionDateTimeConvertsOrNamesWhatWasWrong)
{
    struct Case {
        QString name;
        const char* expected; // dd/mm/yyyy hh:nn, or part of the error
        bool ok;
    };
    const Case cases[] = {
        {latin1("jsmith %-% 050120240815"), "05/01/2024 08:15", true},
        {latin1("jsmith &-& 290220242359"), "29/02/2024 23:59", true},
        {latin1("jsmith %-% abcdefghijkl"), "\"ab/cd/efgh ij:kl:00\" is not a valid date and time", false},
        {latin1("jsmith %-% 050120242515"), "\"05/01/2024 25:15:00\"", false},
        {latin1("General"), "is not a valid date and time", false},
        {latin1("jsmith %-% ") + QChar(0xe9) + latin1("50120240815"), "is not a valid date and time", false},
        {latin1("jsmith %-% ") + QString(10'000, u'9'), "\"99/99/9999 99:99:00\"", false},
    };
    for (const Case& c : cases) {
        const auto time = HonourSectionDateTime(CutHonourSection(c.name));
        ASSERT_EQ(time.ok(), c.ok) << c.expected;
        if (c.ok)
            EXPECT_EQ(time->toDateTimeMinutesText().toStdString(), c.expected);
        else
            EXPECT_TRUE(time.error().contains(latin1(c.expected))) << time.error().toStdString();
    }
}

TEST(HonourSections, LogonKeysReadBooleansAsNumbers)
{
    struct Case {
        const char* value;
        bool expected; // for a default of false
    };
    // A value counts as true when it reads as a whole number other than zero after surrounding
    // spaces are trimmed. "True", "1.5", "1abc" and a number too large for an integer all fall
    // back to the default of false.
    for (const Case& c : {Case{"1", true}, Case{"-1", true}, Case{"2", true}, Case{" 7 ", true}, Case{"0", false},
                          Case{"True", false}, Case{"yes", false}, Case{"", false}, Case{"1.5", false},
                          Case{"1abc", false}, Case{"99999999999999999999", false}}) {
        const HonourEntries entries{{latin1("Logon"), latin1(c.value)}, {latin1("Discard"), latin1(c.value)}};
        const HonourLogonKeys keys = ReadHonourLogonKeys(entries);
        EXPECT_EQ(keys.logon, c.expected) << "Logon=" << c.value;
        EXPECT_EQ(keys.discard, c.expected) << "Discard=" << c.value;
    }
    // With no entries, every key reads as its default.
    EXPECT_EQ(ReadHonourLogonKeys(HonourEntries{}), HonourLogonKeys{});
    // key names in any letter case; the first of a key written twice counts
    const HonourLogonKeys keys = ReadHonourLogonKeys(
        HonourEntries{{latin1("LOCATION"), latin1("Gate 2")}, {latin1("logon"), latin1("1")},
                      {latin1("Location"), latin1("Gate 3")}});
    // Key names match in any letter case, and of the two Location entries the first, "Gate 2",
    // counts.
    EXPECT_EQ(keys.location, latin1("Gate 2"));
    EXPECT_TRUE(keys.logon);
    EXPECT_FALSE(keys.discard);
}

TEST(HonourSections, EventKeysTakeTheirDefaultsOnlyWhenMissing)
{
    // With no keys at all, the start and end are "00:00", Paid is "True", Break is "False", the
    // two numbers are 0 and the texts are empty.
    const HonourEventKeys defaults = ReadHonourEventKeys(HonourEntries{});
    EXPECT_EQ(defaults.startTime, latin1("00:00"));
    EXPECT_EQ(defaults.endTime, latin1("00:00"));
    EXPECT_EQ(defaults.paid, latin1("True"));
    EXPECT_EQ(defaults.breakFlag, latin1("False"));
    EXPECT_TRUE(defaults.event.isEmpty() && defaults.eventClass.isEmpty() && defaults.payCategory.isEmpty() &&
                defaults.code.isEmpty() && defaults.jobCode.isEmpty() && defaults.day.isEmpty());
    EXPECT_EQ(defaults.dayNumber, 0);
    EXPECT_EQ(defaults.weekNumber, 0);

    const HonourEventKeys all = ReadHonourEventKeys(HonourEntries{
        {latin1("STARTTIME"), latin1("07:30")}, {latin1("endtime"), latin1("16:00")},
        {latin1("Event"), latin1("Site visit")}, {latin1("class"), latin1("Work")}, {latin1("paid"), latin1("False")},
        {latin1("Break"), latin1("True")}, {latin1("paycat"), latin1("OT1")}, {latin1("code"), latin1("C7")},
        {latin1("jobcode"), latin1("J-42")}, {latin1("Day"), latin1("Friday")}, {latin1("daynumber"), latin1("5")},
        {latin1("WEEKNUMBER"), latin1("x")}});
    EXPECT_EQ(all.startTime, latin1("07:30"));
    EXPECT_EQ(all.endTime, latin1("16:00"));
    EXPECT_EQ(all.event, latin1("Site visit"));
    EXPECT_EQ(all.eventClass, latin1("Work"));
    EXPECT_EQ(all.paid, latin1("False"));
    EXPECT_EQ(all.breakFlag, latin1("True"));
    EXPECT_EQ(all.payCategory, latin1("OT1"));
    EXPECT_EQ(all.code, latin1("C7"));
    EXPECT_EQ(all.jobCode, latin1("J-42"));
    EXPECT_EQ(all.day, latin1("Friday"));
    EXPECT_EQ(all.dayNumber, 5);
    // "x" does not read as a number, so WEEKNUMBER falls back to 0 while daynumber reads 5.
    EXPECT_EQ(all.weekNumber, 0); // not a number: the default

    // a key written with an empty value is empty, not the default
    const HonourEventKeys blank = ReadHonourEventKeys(HonourEntries{{latin1("startTime"), QString()}});
    // The default applies only when the key is missing; a present key with an empty value reads as
    // empty.
    EXPECT_EQ(blank.startTime, QString());
}

TEST(HonourSections, ReadsTheSectionsOfAHonourFile)
{
    // The sample uses CRLF line ends; the parser gives back both section names in file order.
    const IniDocument file = IniDocument::fromText(latin1(SampleFile));
    const QStringList names = file.sectionNames();
    ASSERT_EQ(names.size(), 2);

    const HonourSection logon = CutHonourSection(names[0]);
    EXPECT_EQ(logon.kind, HonourSectionKind::Logon);
    // Keys are read by section name from the parsed file. Discard=0 reads as false.
    const HonourLogonKeys logonKeys = ReadHonourLogonKeys(file, names[0]);
    EXPECT_EQ(logonKeys, (HonourLogonKeys{latin1("Reception"), true, false}));

    const HonourSection event = CutHonourSection(names[1]);
    EXPECT_EQ(event.kind, HonourSectionKind::Event);
    // Event sections carry midnight in their stamp, so only the day in the date counts.
    EXPECT_EQ(HonourSectionDateTime(event)->toDateTimeMinutesText(), latin1("05/01/2024 00:00"));
    const HonourEventKeys eventKeys = ReadHonourEventKeys(file, names[1]);
    HonourEventKeys expected;
    expected.startTime = latin1("09:00");
    expected.endTime = latin1("12:30");
    expected.event = latin1("Training");
    EXPECT_EQ(eventKeys, expected);

    // a section that is not in the file reads as all defaults
    EXPECT_EQ(ReadHonourEventKeys(file, latin1("nobody &-& 010120240000")), HonourEventKeys{});
}
