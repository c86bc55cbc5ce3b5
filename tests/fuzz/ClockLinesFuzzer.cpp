// Feeds arbitrary bytes, as the single-byte text they would be in a clock,
// Honour or export file, to every cutter of the intake, and checks what the
// cutters promise: nothing is read outside the text (the sanitizers watch
// that), the cut fields put together give the line back, converted export
// lines read back as clock lines, and a time read from a line formats back
// into the same stamp.
#include "app/IniFile.h"
#include "intake/ClockLines.h"
#include "intake/CustomerExport.h"
#include "intake/HonourSections.h"
#include "intake/LineText.h"

#include <algorithm>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace pendrel;
using namespace pendrel::intake;

namespace {

// Prints the broken promise and the input as Latin-1, then aborts so that the fuzzer records the
// input as a crash.
void require(bool condition, const char* what, const QString& input)
{
    if (condition)
        return;
    std::fprintf(stderr, "broken promise: %s\ninput: %s\n", what, input.toLatin1().constData());
    std::abort();
}

QString joined(const ClockLineFields& f)
{
    // The date and time fields in the order they stand in a stamp line.
    return f.day + f.month + f.year + f.hour + f.minute;
}

void checkClocksLine(const QString& line)
{
    const ClockLineFields f = CutClocksLine(line);
    const bool prefixed = !line.isEmpty() && (line.front() == u'I' || line.front() == u'O');
    const QString rest = prefixed ? line.mid(1) : line;
    require(joined(f) + f.locationCode + f.staffNo == rest, "Clocks fields put together give the line", line);
}

void checkNetworkLine(const QString& line)
{
    const ClockLineFields f = CutNetworkLine(line);
    const qsizetype length = line.size();
    // Lines shorter than 15 characters give an empty staff number.
    require(f.staffNo.size() == std::max<qsizetype>(length - 15, 0), "Network staff number has L-15 characters", line);
    require(f.locationCode.size() <= 2, "Network location code has at most 2 characters", line);
    // An hour or minute the cutter cannot take from the text is replaced by 23 or 59.
    require(f.hour == line.mid(8, 2) || f.hour == u"23", "Network hour is the text or 23", line);
    require(f.minute == line.mid(10, 2) || f.minute == u"59", "Network minute is the text or 59", line);
    if (length >= 15) {
        // From 15 characters on, the line is 8 date characters, 4 time characters, the staff
        // number, the location code and one last character. In a 20-character line the staff
        // number takes 5 characters, which leaves exactly 2 for the location.
        const QString put = line.left(8) + line.mid(8, 4) + f.staffNo + f.locationCode + line.right(1);
        require(put == line, "Network fields put together give the line", line);
        require(f.day + f.month + f.year == line.left(8), "Network date is the first 8 characters", line);
    }
    require(!NetworkLineDebugText(line, f).isEmpty(), "debug text", line);
}

void checkStampLine(const QString& line)
{
    const ClockLineFields f = CutStampLine(line);
    // Day, month, year, hour and minute fill the first 12 characters, so the staff number starts
    // at index 12.
    require(joined(f) + f.staffNo == line, "stamp fields put together give the line", line);
    const auto time = ClockDateTime(f);
    if (time.ok()) {
        require(FormatStampLine(*time, f.staffNo).mid(12) == f.staffNo, "stamp keeps the staff number", line);
        // Formatting the read time and cutting the result again must give the same time.
        const auto again = ClockDateTime(CutStampLine(FormatStampLine(*time, f.staffNo)));
        require(again.ok() && *again == *time, "a stamp line reads back to its time", line);
    }
}

void checkReadClockLine(const QString& line)
{
    // Both layouts are tried on every line. A read time must lie in years 1 to 9999, and any
    // failure must say "in the clock line".
    for (ClockLayout layout : {ClockLayout::Clocks, ClockLayout::Network}) {
        const auto read = ReadClockLine(line, layout);
        if (read.ok())
            require(read->time.year() >= 1 && read->time.year() <= 9999, "a read time lies in years 1-9999", line);
        else
            require(read.error().contains(u"in the clock line"), "an error names the line", line);
    }
}

void checkHonourSection(const QString& name)
{
    const HonourSection s = CutHonourSection(name);
    if (s.separatorFound) {
        const QStringView separator =
            s.kind == HonourSectionKind::Logon ? HonourLogonSeparator : HonourEventSeparator;
        // The logon name comes first, then the separator for the section's kind. The 12-character
        // stamp is read 5 characters past the logon name, which assumes a 5-character separator.
        require(name.startsWith(s.logonName + separator.toString()), "logon name and separator start the name", name);
        require(s.day + s.month + s.year + s.hour + s.minute == s.stamp, "the pieces make up the stamp", name);
        require(name.mid(s.logonName.size() + 5, 12) == s.stamp, "the stamp follows the separator", name);
    } else {
        // A name with no separator cuts to empty fields, and in that case neither separator may
        // appear anywhere in the name.
        require(s.logonName.isEmpty() && s.stamp.isEmpty(), "no separator: nothing cut", name);
        require(!name.contains(HonourLogonSeparator) && !name.contains(HonourEventSeparator),
                "a separator is found when there is one", name);
    }
    (void)HonourSectionDateTime(s);
}

void checkHonourFile(const QString& text)
{
    // The whole input is read as an ini document, and each section name goes through the section
    // cutter and both key readers.
    const IniDocument file = IniDocument::fromText(text);
    for (const QString& name : file.sectionNames()) {
        checkHonourSection(name);
        (void)ReadHonourLogonKeys(file, name);
        (void)ReadHonourEventKeys(file, name);
    }
}

void checkExport(const QString& text)
{
    const CustomerExportConversion conversion = ConvertCustomerExportText(text);
    for (qsizetype i = 0; i < conversion.lines.size(); ++i) {
        const QString& line = conversion.lines[i];
        // Converted lines must come out in ascending order, and each must read as a Clocks line.
        require(i == 0 || conversion.lines[i - 1] <= line, "converted lines are sorted", text);
        require(ReadClockLine(line, ClockLayout::Clocks).ok(), "a converted line reads as a clock line", line);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Latin-1 maps each byte to one character, so any byte sequence becomes text.
    const QString text = QString::fromLatin1(reinterpret_cast<const char*>(data), qsizetype(size));

    // the whole input as one line, then line by line as a file is read
    QStringList lines = ClockFileLines(text);
    // The whole input is checked first as a single line, ahead of the split lines.
    lines.prepend(text);
    for (const QString& line : std::as_const(lines)) {
        checkClocksLine(line);
        checkNetworkLine(line);
        checkStampLine(line);
        checkReadClockLine(line);
        checkHonourSection(line);
        // A single export line that converts must read back as a Clocks line.
        const auto converted = ConvertCustomerExportLine(line);
        if (converted.outcome == ExportLineConversion::Outcome::Converted)
            require(ReadClockLine(converted.line, ClockLayout::Clocks).ok(), "a converted line reads back", line);
        require(TrimmedClockText(line).size() <= line.size(), "trimming never adds", line);
        // What the message log shows of a line holds no control character
        // and stays short however long the line is.
        const QString shown = shownText(line);
        require(std::none_of(shown.cbegin(), shown.cend(), [](QChar c) { return c.unicode() < u' ' || c.unicode() == 0x7f; }),
                "shown text has no control characters", line);
        // The shown text stays within 832 characters, whatever the length of the line.
        require(shown.size() <= 4 * 200 + 32, "shown text is cut", line);
        // The error text from a failed read, once shown, must hold no escape character either.
        if (const auto read = ReadClockLine(line, ClockLayout::Clocks); !read.ok())
            require(!shownText(read.error()).contains(QChar(0x1b)), "an error shown has no escape character", line);
    }
    // The whole input is also taken as an Honour file and as an export file.
    checkHonourFile(text);
    checkExport(text);
    return 0;
}
