/*
 * Checks how single clock lines are cut into fields in the Clocks, Network and stamp layouts, and
 * how those fields become a date and time. Cutting returns fields and never an error: short or odd
 * lines just give short or empty fields. Only ReadClockLine and ClockDateTime turn fields into a
 * time, or into an error that names the line. The stamp and area record formatters are checked
 * against the cutter, so whatever is written can be read back, and the splitting and display of
 * file text are checked as well.
 */
#include "intake/ClockLines.h"
#include "intake/LineText.h"

#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::intake;

namespace {

QString latin1(const char* text) { return QString::fromLatin1(text); }

// Builds a time the test knows to be valid; the dereference relies on fromDateAndTime succeeding
// for the numbers given.
DateTime at(int y, int m, int d, int h, int n) { return *DateTime::fromDateAndTime(y, m, d, h, n); }

// Every field of a cut line lies inside the line: together they never hold
// more characters than the line has.
void expectInsideLine(const QString& line, const ClockLineFields& f)
{
    EXPECT_LE(f.day.size(), 2);
    EXPECT_LE(f.month.size(), 2);
    EXPECT_LE(f.year.size(), 4);
    EXPECT_LE(f.hour.size(), 2);
    EXPECT_LE(f.minute.size(), 2);
    EXPECT_LE(f.locationCode.size(), 2);
    // Only the staff number has no fixed width, so it is bounded by the line's own length.
    EXPECT_LE(f.staffNo.size(), line.size());
}

} // namespace

TEST(ClockLines, ClocksLayoutCutsFixedPositionsAfterAnOptionalInOrOutLetter)
{
    struct Case {
        const char* line;
        ClockLineFields expected; // day, month, year, hour, minute, location code, staff number
    };
    const Case cases[] = {
        {"I0501202408150100001234", {"05", "01", "2024", "08", "15", "01", "00001234"}},
        {"O0501202408150100001234", {"05", "01", "2024", "08", "15", "01", "00001234"}},
        {"0501202408150100001234", {"05", "01", "2024", "08", "15", "01", "00001234"}},
        // only the capital letters are dropped
        {"i0501202408150100001234", {"i0", "50", "1202", "40", "81", "50", "100001234"}},
        // trailing spaces belong to the staff number, as the clock wrote them
        {"05012024081501A12 ", {"05", "01", "2024", "08", "15", "01", "A12 "}},
        // short lines give short or empty fields
        {"050120240815", {"05", "01", "2024", "08", "15", "", ""}},
        {"0501202", {"05", "01", "202", "", "", "", ""}},
        {"I", {"", "", "", "", "", "", ""}},
        {"", {"", "", "", "", "", "", ""}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CutClocksLine(latin1(c.line)), c.expected) << c.line;
        // CutClockLine with the Clocks layout must give the same fields as CutClocksLine.
        EXPECT_EQ(CutClockLine(latin1(c.line), ClockLayout::Clocks), c.expected) << c.line;
    }
}

TEST(ClockLines, NetworkLayoutTakesTheStaffNumberBetweenStampAndLocationCode)
{
    struct Case {
        const char* line;
        ClockLineFields expected;
    };
    // The Network layout is a 12-character date and time, then the staff number, then a
    // two-character location code, then one last character. "05012024081500001234010" gives staff
    // "00001234" and location "01", and the final "0" is dropped. Hour and minute are clamped only
    // when they are numbers, so "xx" and "7y" stay as written.
    const Case cases[] = {
        {"05012024081500001234010", {"05", "01", "2024", "08", "15", "01", "00001234"}},
        // the hour and minute limits apply only to numbers above them
        {"05012024251500001234010", {"05", "01", "2024", "23", "15", "01", "00001234"}},
        {"05012024087500001234010", {"05", "01", "2024", "08", "59", "01", "00001234"}},
        {"05012024997500001234010", {"05", "01", "2024", "23", "59", "01", "00001234"}},
        {"05012024236000001234010", {"05", "01", "2024", "23", "59", "01", "00001234"}},
        {"05012024235900001234010", {"05", "01", "2024", "23", "59", "01", "00001234"}},
        {"05012024xx7y00001234010", {"05", "01", "2024", "xx", "7y", "01", "00001234"}},
        // the manual update files' form: staff number + "AA" + one unused character
        {"050120240815123AAA", {"05", "01", "2024", "08", "15", "AA", "123"}},
        // 16 characters: one staff character; 15: none; shorter: none either
        {"0501202408150010", {"05", "01", "2024", "08", "15", "01", "0"}},
        {"050120240815010", {"05", "01", "2024", "08", "15", "01", ""}},
        {"05012024081501", {"05", "01", "2024", "08", "15", "50", ""}},
        {"050", {"05", "0", "", "", "", "05", ""}},
        {"05", {"05", "", "", "", "", "0", ""}},
        {"0", {"0", "", "", "", "", "", ""}},
        {"", {"", "", "", "", "", "", ""}},
    };
    // On lines shorter than 15 characters the location code still comes from the two characters
    // before the last one, wherever they fall. So "05012024081501" gives "50" and "050" gives
    // "05".
    for (const Case& c : cases) {
        EXPECT_EQ(CutNetworkLine(latin1(c.line)), c.expected) << c.line;
        EXPECT_EQ(CutClockLine(latin1(c.line), ClockLayout::Network), c.expected) << c.line;
    }
    // The boolean picks the layout: true gives Network and false gives Clocks.
    EXPECT_EQ(clockLayoutFor(true), ClockLayout::Network);
    EXPECT_EQ(clockLayoutFor(false), ClockLayout::Clocks);
}

