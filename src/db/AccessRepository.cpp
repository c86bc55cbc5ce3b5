/*
 * Reads and writes the access-control tables: controller tables on m_db, t_hrlnk on m_personnel,
 * and absences on an employee database passed to staffOnAnnualLeave. A controller's access rows
 * are assembled in the working table acctemp and then copied to Controller_emp_access_info.
 * acctemp is filled by rule inserts, attendance inserts, kept published rows or single rows, and
 * can be cleared first. replacePublishedRows swaps all of a controller's rows; updatePublishedRows
 * reconciles them per reader side. Both run in one transaction that starts with
 * fillMissingDefaults. AddCardOwner and DeleteCardOwner edit CONTROLLER_EMP_INFO through a logged
 * Dataset on Global-Work.
 */
#include "AccessRepository.h"

#include "app/Error.h"
#include "db/Statement.h"
#include "db/Connections.h"
#include "db/DataModules.h"
#include "db/Dataset.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace pendrel::db {

namespace {

// NULL becomes an empty string and other values are trimmed, so padded text columns compare
// without trailing spaces.
QString text(const QVariant& value) { return value.isNull() ? QString() : value.toString().trimmed(); }

DateTime dateTime(const QVariant& value)
{
    return value.isNull() ? DateTime() : DateTime::fromQDateTime(value.toDateTime());
}

// Times of day are stored on 30/12/1899.
QVariant timeOfDayValue(DateTime t)
{
    // Only the minutes of the day are kept and added to day 0. For example, 08:30 becomes 510
    // minutes on that day, which compares with TSTART and TEND as stored.
    return DateTime::fromDays(0).addMinutes(t.timePart().countedMinutes()).toQDateTime();
}

// accessRow reads the columns in this order, and the placeholders of insertWorkingRow are bound in
// this order too.
const QString AccessColumns =
    QStringLiteral("CONTROLLER_NUM ,EMP_NUM ,PIN_REQUIRED, ACCESS_USER, TIME_USER, job_position,READER_SIDE_RIGHTS");

AccessRow accessRow(const QSqlQuery& query, int first = 0)
{
    AccessRow row;
    row.controller = query.value(first).toInt();
    row.empNum = text(query.value(first + 1));
    row.pinRequired = query.value(first + 2).toInt();
    row.accessUser = query.value(first + 3).toInt();
    row.timeUser = query.value(first + 4).toInt();
    row.jobPosition = query.value(first + 5).toInt();
    row.readerSide = text(query.value(first + 6));
    return row;
}

// The driver would cut a text longer than its column without a word.
void checkLength(const QString& table, const QString& column, const QString& value, int length)
{
    // The limit is counted in QString characters; insertWorkingRow applies 10 for EMP_NUM and 100
    // for READER_SIDE_RIGHTS.
    if (value.size() > length)
        throw Error(QStringLiteral("%1 is too long for %2.%3 (at most %4 characters)").arg(value, table, column).arg(length));
}

} // namespace

QList<CardOwnerRow> AccessRepository::cardOwners()
{
    QSqlQuery query =
        runStatement(m_db, QStringLiteral("select EMP_NUM, staffno, NAME, AACCGROUP from CONTROLLER_EMP_INFO order by EMP_NUM"));
    QList<CardOwnerRow> rows;
    while (query.next())
        rows.append({text(query.value(0)), text(query.value(1)), text(query.value(2)), text(query.value(3))});
    return rows;
}

QList<LeaveGroupRow> AccessRepository::leaveGroups()
{
    QSqlQuery query = runStatement(m_db, QStringLiteral("select AACCGROUP, LHOL from AccHol"));
    QList<LeaveGroupRow> rows;
    while (query.next())
        rows.append({text(query.value(0)), text(query.value(1))});
    return rows;
}

QList<HrLinkRow> AccessRepository::hrLinks()
{
    QSqlQuery query =
        runStatement(m_personnel, QStringLiteral("Select aname,ADATABASE,staffno from t_hrlnk order by adatabase,staffno"));
    QList<HrLinkRow> rows;
    while (query.next())
        rows.append({text(query.value(0)), text(query.value(1)), text(query.value(2))});
    return rows;
}

