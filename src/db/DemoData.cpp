/*
 * Fills freshly created demo databases with a fixed set of employees, templates, pay codes, door
 * rules and queued logins. allEmployees builds the employee list from the employee databases the
 * caller names, numbering the employees across all of them, and the doctor from nchdDoctor is
 * added when her database is one of them. insertDemoData writes one kind of database in one
 * transaction through the insert helpers, and each helper adds its rows through insertRow, which
 * checks text lengths against the catalogue before binding. insertDemoRota and
 * insertDemoAbsenceRequest each add one piece more in their own transaction.
 */
#include "DemoData.h"

#include "app/Error.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QPair>
#include <QSqlError>
#include <QSqlQuery>
#include <QTime>
#include <QVariant>

#include <algorithm>
#include <iterator>

namespace pendrel::db {

namespace {

using Row = QList<QPair<QString, QVariant>>;

// The demo employees share one template and one overtime scheme.
const QString TemplateName = QStringLiteral("37.5 hour week");
// The overtime scheme row written in the site work database, which the employees' logon and
// week-template rows name.
const QString SchemeName = QStringLiteral("Standard");
// Logical columns get the text TRUE or FALSE, not a bool.
const QString True = QStringLiteral("TRUE");
const QString False = QStringLiteral("FALSE");
// Door access: the access group of every card, the employee whose rule
// follows the working days, and the one on leave.
const QString AccessGroup = QStringLiteral("Staff");
// Compared with Employee::staffNo to pick the one employee whose door rule has hours and a PIN.
const QString OfficeHoursStaffNo = QStringLiteral("1003");
// The employee who gets an open-ended annual-leave absence row in the employee database.
const QString OnLeaveStaffNo = QStringLiteral("1004");
// The employee the demo's absence request books a day of holiday for.
const char* const HolidayStaffNo = "1010";

// One demo person as constant text, copied into an Employee by makeEmployee or nchdDoctor.
struct DemoPerson {
    const char* staffNo;
    const char* forenames;
    const char* surname;
    const char* gender;
    const char* department; // an ADESC of tArea
    const char* jobTitle;   // an ADESC of tpaycode
};

// A doctor of EMP2 on an NCHD rota: no card and no clockings, her hours come
// from the web application's rota (the web database).
const DemoPerson NchdDoctor = {"7001", "Aoife", "Lynch", "Female", "Office", "Basic Hours"};
const QString NchdDoctorDatabase = QStringLiteral("EMP2");

const DemoPerson People[] = {
    {"1001", "Margaret", "Doyle", "Female", "Production", "Machine Operator"},
    {"1002", "Liam", "O'Connor", "Male", "Production", "Machine Operator"},
    {"1003", "Aisling", "Byrne", "Female", "Office", "Office Administrator"},
    {"1004", "Declan", "Walsh", "Male", "Warehouse", "Warehouse Operative"},
    {"1005", "Niamh", "Kelly", "Female", "Production", "Supervisor"},
    {"1006", "Patrick", "Murphy", "Male", "Maintenance", "Maintenance Technician"},
    {"1007", "Siobhan", "Ryan", "Female", "Office", "Payroll Clerk"},
    {"1008", "Conor", "Brennan", "Male", "Warehouse", "Warehouse Operative"},
    {"1009", "Orla", "Gallagher", "Female", "Production", "Machine Operator"},
    {"1010", "Eoin", "Fitzgerald", "Male", "Maintenance", "Maintenance Technician"},
    {"1011", "Ciara", "Nolan", "Female", "Office", "Office Administrator"},
    {"1012", "Brendan", "Quinn", "Male", "Warehouse", "Supervisor"},
};

// One employee as the demo writes it: the person of the staff number, or a
// plain stand-in for a staff number that is not one of the twelve.
struct Employee {
    // Matched against the staffNo entries of People; it also gives the card number and the PIN.
    QString staffNo;
    QString forenames;
    QString surname;
    QString gender;
    QString department;
    QString jobTitle;
    // The name of the employee database the employee belongs to; rows for the employee database
    // are filtered on it, ignoring case.
    QString database;
    // Numbers the employees in order across every employee database, so each is distinct.
    // insertEmployeeDatabase derives the key, address and join date from it.
    int position = 0; // 0, 1, ... over all employee databases

