#pragma once

#include "ZkUnitTables.h"
#include "app/DateTime.h"
#include "Statement.h"

#include <QList>
#include <QString>
#include <array>
#include <optional>

namespace pendrel::db {

class DataModules;

// One employee's row of fingerPrint: the templates of fingers 0-9 as text
// (empty: none), the administrator flag and the proximity card.
struct FingerprintRow {
    QString staffNo;
    std::array<QString, 10> fingers;
    QString admin;
    QString cardNumber;
};

// One line of the change list: the last change of a finger of an employee.
struct FingerChange {
    QString staffNo;
    int finger = 0;
    DateTime updated;
};

// What storing one template from the master wrote.
struct StoredTemplate {
    bool changed = false; // an FPUpdate row was written
    bool newEntry = false; // the employee had no template for that finger
};

// The fingerprint tables of Global-Work (fingerPrint, FPUpdate,
// BioFingerUpdates), the employee keys the units need and the units that
// take fingerprints. Every statement throws Error with the engine's text.
class FingerprintRepository {
public:
    explicit FingerprintRepository(DataModules& modules) : m_modules(modules) {}

    // The staff number of a unit enrolment ID: the ID left-padded with "0"
    // to 5 characters, looked up in fingerPrint.bioID; "0" when no row has a
    // staff number for it.
    QString staffNoOfBioId(const QString& bioId);
    // The first BioUnits row whose state is MASTER (any case), if any.
    std::optional<ZkUnitRow> masterUnit();
    // BioUnits rows in service ("YES"; "MASTER" too when withMaster).
    QList<ZkUnitRow> unitsInService(bool withMaster);

    // Stores the template text of one finger for an employee, with its
    // FPUpdate row when the text changed and its BioFingerUpdates row
    // (bioId as the unit gave it), all in one transaction.
    StoredTemplate storeTemplate(const QString& staffNo, const QString& bioId, int finger, const QString& text,
                                 DateTime now);

    // The employees with some access on a unit (BioSec other than "No Access").
    QList<FingerprintRow> rowsWithAccessOn(int unit);
    // The last change of each finger of the employees with access on a unit,
    // from the day of `from` on (the day, not the time: the caller filters
    // the times), by staff number.
    QList<FingerChange> changesSince(int unit, DateTime from);
    // The first fingerPrint row of a staff number.
    std::optional<FingerprintRow> row(const QString& staffNo);
    // The enrolment ID (fingerPrint.bioID) and PIN (CONTROLLER_EMP_INFO) of
    // a staff number; empty when there is none.
    QString bioIdOf(const QString& staffNo);
    QString pinOf(const QString& staffNo);

private:
    QSqlQuery run(const QString& sql, const QVariantList& values = {});
    QList<FingerprintRow> readRows(QSqlQuery& query);

    DataModules& m_modules;
};

} // namespace pendrel::db
