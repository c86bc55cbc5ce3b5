/*
 * Renders a ListModel as an HTML table page declared ISO-8859-1: a centred title, bold captions,
 * one table row per model row, and a compile-time footer. Column widths become percentages of the
 * sum of the model's widths. writeHtmlList writes the page atomically as Latin-1.
 */
#include "HtmlListWriter.h"

#include "ListModel.h"
#include "TextFiles.h"

namespace pendrel {

namespace {

// Cell texts are names and staff numbers from files and terminals; they are
// escaped so that a "<" or "&" in them cannot break or inject into the page.
// Characters outside the page's character set become character references.
QString escaped(const QString& text)
{
    QString out;
    // HTML escaping comes first. Then every character above 0xFF, which Latin-1 cannot hold,
    // becomes a numeric reference: U+20AC becomes "&#8364;".
    for (QChar c : text.toHtmlEscaped()) {
        if (c.unicode() > 0xFF)
            out += QStringLiteral("&#%1;").arg(c.unicode());
        else
            out += c;
    }
    return out;
}

QList<int> widthPercentages(const ListModel& list)
{
    QList<int> percent;
    // Percentages are truncated: widths 100 and 200 give 33 and 66.
    long long total = 0;
    for (const auto& column : list.columns())
        total += column.width;
    for (const auto& column : list.columns()) {
        // A zero total means equal shares. The division sits inside the loop, so an empty column
        // list never divides by zero.
        if (total > 0)
            percent.append(int(column.width * 100LL / total));
        else
            percent.append(int(100 / list.columns().size())); // widths add up to 0: equal shares
    }
    return percent;
}

} // namespace

QString htmlListPage(const QString& title, const ListModel& list, DateTime compiledAt)
{
    const QList<int> widths = widthPercentages(list);
    QStringList lines;
    lines << QStringLiteral("<html>") << QStringLiteral("<head>")
          << QStringLiteral("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\">")
          << QStringLiteral("<title>Tolvex Audit Viewer</title>") << QStringLiteral("</head>")
          << QStringLiteral("<body bgcolor=\"#FFFFFF\">") << QStringLiteral("<br>")
          << QStringLiteral("<center><b><font size=\"6\">%1</font></b></center>").arg(escaped(title))
          << QStringLiteral("<br>")
          << QStringLiteral("<table border=\"1\" width=\"100%\" bordercolor=\"#000000\">")
          << QStringLiteral("<tr>");
    for (qsizetype c = 0; c < list.columns().size(); ++c)
        lines << QStringLiteral("<td width=\"%1%\"><strong>%2</strong></td>").arg(widths[c]).arg(escaped(list.columns()[c].caption));
    lines << QStringLiteral("</tr>");
    for (const QStringList& row : list.rows()) {
        lines << QStringLiteral("<tr>");
        for (qsizetype c = 0; c < list.columns().size(); ++c) {
            // value() gives an empty text for a cell past a short row's end, so a two-text row in
            // three columns shows "None" in its last cell.
            const QString text = row.value(c);
            const QString shown = text.isEmpty() ? QStringLiteral("None") : escaped(text);
            // Data cells are bold as well, and each text is followed by a space.
            lines << QStringLiteral("<td width=\"%1%\"><strong>%2 </strong></td>").arg(widths[c]).arg(shown);
        }
        lines << QStringLiteral("</tr>");
    }
    // The footer carries the time to the minute.
    lines << QStringLiteral("</table>") << QStringLiteral("Compiled on ") + compiledAt.toDateTimeMinutesText()
          << QStringLiteral("</body>") << QStringLiteral("</html>");
    return lines.join(u'\n') + u'\n';
}

void writeHtmlList(const QString& fileName, const QString& title, const ListModel& list, DateTime compiledAt)
{
    // The page is written to the file as a whole through writeLatin1FileAtomically.
    writeLatin1FileAtomically(fileName, htmlListPage(title, list, compiledAt));
}

} // namespace pendrel