TEST(ClockLines, CuttingStaysInsideLinesOfEveryLength)
{
    // A 33-character line is cut at every length from 0 to 33. The Network staff number always has
    // the length minus 15 characters, and none below 15.
    const QString full = latin1("I05012024081501000012340123456789");
    for (qsizetype length = 0; length <= full.size(); ++length) {
        const QString line = full.left(length);
        expectInsideLine(line, CutClocksLine(line));
        expectInsideLine(line, CutNetworkLine(line));
        expectInsideLine(line, CutStampLine(line));
        const auto network = CutNetworkLine(line);
        EXPECT_EQ(network.staffNo.size(), std::max<qsizetype>(length - 15, 0)) << length;
    }
}

TEST(ClockLines, BadLinesGiveAClearErrorNamingTheLine)
{
    // In the Network layout this line's hour and minute are clamped, so its message shows 23:59
    // where the Clocks layout shows 77:77.
    const QString huge = QString(10'000, u'7');
    // A valid stamp whose staff number holds three characters above 127. The line reads without
    // error, and toLatin1 gives the same three bytes back.
    QString highBytes = QString::fromLatin1("05012024081501");
    highBytes += QChar(0xe9);
    highBytes += QChar(0xff);
    highBytes += QChar(0xb2); // a superscript two is not a digit
    struct Case {
        const char* what;
        QString line;
        ClockLayout layout;
        const char* errorNames; // part of the error text
    };
    // Every case must fail, its message must contain the expected part, and control characters
    // appear escaped in the quoted line.
    const Case cases[] = {
        {"letters", latin1("abcdefghijklmnopqrstuvw"), ClockLayout::Clocks,
         "\"ab/cd/efgh ij:kl:00\" is not a valid date and time in the clock line \"abcdefghijklmnopqrstuvw\""},
        {"letters (network)", latin1("abcdefghijklmnopqrstuvw"), ClockLayout::Network, "\"ab/cd/efgh ij:kl:00\""},
        {"empty line", QString(), ClockLayout::Clocks, "in the clock line \"\""},
        {"empty line (network)", QString(), ClockLayout::Network, "in the clock line \"\""},
        {"10,000 characters", huge, ClockLayout::Clocks, "\"77/77/7777 77:77:00\""},
        {"10,000 characters (network)", huge, ClockLayout::Network, "\"77/77/7777 23:59:00\""},
        {"no such day", latin1("3102202408150100001234"), ClockLayout::Clocks, "\"31/02/2024 08:15:00\""},
        {"hour 25 in the Clocks layout", latin1("0501202425150100001234"), ClockLayout::Clocks,
         "\"05/01/2024 25:15:00\""},
        {"bytes above 127 in the stamp", QString(QChar(0xe9)) + latin1("501202408150100001234"),
         ClockLayout::Clocks, "is not a valid date and time"},
        {"superscript digits", QString(QChar(0xb2)) + QChar(0xb3) + latin1("01202408150100001234"),
         ClockLayout::Clocks, "is not a valid date and time"},
        {"control characters", latin1("0\x01" "501202408150100001234"), ClockLayout::Clocks,
         "in the clock line \"0\\x01501202408150100001234\""},
    };
    for (const Case& c : cases) {
        const auto read = ReadClockLine(c.line, c.layout);
        ASSERT_FALSE(read.ok()) << c.what;
        EXPECT_TRUE(read.error().contains(QString::fromLatin1(c.errorNames))) << c.what << ": "
                                                                             << read.error().toStdString();
        // Even the 10,000-character line gives a message shorter than 200 characters.
        EXPECT_LT(read.error().size(), 200) << c.what << ": long lines are shortened in the message";
    }
    // high bytes in the staff number are kept as they are: the clock wrote them
    const auto read = ReadClockLine(highBytes, ClockLayout::Clocks);
    ASSERT_TRUE(read.ok()) << read.error().toStdString();
    EXPECT_EQ(read->fields.staffNo, QString(QChar(0xe9)) + QChar(0xff) + QChar(0xb2));
    EXPECT_EQ(read->fields.staffNo.toLatin1(), QByteArray("\xe9\xff\xb2"));
}

TEST(ClockLines, ReadClockLineGivesTheFieldsAndTheTime)
{
    const auto read = ReadClockLine(latin1("I0501202408150100001234"), ClockLayout::Clocks);
    ASSERT_TRUE(read.ok()) << read.error().toStdString();
    // at() takes year, month, day, hour and minute, so "05012024" reads as 5 January 2024: the
    // line puts the day first.
    EXPECT_EQ(read->time, at(2024, 1, 5, 8, 15));
    EXPECT_EQ(read->fields.staffNo, latin1("00001234"));
    const auto network = ReadClockLine(latin1("31122023235900001234010"), ClockLayout::Network);
    ASSERT_TRUE(network.ok()) << network.error().toStdString();
    EXPECT_EQ(network->time, at(2023, 12, 31, 23, 59));
}

TEST(ClockLines, ClockDateTimeJoinsThePiecesAndKeepsTheConversionError)
{
    // ClockDateTime takes day, month, year, hour and minute text in that order. 29/02 is accepted
    // in 2024, and in 2023 it is refused with the message quoted below.
    EXPECT_EQ(*ClockDateTime(u"05", u"01", u"2024", u"08", u"15"), at(2024, 1, 5, 8, 15));
    EXPECT_EQ(*ClockDateTime(u"29", u"02", u"2024", u"00", u"00"), at(2024, 2, 29, 0, 0));
    const auto bad = ClockDateTime(u"29", u"02", u"2023", u"10", u"00");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), QStringLiteral("\"29/02/2023 10:00:00\" is not a valid date and time"));
    EXPECT_FALSE(ClockDateTime(u"", u"", u"", u"", u"").ok());
    // 24:00 ends a day in stored times, but no clock reads it
    for (const char16_t* minute : {u"00", u"01"}) {
        // Both 24:00 and 24:01 are refused, and the message quotes the minute as given.
        const auto midnight = ClockDateTime(u"05", u"01", u"2024", u"24", minute);
        ASSERT_FALSE(midnight.ok());
        EXPECT_EQ(midnight.error(),
                  QStringLiteral("\"05/01/2024 24:%1:00\" is not a valid date and time").arg(QStringView(minute)));
    }
    // A blank before the 24 still fails, while 31/12/9999 23:59 is accepted.
    EXPECT_FALSE(ClockDateTime(u"31", u"12", u"9999", u" 24", u"00").ok());
    EXPECT_EQ(*ClockDateTime(u"31", u"12", u"9999", u"23", u"59"), *DateTime::fromDateAndTime(9999, 12, 31, 23, 59));
}

