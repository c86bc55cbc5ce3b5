#pragma once

#include "app/DateTime.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

namespace pendrel::db {

class DataModules;

inline const QString InvalidDatabase = QStringLiteral("INVALID DATABASE");

// A staff number as the databases compare it: trailing blanks do not count
// (CHAR and VARCHAR comparisons pad the shorter value with blanks), and a
// clock that pads its lines with tabs means nothing more by them.
QString StaffNoWithoutTrailingBlanks(const QString& staffNo);

// The employee databases the employee links name (t_hrLnk), each once, in
// the order the database gives them. Throws Error.
QStringList LinkedEmployeeDatabases(DataModules& modules);

// The employee database holding a staff number (t_hrLnk on Zivizi-ZI,
// compared upper-cased), or "INVALID DATABASE". Throws Error.
QString LookupEmployeeDatabase(DataModules& modules, const QString& staffNo);

// The staff numbers of the tlogins rows of a logon name (compared
// upper-cased, on Global-Work). Throws Error.
QStringList LogonStaffNumbers(DataModules& modules, const QString& logonName);

struct EmployeeName {
    QString forenames;
    QString surname;
};
// The names t_hrLnk holds for a staff number; nothing when it has no row.
std::optional<EmployeeName> LookupEmployeeName(DataModules& modules, const QString& staffNo);

// Where a named employee database lives: the DBList table of the database
// in GlobalSystemDirectory dblist/ when that database exists, else of the
// one in LocalDataDirectory. Empty when the name is unknown. Throws Error.
QString DatabaseLocation(DataModules& modules, const QString& name);

// The names of the employee databases the list (DBList) holds. Throws Error.
QStringList ListedEmployeeDatabases(DataModules& modules);

// Points Employee-Server at a named employee database and upgrades it. An
// unknown name changes nothing. A failure is logged (three lines) with
// action item 1. Returns whether the connection is now on that database.
bool OpenEmployeeDatabase(DataModules& modules, const QString& name);
// Opens the current employee database (Kelvra.ini [CURRENTEmployeeDATABASE]
// Name) on Employee-Server; throws Error naming it when it cannot be.
void OpenCurrentEmployeeDatabase(DataModules& modules);
// The same for a database whose location was looked up already
// (DatabaseLocation). While Employee-Server is held (Connections::hold), a
// database connected before is taken up again as it is.
bool OpenEmployeeDatabaseAt(DataModules& modules, const QString& name, const QString& location);

// What t_hrLnk says of every employee, read once for a job that looks up
// many (the clocking writer over a file). Keys are upper-cased staff
// numbers; of two rows of one number the first read counts.
struct EmployeeLink {
    QString database; // trimmed
    EmployeeName name;
};
class EmployeeLinks {
public:
    // Reads the whole table. Throws Error.
    void read(DataModules& modules);
    // Nothing when the staff number has no row.
    const EmployeeLink* find(const QString& staffNo) const;
    // "INVALID DATABASE" when the staff number has no row.
    QString database(const QString& staffNo) const;
    std::optional<EmployeeName> name(const QString& staffNo) const;

private:
    QHash<QString, EmployeeLink> m_links;
};

// The master columns named by global.ini [Kelvra] Fieldname (default
// Department) and paycode (default jobtitle). A value goes into statement
// text, so it must be a plain name and nothing more: anything else gives the
// default column, and the message log says once per run which value was
// refused (one wrong setting must not stop the clockings of a whole database).
QString MasterDepartmentColumn(DataModules& modules, const QString& configured);
QString MasterPayColumn(DataModules& modules, const QString& configured);

// Access records of a staff number on a day (EmpAcc on Global-Work).
int CountAccessOnDay(DataModules& modules, const QString& staffNo, DateTime day);

// The text of a message number from table messages, or the number itself.
QString MessageText(DataModules& modules, int key);
// The text stored for an English message, or the message itself.
QString MessageText(DataModules& modules, const QString& english);

} // namespace pendrel::db
