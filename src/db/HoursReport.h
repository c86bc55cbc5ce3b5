#pragma once

#include "app/DateTime.h"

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
    // The week rows of the weeks that hold a day of the range.
    QList<ReportWeek> weeks(DateTime firstDay, DateTime lastDay);
    QList<ReportPresence> presences();
    // Action items that ask for action, added on or after a day.
    QList<ReportActionItem> actionItems(DateTime since);

private:
    DataModules& m_modules;
};

} // namespace pendrel::db
