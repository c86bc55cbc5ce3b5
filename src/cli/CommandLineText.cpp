/*
 * Derives texts the commands print. These are CSV-quoted fields, a guess at a mistyped name from a
 * case-blind edit distance, and a note when a typed day/month date could also be read month/day.
 */
#include "CommandLineText.h"

#include "CommandLine.h"

#include <QDate>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <vector>

namespace pendrel::cli {

QString CsvField(const QString& text)
{
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n') && !text.contains(u'\r'))
        return text;
    // For example a"b becomes "a""b".
    return u'"' + QString(text).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

int EditDistance(QStringView a, QStringView b)
{
    std::vector<int> row(size_t(b.size()) + 1);
    for (size_t j = 0; j < row.size(); ++j)
        row[j] = int(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        // One row of the table is kept: diagonal holds the previous row's value at j-1 before it
        // is overwritten, and above holds its value at j.
        int diagonal = row[0];
        row[0] = int(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const int above = row[size_t(j)];
            const bool same = a[i - 1].toCaseFolded() == b[j - 1].toCaseFolded();
            row[size_t(j)] = std::min({above + 1, row[size_t(j - 1)] + 1, diagonal + (same ? 0 : 1)});
            diagonal = above;
        }
    }
    return row.back();
}

QString ClosestName(const QString& given, const QStringList& names)
{
    QString best;
    int bestDistance = 0;
    for (const QString& name : names) {
        const int distance = EditDistance(given, name);
        // Strict < keeps the first of equally close names; an empty names list leaves best empty,
        // so nothing is returned.
        if (best.isEmpty() || distance < bestDistance) {
            best = name;
            bestDistance = distance;
        }
    }
    // For example "synk" against "synch" is 2 edits, and 4 is under 5, so it is taken; "ab"
    // against "cd" is also 2 edits but is refused, since 4 is not under 2.
    if (best.isEmpty() || bestDistance > 2 || 2 * bestDistance >= std::max(given.size(), best.size()))
        return {};
    return best;
}

QString DateOrderNote(QStringView given, DateTime used)
{
    static const QRegularExpression dayMonthYear(QStringLiteral("^\\s*(\\d{1,2})/(\\d{1,2})/(\\d{4})"));
    const QRegularExpressionMatch match = dayMonthYear.match(given.toString());
    if (!match.hasMatch())
        return {};
    const int first = match.capturedView(1).toInt();
    const int second = match.capturedView(2).toInt();
    const int year = match.capturedView(3).toInt();
    // Equal numbers read the same both ways. Otherwise both orders must be real dates, so
    // "13/04/2026" gives no note because month 13 is invalid.
    if (first == second || !QDate(year, first, second).isValid() || !QDate(year, second, first).isValid())
        return {};
    // The C locale keeps the month names in English whatever the system locale is.
    return QStringLiteral("using %1").arg(QLocale::c().toString(used.toQDate(), QStringLiteral("d MMMM yyyy")));
}

void EchoDateUsed(QStringView given, DateTime used)
{
    static QSet<QString> echoed;
    const QString note = DateOrderNote(given, used);
    if (note.isEmpty() || echoed.contains(note))
        return;
    echoed.insert(note);
    printError(note);
}

} // namespace pendrel::cli