QStringList AccessRepository::employeeDatabases()
{
    QSqlQuery query = runStatement(m_personnel, QStringLiteral("select distinct adatabase from t_hrlnk"));
    QStringList names;
    while (query.next())
        names.append(text(query.value(0)));
    return names;
}

QStringList AccessRepository::staffOnAnnualLeave(QSqlDatabase employee, DateTime day)
{
    // The bounds pick absences overlapping the calendar day of day, whatever its time: starting
    // before the next midnight and ending at or after this one. ISANNUALLEAVE matches 'TRUE' or
    // 'T' in any case.
    QSqlQuery query = runStatement(employee,
                          QStringLiteral("select distinct(staffno) from ABsence\n"
                                         "where StartDate < ?\n"
                                         "and enddate >= ?\n"
                                         "and (upper(ISANNUALLEAVE) = 'TRUE' OR upper(ISANNUALLEAVE) = 'T')"),
                          {day.date().addDays(1).toQDateTime(), day.date().toQDateTime()});
    QStringList staff;
    while (query.next())
        staff.append(text(query.value(0)));
    return staff;
}

QList<WorkDayRuleRow> AccessRepository::workDayRules(int controller)
{
    // Only rules whose day is 'WORK DAYS' are read, joined to clkemp on both card and controller.
    QSqlQuery query = runStatement(m_db,
                          QStringLiteral("select accCtl.lAllDay,accCtl.tstart,accCtl.tend, accCtl.staffno,accCtl.lPinreq,"
                                         "clkemp.IACCESSLEVEL,clkemp.READER_SIDE_RIGHTS from accCtl,clkemp\n"
                                         "where clkemp.emp_num =accCtl.emp_num \n"
                                         "and clkemp.controller_num = accCtl.controller_num \n"
                                         " and upper(adayofweek) = 'WORK DAYS'\n"
                                         "and clkemp.controller_num = ?"),
                          {controller});
    QList<WorkDayRuleRow> rows;
    while (query.next()) {
        WorkDayRuleRow row;
        row.allDay = text(query.value(0));
        row.start = dateTime(query.value(1));
        row.end = dateTime(query.value(2));
        row.staffNo = text(query.value(3));
        row.pinRequired = text(query.value(4));
        row.accessLevel = query.value(5).toInt();
        row.readerSide = text(query.value(6));
        rows.append(row);
    }
    return rows;
}

// This empties acctemp for every controller, not only one.
void AccessRepository::clearWorkingCopy() { runStatement(m_db, QStringLiteral("delete from acctemp")); }

void AccessRepository::insertWorkingRow(const AccessRow& row)
{
    checkLength(QStringLiteral("ACCTEMP"), QStringLiteral("EMP_NUM"), row.empNum, 10);
    checkLength(QStringLiteral("ACCTEMP"), QStringLiteral("READER_SIDE_RIGHTS"), row.readerSide, 100);
    runStatement(m_db, QStringLiteral("insert into acctemp (") + AccessColumns + QStringLiteral(") values(?,?,?,?,?,?,?)"),
        {row.controller, row.empNum, row.pinRequired, row.accessUser, row.timeUser, row.jobPosition, row.readerSide});
}

int AccessRepository::insertRuleRows(int controller, int level, bool pinRequired, const QString& weekdayUpper,
                                     DateTime timeOfDay)
{
    const QVariant t = timeOfDayValue(timeOfDay);
    // PIN_REQUIRED follows pinRequired, ACCESS_USER is 1, and TIME_USER is 1 only for level 2. A
    // rule matches when its day is 'ALL' or weekdayUpper and it is all-day or spans timeOfDay.
    // weekdayUpper must already be upper case because it is compared with upper(). distinct keeps
    // several matching rules from inserting one card twice. job_position is left null for
    // fillMissingDefaults.
    QSqlQuery query = runStatement(
        m_db,
        QStringLiteral("insert into acctemp (CONTROLLER_NUM ,EMP_NUM ,PIN_REQUIRED, ACCESS_USER, TIME_USER,READER_SIDE_RIGHTS)\n"
                       "select distinct clkemp.controller_num, controller_emp_info.emp_num,cast(? as integer),1,"
                       "cast(? as integer),clkemp.READER_SIDE_RIGHTS from clkemp,controller_emp_info,accCtl\n"
                       "where clkemp.emp_num = controller_emp_info.emp_num \n"
                       "and clkemp.emp_num = accCtl.emp_num \n"
                       "and iaccesslevel = ?\n"
                       "and clkemp.controller_num = ?\n"
                       " and (upper(accCtl.adayofweek) = 'ALL'\n"
                       " or upper(accCtl.adayofweek) = ?)\n"
                       " and (upper(accCtl.lallday) = 'TRUE' or(tstart <= ? and tend >= ? ))\n"
                       "and accCtl.controller_num = ?\n"
                       " and upper(accCtl.LPINREQ) = ?"),
        {pinRequired ? 1 : 0, level == 2 ? 1 : 0, level, controller, weekdayUpper, t, t, controller,
         pinRequired ? QStringLiteral("TRUE") : QStringLiteral("FALSE")});
    // The count of rows inserted is returned.
    return query.numRowsAffected();
}

