#pragma once

#include "EngineSite.h"
#include "app/IniFile.h"
#include "app/ListModel.h"
#include "engine/ClockingToHours.h"

#include <QSqlQuery>
#include <QStringList>
#include <gtest/gtest.h>
#include <ostream>
#include <vector>

namespace pendrel::testing {

// One TempHrs row as the tests compare it.
struct HoursRow {
    QString date;  // devent, dd/mm/yyyy
    QString start; // hh:nn
    QString end;   // hh:nn (24:00 reads 24:00)
    int minutes = 0;
    QString paid;
    QString isBreak;
    QString event;
    bool operator==(const HoursRow&) const = default;
};

inline void PrintTo(const HoursRow& row, std::ostream* os)
{
    *os << row.date.toStdString() << ' ' << row.start.toStdString() << '-' << row.end.toStdString() << ' '
        << row.minutes << ' ' << row.paid.toStdString() << ' ' << row.isBreak.toStdString() << " \""
        << row.event.toStdString() << '"';
}

// A day row of the employee's week as the tests compare it.
struct DayRow {
    bool found = false;
    QString start; // hh:nn of TSTART
    QString end;   // hh:nn of TEND
    int actual = 0;
    int hours = 0;
};

// The demo site with EMP1 open, the main window's History and Synch lists and
// the engine's context on them. Employee 1001 works to the template "37.5
// hour week" (weeks start on Monday; Monday to Friday 09:00-17:00, the day
// template's last event "Work"), department Production (area 1), job title
// Machine Operator (pay code MOP).
class ClockingSite : public EngineSite {
public:
    ListModel history{ListModel::historyColumns()};
    ListModel synchList{ListModel::synchColumns()};
    engine::ClockingContext context{modules, history, synchList};

    static inline const QString Employee = QStringLiteral("1001");
    static inline const QString Template = QStringLiteral("37.5 hour week");

    ClockingSite() { modules.currentUser = QStringLiteral("admin"); }

    // A pair of employee 1001 with the intake's rule for event day, start and end.
    static engine::ClockingPair pair(DateTime in, DateTime out)
    {
        engine::ClockingPair p;
        p.employee = Employee;
        engine::SetPairTimes(p, in, out);
        return p;
    }

    void book(DateTime in, DateTime out) { engine::WriteFromClockToEmpHrsWithOut(context, pair(in, out)); }

    // A plain event of employee 1001 (work, paid) for WriteEvent.
    static engine::EventToWrite event(DateTime day, DateTime weekDate, DateTime start, DateTime end)
    {
        engine::EventToWrite e;
        e.employee = Employee;
        e.dayTemplate = Template;
        e.event = QStringLiteral("Work");
        e.paid = QStringLiteral("TRUE");
        e.breakFlag = QStringLiteral("FALSE");
        e.start = start;
        e.end = end;
        e.weekDate = weekDate;
        e.day = day;
        return e;
    }
    static engine::EventToWrite breakEvent(DateTime day, DateTime weekDate, DateTime start, DateTime end)
    {
        engine::EventToWrite e = event(day, weekDate, start, end);
        e.event = QStringLiteral("Lunch");
        e.breakFlag = QStringLiteral("TRUE");
        return e;
    }

    // Every TempHrs row of employee 1001 in the order it was written.
    std::vector<HoursRow> hours(const QString& extraCondition = {})
    {
        QSqlQuery query(database(db::connection::Employee));
        query.prepare(QStringLiteral("select DEVENT, TEVENTTIMESTART, TEVENTTIMEEND, IEVENTMINS, LPAID, LBREAK, AEVENT "
                                     "from TEMPHRS where STAFFNO = ? %1 order by IKEY")
                          .arg(extraCondition));
        query.addBindValue(Employee);
        std::vector<HoursRow> rows;
        if (!query.exec()) {
            ADD_FAILURE() << "cannot read TempHrs";
            return rows;
        }
        while (query.next()) {
            const DateTime end = DateTime::fromQDateTime(query.value(2).toDateTime());
            rows.push_back({DateTime::fromQDateTime(query.value(0).toDateTime()).toDateText(),
                            DateTime::fromQDateTime(query.value(1).toDateTime()).toTimeText(),
                            end.wholeDays() == 1 && end.timeOfDay() == 0.0 ? QStringLiteral("24:00") : end.toTimeText(),
                            query.value(3).toInt(), query.value(4).toString(), query.value(5).toString(),
                            query.value(6).toString()});
        }
        return rows;
    }

    // A column of the one TempHrs row of a date and start.
    QVariant hoursValue(const QString& column, DateTime date, const QString& start)
    {
        QSqlQuery query(database(db::connection::Employee));
        query.prepare(QStringLiteral("select %1, TEVENTTIMESTART from TEMPHRS where STAFFNO = ? and DEVENT = ?").arg(column));
        query.addBindValue(Employee);
        query.addBindValue(sql(date));
        if (!query.exec())
            return {};
        while (query.next()) {
            if (DateTime::fromQDateTime(query.value(1).toDateTime()).toTimeText() == start)
                return query.value(0);
        }
        return {};
    }

    DayRow dayRow(DateTime date)
    {
        QSqlQuery query(database(db::connection::Employee));
        query.prepare(QStringLiteral("select TSTART, TEND, IACTUALHOURS, IHOURS from TTPLWEEK where STAFFNO = ? and "
                                     "DDAYOFWEEK = ?"));
        query.addBindValue(Employee);
        query.addBindValue(sql(date));
        DayRow row;
        if (query.exec() && query.next()) {
            row.found = true;
            row.start = DateTime::fromQDateTime(query.value(0).toDateTime()).toTimeText();
            row.end = DateTime::fromQDateTime(query.value(1).toDateTime()).toTimeText();
            row.actual = query.value(2).toInt();
            row.hours = query.value(3).toInt();
        }
        return row;
    }

    QStringList synchRows() const
    {
        QStringList rows;
        for (const QStringList& row : synchList.rows())
            rows << row.join(u' ');
        return rows;
    }
    QStringList historyRows() const
    {
        QStringList rows;
        for (const QStringList& row : history.rows())
            rows << row.join(u'|');
        return rows;
    }

    void setGlobal(const char* key, const QString& value)
    {
        paths().globalIni().writeString(QStringLiteral("settings"), QString::fromLatin1(key), value);
    }

    // Audit records of a dataset by kind ("RI", "RM", "RD") from a point on.
    QStringList audited(const char* kind, const char* dataset, int from = 0)
    {
        QStringList found;
        const QString lead = QString::fromLatin1(kind) + u',';
        const QString name = QStringLiteral(",dmEmpDts,") + QString::fromLatin1(dataset) + u',';
        const QStringList records = auditRecords();
        for (int i = from; i < records.size(); ++i) {
            if (records[i].startsWith(lead) && records[i].contains(name))
                found << records[i];
        }
        return found;
    }
};

inline DateTime hhnn(int hour, int minute) { return *DateTime::fromTime(hour, minute); }

// The week the tests book in, and the days around it.
inline const DateTime Monday = day(2024, 3, 4);
inline const DateTime Tuesday = day(2024, 3, 5);
inline const DateTime Sunday = day(2024, 3, 10);
inline const DateTime NextMonday = day(2024, 3, 11);

} // namespace pendrel::testing
