/*
 * Runs the Anviz unit list's statements and the attendance import's look-ups on the Global-Work
 * connection, each through runStatement. It hands the reading and writing of clocking rows and
 * read marks to a UnitClockingStore that it owns. An import calls beginImport first, which empties
 * the two look-up caches and starts a run on the store, so answers cached in an earlier run are
 * not reused. The caches keep empty answers too, so an unknown ID or staff number is queried only
 * once per run.
 */
#include "AnvizUnitRepository.h"

#include "Connections.h"
#include "DataModules.h"
#include "Statement.h"
#include "UnitClockingStore.h"
#include "UnitOfWork.h"

#include <QSqlQuery>
#include <QVariant>

namespace pendrel::db {

namespace {

QString text(const QVariant& value)
{
    // Null becomes an empty string and other values are trimmed, so padded char columns compare
    // equal to typed input.
    return value.isNull() ? QString() : value.toString().trimmed();
}

} // namespace

AnvizUnitRepository::AnvizUnitRepository(DataModules& modules)
    : m_modules(modules), m_store(std::make_unique<UnitClockingStore>(modules))
{
}

AnvizUnitRepository::~AnvizUnitRepository() = default;

int AnvizUnitRepository::highestClockId()
{
    QSqlQuery query = runStatement(m_modules.database(connection::GlobalWork),
                                   QStringLiteral("select max(clockid) from AnvizUnits"));
    // On an empty table max() gives one row holding null, which converts to 0; no row at all also
    // gives 0.
    return query.next() ? query.value(0).toInt() : 0;
}

void AnvizUnitRepository::insertUnit(const AnvizUnitRow& unit)
{
    runStatement(m_modules.database(connection::GlobalWork),
                 QStringLiteral("insert into AnvizUnits (Clockid, AIpAddress, APort, offline, AName) values (?, ?, ?, ?, ?)"),
                 {unit.clockId, unit.address, unit.port, unit.offline, unit.name});
}

void AnvizUnitRepository::updateUnit(int clockId, const QString& address, const QString& port, const QString& name)
{
    runStatement(m_modules.database(connection::GlobalWork),
                 QStringLiteral("update AnvizUnits set AIpAddress = ?, AName = ?, APort = ? where Clockid = ?"),
                 {address, name, port, clockId});
}

void AnvizUnitRepository::deleteUnit(int clockId)
{
    runStatement(m_modules.database(connection::GlobalWork), QStringLiteral("delete from AnvizUnits where Clockid = ?"),
                 {clockId});
}

void AnvizUnitRepository::setOffline(int clockId, const QString& offline)
{
    runStatement(m_modules.database(connection::GlobalWork),
                 QStringLiteral("update AnvizUnits set offline = ? where Clockid = ?"), {offline, clockId});
}

void AnvizUnitRepository::setAddress(int clockId, const QString& address)
{
    runStatement(m_modules.database(connection::GlobalWork),
                 QStringLiteral("update AnvizUnits set AIpAddress = ? where Clockid = ?"), {address, clockId});
}

void AnvizUnitRepository::setMaster(int clockId)
{
    // Both updates run in one unit of work, so a failure before the commit leaves the old master
    // in place rather than a table with none or two.
    UnitOfWork unit(m_modules, connection::GlobalWork);
    // Matched after trimming and upper-casing, so "mast", " MAST " and "Mast" all lose the master
    // role.
    unit.run(QStringLiteral("update AnvizUnits set offline = 'FALSE' where upper(trim(offline)) = 'MAST'"));
    unit.run(QStringLiteral("update AnvizUnits set offline = 'Mast' where Clockid = ?"), {clockId});
    unit.commit();
}

void AnvizUnitRepository::beginImport()
{
    m_staffById.clear();
    m_security.clear();
    m_store->beginRun();
}

QString AnvizUnitRepository::staffNoOfAnvizId(const QString& id)
{
    const auto known = m_staffById.constFind(id);
    if (known != m_staffById.cend())
        return *known;
    QSqlQuery query = runStatement(m_modules.database(connection::GlobalWork),
                                   QStringLiteral("select staffno from fpAnviz where aid = ?"), {id});
    const QString staffNo = query.next() ? text(query.value(0)) : QString();
    // Cached even when empty, so an ID without an fpAnviz row costs one query per run.
    m_staffById.insert(id, staffNo);
    return staffNo;
}

QString AnvizUnitRepository::securityOnUnit(const QString& staffNo, int clockId)
{
    // The newline keeps pairs apart that plain joining would merge: staff "12" on unit 34 gives
    // "12\n34", while staff "123" on unit 4 gives "123\n4".
    const QString key = staffNo + u'\n' + QString::number(clockId);
    const auto known = m_security.constFind(key);
    if (known != m_security.cend())
        return *known;
    QSqlQuery query = runStatement(m_modules.database(connection::GlobalWork),
                                   QStringLiteral("select aSecurity from fpAnzSec where staffno = ? and Clockid = ?"),
                                   {staffNo, clockId});
    const QString security = query.next() ? text(query.value(0)) : QString();
    m_security.insert(key, security);
    return security;
}

QString AnvizUnitRepository::empNumOfStaffNo(const QString& staffNo)
{
    // An ID without a staff number is nobody's: it must not take the
    // employee number of a CONTROLLER_EMP_INFO row with a blank one.
    if (staffNo.trimmed().isEmpty())
        return QStringLiteral("00000000");
    return m_store->staffNoToEmpNum(staffNo);
}

std::optional<QString> AnvizUnitRepository::bookedCopy(int clockId)
{
    const std::optional<UnitReadMark> mark = m_store->readMark(clockId);
    // An empty digest counts as no booked copy, the same as a unit without a mark.
    if (!mark || mark->digest.isEmpty())
        return std::nullopt;
    return mark->digest;
}

bool AnvizUnitRepository::bookCopy(int clockId, const QString& copyName, const QList<ControllerLoginRow>& rows,
                                   DateTime bookedAt)
{
    // The unit's mark names the last copy booked. Copies are booked one at a
    // time and each loses its pending name before the next is booked, so
    // only the last one booked can still be pending with its rows committed.
    // The rows are written only while the mark is still the one read here.
    const std::optional<UnitReadMark> seen = m_store->readMark(clockId);
    // A mark already naming this copy means its rows were committed, so booking it again would
    // double them.
    if (seen && seen->digest == copyName)
        return false;
    UnitReadMark mark;
    // The new mark keeps the copy's row count and booking time: a copy of 3 rows gives records 3.
    mark.records = rows.size();
    mark.digest = copyName;
    mark.readAt = bookedAt;
    // The mark read above, or its absence, goes along with the new one so the store can tell
    // whether it has moved since.
    m_store->writeRows(clockId, rows, mark, seen);
    return true;
}

} // namespace pendrel::db
