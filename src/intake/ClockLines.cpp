/*
 * Cuts clock and stamp lines into text fields at fixed positions, turns those fields into a
 * date-time, and formats stamp lines and area records. Every cutting function fills the shared
 * day-to-minute positions through cutStamp and then adds its own staff number and, for clock
 * layouts, location code. ReadClockLine chains a cut with ClockDateTime, so one failure names both
 * the conversion error and the line it came from.
 */
#include "ClockLines.h"

#include "LineText.h"

#include "app/IniFile.h"

namespace pendrel::intake {

namespace {

// Positions of the stamp part shared by every layout: ddmmyyyyhhnn.
void cutStamp(QStringView line, ClockLineFields& fields)
{
    // Positions are 1-based, as in the header's layouts: "050120241315" gives day "05", month
    // "01", year "2024", hour "13", minute "15".
    fields.day = piece(line, 1, 2);
    fields.month = piece(line, 3, 2);
    fields.year = piece(line, 5, 4);
    fields.hour = piece(line, 9, 2);
    fields.minute = piece(line, 11, 2);
}

// A two-character hour or minute above its limit is read as the limit. Text
// that is not a number counts as 0 here and is left as it is.
QString clamped(const QString& text, int limit)
{
    // Example with limit 23: "27" becomes "23", while "ab" counts as 0, so it stays "ab" for
    // ClockDateTime to reject.
    if (parseProfileInteger(text).value_or(0) > limit)
        return QString::number(limit);
    return text;
}

} // namespace

ClockLineFields CutClocksLine(QStringView line)
{
    if (!line.isEmpty() && (line.front() == u'I' || line.front() == u'O'))
        line = line.sliced(1);
    ClockLineFields fields;
    cutStamp(line, fields);
    fields.locationCode = piece(line, 13, 2);
    fields.staffNo = pieceFrom(line, 15);
    return fields;
}

ClockLineFields CutNetworkLine(QStringView line)
{
    const qsizetype length = line.size();
    ClockLineFields fields;
    cutStamp(line, fields);
    // Clamping happens before the date conversion, so a Network line showing 25:70 is booked at
    // 23:59 rather than refused.
    fields.hour = clamped(fields.hour, 23);
    fields.minute = clamped(fields.minute, 59);
    // For a 20-character line the staff number runs from 13 for 5 characters, the location code is
    // 18-19 and 20 is unused; with 15 characters or fewer the count is 0 or less, so there is no
    // staff number.
    fields.staffNo = piece(line, 13, length - 15);
    fields.locationCode = piece(line, length - 2, 2);
    return fields;
}

ClockLineFields CutClockLine(QStringView line, ClockLayout layout)
{
    return layout == ClockLayout::Network ? CutNetworkLine(line) : CutClocksLine(line);
}

ClockLineFields CutStampLine(QStringView line)
{
    ClockLineFields fields;
    cutStamp(line, fields);
    fields.staffNo = pieceFrom(line, 13);
    return fields;
}

QString NetworkLineDebugText(QStringView line, const ClockLineFields& fields)
{
    return QStringLiteral("Input:") + line.toString() + QStringLiteral(" output: Day ") + fields.day + QStringLiteral(",Month ") +
           fields.month + QStringLiteral(",Year ") + fields.year + QStringLiteral(",hour ") + fields.hour +
           QStringLiteral(",Min ") + fields.minute + QStringLiteral(",Emp ") + fields.staffNo;
}

Result<DateTime> ClockDateTime(QStringView day, QStringView month, QStringView year, QStringView hour,
                               QStringView minute)
{
    // The date-time type takes 24:00 as the end of a day; a clock reading
    // never shows it, so here it is an invalid time like 24:01.
    if (hour.trimmed() == u"24")
        return Result<DateTime>::failure(QStringLiteral("\"%1/%2/%3 %4:%5:00\" is not a valid date and time")
                                             .arg(day.trimmed(), month.trimmed(), year.trimmed(), hour.trimmed(),
                                                  minute.trimmed()));
    // Clock stamps carry no seconds, so the seconds are always "00".
    return DateTime::fromPieces(day, month, year, hour, minute, u"00");
}

Result<DateTime> ClockDateTime(const ClockLineFields& fields)
{
    return ClockDateTime(fields.day, fields.month, fields.year, fields.hour, fields.minute);
}

Result<ClockLine> ReadClockLine(QStringView line, ClockLayout layout)
{
    ClockLine result{CutClockLine(line, layout), DateTime()};
    const auto time = ClockDateTime(result.fields);
    if (!time.ok())
        return Result<ClockLine>::failure(
            QStringLiteral("%1 in the clock line \"%2\"").arg(time.error(), shownLine(line)));
    result.time = *time;
    return result;
}

QString FormatStampLine(DateTime stamp, const QString& staffNo) { return stamp.toCompactText() + staffNo; }

QStringList FormatAreaRecord(DateTime stamp, const QString& staffNo, const QString& area, const QString& supervisor,
                             bool loggedInNotClockedIn)
{
    return {FormatStampLine(stamp, staffNo), area, supervisor,
            loggedInNotClockedIn ? QStringLiteral("TRUE") : QStringLiteral("FALSE")};
}

QString AreaRecordText(const QString& areaCode, const std::optional<QString>& description)
{
    return description ? areaCode + QStringLiteral("   ") + *description : areaCode;
}

QStringList ClockFileLines(const QString& text)
{
    QStringList lines;
    // Line numbers are not kept here, so a caller that needs them must count blank lines itself.
    for (QStringView line : splitLines(text)) {
        if (!isBlankLine(line))
            lines.append(line.toString());
    }
    return lines;
}

QString TrimmedClockText(QStringView text) { return trimmedLine(text).toString(); }

bool IsBeyondFutureTolerance(DateTime clocking, DateTime now, int toleranceMinutes)
{
    // The comparison is strict: with a tolerance of 1440, a clocking exactly 24 hours after now is
    // still accepted.
    return clocking > now.addMinutes(toleranceMinutes);
}

} // namespace pendrel::intake
