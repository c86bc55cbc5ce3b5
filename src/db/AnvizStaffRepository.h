#pragma once

#include "AnvizTables.h"
#include "app/DateTime.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>

namespace pendrel::db {

class DataModules;

// The unit marked master (the first AnvizUnits row shown "Master"); none
// when there is none or the site has no Anviz unit table. Throws Error.
std::optional<AnvizUnitRow> ReadAnvizMaster(DataModules& modules);

// An employee of the current employee database (table master).
struct AnvizEmployee {
    QString staffNo;
    QString forename;
    QString surname;
};

// One fpAnviz row: the unit ID and the two templates as stored (decimal
// triplets).
struct AnvizFingerRow {
    QString staffNo;
    QString id;
    QString finger0;
    QString finger1;
};

// The Anviz staff tables of Global-Work (fpAnviz, fpAnzSec, fpAnzSecTemp),
// the employees of the employee database and their controller PINs. Every
// statement throws Error with the engine's text.
class AnvizStaffRepository {
public:
    explicit AnvizStaffRepository(DataModules& modules) : m_modules(modules) {}

    // The employees of Employee-Server's master table: staff number not
    // empty, not visitors (an employee without an absence class is none),
    // and not left before `now`; by staff number.
    QList<AnvizEmployee> employees(DateTime now);
    // The unit IDs fpAnviz holds (trimmed, non-empty ones).
    QSet<QString> takenIds();
    std::optional<AnvizFingerRow> fingerRow(const QString& staffNo);
    // Every fpAnviz row, by staff number.
    QList<AnvizFingerRow> fingerRows();
    // A new fpAnviz row with its ID, no templates.
    void insertFingerRow(const QString& staffNo, const QString& id);
    void setId(const QString& staffNo, const QString& id);
    // Stores both templates of the row whose ID is id and deletes the
    // employee's fpAnzSec rows, in one transaction.
    void storeTemplates(const QString& id, const QString& staffNo, const QString& finger0, const QString& finger1);

    // fpAnzSec: what a unit holds, by staff number.
    QHash<QString, QString> unitSecurity(int clockId);
    void setUnitSecurity(int clockId, const QString& staffNo, const QString& security);
    void insertUnitSecurity(int clockId, const QString& staffNo, const QString& security);
    // fpAnzSecTemp: the staff numbers with a wanted state on the unit.
    QSet<QString> pendingOn(int clockId);

    // CONTROLLER_EMP_INFO.PIN_NUM of a staff number; empty when none.
    QString pinOf(const QString& staffNo);

private:
    DataModules& m_modules;
};

} // namespace pendrel::db
