#pragma once

#include "app/DateTime.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace pendrel::db {

class DataModules;

// The two unit families whose security records this repository keeps: ZK
// units (BioUnits, BioSec, BioSecTemp) and Anviz units (AnvizUnits,
// fpAnzSec, fpAnzSecTemp). The tables have the same columns.
enum class BioFamily { Zk, Anviz };

// One employee's security text on a unit.
struct SecurityRow {
    QString staffNo;
    QString security;
    bool operator==(const SecurityRow&) const = default;
};

// A unit the security step works on.
struct SecurityUnitRow {
    int clockId = 0;
    QString name;
    QString address;
    QString port;
    QString type;
};

// One employee with access on a unit, for the access report.
struct BioReportRow {
    int unit = 0;
    QString unitName;
    QString staffNo;
    QString id; // the enrolment ID on the unit
    QString security;
};

// What each biometric unit holds (BioSec / fpAnzSec) and what it should hold
// now (BioSecTemp / fpAnzSecTemp), on "Global-Work". Every statement throws
// Error with the engine's text.
class BioSecurityRepository {
public:
    BioSecurityRepository(DataModules& modules, BioFamily family) : m_modules(modules), m_family(family) {}

    // ZK: BioUnits online "YES" (and "MASTER" when withMaster); Anviz:
    // AnvizUnits whose offline is "FALSE". By unit number.
    QList<SecurityUnitRow> unitsInService(bool withMaster);

    void clearWanted();
    // Adds the wanted rows of one access level on a unit: the members of
    // the unit (clkemp) at that level whose rule (accCtl) holds on the
    // weekday and at the time of day of `at`, each with `security`.
    int addWanted(int level, int unit, const QString& security, const QString& weekdayUpper, DateTime at);

    // The staff numbers of fingerPrint.
    QStringList enrolledStaff();
    // Brings the record of a unit up to date in one transaction: the rows of
    // each staff number of `updates` get its text; `inserts` are added.
    void applyRecord(int unit, const QList<SecurityRow>& updates, const QList<SecurityRow>& inserts);

    // The recorded rows other than "No Access" of every unit of the family
    // with the employee's enrolment ID, by unit and staff number; none when
    // the family's tables were never made.
    QList<BioReportRow> reportRows();

    QList<SecurityRow> recorded(int unit);
    QList<SecurityRow> wanted(int unit);

private:
    QString held() const;
    QString temp() const;
    QList<SecurityRow> rows(const QString& sql, const QVariantList& values);

    DataModules& m_modules;
    BioFamily m_family;
};

} // namespace pendrel::db
