/*
 * Checks the HTML list reader against pages made by the list writer and against hand-written
 * markup. writeHtmlList turns a ListModel into a page on disk, and ReadHtmlListFile reads it back
 * into a header and rows. ReadHtmlList parses a page held in memory, and DecodeHtmlEntities is
 * tried on its own. The round trip uses cells with markup characters, an empty cell, padding and
 * non-Latin-1 text, so escaping on write and decoding on read must agree.
 */
#include "app/HtmlListWriter.h"
#include "app/ListModel.h"
#include "housekeeping/HtmlListReader.h"
#include "support/TempSite.h"

#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::housekeeping;

namespace {
// Fixed time stamp handed to the writer. It is dereferenced at once, so it relies on
// fromDateAndTime accepting this date.
const DateTime Compiled = *DateTime::fromDateAndTime(2026, 3, 9, 23, 59);
}

TEST(HtmlListReader, ReadsBackWhatTheWriterWrote)
{
    ListModel list(ListModel::historyColumns());
    const QList<QStringList> rows = {
        {QStringLiteral("1001"), QStringLiteral("08:58 09/03/2026"), QStringLiteral("17:31 09/03/2026"), QStringLiteral("Clocked <out> & paid")},
        {QStringLiteral("A&B"), QString(), QStringLiteral("  spaced  "), QString(QChar(0x20AC)) + QStringLiteral(" \"quoted\"")},
    };
    for (const QStringList& row : rows)
        list.addRow(row);
    pendrel::testing::TempFolder folder;
    writeHtmlList(folder.file(QStringLiteral("History.htm")), QStringLiteral("History"), list, Compiled);

    const Result<HtmlList> read = ReadHtmlListFile(folder.file(QStringLiteral("History.htm")));
    ASSERT_TRUE(read.ok()) << read.error().toStdString();
    EXPECT_EQ(read->header, (QStringList{"Staff No", "From", "To", "Action"}));
    ASSERT_EQ(read->rows.size(), 2);
    EXPECT_EQ(read->rows[0], rows[0]);
    // The empty cell comes back empty (the page shows "None"), blanks are trimmed.
    EXPECT_EQ(read->rows[1], (QStringList{"A&B", "", "spaced", QString(QChar(0x20AC)) + QStringLiteral(" \"quoted\"")}));
}

// The third cell holds plain text with no bold wrapper, and the expected row has it as an empty
// string.
TEST(HtmlListReader, CellsInBoldAndTagsInAnyCaseAreRead)
{
    const QString page = QStringLiteral("<html>\n<table>\n<TR>\n<td><B>Staff No</B></td>\n</TR>\n"
                                        "  <tr>  \n<td><b>1002 </b></td>\n<td><STRONG>&lt;x&gt; &#233; &#x41;</STRONG></td>\n"
                                        "<td>no tag</td>\n</tr>\n</table>\n");
    const HtmlList list = ReadHtmlList(page);
    EXPECT_EQ(list.header, QStringList{"Staff No"});
    ASSERT_EQ(list.rows.size(), 1);
    EXPECT_EQ(list.rows[0], (QStringList{"1002", QStringLiteral("<x> ") + QChar(0xE9) + QStringLiteral(" A"), ""}));
}

TEST(HtmlListReader, AnUnreadableFileIsNamed)
{
    pendrel::testing::TempFolder folder;
    const Result<HtmlList> read = ReadHtmlListFile(folder.file(QStringLiteral("missing.htm")));
    ASSERT_FALSE(read.ok());
    EXPECT_TRUE(read.error().contains(QStringLiteral("missing.htm")));
}

TEST(HtmlListReader, EntitiesThatAreNotOnesStayAsWritten)
{
    // Only one level of escaping is undone, so &amp;amp; becomes &amp;. An unknown entity name and
    // a hex reference with no hex digits are kept as written.
    EXPECT_EQ(DecodeHtmlEntities(u"a & b &unknown; &#xZZ; &amp;amp;"), QStringLiteral("a & b &unknown; &#xZZ; &amp;"));
}