QStringList AccessRepository::memberReaderSides()
{
    // Null sides in clkemp are set to '0' permanently before reading, so the list never holds a
    // null side.
    runStatement(m_db, QStringLiteral("update clkemp set READER_SIDE_RIGHTS = '0' where READER_SIDE_RIGHTS is null"));
    QSqlQuery query = runStatement(m_db, QStringLiteral("select distinct READER_SIDE_RIGHTS from clkemp"));
    QStringList sides;
    while (query.next())
        sides.append(query.value(0).toString());
    return sides;
}

int AccessRepository::insertAttendanceRows(int controller, const QString& readerSide)
{
    // Members with access level 1 or above get attendance-only rows (access 0, time 1). Cards that
    // already have a row for this controller and side are skipped, so rows from insertRuleRows are
    // kept.
    QSqlQuery query = runStatement(
        m_db,
        QStringLiteral("insert into acctemp (CONTROLLER_NUM ,EMP_NUM ,PIN_REQUIRED, ACCESS_USER, TIME_USER,READER_SIDE_RIGHTS)\n"
                       "select clkemp.controller_num, controller_emp_info.emp_num,0,0,1,clkemp.READER_SIDE_RIGHTS "
                       "from clkemp,controller_emp_info\n"
                       "where clkemp.emp_num =controller_emp_info.emp_num \n"
                       "and iaccesslevel >= 1\n"
                       "and controller_num = ?\n"
                       "and READER_SIDE_RIGHTS = ?\n"
                       "and not controller_emp_info.emp_num in (select emp_num from acctemp where controller_num = ? "
                       "and READER_SIDE_RIGHTS = ?)"),
        {controller, readerSide, controller, readerSide});
    return query.numRowsAffected();
}

int AccessRepository::removeCardFromWorkingCopy(const QString& empNum)
{
    // Removes the card from acctemp under every controller and returns how many rows went.
    return runStatement(m_db, QStringLiteral("delete from acctemp where emp_num = ?"), {empNum}).numRowsAffected();
}

void AccessRepository::keepPublishedRows(int controller, const QString& empNum)
{
    // After the delete and copy, the working copy holds exactly that card's published rows for
    // that controller.
    runStatement(m_db, QStringLiteral("delete from acctemp where controller_num = ? and emp_num = ?"), {controller, empNum});
    runStatement(m_db,
                 QStringLiteral("insert into acctemp (") + AccessColumns + QStringLiteral(")\nselect ") + AccessColumns +
                     QStringLiteral(" from Controller_emp_access_info where controller_num = ? and emp_num = ?"),
                 {controller, empNum});
}

QList<AccessRow> AccessRepository::workingRows(int controller)
{
    // The order matches publishedRows, so both lists come back sorted by card, then by side.
    QSqlQuery query = runStatement(m_db,
                          QStringLiteral("select ") + AccessColumns +
                              QStringLiteral(" from acctemp where controller_num = ? order by EMP_NUM, READER_SIDE_RIGHTS"),
                          {controller});
    QList<AccessRow> rows;
    while (query.next())
        rows.append(accessRow(query));
    return rows;
}

