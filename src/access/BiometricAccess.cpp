/*
 * Keeps each ZK or Anviz biometric unit's employee list in line with the access rules. A step
 * (rebuild) clears the family's wanted table and fills it for every unit in service at three
 * access levels. It then hands each unit to workOnUnit, which diffs wanted against recorded rows,
 * sends the difference through send and rewrites the record only when the unit was reached. For ZK
 * units, sendToZk pushes templates one finger at a time and falls back to AddUserWithoutFinger for
 * employees with no template. m_started is set at the start of each step, and every debug timing
 * is measured from it.
 */
#include "BiometricAccess.h"

#include "BiometricRules.h"
#include "anviz/AnvizStaff.h"
#include "anviz/AnvizUnitManager.h"
#include "app/Clock.h"
#include "app/Error.h"
#include "app/IniFile.h"
#include "app/MessageLog.h"
#include "app/SitePaths.h"
#include "db/Connections.h"
#include "db/DataModules.h"
#include "db/FingerprintRepository.h"
#include "zk/FingerprintJobs.h"
#include "zk/FingerprintRules.h"
#include "zk/ZkUnit.h"
#include "zk/ZkUnitLink.h"

#include <QScopeGuard>
#include <QSet>
#include <QSqlDatabase>
#include <cmath>

namespace pendrel::access {

namespace {

// The machine number passed to every WriteUser and WriteUserStr call below.
constexpr int Machine = 1;

// Formats a span given in days as minutes, seconds and hundredths, two digits each; hours are not
// shown, so minutes wrap at 60, and a negative span counts as zero. Example: 0.0001 days is 8640
// ms, giving "00:08:64".
QString elapsedText(double days)
{
    const qint64 ms = std::llround(std::max(0.0, days) * 24 * 60 * 60 * 1000);
    return QStringLiteral("%1:%2:%3")
        .arg(ms / 60000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms / 10 % 100, 2, 10, QLatin1Char('0'));
}

// Copies each row's staff number and security text into the Anviz sender's row type, keeping the
// order.
QList<anviz::AnvizAccessRow> anvizRows(const QList<db::SecurityRow>& rows)
{
    QList<anviz::AnvizAccessRow> result;
    for (const db::SecurityRow& row : rows)
        result.append({row.staffNo, row.security});
    return result;
}

} // namespace

BiometricAccess::BiometricAccess(db::DataModules& modules, MessageLog& messages, const Clock& clock,
                                 const SitePaths& paths)
    : m_modules(modules), m_messages(messages), m_clock(clock), m_paths(paths)
{
}

// Read from Quintel.ini [Settings], true when the key is absent; PlanUserWithoutFinger treats it
// as the switch to integer enrolment IDs.
bool BiometricAccess::a10() const
{
    return m_paths.quintelIni().readBool(QStringLiteral("Settings"), QStringLiteral("A10"), true);
}

// Read from Quintel.ini [Settings], true when absent, and passed to unitsInService to decide which
// units the step covers.
bool BiometricAccess::allowClockingsFromMaster() const
{
    return m_paths.quintelIni().readBool(QStringLiteral("Settings"), QStringLiteral("allowclockings"), true);
}

// Writes nothing unless debugMode is set; otherwise a blank line, then the text followed by the
// time since the current step began.
void BiometricAccess::debug(const QString& text)
{
    if (!debugMode)
        return;
    m_messages.LogMessage(QString());
    m_messages.LogMessage(text + elapsedText(m_clock.now() - m_started));
}

// The Anviz step's guard clears force, so the incoming value is saved and put back before the ZK
// step. Example: force true in, both steps run forced and the caller sees false afterwards.
QList<AccessStepResult> BiometricAccess::RunBothSteps(DateTime t, bool& force)
{
    const bool wasForced = force;
    QList<AccessStepResult> results;
    results.append(RebuildAnvizUnitAccess(t, force));
    force = wasForced;
    results.append(RebuildUnitAccess(t, force));
    return results;
}

AccessStepResult BiometricAccess::RebuildUnitAccess(DateTime t, bool& force)
{
    // The guard clears the caller's flag on every way out of this function, so a forced download
    // is done once per setting of the box.
    const auto clear = qScopeGuard([&] { force = false; });
    return rebuild(db::BioFamily::Zk, t, force);
}

AccessStepResult BiometricAccess::RebuildAnvizUnitAccess(DateTime t, bool& force)
{
    const auto clear = qScopeGuard([&] { force = false; });
    return rebuild(db::BioFamily::Anviz, t, force);
}

// Adds one level's wanted rows for one unit at time t, with the level's text and the upper-case
// weekday name; an Error is logged with the level and rethrown, which ends the whole step in
// rebuild.
void BiometricAccess::BuildWantedAccess(db::BioFamily family, int level, int unit, DateTime t)
{
    try {
        db::BioSecurityRepository(m_modules, family)
            .addWanted(level, unit, SecurityTextOfLevel(level), t.weekdayNameUpper(), t);
    } catch (const Error& error) {
        m_messages.LogMessage(error.message());
        m_messages.LogMessage(QStringLiteral("Error in AnvisSec level %1").arg(level));
        throw;
    }
}

AccessStepResult BiometricAccess::rebuild(db::BioFamily family, DateTime t, bool force)
{
    // The start of the step, the reference for every debug timing of this run.
    m_started = m_clock.now();
    AccessStepResult result;
    QSqlDatabase database = m_modules.database(db::connection::GlobalWork);
    // A dry run computes in a transaction it rolls back: nothing it wrote stays.
    const bool inTransaction = dryRun && database.transaction();
    const auto rollback = qScopeGuard([&] {
        if (inTransaction)
            database.rollback();
    });
    const bool zkFamily = family == db::BioFamily::Zk;
    db::BioSecurityRepository tables(m_modules, family);
    db::SecurityUnitRow current;
    try {
        // Clearing first leaves only this run's rows; the first loop computes the wanted rows of
        // every unit before any unit is diffed in the second loop.
        tables.clearWanted();
        const QList<db::SecurityUnitRow> units = tables.unitsInService(allowClockingsFromMaster());
        for (const db::SecurityUnitRow& unit : units) {
            debug(QStringLiteral("Checking Biometric unit number %1 Name: %2 at ").arg(unit.clockId).arg(unit.name));
            // Levels 0 to 2 are the three texts SecurityTextOfLevel gives; each level adds its
            // employees' rows for this unit.
            for (int level = 0; level <= 2; ++level)
                BuildWantedAccess(family, level, unit.clockId, t);
        }
        debug(zkFamily ? QStringLiteral("Staring Biometric units update at ")
                       : QStringLiteral("Finished Checking Biometric units at "));
        // Anviz clocks are set once per step, before any send, and not at all in a dry run or when
        // no unit is in service.
        if (!zkFamily && !dryRun && !units.isEmpty())
            setAnvizClocks();
        for (const db::SecurityUnitRow& unit : units) {
            // Kept so the error text can name the unit that failed; an Error ends this loop,
            // outcomes already appended stay in the result and the units after it wait for the
            // next run.
            current = unit;
            result.units.append(workOnUnit(family, unit, force));
        }
    } catch (const Error& error) {
        result.failed = true;
        result.error = QStringLiteral("unit %1: %2").arg(current.clockId).arg(error.message());
        m_messages.LogMessage(error.message());
        m_messages.LogMessage(QStringLiteral("A problem occured running biometric Unit access control."));
        m_messages.LogMessage(m_clock.now().toDateTimeText());
    }
    return result;
}

void BiometricAccess::setAnvizClocks()
{
    // Without a unit manager no clock is set; if loading the units throws, the error is logged and
    // the step goes on to its sends without setting clocks.
    if (!anvizUnits)
        return;
    try {
        anvizUnits->LoadAnvizUnits();
    } catch (const Error& error) {
        m_messages.LogMessage(error.message());
        return;
    }
    // Each unit logs how its clock setting went; a unit not reached is
    // reported again by its send.
    for (const db::AnvizUnitRow& unit : anvizUnits->unitRows())
        if (unit.online() == QLatin1String("Yes"))
            anvizUnits->SetUnitClock(unit.address);
}

UnitAccessOutcome BiometricAccess::workOnUnit(db::BioFamily family, const db::SecurityUnitRow& unit, bool force)
{
    db::BioSecurityRepository tables(m_modules, family);
    const bool zkFamily = family == db::BioFamily::Zk;
    // reached starts false, so in a dry run, which returns before sending, every unit reports not
    // reached; forced carries the flag to the Anviz sender.
    UnitAccessOutcome outcome{family, unit.clockId, unit.name, unit.address, force, false, {}, {}, {}};
    const int u = unit.clockId;
    const QList<db::SecurityRow> wanted = tables.wanted(u);
    const QList<db::SecurityRow> recorded = tables.recorded(u);
    // A forced ZK run also takes off every enrolled employee not wanted there.
    const QStringList enrolled = force && zkFamily ? tables.enrolledStaff() : QStringList();
    // enrolled stays empty except in a forced ZK run, so only then can the difference remove
    // employees the unit's record does not hold.
    UnitDifference difference = DiffUnitAccess(wanted, recorded, force, enrolled);
    outcome.changed = difference.changed;
    outcome.removed = difference.removed;
    outcome.added = difference.added;
    debug(QStringLiteral("Downloading Biometric unit number %1 Name: %2 at ").arg(u).arg(unit.name));
    if (debugMode) {
        if (force) {
            m_messages.LogMessage(QStringLiteral("Forced download of all current status"));
        } else {
            m_messages.LogMessage(QStringLiteral("Employees %1 Changed").arg(outcome.changed.size()));
            m_messages.LogMessage(QStringLiteral("Employees %1 removed").arg(outcome.removed.size()));
        }
    }
    if (dryRun)
        return outcome;
    // Only a reached unit has its record rewritten, and RecordAfterSend uses the same wanted,
    // recorded and enrolled lists the diff used.
    outcome.reached = send(family, outcome, unit);
    if (outcome.reached) {
        const RecordChanges changes = RecordAfterSend(wanted, recorded, enrolled);
        tables.applyRecord(u, changes.updates, changes.inserts);
    } else {
        // Recording the wanted state for a unit that was not reached would
        // hide the difference from every later run.
        m_messages.LogMessage(QStringLiteral("Biometric unit number %1 (%2) was not reached: its record is kept and "
                                             "the next run sends the differences again")
                                  .arg(u)
                                  .arg(unit.address));
    }
    debug(QStringLiteral("Finished downloading Biometric unit number %1 Name: %2 at ").arg(u).arg(unit.name));
    return outcome;
}

bool BiometricAccess::send(db::BioFamily family, const UnitAccessOutcome& outcome, const db::SecurityUnitRow& unit)
{
    // ZK units go through SendAccessToZkUnit with the unit's type, port and address; Anviz units
    // need anvizStaff, and without it the unit counts as not reached.
    if (family == db::BioFamily::Zk)
        return SendAccessToZkUnit(outcome.changed, outcome.removed, unit.type, unit.port, unit.address);
    if (!anvizStaff)
        return false;
    return anvizStaff
        ->SendAccessToAnvizUnit(anvizRows(outcome.changed), anvizRows(outcome.removed), outcome.forced, unit.address)
        .reached;
}

bool BiometricAccess::SendAccessToZkUnit(const QList<db::SecurityRow>& changed, const QList<db::SecurityRow>& removed,
                                         const QString& type, const QString& port, const QString& address)
{
    // Without the link or the template sender the unit counts as not reached, so its record is
    // kept.
    if (!zkLink || !fingerprints)
        return false;
    // The connection object stays in scope for the whole of sendToZk, so every write below goes to
    // this unit.
    zk::ConnectedUnit connected(*zkLink, port, address);
    if (!connected)
        return false;
    sendToZk(changed, removed, type, address);
    return true;
}

void BiometricAccess::sendToZk(const QList<db::SecurityRow>& changed, const QList<db::SecurityRow>& removed,
                               const QString& type, const QString& address)
{
    db::FingerprintRepository fingerRows(m_modules);
    // An employee with no fingerprint row, or only empty template slots, is written by
    // AddUserWithoutFinger instead, with the row's card number when a row exists.
    for (const db::SecurityRow& wanted : changed) {
        const std::optional<db::FingerprintRow> row = fingerRows.row(wanted.staffNo);
        const bool anyFinger =
            row && std::any_of(row->fingers.begin(), row->fingers.end(), [](const QString& f) { return !f.isEmpty(); });
        if (!anyFinger) {
            AddUserWithoutFinger(wanted.staffNo, type, row ? row->cardNumber : QString());
            continue;
        }
        // Slots 0 to 9 are sent one call each, with the slot number as the finger index, and empty
        // slots are skipped. Example: templates in slots 1 and 6 make two calls.
        for (int finger = 0; finger <= 9; ++finger) {
            const QString& text = row->fingers[size_t(finger)];
            if (text.isEmpty())
                continue;
            fingerprints->SendFinger(type, text, finger, zk::IsAdministrator(row->admin), row->cardNumber,
                                     wanted.staffNo);
            if (debugMode)
                m_messages.LogMessage(QStringLiteral("Added employee ") + wanted.staffNo + QStringLiteral(" to unit ") +
                                      address);
        }
    }
    for (const db::SecurityRow& gone : removed) {
        // A removal is a SendFinger with an empty template, finger 0, no administrator flag and no
        // card.
        fingerprints->SendFinger(type, QString(), 0, false, QString(), gone.staffNo);
        if (debugMode)
            m_messages.LogMessage(QStringLiteral("Removed employee ") + gone.staffNo + QStringLiteral(" to unit ") +
                                  address);
    }
}

void BiometricAccess::AddUserWithoutFinger(const QString& staffNo, const QString& type, const QString& card)
{
    db::FingerprintRepository keys(m_modules);
    const QString bioId = keys.bioIdOf(staffNo);
    // The plan decides from the unit type, the A10 setting, the enrolment ID and the card; Nothing
    // or a missing link ends here, before the PIN is looked up.
    const NoFingerPlan plan = PlanUserWithoutFinger(type, a10(), bioId, card);
    if (plan.write == NoFingerWrite::Nothing || !zkLink)
        return;
    const QString pin = keys.pinOf(staffNo);
    zk::ZkUnit& unit = zkLink->unit();
    const QString noFinger = QStringLiteral("Employee Added with No Finger : User=%1,id=%2").arg(staffNo, bioId);
    bool written = false;
    switch (plan.write) {
    case NoFingerWrite::Nothing: return;
    case NoFingerWrite::BadId:
        m_messages.LogMessage(QStringLiteral("Employee %1 not added: the enrolment ID \"%2\" is no number")
                                  .arg(staffNo, bioId));
        return;
    // CardAndText sets the card from the numeric ID first, then falls through and writes the ID as
    // text, as TextId does.
    case NoFingerWrite::CardAndText:
        unit.CardNumber(0, plan.card);
        [[fallthrough]];
    case NoFingerWrite::TextId:
        written = unit.WriteUserStr(Machine, plan.id, QString(), pin, 0, true);
        break;
    // CardOnly logs its own message naming the card, so the general message at the end is skipped
    // for it.
    case NoFingerWrite::CardOnly:
        unit.SetCardText(card.trimmed());
        written = unit.WriteUser(Machine, plan.id.toInt(), QString(), pin, 0, true);
        if (written)
            m_messages.LogMessage(QStringLiteral("Employee Added with card number : User=%1,bioID=%2,card number=%3")
                                      .arg(staffNo, bioId, card));
        break;
    case NoFingerWrite::IntegerId:
        written = unit.WriteUser(Machine, plan.id.toInt(), QString(), pin, 0, true);
        break;
    }
    // A failed write is described from the unit's error code; a successful write outside CardOnly
    // logs the "No Finger" line.
    if (!written)
        zkLink->DescribeUnitError(unit.errorCode(), QStringLiteral("Add employee ") + staffNo);
    else if (plan.write != NoFingerWrite::CardOnly)
        m_messages.LogMessage(noFinger);
}

} // namespace pendrel::access
