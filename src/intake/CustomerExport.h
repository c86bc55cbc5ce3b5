#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

namespace pendrel {
class Operator;
}

namespace pendrel::intake {

// The customer whose clock export (".Pol" files) is converted into a clock
// file of the Clocks layout.
inline constexpr QStringView CustomerCode = u"QRX";

// The double-quoted fields of an export line, in order. Whatever stands
// between the closing quote of one field and the opening quote of the next
// (commas, spaces) is skipped. A field whose closing quote is missing runs to
// the end of the line.
QStringList CutExportFields(QStringView line);

// What became of one export line.
struct ExportLineConversion {
    enum class Outcome {
        Converted, // line holds the clock line
        Skipped,   // not a clocking of a customer terminal: left out without a word
        Failed,    // a clocking that cannot be converted: error says why
    };
    Outcome outcome = Outcome::Skipped;
    QString line;
    QString error;
};

// Converts one export line. Fields: 1 staff identity, 2 record type (only
// "0" is used), 3 terminal (used when it starts with the first two letters of
// the customer code; characters 3-5 are the terminal number), 4 time "hh:nn",
// 5 date "dd/mm/yy". A used line becomes day + month + "20" + year + hour +
// minute + staff identity + the terminal number without leading zeros, which
// the Clocks layout then reads with the first two characters of the staff
// identity as location code.
//
// A used line fails, instead of producing a clock line that would be misread,
// when the terminal number is not a number, or when the time or date pieces
// are not two digits each or do not form a valid date and time.
ExportLineConversion ConvertCustomerExportLine(QStringView line);

struct CustomerExportConversion {
    // False when the source could not be read; sourceError says why, and
    // nothing was converted.
    bool sourceRead = false;
    QString sourceError;
    // The converted clock lines, in ascending text order, as written.
    QStringList lines;
    // One text per export line that failed ("Line <n>: ..."); those lines are
    // left out and every other line is converted.
    QStringList errors;
};

// Converts the text of an export file: every line, then the converted lines
// sorted in ascending text order.
CustomerExportConversion ConvertCustomerExportText(const QString& text);

// Converts the export file at sourcePath into the clock file at outputPath.
// The output file is first created empty; when the source cannot be opened
// the operator is shown the error (caption "Read QRX Clocking File") and the
// output stays empty. Otherwise the sorted lines are written to the output,
// one per line. Throws Error when the output file cannot be written.
CustomerExportConversion ConvertCustomerExport(const QString& sourcePath, const QString& outputPath, Operator& op);

} // namespace pendrel::intake
