/*
 * Turns the server's HTML list pages back into rows of cell texts. ReadHtmlList walks the page
 * line by line and gives each cell line to HtmlCellText, which cuts out the bold text and passes
 * it through DecodeHtmlEntities. ReadHtmlListFile only adds the file read.
 */
#include "HtmlListReader.h"

#include <QFile>

#include <optional>

namespace pendrel::housekeeping {

namespace {

struct Tag {
    QStringView open;
    QStringView close;
};
// Tried in this order, so a line that holds both tags is read from its <strong> part.
constexpr Tag CellTags[] = {{u"<strong>", u"</strong>"}, {u"<b>", u"</b>"}};

std::optional<QChar> namedEntity(QStringView name)
{
    if (name == u"lt")
        return QChar(u'<');
    if (name == u"gt")
        return QChar(u'>');
    if (name == u"amp")
        return QChar(u'&');
    if (name == u"quot")
        return QChar(u'"');
    if (name == u"apos")
        return QChar(u'\'');
    if (name == u"nbsp")
        return QChar(0xA0);
    return std::nullopt;
}

// The body arrives without '&' and ';'. For example, "#x41" is read as hex 0x41 and "#65" as
// decimal 65. A code of 0, one above 0x10FFFF, or a body without '#' is no reference.
std::optional<QString> numericEntity(QStringView body)
{
    bool ok = false;
    uint code = 0;
    if (body.startsWith(u"#x") || body.startsWith(u"#X"))
        code = body.sliced(2).toUInt(&ok, 16);
    else if (body.startsWith(u'#'))
        code = body.sliced(1).toUInt(&ok, 10);
    if (!ok || code == 0 || code > 0x10FFFF)
        return std::nullopt;
    const char32_t c = code;
    return QString::fromUcs4(&c, 1);
}

} // namespace

QString DecodeHtmlEntities(QStringView text)
{
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype amp = text.indexOf(u'&', i);
        if (amp < 0) {
            out += text.sliced(i);
            break;
        }
        out += text.sliced(i, amp - i);
        const qsizetype semi = text.indexOf(u';', amp);
        // The first ';' after the '&' must give a body of one to nine characters. Otherwise the
        // '&' is plain text. This bounds how far a stray '&' reaches ahead.
        if (semi > amp + 1 && semi - amp <= 10) {
            const QStringView body = text.sliced(amp + 1, semi - amp - 1);
            if (const auto named = namedEntity(body)) {
                out += *named;
                i = semi + 1;
                continue;
            }
            if (const auto numeric = numericEntity(body)) {
                out += *numeric;
                i = semi + 1;
                continue;
            }
        }
        // The '&' is kept and scanning restarts just after it, so a later real entity is still
        // decoded. For example, "&&lt;" first tries the body "&lt" and fails, then decodes "&lt;",
        // giving "&<".
        out += u'&';
        i = amp + 1;
    }
    return out;
}

QString HtmlCellText(QStringView line)
{
    for (const Tag& tag : CellTags) {
        const qsizetype open = line.indexOf(tag.open, 0, Qt::CaseInsensitive);
        if (open < 0)
            continue;
        const qsizetype from = open + tag.open.size();
        const qsizetype close = line.indexOf(tag.close, from, Qt::CaseInsensitive);
        const QStringView inner = close < 0 ? line.sliced(from) : line.sliced(from, close - from);
        const QString text = DecodeHtmlEntities(inner).trimmed();
        // Without a closing tag the rest of the line is the cell.
        return text == u"None" ? QString() : text;
    }
    return {};
}

HtmlList ReadHtmlList(const QString& page)
{
    HtmlList list;
    bool inRow = false;
    bool headerRead = false;
    QStringList cells;
    // A "</tr>" without an open row adds nothing. A line inside a row that holds no bold tag still
    // counts as a cell, with empty text.
    for (QStringView line : QStringView(page).split(u'\n')) {
        line = line.trimmed();
        if (line.compare(u"<tr>", Qt::CaseInsensitive) == 0) {
            inRow = true;
            cells.clear();
            continue;
        }
        if (line.compare(u"</tr>", Qt::CaseInsensitive) == 0) {
            if (inRow) {
                if (headerRead)
                    list.rows.append(cells);
                else
                    list.header = cells;
                // The first closed row becomes the header even when it has no cells.
                headerRead = true;
            }
            inRow = false;
            continue;
        }
        if (inRow)
            cells.append(HtmlCellText(line));
    }
    return list;
}

Result<HtmlList> ReadHtmlListFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Result<HtmlList>::failure(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    return ReadHtmlList(QString::fromLatin1(file.readAll()));
}

} // namespace pendrel::housekeeping