    QString fullName() const { return forenames + u' ' + surname; }
    // The user name of the work-time client: initial and surname, lower case.
    QString logon() const
    {
        // The initial and the surname are lower-cased and apostrophes are dropped, so forename Ann
        // with surname O'Hara gives aohara.
        QString name = (forenames.left(1) + surname).toLower();
        name.remove(u'\'');
        return name;
    }
    // The controller number of the employee's card.
    QString cardNumber() const { return staffNo.rightJustified(8, u'0'); }
    // PINs are four digits: the last four of the staff number.
    QString pin() const { return staffNo.rightJustified(4, u'0').right(4); }
};

// Takes the person data from People when the staff number is listed there. Otherwise the employee
// gets the forename Employee, the staff number as surname, no gender, and a production machine
// operator's department and job title.
Employee makeEmployee(const QString& staffNo, const QString& database, int position)
{
    Employee employee;
    employee.staffNo = staffNo;
    employee.database = database;
    employee.position = position;
    for (const DemoPerson& person : People) {
        if (staffNo == QLatin1String(person.staffNo)) {
            employee.forenames = QString::fromLatin1(person.forenames);
            employee.surname = QString::fromLatin1(person.surname);
            employee.gender = QString::fromLatin1(person.gender);
            employee.department = QString::fromLatin1(person.department);
            employee.jobTitle = QString::fromLatin1(person.jobTitle);
            return employee;
        }
    }
    employee.forenames = QStringLiteral("Employee");
    employee.surname = staffNo;
    employee.department = QStringLiteral("Production");
    employee.jobTitle = QStringLiteral("Machine Operator");
    return employee;
}

QList<Employee> allEmployees(const QList<DemoEmployeeDatabase>& databases)
{
    QList<Employee> employees;
    for (const DemoEmployeeDatabase& database : databases) {
        for (const QString& staffNo : database.staffNumbers)
            employees << makeEmployee(staffNo, database.name, int(employees.size()));
    }
    return employees;
}

// The NCHD doctor, when the demo has her employee database.
std::optional<Employee> nchdDoctor(const QList<Employee>& employees)
{
    // The doctor is added only when some employee belongs to her database, matched ignoring case;
    // with no such employee she does not exist for the demo.
    const bool hasDatabase = std::any_of(employees.begin(), employees.end(), [](const Employee& e) {
        return e.database.compare(NchdDoctorDatabase, Qt::CaseInsensitive) == 0;
    });
    if (!hasDatabase)
        return std::nullopt;
    Employee doctor;
    doctor.staffNo = QString::fromLatin1(NchdDoctor.staffNo);
    doctor.forenames = QString::fromLatin1(NchdDoctor.forenames);
    doctor.surname = QString::fromLatin1(NchdDoctor.surname);
    doctor.gender = QString::fromLatin1(NchdDoctor.gender);
    doctor.department = QString::fromLatin1(NchdDoctor.department);
    doctor.jobTitle = QString::fromLatin1(NchdDoctor.jobTitle);
    doctor.database = NchdDoctorDatabase;
    // She gets the position after every other employee, so her derived key and address never clash
    // with theirs. Each call gives her the same values.
    doctor.position = int(employees.size());
    return doctor;
}

QDateTime onDate(int year, int month, int day)
{
    // Dates are written as UTC midnight, so the local time zone cannot move them to another day.
    return QDateTime(QDate(year, month, day), QTime(0, 0), Qt::UTC);
}

// A time of day is stored on 30/12/1899; 24:00 is 31/12/1899 00:00.
QDateTime timeOfDay(int hour, int minute)
{
    // QTime cannot hold 24:00, so the end of a day is written as midnight of the following base
    // day.
    if (hour == 24)
        return QDateTime(QDate(1899, 12, 31), QTime(0, 0), Qt::UTC);
    return QDateTime(QDate(1899, 12, 30), QTime(hour, minute), Qt::UTC);
}

QString hhnn(int hour, int minute)
{
    // Hours and minutes are zero-padded to two digits: (9, 0) gives "09:00".
    return QStringLiteral("%1:%2").arg(hour, 2, 10, QChar(u'0')).arg(minute, 2, 10, QChar(u'0'));
}

// Declared lengths of the text columns of a table, by upper-case column name.
QHash<QString, int> textColumnLengths(QSqlDatabase& database, const QString& table)
{
    // Reads the declared character length of each text column from the engine's system tables, for
    // the length checks in insertRow.
    QSqlQuery query(database);
    query.prepare(QStringLiteral(
        "SELECT TRIM(RF.RDB$FIELD_NAME), F.RDB$CHARACTER_LENGTH "
        "FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
        "WHERE RF.RDB$RELATION_NAME = ? AND F.RDB$CHARACTER_LENGTH IS NOT NULL"));
    // Unquoted table names are stored upper-case in the catalogue, so the name is upper-cased to
    // match. Field names come back trimmed, since the catalogue pads them with blanks.
    query.addBindValue(table.toUpper());
    QHash<QString, int> lengths;
    // If the query fails the hash stays empty, and insertRow then checks no lengths.
    if (query.exec()) {
        while (query.next())
            lengths.insert(query.value(0).toString(), query.value(1).toInt());
    }
    return lengths;
}

// Inserts one row. The driver would cut a text longer than its column without
// a word, so lengths are checked before anything is bound.
void insertRow(QSqlDatabase& database, const QString& table, const Row& values)
{
    const QHash<QString, int> lengths = textColumnLengths(database, table);
    QStringList columns;
    QStringList markers;
    for (const auto& [column, value] : values) {
        // Columns not in the hash get -1 and are not checked, and only QString values are
        // measured. Column names are upper-cased to match the catalogue's names.
        const int length = lengths.value(column.toUpper(), -1);
        if (length >= 0 && value.typeId() == QMetaType::QString && value.toString().size() > length) {
            throw Error(QStringLiteral("The value \"%1\" does not fit %2.%3 (at most %4 characters)")
                            .arg(value.toString(), table, column)
                            .arg(length));
        }
        columns << column;
        markers << QStringLiteral("?");
    }

    QSqlQuery query(database);
    // Columns and ? marks are built in the order of values, and the bind values below follow the
    // same order, since binding is by position.
    const QString statement = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                  .arg(table, columns.join(QStringLiteral(", ")),
                                       markers.join(QStringLiteral(", ")));
    if (!query.prepare(statement))
        throw Error(QStringLiteral("Cannot insert into %1: %2").arg(table, query.lastError().text()));
    for (const auto& entry : values)
        query.addBindValue(entry.second);
    if (!query.exec())
        throw Error(QStringLiteral("Cannot insert into %1: %2").arg(table, query.lastError().text()));
}

// --- Site work database -------------------------------------------------------

void insertEventColours(QSqlDatabase& database)
{
    struct Colour {
        const char* event;
        const char* eventClass;
        bool paid;
        const char* colour;
        bool isBreak;
    };
    // The five event rows written to tevntCol, each with its class, paid and break flags and a
    // colour name. Every row gets pay code 0.
    const Colour colours[] = {
        {"Work", "", true, "clLime", false},
        {"Lunch", "Break", false, "clYellow", true},
        {"Auto Break", "", true, "clYellow", true},
        {"Unpaid Morning", "", false, "clSilver", true},
        {"Automatic Clock Out", "", true, "clAqua", false},
    };
    for (const Colour& colour : colours) {
        insertRow(database, QStringLiteral("tevntCol"),
                  {{QStringLiteral("AEVENT"), QString::fromLatin1(colour.event)},
                   {QStringLiteral("AEVENTCLASS"), QString::fromLatin1(colour.eventClass)},
                   {QStringLiteral("LPAID"), colour.paid ? True : False},
                   {QStringLiteral("ACOLOR"), QString::fromLatin1(colour.colour)},
                   {QStringLiteral("IPAYCODE"), 0},
                   {QStringLiteral("LBREAK"), colour.isBreak ? True : False}});
    }
}

// A one-week cycle (so that weeks start on the Monday of the cycle start) whose
// week template works Monday to Friday 09:00-17:00 with an unpaid half hour
// for lunch: 7.5 paid hours a day.
void insertTemplates(QSqlDatabase& database)
{
    // The cycle starts on a Monday and runs 7 days, with one week template as its week 1.
    insertRow(database, QStringLiteral("TtplCyc"),
              {{QStringLiteral("ACYCLETEMPLATE"), TemplateName},
               {QStringLiteral("ADESC"), QStringLiteral("Monday to Friday, 09:00 to 17:00")},
               {QStringLiteral("DCYCLESTART"), onDate(2024, 1, 1)}, // a Monday
               {QStringLiteral("IDAYS"), 7}});
    insertRow(database, QStringLiteral("TTplCycW"),
              {{QStringLiteral("ACYCLETEMPLATE"), TemplateName},
               {QStringLiteral("AWEEKTEMPLATE"), TemplateName},
               {QStringLiteral("IWEEKNO"), 1}});

    const char* const weekdays[] = {"Monday", "Tuesday", "Wednesday", "Thursday",
                                    "Friday", "Saturday", "Sunday"};
    // Writes one row per weekday. The first five (Monday to Friday) are working days and the last
    // two are off with all times at midnight.
    for (int day = 0; day < 7; ++day) {
        const bool working = day < 5;
        insertRow(database, QStringLiteral("TTplWeek"),
                  {{QStringLiteral("AWEEKTEMPLATE"), TemplateName},
                   {QStringLiteral("ATEMPLATE"), TemplateName},
                   {QStringLiteral("ADAYOFWEEK"), QString::fromLatin1(weekdays[day])},
                   {QStringLiteral("IDAYSEQ"), day + 1},
                   {QStringLiteral("ADESC"), working ? QStringLiteral("Work") : QStringLiteral("Off")},
                   {QStringLiteral("TSTART"), working ? timeOfDay(9, 0) : timeOfDay(0, 0)},
                   {QStringLiteral("TEND"), working ? timeOfDay(17, 0) : timeOfDay(0, 0)},
                   {QStringLiteral("TSTARTGRACE"), working ? timeOfDay(9, 5) : timeOfDay(0, 0)},
                   {QStringLiteral("TENDGRACE"), working ? timeOfDay(16, 55) : timeOfDay(0, 0)},
                   {QStringLiteral("THOURS"), working ? timeOfDay(7, 30) : timeOfDay(0, 0)},
                   {QStringLiteral("IHOURS"), working ? 450 : 0},
                   {QStringLiteral("ASTART"), working ? hhnn(9, 0) : hhnn(0, 0)},
                   {QStringLiteral("AEND"), working ? hhnn(17, 0) : hhnn(0, 0)}});
    }

    // The events of a working day, as the engine reads them (under the week
    // template's name, per weekday) and as the named day template "Work" holds them.
    struct DayEvent {
        int startHour, startMinute, endHour, endMinute;
        const char* event;
        const char* eventClass;
        bool paid;
        bool isBreak;
    };
    const DayEvent events[] = {
        {9, 0, 12, 30, "Work", "", true, false},
        {12, 30, 13, 0, "Lunch", "Break", false, true},
        {13, 0, 17, 0, "Work", "", true, false},
    };
    // Length of an event in minutes, for example 09:00 to 12:30 gives 210.
    auto minutes = [](const DayEvent& e) {
        return e.endHour * 60 + e.endMinute - (e.startHour * 60 + e.startMinute);
    };
    // The three events are written for each of Monday to Friday under the week template's name.
    for (int day = 0; day < 5; ++day) {
        for (const DayEvent& event : events) {
            insertRow(database, QStringLiteral("TTplDay"),
                      {{QStringLiteral("ADAYTEMPLATE"), TemplateName},
                       {QStringLiteral("ADAYOFWEEK"), QString::fromLatin1(weekdays[day])},
                       {QStringLiteral("ADESC"), QString::fromLatin1(event.event)},
                       {QStringLiteral("TSTART"), timeOfDay(event.startHour, event.startMinute)},
                       {QStringLiteral("TEND"), timeOfDay(event.endHour, event.endMinute)},
                       {QStringLiteral("IEVENTMINS"), minutes(event)},
                       {QStringLiteral("AEVENT"), QString::fromLatin1(event.event)},
                       {QStringLiteral("AEVENTCLASS"), QString::fromLatin1(event.eventClass)},
                       {QStringLiteral("LPAID"), event.paid ? True : False},
                       {QStringLiteral("LBREAK"), event.isBreak ? True : False}});
        }
    }

    // A named day template for a working day, with grace times five minutes inside the start and
    // the end.
    insertRow(database, QStringLiteral("TTplDay"),
              {{QStringLiteral("ADAYTEMPLATE"), QStringLiteral("Work")},
               {QStringLiteral("ADESC"), QStringLiteral("Working day, 09:00 to 17:00")},
               {QStringLiteral("TSTART"), timeOfDay(9, 0)},
               {QStringLiteral("TEND"), timeOfDay(17, 0)},
               {QStringLiteral("TSTARTGRACE"), timeOfDay(9, 5)},
               {QStringLiteral("TENDGRACE"), timeOfDay(16, 55)},
               {QStringLiteral("THOURS"), timeOfDay(7, 30)},
               {QStringLiteral("IHOURS"), 450}});
    insertRow(database, QStringLiteral("TTplDay"),
              {{QStringLiteral("ADAYTEMPLATE"), QStringLiteral("Off")},
               {QStringLiteral("ADESC"), QStringLiteral("Day off")},
               {QStringLiteral("TSTART"), timeOfDay(0, 0)},
               {QStringLiteral("TEND"), timeOfDay(0, 0)},
               {QStringLiteral("THOURS"), timeOfDay(0, 0)},
               {QStringLiteral("IHOURS"), 0}});
    // IKEY numbers the three events of the Work day template 1, 2 and 3.
    int key = 1;
    for (const DayEvent& event : events) {
        const int length = minutes(event);
        insertRow(database, QStringLiteral("TtplDts"),
                  {{QStringLiteral("ADAYTEMPLATE"), QStringLiteral("Work")},
                   {QStringLiteral("IKEY"), key++},
                   {QStringLiteral("TEVENTTIMESTART"), timeOfDay(event.startHour, event.startMinute)},
                   {QStringLiteral("TEVENTTIMEEND"), timeOfDay(event.endHour, event.endMinute)},
                   {QStringLiteral("TEVENTTIME"), timeOfDay(length / 60, length % 60)},
                   {QStringLiteral("IEVENTMINS"), length},
                   {QStringLiteral("AEVENT"), QString::fromLatin1(event.event)},
                   {QStringLiteral("AEVENTCLASS"), QString::fromLatin1(event.eventClass)}});
    }
}

// Daily target scheme: paid minutes above the day's expected hours are
// overtime, the first two hours at time and a half, the next hour at double
// time, the rest at treble time. No rounding of clockings.
void insertOvertimeScheme(QSqlDatabase& database)
{
    const QString up = QStringLiteral("Up");
    // The OT1, OT2, OT3 and PRE pay codes named here are the codes insertPersonnel writes into
    // tpaycode with rates 150, 200, 300 and 125. All rounding minutes are 0.
    insertRow(database, QStringLiteral("tOvertme"),
              {{QStringLiteral("ASCHEME"), SchemeName},
               {QStringLiteral("LOVERRIDE"), True},
               {QStringLiteral("LDAY"), True},
               {QStringLiteral("LTARGET"), True},
               {QStringLiteral("BOT1HOURS"), 2.0},
               {QStringLiteral("BOT2HOURS"), 1.0},
               {QStringLiteral("LROUNDOT"), False},
               {QStringLiteral("AROUNDRULE"), up},
               {QStringLiteral("IROUNDMINS"), 0},
               {QStringLiteral("IROUNDUPMINS"), 0},
               {QStringLiteral("ANORMALROUNDRULE"), up},
               {QStringLiteral("INORMALROUNDMINS"), 0},
               {QStringLiteral("INORMALROUNDUPMINS"), 0},
               {QStringLiteral("AMORNROUNDRULE"), up},
               {QStringLiteral("IMORNROUNDMINS"), 0},
               {QStringLiteral("IMORNROUNDUPMINS"), 0},
               {QStringLiteral("LMUSTWORKBASICMORN"), False},
               {QStringLiteral("LMUSTWORKBASICOT"), False},
               {QStringLiteral("LBEFOREMIN"), True},
               {QStringLiteral("IOT1MIN"), 0},
               {QStringLiteral("IOT2MIN"), 0},
               {QStringLiteral("IOT3MIN"), 0},
               {QStringLiteral("IMORNMIN"), 0},
               {QStringLiteral("LMAXBASICEXPECTED"), False},
               {QStringLiteral("APAYOT1"), QStringLiteral("OT1")},
               {QStringLiteral("APAYOT2"), QStringLiteral("OT2")},
               {QStringLiteral("APAYOT3"), QStringLiteral("OT3")},
               {QStringLiteral("APAYPREOT"), QStringLiteral("PRE")},
               {QStringLiteral("LROUNDSTART"), False},
               {QStringLiteral("LBYEXPECT"), False},
               {QStringLiteral("ASTARTROUNDRULE"), up},
               {QStringLiteral("ISTARTROUNDMINS"), 0},
               {QStringLiteral("ISTARTROUNDMINSUP"), 0},
               {QStringLiteral("LROUNDALLTIMES"), False},
               {QStringLiteral("ATIMEROUNDRULE"), up},
               {QStringLiteral("ITIMEROUNDMINS"), 0},
               {QStringLiteral("ITIMEROUNDMINSUP"), 0}});
}

void insertHrLink(QSqlDatabase& database, const Employee& employee)
{
    // Links a staff number to its employee database and name. The same row is written into both
    // the site work and the personnel databases.
    insertRow(database, QStringLiteral("t_hrLnk"),
              {{QStringLiteral("STAFFNO"), employee.staffNo},
               {QStringLiteral("ADATABASE"), employee.database},
               {QStringLiteral("AFORENAMES"), employee.forenames},
               {QStringLiteral("ASURNAME"), employee.surname},
               {QStringLiteral("ANAME"), employee.fullName()}});
}

void insertLogonEmployee(QSqlDatabase& database, const QString& table, const Employee& employee)
{
    // The table is a parameter because the site work and employee databases name it with different
    // capitals. Every employee gets the one demo template and overtime scheme.
    insertRow(database, table,
              {{QStringLiteral("LOGONNAME"), employee.logon()},
               {QStringLiteral("STAFFNO"), employee.staffNo},
               {QStringLiteral("ATEMPLATE"), TemplateName},
               {QStringLiteral("AFULLNAME"), employee.fullName()},
               {QStringLiteral("AOVERTIME"), SchemeName}});
}

// Door rules of the Main Entrance: every card opens the door and clocks;
// the office administrator 1003 needs a PIN and gets in on working days
// between 07:00 and 19:00 only. Members of the group "Staff" lose their
// rights while on annual leave (1004 is on a career break).
void insertAccessRules(QSqlDatabase& database, const QList<Employee>& employees)
{
    // One row marks the Staff access group, whose members lose door rights while on leave.
    insertRow(database, QStringLiteral("AccHol"), {{QStringLiteral("AACCGROUP"), AccessGroup}, {QStringLiteral("LHOL"), True}});
    for (const Employee& employee : employees) {
        const bool office = employee.staffNo == OfficeHoursStaffNo;
        // Each card goes to controller 1, the Main Entrance that insertGlobalWork writes before
        // these rules.
        insertRow(database, QStringLiteral("CLKEMP"),
                  {{QStringLiteral("CONTROLLER_NUM"), 1},
                   {QStringLiteral("EMP_NUM"), employee.cardNumber()},
                   {QStringLiteral("IACCESSLEVEL"), 2},
                   {QStringLiteral("READER_SIDE_RIGHTS"), QStringLiteral("0")}});
        insertRow(database, QStringLiteral("Accctl"),
                  {{QStringLiteral("CONTROLLER_NUM"), 1},
                   {QStringLiteral("STAFFNO"), employee.staffNo},
                   {QStringLiteral("EMP_NUM"), employee.cardNumber()},
                   {QStringLiteral("ADAYOFWEEK"), office ? QStringLiteral("WORK DAYS") : QStringLiteral("ALL")},
                   {QStringLiteral("LALLDAY"), office ? False : True},
                   {QStringLiteral("TSTART"), timeOfDay(office ? 7 : 0, 0)},
                   {QStringLiteral("TEND"), timeOfDay(office ? 19 : 0, 0)},
                   {QStringLiteral("LPINREQ"), office ? True : False},
                   {QStringLiteral("READER_SIDE_RIGHTS"), QStringLiteral("0")}});
    }
}

// Logins the Main Entrance queued on Monday 2 March 2026: an IN and an OUT of
// 1009 (who clocks nowhere else in the demo) with a repeat three minutes after the IN (discarded), a door access
// of 1002 that is no clocking, and the supervisor 1005 moving 1008 to the
// warehouse (area 2).
void insertQueuedLogins(QSqlDatabase& database)
{
    struct Login {
        const char* card;
        int hour, minute;
        int timeUser;
        int type;
        const char* area;
        const char* supervisor;
    };
    // The card numbers are the zero-padded staff numbers that Employee::cardNumber produces. Area
    // 2 is the second area insertPersonnel numbers, the warehouse.
    const Login logins[] = {
        {"00001009", 8, 58, 1, 0, "", ""},      {"00001009", 9, 1, 1, 0, "", ""},
        {"00001002", 12, 30, 0, 0, "", ""},     {"00001008", 10, 15, 1, 2, "2", "1005"},
        {"00001009", 17, 4, 1, 0, "", ""},
    };
    for (const Login& login : logins) {
        insertRow(database, QStringLiteral("CONTROLLER_LOGIN_INFO"),
                  {{QStringLiteral("LOGIN_NUM"), 0}, // the trigger numbers the queue
                   {QStringLiteral("EMP_NUM"), QString::fromLatin1(login.card)},
                   {QStringLiteral("CONTROLLER_NUM"), 1},
                   {QStringLiteral("CONTROLLER_TS"), QDateTime(QDate(2026, 3, 2), QTime(login.hour, login.minute), Qt::UTC)},
                   {QStringLiteral("ACCESS_GRANTED"), 1},
                   {QStringLiteral("TIME_USER"), login.timeUser},
                   {QStringLiteral("CONTROLLER_TYPE"), login.type},
                   {QStringLiteral("AREA_CODE"), QString::fromLatin1(login.area)},
                   {QStringLiteral("SPRVISOR_NUM"), QString::fromLatin1(login.supervisor)},
                   {QStringLiteral("READER_SIDE"), QStringLiteral("0")}});
    }
}

void insertGlobalWork(QSqlDatabase& database, const QList<Employee>& employees)
{
    insertEventColours(database);
    insertTemplates(database);
    insertOvertimeScheme(database);

    // Controller 1 is written before the access rules and queued logins that refer to it.
    insertRow(database, QStringLiteral("CONTROLLER_INFO"),
              {{QStringLiteral("NUMBER"), 1},
               {QStringLiteral("NAME"), QStringLiteral("Main Entrance")},
               {QStringLiteral("IPADDRESS"), QStringLiteral("192.168.1.201")},
               {QStringLiteral("PORTNUM"), 4001},
               {QStringLiteral("CONACTIVE"), 1},
               {QStringLiteral("STATUS"), QStringLiteral("OK")}});

    // Each demo employee gets a card with a PIN in the Staff group, a login name, a logon row with
    // template and scheme, and a link row.
    for (const Employee& employee : employees) {
        insertRow(database, QStringLiteral("CONTROLLER_EMP_INFO"),
                  {{QStringLiteral("EMP_NUM"), employee.cardNumber()},
                   {QStringLiteral("STAFFNO"), employee.staffNo},
                   {QStringLiteral("NAME"), employee.fullName()},
                   {QStringLiteral("PIN_NUM"), employee.pin()},
                   {QStringLiteral("IN_OUT"), 0},
                   {QStringLiteral("AACCGROUP"), AccessGroup}});
        insertRow(database, QStringLiteral("tlogins"),
                  {{QStringLiteral("ALOGIN"), employee.logon()},
                   {QStringLiteral("STAFFNO"), employee.staffNo}});
        insertLogonEmployee(database, QStringLiteral("TMEmps"), employee);
        insertHrLink(database, employee);
    }
    // The NCHD doctor has no card and no door rights: her hours come from her rota.
    if (const std::optional<Employee> doctor = nchdDoctor(employees)) {
        // The doctor gets a login, a logon row and a link row, but no card row and no door rules.
        insertRow(database, QStringLiteral("tlogins"),
                  {{QStringLiteral("ALOGIN"), doctor->logon()}, {QStringLiteral("STAFFNO"), doctor->staffNo}});
        insertLogonEmployee(database, QStringLiteral("TMEmps"), *doctor);
        insertHrLink(database, *doctor);
    }
    insertAccessRules(database, employees);
    insertQueuedLogins(database);
}

// --- Personnel database -------------------------------------------------------

void insertPersonnel(QSqlDatabase& database, const QList<Employee>& employees)
{
    // Areas are numbered 1 to 4 in this order, so Production is 1 and Warehouse is 2. Their
    // descriptions are the department names of People.
    const char* const areas[] = {"Production", "Warehouse", "Office", "Maintenance"};
    int areaNumber = 1;
    for (const char* area : areas) {
        insertRow(database, QStringLiteral("tArea"),
                  {{QStringLiteral("IAREA"), areaNumber++},
                   {QStringLiteral("ADESC"), QString::fromLatin1(area)}});
    }

    struct PayCode {
        const char* code;
        const char* description;
        int rate;
        bool isDefault;
    };
    // Besides the basic code, the descriptions are the job titles of People; the doctor's job
    // title is the basic code's description. Rates are written as given, 100 for the plain codes.
    const PayCode payCodes[] = {
        {"BASIC", "Basic Hours", 100, true},
        {"MOP", "Machine Operator", 100, false},
        {"WHO", "Warehouse Operative", 100, false},
        {"ADM", "Office Administrator", 100, false},
        {"PAY", "Payroll Clerk", 100, false},
        {"SUP", "Supervisor", 100, false},
        {"MNT", "Maintenance Technician", 100, false},
        {"PRE", "Early Start", 125, false},
        {"OT1", "Time and a Half", 150, false},
        {"OT2", "Double Time", 200, false},
        {"OT3", "Treble Time", 300, false},
    };
    for (const PayCode& payCode : payCodes) {
        insertRow(database, QStringLiteral("tpaycode"),
                  {{QStringLiteral("APAYCODE"), QString::fromLatin1(payCode.code)},
                   {QStringLiteral("ADESC"), QString::fromLatin1(payCode.description)},
                   {QStringLiteral("LFIXED"), False},
                   {QStringLiteral("IRATE"), payCode.rate},
                   {QStringLiteral("LDEFAULT"), payCode.isDefault ? True : False}});
    }

    // Company holidays, each written as its date with a description.
    const QPair<QDateTime, QString> holidays[] = {
        {onDate(2025, 12, 25), QStringLiteral("Christmas Day")},
        {onDate(2025, 12, 26), QStringLiteral("St. Stephen's Day")},
        {onDate(2026, 1, 1), QStringLiteral("New Year's Day")},
    };
    for (const auto& [day, description] : holidays) {
        insertRow(database, QStringLiteral("TCmpHexp"),
                  {{QStringLiteral("DDATEFROM"), day}, {QStringLiteral("ADESC"), description}});
    }

    // Writes the same link rows as the site work database, the doctor last when she exists.
    for (const Employee& employee : employees)
        insertHrLink(database, employee);
    if (const std::optional<Employee> doctor = nchdDoctor(employees))
        insertHrLink(database, *doctor);
}

// --- Central database ---------------------------------------------------------

void insertCentral(QSqlDatabase& database, const QList<DemoEmployeeDatabase>& employeeDatabases)
{
    // With no employee databases the users' DATABASE column gets an empty string.
    const QString firstDatabase =
        employeeDatabases.isEmpty() ? QString() : employeeDatabases.first().name;
    // The same operator for the suite's log-in and for Pendrel's own user security.
    for (const QString& system : {QStringLiteral("KELVRA"), QStringLiteral("PENDREL")}) {
        // The user row is written twice, once per system name in the list, with the same user code
        // and password.
        insertRow(database, QStringLiteral("users"),
                  {{QStringLiteral("ASYSTEM"), system},
                   {QStringLiteral("CUSERCODE"), QStringLiteral("admin")},
                   {QStringLiteral("CPASSWORD"), QStringLiteral("admin")},
                   {QStringLiteral("DATABASE"), firstDatabase},
                   {QStringLiteral("CFIRSTNAME"), QStringLiteral("Site")},
                   {QStringLiteral("CSURNAME"), QStringLiteral("Administrator")},
                   {QStringLiteral("AJOBTITLE"), QStringLiteral("Administrator")},
                   {QStringLiteral("LLOGGEDIN"), False},
                   {QStringLiteral("LADMINISTRATOR"), True},
                   {QStringLiteral("LALLOWLOGIN"), True}});
    }
}

// --- Database list ------------------------------------------------------------

void insertDatabaseList(QSqlDatabase& database, const QList<DemoEmployeeDatabase>& employeeDatabases)
{
    for (const DemoEmployeeDatabase& employeeDatabase : employeeDatabases) {
        // One row per employee database, with the location the caller gave.
        insertRow(database, QStringLiteral("DBList"),
                  {{QStringLiteral("NAME"), employeeDatabase.name},
                   {QStringLiteral("LOCATION"), employeeDatabase.location}});
    }
}

// --- Employee database --------------------------------------------------------

void insertEmployeeDatabase(QSqlDatabase& database, QList<Employee> employees, const QString& databaseName)
{
    // employees is a copy, so adding the doctor changes only this function's list.
    if (const std::optional<Employee> doctor = nchdDoctor(employees))
        employees << *doctor;
    for (const Employee& employee : employees) {
        // Only the employees of the database being filled are written, matched ignoring case.
        if (employee.database.compare(databaseName, Qt::CaseInsensitive) != 0)
            continue;
        // The position gives each employee distinct derived values: IKEY 101 + n, house number 10
        // + 3n, and a telephone suffix of 10 + n.
        const int n = employee.position;
        const bool male = employee.gender == QLatin1String("Male");
        insertRow(database, QStringLiteral("master"),
                  {{QStringLiteral("STAFFNO"), employee.staffNo},
                   {QStringLiteral("IKEY"), 101 + n},
                   {QStringLiteral("FORENAMES"), employee.forenames},
                   {QStringLiteral("SURNAME"), employee.surname},
                   {QStringLiteral("KNOWNAS"), employee.forenames},
                   {QStringLiteral("POSTNAME"), employee.fullName()},
                   {QStringLiteral("ATITLE"), male ? QStringLiteral("Mr") : QStringLiteral("Ms")},
                   {QStringLiteral("GENDER"), employee.gender},
                   {QStringLiteral("ADDRESS1"), QStringLiteral("%1 Main Street").arg(10 + 3 * n)},
                   {QStringLiteral("ADDRESS2"), QStringLiteral("Ballymore")},
                   {QStringLiteral("WORKTEL"), QStringLiteral("01 555 01%1").arg(10 + n)},
                   {QStringLiteral("EMAIL"),
                    QStringLiteral("%1@example.com").arg(employee.logon())},
                   {QStringLiteral("ASTATUS"), QStringLiteral("Current")},
                   {QStringLiteral("ABSCLASS"), QStringLiteral("EMPLOYEE")},
                   {QStringLiteral("DIVISION"), QStringLiteral("Operations")},
                   {QStringLiteral("DEPARTMENT"), employee.department},
                   {QStringLiteral("JOBTITLE"), employee.jobTitle},
                   {QStringLiteral("ALOCATION"), QStringLiteral("Head Office")},
                   {QStringLiteral("FPTIME"), QStringLiteral("Full Time")},
                   {QStringLiteral("CONTRACTTYPE"), QStringLiteral("Permanent")},
                   {QStringLiteral("PAYPERIOD"), QStringLiteral("Weekly")},
                   {QStringLiteral("CONTRACTUALHOURS"), 37.5},
                   {QStringLiteral("ALLOWOVERTIME"), True},
                   {QStringLiteral("DATEOFJOIN"), onDate(2015 + n % 8, 1 + (5 * n) % 12, 1 + (7 * n) % 28)},
                   {QStringLiteral("LEAVEALLOWANCE"), 21.0}});
        insertRow(database, QStringLiteral("tweektpl"),
                  {{QStringLiteral("STAFFNO"), employee.staffNo},
                   {QStringLiteral("ATEMPLATE"), TemplateName},
                   {QStringLiteral("AOVERTIME"), SchemeName},
                   {QStringLiteral("ALOGIN"), employee.logon()},
                   {QStringLiteral("LLASTWEEK"), False},
                   {QStringLiteral("LALLOW"), True},
                   {QStringLiteral("LCLOCK"), True}});
        insertLogonEmployee(database, QStringLiteral("TMemps"), employee);
        // The on-leave employee gets annual leave from 01/01/2024 to 31/12/2099.
        if (employee.staffNo == OnLeaveStaffNo) {
            insertRow(database, QStringLiteral("ABsence"),
                      {{QStringLiteral("STAFFNO"), employee.staffNo},
                       {QStringLiteral("STARTDATE"), onDate(2024, 1, 1)},
                       {QStringLiteral("ENDDATE"), onDate(2099, 12, 31)},
                       {QStringLiteral("ISANNUALLEAVE"), True}});
        }
    }
}

} // namespace

// Writes the demo rows of one kind of database inside one transaction; on any exception the
// transaction is rolled back and the exception rethrown. The Web kind writes nothing here, and its
// rota comes from insertDemoRota.
void insertDemoData(DatabaseKind kind, QSqlDatabase& database,
                    const QList<DemoEmployeeDatabase>& employeeDatabases,
                    const QString& employeeDatabaseName)
{
    const QList<Employee> employees = allEmployees(employeeDatabases);
    if (kind == DatabaseKind::Employee) {
        // An unknown employee database name is refused before the transaction starts, so nothing
        // is written.
        const bool known = std::any_of(employeeDatabases.begin(), employeeDatabases.end(),
                                       [&](const DemoEmployeeDatabase& entry) {
                                           return entry.name.compare(employeeDatabaseName,
                                                                     Qt::CaseInsensitive) == 0;
                                       });
        if (!known)
            throw Error(QStringLiteral("No demo employee database is named \"%1\"").arg(employeeDatabaseName));
    }

    if (!database.transaction())
        throw Error(QStringLiteral("Cannot start a transaction for the demo data: %1")
                        .arg(database.lastError().text()));
    try {
        switch (kind) {
        case DatabaseKind::GlobalWork:
            insertGlobalWork(database, employees);
            break;
        case DatabaseKind::Central:
            insertCentral(database, employeeDatabases);
            break;
        case DatabaseKind::Personnel:
            insertPersonnel(database, employees);
            break;
        case DatabaseKind::DatabaseList:
            insertDatabaseList(database, employeeDatabases);
            break;
        case DatabaseKind::Employee:
            insertEmployeeDatabase(database, employees, employeeDatabaseName);
            break;
        case DatabaseKind::Web:
            break;
        }
    } catch (...) {
        database.rollback();
        throw;
    }
    // A failed commit throws with the driver's text.
    if (!database.commit())
        throw Error(QStringLiteral("Cannot save the demo data: %1").arg(database.lastError().text()));
}

// Writes the doctor's rota for the week starting on the given Monday into the web database, in its
// own transaction.
void insertDemoRota(QSqlDatabase& web, QDate monday)
{
    if (!web.transaction())
        throw Error(QStringLiteral("Cannot start a transaction for the demo rota: %1").arg(web.lastError().text()));
    try {
        const QString staffNo = QString::fromLatin1(NchdDoctor.staffNo);
        insertRow(web, QStringLiteral("NCHDWORK"),
                  {{QStringLiteral("STAFFNO"), staffNo},
                   {QStringLiteral("DDATE"), QDateTime(monday, QTime(0, 0))},
                   {QStringLiteral("L5WEEK"), false}});
        // The first week: days 09:00-17:00, a long Thursday, on call on
        // Saturday night, annual leave on Sunday; then a public holiday.
        struct Cells {
            int day;
            int from;
            int to;
            const char* code;
            double onCall;
        };
        // The fields are a day offset from the Monday, the first and last hour, the cell code and
        // the on-call value; day 7 is the Monday after the week.
        const Cells cells[] = {{0, 9, 16, "X", 0},  {1, 9, 16, "X", 0}, {2, 9, 16, "X", 0},
                               {3, 9, 20, "X", 0},  {4, 9, 16, "X", 0}, {5, 20, 23, "XO", 20},
                               {6, 10, 10, "A", 0}, {7, 9, 16, "P", 0}};
        for (const Cells& c : cells) {
            Row values{{QStringLiteral("STAFFNO"), staffNo},
                       {QStringLiteral("DDATE"), QDateTime(monday.addDays(c.day), QTime(0, 0))},
                       {QStringLiteral("IONCALL"), c.onCall}};
            // The hours are inclusive: from 9 to 16 fills the eight columns A9 to A16, and from 10
            // to 10 fills A10 alone.
            for (int hour = c.from; hour <= c.to; ++hour)
                values.append({QStringLiteral("A%1").arg(hour), QString::fromLatin1(c.code)});
            insertRow(web, QStringLiteral("NCHDHRS"), values);
        }
    } catch (...) {
        web.rollback();
        throw;
    }
    if (!web.commit())
        throw Error(QStringLiteral("Cannot save the demo rota: %1").arg(web.lastError().text()));
}

// Queues one day of annual leave for the holiday employee, from midnight of the day to midnight of
// the next, in the site work database with its own transaction.
void insertDemoAbsenceRequest(QSqlDatabase& globalWork, QDate day)
{
    if (!globalWork.transaction())
        throw Error(QStringLiteral("Cannot start a transaction for the demo absence: %1")
                        .arg(globalWork.lastError().text()));
    try {
        insertRow(globalWork, QStringLiteral("HolUpd"),
                  {{QStringLiteral("STAFFNO"), QString::fromLatin1(HolidayStaffNo)},
                   {QStringLiteral("IKEY"), 1},
                   {QStringLiteral("DSTART"), QDateTime(day, QTime(0, 0), Qt::UTC)},
                   {QStringLiteral("DEND"), QDateTime(day.addDays(1), QTime(0, 0), Qt::UTC)},
                   {QStringLiteral("APAID"), True},
                   {QStringLiteral("AHOLIDAY"), True},
                   {QStringLiteral("AREASON"), QStringLiteral("Holiday")},
                   {QStringLiteral("AEVENT"), QStringLiteral("Annual Leave")},
                   {QStringLiteral("LSTRETCH"), False}});
    } catch (...) {
        globalWork.rollback();
        throw;
    }
    if (!globalWork.commit())
        throw Error(QStringLiteral("Cannot save the demo absence: %1").arg(globalWork.lastError().text()));
}

// Returns two employee databases at the caller's locations. The first six people of People go to
// EMP1 and the other six to EMP2, which is the doctor's database, so she is part of the demo.
QList<DemoEmployeeDatabase> demoEmployeeDatabases(const QString& emp1Location, const QString& emp2Location)
{
    QList<DemoEmployeeDatabase> databases{
        {QStringLiteral("EMP1"), emp1Location, {}},
        {QStringLiteral("EMP2"), emp2Location, {}},
    };
    for (qsizetype i = 0; i < qsizetype(std::size(People)); ++i)
        databases[i < 6 ? 0 : 1].staffNumbers << QString::fromLatin1(People[i].staffNo);
    return databases;
}

} // namespace pendrel::db
