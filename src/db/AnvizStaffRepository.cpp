/*
 * Reads and writes the Anviz staff tables of Global-Work and reads employees from the employee
 * database. Each read runs one statement through runStatement and maps the rows into plain structs
 * with trimmed text. Each write opens a UnitOfWork on Global-Work, runs its statements and
 * commits, so the update and delete in storeTemplates land together or not at all. fpAnzSec
 * records what each unit holds per staff number, while fpAnzSecTemp lists the staff numbers with a
 * wanted state on a unit. pinOf is passed on to FingerprintRepository.
 */
#include "AnvizStaffRepository.h"

#include "Connections.h"
#include "DataModules.h"
#include "Dataset.h"
#include "FingerprintRepository.h"
#include "SchemaQueries.h"
#include "Statement.h"
#include "UnitOfWork.h"

#include <QSqlQuery>
#include <QVariant>

namespace pendrel::db {

namespace {

// A memo column's text, whichever form the driver hands it in.
QString memoText(const QVariant& value)
{
    // A null value gives empty text; a byte-array value is read as Latin-1, so each byte maps to
    // exactly one character.
    if (value.isNull())
        return {};
    if (value.metaType() == QMetaType::fromType<QByteArray>())
        return QString::fromLatin1(value.toByteArray());
    return value.toString();
}

QSqlQuery globalWork(DataModules& modules, const QString& sql, const QVariantList& values = {})
{
    return runStatement(modules.database(connection::GlobalWork), sql, values);
}

} // namespace

std::optional<AnvizUnitRow> ReadAnvizMaster(DataModules& modules)
{
    QSqlDatabase db = modules.database(connection::GlobalWork);
    // The existence check means a site without AnvizUnits gets nullopt instead of a failing
    // select.
    if (!TableExists(db, QStringLiteral("AnvizUnits")))
        return std::nullopt;
    for (const AnvizUnitRow& unit : ReadAnvizUnits(modules)) {
        // The first unit whose offline state reads as Master wins, in whatever order
        // ReadAnvizUnits returns them.
        if (unit.isMaster())
            return unit;
    }
    return std::nullopt;
}

QList<AnvizEmployee> AnvizStaffRepository::employees(DateTime now)
{
    // An employee without an absence class is no visitor: the plain
    // comparison would leave it out, since upper(null) compares as unknown.
    QSqlQuery query = runStatement(m_modules.database(connection::Employee),
                                   QStringLiteral("select staffno, forenames, surname, dateofleaving from Master "
                                                  "where staffno <> '' and (absclass is null or upper(absclass) <> ?) "
                                                  "order by staffno"),
                                   {QStringLiteral("VISITOR")});
    QList<AnvizEmployee> employees;
    while (query.next()) {
        const QVariant leaving = query.value(3);
        // The leaving date is compared as a full date-time: a leaving date of today's midnight
        // drops the employee once now is later that day, and a null leaving date keeps the
        // employee.
        if (!leaving.isNull() && DateTime::fromQDateTime(leaving.toDateTime()) < now)
            continue;
        employees.append({query.value(0).toString().trimmed(), query.value(1).toString().trimmed(),
                          query.value(2).toString().trimmed()});
    }
    // Releases the result set before the list is returned.
    query.finish();
    return employees;
}

QSet<QString> AnvizStaffRepository::takenIds()
{
    QSqlQuery query = globalWork(m_modules, QStringLiteral("select aid from fpAnviz"));
    QSet<QString> ids;
    while (query.next()) {
        // Values are trimmed so padded IDs compare equal; blank IDs are left out of the set.
        const QString id = query.value(0).toString().trimmed();
        if (!id.isEmpty())
            ids.insert(id);
    }
    query.finish();
    return ids;
}

std::optional<AnvizFingerRow> AnvizStaffRepository::fingerRow(const QString& staffNo)
{
    // Exact match on staffno with no trimming or case folding; when several rows match, only the
    // first is returned.
    QSqlQuery query =
        globalWork(m_modules, QStringLiteral("select staffno, aid, Finger0, Finger1 from fpAnviz where staffno = ?"),
                   {staffNo});
    std::optional<AnvizFingerRow> row;
    if (query.next())
        row = AnvizFingerRow{query.value(0).toString().trimmed(), query.value(1).toString().trimmed(),
                             memoText(query.value(2)), memoText(query.value(3))};
    query.finish();
    return row;
}

QList<AnvizFingerRow> AnvizStaffRepository::fingerRows()
{
    QSqlQuery query =
        globalWork(m_modules, QStringLiteral("select staffno, aid, Finger0, Finger1 from fpAnviz order by staffno"));
    QList<AnvizFingerRow> rows;
    while (query.next())
        rows << AnvizFingerRow{query.value(0).toString().trimmed(), query.value(1).toString().trimmed(),
                               memoText(query.value(2)), memoText(query.value(3))};
    return rows;
}

void AnvizStaffRepository::insertFingerRow(const QString& staffNo, const QString& id)
{
    UnitOfWork unit(m_modules, connection::GlobalWork);
    // Only staffno and aID are written, so the template columns stay null.
    unit.run(QStringLiteral("insert into fpAnviz (staffno, aID) values (?, ?)"), {staffNo, id});
    unit.commit();
}

void AnvizStaffRepository::setId(const QString& staffNo, const QString& id)
{
    UnitOfWork unit(m_modules, connection::GlobalWork);
    unit.run(QStringLiteral("update fpAnviz set aID = ? where staffno = ?"), {id, staffNo});
    unit.commit();
}

void AnvizStaffRepository::storeTemplates(const QString& id, const QString& staffNo, const QString& finger0,
                                          const QString& finger1)
{
    UnitOfWork unit(m_modules, connection::GlobalWork);
    // The template update is keyed by aid, while the delete below uses staffNo, so both arguments
    // must belong to the same employee.
    unit.run(QStringLiteral("update fpAnviz set Finger0 = ?, Finger1 = ? where aid = ?"), {finger0, finger1, id});
    // Without its fpAnzSec rows the employee is new to every unit at the
    // next access run, which so carries the changed templates out.
    unit.run(QStringLiteral("delete from fpanzsec where staffno = ?"), {staffNo});
    unit.commit();
}

QHash<QString, QString> AnvizStaffRepository::unitSecurity(int clockId)
{
    QSqlQuery query =
        globalWork(m_modules, QStringLiteral("select staffno, aSecurity from fpAnzSec where clockid = ?"), {clockId});
    QHash<QString, QString> security;
    while (query.next()) {
        const QString staffNo = query.value(0).toString().trimmed();
        security.insert(staffNo, query.value(1).toString().trimmed()); // the last row of a staff number counts
    }
    query.finish();
    return security;
}

void AnvizStaffRepository::setUnitSecurity(int clockId, const QString& staffNo, const QString& security)
{
    // Changes an existing clock and staff pair only; a pair without a row needs
    // insertUnitSecurity.
    UnitOfWork unit(m_modules, connection::GlobalWork);
    unit.run(QStringLiteral("update fpAnzSec set asecurity = ? where staffno = ? and clockid = ?"),
             {security, staffNo, clockId});
    unit.commit();
}

void AnvizStaffRepository::insertUnitSecurity(int clockId, const QString& staffNo, const QString& security)
{
    // Adds a row without checking for an existing one, so calling it twice leaves two rows, of
    // which unitSecurity keeps the last.
    UnitOfWork unit(m_modules, connection::GlobalWork);
    unit.run(QStringLiteral("insert into fpAnzSec (Clockid, staffno, aSecurity) values (?, ?, ?)"),
             {clockId, staffNo, security});
    unit.commit();
}

QSet<QString> AnvizStaffRepository::pendingOn(int clockId)
{
    QSqlQuery query =
        globalWork(m_modules, QStringLiteral("select staffno from fpAnzSecTemp where clockid = ?"), {clockId});
    // Duplicate rows for the same staff number collapse into one entry in the set.
    QSet<QString> staff;
    while (query.next())
        staff.insert(query.value(0).toString().trimmed());
    query.finish();
    return staff;
}

QString AnvizStaffRepository::pinOf(const QString& staffNo)
{
    // A new FingerprintRepository on the same modules is built for each call.
    return FingerprintRepository(m_modules).pinOf(staffNo);
}

} // namespace pendrel::db
