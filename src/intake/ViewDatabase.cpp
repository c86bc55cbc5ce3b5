/*
 * Adapts the site's database layer to the clockings viewer's directory interface. Most calls
 * forward to a repository built from the same data modules, translating the viewer's sort order
 * and row shapes on the way. Area choices are formatted into display text here, and logon names
 * are resolved through the data modules directly rather than through the repository.
 */
#include "ViewDatabase.h"

#include "db/EmployeeDatabases.h"

namespace pendrel::intake {

DatabaseViewDirectory::DatabaseViewDirectory(db::DataModules& modules) : m_modules(modules), m_repository(modules) {}

QStringList DatabaseViewDirectory::databases() { return m_repository.databases(); }
void DatabaseViewDirectory::open(const QString& database) { m_repository.open(database); }
void DatabaseViewDirectory::close() { m_repository.close(); }
QStringList DatabaseViewDirectory::groupNames() { return m_repository.groupNames(); }

QList<ViewMasterRow> DatabaseViewDirectory::employees(ViewMasterOrder order)
{
    // Staff number and forenames map across; every other order, Surname included, asks the
    // repository for surname order.
    const db::RecoverEmployeeOrder by = order == ViewMasterOrder::StaffNo     ? db::RecoverEmployeeOrder::StaffNo
                                        : order == ViewMasterOrder::Forenames ? db::RecoverEmployeeOrder::Forenames
                                                                              : db::RecoverEmployeeOrder::Surname;
    QList<ViewMasterRow> rows;
    // Rows keep the repository's order and take their four fields straight from each repository
    // row.
    for (const db::RecoverEmployee& e : m_repository.employees(by))
        rows.append({e.staffNo, e.postName, e.forenames, e.surname});
    return rows;
}

QStringList DatabaseViewDirectory::groupMembers(const QString& group) { return m_repository.groupMembers(group); }
bool DatabaseViewDirectory::groupExists(const QString& group) { return m_repository.groupExists(group); }
void DatabaseViewDirectory::createGroup(const QString& group, const QStringList& staffNos)
{
    m_repository.createGroup(group, staffNos);
}

QStringList DatabaseViewDirectory::areaChoices()
{
    QStringList choices;
    // Each choice is the area number, three spaces and the trimmed description, e.g. area 12 with
    // " Stores " gives "12   Stores".
    for (const db::AreaRow& area : m_repository.areas())
        choices << QString::number(area.area) + QStringLiteral("   ") + area.description.trimmed();
    return choices;
}

// One employee with the logon name gives the staff number; none or several
// give "%%error%%", as the Honour import treats them.
QString DatabaseViewDirectory::logonStaffNo(const QString& logonName)
{
    const QStringList staff = db::LogonStaffNumbers(m_modules, logonName);
    return staff.size() == 1 ? staff.front() : QStringLiteral("%%error%%");
}

} // namespace pendrel::intake
