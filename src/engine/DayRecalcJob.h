#pragma once

// ClockingtoTable on the employee database: the rows one recalculation
// needs are read once inside one transaction, RecalculateDay decides on
// them in memory, and what changed is written in the same transaction with
// one audit record per row. Either all of it is written or none of it.

#include "db/HoursRows.h"
#include "engine/DayRecalc.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace pendrel {
class Clock;
}

namespace pendrel::db {
class DataModules;
class EmployeeHours;
class UnitOfWork;
} // namespace pendrel::db

namespace pendrel::engine {

struct StoredDay {
    int rowsWritten = 0; // events, day rows and the week row that changed
    QString dayError;    // "Overtime Template <S> does not exist", else empty
    std::vector<RecalcFailure> failures;
    std::vector<OvertimeFailure> overtimeFailures;
};

struct DayRecalcJobOptions {
    DayRecalcSettings settings;
    QString payField; // the master column of the pay description (global.ini [Kelvra] paycode)
    // Called once the rows are read and the day recalculated, before the
    // first write, inside the transaction: where tests let a second
    // connection change the rows meanwhile, as a client would.
    std::function<void()> beforeWrite;
    // A transaction the caller holds on the employee database: the rows are
    // read and written in it and the caller commits it with its own changes
    // of the day (nothing is committed here). Without one the recalculation
    // is a transaction of its own.
    db::UnitOfWork* unit = nullptr;
    // The hidden "ShowLength" box: with a clock and a receiver, the stage
    // timings of each recalculated day (StageTimesText) go to the receiver.
    const Clock* stageClock = nullptr;
    std::function<void(const QString& text)> showStageTimes;
};

// The rows a recalculation reads and never writes: of the site, what the
// week templates expect of each weekday, the company holidays, the company
// work-time rules of the schemes and the pay codes; of each employee, the
// template assignment (tweektpl) and the pay description. Each is read the
// first time it is asked for and kept as long as the object lives, so a run
// of many recalculations (a synch-list run) reads them once. Staff numbers
// are unique across the site's employee databases. Reads throw Error.
class DayRecalcSiteData {
public:
    explicit DayRecalcSiteData(db::DataModules& modules);
    ~DayRecalcSiteData();
    DayRecalcSiteData(const DayRecalcSiteData&) = delete;
    DayRecalcSiteData& operator=(const DayRecalcSiteData&) = delete;

    // What a week template expects of a date (a company holiday: nothing).
    ExpectedDay expectedDay(const QString& weekTemplate, DateTime date);
    const std::vector<CompanyRule>& companyRules(const QString& scheme);
    const std::vector<db::PayCode>& payCodes();
    // hours: on the employee's database. Without a payField the description is empty.
    struct Employee {
        std::optional<db::EmployeeAssignment> assignment;
        QString payDescription;
    };
    const Employee& employee(db::EmployeeHours& hours, const QString& staffNo, const QString& payField);
    // The employee's week template of a date (TemplateForDate): the days of
    // a week all ask for the same next week.
    const QString& templateForDate(const QString& staffNo, DateTime date);
    // Whether the employee has any "Company Work Time" exceptions stored.
    // Asked only while the scheme has no rules: then the run writes none,
    // so the answer read once holds for the whole run.
    bool hasCompanyExceptions(db::EmployeeHours& hours, const QString& staffNo);

private:
    db::DataModules& m_modules;
    std::optional<QSet<int>> m_holidays;
    QHash<QString, std::optional<db::TemplateWeekDay>> m_weekDays; // template and weekday, upper case
    QHash<QString, std::vector<CompanyRule>> m_companyRules;     // scheme, trimmed and upper case
    std::optional<std::vector<db::PayCode>> m_payCodes;
    QHash<QString, Employee> m_employees; // staff number and pay field
    QHash<QString, QString> m_templatesOfDates; // staff number and date
    QHash<QString, bool> m_companyExceptions;   // staff number
};

// Recalculates the employee's day; the Employee-Server connection is on the
// employee's database. Throws Error when the rows cannot be read or written
// (nothing is then written). The site's rows come from site, or are read
// for this day alone without it.
StoredDay ClockingtoTable(db::DataModules& modules, const OvertimeSchemes& schemes, const QString& staffNo,
                          DateTime date, DateTime weekDate, const DayRecalcJobOptions& options = {},
                          DayRecalcSiteData* site = nullptr);

} // namespace pendrel::engine