void AccessRepository::fillMissingDefaults()
{
    // Null sides and job positions get defaults before publishing. Published rows without a side
    // are deleted rather than given a default.
    runStatement(m_db, QStringLiteral("update acctemp set READER_SIDE_RIGHTS = '0' where READER_SIDE_RIGHTS is null"));
    runStatement(m_db, QStringLiteral("update acctemp set job_position = 0 where job_position is null"));
    runStatement(m_db, QStringLiteral("update Controller_emp_access_info set job_position = 0 where job_position is null"));
    runStatement(m_db, QStringLiteral("delete from Controller_emp_access_info where READER_SIDE_RIGHTS is null"));
}

void AccessRepository::beginWork()
{
    // Failures throw the driver's error text.
    if (!m_db.transaction())
        throw Error(m_db.lastError().text());
}

void AccessRepository::commitWork()
{
    if (!m_db.commit()) {
        const QString error = m_db.lastError().text();
        // The rollback after a failed commit keeps the transaction from staying open.
        m_db.rollback();
        throw Error(error);
    }
}

void AccessRepository::rollbackWork() { m_db.rollback(); }

// Any exception from work rolls back and is rethrown unchanged. A failed commit is handled as in
// commitWork.
void AccessRepository::inTransaction(const std::function<void()>& work)
{
    if (!m_db.transaction())
        throw Error(m_db.lastError().text());
    try {
        work();
    } catch (...) {
        m_db.rollback();
        throw;
    }
    if (!m_db.commit()) {
        const QString error = m_db.lastError().text();
        m_db.rollback();
        throw Error(error);
    }
}

void AccessRepository::replacePublishedRows(int controller)
{
    // All of the controller's published rows are deleted and reinserted from acctemp in one
    // transaction, so a failure leaves the old rows.
    inTransaction([&] {
        fillMissingDefaults();
        runStatement(m_db, QStringLiteral("delete from Controller_emp_access_info \nwhere controller_num = ?"), {controller});
        runStatement(m_db,
            QStringLiteral("insert into Controller_emp_access_info (") + AccessColumns + QStringLiteral(")\nselect ") +
                AccessColumns + QStringLiteral(" from acctemp\nwhere controller_num = ?"),
            {controller});
    });
}

