#pragma once

#include "app/DateTime.h"
#include "db/BioSecurityRepository.h"

#include <QList>
#include <QString>
#include <functional>

namespace pendrel {
class Clock;
class MessageLog;
class SitePaths;
namespace db {
class DataModules;
}
namespace zk {
class FingerprintJobs;
class ZkUnitLink;
} // namespace zk
namespace anviz {
class AnvizStaff;
class AnvizUnitManager;
} // namespace anviz
} // namespace pendrel

namespace pendrel::access {

// What the step did (or, in a dry run, would do) on one unit.
struct UnitAccessOutcome {
    db::BioFamily family = db::BioFamily::Zk;
    int unit = 0;
    QString name;
    QString address;
    bool forced = false;
    bool reached = false; // connected (always false in a dry run)
    QList<db::SecurityRow> changed; // added or changed
    // Of the changed ones, those the record did not show with access before.
    QStringList added;
    QList<db::SecurityRow> removed;
};

struct AccessStepResult {
    QList<UnitAccessOutcome> units;
    // An error ended the step: the units after the failing one were not worked on.
    bool failed = false;
    QString error;
};

// Which employees each biometric unit holds, as the access rules want at a
// moment: the wanted state per unit is computed into the unit family's
// temporary security table, compared with the record of what the unit holds,
// and only the differences are sent (everything in a forced run). The record
// is brought up to date for every unit that was reached; a unit that could
// not be connected keeps its record, so the next run finds the same
// differences and tries again. An error on a unit ends the step; the units
// after it wait for the next run.
class BiometricAccess {
public:
    BiometricAccess(db::DataModules& modules, MessageLog& messages, const Clock& clock, const SitePaths& paths);

    // The ZK link and template sender; the Anviz sender. Without them the
    // family's units are only computed (as in a dry run).
    zk::ZkUnitLink* zkLink = nullptr;
    zk::FingerprintJobs* fingerprints = nullptr;
    anviz::AnvizStaff* anvizStaff = nullptr;
    // When set, the Anviz units in service get the computer's date and time
    // before the Anviz step sends to them.
    anviz::AnvizUnitManager* anvizUnits = nullptr;
    // "Debug Mode On": the step's times go to the message log.
    bool debugMode = false;
    // Compute and report the differences; send nothing, record nothing.
    bool dryRun = false;

    // The ZK step at time t; `force` ("Force Download to Biometric") is
    // cleared at its end, after an error too.
    AccessStepResult RebuildUnitAccess(DateTime t, bool& force);
    // The Anviz step: units not offline, fpAnzSec and fpAnzSecTemp.
    AccessStepResult RebuildAnvizUnitAccess(DateTime t, bool& force);
    // Both, Anviz first, the box ticked again for the ZK step when it was.
    QList<AccessStepResult> RunBothSteps(DateTime t, bool& force);

    void BuildWantedAccess(db::BioFamily family, int level, int unit, DateTime t);
    // False when the unit could not be connected.
    bool SendAccessToZkUnit(const QList<db::SecurityRow>& changed, const QList<db::SecurityRow>& removed,
                            const QString& type, const QString& port, const QString& address);
    // Expects the unit connected.
    void AddUserWithoutFinger(const QString& staffNo, const QString& type, const QString& card);

private:
    AccessStepResult rebuild(db::BioFamily family, DateTime t, bool force);
    UnitAccessOutcome workOnUnit(db::BioFamily family, const db::SecurityUnitRow& unit, bool force);
    bool send(db::BioFamily family, const UnitAccessOutcome& outcome, const db::SecurityUnitRow& unit);
    void sendToZk(const QList<db::SecurityRow>& changed, const QList<db::SecurityRow>& removed, const QString& type,
                  const QString& address);
    void setAnvizClocks();
    void debug(const QString& text);
    bool a10() const;
    bool allowClockingsFromMaster() const;

    db::DataModules& m_modules;
    MessageLog& m_messages;
    const Clock& m_clock;
    const SitePaths& m_paths;
    DateTime m_started;
};

} // namespace pendrel::access
