#pragma once

#include "app/DateTime.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <optional>

namespace pendrel::db {

// A login a controller or unit queued (CONTROLLER_LOGIN_INFO).
struct ControllerLoginRow {
    int loginNum = 0;
    QString empNum;
    int controllerNum = 0;
    DateTime controllerTs;
    int accessGranted = 0;
    int timeUser = 0;
    int controllerType = 0; // 2: supervisor (area) login
    QString areaCode;
    QString supervisorNum;
    QString pinNum;
    QString readerSide;
};

// A cost area (tArea of the personnel database).
struct AreaRow {
    int area = 0;
    QString description;
};

// The login queue of Global-Work, the access history it is checked against
// and the areas of the personnel database. Every statement throws Error with
// the engine's text when it fails.
class LoginRepository {
public:
    LoginRepository(QSqlDatabase globalWork, QSqlDatabase personnel)
        : m_db(std::move(globalWork)), m_personnel(std::move(personnel))
    {
    }

    // The queued logins in LOGIN_NUM order.
    QList<ControllerLoginRow> logins();
    // Removes one handled login and, in the same transaction, the mark that
    // its access record was written (INTAKE_ACCESS_BOOKED at guardSource and
    // the login's number): the mark lives as long as the row it guards, so
    // a number used again (the generator reset by a restore) is a new login.
    void deleteLogin(int loginNum, const QString& guardSource);
    // The time of the employee's last clocking in the access history
    // (EmpAcc rows with LCLOCKIN "TRUE"), or nothing.
    std::optional<DateTime> lastClocking(const QString& staffNo);
    QList<AreaRow> areas();

private:
    QSqlDatabase m_db;
    QSqlDatabase m_personnel;
};

} // namespace pendrel::db
