/*
 * Tests the conversion of customer terminal exports into clock lines. CutExportFields splits a
 * line into its quoted texts, and ConvertCustomerExportLine turns one line into a clock line or
 * marks it skipped or failed. ConvertCustomerExportText applies that to a whole text with sorting
 * and numbered errors, and ConvertCustomerExport reads a source file, writes the result file and
 * tells the operator when the source cannot be read. A converted line joins the date as ddmmyyyy,
 * the time as hhmm, the staff field and the number after QR, and must read back in the Clocks
 * layout.
 */
#include "app/Error.h"
#include "intake/ClockLines.h"
#include "intake/CustomerExport.h"
#include "support/RecordingOperator.h"
#include "support/TempSite.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::intake;
using pendrel::testing::RecordingOperator;
using pendrel::testing::TempFolder;
using Outcome = ExportLineConversion::Outcome;

namespace {

// Test texts are taken byte for byte as Latin-1.
QString latin1(const char* text) { return QString::fromLatin1(text); }

} // namespace

TEST(CustomerExport, FieldsAreTheQuotedTextsWhateverStandsBetween)
{
    struct Case {
        const char* line;
        QStringList expected;
    };
    // Only text inside quote pairs counts; spaces, commas, semicolons and letters between pairs
    // are dropped. In the shifted case quotes 1-2 and 3-4 pair up and the fifth opens a field that
    // runs to the end, giving "00001234,", "," and "".
    const Case cases[] = {
        {R"("00001234","0","QR007","08:15","05/01/24")", {"00001234", "0", "QR007", "08:15", "05/01/24"}},
        {R"(  "a" , "b",,;"c"   "d"x)", {"a", "b", "c", "d"}},
        {R"("","","")", {"", "", ""}},
        {R"("a,b","c d")", {"a,b", "c d"}},
        // a missing closing quote: the last field runs to the end of the line
        {R"("00001234","0","QR007","08:15","05/01/24)", {"00001234", "0", "QR007", "08:15", "05/01/24"}},
        // a missing quote in the middle shifts the fields
        {R"("00001234,"0","QR007")", {"00001234,", ",", ""}},
        {R"(no quotes at all)", {}},
        {R"(")", {""}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CutExportFields(latin1(c.line)), c.expected) << c.line;
}

TEST(CustomerExport, LinesAreConvertedSkippedOrRejected)
{
    struct Case {
        const char* line;
        Outcome outcome;
        const char* expected; // the clock line, or part of the error
    };
    // Example: staff 00001234, "QR007", "08:15" and "05/01/24" give 05012024, 0815, 00001234 and
    // 7. The terminal digits are read as a number, so 007 gives 7 and 000 gives 0, and year 99
    // becomes 2099. A line is skipped unless its second field is exactly "0" and its terminal
    // starts with uppercase QR. After that, a bad terminal number, time, date or date-time fails
    // with a message naming the value, and hour 24 fails even at 24:00.
    const Case cases[] = {
        {R"("00001234","0","QR007","08:15","05/01/24")", Outcome::Converted, "050120240815000012347"},
        {R"("00001234","0","QR010","08:15","05/01/24")", Outcome::Converted, "0501202408150000123410"},
        {R"("00001234","0","QR012","23:59","31/12/99")", Outcome::Converted, "3112209923590000123412"},
        {R"("00001234","0","QR000","08:15","05/01/24","extra","fields")", Outcome::Converted,
         "050120240815000012340"},
        {R"( "A1" , "0" , "QR5" , "08:15" , "05/01/24" )", Outcome::Converted, "050120240815A15"},
        {R"("00001234","0","QR007","08:15","05/01/24)", Outcome::Converted, "050120240815000012347"},
        // not a clocking of a customer terminal: left out without a word
        {R"("00001234","1","QR007","08:15","05/01/24")", Outcome::Skipped, ""},
        {R"("00001234"," 0","QR007","08:15","05/01/24")", Outcome::Skipped, ""},
        {R"("00001234","0","XY007","08:15","05/01/24")", Outcome::Skipped, ""},
        {R"("00001234","0","qr007","08:15","05/01/24")", Outcome::Skipped, ""},
        {R"("00001234","0","Q","08:15","05/01/24")", Outcome::Skipped, ""},
        {R"("00001234,"0","QR007","08:15","05/01/24")", Outcome::Skipped, ""},
        {R"(Staff,Type,Terminal,Time,Date)", Outcome::Skipped, ""},
        {"", Outcome::Skipped, ""},
        // clockings that cannot be converted
        {R"("00001234","0","QRABC","08:15","05/01/24")", Outcome::Failed,
         "the terminal number \"ABC\" of the terminal \"QRABC\" is not a number"},
        {R"("00001234","0","QR","08:15","05/01/24")", Outcome::Failed, "the terminal number \"\""},
        {R"("00001234","0","QR007","8:15","05/01/24")", Outcome::Failed, "the time \"8:15\" is not hh:nn"},
        {R"("00001234","0","QR007","08:1","05/01/24")", Outcome::Failed, "the time \"08:1\" is not hh:nn"},
        {R"("00001234","0","QR007","","05/01/24")", Outcome::Failed, "the time \"\" is not hh:nn"},
        {R"("00001234","0","QR007","08:15","5/1/24")", Outcome::Failed, "the date \"5/1/24\" is not dd/mm/yy"},
        {R"("00001234","0","QR007","08:15")", Outcome::Failed, "the date \"\" is not dd/mm/yy"},
        {R"("00001234","0","QR007","08:15","31/02/24")", Outcome::Failed,
         "\"31/02/2024 08:15:00\" is not a valid date and time"},
        {R"("00001234","0","QR007","24:15","05/01/24")", Outcome::Failed, "\"05/01/2024 24:15:00\""},
        {R"("00001234","0","QR007","24:00","05/01/24")", Outcome::Failed, "\"05/01/2024 24:00:00\""},
    };
    for (const Case& c : cases) {
        const ExportLineConversion converted = ConvertCustomerExportLine(latin1(c.line));
        // ASSERT stops at the first wrong outcome and prints the line with any error.
        ASSERT_EQ(converted.outcome, c.outcome) << c.line << " " << converted.error.toStdString();
        if (c.outcome == Outcome::Converted) {
            EXPECT_EQ(converted.line.toStdString(), c.expected) << c.line;
            // the converted line reads back in the Clocks layout
            EXPECT_TRUE(ReadClockLine(converted.line, ClockLayout::Clocks).ok()) << c.line;
        } else if (c.outcome == Outcome::Failed) {
            // Only part of the error is compared, so the message may carry more context.
            EXPECT_TRUE(converted.error.contains(latin1(c.expected))) << converted.error.toStdString();
        }
    }
}

TEST(CustomerExport, AWholeExportIsSortedAndBadLinesAreReportedByNumber)
{
    const QString text = latin1("\"00000002\",\"0\",\"QR001\",\"09:00\",\"06/01/24\"\r\n"
                                "\"header\",\"type\"\r\n"
                                "\r\n"
                                "\"00000001\",\"0\",\"QR001\",\"17:00\",\"05/02/24\"\r\n"
                                "\"00000003\",\"0\",\"QRx\",\"07:00\",\"05/01/24\"\r\n"
                                "\"00000001\",\"0\",\"QR001\",\"08:00\",\"05/02/24\"\r\n"
                                "\"00000004\",\"0\",\"QR001\",\"07:00\",\"32/01/24\"");
    const CustomerExportConversion conversion = ConvertCustomerExportText(text);
    EXPECT_TRUE(conversion.sourceRead);
    // The result follows the text order of the converted lines, which start with the day: both
    // 05/02 lines come before 06/01 although that date is earlier, and 08:00 comes before 17:00.
    EXPECT_EQ(conversion.lines, QStringList({latin1("050220240800000000011"), latin1("050220241700000000011"),
                                             latin1("060120240900000000021")}));
    ASSERT_EQ(conversion.errors.size(), 2);
    // An error starts with the 1-based line number, counting skipped and blank lines, and then
    // quotes the line itself.
    EXPECT_TRUE(conversion.errors[0].startsWith(latin1("Line 5 (\"\"00000003\""))) << conversion.errors[0].toStdString();
    EXPECT_TRUE(conversion.errors[0].contains(latin1("\"x\""))) << conversion.errors[0].toStdString();
    EXPECT_TRUE(conversion.errors[1].startsWith(latin1("Line 7 "))) << conversion.errors[1].toStdString();

    // no line is taken twice, nothing is read beyond a huge line
    const CustomerExportConversion huge = ConvertCustomerExportText(QString(10'000, u'"'));
    EXPECT_TRUE(huge.lines.isEmpty());
    EXPECT_TRUE(huge.errors.isEmpty());
}

TEST(CustomerExport, ConvertsAnExportFileIntoAClockFile)
{
    TempFolder folder;
    // The third line has the Latin-1 byte 0xE9 in its staff field, and the fourth has a terminal
    // number that is not a number.
    folder.write(QStringLiteral("TempQRX.dat"),
                 "\"00001234\",\"0\",\"QR007\",\"08:15\",\"06/01/24\"\r\n"
                 "\"00001234\",\"0\",\"QR007\",\"08:15\",\"05/02/24\"\r\n"
                 "\"0000\xe9\",\"0\",\"QR007\",\"08:15\",\"05/02/24\"\r\n"
                 "\"00001234\",\"0\",\"QR0x7\",\"08:15\",\"05/02/24\"\r\n");
    folder.write(QStringLiteral("out.dat"), "left over from the last file\n");
    RecordingOperator op;
    const CustomerExportConversion conversion = ConvertCustomerExport(
        folder.file(QStringLiteral("TempQRX.dat")), folder.file(QStringLiteral("out.dat")), op);
    EXPECT_TRUE(conversion.sourceRead);
    // The operator is shown nothing when the source was read, even with a bad line; that line goes
    // to errors.
    EXPECT_TRUE(op.shown.isEmpty());
    // The output replaces the old content, ends each line with LF only and keeps the 0xE9 byte as
    // it is. At the seventeenth character '1' sorts before 0xE9, so the 0xE9 line falls between
    // the 00001234 line of 05/02 and the one of 06/01.
    EXPECT_EQ(folder.read(QStringLiteral("out.dat")), QByteArray("050220240815000012347\n"
                                                                  "0502202408150000\xe9"
                                                                  "7\n"
                                                                  "060120240815000012347\n"));
    ASSERT_EQ(conversion.errors.size(), 1);
    EXPECT_TRUE(conversion.errors[0].startsWith(latin1("Line 4 "))) << conversion.errors[0].toStdString();
}

TEST(CustomerExport, AMissingSourceLeavesAnEmptyOutputAndTellsTheOperator)
{
    TempFolder folder;
    folder.write(QStringLiteral("out.dat"), "left over from the last file\n");
    RecordingOperator op;
    const CustomerExportConversion conversion =
        ConvertCustomerExport(folder.file(QStringLiteral("gone.Pol")), folder.file(QStringLiteral("out.dat")), op);
    // Without a source no line is converted, yet the output file is still created, emptied of the
    // left-over text, and exactly one message reaches the operator.
    EXPECT_FALSE(conversion.sourceRead);
    EXPECT_TRUE(conversion.lines.isEmpty());
    EXPECT_TRUE(conversion.sourceError.contains(folder.file(QStringLiteral("gone.Pol"))));
    ASSERT_EQ(op.shown.size(), 1);
    EXPECT_TRUE(op.shown[0].startsWith(latin1("Read QRX Clocking File|"))) << op.shown[0].toStdString();
    EXPECT_TRUE(QFileInfo::exists(folder.file(QStringLiteral("out.dat"))));
    EXPECT_EQ(folder.read(QStringLiteral("out.dat")), QByteArray());

    // an output that cannot be written is an error of the file system
    EXPECT_THROW(ConvertCustomerExport(folder.file(QStringLiteral("gone.Pol")),
                                       folder.file(QStringLiteral("no/such/folder/out.dat")), op),
                 Error);
}
