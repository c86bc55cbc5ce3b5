/*
 * Tests htmlListPage and writeHtmlList. htmlListPage renders a ListModel as a fixed HTML page:
 * title, a header row of column names, one table row per model row, and a "Compiled on" footer.
 * Column widths come from the model's widths as percentages. writeHtmlList replaces the file it is
 * given with that page.
 */
#include "app/HtmlListWriter.h"
#include "app/ListModel.h"
#include "support/TempSite.h"

#include <gtest/gtest.h>

using namespace pendrel;
using pendrel::testing::TempFolder;

namespace {

const DateTime Compiled = *DateTime::fromDateAndTime(2024, 3, 5, 17, 45);

ListModel threeColumns()
{
    // Widths 100, 200 and 100 total 400, which gives 25%, 50% and 25% in the page.
    return ListModel({{QStringLiteral("Staff No"), 100}, {QStringLiteral("Date"), 200}, {QStringLiteral("Action"), 100}});
}

} // namespace

TEST(HtmlListWriter, WritesThePageElementByElement)
{
    ListModel list = threeColumns();
    list.addRow({QStringLiteral("1234"), QStringLiteral("05/03/2024"), QStringLiteral("In")});
    // Every cell's text is followed by a space inside its strong tag, and the header cells are
    // not.
    const QString expected = QStringLiteral(
        "<html>\n<head>\n"
        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\">\n"
        "<title>Tolvex Audit Viewer</title>\n</head>\n"
        "<body bgcolor=\"#FFFFFF\">\n<br>\n"
        "<center><b><font size=\"6\">Employee In Report</font></b></center>\n<br>\n"
        "<table border=\"1\" width=\"100%\" bordercolor=\"#000000\">\n"
        "<tr>\n"
        "<td width=\"25%\"><strong>Staff No</strong></td>\n"
        "<td width=\"50%\"><strong>Date</strong></td>\n"
        "<td width=\"25%\"><strong>Action</strong></td>\n"
        "</tr>\n"
        "<tr>\n"
        "<td width=\"25%\"><strong>1234 </strong></td>\n"
        "<td width=\"50%\"><strong>05/03/2024 </strong></td>\n"
        "<td width=\"25%\"><strong>In </strong></td>\n"
        "</tr>\n"
        "</table>\n"
        "Compiled on 05/03/2024 17:45\n"
        "</body>\n</html>\n");
    EXPECT_EQ(htmlListPage(QStringLiteral("Employee In Report"), list, Compiled), expected);
}

TEST(HtmlListWriter, EmptyCellsAndMissingColumnsShowNone)
{
    ListModel list = threeColumns();
    list.addRow({QStringLiteral("1234"), QString(), QStringLiteral("In")});
    list.addRow({QStringLiteral("5678")});
    const QString page = htmlListPage(QStringLiteral("t"), list, Compiled);
    // Three cells show "None": the empty date in the first row and the two missing columns of the
    // second row.
    EXPECT_EQ(page.count(QStringLiteral("<strong>None </strong>")), 3);
}

TEST(HtmlListWriter, TextIsEscapedSoItCannotBreakThePage)
{
    ListModel list = threeColumns();
    // The euro sign has no code in the page's iso-8859-1 charset, so it must come out as the
    // numeric entity 8364.
    list.addRow({QStringLiteral("<script>"), QStringLiteral("A & B"), QString(QChar(0x20AC))});
    const QString page = htmlListPage(QStringLiteral("t"), list, Compiled);
    EXPECT_TRUE(page.contains(QStringLiteral("<strong>&lt;script&gt; </strong>")));
    EXPECT_TRUE(page.contains(QStringLiteral("<strong>A &amp; B </strong>")));
    EXPECT_TRUE(page.contains(QStringLiteral("<strong>&#8364; </strong>")));
}

TEST(HtmlListWriter, WidthsThatAddUpToZeroGiveEqualShares)
{
    ListModel list({{QStringLiteral("a"), 0}, {QStringLiteral("b"), 0}, {QStringLiteral("c"), 0}, {QStringLiteral("d"), 0}});
    // With a total width of zero, each of the four columns gets 100/4 = 25%.
    EXPECT_EQ(htmlListPage(QStringLiteral("t"), list, Compiled).count(QStringLiteral("width=\"25%\"")), 4);
}

TEST(HtmlListWriter, ReplacesAnExistingFile)
{
    TempFolder folder;
    // The old file is longer than the page, so any leftover 'Q' would show that the file was not
    // truncated.
    folder.write(QStringLiteral("Time.htm"), QByteArray(10000, 'Q'));
    ListModel list = threeColumns();
    writeHtmlList(folder.file(QStringLiteral("Time.htm")), QStringLiteral("Employee In Report"), list, Compiled);
    const QByteArray written = folder.read(QStringLiteral("Time.htm"));
    EXPECT_TRUE(written.startsWith("<html>\n"));
    EXPECT_FALSE(written.contains('Q'));
}
