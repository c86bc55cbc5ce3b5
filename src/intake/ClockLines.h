#pragma once

#include "app/DateTime.h"
#include "app/Result.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>

namespace pendrel::intake {

// The fields cut out of one clock line. Every field is the text found at its
// positions, as written by the clock; positions beyond the end of the line
// give an empty (or shorter) text, so cutting never fails and never reads
// outside the line. Whether the pieces form a date and time is decided by
// ClockDateTime.
struct ClockLineFields {
    QString day;
    QString month;
    QString year;   // four digits
    QString hour;
    QString minute;
    QString locationCode; // cut out but not used: a clocking's location is the clock entry's Name
    QString staffNo;      // the time-card number, leading zeros kept

    friend bool operator==(const ClockLineFields&, const ClockLineFields&) = default;
};

// The two layouts of a clock file; the clock entry's Physical flag chooses.
enum class ClockLayout {
    Clocks,  // Physical off: [I|O]ddmmyyyyhhnn + location code (2) + staff number
    Network, // Physical on: ddmmyyyyhhnn + staff number + location code (2) + one unused character
};
inline ClockLayout clockLayoutFor(bool physical) { return physical ? ClockLayout::Network : ClockLayout::Clocks; }

// Clocks layout. A leading "I" or "O" is dropped first (it carries no
// meaning: the employee's state decides in or out); then positions 1-2 day,
// 3-4 month, 5-8 year, 9-10 hour, 11-12 minute, 13-14 location code, 15 to the
// end staff number.
ClockLineFields CutClocksLine(QStringView line);

// Network layout, L being the length of the line: positions 1-2 day, 3-4
// month, 5-8 year, 9-10 hour, 11-12 minute, 13 to L-3 staff number, L-2 to
// L-1 location code, L unused. An hour above 23 reads as "23" and a minute
// above 59 as "59"; text that is not a number is left for the date
// conversion to reject. A line shorter than 16 characters has no staff number.
ClockLineFields CutNetworkLine(QStringView line);

ClockLineFields CutClockLine(QStringView line, ClockLayout layout);

// Stamp lines ("ddmmyyyyhhnn" + staff number: control.dat, AutoOut.dat):
// positions 1-2 day, 3-4 month, 5-8 year, 9-10 hour, 11-12 minute, 13 to the
// end staff number. No location code.
ClockLineFields CutStampLine(QStringView line);

// The debug-mode message-log line of a cut Network line.
QString NetworkLineDebugText(QStringView line, const ClockLineFields& fields);

// The date-time of the pieces, converted from the text
// "day/month/year hour:minute:00". The error is the conversion's own text,
// naming the joined text, e.g. "05/01/2024 25:15:00" is not a valid date and time.
// The hour 24 is not a time of day here (24:00 included).
Result<DateTime> ClockDateTime(QStringView day, QStringView month, QStringView year, QStringView hour,
                               QStringView minute);
Result<DateTime> ClockDateTime(const ClockLineFields& fields);

// A clock line cut by its layout, with its date-time.
struct ClockLine {
    ClockLineFields fields;
    DateTime time;
};
// Cuts the line and converts its date and time. The error names the
// conversion's complaint and the line it came from (long lines shortened,
// control characters shown as "?").
Result<ClockLine> ReadClockLine(QStringView line, ClockLayout layout);

// "ddmmyyyyhhnn" of the time stamp immediately followed by the staff number.
QString FormatStampLine(DateTime stamp, const QString& staffNo);

// The four lines of an area record (area.kel): the stamp line of the login,
// the area text, the supervisor number, and "TRUE" when the supervisor logged
// in an employee who was not clocked in ("FALSE" when one already clocked in
// was moved to the area).
QStringList FormatAreaRecord(DateTime stamp, const QString& staffNo, const QString& area, const QString& supervisor,
                             bool loggedInNotClockedIn);
// The area text of an area record: the code, three spaces and the
// description when the area was found in tArea, else the code as received.
QString AreaRecordText(const QString& areaCode, const std::optional<QString>& description);

// Clock and export files are read line by line; a line ends at CR LF, LF or
// CR. Lines that are blank once trimmed are dropped; the others are kept as
// they are, in file order.
QStringList ClockFileLines(const QString& text);

// Trims the characters up to and including the space (blanks and control
// characters) from both ends, the way clock lines are compared.
QString TrimmedClockText(QStringView text);

// A clocking dated more than the tolerance after the moment it is read (a
// clock whose date is wrong) is refused.
bool IsBeyondFutureTolerance(DateTime clocking, DateTime now, int toleranceMinutes);

} // namespace pendrel::intake
