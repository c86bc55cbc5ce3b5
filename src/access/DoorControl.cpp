/*
 * Reads the controllers from the database into a list model and writes door modes, either by hand
 * or from the periodic check. Every call builds a fresh repository on the GlobalWork connection.
 * After a write, the list is reread only if it is currently open, so a closed list stays closed.
 * CheckDoorModes runs only when no buzzer, access, synch or other door check is running and no
 * other job has an open transaction. It then drops expired overrides and stops if emergency mode
 * is on. Otherwise it writes one change per controller that differs from the wanted mode and puts
 * the list back in the state it was in.
 */
#include "DoorControl.h"

#include "app/RunningFlag.h"
#include "app/Clock.h"
#include "app/Error.h"
#include "app/MainScheduler.h"
#include "app/MessageLog.h"
#include "db/Connections.h"
#include "db/DataModules.h"

namespace pendrel::access {

namespace {

// A NULL column becomes an empty text, so the list shows a blank cell instead of 0.
QString optionalText(const std::optional<int>& value) { return value ? QString::number(*value) : QString(); }


} // namespace

QList<ListModel::Column> controllerListColumns()
{
    // Pairs of caption and width. The nine columns must stay in the same order as the nine texts
    // built by controllerListRow.
    return {{QStringLiteral("NUM"), 3},        {QStringLiteral("NAME"), 30},     {QStringLiteral("IP ADDRESS"), 12},
            {QStringLiteral("PORT"), 5},       {QStringLiteral("ACTIVE"), 10},   {QStringLiteral("STATUS"), 10},
            {QStringLiteral("STATUS_TS"), 18}, {QStringLiteral("MODE"), 5},      {QStringLiteral("Pending"), 6}};
}

QStringList controllerListRow(const db::ControllerRow& row)
{
    // A NULL port, active flag, status time, mode or pending flag each gives an empty cell.
    return {QString::number(row.number),
            row.name,
            row.ipAddress,
            optionalText(row.port),
            optionalText(row.conActive),
            row.status,
            row.statusTs ? row.statusTs->toDateTimeText() : QString(),
            optionalText(row.doorMode),
            optionalText(row.modified)};
}

DoorControl::DoorControl(db::DataModules& modules, RunFlags& flags, MessageLog& messages, const Clock& clock)
    : m_modules(modules), m_flags(flags), m_messages(messages), m_clock(clock), m_list(controllerListColumns())
{
}

db::DoorRepository DoorControl::repository()
{
    // No repository is kept between calls; each method works on the one built here.
    return db::DoorRepository(m_modules.database(db::connection::GlobalWork));
}

void DoorControl::log(const QString& text) { m_messages.LogMessage(text); }

void DoorControl::openControllerList()
{
    // The list counts as closed while it is reread. If controllers() throws, the list is left
    // cleared and closed, not half filled.
    m_listOpen = false;
    m_list.clear();
    m_controllers = repository().controllers();
    for (const auto& row : m_controllers)
        m_list.addRow(controllerListRow(row));
    m_listOpen = true;
}

void DoorControl::closeControllerList()
{
    m_listOpen = false;
    m_list.clear();
}

void DoorControl::refreshWhenOpen()
{
    // A write never opens a closed list; an open one is reread so that it shows the new mode.
    if (m_listOpen)
        openControllerList();
}

void DoorControl::SetDoorMode(int mode, int number)
{
    repository().setDoorMode(mode, number);
    refreshWhenOpen();
}

void DoorControl::SetAllDoorModes(int mode)
{
    repository().setAllDoorModes(mode);
    refreshWhenOpen();
}

// The controller software clears the modified flag once it has applied the mode, so a flag of 0
// means the last write has taken effect.
bool DoorControl::DoorModeApplied(int number) { return repository().doorOverrideModified(number) == 0; }

bool DoorControl::DoorButton(int mode, int number)
{
    try {
        // A result of 0 is taken to mean that no controller has this number; it is reported as an
        // Error and the method returns false.
        if (repository().setDoorMode(mode, number) == 0)
            throw Error(QStringLiteral("There is no controller %1.").arg(number));
        refreshWhenOpen();
        return true;
    } catch (const Error& error) {
        log(error.message());
        // Any mode other than ForcedOpen or ForcedClosed is reported as "Normalmode".
        log(mode == ForcedOpen     ? QStringLiteral("Error in Open")
            : mode == ForcedClosed ? QStringLiteral("Error in Close")
                                   : QStringLiteral("Error in Normalmode"));
        return false;
    }
}

bool DoorControl::AllDoorsButton(int mode)
{
    try {
        // SetAllDoorModes already rereads an open list, so only the error handling is added here.
        SetAllDoorModes(mode);
        return true;
    } catch (const Error& error) {
        log(error.message());
        return false;
    }
}

std::optional<int> DoorControl::WantedModeNow(int number)
{
    db::DoorRepository doors = repository();
    const DateTime now = m_clock.now();
    // Expired overrides are deleted before anything is read, so they can no longer win in
    // WantedDoorMode.
    doors.deleteExpiredOverrides(now);
    if (doors.emergencyActive())
        return std::nullopt;
    return WantedDoorMode(number, doors.overrides(), doors.currentSchedules(now));
}

void DoorControl::CheckDoorModes()
{
    if (m_flags.BuzzerRunning) {
        log(QStringLiteral("Skipped Door Mode checker due to buzzer"));
        return;
    }
    if (m_flags.AccessRunning) {
        log(QStringLiteral("Skipped Door Mode checker due to Access"));
        return;
    }
    if (m_flags.SynchBusy) {
        log(QStringLiteral("Skipped Door Mode checker due to Synch running"));
        return;
    }
    // A nested or repeated call returns without a log line while a check is already running.
    if (m_flags.DoorModeRunning)
        return;
    // Inside another job's open transaction the modes would reach the
    // controller software only when that job commits: the check waits for it.
    const db::JobGate::Start start = m_modules.jobGate().startOrWait(
        QStringLiteral("door check"), db::JobGate::Needs::NoOpenTransaction, [this] { CheckDoorModes(); });
    // While Waiting, the gate holds the lambda that calls CheckDoorModes again. Any result other
    // than Now returns here.
    if (start == db::JobGate::Start::Waiting)
        log(QStringLiteral("Delayed Door Mode checker to allow a running job to save its work"));
    if (start != db::JobGate::Start::Now)
        return;
    // DoorModeRunning is held from here to the end of the method, so the guard above keeps out
    // other checks.
    const RunningFlag running(m_flags.DoorModeRunning);
    try {
        db::DoorRepository doors = repository();
        const DateTime now = m_clock.now();
        doors.deleteExpiredOverrides(now);
        if (doors.emergencyActive()) {
            log(QStringLiteral("Check Door mode skipped as emergency mode has been actived."));
            return;
        }
        // openControllerList leaves the list open, so the earlier state is saved first to be
        // restored afterwards.
        const bool wasOpen = m_listOpen;
        openControllerList();
        const QList<db::DoorScheduleRow> schedules = doors.currentSchedules(now);
        const QList<db::DoorOverrideRow> overrides = doors.overrides();
        log(QStringLiteral("Checking Door Access Modes at ") + m_clock.now().toDateTimeText());
        // The wanted modes are compared with the controller rows just reread, not with an older
        // copy.
        const QList<DoorModeChange> changes = DoorModeChanges(m_controllers, overrides, schedules);
        for (const DoorModeChange& change : changes)
            doors.setDoorMode(change.mode, change.number);
        // An open list is reread so that it shows the modes just written.
        if (wasOpen)
            openControllerList();
        else
            closeControllerList();
    } catch (const Error& error) {
        // Errors are logged and not passed on, since the check runs as an unattended job.
        log(error.message());
        log(QStringLiteral("Error Check Door Mode"));
    }
}

} // namespace pendrel::access
