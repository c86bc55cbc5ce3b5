/*
 * Turns one unit log record into at most one queue row, choosing among five read paths by unit
 * type and settings, each with its own ID format, time source and use of the look-ups.
 * ReadUnitRecord does the per-record work, asking the look-ups it is given for staff numbers,
 * security and return areas; CheckUnitClockingRow limits the column widths,
 * DuplicateLoginsToDelete thins the queue afterwards, and RecordsDigest fingerprints a run of
 * records so that a committed read can be recognised later.
 */
#include "UnitClockings.h"

#include <QCryptographicHash>

namespace pendrel::zk {

namespace {

// The supervisor of every row that carries an area code.
const QString SupervisorForAreas = QStringLiteral("4444444");

QString leftPadded(const QString& text, int width)
{
    return text.rightJustified(width, u'0');
}

// "%5d" formatted, trimmed and padded with "0" to 5 characters.
QString fiveCharacterId(int id)
{
    // For example 42 gives "00042"; a number longer than five digits is kept whole, not cut.
    return leftPadded(QString::number(id), 5);
}

QString eightCharacterId(int id)
{
    return leftPadded(QString::number(id), 8);
}

// Right-aligned in eight characters padded with spaces, so 42 shows as six spaces followed by
// "42".
QString format8d(int value)
{
    return QStringLiteral("%1").arg(value, 8);
}

std::optional<DateTime> recordTime(const UnitLogRecord& r)
{
    // Seconds are dropped, so the row's time is to the minute; an impossible date or time yields
    // nothing and the record is reported as an error.
    const auto t = DateTime::fromDateAndTime(r.year, r.month, r.day, r.hour, r.minute, 0);
    if (!t)
        return std::nullopt;
    return *t;
}

// Year at characters 1-4, month 6-7, day 9-10, hour 12-13, minute 15-16.
std::optional<DateTime> timeFromText(const QString& text)
{
    // Shorter text cannot hold the minute and yields nothing; only the five numbers are checked,
    // not the separators between them.
    if (text.size() < 16)
        return std::nullopt;
    bool ok[5];
    const int year = text.mid(0, 4).toInt(&ok[0]);
    const int month = text.mid(5, 2).toInt(&ok[1]);
    const int day = text.mid(8, 2).toInt(&ok[2]);
    const int hour = text.mid(11, 2).toInt(&ok[3]);
    const int minute = text.mid(14, 2).toInt(&ok[4]);
    for (bool b : ok)
        if (!b)
            return std::nullopt;
    const auto t = DateTime::fromDateAndTime(year, month, day, hour, minute, 0);
    if (!t)
        return std::nullopt;
    return *t;
}

QString modeText(const UnitLogRecord& r)
{
    return QStringLiteral(" mode: %1 in/out: %2").arg(r.verify).arg(r.inOut);
}

struct Translated {
    QString staffNo;
    QString empNum;
    SecurityFlags flags;
};

// A translated record: its staff number, controller number and flags, or
// nothing (and the line saying so) when the ID belongs to no one.
std::optional<Translated> translate(const QString& fiveCharId, int unitNo, ClockingLookups& lookups,
                                    QStringList& lines)
{
    const QString staffNo = lookups.BioIdToStaffNo(fiveCharId);
    // A staff number of "0" from the look-up means the ID belongs to no one, and no row is made.
    if (staffNo == u"0") {
        lines << QStringLiteral("Access denied recorded, no employee number found.");
        return std::nullopt;
    }
    Translated t;
    t.staffNo = staffNo;
    t.empNum = lookups.StaffNoToEmpNum(staffNo);
    lines << QStringLiteral("Employee Number ") + staffNo + QStringLiteral(" Id Number: ") + t.empNum;
    // The unit's security text for this employee decides the time and access flags of the row.
    t.flags = FlagsForSecurity(lookups.UnitSecurityFor(staffNo, unitNo));
    return t;
}

UnitClockingRow row(const QString& empNum, int unitNo, DateTime at, bool time, bool access,
                    const QString& supervisor = {}, const QString& area = {})
{
    return UnitClockingRow{empNum, unitNo, supervisor, area, time, access, at};
}

void readWorkCodePath(const UnitLogRecord& r, DateTime at, int unitNo, ClockingLookups& lookups,
                      RecordOutcome& out)
{
    out.lines << QStringLiteral("Bio Id: %1%2 workcode:%3 Time:")
                     .arg(format8d(r.id), modeText(r))
                     .arg(r.workCode)
                 + at.toDateTimeMinutesText();
    const auto t = translate(fiveCharacterId(r.id), unitNo, lookups, out.lines);
    if (!t)
        return;
    // A nonzero work code becomes the area code with no time booked; code 0 falls back to a return
    // from an area, marked by area "-1", and otherwise to a plain row.
    if (r.workCode != 0) {
        out.row = row(t->empNum, unitNo, at, false, t->flags.access, SupervisorForAreas, QString::number(r.workCode));
        return;
    }
    if (const auto area = lookups.FindReturnArea(t->staffNo, at)) {
        out.lines << QStringLiteral("Clock employee back after returning from ") + *area;
        out.row = row(t->empNum, unitNo, at, false, t->flags.access, SupervisorForAreas, QStringLiteral("-1"));
        return;
    }
    out.row = row(t->empNum, unitNo, at, t->flags.time, t->flags.access);
}

} // namespace

ReadPath ReadPathFor(const UnitReadSettings& settings, const QString& unitType)
{
    // The unit type is compared exactly; A300 takes the text path P whatever the settings, then
    // A10 off gives S, work codes give W, and A12 or A14 give T2 with every other type T1.
    if (unitType == u"A300")
        return ReadPath::P;
    if (!settings.integerIds)
        return ReadPath::S;
    if (settings.workCodes)
        return ReadPath::W;
    return unitType == u"A12" || unitType == u"A14" ? ReadPath::T2 : ReadPath::T1;
}

QString readPathName(ReadPath path)
{
    switch (path) {
    case ReadPath::W: return QStringLiteral("W");
    case ReadPath::T1: return QStringLiteral("T1");
    case ReadPath::T2: return QStringLiteral("T2");
    case ReadPath::S: return QStringLiteral("S");
    case ReadPath::P: return QStringLiteral("P");
    }
    return {};
}

QString readOperationFor(ReadPath path)
{
    switch (path) {
    case ReadPath::W: return QStringLiteral("NextLogExt");
    case ReadPath::T1:
    case ReadPath::T2: return QStringLiteral("NextLogTimeText");
    case ReadPath::S:
    case ReadPath::P: return QStringLiteral("NextLogStr");
    }
    return {};
}

bool readsIntegerIds(ReadPath path)
{
    return path == ReadPath::W || path == ReadPath::T1 || path == ReadPath::T2;
}

SecurityFlags FlagsForSecurity(const QString& security)
{
    const QString s = security.toUpper();
    // Only "NO ACCESS", in any case, clears both flags, since its word ACCESS would otherwise set
    // access; other texts set each flag by its word, "TIME AND ACCESS" both and "TIME" time only.
    if (s == u"NO ACCESS")
        return {};
    return {s.contains(u"TIME"), s.contains(u"ACCESS")};
}

QString WrittenLine(const UnitClockingRow& row)
{
    if (row.time && row.access)
        return QStringLiteral("Time and access recorded for ") + row.empNum;
    if (row.time)
        return QStringLiteral("Time recorded for ") + row.empNum;
    if (row.access)
        return QStringLiteral("Access recorded for ") + row.empNum;
    return QStringLiteral("Access Denied recorded for ") + row.empNum;
}

RecordOutcome ReadUnitRecord(const UnitReadSettings& settings, const QString& unitType, int unitNo,
                             const UnitLogRecord& r, ClockingLookups& lookups)
{
    RecordOutcome out;
    const ReadPath path = ReadPathFor(settings, unitType);
    // T1 and T2 take the time from the record's text, the other paths from its date fields.
    const bool fromText = path == ReadPath::T1 || path == ReadPath::T2;
    const auto at = fromText ? timeFromText(r.timeText) : recordTime(r);
    if (!at) {
        out.error = fromText ? QStringLiteral("record of user %1 has the time \"%2\"").arg(r.id).arg(r.timeText)
                             : QStringLiteral("record of user %1 has no valid time").arg(r.idText);
        return out;
    }
    switch (path) {
    case ReadPath::W:
        readWorkCodePath(r, *at, unitNo, lookups, out);
        break;
    case ReadPath::T1: {
        out.lines << QStringLiteral("Bio Id: %1%2 Time: %3").arg(format8d(r.id), modeText(r), r.timeText);
        QString empNum = eightCharacterId(r.id);
        // T1 does no look-ups unless TransFP is set; the eight-character ID is then replaced by
        // the staff number of the five-character ID, and the line is logged only when the two
        // differ.
        if (settings.translateIds) {
            const QString five = fiveCharacterId(r.id);
            const QString staffNo = lookups.BioIdToStaffNo(five);
            if (staffNo != empNum)
                out.lines << QStringLiteral("ID: ") + five + QStringLiteral(" translated to ") + staffNo;
            empNum = staffNo;
        }
        // T1 and S rows book time only, never access.
        out.row = row(empNum, unitNo, *at, true, false);
        break;
    }
    case ReadPath::T2: {
        out.lines << QStringLiteral("Bio Id: %1%2 Time: %3").arg(format8d(r.id), modeText(r), r.timeText);
        if (const auto t = translate(fiveCharacterId(r.id), unitNo, lookups, out.lines))
            out.row = row(t->empNum, unitNo, *at, t->flags.time, t->flags.access);
        break;
    }
    case ReadPath::S:
        out.lines << QStringLiteral("employee: %1%2 Time: ").arg(r.idText, modeText(r)) + at->toDateTimeMinutesText();
        // S uses the text ID padded with zeros to eight characters, with no look-up.
        out.row = row(leftPadded(r.idText, 8), unitNo, *at, true, false);
        break;
    case ReadPath::P: {
        // A text ID that is no number is shown as it is instead of as 0.
        bool numeric = false;
        const int value = r.idText.toInt(&numeric);
        const QString shown = numeric ? format8d(value) : QStringLiteral("%1").arg(r.idText, 8);
        out.lines << QStringLiteral("Bio Id: %1%2 Time: %3").arg(shown, modeText(r), at->toDateTimeMinutesText());
        // P looks up the text ID padded to five characters, as the integer paths do with their
        // numbers.
        if (const auto t = translate(leftPadded(r.idText, 5), unitNo, lookups, out.lines))
            out.row = row(t->empNum, unitNo, *at, t->flags.time, t->flags.access);
        break;
    }
    }
    if (out.row)
        out.lines << WrittenLine(*out.row);
    return out;
}

std::optional<QString> CheckUnitClockingRow(const UnitClockingRow& row)
{
    // A row longer than ten characters in either column is refused by its caller rather than cut.
    constexpr int Width = 10;
    if (row.empNum.size() > Width)
        return QStringLiteral("employee number \"%1\" is longer than %2 characters").arg(row.empNum).arg(Width);
    if (row.area.size() > Width)
        return QStringLiteral("area code \"%1\" is longer than %2 characters").arg(row.area).arg(Width);
    return std::nullopt;
}

QList<int> DuplicateLoginsToDelete(const QList<QueuedLogin>& logins, int minutes)
{
    QList<int> deleted;
    if (logins.isEmpty())
        return deleted;
    QueuedLogin kept = logins.front();
    for (qsizetype i = 1; i < logins.size(); ++i) {
        const QueuedLogin& r = logins[i];
        // The window is open at both ends: two logins exactly the given minutes apart are both
        // kept.
        const int d = DateTime::minutesBetween(r.at, kept.at);
        if (-minutes < d && d < minutes) {
            // Within the window the earlier login is deleted, unless it has an area code and the
            // later one has none; then the later one goes and the earlier stays as the reference.
            // With 5 minutes and logins 1, 2 and 3 at minutes 0, 2 and 10, none with an area,
            // login 1 is deleted and 2 and 3 stay.
            if (kept.hasArea && !r.hasArea) {
                deleted << r.loginNum;
                continue;
            }
            deleted << kept.loginNum;
        }
        kept = r;
    }
    return deleted;
}

QString RecordsDigest(const QList<UnitLogRecord>& records, qsizetype count)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    // A count past the list is clamped to its size; every field goes into the line, so any change
    // in an earlier record changes the digest and an old mark no longer matches.
    for (qsizetype i = 0; i < count && i < records.size(); ++i) {
        const UnitLogRecord& r = records[i];
        const QString line = QStringLiteral("%1|%2|%3|%4|%5-%6-%7 %8:%9:%10|%11|%12\n")
                                 .arg(r.id)
                                 .arg(r.idText)
                                 .arg(r.verify)
                                 .arg(r.inOut)
                                 .arg(r.year)
                                 .arg(r.month)
                                 .arg(r.day)
                                 .arg(r.hour)
                                 .arg(r.minute)
                                 .arg(r.second)
                                 .arg(r.workCode)
                                 .arg(r.timeText);
        hash.addData(line.toUtf8());
    }
    // Lower-case hexadecimal of the SHA-1 result.
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace pendrel::zk
