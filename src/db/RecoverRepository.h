#pragma once

// What the clockings viewer reads from the employee database it is pointed
// at (the recover connection tdEmpRecover): the employees, the groups, and
// the group it creates from the employees it took off its list.

#include "LoginRepository.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace pendrel::db {

class DataModules;

struct RecoverEmployee {
    QString staffNo;
    QString postName;
    QString forenames;
    QString surname;
};

enum class RecoverEmployeeOrder { Surname, StaffNo, Forenames };

// Every statement throws Error with the engine's text when it fails.
class RecoverRepository {
public:
    explicit RecoverRepository(DataModules& modules) : m_modules(modules) {}

    // The employee databases of the list (DBList), in the list's order.
    QStringList databases();
    // Points tdEmpRecover at the named database (its location from DBList)
    // and opens it. Throws Error, naming the database, when it is not listed
    // or cannot be opened.
    void open(const QString& database);
    void close();

    // GrpNames, ordered by GroupName.
    QStringList groupNames();
    // Every master row in the order asked for.
    QList<RecoverEmployee> employees(RecoverEmployeeOrder order = RecoverEmployeeOrder::Surname);
    // The staff numbers of a group's members that have a master row, ordered by surname.
    QStringList groupMembers(const QString& group);
    // Whether GrpNames has the name, compared without regard to case.
    bool groupExists(const QString& group);
    // A GrpNames row (ATYPE "1") and a Groups row per staff number, in one transaction.
    void createGroup(const QString& group, const QStringList& staffNos);

    // The areas of the personnel database (tArea).
    QList<AreaRow> areas();

private:
    QSqlDatabase recover();
    DataModules& m_modules;
};

} // namespace pendrel::db
