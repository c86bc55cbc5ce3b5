/*
 * Keeps Global-Work's side of reading clocking units. It holds per-run caches for bio ids, staff
 * numbers and unit security, a per-unit mark in UNIT_LOG_READS recording how much of a unit's log
 * was stored, and the rows of CONTROLLER_LOGIN_INFO. beginRun clears the caches, creates the mark
 * table when missing and loads the EMP_NUM map, so it comes before the lookups. writeRows checks
 * that the mark still matches what readMark returned, then stores the rows and the new mark in one
 * transaction. repeatedLogins and deleteLogins work on the stored login rows.
 */
#include "UnitClockingStore.h"

#include "FingerprintRepository.h"

#include "Connections.h"
#include "DataModules.h"
#include "Dataset.h"
#include "EmployeeDatabases.h"
#include "SchemaQueries.h"
#include "Statement.h"
#include "SystemKeys.h"
#include "UnitOfWork.h"
#include "app/Error.h"

#include <QSqlQuery>
#include <QVariant>

namespace pendrel::db {

namespace {

const QString MarkTable = QStringLiteral("UNIT_LOG_READS");

QString text(const QVariant& value)
{
    return value.isNull() ? QString() : value.toString().trimmed();
}

QVariant timestamp(DateTime at)
{
    return toSqlValue(QVariant::fromValue(at));
}

DateTime dateTimeOf(const QVariant& value)
{
    return value.isNull() ? DateTime() : DateTime::fromQDateTime(value.toDateTime());
}

} // namespace

UnitClockingStore::UnitClockingStore(DataModules& modules)
    : m_modules(modules), m_keys(std::make_unique<SystemKeys>(modules))
{
}

UnitClockingStore::~UnitClockingStore() = default;

void UnitClockingStore::beginRun()
{
    // The caches last for one run only, so anything changed between runs is read again.
    m_staffByBioId.clear();
    m_security.clear();
    m_empNumByStaff.clear();
    QSqlDatabase db = m_modules.database(connection::GlobalWork);
    if (!TableExists(db, MarkTable))
        ExecuteIgnoringError(db, QStringLiteral("create table %1 (CLOCKID INTEGER NOT NULL PRIMARY KEY, "
                                                "RECORDS INTEGER, DIGEST VARCHAR(40), DREAD TIMESTAMP)")
                                     .arg(MarkTable));
    QSqlQuery query = runStatement(db, QStringLiteral("select STAFFNO, EMP_NUM from CONTROLLER_EMP_INFO order by EMP_NUM"));
    while (query.next()) {
        const QString staffNo = text(query.value(0));
        // Rows come in EMP_NUM order and only the first per staff number is kept, so a staff
        // number on several cards maps to the first EMP_NUM in that order.
        if (!m_empNumByStaff.contains(staffNo))
            m_empNumByStaff.insert(staffNo, text(query.value(1)));
    }
}

QString UnitClockingStore::bioIdToStaffNo(const QString& bioId)
{
    // Ids are padded with leading zeros to five characters, so "42" and "00042" share one entry; a
    // longer id is left whole.
    const QString id = bioId.rightJustified(5, u'0');
    const auto known = m_staffByBioId.constFind(id);
    if (known != m_staffByBioId.cend())
        return *known;
    const QString staffNo = FingerprintRepository(m_modules).staffNoOfBioId(id);
    // Whatever the lookup returned is cached, so each id is looked up at most once per run.
    m_staffByBioId.insert(id, staffNo);
    return staffNo;
}

QString UnitClockingStore::staffNoToEmpNum(const QString& staffNo)
{
    // Without a card row, "123" becomes "00000123".
    return m_empNumByStaff.value(staffNo.trimmed(), staffNo.rightJustified(8, u'0'));
}

QString UnitClockingStore::unitSecurity(const QString& staffNo, int unitNo)
{
    // The newline separates staff number and unit in the key. An empty security result is cached
    // too.
    const QString key = staffNo + u'\n' + QString::number(unitNo);
    const auto known = m_security.constFind(key);
    if (known != m_security.cend())
        return *known;
    QSqlQuery query = runStatement(m_modules.database(connection::GlobalWork),
                                   QStringLiteral("select aSecurity from biosec where staffno = ? and Clockid = ?"),
                                   {staffNo, unitNo});
    const QString security = query.next() ? text(query.value(0)) : QString();
    m_security.insert(key, security);
    return security;
}

std::optional<QString> UnitClockingStore::findReturnArea(const QString& staffNo, DateTime at,
                                                         const std::optional<QString>& pendingArea, QString* problem)
{
    // The "INVALID DATABASE" answer ends the search with a problem text and no area.
    const QString database = LookupEmployeeDatabase(m_modules, staffNo);
    if (database == u"INVALID DATABASE") {
        if (problem)
            *problem = QStringLiteral("Unable to locate database for ") + staffNo;
        return std::nullopt;
    }
    if (OpenEmployeeDatabase(m_modules, database)) {
        QSqlQuery presence = runStatement(m_modules.database(connection::Employee),
                                          QStringLiteral("select aarea, Din from tEmpclk where staffno = ?"), {staffNo});
        if (presence.next()) {
            const QString area = text(presence.value(0));
            // An open presence counts only if it has an area and a clock-in on the same day as at.
            // One from an earlier day falls through to the other sources.
            if (!area.isEmpty() && dateTimeOf(presence.value(1)).date() == at.date())
                return area;
        }
    }
    QString last;
    // A pending area given by the caller takes the place of the newest stored login, even when it
    // is empty.
    if (pendingArea) {
        last = *pendingArea;
    } else {
        QSqlQuery areas = runStatement(m_modules.database(connection::GlobalWork),
                                       QStringLiteral("select AREA_CODE from CONTROLLER_LOGIN_INFO where EMP_NUM = ? "
                                                      "order by LOGIN_NUM desc"),
                                       {staffNoToEmpNum(staffNo)});
        if (areas.next())
            last = text(areas.value(0));
    }
    // "-1" is treated like an empty area, so neither gives a result.
    if (!last.isEmpty() && last != u"-1")
        return last;
    return std::nullopt;
}

std::optional<UnitReadMark> UnitClockingStore::readMark(int unitNo)
{
    QSqlQuery query = runStatement(m_modules.database(connection::GlobalWork),
                                   QStringLiteral("select RECORDS, DIGEST, DREAD from %1 where CLOCKID = ?").arg(MarkTable),
                                   {unitNo});
    if (!query.next())
        return std::nullopt;
    return UnitReadMark{query.value(0).toLongLong(), text(query.value(1)), dateTimeOf(query.value(2))};
}

void UnitClockingStore::writeRows(int unitNo, const QList<ControllerLoginRow>& rows, const UnitReadMark& mark,
                                  const std::optional<UnitReadMark>& seen)
{
    // The keys first: the counter moves on a connection of its own.
    QList<int> keys;
    keys.reserve(rows.size());
    // The keys are taken before the transaction starts; if the transaction then fails, they are
    // not reused.
    for (qsizetype i = 0; i < rows.size(); ++i)
        keys << m_keys->next();
    UnitOfWork unit(m_modules, connection::GlobalWork);
    // The mark as this transaction sees it must still be the one the read
    // found; a job that committed the unit's rows meanwhile changed it (and
    // one that commits while this transaction runs makes its own delete or
    // insert of the mark fail).
    QSqlQuery& current = unit.run(QStringLiteral("select RECORDS, DIGEST from %1 where CLOCKID = ?").arg(MarkTable), {unitNo});
    const bool hasMark = current.next();
    // The marks are equal when both are absent, or both are present with the same record count and
    // digest. One present and one absent counts as a change.
    const bool same = hasMark == seen.has_value()
                      && (!hasMark || (current.value(0).toLongLong() == seen->records && text(current.value(1)) == seen->digest));
    if (!same)
        throw Error(QStringLiteral("the log of unit %1 was written by another job since it was read").arg(unitNo));
    const QString insert = QStringLiteral(
        "insert into CONTROLLER_LOGIN_INFO (LOGIN_NUM, EMP_NUM, CONTROLLER_NUM, PIN_NUM, PIN_REQUIRED, ACCESS_GRANTED, "
        "CONTROLLER_TYPE, VALIDATED, CONTROLLER_TS, SERVER_TS, TIME_USER, READER_SIDE, SPRVISOR_NUM, AREA_CODE) "
        "values (?, ?, ?, ?, 0, ?, ?, 1, ?, ?, ?, ?, ?, ?)");
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const ControllerLoginRow& r = rows[i];
        // The controller time fills both CONTROLLER_TS and SERVER_TS. PIN_REQUIRED 0 and VALIDATED
        // 1 are fixed in the statement.
        const QVariant at = timestamp(r.controllerTs);
        unit.run(insert, {keys[i], r.empNum, r.controllerNum, r.pinNum, r.accessGranted, r.controllerType, at, at,
                          r.timeUser, r.readerSide, r.supervisorNum, r.areaCode});
    }
    // Deleting and then inserting replaces the mark in the same transaction as the rows, so rows
    // and mark commit or roll back together.
    unit.run(QStringLiteral("delete from %1 where CLOCKID = ?").arg(MarkTable), {unitNo});
    unit.run(QStringLiteral("insert into %1 (CLOCKID, RECORDS, DIGEST, DREAD) values (?, ?, ?, ?)").arg(MarkTable),
             {unitNo, mark.records, mark.digest, timestamp(mark.readAt)});
    unit.commit();
}

