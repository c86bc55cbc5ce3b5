#pragma once

// Reads back the HTML list pages the server writes (writeHtmlList): the day
// reports Time.htm and History.htm kept in the day folders.

#include "app/Result.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace pendrel::housekeeping {

struct HtmlList {
    QStringList header;       // the captions of the first table row
    QList<QStringList> rows;  // every later table row, one text per cell
};

// The page line by line: a line that is "<tr>" (any letter case, blanks
// around it ignored) opens a table row, "</tr>" closes it, every line in
// between is one cell. The first row is the header.
HtmlList ReadHtmlList(const QString& page);

// A file read as iso-8859-1, the character set the pages are written in.
// The error names the file.
Result<HtmlList> ReadHtmlListFile(const QString& path);

// The text of one cell line: what stands between <strong> and </strong>
// (pages written by older versions bold their cells with <b> instead),
// entities decoded, blanks trimmed; "None", which the writer puts in an
// empty cell, reads as empty; a line without either tag is empty.
QString HtmlCellText(QStringView line);

// Character references (&#NNN; &#xHH;) and the entities the writer makes
// (&lt; &gt; &amp; &quot; and &#39;/&apos;) decoded; anything else is kept.
QString DecodeHtmlEntities(QStringView text);

} // namespace pendrel::housekeeping
