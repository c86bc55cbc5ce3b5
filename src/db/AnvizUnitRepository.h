#pragma once

#include "AnvizTables.h"
#include "LoginRepository.h"

#include <QHash>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

namespace pendrel::db {

class DataModules;
class UnitClockingStore;

// The database side of the Anviz units, on "Global-Work": the unit list's
// writes and the look-ups and writes of the attendance import. Every
// statement throws Error.
class AnvizUnitRepository {
public:
    explicit AnvizUnitRepository(DataModules& modules);
    virtual ~AnvizUnitRepository();

    // The highest unit number, 0 when there is none.
    int highestClockId();
    void insertUnit(const AnvizUnitRow& unit);
    void updateUnit(int clockId, const QString& address, const QString& port, const QString& name);
    void deleteUnit(int clockId);
    void setOffline(int clockId, const QString& offline);
    void setAddress(int clockId, const QString& address);
    // In one transaction: every master goes in service ("FALSE"), the unit
    // becomes the master ("Mast").
    void setMaster(int clockId);

    // The import. beginImport forgets what an earlier run looked up.
    void beginImport();
    // fpAnviz's staff number of a unit ID, empty when none.
    QString staffNoOfAnvizId(const QString& id);
    // fpAnzSec's aSecurity of the staff number on the unit, empty when none.
    QString securityOnUnit(const QString& staffNo, int clockId);
    // CONTROLLER_EMP_INFO's EMP_NUM of the staff number, else the staff
    // number padded with "0" to 8 characters.
    QString empNumOfStaffNo(const QString& staffNo);
    // The name of the last copy whose rows the unit's import committed.
    std::optional<QString> bookedCopy(int clockId);
    // The rows of one copy, in the order given, and the mark that the copy
    // is booked, in one transaction (the login queue's one writer). False,
    // and nothing written, when the copy's mark is already there (another
    // run booked it); throws when another run booked a copy of the unit
    // meanwhile.
    virtual bool bookCopy(int clockId, const QString& copyName, const QList<ControllerLoginRow>& rows,
                          DateTime bookedAt);

private:
    DataModules& m_modules;
    std::unique_ptr<UnitClockingStore> m_store;
    QHash<QString, QString> m_staffById;
    QHash<QString, QString> m_security; // "staffno\nunit"
};

} // namespace pendrel::db
