/*
 * Keeps the master unit's fingerprint templates flowing into the database. PeriodicCheck compares
 * the master's employee count with the one saved in the shared Master.ini, and runs
 * UpdateFromMaster when the count changed or an update is already flagged there. That
 * Update/Master flag is the shared state: a count change or RequestUpdateFromMaster sets it, and
 * only a complete template run clears it. UpdateFromMaster and ClearMaster run the same template
 * take while holding the SynchBusy run flag; ClearMaster also clears the unit.
 */
#include "AnvizMaster.h"

#include "AnvizReplies.h"
#include "AnvizStaff.h"
#include "app/Clock.h"
#include "app/Error.h"
#include "app/IniFile.h"
#include "app/MainScheduler.h"
#include "app/MessageLog.h"
#include "app/Operator.h"
#include "app/SitePaths.h"
#include "db/AnvizStaffRepository.h"
#include "db/EmployeeDatabases.h"

namespace pendrel::anviz {

namespace {
const QString Count = QStringLiteral("Count");
const QString Staff = QStringLiteral("Staff");
const QString Update = QStringLiteral("Update");
const QString Master = QStringLiteral("Master");
} // namespace

AnvizMaster::AnvizMaster(db::DataModules& modules, EventPump& pump, MessageLog& messages, const Clock& clock,
                         const SitePaths& paths, Operator& operatorInterface, RunFlags& flags, LinkTimings timings,
                         quint16 port)
    : m_modules(modules), m_pump(pump), m_messages(messages), m_clock(clock), m_paths(paths),
      m_operator(operatorInterface), m_flags(flags), m_timings(timings), m_port(port)
{
}

namespace {
IniFile masterIni(const SitePaths& paths)
{
    return paths.sharedIni(QStringLiteral("Master.ini"));
}
} // namespace

// Sets SynchBusy for the job and clears it on leaving, even when the job throws. When the flag is
// already set, the job just runs and the outer holder keeps the flag, so PeriodicCheck calling
// UpdateFromMaster does not clear it early.
template <class F>
void AnvizMaster::holdingSynchBusy(F&& job)
{
    if (m_flags.SynchBusy) {
        job();
        return;
    }
    m_flags.SynchBusy = true;
    struct Clear {
        bool& flag;
        ~Clear() { flag = false; }
    } clear{m_flags.SynchBusy};
    job();
}

bool AnvizMaster::MasterStaffChanged()
{
    // A database error reading the master is logged and reported as no change, and the saved count
    // stays as it was.
    std::optional<db::AnvizUnitRow> master;
    try {
        master = db::ReadAnvizMaster(m_modules);
    } catch (const Error& error) {
        m_messages.LogMessage(error.message());
        return false;
    }
    if (!master)
        return false;
    // An unreachable master, a failed reply or a reply without a count all leave 0, and that 0 is
    // still saved. A saved 12 followed by an unreachable unit therefore sets the update flag, and
    // the next successful read of 12 sets it again.
    int count = 0;
    UnitLink link(m_pump, m_messages, m_timings, m_port);
    link.stopRequested = stopRequested;
    if (link.OpenUnitLink(master->address)) {
        const ExchangeResult result = link.Exchange(ReadEmployees());
        if (result == ExchangeResult::Successful)
            count = ParseEmployees(link.receiveLines()).count.value_or(0);
        else
            m_messages.LogMessage(FailureLine(Failure::ReadStaffCount, ResultText(result)));
        link.CloseUnitLink();
    }
    IniFile ini = masterIni(m_paths);
    const int before = ini.readInteger(Count, Staff, 0);
    ini.writeInteger(Count, Staff, count);
    if (count == before)
        return false;
    ini.writeBool(Update, Master, true);
    return true;
}

AnvizMaster::Outcome AnvizMaster::takeTemplates(bool clearUnit)
{
    // A site without a master unit has nothing to take: its tables are left
    // as they are.
    if (!db::ReadAnvizMaster(m_modules))
        return Outcome::NoMaster;
    db::OpenCurrentEmployeeDatabase(m_modules);
    AnvizStaff staff(m_modules, m_pump, m_messages, m_clock, m_paths, m_timings, m_port);
    staff.progress = progress;
    staff.stopRequested = stopRequested;
    staff.BuildStaffModel();
    const std::optional<db::AnvizUnitRow> master = staff.masterUnit();
    // Failing to mark the master's IDs counts as an unreached unit, before any template is asked
    // for.
    if (!master || !staff.MarkIdsOnUnit(master->address, MarkMode::Select))
        return Outcome::NotReached;
    // Only a run that took every template clears the flag: after a time-out,
    // a template not stored or an unreachable unit the next check tries again.
    switch (staff.GetTemplatesFromUnit(master->address, true, clearUnit)) {
    case TemplateRun::NotConnected: return Outcome::NotReached;
    case TemplateRun::TimedOut: return Outcome::TimedOut;
    case TemplateRun::Incomplete: return Outcome::Incomplete;
    case TemplateRun::Done: break;
    }
    masterIni(m_paths).writeBool(Update, Master, false);
    return Outcome::Done;
}

AnvizMaster::Outcome AnvizMaster::runLogged(bool clearUnit)
{
    try {
        return takeTemplates(clearUnit);
    } catch (const Error& error) {
        // Any Error from the take is logged and becomes Failed, which leaves the update flag as it
        // was.
        m_messages.LogMessage(QStringLiteral(" 99 - Unable to update master as ") + error.message());
        return Outcome::Failed;
    }
}

AnvizMaster::Outcome AnvizMaster::UpdateFromMaster()
{
    Outcome outcome = Outcome::Failed;
    holdingSynchBusy([this, &outcome] {
        m_messages.LogMessage(QStringLiteral("Checking Master unit updates at ") + m_clock.now().toDateTimeText());
        outcome = runLogged(false);
        m_messages.LogMessage(QStringLiteral("Finished Master unit updates at ") + m_clock.now().format(u"hh:nn:ss"));
    });
    return outcome;
}

AnvizMaster::Outcome AnvizMaster::ClearMaster()
{
    Outcome outcome = Outcome::Failed;
    holdingSynchBusy([this, &outcome] {
        m_messages.LogMessage(QStringLiteral("Clearing Master unit at ") + m_clock.now().format(u"hh:nn:ss"));
        outcome = runLogged(true);
        m_messages.LogMessage(QStringLiteral("Finished Clearing Master unit at ") + m_clock.now().format(u"hh:nn:ss"));
    });
    return outcome;
}

void AnvizMaster::PeriodicCheck()
{
    // The whole check holds SynchBusy, so the nested UpdateFromMaster finds the flag set and does
    // not release it.
    holdingSynchBusy([this] {
        const bool changed = MasterStaffChanged();
        if (changed || masterIni(m_paths).readBool(Update, Master, false))
            UpdateFromMaster();
    });
}

void AnvizMaster::RequestUpdateFromMaster()
{
    // Only the flag is set here; the templates are taken at the next PeriodicCheck.
    masterIni(m_paths).writeBool(Update, Master, true);
    m_operator.showMessage(QStringLiteral("Tolvex Data Centre"),
                           QStringLiteral("The server will now upload all the Fingerprints."));
}

} // namespace pendrel::anviz
