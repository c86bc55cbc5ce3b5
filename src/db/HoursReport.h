#pragma once

#include "app/DateTime.h"

#include <QHash>
#include <QList>
#include <QString>
#include <optional>

namespace pendrel::db {

class DataModules;

struct ReportEmployee {
    QString staffNo;
    QString forenames;
    QString surname;
    QString database;
};
// An access record: a clocking or a door access.
struct ReportClocking {
    QString staffNo;
    DateTime time;
    int clockNumber = 0;
    bool isClocking = true;
    bool granted = true;
    // The position whose booking wrote the record; unset for records
    // written before positions named their access records.
    std::optional<QString> bookingSource;
    qint64 bookingIndex = 0;
};
// What the booking of a position did, as it recorded then: the direction it
// left the employee in (-1 none, 0 OUT, 1 IN) and the times it used.
struct ReportBookingMark {
    QString source;
    qint64 index = 0;
    int direction = -1;
    std::optional<DateTime> received;
    std::optional<DateTime> rounded;
};
struct ReportEvent {
    QString staffNo;
    DateTime day;
    DateTime start;
    DateTime end;
    int minutes = 0;
    QString event;
    QString payCode;
    QString paid;
    QString breakFlag;
};
// The overtime columns of a day row or a week row, as stored.
struct ReportOvertime {
    double overtime1 = 0.0;
    double overtime2 = 0.0;
    double overtime3 = 0.0;
    double morningOvertime = 0.0;
};
struct ReportDay {
    QString staffNo;
    DateTime date;
    std::optional<DateTime> start;
    std::optional<DateTime> end;
    int actualMinutes = 0;
    int hours = 0; // basic minutes
    ReportOvertime overtime;
};
// An employee's week row (tempWork): the week's totals.
struct ReportWeek {
    QString staffNo;
    DateTime weekDate;
    int actualMinutes = 0;
    double weekHours = 0.0; // basic minutes
    ReportOvertime overtime;
};
struct ReportPresence {
    QString staffNo;
    DateTime in;
};
struct ReportActionItem {
    DateTime when;
    QString message;
    int number = 0;
};

// An employee's totals over a period, summed from the stored day rows
// (minutes, as the day rows hold them).
struct HoursTotals {
    double worked = 0.0;
    double basic = 0.0;
    ReportOvertime overtime;
};
// The day rows summed per employee, keyed by the upper-cased staff number.
QHash<QString, HoursTotals> SumDayRows(const QList<ReportDay>& days);
// Minutes as stored (the overtime columns are decimal): at most two
// decimals, no trailing zeros ("513", "62.5").
QString MinutesText(double minutes);
// Minutes as decimal hours with two decimals ("8.55"; 62.5 minutes "1.04").
QString DecimalHoursText(double minutes);
// The detail of a clocking row: the direction and rounded time its booking
// recorded (mark), beside the clock; "direction unknown" without a mark.
QString ClockingDetail(const ReportClocking& clocking, const ReportBookingMark* mark);

// What the hours report reads, without writing anything: the employees of
// the link table, their access records, and of each employee database the
// events, day rows and open presences. Reads throw Error.
class HoursReport {
public:
    explicit HoursReport(DataModules& modules) : m_modules(modules) {}

    // Every linked employee (or the one staff number), in staff-number order.
    QList<ReportEmployee> employees(const std::optional<QString>& staffNo);
    // Access records from the first day up to the day after the last.
    QList<ReportClocking> clockings(DateTime firstDay, DateTime lastDay);
    // Points Employee-Server at a named employee database as it is (no
    // upgrade). False when the database list does not know the name.
    bool useEmployeeDatabase(const QString& name);
    QList<ReportEvent> events(DateTime firstDay, DateTime lastDay);
    QList<ReportDay> days(DateTime firstDay, DateTime lastDay);
    // The bookings of the employee database whose clockings were received
    // from the first day up to the day after the last; none when the
    // database records no times.
    QList<ReportBookingMark> bookingMarks(DateTime firstDay, DateTime lastDay);
    // The week rows of the weeks that hold a day of the range.
    QList<ReportWeek> weeks(DateTime firstDay, DateTime lastDay);
    QList<ReportPresence> presences();
    // Action items that ask for action, added on or after a day.
    QList<ReportActionItem> actionItems(DateTime since);

private:
    DataModules& m_modules;
};

} // namespace pendrel::db
