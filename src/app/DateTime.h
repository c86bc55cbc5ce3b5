#pragma once

#include "Result.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringView>
#include <compare>

namespace pendrel {

// The one date-time value of the system: days since 30 December 1899, the
// fraction being the time of day. A time of day of 1.0 stands for 24:00, so
// an event ending at midnight keeps the date it started on. This is also the
// value stored in TIMESTAMP columns (as 30/12/1899 + value) and read by the
// suite's other programs, so it must not change shape.
class DateTime {
public:
    static constexpr int MinutesPerDay = 1440;
    static constexpr qint64 MsecsPerDay = 86'400'000;

    constexpr DateTime() = default;
    static constexpr DateTime fromDays(double days) { return DateTime(days); }

    // Validated construction; the error text names what was wrong.
    static Result<DateTime> fromDate(int year, int month, int day);
    // 24:00:00 is accepted and gives 1.0.
    static Result<DateTime> fromTime(int hour, int minute, int second = 0);
    static Result<DateTime> fromDateAndTime(int year, int month, int day, int hour, int minute,
                                            int second = 0);
    // Joins the pieces cut out of a clock line as "dd/mm/yyyy hh:nn:ss" and
    // converts that text; pieces that do not form a date give an error naming it.
    static Result<DateTime> fromPieces(QStringView day, QStringView month, QStringView year,
                                       QStringView hour, QStringView minute,
                                       QStringView second = u"00");
    // Reads the forms the system writes: "dd/mm/yyyy", "dd/mm/yyyy hh:nn",
    // "dd/mm/yyyy hh:nn:ss", "hh:nn" and "hh:nn:ss" (a time alone lies on day 0).
    static Result<DateTime> parse(QStringView text);

    static DateTime fromQDateTime(const QDateTime& value);
    static DateTime fromQDate(QDate date);
    QDateTime toQDateTime() const; // local time, milliseconds rounded
    QDate toQDate() const;

    constexpr double days() const { return m_days; }
    bool isNull() const { return m_days == 0.0; }

    struct Parts {
        int year, month, day, hour, minute, second, msec;
    };
    Parts decode() const;
    int year() const { return decode().year; }
    int month() const { return decode().month; }
    int day() const { return decode().day; }
    int hour() const { return decode().hour; }
    int minute() const { return decode().minute; }
    int second() const { return decode().second; }

    // Whole days since 30/12/1899 (the date part, after rounding to the millisecond).
    int wholeDays() const;
    DateTime date() const { return DateTime(wholeDays()); }
    double timeOfDay() const { return m_days - wholeDays(); }
    DateTime timePart() const { return DateTime(timeOfDay()); }
    // 1 = Monday ... 7 = Sunday.
    int dayOfWeek() const;
    QString weekdayName() const;      // "Monday"
    QString weekdayNameUpper() const; // "MONDAY"
    static QString weekdayName(int isoDay);

    // Minutes counted the way hours are booked: whole days, hours and minutes,
    // seconds dropped. 24:00 (1.0) counts 1440.
    int countedMinutes() const;
    static int minutesBetween(DateTime from, DateTime to)
    {
        return to.countedMinutes() - from.countedMinutes();
    }
    // Minutes since midnight with the seconds as a fraction.
    double minutesOfDay() const { return timeOfDay() * MinutesPerDay; }

    DateTime addDays(int days) const { return DateTime(m_days + days); }
    DateTime addMinutes(double minutes) const { return DateTime(m_days + minutes / MinutesPerDay); }
    bool isSameDay(DateTime other) const { return wholeDays() == other.wholeDays(); }

    // Pattern tokens: yyyy, yy, mm (month), dd, hh, nn (minute), ss, zzz;
    // anything else is copied. Times format the way the stored texts read, so
    // 24:00 (1.0) shows as 00:00 of the next day.
    QString format(QStringView pattern) const;
    QString toDateTimeText() const { return format(u"dd/mm/yyyy hh:nn:ss"); }
    QString toDateTimeMinutesText() const { return format(u"dd/mm/yyyy hh:nn"); }
    QString toTimeDateText() const { return format(u"hh:nn dd/mm/yyyy"); }
    QString toCompactText() const { return format(u"ddmmyyyyhhnn"); }
    QString toTimeText() const { return format(u"hh:nn"); }
    QString toDateText() const { return format(u"dd/mm/yyyy"); }
    QString toSqlDateText() const { return format(u"mm/dd/yyyy"); }

    friend constexpr auto operator<=>(DateTime a, DateTime b) { return a.m_days <=> b.m_days; }
    friend constexpr bool operator==(DateTime a, DateTime b) { return a.m_days == b.m_days; }
    friend constexpr DateTime operator+(DateTime a, double days) { return DateTime(a.m_days + days); }
    friend constexpr DateTime operator-(DateTime a, double days) { return DateTime(a.m_days - days); }
    friend constexpr double operator-(DateTime a, DateTime b) { return a.m_days - b.m_days; }

private:
    constexpr explicit DateTime(double days) : m_days(days) {}
    qint64 roundedMsecs() const;
    double m_days = 0.0;
};

// A duration of days (the difference of two readings of the clock) as the
// timing messages show it: seconds with two decimals, "ss.zz".
QString SecondsText(double days);

} // namespace pendrel
