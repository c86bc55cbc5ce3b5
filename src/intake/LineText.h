#pragma once

// Small helpers for cutting fixed-position text, shared by the line and
// section cutters of the intake. Positions are 1-based, the way the layouts
// are described, and nothing outside the text is ever read.

#include <QString>
#include <QStringView>
#include <QList>
#include <algorithm>

namespace pendrel::intake {

// The characters at positions [position, position + length) of the text;
// whatever lies outside the text is left out, so a short line gives a short
// or empty piece.
inline QString piece(QStringView text, qsizetype position, qsizetype length)
{
    if (length <= 0)
        return {};
    const qsizetype from = std::max<qsizetype>(position - 1, 0);
    const qsizetype to = std::min<qsizetype>(position - 1 + length, text.size());
    if (from >= to)
        return {};
    return text.sliced(from, to - from).toString();
}

// The characters from the position to the end of the text.
inline QString pieceFrom(QStringView text, qsizetype position)
{
    const qsizetype from = std::max<qsizetype>(position - 1, 0);
    if (from >= text.size())
        return {};
    return text.sliced(from).toString();
}

// Blanks and control characters (everything up to the space) count as
// blank at the ends of a line.
inline bool isBlankChar(QChar c) { return c.unicode() <= u' '; }

inline QStringView trimmedLine(QStringView text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && isBlankChar(text[from]))
        ++from;
    while (to > from && isBlankChar(text[to - 1]))
        --to;
    return text.sliced(from, to - from);
}

inline bool isBlankLine(QStringView text) { return trimmedLine(text).isEmpty(); }

// The lines of a text file; a line ends at CR LF, LF or CR. A last line
// without its line end counts; the empty rest after a final line end does not.
inline QList<QStringView> splitLines(QStringView text)
{
    QList<QStringView> lines;
    qsizetype start = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text[i];
        if (c != u'\r' && c != u'\n')
            continue;
        lines.append(text.sliced(start, i - start));
        if (c == u'\r' && i + 1 < size && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < size)
        lines.append(text.sliced(start));
    return lines;
}

// Text from a file as the message log and the action items show it: every
// control character written as "\xHH" (an ESC, BEL or NUL in a clock file
// must not reach a terminal or the suite's screens as itself), and a text
// longer than "longest" characters cut there, followed by its length.
inline QString shownText(QStringView text, qsizetype longest = 200)
{
    QString shown;
    const QStringView kept = text.first(std::min(text.size(), longest));
    shown.reserve(kept.size());
    for (const QChar c : kept) {
        if (c.unicode() < u' ' || c.unicode() == 0x7f)
            shown += QStringLiteral("\\x") + QString::number(c.unicode(), 16).rightJustified(2, u'0').toUpper();
        else
            shown += c;
    }
    if (text.size() > longest)
        shown += QStringLiteral("... (%1 characters)").arg(text.size());
    return shown;
}

// A line as an error message quotes it: at most 60 characters, control
// characters escaped, so the message stays on one line.
inline QString shownLine(QStringView text) { return shownText(text, 60); }

} // namespace pendrel::intake
