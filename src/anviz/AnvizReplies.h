#pragma once

#include "app/DateTime.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// Reading the Anviz units' replies: lines of comma-separated fields between
// parentheses, and the failure lines the operations write after a result
// other than "Successful".
namespace pendrel::anviz {

// Trims blanks, drops one leading "(" and one trailing ")", splits at every
// ",". There is no quoting: a field never holds a comma.
QStringList SplitRecord(const QString& line);

// The receive text from its first "(" on (the software and getlockdelay
// replies may carry text before it).
QString FromFirstParenthesis(const QString& text);

struct EmployeeRecord {
    QString id;
    bool access = false; // field 4 "01"
};

// A ygdata reply: the employee records and the count record's count.
struct EmployeeList {
    QList<EmployeeRecord> employees;
    std::optional<int> count; // field 3 of "(cmd,ygdata,...)"
};
EmployeeList ParseEmployees(const QStringList& lines);

struct AttendanceRecord {
    QString id;
    QString yymmdd;
    QString hhmmss;
    std::optional<DateTime> at; // empty when the date or time is impossible
    QString line;               // the reply line as received

    QString dateText() const;   // day "/" month "/20" year
    QString timeText() const;   // hours ":" minutes ":" seconds
    QString sortKey() const;    // "20" + yymmdd + hhmm
};
// The kqdata records of a kqnewdata reply, in the order the unit sent them.
QList<AttendanceRecord> ParseAttendance(const QStringList& lines);

// The fields of a reply split as one text (syslan, sysinfo), or from its
// first "(" (software, getlockdelay).
QStringList ReplyFields(const QString& receiveText, bool fromFirstParenthesis);

enum class Failure {
    ReadData,          // " 01 - On read Data"
    SendFingerprint,   // " 03 - Error sending finger print for employee " + detail
    RealTimeSetting,   // " 05 - Real Time Setting"
    DeletingAll,       // " 06 - Deleting all"
    Import,            // "07 " + result + " on import from " + detail
    SettingDate,       // " 08 Setting Date"
    SettingTime,       // " 09 Setting Time"
    SleepTime,         // " 10 - Setting Sleep Time"
    SleepTimeAfterAdd, // " 10 - setting sleep time"
    AddingEmployee,    // " 11 - Adding Employee"
    ReadingEmployee,   // " 12 - Reading Employee"
    SettingPassword,   // " 20 - Setting Password"
    SettingMatch,      // " 21 - Setting Match"
    SettingLockDelay,  // " 22 - Setting lock delay"
    RemovingAll,       // " 23 - Removing all employees"
    SettingSubnet,     // " 30 - Setting SubNet"
    SettingGateway,    // " 31 - Setting Gateway"
    SettingMacAddress, // " 31a - Setting MacAddress"
    ReadStaffCount,    // " 101 - On read Staff Count"
    FirmwareInfo,      // " unable to get firmware info"
    SyslanInfo,        // " unable to get syslan info"
    SysInfo,           // " unable to get sys info"
};
// The message log line of a failed exchange: the result text, then the
// operation's own text (the import puts its number first).
QString FailureLine(Failure failure, const QString& resultText, const QString& detail = {});

} // namespace pendrel::anviz