TEST(ClockLines, StampLinesRoundTrip)
{
    struct Case {
        DateTime stamp;
        const char* staff;
        const char* line;
    };
    // A stamp line is the 12-digit day-first date and time followed directly by the staff number.
    // An empty staff number leaves just the 12 digits, and cutting the line again gives back the
    // same staff number and time.
    for (const Case& c : {Case{at(2024, 1, 5, 8, 15), "00001234", "05012024081500001234"},
                          Case{at(2023, 12, 31, 23, 59), "7", "3112202323597"},
                          Case{at(2024, 2, 29, 0, 0), "", "290220240000"}}) {
        const QString line = FormatStampLine(c.stamp, latin1(c.staff));
        EXPECT_EQ(line.toStdString(), c.line);
        const ClockLineFields fields = CutStampLine(line);
        EXPECT_EQ(fields.staffNo, latin1(c.staff));
        EXPECT_EQ(*ClockDateTime(fields), c.stamp);
    }
    // seconds are not carried
    EXPECT_EQ(FormatStampLine(*DateTime::fromDateAndTime(2024, 1, 5, 8, 15, 59), latin1("1")),
              latin1("0501202408151"));
}

TEST(ClockLines, AreaRecordsHaveFourLines)
{
    // An area record is four lines: the stamp line, the area text, the third argument as given,
    // and TRUE or FALSE from the flag. The area text puts three spaces between code "12" and name
    // "Stores"; with no name it is the code alone.
    EXPECT_EQ(FormatAreaRecord(at(2024, 1, 5, 8, 15), latin1("00001234"), AreaRecordText(latin1("12"), latin1("Stores")),
                               latin1("900"), true),
              QStringList({latin1("05012024081500001234"), latin1("12   Stores"), latin1("900"), latin1("TRUE")}));
    EXPECT_EQ(FormatAreaRecord(at(2024, 1, 5, 8, 15), latin1("1"), AreaRecordText(latin1("XY"), std::nullopt),
                               latin1("900"), false),
              QStringList({latin1("0501202408151"), latin1("XY"), latin1("900"), latin1("FALSE")}));
}

