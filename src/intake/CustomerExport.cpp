/*
 * Converts a customer clock export, whose lines hold quoted fields, into sorted fixed-width clock
 * lines. ConvertCustomerExport empties the output file, reads the source as Latin-1, passes the
 * text to ConvertCustomerExportText and writes the converted lines. ConvertCustomerExportText
 * numbers the lines, collects per-line errors and sorts the results. ConvertCustomerExportLine
 * cuts the fields with CutExportFields, selects the records to convert and checks the terminal,
 * time and date.
 */
#include "CustomerExport.h"

#include "ClockLines.h"
#include "LineText.h"

#include "app/IniFile.h"
#include "app/Operator.h"
#include "app/TextFiles.h"

#include <QFile>
#include <algorithm>
#include <initializer_list>

namespace pendrel::intake {

namespace {

using Outcome = ExportLineConversion::Outcome;

// A failed conversion carries no line, only the error.
ExportLineConversion failed(QString error) { return {Outcome::Failed, QString(), std::move(error)}; }

bool isTwoDigits(const QString& text)
{
    return text.size() == 2 && std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// The pieces at 1-based positions of a field, each of which must be two digits.
bool twoDigitPieces(const QString& field, std::initializer_list<qsizetype> positions, QStringList& pieces)
{
    for (qsizetype position : positions) {
        // The piece is appended before it is checked, so on failure the list ends with the bad
        // piece; for "08:30", positions 1 and 4 give "08" and "30".
        pieces.append(piece(field, position, 2));
        if (!isTwoDigits(pieces.back()))
            return false;
    }
    return true;
}

} // namespace

QStringList CutExportFields(QStringView line)
{
    QStringList fields;
    // Text outside quotes is ignored and quotes cannot be escaped. `"A", "B"x"C` gives A, B and C,
    // because an unclosed last quote takes the rest of the line.
    qsizetype at = 0;
    while (true) {
        const qsizetype open = line.indexOf(u'"', at);
        if (open < 0)
            break;
        const qsizetype close = line.indexOf(u'"', open + 1);
        if (close < 0) {
            fields.append(line.sliced(open + 1).toString());
            break;
        }
        fields.append(line.sliced(open + 1, close - open - 1).toString());
        at = close + 1;
    }
    return fields;
}

ExportLineConversion ConvertCustomerExportLine(QStringView line)
{
    const QStringList fields = CutExportFields(line);
    // Missing fields read as empty, so a short line fails the later checks instead of indexing
    // past the list.
    const auto field = [&](qsizetype i) { return i < fields.size() ? fields[i] : QString(); };
    const QString staff = field(0);
    const QString recordType = field(1);
    const QString terminal = field(2);
    const QString time = field(3);
    const QString date = field(4);

    // Lines whose record type is not "0", or whose terminal lacks the first two characters of
    // CustomerCode, return the default conversion rather than a failure.
    if (recordType != u"0" || !terminal.startsWith(CustomerCode.first(2)))
        return {};

    // The terminal number is taken from 3 characters starting at position 3 of the terminal field.
    const QString terminalText = piece(terminal, 3, 3);
    const auto terminalNumber = parseProfileInteger(terminalText);
    if (!terminalNumber)
        return failed(QStringLiteral("the terminal number \"%1\" of the terminal \"%2\" is not a number")
                          .arg(terminalText, terminal));

    QStringList timePieces;
    if (!twoDigitPieces(time, {1, 4}, timePieces))
        return failed(QStringLiteral("the time \"%1\" is not hh:nn").arg(time));
    QStringList datePieces;
    if (!twoDigitPieces(date, {1, 4, 7}, datePieces))
        return failed(QStringLiteral("the date \"%1\" is not dd/mm/yy").arg(date));

    const QString& hour = timePieces[0];
    const QString& minute = timePieces[1];
    const QString& day = datePieces[0];
    const QString& month = datePieces[1];
    // A two-digit year yy becomes 20yy.
    const QString year = QStringLiteral("20") + datePieces[2];
    const auto when = ClockDateTime(day, month, year, hour, minute);
    if (!when.ok())
        return failed(when.error());

    // The line is ddmm20yyhhnn, then the staff number as written, then the terminal number without
    // leading zeros (terminal text "007" is written as 7).
    return {Outcome::Converted, day + month + year + hour + minute + staff + QString::number(*terminalNumber), {}};
}

CustomerExportConversion ConvertCustomerExportText(const QString& text)
{
    CustomerExportConversion conversion;
    conversion.sourceRead = true;
    // Numbered as the file's lines, blank ones included, so an error points at
    // the line an editor shows.
    const QList<QStringView> lines = splitLines(text);
    // Reporting i + 1 gives the 1-based line number an editor shows.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QStringView line = lines[i];
        const ExportLineConversion converted = ConvertCustomerExportLine(line);
        switch (converted.outcome) {
        case Outcome::Converted:
            conversion.lines.append(converted.line);
            break;
        case Outcome::Failed:
            conversion.errors.append(
                QStringLiteral("Line %1 (\"%2\"): %3").arg(QString::number(i + 1), shownLine(line), converted.error));
            break;
        case Outcome::Skipped:
            break;
        }
    }
    // The lines are sorted as plain text, so the source order is not kept.
    std::sort(conversion.lines.begin(), conversion.lines.end());
    return conversion;
}

CustomerExportConversion ConvertCustomerExport(const QString& sourcePath, const QString& outputPath, Operator& op)
{
    // The output is emptied first, so a source that cannot be opened leaves an empty output rather
    // than an earlier one.
    writeFileAtomically(outputPath, QByteArray());

    QFile source(sourcePath);
    if (!source.open(QIODevice::ReadOnly)) {
        CustomerExportConversion conversion;
        conversion.sourceError = QStringLiteral("Cannot open %1: %2").arg(sourcePath, source.errorString());
        op.showMessage(QStringLiteral("Read QRX Clocking File"), conversion.sourceError, Operator::Icon::Information);
        return conversion;
    }
    CustomerExportConversion conversion = ConvertCustomerExportText(QString::fromLatin1(source.readAll()));
    source.close();

    QString text;
    // Each line ends with a bare LF; no converted lines give an empty file.
    for (const QString& line : std::as_const(conversion.lines))
        text += line + u'\n';
    writeLatin1FileAtomically(outputPath, text);
    return conversion;
}

} // namespace pendrel::intake