void UnitClockingStore::markErased(int unitNo, DateTime at)
{
    UnitOfWork unit(m_modules, connection::GlobalWork);
    unit.run(QStringLiteral("delete from %1 where CLOCKID = ?").arg(MarkTable), {unitNo});
    // An erased unit gets a mark of zero records and an empty digest, so a later readMark finds
    // exactly that, with the erase time.
    unit.run(QStringLiteral("insert into %1 (CLOCKID, RECORDS, DIGEST, DREAD) values (?, 0, '', ?)").arg(MarkTable),
             {unitNo, timestamp(at)});
    unit.commit();
}

std::optional<DateTime> UnitClockingStore::lastRead(int unitNo)
{
    QSqlDatabase db = m_modules.database(connection::GlobalWork);
    // A missing table reads as never read, as does a row with a null DREAD.
    if (!TableExists(db, MarkTable))
        return std::nullopt;
    QSqlQuery query = runStatement(db, QStringLiteral("select DREAD from %1 where CLOCKID = ?").arg(MarkTable), {unitNo});
    if (!query.next() || query.value(0).isNull())
        return std::nullopt;
    return dateTimeOf(query.value(0));
}

QList<QList<QueuedLoginRow>> UnitClockingStore::repeatedLogins()
{
    // Every row of the employees with more than one, in one read: by
    // employee, each employee's rows in their order.
    QSqlQuery query = runStatement(
        m_modules.database(connection::GlobalWork),
        QStringLiteral("select LOGIN_NUM, EMP_NUM, CONTROLLER_TS, AREA_CODE from CONTROLLER_LOGIN_INFO where EMP_NUM in "
                       "(select EMP_NUM from CONTROLLER_LOGIN_INFO group by 1 having count(EMP_NUM) > 1) "
                       "order by EMP_NUM, LOGIN_NUM"));
    QList<QList<QueuedLoginRow>> result;
    QString current;
    while (query.next()) {
        const QString employee = query.value(1).toString();
        // Rows come sorted by EMP_NUM, so a new group starts whenever it changes. For example,
        // rows A, A, B, B give two lists of two.
        if (result.isEmpty() || employee != current) {
            result.append(QList<QueuedLoginRow>());
            current = employee;
        }
        result.last() << QueuedLoginRow{query.value(0).toInt(), text(employee), dateTimeOf(query.value(2)),
                                        text(query.value(3))};
    }
    return result;
}

void UnitClockingStore::deleteLogins(const QList<int>& loginNums)
{
    if (loginNums.isEmpty())
        return;
    UnitOfWork unit(m_modules, connection::GlobalWork);
    // All deletions run in one unit of work, which commits once after the last one.
    for (int loginNum : loginNums)
        unit.run(QStringLiteral("delete from CONTROLLER_LOGIN_INFO where login_num = ?"), {loginNum});
    unit.commit();
}

} // namespace pendrel::db
