#pragma once

#include "app/DateTime.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <functional>

namespace pendrel::db {

// A card or PIN owner (CONTROLLER_EMP_INFO): EMP_NUM is the number the
// controllers know, STAFFNO the employee it belongs to.
struct CardOwnerRow {
    QString empNum;
    QString staffNo;
    QString name;
    QString accessGroup; // AACCGROUP
};

// An access group and whether its members lose their rights on annual leave (AccHol).
struct LeaveGroupRow {
    QString group;
    QString lhol;
};

// An employee's link to its employee database (t_hrLnk).
struct HrLinkRow {
    QString name; // ANAME
    QString database;
    QString staffNo;
};

// A "WORK DAYS" rule of a controller joined with the employee's membership (Accctl, clkemp).
struct WorkDayRuleRow {
    QString allDay;      // LALLDAY
    DateTime start;      // TSTART, a time of day
    DateTime end;        // TEND
    QString staffNo;
    QString pinRequired; // LPINREQ
    int accessLevel = 0; // IACCESSLEVEL
    QString readerSide;  // READER_SIDE_RIGHTS
};

// One row of the access table a controller loads (CONTROLLER_EMP_ACCESS_INFO, ACCTEMP).
struct AccessRow {
    int controller = 0;
    QString empNum;
    int pinRequired = 0;
    int accessUser = 0;
    int timeUser = 0;
    int jobPosition = 0;
    QString readerSide;
};

// A published access row joined with its card owner, for the access report.
struct AccessReportRow {
    AccessRow access;
    QString staffNo;
};

// An access rule of an IAccess terminal (Accctl rows of controllers 10000 and up).
struct IAccessRuleRow {
    int controller = 0;
    QString staffNo;
    QString dayOfWeek;
    DateTime start;
    DateTime end;
};

// The access tables of Global-Work (CONTROLLER_EMP_INFO, Accctl, clkemp,
// AccHol, ACCTEMP, CONTROLLER_EMP_ACCESS_INFO), t_hrLnk of the personnel
// database and the annual leave of an employee database. Every statement
// throws Error with the engine's text when it fails.
class AccessRepository {
public:
    AccessRepository(QSqlDatabase globalWork, QSqlDatabase personnel)
        : m_db(std::move(globalWork)), m_personnel(std::move(personnel))
    {
    }

    // --- reading the rules
    QList<CardOwnerRow> cardOwners(); // in EMP_NUM order
    QList<LeaveGroupRow> leaveGroups();
    QList<HrLinkRow> hrLinks(); // in database, staff number order
    QStringList employeeDatabases();
    // Staff numbers with annual leave on the day, read from an employee database.
    static QStringList staffOnAnnualLeave(QSqlDatabase employee, DateTime day);
    QList<WorkDayRuleRow> workDayRules(int controller);

    // --- building the working copy (ACCTEMP)
    void clearWorkingCopy();
    void insertWorkingRow(const AccessRow& row);
    // The rules of one access level (0 access only, 2 access and attendance)
    // and PIN flag that hold on the weekday at the time of day, as rows of
    // the controller; attendance counts for level 2. Returns the rows added.
    int insertRuleRows(int controller, int level, bool pinRequired, const QString& weekdayUpper, DateTime timeOfDay);
    // Members with an attendance level get an attendance row on each reader
    // side they hold, where they have no row on it yet.
    QStringList memberReaderSides(); // fills missing sides with 0 first
    int insertAttendanceRows(int controller, const QString& readerSide);
    int removeCardFromWorkingCopy(const QString& empNum);
    // The card's working rows of the controller become the rows published
    // for it now (none when nothing is published), so publishing changes
    // nothing for that card.
    void keepPublishedRows(int controller, const QString& empNum);
    QList<AccessRow> workingRows(int controller);

    // One controller's working rows are written in one transaction: begun
    // here, committed (or rolled back) by the caller.
    void beginWork();
    void commitWork();
    void rollbackWork();

    // --- publishing one controller's rows (missing sides and job positions
    // are set to 0 first, in the same transaction)
    // Replaces the controller's published rows by its working rows, in one transaction.
    void replacePublishedRows(int controller);
    // Changes only the rows that differ, adds new and removes gone ones, per
    // reader side 0, 1, 2, in one transaction; unchanged rows keep their key.
    void updatePublishedRows(int controller);

    QList<AccessRow> publishedRows(int controller);
    QList<AccessReportRow> accessReport(int controller);

    // --- IAccess terminals
    QList<IAccessRuleRow> iaccessRules();

private:
    void fillMissingDefaults();
    void inTransaction(const std::function<void()>& work);
    QSqlDatabase m_db;
    QSqlDatabase m_personnel;
};

class DataModules;

// A supervisor card's owner row (CONTROLLER_EMP_INFO), written through the
// data modules in one transaction with its audit record. AddCardOwner
// inserts the row when no row has the number and says whether it did;
// DeleteCardOwner returns the rows deleted. Throw Error.
bool AddCardOwner(DataModules& modules, const QString& empNum, const QString& name);
int DeleteCardOwner(DataModules& modules, const QString& empNum);

} // namespace pendrel::db
