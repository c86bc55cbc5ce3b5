/*
 * Reads and trims the Global-Work login queue, deletes a handled login together with its access
 * mark in one transaction, and looks up the last clocking and the personnel areas. Every query
 * goes through runStatement, and deleteLogin is the only method that opens a transaction.
 */
#include "LoginRepository.h"

#include "app/Error.h"
#include "db/IntakeBookings.h"
#include "db/Statement.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace pendrel::db {

namespace {

// Null reads as an empty string, and any other value is trimmed of surrounding blanks.
QString text(const QVariant& value) { return value.isNull() ? QString() : value.toString().trimmed(); }

} // namespace

QList<ControllerLoginRow> LoginRepository::logins()
{
    QSqlQuery query = runStatement(m_db, QStringLiteral("select LOGIN_NUM, EMP_NUM, CONTROLLER_NUM, CONTROLLER_TS, ACCESS_GRANTED, "
                                               "TIME_USER, CONTROLLER_TYPE, AREA_CODE, SPRVISOR_NUM, PIN_NUM, READER_SIDE "
                                               "from CONTROLLER_LOGIN_INFO order by LOGIN_NUM"));
    QList<ControllerLoginRow> rows;
    while (query.next()) {
        ControllerLoginRow row;
        row.loginNum = query.value(0).toInt();
        row.empNum = text(query.value(1));
        row.controllerNum = query.value(2).toInt();
        // A null controller time stays a default DateTime instead of being converted from a null
        // QDateTime.
        row.controllerTs = query.value(3).isNull() ? DateTime() : DateTime::fromQDateTime(query.value(3).toDateTime());
        row.accessGranted = query.value(4).toInt();
        row.timeUser = query.value(5).toInt();
        row.controllerType = query.value(6).toInt();
        row.areaCode = text(query.value(7));
        row.supervisorNum = text(query.value(8));
        row.pinNum = text(query.value(9));
        row.readerSide = text(query.value(10));
        rows.append(row);
    }
    return rows;
}

void LoginRepository::deleteLogin(int loginNum, const QString& guardSource)
{
    if (!m_db.transaction())
        throw Error(m_db.lastError().text());
    try {
        runStatement(m_db, QStringLiteral("delete from CONTROLLER_LOGIN_INFO where LOGIN_NUM = ?"), {loginNum});
        // forgetAccess runs on the same connection, so the row and its mark are removed or kept
        // together.
        IntakeBookings::forgetAccess(m_db, guardSource, loginNum);
    } catch (...) {
        // Any exception, not only Error, rolls back before it is rethrown.
        m_db.rollback();
        throw;
    }
    // The error text is saved before the rollback, which could replace lastError.
    if (!m_db.commit()) {
        const QString error = m_db.lastError().text();
        m_db.rollback();
        throw Error(error);
    }
}

std::optional<DateTime> LoginRepository::lastClocking(const QString& staffNo)
{
    // Staff number and LCLOCKIN are compared upper-cased, so stored case does not matter. A max
    // over no rows yields one null row, hence the null check below.
    QSqlQuery query = runStatement(m_db,
                          QStringLiteral("select max(dtimestamp) from empAcc where upper(staffno) = ? and "
                                         "upper(LCLOCKIN) = 'TRUE'"),
                          {staffNo.toUpper()});
    if (!query.next() || query.value(0).isNull())
        return std::nullopt;
    return DateTime::fromQDateTime(query.value(0).toDateTime());
}

QList<AreaRow> LoginRepository::areas()
{
    QSqlQuery query = runStatement(m_personnel, QStringLiteral("select IAREA, ADESC from tArea"));
    QList<AreaRow> rows;
    while (query.next())
        rows.append({query.value(0).toInt(), text(query.value(1))});
    return rows;
}

} // namespace pendrel::db
