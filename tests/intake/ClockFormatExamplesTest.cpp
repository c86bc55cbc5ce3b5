// The documented examples of every clock file layout in one table: each input
// is cut by its layout and the outcome rendered as one line of text, so a
// case reads like the example it checks.
#include "app/IniFile.h"
#include "intake/ClockLines.h"
#include "intake/CustomerExport.h"
#include "intake/HonourSections.h"

#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::intake;

namespace {

enum class Kind {
    Clocks,      // a clock line, Clocks layout
    Network,     // a clock line, Network layout
    Stamp,       // a stamp line of control.dat or AutoOut.dat
    ExportLine,  // one customer export line, converted then read in the Clocks layout
    ExportFile,  // a whole export text ("\n" between lines): the sorted output lines
    HonourName,  // a Honour section name
    LogonKeys,   // the keys of a logon section (INI text of one section)
    EventKeys,   // the keys of an event section (INI text of one section)
};

// Renders cut fields as the date and time in minutes, then loc[...] and staff[...]. When the
// fields make no valid date and time, "error" takes the time's place, so the other fields still
// show.
QString renderFields(const ClockLineFields& fields)
{
    const auto time = ClockDateTime(fields);
    const QString when = time.ok() ? time->toDateTimeMinutesText() : QStringLiteral("error");
    return when + QStringLiteral(" loc[") + fields.locationCode + QStringLiteral("] staff[") + fields.staffNo + u']';
}

// Reads the first section of one INI text as logon keys or event keys and prints every key the
// reader returns. Defaults therefore appear in the expected text, such as paid[True] when no Paid
// key is given.
QString renderSection(const QString& text, bool logon)
{
    const IniDocument file = IniDocument::fromText(text);
    const QString name = file.sectionNames().value(0);
    if (logon) {
        const HonourLogonKeys keys = ReadHonourLogonKeys(file, name);
        return QStringLiteral("location[%1] logon=%2 discard=%3")
            .arg(keys.location, keys.logon ? u"yes" : u"no", keys.discard ? u"yes" : u"no");
    }
    const HonourEventKeys k = ReadHonourEventKeys(file, name);
    return QStringLiteral("%1-%2 event[%3] class[%4] paid[%5] break[%6] paycat[%7] code[%8] job[%9]")
        .arg(k.startTime, k.endTime, k.event, k.eventClass, k.paid, k.breakFlag, k.payCategory, k.code, k.jobCode);
}

// Sends one input through the reader its kind names. Every enumerator has a case, so the empty
// string at the end is returned only for a value outside them.
QString render(Kind kind, const QString& input)
{
    switch (kind) {
    case Kind::Clocks:
        return renderFields(CutClocksLine(input));
    case Kind::Network:
        return renderFields(CutNetworkLine(input));
    case Kind::Stamp:
        return renderFields(CutStampLine(input));
    case Kind::ExportLine: {
        // An export line that does not convert renders as "not converted". A converted one shows
        // the produced clock line and then that line cut in the Clocks layout: terminal QR007 with
        // staff 00001234 gives "050120240815000012347", which cuts to loc[00] staff[0012347].
        const ExportLineConversion converted = ConvertCustomerExportLine(input);
        if (converted.outcome != ExportLineConversion::Outcome::Converted)
            return QStringLiteral("not converted");
        return converted.line + QStringLiteral(" -> ") + renderFields(CutClocksLine(converted.line));
    }
    case Kind::ExportFile:
        // The converted lines are joined by spaces in the order the converter sorted them, which
        // is text order. So the line for 05/02/24 ("0502...") comes before the one for 06/01/24
        // ("0601...") even though it is the later date.
        return ConvertCustomerExportText(input).lines.join(u' ');
    case Kind::HonourName: {
        // A section name gives its kind, the logon name before the marker (inner spaces kept) and
        // the date and time after it.
        const HonourSection section = CutHonourSection(input);
        const auto time = HonourSectionDateTime(section);
        return QStringLiteral("%1 [%2] %3")
            .arg(section.kind == HonourSectionKind::Logon ? u"logon" : u"event", section.logonName,
                 time.ok() ? time->toDateTimeMinutesText() : QStringLiteral("error"));
    }
    case Kind::LogonKeys:
        return renderSection(input, true);
    case Kind::EventKeys:
        return renderSection(input, false);
    }
    return {};
}

// One table row: a description shown on failure, the reader to use, the Latin-1 input, and the
// text render must produce.
struct Example {
    const char* what;
    Kind kind;
    const char* input;
    const char* expected;
};

// Each row pairs an example input with its rendered outcome. The Network rows show an hour above
// 23 read as 23 and a minute above 59 read as 59, and a 15-character Network line gives an empty
// staff number.
const Example Examples[] = {
    // Clocks layout
    {"Clocks line with the I prefix", Kind::Clocks, "I0501202408150100001234",
     "05/01/2024 08:15 loc[01] staff[00001234]"},
    {"Clocks line with the O prefix", Kind::Clocks, "O0501202417300100001234",
     "05/01/2024 17:30 loc[01] staff[00001234]"},
    {"Clocks line without prefix, starting with 0 (not shortened)", Kind::Clocks, "0501202417300100001234",
     "05/01/2024 17:30 loc[01] staff[00001234]"},
    // Network layout
    {"Network line", Kind::Network, "05012024081500001234010", "05/01/2024 08:15 loc[01] staff[00001234]"},
    {"Network hour 25 reads as 23", Kind::Network, "05012024251500001234010",
     "05/01/2024 23:15 loc[01] staff[00001234]"},
    {"Network minute 75 reads as 59", Kind::Network, "05012024087500001234010",
     "05/01/2024 08:59 loc[01] staff[00001234]"},
    {"Network line of exactly 15 characters", Kind::Network, "050120240815010", "05/01/2024 08:15 loc[01] staff[]"},
    // Stamp line
    {"Stamp line", Kind::Stamp, "05012024081500001234", "05/01/2024 08:15 loc[] staff[00001234]"},
    // The README's clock-file reference
    {"README Clocks example", Kind::Clocks, "I09032026085801101", "09/03/2026 08:58 loc[01] staff[101]"},
    {"README Network example", Kind::Network, "090320260858101010", "09/03/2026 08:58 loc[01] staff[101]"},
    {"README stamp example", Kind::Stamp, "090320260858101", "09/03/2026 08:58 loc[] staff[101]"},
    // Customer export
    {"Export line", Kind::ExportLine, R"("00001234","0","QR007","08:15","05/01/24")",
     "050120240815000012347 -> 05/01/2024 08:15 loc[00] staff[0012347]"},
    {"Export terminal QR010 is number 10", Kind::ExportLine, R"("00001234","0","QR010","08:15","05/01/24")",
     "0501202408150000123410 -> 05/01/2024 08:15 loc[00] staff[00123410]"},
    {"Export lines sorted in text order (day first)", Kind::ExportFile,
     "\"00001234\",\"0\",\"QR007\",\"08:15\",\"06/01/24\"\n\"00001234\",\"0\",\"QR007\",\"08:15\",\"05/02/24\"\n",
     "050220240815000012347 060120240815000012347"},
    // Honour files
    {"Honour logon section", Kind::HonourName, "jsmith %-% 050120240815", "logon [jsmith] 05/01/2024 08:15"},
    {"Honour event section", Kind::HonourName, "jsmith &-& 050120240000", "event [jsmith] 05/01/2024 00:00"},
    {"Honour logon name with an inner space", Kind::HonourName, "j smith %-% 050120240815",
     "logon [j smith] 05/01/2024 08:15"},
    {"Honour logon keys", Kind::LogonKeys, "[jsmith %-% 050120240815]\nLocation=Reception\nLogon=1\nDiscard=0\n",
     "location[Reception] logon=yes discard=no"},
    {"Honour Logon=True is not a number: false", Kind::LogonKeys, "[jsmith %-% 050120240815]\nLogon=True\n",
     "location[] logon=no discard=no"},
    {"Honour Logon=-1 is true", Kind::LogonKeys, "[jsmith %-% 050120240815]\nLogon=-1\n",
     "location[] logon=yes discard=no"},
    {"Honour event keys", Kind::EventKeys,
     "[jsmith &-& 050120240000]\nstartTime=09:00\nEndTime=12:30\nevent=Training\nPaid=True\n",
     "09:00-12:30 event[Training] class[] paid[True] break[False] paycat[] code[] job[]"},
    {"Honour event without startTime starts at 00:00", Kind::EventKeys, "[jsmith &-& 050120240000]\nEndTime=12:30\n",
     "00:00-12:30 event[] class[] paid[True] break[False] paycat[] code[] job[]"},
};

} // namespace

TEST(ClockFormatExamples, EveryDocumentedExampleCutsAsDescribed)
{
    // Every row is checked, and a failing row is named by its description rather than by its place
    // in the table.
    for (const Example& example : Examples) {
        EXPECT_EQ(render(example.kind, QString::fromLatin1(example.input)).toStdString(), example.expected)
            << example.what;
    }
}
