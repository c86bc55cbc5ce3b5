/*
 * Builds and owns the ZK unit objects of the running server and hands their jobs to the scheduler.
 * The members are constructed in their declaration order: the transport memory, the unit, the link
 * over the unit, then the registry, the fingerprint jobs and the clock reader, which all use the
 * link. The constructor also sets where each connect gets its unit settings. wire then puts
 * closures over these members into the SchedulerJobs slots, so the object must outlive the
 * scheduler's use of them.
 */
#include "ZkServerJobs.h"

#include "app/IniFile.h"
#include "app/MessageLog.h"
#include "app/MainScheduler.h"
#include "app/SitePaths.h"

namespace pendrel {

ZkServerJobs::ZkServerJobs(const SitePaths& paths, const Clock& clock, EventPump& pump, MessageLog& messages,
                           Operator& operatorInterface, db::DataModules& modules, MainScheduler& scheduler)
    : m_paths(paths),
      m_unit(pump, clock, m_memory),
      m_link(m_unit, messages, [&scheduler] { return scheduler.settings.debugMode; }),
      m_registry(modules, m_link, messages, operatorInterface, clock, scheduler.flags),
      m_fingerprints(modules, m_link, messages, paths, clock, scheduler.flags, pump),
      m_clockReader(modules, m_registry, m_link, messages, clock, scheduler.flags)
{
    // Reads bio.ini again at every connect, so edits apply to the next connection. Each problem
    // the parse reports is logged and the settings are still returned. The second argument is
    // ignored.
    m_unit.settingsFor = [this, &messages](const QString& address, int) {
        QStringList problems;
        const auto settings = zk::unitSettingsFromIni(m_paths.sharedIni(QStringLiteral("bio.ini")), address, &problems);
        for (const QString& problem : std::as_const(problems))
            messages.LogMessage(problem);
        return settings;
    };
    // The proximity-card test unit: bio.ini [ZK] TestUnit = "address:port".
    m_registry.setTestUnit(
        m_paths.sharedIni(QStringLiteral("bio.ini")).readString(QStringLiteral("ZK"), QStringLiteral("TestUnit")));
}

ZkServerJobs::~ZkServerJobs() = default;

int ZkServerJobs::unitCount()
{
    const auto& units = m_registry.LoadUnitList();
    // A list whose first row has an empty unit number counts as no units at all, whatever its
    // size.
    if (units.isEmpty() || units.front().unitNo.isEmpty())
        return 0;
    return int(units.size());
}

void ZkServerJobs::cbxA10Click(bool checked)
{
    m_paths.quintelIni().writeBool(QStringLiteral("Settings"), QStringLiteral("A10"), checked);
}

// Each slot captures this, so jobs run on these members and the scheduler must not call them after
// this object is destroyed.
void ZkServerJobs::wire(SchedulerJobs& jobs)
{
    jobs.zkUnitCount = [this] { return unitCount(); };
    jobs.synchUnitTimes = [this] { m_registry.cmdSynchFpClick(); };
    jobs.setTimeOnTypedUnits = [this] { m_registry.mnuSynchClick(); };
    jobs.readMasterUnit = [this] { m_fingerprints.ReadMasterUnit(); };
    jobs.sendUpdatedFingerprints = [this] { m_fingerprints.SendUpdatedFingerprints(); };
    jobs.readUnitClockings = [this] { m_clockReader.ReadUnitClockings(); };
}

} // namespace pendrel