TEST(ClockLines, NetworkDebugTextShowsTheCutFields)
{
    const QString line = latin1("05012024251500001234010");
    // The debug text shows the hour after clamping, so 25 appears as 23.
    EXPECT_EQ(NetworkLineDebugText(line, CutNetworkLine(line)).toStdString(),
              "Input:05012024251500001234010 output: Day 05,Month 01,Year 2024,hour 23,Min 15,Emp 00001234");
}

TEST(ClockLines, FileLinesEndAtAnyLineBreakAndBlankLinesAreDropped)
{
    struct Case {
        const char* text;
        QStringList expected;
    };
    // Lines end at CRLF, LF or a lone CR. Lines that are empty or hold only blanks and tabs are
    // dropped. Kept lines are not trimmed, as " a " shows, and a 0x1a character stays as text.
    const Case cases[] = {
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb", {"a", "b"}},
        {"a\rb\r", {"a", "b"}},
        {"a\n\r\nb\n\n", {"a", "b"}},
        {"  \n\t\n a \n", {" a "}},
        {"a\x1a\n\x1a", {"a\x1a"}},
        {"", {}},
        {"\r\n\r\n", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClockFileLines(latin1(c.text)), c.expected) << c.text;
    // TrimmedClockText strips the space, tab and CR at both ends.
    EXPECT_EQ(TrimmedClockText(u"\t 0501 \r"), latin1("0501"));
    // a no-break space is text, not a blank
    EXPECT_EQ(TrimmedClockText(QString(QChar(0xa0)) + u'x'), QString(QChar(0xa0)) + u'x');
}

// File text shown in the message log and action items: control characters
// escaped, long texts cut with their length.
TEST(ClockLines, ShownTextEscapesControlCharactersAndCutsLongTexts)
{
    const struct {
        QString text;
        QString shown;
    } cases[] = {
        {QStringLiteral("00001234"), QStringLiteral("00001234")},
        {QStringLiteral("a\x1b[2Jb\x07") + QChar(0) + QStringLiteral("c\x7f"),
         QStringLiteral("a\\x1B[2Jb\\x07\\x00c\\x7F")},
        {QString(200, u'x'), QString(200, u'x')},
        {QString(250, u'x'), QString(200, u'x') + QStringLiteral("... (250 characters)")},
        {QStringLiteral("\t") + QString(250, u'x'), QStringLiteral("\\x09") + QString(199, u'x') + QStringLiteral("... (251 characters)")},
    };
    // At most 200 characters of the text are shown, counted before escaping, followed by "... (N
    // characters)" with the full length. A leading tab becomes "\x09" but counts as one character,
    // so 199 x's follow it. NUL, other control characters and 0x7F appear as \x with two
    // upper-case hex digits.
    for (const auto& c : cases)
        EXPECT_EQ(shownText(c.text), c.shown) << c.text.toStdString();
}
