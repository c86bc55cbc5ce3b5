/*
 * Lets callers ask whether an intake position, a source text plus an index, was already booked,
 * and records what each booking did. INTAKE_BOOKED in the employee database holds the direction
 * and times a booking left. INTAKE_ACCESS_BOOKED in GlobalWork marks that a position's access
 * record was written and names its EmpAcc key. The two ensure methods create or extend the tables
 * and indexes that the other methods query. Every source passes through storedSource, so lookups,
 * inserts and deletes use the same value. Overloads taking a UnitOfWork run inside the caller's
 * transaction, while the others run on their own.
 */
#include "IntakeBookings.h"

#include "Connections.h"
#include "DataModules.h"
#include "Dataset.h"
#include "SchemaQueries.h"
#include "UnitOfWork.h"
#include "app/Error.h"
#include "db/Statement.h"

#include <QCryptographicHash>
#include <QSqlError>
#include <QSqlQuery>

namespace pendrel::db {

namespace {

const QString EmployeeTable = QStringLiteral("INTAKE_BOOKED");
const QString GlobalTable = QStringLiteral("INTAKE_ACCESS_BOOKED");
const QString PresenceIndex = QStringLiteral("IDX_TEMPCLK_UPPER");
const QString FlagIndex = QStringLiteral("IDX_CONTROLLER_EMP_INFO_UPPER");
const QString ReceivedIndex = QStringLiteral("IDX_INTAKE_BOOKED_RECEIVED");
const QString AccessKeyIndex = QStringLiteral("IDX_INTAKE_ACCESS_EMPACC");

// The SOURCE column is 250 characters wide. A longer source (a deep path of
// an Honour file with a long section name) is recorded as its first
// characters and a digest of the whole text: the same source always gives
// the same value, two sources that differ only after the cut do not.
constexpr qsizetype SourceWidth = 250;

// The digest is 64 hex characters and the mark is 8. A 300-character source therefore keeps its
// first 178 characters, giving exactly 250. Sources of 250 characters or fewer pass unchanged.
QString storedSource(const QString& source)
{
    if (source.size() <= SourceWidth)
        return source;
    const QString digest =
        QString::fromLatin1(QCryptographicHash::hash(source.toUtf8(), QCryptographicHash::Sha256).toHex());
    const QString mark = QStringLiteral("~sha256:");
    return source.first(SourceWidth - mark.size() - digest.size()) + mark + digest;
}

// Only a missing table is created; an existing one is never altered. A failing create is ignored
// here, so later statements on the table are the ones that fail.
void ensureTable(QSqlDatabase db, const QString& table, const QString& columns)
{
    if (TableExists(db, table))
        return;
    ExecuteIgnoringError(db, QStringLiteral("create table %1 (%2)").arg(table, columns));
}

} // namespace

void IntakeBookings::ensureEmployeeTable(DataModules& modules)
{
    // The area of a supervisor login is kept with the open presence.
    QSqlDatabase db = modules.database(connection::Employee);
    // The column and index are added only when TEMPCLK exists, so a database without it is left as
    // it was.
    if (TableExists(db, QStringLiteral("TEMPCLK")) && !ColumnExists(db, QStringLiteral("TEMPCLK"), QStringLiteral("AAREA")))
        ExecuteIgnoringError(db, QStringLiteral("alter table tEmpclk add aArea varchar(100)"));
    // Every clocking reads the employee's open presence by the staff number
    // without regard to case.
    if (TableExists(db, QStringLiteral("TEMPCLK")) && !IndexExists(db, PresenceIndex))
        ExecuteIgnoringError(db, QStringLiteral("create index %1 on TEMPCLK computed by (upper(STAFFNO))").arg(PresenceIndex));
    ensureTable(modules.database(connection::Employee), EmployeeTable,
                QStringLiteral("SOURCE VARCHAR(250) NOT NULL, IDX BIGINT NOT NULL, STAFFNO VARCHAR(20), "
                               "DIRECTION SMALLINT, RECEIVED TIMESTAMP, ROUNDED TIMESTAMP, PRIMARY KEY (SOURCE, IDX)"));
    // What a clocking's booking used: the time as received and the time
    // after rounding. Positions booked before these columns keep them empty.
    bool changed = false;
    // AddColumn's result is collected so the cached table info is cleared only when a column was
    // actually added. The ROUNDED checks in record and the hours report then see the new column.
    for (const QString& column : {QStringLiteral("RECEIVED"), QStringLiteral("ROUNDED")}) {
        if (!ColumnExists(db, EmployeeTable, column))
            changed |= AddColumn(db, EmployeeTable, column, QStringLiteral("TIMESTAMP"));
    }
    // This index serves the RECEIVED range query of the hours report's booking marks.
    if (!IndexExists(db, ReceivedIndex))
        ExecuteIgnoringError(db, QStringLiteral("create index %1 on %2 (RECEIVED)").arg(ReceivedIndex, EmployeeTable));
    if (changed)
        modules.forgetTableInfo(connection::Employee);
}

void IntakeBookings::ensureGlobalTable(DataModules& modules)
{
    QSqlDatabase db = modules.database(connection::GlobalWork);
    ensureTable(db, GlobalTable,
                QStringLiteral("SOURCE VARCHAR(250) NOT NULL, IDX BIGINT NOT NULL, EMPACC_KEY INTEGER, "
                               "PRIMARY KEY (SOURCE, IDX)"));
    // The access record (EmpAcc.IKEY) a position wrote, so that a report
    // finds the booking of an access record.
    if (!ColumnExists(db, GlobalTable, QStringLiteral("EMPACC_KEY")) &&
        AddColumn(db, GlobalTable, QStringLiteral("EMPACC_KEY"), QStringLiteral("INTEGER")))
        modules.forgetTableInfo(connection::GlobalWork);
    if (!IndexExists(db, AccessKeyIndex))
        ExecuteIgnoringError(db, QStringLiteral("create index %1 on %2 (EMPACC_KEY)").arg(AccessKeyIndex, GlobalTable));
    // Every clocking sets the IN/OUT flag of the employee's controller rows,
    // found by the staff number without regard to case: without an index on
    // that expression each one reads the whole table.
    if (!IndexExists(db, FlagIndex))
        ExecuteIgnoringError(db, QStringLiteral("create index %1 on CONTROLLER_EMP_INFO computed by (upper(STAFFNO))")
                                     .arg(FlagIndex));
}

// No row means the position was never booked. DIRECTION 1 gives In, 0 gives Out, and any other
// value gives None.
std::optional<BookedDirection> IntakeBookings::booked(const QString& source, qint64 index)
{
    QSqlQuery query = runStatement(m_modules.database(connection::Employee),
                          QStringLiteral("select DIRECTION from INTAKE_BOOKED where SOURCE = ? and IDX = ?"),
                          {storedSource(source), index});
    if (!query.next())
        return std::nullopt;
    const int direction = query.value(0).toInt();
    return direction == 1 ? BookedDirection::In : direction == 0 ? BookedDirection::Out : BookedDirection::None;
}

std::optional<BookedDirection> IntakeBookings::booked(UnitOfWork& unit, const QString& source, qint64 index)
{
    QSqlQuery& query =
        unit.run(QStringLiteral("select DIRECTION from INTAKE_BOOKED where SOURCE = ? and IDX = ?"), {storedSource(source), index});
    if (!query.next())
        return std::nullopt;
    const int direction = query.value(0).toInt();
    // The query object belongs to the unit, so finish tells the driver no more rows will be
    // fetched before the unit runs its next statement.
    query.finish();
    return direction == 1 ? BookedDirection::In : direction == 0 ? BookedDirection::Out : BookedDirection::None;
}

bool IntakeBookings::accessWritten(UnitOfWork& unit, const QString& source, qint64 index)
{
    QSqlQuery& query =
        unit.run(QStringLiteral("select 1 from INTAKE_ACCESS_BOOKED where SOURCE = ? and IDX = ?"), {storedSource(source), index});
    const bool written = query.next();
    query.finish();
    return written;
}

void IntakeBookings::record(UnitOfWork& unit, const QString& source, qint64 index, const QString& staffNo,
                            BookedDirection direction, const BookedTimes& times)
{
    const bool hasTimes = times.received || times.rounded;
    // The short insert is used when neither time is given or the table has no ROUNDED column, as
    // the cached table info reports.
    if (!hasTimes || !m_modules.tableInfo(connection::Employee, EmployeeTable).find(QStringLiteral("ROUNDED"))) {
        unit.run(QStringLiteral("insert into INTAKE_BOOKED (SOURCE, IDX, STAFFNO, DIRECTION) values (?, ?, ?, ?)"),
                 {storedSource(source), index, staffNo, int(direction)});
        return;
    }
    const auto value = [](const std::optional<DateTime>& time) {
        // An unset time binds as a null typed as QDateTime. With only the received time set,
        // RECEIVED gets the time and ROUNDED is stored null.
        return time ? QVariant(time->toQDateTime()) : QVariant(QMetaType(QMetaType::QDateTime));
    };
    unit.run(QStringLiteral("insert into INTAKE_BOOKED (SOURCE, IDX, STAFFNO, DIRECTION, RECEIVED, ROUNDED) "
                            "values (?, ?, ?, ?, ?, ?)"),
             {storedSource(source), index, staffNo, int(direction), value(times.received), value(times.rounded)});
}

bool IntakeBookings::accessWritten(const QString& source, qint64 index)
{
    QSqlQuery query = runStatement(m_modules.database(connection::GlobalWork),
                          QStringLiteral("select 1 from INTAKE_ACCESS_BOOKED where SOURCE = ? and IDX = ?"),
                          {storedSource(source), index});
    return query.next();
}

// Writes the record in a unit of its own and commits only after all of its steps have run.
void IntakeBookings::writeAccess(const AccessRecord& record, int key, BookedDirection direction,
                                 const QString& source, qint64 index)
{
    UnitOfWork unit(m_modules, connection::GlobalWork);
    writeAccess(unit, record, key, direction, source, index);
    unit.commit();
}

void IntakeBookings::writeAccess(UnitOfWork& unit, const AccessRecord& record, int key, BookedDirection direction,
                                 const QString& source, qint64 index)
{
    // The columns without a row ("where 1 = 0" would read the whole table).
    Dataset access(m_modules, connection::GlobalWork, QStringLiteral("dmGlobal"), QStringLiteral("qryEmpAcc"),
                   QStringLiteral("select first 0 * from EmpAcc"), QStringLiteral("EmpAcc"),
                   {QStringLiteral("STAFFNO"), QStringLiteral("IKEY")});
    access.logsChanges = true;
    // The dataset shares the unit's statement cache, and apply writes the posted row through the
    // unit's transaction.
    access.setStatementCache(unit.statements());
    access.open();
    const int row = access.appendRow();
    access.setValue(row, QStringLiteral("IKEY"), key);
    access.setValue(row, QStringLiteral("STAFFNO"), record.staffNo);
    // The same moment is stored four ways: the full timestamp, its date, its time part and its
    // time text.
    access.setValue(row, QStringLiteral("DTIMESTAMP"), QVariant::fromValue(record.time));
    access.setValue(row, QStringLiteral("DACCESS"), QVariant::fromValue(record.time.date()));
    access.setValue(row, QStringLiteral("TACCESS"), QVariant::fromValue(record.time.timePart()));
    access.setValue(row, QStringLiteral("ATIME"), record.time.toTimeText());
    access.setValue(row, QStringLiteral("ICLOCKNO"), record.clockNumber);
    access.setValue(row, QStringLiteral("LACCESSGRANTED"),
                    record.accessGranted ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
    access.setValue(row, QStringLiteral("LCLOCKIN"), record.isClocking ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
    access.setValue(row, QStringLiteral("APIN"), record.pin);
    // READER_SIDE_RIGHTS is set only when the table has that column.
    if (access.hasColumn(QStringLiteral("READER_SIDE_RIGHTS")))
        access.setValue(row, QStringLiteral("READER_SIDE_RIGHTS"), record.readerSide);
    access.post(row);
    unit.apply({&access});
    // None leaves the controller flag untouched. Matching on upper() of both sides uses the
    // expression index that ensureGlobalTable creates.
    if (direction != BookedDirection::None)
        unit.run(QStringLiteral("update CONTROLLER_EMP_INFO set IN_OUT = ? where upper(staffno) = upper(?)"),
                 {int(direction), record.staffNo});
    if (m_modules.tableInfo(connection::GlobalWork, GlobalTable).find(QStringLiteral("EMPACC_KEY")))
        unit.run(QStringLiteral("insert into INTAKE_ACCESS_BOOKED (SOURCE, IDX, EMPACC_KEY) values (?, ?, ?)"),
                 {storedSource(source), index, key});
    else
        unit.run(QStringLiteral("insert into INTAKE_ACCESS_BOOKED (SOURCE, IDX) values (?, ?)"),
                 {storedSource(source), index});
}

// Runs directly on the given connection, outside any unit. Afterwards accessWritten reports the
// position as unwritten.
void IntakeBookings::forgetAccess(QSqlDatabase globalWork, const QString& source, qint64 index)
{
    runStatement(globalWork, QStringLiteral("delete from INTAKE_ACCESS_BOOKED where SOURCE = ? and IDX = ?"),
                 {storedSource(source), index});
}

// Unlike writeAccess, None is not skipped: it is written as its integer value to every controller
// row whose staff number matches in any case.
void IntakeBookings::setInOut(const QString& staffNo, BookedDirection direction)
{
    UnitOfWork unit(m_modules, connection::GlobalWork);
    runStatement(m_modules.database(connection::GlobalWork),
        QStringLiteral("update CONTROLLER_EMP_INFO set IN_OUT = ? where upper(staffno) = upper(?)"),
        {int(direction), staffNo});
    unit.commit();
}

} // namespace pendrel::db
