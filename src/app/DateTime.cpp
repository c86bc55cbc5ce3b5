/*
 * Converts between the day-count DateTime, Qt dates and the texts the system writes. Every
 * conversion goes through epochJulianDay, the Julian day of 30/12/1899. Reading a value back first
 * rounds it to whole milliseconds, then splits it with floorDiv, so negative values fall on the
 * earlier day. Parsing splits the text into a date part and a time part. Strict helpers read each
 * part and check its ranges through fromDate and fromTime. format walks a pattern token by token
 * over the decoded parts.
 */
#include "DateTime.h"

#include <QTime>
#include <array>
#include <cmath>

namespace pendrel {

namespace {

qint64 epochJulianDay()
{
    static const qint64 day = QDate(1899, 12, 30).toJulianDay();
    return day;
}

// Rounds toward minus infinity. Example: floorDiv(-1, 86400000) is -1 where plain division gives
// 0, so a moment just before the epoch lands on 29/12/1899.
qint64 floorDiv(qint64 a, qint64 b)
{
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

QString twoDigits(int v) { return QString::number(v).rightJustified(2, u'0'); }

// Reads an unsigned decimal number made of 1..maxDigits digits, nothing else.
std::optional<int> readNumber(QStringView text, int maxDigits)
{
    if (text.isEmpty() || text.size() > maxDigits)
        return std::nullopt;
    int value = 0;
    for (QChar c : text) {
        // Signs, spaces and any other non-digit fail. Since maxDigits is at most 4 here, the value
        // cannot overflow.
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

QString invalidText(QStringView text)
{
    return QStringLiteral("\"%1\" is not a valid date and time").arg(text.toString());
}

// Failures carry empty text, because parse replaces them with its own message naming the whole
// input.
Result<double> parseTime(QStringView text)
{
    const auto pieces = text.split(u':');
    // Two pieces mean hh:nn, and the seconds then count as 0.
    if (pieces.size() < 2 || pieces.size() > 3)
        return Result<double>::failure(QString());
    auto h = readNumber(pieces[0], 2);
    auto n = readNumber(pieces[1], 2);
    auto s = pieces.size() == 3 ? readNumber(pieces[2], 2) : std::optional<int>(0);
    if (!h || !n || !s)
        return Result<double>::failure(QString());
    auto t = DateTime::fromTime(*h, *n, *s);
    if (!t.ok())
        return Result<double>::failure(QString());
    return t->days();
}

Result<double> parseDate(QStringView text)
{
    const auto pieces = text.split(u'/');
    if (pieces.size() != 3)
        return Result<double>::failure(QString());
    auto d = readNumber(pieces[0], 2);
    auto m = readNumber(pieces[1], 2);
    auto y = readNumber(pieces[2], 4);
    if (!d || !m || !y)
        return Result<double>::failure(QString());
    int year = *y;
    // One- or two-digit years pivot at 50: "07" gives 2007 and "75" gives 1975. A three-digit
    // "075" stays year 75.
    if (pieces[2].size() <= 2)
        year += year < 50 ? 2000 : 1900;
    auto date = DateTime::fromDate(year, *m, *d);
    if (!date.ok())
        return Result<double>::failure(QString());
    return date->days();
}

} // namespace

Result<DateTime> DateTime::fromDate(int year, int month, int day)
{
    const QDate date(year, month, day);
    // QDate also accepts negative years, so the explicit range keeps every year representable as
    // the four digits that format writes.
    if (year < 1 || year > 9999 || !date.isValid())
        return Result<DateTime>::failure(
            QStringLiteral("%1/%2/%3 is not a valid date")
                .arg(twoDigits(day), twoDigits(month), QString::number(year).rightJustified(4, u'0')));
    // Example: 31/12/1899 gives 1.0, and 30/12/1899 gives 0.0.
    return DateTime(double(date.toJulianDay() - epochJulianDay()));
}

Result<DateTime> DateTime::fromTime(int hour, int minute, int second)
{
    // 24:00:00 is the only time past 23:59:59 that is accepted, and it yields exactly 1.0.
    const bool midnightEnd = hour == 24 && minute == 0 && second == 0;
    if (!midnightEnd && (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59))
        return Result<DateTime>::failure(
            QStringLiteral("%1:%2:%3 is not a valid time").arg(twoDigits(hour), twoDigits(minute), twoDigits(second)));
    // Example: 12:00:00 gives 43200 / 86400 = 0.5.
    return DateTime((hour * 3600.0 + minute * 60.0 + second) / 86400.0);
}

Result<DateTime> DateTime::fromDateAndTime(int year, int month, int day, int hour, int minute, int second)
{
    auto date = fromDate(year, month, day);
    if (!date.ok())
        return date;
    auto time = fromTime(hour, minute, second);
    if (!time.ok())
        return time;
    return DateTime(date->days() + time->days());
}

Result<DateTime> DateTime::fromPieces(QStringView day, QStringView month, QStringView year, QStringView hour,
                                      QStringView minute, QStringView second)
{
    // The pieces are trimmed and joined, so parse reports any bad combination with the joined
    // text.
    const QString text = QStringLiteral("%1/%2/%3 %4:%5:%6")
                             .arg(day.trimmed(), month.trimmed(), year.trimmed(), hour.trimmed(),
                                  minute.trimmed(), second.trimmed());
    return parse(text);
}

Result<DateTime> DateTime::parse(QStringView input)
{
    const QStringView text = input.trimmed();
    // The error quotes the input as given, untrimmed.
    const auto fail = [&] { return Result<DateTime>::failure(invalidText(input)); };
    if (text.isEmpty())
        return fail();
    // Only the first space separates date from time. The rest is trimmed, so extra spaces between
    // the two still parse.
    const qsizetype space = text.indexOf(u' ');
    const QStringView first = space < 0 ? text : text.left(space);
    const QStringView rest = space < 0 ? QStringView() : text.mid(space + 1).trimmed();

    if (first.contains(u'/')) {
        auto date = parseDate(first);
        if (!date.ok())
            return fail();
        if (rest.isEmpty())
            return DateTime(*date);
        auto time = parseTime(rest);
        if (!time.ok())
            return fail();
        return DateTime(*date + *time);
    }
    // A time followed by anything else is rejected.
    if (!rest.isEmpty())
        return fail();
    auto time = parseTime(first);
    if (!time.ok())
        return fail();
    return DateTime(*time);
}

DateTime DateTime::fromQDate(QDate date)
{
    return DateTime(double(date.toJulianDay() - epochJulianDay()));
}

DateTime DateTime::fromQDateTime(const QDateTime& value)
{
    const QTime t = value.time();
    // The time of day becomes a fraction from whole milliseconds, so sub-millisecond parts of the
    // QDateTime are lost.
    return DateTime(fromQDate(value.date()).m_days + t.msecsSinceStartOfDay() / double(DateTime::MsecsPerDay));
}

QDate DateTime::toQDate() const { return QDate::fromJulianDay(epochJulianDay() + wholeDays()); }

QDateTime DateTime::toQDateTime() const
{
    // Rounding first means a value a hair below midnight becomes 00:00 of the next day instead of
    // 23:59:59.999.
    const qint64 ms = roundedMsecs();
    const qint64 days = floorDiv(ms, DateTime::MsecsPerDay);
    return QDateTime(QDate::fromJulianDay(epochJulianDay() + days),
                     QTime::fromMSecsSinceStartOfDay(int(ms - days * DateTime::MsecsPerDay)));
}

qint64 DateTime::roundedMsecs() const { return std::llround(m_days * double(DateTime::MsecsPerDay)); }

int DateTime::wholeDays() const { return int(floorDiv(roundedMsecs(), MsecsPerDay)); }

DateTime::Parts DateTime::decode() const
{
    const qint64 ms = roundedMsecs();
    // Example: 1.5 decodes to 31/12/1899 12:00:00.000. A value of 1.0 meant as 24:00 decodes as
    // 00:00 of 31/12/1899.
    const qint64 days = floorDiv(ms, DateTime::MsecsPerDay);
    qint64 rest = ms - days * DateTime::MsecsPerDay;
    const QDate date = QDate::fromJulianDay(epochJulianDay() + days);
    Parts p{};
    p.year = date.year();
    p.month = date.month();
    p.day = date.day();
    p.hour = int(rest / 3'600'000);
    rest %= 3'600'000;
    p.minute = int(rest / 60'000);
    rest %= 60'000;
    p.second = int(rest / 1000);
    p.msec = int(rest % 1000);
    return p;
}

int DateTime::dayOfWeek() const { return toQDate().dayOfWeek(); }

QString DateTime::weekdayName(int isoDay)
{
    static const std::array<const char*, 7> names = {"Monday", "Tuesday", "Wednesday", "Thursday",
                                                     "Friday", "Saturday", "Sunday"};
    // Out-of-range day numbers give an empty name.
    if (isoDay < 1 || isoDay > 7)
        return QString();
    return QString::fromLatin1(names[isoDay - 1]);
}

QString DateTime::weekdayName() const { return weekdayName(dayOfWeek()); }
QString DateTime::weekdayNameUpper() const { return weekdayName().toUpper(); }

int DateTime::countedMinutes() const
{
    const Parts p = decode();
    // Seconds are dropped. Example: 1.0 counts 1 * 1440 + 0 = 1440, and 0.5 plus 30 seconds counts
    // 720.
    return wholeDays() * MinutesPerDay + p.hour * 60 + p.minute;
}

QString DateTime::format(QStringView pattern) const
{
    const Parts p = decode();
    QString out;
    out.reserve(pattern.size() + 8);
    qsizetype i = 0;
    // Matching ignores case, and longer tokens are tried first, so "yyyy" wins over "yy". "mm"
    // always means month, never minute.
    const auto at = [&](QStringView token) { return pattern.mid(i).startsWith(token, Qt::CaseInsensitive); };
    while (i < pattern.size()) {
        if (at(u"yyyy")) {
            out += QString::number(p.year).rightJustified(4, u'0');
            i += 4;
        } else if (at(u"yy")) {
            out += twoDigits(p.year % 100);
            i += 2;
        } else if (at(u"mm")) {
            out += twoDigits(p.month);
            i += 2;
        } else if (at(u"dd")) {
            out += twoDigits(p.day);
            i += 2;
        } else if (at(u"hh")) {
            out += twoDigits(p.hour);
            i += 2;
        } else if (at(u"nn")) {
            out += twoDigits(p.minute);
            i += 2;
        } else if (at(u"ss")) {
            out += twoDigits(p.second);
            i += 2;
        } else if (at(u"zzz")) {
            out += QString::number(p.msec).rightJustified(3, u'0');
            i += 3;
        } else {
            out += pattern[i];
            ++i;
        }
    }
    return out;
}

QString SecondsText(double days)
{
    // Example: 1.5 seconds of days gives 150 hundredths and "01.50". 125 seconds gives "125.00",
    // since the width is only a minimum.
    const qint64 hundredths = qRound64(days * 86400.0 * 100.0);
    return QStringLiteral("%1.%2").arg(hundredths / 100, 2, 10, QChar(u'0')).arg(hundredths % 100, 2, 10, QChar(u'0'));
}

} // namespace pendrel
