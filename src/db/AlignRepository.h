#pragma once

#include "app/DateTime.h"

#include <QString>
#include <optional>
#include <vector>

namespace pendrel::db {

class DataModules;

// A weekday of a week template (TTplWeek of the template database).
struct AlignTemplateRow {
    QString templateName;
    QString weekday;
    std::optional<DateTime> start; // times of day
    std::optional<DateTime> end;
};

// The minutes of the break events of a day template's weekday (TTplDay).
struct AlignBreakRow {
    QString dayTemplate;
    QString weekday;
    int minutes = 0;
};

// An employee's day of a week: the day row (ttplWeek) with the master's name.
struct AlignDayRow {
    QString staffNo;
    QString forenames;
    QString surname;
    QString templateName;
    DateTime weekDate;
    DateTime date;
};

// What the lunch-break report reads besides the hours events. Throws Error.
class AlignRepository {
public:
    explicit AlignRepository(DataModules& modules) : m_modules(modules) {}

    // Template database: every week template's weekday, and the break minutes per day template and weekday.
    std::vector<AlignTemplateRow> templateDays();
    std::vector<AlignBreakRow> templateBreaks();
    // Employee-Server: the employees' day rows of a date, by staff number;
    // only staffNo when given (any case).
    std::vector<AlignDayRow> employeeDays(DateTime date, const std::optional<QString>& staffNo);

private:
    DataModules& m_modules;
};

} // namespace pendrel::db
