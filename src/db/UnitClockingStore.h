#pragma once

#include "LoginRepository.h"
#include "app/DateTime.h"

#include <QHash>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

namespace pendrel::db {

class DataModules;
class SystemKeys;

// What the read of a unit's log committed: its number of records and their
// digest, written in the transaction of the rows and cleared (the time
// kept) once the unit's log is erased. A read that finds the same records again (the
// program stopped between the commit and the erase) writes none of them.
struct UnitReadMark {
    qint64 records = 0;
    QString digest;
    DateTime readAt;
};

// A queued login as the duplicate check reads it.
struct QueuedLoginRow {
    int loginNum = 0;
    QString empNum;
    DateTime at;
    QString areaCode;
};

// The database side of reading clockings from ZK units, all on
// "Global-Work" except the employee's open presence: the look-ups that
// translate a unit's user to an employee, the login rows the read writes,
// the read marks and the duplicate check of the login queue. Look-ups are
// read once per run and kept. Every statement throws Error.
class UnitClockingStore {
public:
    explicit UnitClockingStore(DataModules& modules);
    virtual ~UnitClockingStore();

    // Forgets what earlier runs looked up and reads the controller numbers;
    // creates the read-mark table when it is missing.
    void beginRun();

    // "select staffno from fingerprint where bioID = " the ID padded with
    // "0" to at least 5 characters: the first row's staff number when not
    // blank, else "0".
    QString bioIdToStaffNo(const QString& bioId);
    // The first CONTROLLER_EMP_INFO row (by EMP_NUM) of the staff number:
    // its EMP_NUM; else the staff number padded with "0" to 8.
    QString staffNoToEmpNum(const QString& staffNo);
    // BioSec's aSecurity of the staff number on the unit, or empty.
    QString unitSecurity(const QString& staffNo, int unitNo);
    // The area of the employee's open presence when it began on the day of
    // `at`, else the last queued area code of the employee that is neither
    // empty nor "-1" (by LOGIN_NUM). `pendingArea`: the area code of the
    // employee's last row of this read not yet committed, which comes after
    // every queued one.
    std::optional<QString> findReturnArea(const QString& staffNo, DateTime at,
                                          const std::optional<QString>& pendingArea, QString* problem);

    std::optional<UnitReadMark> readMark(int unitNo);
    // The rows of one unit read and its mark, in one transaction. LOGIN_NUM
    // comes from the system counter. `seen`: the mark the read found; when
    // another job (the server and a command line reading at once) has
    // committed a different one since, nothing is written and it throws,
    // as it does when anything fails.
    virtual void writeRows(int unitNo, const QList<ControllerLoginRow>& rows, const UnitReadMark& mark,
                           const std::optional<UnitReadMark>& seen);
    // The unit's log was erased at `at`: the mark keeps no records, only the time.
    void markErased(int unitNo, DateTime at);
    // When the unit's log was last written or erased.
    std::optional<DateTime> lastRead(int unitNo);

    // The queued logins of every employee with more than one, by employee,
    // each employee's in LOGIN_NUM order.
    QList<QList<QueuedLoginRow>> repeatedLogins();
    // Deletes the logins, in one transaction.
    void deleteLogins(const QList<int>& loginNums);

private:
    DataModules& m_modules;
    std::unique_ptr<SystemKeys> m_keys;
    QHash<QString, QString> m_staffByBioId;
    QHash<QString, QString> m_empNumByStaff;
    QHash<QString, QString> m_security; // "staffno\nunit"
};

} // namespace pendrel::db
