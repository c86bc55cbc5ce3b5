/*
 * Serves the clockings viewer from the employee database the Recover connection points at. open
 * looks up the database's location, then closes and reconfigures that connection and forgets its
 * cached table information before opening it. Every later query runs on that connection through
 * recover(), except areas, which reads the Personnel connection. createGroup is the only writer
 * and wraps its inserts in one transaction.
 */
#include "RecoverRepository.h"

#include "Connections.h"
#include "DataModules.h"
#include "EmployeeDatabases.h"
#include "Statement.h"
#include "app/Error.h"
#include "app/EventPump.h"
#include "app/SitePaths.h"

#include <QSqlError>

namespace pendrel::db {

namespace {
// A null value becomes empty text and every other value is trimmed of surrounding blanks.
QString text(const QVariant& value) { return value.isNull() ? QString() : value.toString().trimmed(); }
} // namespace

QStringList RecoverRepository::databases() { return ListedEmployeeDatabases(m_modules); }

void RecoverRepository::open(const QString& database)
{
    const QString location = DatabaseLocation(m_modules, database);
    if (location.isEmpty())
        throw Error(QStringLiteral("the database \"%1\" is not in the database list").arg(database));
    Connections& connections = m_modules.connections();
    // The old connection is closed before it is reconfigured, and queued events run in between.
    connections.close(connection::Recover);
    m_modules.pump().pumpEvents();
    connections.configure(connection::Recover, ConnectionSettings(m_modules.paths()).employee(location));
    // Table information cached for the previous database would otherwise be used for the new one.
    m_modules.forgetTableInfo(connection::Recover);
    // Asking for the connection opens it, so a database that cannot be opened fails here rather
    // than at the first query.
    connections.database(connection::Recover);
}

void RecoverRepository::close() { m_modules.connections().close(connection::Recover); }

QSqlDatabase RecoverRepository::recover() { return m_modules.database(connection::Recover); }

QStringList RecoverRepository::groupNames()
{
    QSqlQuery query = runStatement(recover(), QStringLiteral("SELECT GroupName FROM GrpNames ORDER BY GroupName"));
    QStringList names;
    while (query.next())
        names << text(query.value(0));
    return names;
}

QList<RecoverEmployee> RecoverRepository::employees(RecoverEmployeeOrder order)
{
    // The column comes from the enum, never from caller text, so the concatenated ORDER BY is
    // always one of three fixed statements.
    const QString orderBy = order == RecoverEmployeeOrder::StaffNo     ? QStringLiteral("StaffNo")
                            : order == RecoverEmployeeOrder::Forenames ? QStringLiteral("ForeNames")
                                                                       : QStringLiteral("SurName");
    QSqlQuery query = runStatement(
        recover(), QStringLiteral("SELECT StaffNo, PostName, Forenames, Surname FROM Master ORDER BY ") + orderBy);
    QList<RecoverEmployee> rows;
    while (query.next())
        rows.append({text(query.value(0)), text(query.value(1)), text(query.value(2)), text(query.value(3))});
    return rows;
}

QStringList RecoverRepository::groupMembers(const QString& group)
{
    // The join with Master drops members whose staff number has no master row.
    QSqlQuery query = runStatement(recover(),
                                   QStringLiteral("SELECT Groups.StaffNo FROM Groups, Master WHERE Master.StaffNo = "
                                                  "Groups.StaffNo AND Groups.GroupName = ? ORDER BY Master.Surname"),
                                   {group});
    QStringList staff;
    while (query.next())
        staff << text(query.value(0));
    return staff;
}

bool RecoverRepository::groupExists(const QString& group)
{
    // Both sides are upper-cased, so "Night" matches a stored "NIGHT"; an empty result counts as
    // absent.
    QSqlQuery query = runStatement(recover(), QStringLiteral("SELECT COUNT(*) FROM GrpNames WHERE UPPER(GroupName) = ?"),
                                   {group.toUpper()});
    return query.next() && query.value(0).toInt() > 0;
}

void RecoverRepository::createGroup(const QString& group, const QStringList& staffNos)
{
    QSqlDatabase db = recover();
    if (!db.transaction())
        throw Error(db.lastError().text());
    try {
        // With an empty list only the GrpNames row is written; a repeated staff number is inserted
        // twice.
        runStatement(db, QStringLiteral("INSERT INTO GrpNames (ATYPE, GROUPNAME) VALUES ('1', ?)"), {group});
        for (const QString& staffNo : staffNos)
            runStatement(db, QStringLiteral("INSERT INTO Groups (GroupName, StaffNo) VALUES (?, ?)"), {group, staffNo});
    } catch (...) {
        // Any failure undoes the name row and the member rows already inserted, then rethrows.
        db.rollback();
        throw;
    }
    if (!db.commit()) {
        // The error text is taken before the rollback, which can set its own lastError.
        const QString error = db.lastError().text();
        db.rollback();
        throw Error(error);
    }
}

QList<AreaRow> RecoverRepository::areas()
{
    QSqlQuery query = runStatement(m_modules.database(connection::Personnel), QStringLiteral("select IAREA, ADESC from tArea"));
    QList<AreaRow> rows;
    while (query.next())
        rows.append({query.value(0).toInt(), text(query.value(1))});
    return rows;
}

} // namespace pendrel::db
