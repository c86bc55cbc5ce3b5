#pragma once

#include "Schema.h"

#include <QDate>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace pendrel::db {

// One employee database of a demo site: its name in DBList and t_hrLnk, where
// its file is, and the staff numbers it holds.
struct DemoEmployeeDatabase {
    QString name;
    QString location;
    QStringList staffNumbers;
};

// Inserts the sample rows of one database of a demo site, with bound
// parameters, in one transaction: areas, pay codes, a "37.5 hour week"
// template with its overtime scheme, twelve employees, their cards and a door
// controller, the operator account. employeeDatabaseName chooses which of the
// employee databases is being filled (DatabaseKind::Employee only).
// Throws Error naming the table when a row cannot be written.
void insertDemoData(DatabaseKind kind, QSqlDatabase& database,
                    const QList<DemoEmployeeDatabase>& employeeDatabases,
                    const QString& employeeDatabaseName = {});

// The demo's absence request on Global-Work (HolUpd, which the start-up
// checks create, so it is written once the site is up to date): 1010 on
// holiday for the whole of `day`, for the server's absence job to book.
// One transaction; throws Error.
void insertDemoAbsenceRequest(QSqlDatabase& globalWork, QDate day);

// The demo's NCHD rota on the web database: four weeks from monday queued
// for import, for the doctor 7001 of EMP2. One transaction; throws Error.
void insertDemoRota(QSqlDatabase& web, QDate monday);

// The twelve demo staff numbers ("1001" ... "1012"), six in "EMP1" and six in "EMP2".
QList<DemoEmployeeDatabase> demoEmployeeDatabases(const QString& emp1Location,
                                                  const QString& emp2Location);

} // namespace pendrel::db