void AccessRepository::updatePublishedRows(int controller)
{
    // The rows of the controller and side whose EMP_NUM has the value in the working copy.
    const auto setWhere = [&](const QString& column, const QString& condition, int value, const QString& side) {
        runStatement(m_db,
            QStringLiteral("update Controller_emp_access_info set %1 = ? where controller_num = ? and "
                           "READER_SIDE_RIGHTS = ? and emp_num in (select emp_num from acctemp where "
                           "controller_num = ? and READER_SIDE_RIGHTS = ? and %2)")
                .arg(column, condition),
            {value, controller, side, controller, side});
    };
    inTransaction([&] {
        fillMissingDefaults();
        // Only sides '0', '1' and '2' are reconciled. For each flag, only the values 0 and 1 are
        // copied over, and for JOB_POSITION only null or 0 (written as 0) and 2.
        for (const QString& side : {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")}) {
            for (const char* column : {"ACCESS_USER", "TIME_USER", "PIN_REQUIRED"}) {
                const QString name = QString::fromLatin1(column);
                setWhere(name, name + QStringLiteral(" = 0"), 0, side);
                setWhere(name, name + QStringLiteral(" = 1"), 1, side);
            }
            setWhere(QStringLiteral("JOB_POSITION"), QStringLiteral("(JOB_POSITION is null or JOB_POSITION = 0)"), 0,
                     side);
            setWhere(QStringLiteral("JOB_POSITION"), QStringLiteral("JOB_POSITION = 2"), 2, side);
            // Cards in the working copy with no published row for this side are inserted whole.
            runStatement(m_db,
                QStringLiteral("insert into Controller_emp_access_info (") + AccessColumns +
                    QStringLiteral(")\nselect ") + AccessColumns +
                    QStringLiteral(" from acctemp where controller_num = ? and READER_SIDE_RIGHTS = ? and not emp_num "
                                   "in (select emp_num from Controller_emp_access_info where controller_num = ? and "
                                   "READER_SIDE_RIGHTS = ?)"),
                {controller, side, controller, side});
            // Published rows for this side whose card is gone from the working copy are deleted,
            // so each side ends with the working copy's set of cards.
            runStatement(m_db,
                QStringLiteral("delete from Controller_emp_access_info where controller_num = ? and "
                               "READER_SIDE_RIGHTS = ? and not emp_num in (select emp_num from acctemp where "
                               "controller_num = ? and READER_SIDE_RIGHTS = ?)"),
                {controller, side, controller, side});
        }
    });
}

QList<AccessRow> AccessRepository::publishedRows(int controller)
{
    QSqlQuery query = runStatement(m_db,
                          QStringLiteral("select ") + AccessColumns +
                              QStringLiteral(" from Controller_emp_access_info where controller_num = ? "
                                             "order by EMP_NUM, READER_SIDE_RIGHTS"),
                          {controller});
    QList<AccessRow> rows;
    while (query.next())
        rows.append(accessRow(query));
    return rows;
}

QList<AccessReportRow> AccessRepository::accessReport(int controller)
{
    // The join leaves out access rows whose card has no CONTROLLER_EMP_INFO row; the rows come
    // back in no set order.
    QSqlQuery query = runStatement(m_db,
                          QStringLiteral("select a.CONTROLLER_NUM, a.EMP_NUM, a.PIN_REQUIRED, a.ACCESS_USER, a.TIME_USER, "
                                         "a.job_position, a.READER_SIDE_RIGHTS, e.staffno "
                                         "from controller_emp_access_info a, controller_emp_info e\n"
                                         "where a.emp_Num =e.emp_num\n"
                                         "and a.controller_num = ?"),
                          {controller});
    QList<AccessReportRow> rows;
    while (query.next())
        rows.append({accessRow(query), text(query.value(7))});
    return rows;
}

QList<IAccessRuleRow> AccessRepository::iaccessRules()
{
    // Only controllers numbered 10000 and above are read.
    QSqlQuery query = runStatement(m_db, QStringLiteral("select CONTROLLER_NUM, staffno, ADAYOFWEEK, TSTART, TEND from accctl "
                                               "where CONTROLLER_NUM >= 10000 order by CONTROLLER_NUM,staffno"));
    QList<IAccessRuleRow> rows;
    while (query.next()) {
        rows.append({query.value(0).toInt(), text(query.value(1)), text(query.value(2)), dateTime(query.value(3)),
                     dateTime(query.value(4))});
    }
    return rows;
}

namespace {

Dataset cardOwner(DataModules& modules)
{
    // The dataset is keyed on EMP_NUM and logs its changes, so both card-owner functions write
    // audit records.
    Dataset owner(modules, connection::GlobalWork, QStringLiteral("dmGlobal"), QStringLiteral("qryControllerEmpInfo"),
                  QStringLiteral("select * from CONTROLLER_EMP_INFO where EMP_NUM = :empnum"),
                  QStringLiteral("CONTROLLER_EMP_INFO"), {QStringLiteral("EMP_NUM")});
    owner.logsChanges = true;
    return owner;
}

} // namespace

// Returns false without writing when the card already has an owner row. Otherwise only EMP_NUM and
// NAME are set before the row is applied and logged.
bool AddCardOwner(DataModules& modules, const QString& empNum, const QString& name)
{
    Dataset owner = cardOwner(modules);
    owner.open({{QStringLiteral("empnum"), empNum}});
    if (owner.rowCount() > 0)
        return false;
    const int row = owner.appendRow();
    owner.setValue(row, QStringLiteral("EMP_NUM"), empNum);
    owner.setValue(row, QStringLiteral("NAME"), name);
    owner.post(row);
    modules.ApplyAndLog(connection::GlobalWork, {&owner});
    return true;
}

int DeleteCardOwner(DataModules& modules, const QString& empNum)
{
    Dataset owner = cardOwner(modules);
    owner.open({{QStringLiteral("empnum"), empNum}});
    const int rows = owner.rowCount();
    // Deleting from the last row down keeps the indices of the rows still to delete unchanged.
    for (int row = rows - 1; row >= 0; --row)
        owner.deleteRow(row);
    // Nothing is applied when no row matched; the count of deleted rows is returned.
    if (rows > 0)
        modules.ApplyAndLog(connection::GlobalWork, {&owner});
    return rows;
}

} // namespace pendrel::db
