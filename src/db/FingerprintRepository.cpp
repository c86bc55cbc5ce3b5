/*
 * Reads and writes fingerprint enrolment data on the GlobalWork connection: staff lookups by bio
 * ID, the biometric units in service, stored finger templates and their change logs. Every read
 * goes through run() and finishes its query before returning. storeTemplate is the one writer
 * here. It takes two system numbers first, then, inside one unit of work, reads the current finger
 * column, updates or inserts the row, logs to FPUpdate when the text changed, always logs to
 * BioFingerUpdates, and commits. readRows decodes the column list that rowsWithAccessOn and row
 * share.
 */
#include "FingerprintRepository.h"

#include "Connections.h"
#include "DataModules.h"
#include "Dataset.h"
#include "UnitOfWork.h"

#include <QSqlQuery>
#include <QVariant>

namespace pendrel::db {

namespace {

// The security value that excludes staff from the access queries; both sides go through upper(),
// so any letter case matches.
const QString NoAccess = QStringLiteral("No Access");
// staffNoOfBioId returns "0" without a query for padded ids longer than this.
constexpr int BioIdLength = 10; // fingerPrint.bioID, BioFingerUpdates.BioID

// A memo column's text, whichever form the driver hands it in.
QString memoText(const QVariant& value)
{
    if (value.isNull())
        return {};
    // Byte arrays are decoded as UTF-8 rather than through QVariant::toString.
    if (value.metaType() == QMetaType::fromType<QByteArray>())
        return QString::fromUtf8(value.toByteArray());
    return value.toString();
}

QString fingerColumn(int finger)
{
    // Finger 3 gives "Finger3". The name is spliced into the statement text, not bound, so only 0
    // to 9 name columns listed in RowColumns.
    return QStringLiteral("Finger%1").arg(finger);
}

QVariant timestamp(DateTime value)
{
    return toSqlValue(QVariant::fromValue(value));
}

// The order is fixed by readRows: staffno at index 0, Finger0..Finger9 at 1..10, ladmin at 11,
// aCardnum at 12.
const QString RowColumns = QStringLiteral(
    "staffno, Finger0, Finger1, Finger2, Finger3, Finger4, Finger5, Finger6, Finger7, Finger8, Finger9, ladmin, aCardnum");

ZkUnitRow unitRow(const QSqlQuery& query)
{
    ZkUnitRow row;
    // A null clock id stays a null QString, while the text fields are trimmed of padding.
    row.clockId = query.value(0).isNull() ? QString() : query.value(0).toString();
    row.address = query.value(1).toString().trimmed();
    row.port = query.value(2).toString().trimmed();
    row.online = query.value(3).toString().trimmed();
    row.type = query.value(4).toString().trimmed();
    return row;
}

} // namespace

// Each read prepared afresh: a statement kept between calls outside a
// transaction would go on reading the snapshot of its first run.
QSqlQuery FingerprintRepository::run(const QString& sql, const QVariantList& values)
{
    return runStatement(m_modules.database(connection::GlobalWork), sql, values);
}

QString FingerprintRepository::staffNoOfBioId(const QString& bioId)
{
    QString id = bioId;
    // Short ids are left-padded to five characters, so "42" is looked up as "00042".
    while (id.size() < 5)
        id.prepend(u'0');
    if (id.size() > BioIdLength)
        return QStringLiteral("0"); // no bioID can hold it
    QSqlQuery query = run(QStringLiteral("select staffno from fingerprint where bioID = ?"), {id});
    QString staffNo;
    if (query.next())
        staffNo = query.value(0).toString().trimmed();
    query.finish();
    // "0" also results when no row matches or the stored staff number is blank, the same value as
    // for an oversized id.
    return staffNo.isEmpty() ? QStringLiteral("0") : staffNo;
}

std::optional<ZkUnitRow> FingerprintRepository::masterUnit()
{
    QSqlQuery query = run(QStringLiteral("select Clockid, AIpAddress, APort, OnLine, atype from biounits "
                                          "where upper(online) = ? order by Clockid"),
                           {QStringLiteral("MASTER")});
    std::optional<ZkUnitRow> unit;
    // Only the master unit with the lowest Clockid is returned.
    if (query.next())
        unit = unitRow(query);
    query.finish();
    return unit;
}

QList<ZkUnitRow> FingerprintRepository::unitsInService(bool withMaster)
{
    QString sql = QStringLiteral("Select Clockid, AIpAddress, APort, OnLine, atype from BioUnits where upper(online) = ?");
    QVariantList values{QStringLiteral("YES")};
    // Master units are added to those marked yes, and both tests compare upper-cased values.
    if (withMaster) {
        sql += QStringLiteral(" or upper(online) = ?");
        values.append(QStringLiteral("MASTER"));
    }
    QSqlQuery query = run(sql + QStringLiteral(" order by Clockid"), values);
    QList<ZkUnitRow> units;
    while (query.next())
        units.append(unitRow(query));
    query.finish();
    return units;
}

StoredTemplate FingerprintRepository::storeTemplate(const QString& staffNo, const QString& bioId, int finger,
                                                    const QString& text, DateTime now)
{
    const QString column = fingerColumn(finger);
    // Keys first: they come from a connection of their own.
    const int updateKey = m_modules.NextSystemNumber(QStringLiteral("iunique"));
    const int auditKey = m_modules.NextSystemNumber(QStringLiteral("iUnique"));
    UnitOfWork unit(m_modules, connection::GlobalWork);
    QSqlQuery& read = unit.run(QStringLiteral("select %1 from fingerPrint where staffno = ?").arg(column), {staffNo});
    const bool found = read.next();
    const QString old = found ? memoText(read.value(0)) : QString();
    read.finish();
    StoredTemplate stored;
    // newEntry holds both when no row exists and when the row's finger column was null or empty.
    stored.newEntry = old.isEmpty();
    if (found) {
        // An existing row is rewritten even when the text is unchanged; changed only decides
        // whether FPUpdate is logged.
        stored.changed = old != text;
        unit.run(QStringLiteral("update fingerPrint set %1 = ? where staffno = ?").arg(column), {text, staffNo});
    } else {
        stored.changed = true;
        unit.run(QStringLiteral("insert into fingerPrint (staffno, %1) values (?, ?)").arg(column), {staffNo, text});
    }
    // changesSince reads these FPUpdate rows, so an unchanged template is never reported as a
    // change.
    if (stored.changed)
        unit.run(QStringLiteral("insert into FPUpdate (staffno, iKey, iFinger, dupdate) values (?, ?, ?, ?)"),
                 {staffNo, updateKey, finger, timestamp(now)});
    QString paddedId = bioId;
    // Pads to at least five characters, as staffNoOfBioId does, but with no length check.
    while (paddedId.size() <= 4)
        paddedId.prepend(u'0');
    unit.run(QStringLiteral("insert into BioFingerUpdates (staffno, ikey, BioID, FingerNum, FingerOld, FingerNew, "
                            "Atype, DChanged) values (?, ?, ?, ?, ?, ?, ?, ?)"),
             {staffNo, auditKey, paddedId, finger, old, text,
              stored.newEntry ? QStringLiteral("New Entry") : QStringLiteral("Update"), timestamp(now)});
    // The read, the write and both log inserts are committed together.
    unit.commit();
    return stored;
}

QList<FingerprintRow> FingerprintRepository::readRows(QSqlQuery& query)
{
    QList<FingerprintRow> rows;
    while (query.next()) {
        FingerprintRow row;
        row.staffNo = query.value(0).toString().trimmed();
        // value(1 + finger) follows RowColumns, where Finger0 sits at index 1.
        for (int finger = 0; finger < 10; ++finger)
            row.fingers[size_t(finger)] = memoText(query.value(1 + finger));
        row.admin = query.value(11).toString().trimmed();
        row.cardNumber = query.value(12).toString();
        rows.append(row);
    }
    query.finish();
    return rows;
}

QList<FingerprintRow> FingerprintRepository::rowsWithAccessOn(int unit)
{
    // Keeps only staff whose BioSec row for this clock holds anything other than No Access.
    QSqlQuery query = run(QStringLiteral("select %1 from fingerprint where staffno in ("
                                          "select staffno from BioSec where clockid = ? "
                                          "and upper(asecurity) <> upper(?)) order by staffno")
                               .arg(RowColumns),
                           {unit, NoAccess});
    return readRows(query);
}

QList<FingerChange> FingerprintRepository::changesSince(int unit, DateTime from)
{
    // Grouping by staff and finger keeps the latest update per pair, so two changes of finger 1 on
    // different days give one row with the later time.
    QSqlQuery query = run(QStringLiteral("select STAFFNO, IFINGER, max(DUPDATE) dupdate from fpUpdate "
                                          "where dupdate >= ? and staffno in ("
                                          "select staffno from BioSec where clockid = ? "
                                          "and upper(asecurity) <> upper(?)) group by 1,2 order by 1"),
                           {timestamp(from.date()), unit, NoAccess});
    QList<FingerChange> changes;
    while (query.next())
        changes.append({query.value(0).toString().trimmed(), query.value(1).toInt(),
                        DateTime::fromQDateTime(query.value(2).toDateTime())});
    query.finish();
    return changes;
}

std::optional<FingerprintRow> FingerprintRepository::row(const QString& staffNo)
{
    QSqlQuery query = run(QStringLiteral("select %1 from fingerprint where staffno = ?").arg(RowColumns), {staffNo});
    const QList<FingerprintRow> rows = readRows(query);
    if (rows.isEmpty())
        return std::nullopt;
    // When several rows share the staff number, only the first is returned.
    return rows.front();
}

QString FingerprintRepository::bioIdOf(const QString& staffNo)
{
    QSqlQuery query = run(QStringLiteral("select bioID from fingerprint where  staffno = ?"), {staffNo});
    QString id;
    // Without a row the id stays empty.
    if (query.next())
        id = query.value(0).toString().trimmed();
    query.finish();
    return id;
}

QString FingerprintRepository::pinOf(const QString& staffNo)
{
    QSqlQuery query = run(QStringLiteral("select PIN_NUM from CONTROLLER_EMP_INFO where   staffno= ?"), {staffNo});
    QString pin;
    // An employee without a CONTROLLER_EMP_INFO row gets an empty PIN.
    if (query.next())
        pin = query.value(0).toString().trimmed();
    query.finish();
    return pin;
}

} // namespace pendrel::db
