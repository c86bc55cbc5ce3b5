/*
 * Moves fingerprint templates between the database and ZK units in both directions. ReadMasterUnit
 * copies every user and template from the configured master unit into the database, and may erase
 * fully stored users from the master afterwards. sendToUnits pushes either all templates, or only
 * those changed since a unit's last update, to each unit in service. The three click handlers run
 * these jobs through guarded, which skips a job while AccessRunning is set. Progress is kept in
 * clocks.ini (last update time per unit) and bio.ini (pending forced full sends), and m_keys
 * caches bio IDs and PINs only for the length of one unit's send.
 */
#include "FingerprintJobs.h"

#include "ZkErrors.h"
#include "ZkUnit.h"
#include "app/RunningFlag.h"
#include "app/Clock.h"
#include "app/Error.h"
#include "app/EventPump.h"
#include "app/MainScheduler.h"
#include "app/MessageLog.h"
#include "app/SitePaths.h"

#include <QScopeGuard>

namespace pendrel::zk {

namespace {

// Passed as the machine number in every unit call, and again as the third argument of
// EraseEnrolment.
constexpr int Machine = 1;
// Updated is the key under each unit's section in clocks.ini; ForceUpdate is the bio.ini section
// whose keys are clock IDs.
const QString Updated = QStringLiteral("Updated");
const QString ForceUpdate = QStringLiteral("Forceupdate");

} // namespace

FingerprintJobs::FingerprintJobs(db::DataModules& modules, ZkUnitLink& link, MessageLog& log, const SitePaths& paths,
                                 const Clock& clock, RunFlags& flags, EventPump& pump)
    : m_link(link), m_log(log), m_paths(paths), m_clock(clock), m_flags(flags), m_pump(pump),
      m_repository(modules)
{
}

// Reads Settings/A10 from the quintel ini, true when absent; the value feeds both the master's ID
// kind and every send plan.
bool FingerprintJobs::a10() const
{
    return m_paths.quintelIni().readBool(QStringLiteral("Settings"), QStringLiteral("A10"), true);
}

// Reads Settings/allowclockings, true when absent. When true, users read from the master are left
// on it; the flag is also passed to unitsInService.
bool FingerprintJobs::allowClockingsFromMaster() const
{
    return m_paths.quintelIni().readBool(QStringLiteral("Settings"), QStringLiteral("allowclockings"), true);
}

// Each error takes three log lines: the message, the current time and a blank separator.
void FingerprintJobs::logError(const QString& prefix, const QString& text)
{
    m_log.LogMessage(prefix + text);
    m_log.LogMessage(m_clock.now().toDateTimeText());
    m_log.LogMessage(QString());
}

// Runs job only while AccessRunning is clear; otherwise it logs skipped, adds the time when
// withTime is set, and returns without running the job. The RunningFlag lives until job returns or
// throws.
template <class F>
void FingerprintJobs::guarded(const QString& skipped, bool withTime, F&& job)
{
    if (m_flags.AccessRunning) {
        m_log.LogMessage(skipped);
        if (withTime)
            m_log.LogMessage(m_clock.now().toDateTimeText());
        return;
    }
    const RunningFlag running(m_flags.AccessRunning);
    job();
}

void FingerprintJobs::mnuCheckBioMasterClick()
{
    // Only the master read logs a time along with its skip message.
    guarded(QStringLiteral("Access Control already running"), true, [this] { ReadMasterUnit(); });
}

void FingerprintJobs::mnuUpdateClick()
{
    guarded(QStringLiteral("Access control running, skipped Update Finger Prints"), false,
            [this] { SendUpdatedFingerprints(); });
}

void FingerprintJobs::cmdUpdateAllClick()
{
    guarded(QStringLiteral("Access control running, skipped fix day"), false, [this] { SendAllFingerprints(); });
}

// ---- the master unit ----

void FingerprintJobs::ReadMasterUnit()
{
    // A repository error ends the read after it is logged. Having no master set is not an error
    // and is reported only in debug mode.
    std::optional<db::ZkUnitRow> master;
    try {
        master = m_repository.masterUnit();
    } catch (const Error& error) {
        logError(QStringLiteral("Read from master: "), error.message());
        return;
    }
    if (!master) {
        if (m_link.debugMode())
            m_log.LogMessage(QStringLiteral("No Master Unit set."));
        return;
    }
    if (m_link.debugMode())
        m_log.LogMessage(QStringLiteral("Master Unit:") + master->address + u':' + master->port);
    // The connection is held for the rest of the method; if the unit cannot be reached, the read
    // ends.
    ConnectedUnit connected(m_link, master->port, master->address);
    if (!connected)
        return;
    ZkUnit& unit = m_link.unit();
    // User IDs and then templates must both load before any user is walked; either failure is
    // described by its error code and ends the read.
    if (!unit.LoadUserIds(Machine)) {
        m_link.DescribeUnitError(unit.errorCode(), QStringLiteral("Read from master"));
        return;
    }
    if (!unit.LoadTemplates(Machine)) {
        m_link.DescribeUnitError(unit.errorCode(), QStringLiteral("Read templates from master"));
        return;
    }
    m_log.LogMessage(QStringLiteral("Read in templates"));
    // The ID kind comes from the master's type together with A10; allowclockings decides whether
    // users stay on the master.
    readMasterUsers(UsesIntegerIds(master->type, a10()), allowClockingsFromMaster());
}

void FingerprintJobs::readMasterUsers(bool integerIds, bool keepUsers)
{
    ZkUnit& unit = m_link.unit();
    for (;;) {
        QString id, name, password;
        int number = 0, privilege = 0;
        bool enabled = true;
        // NextUser and NextUserStr walk the loaded users until they report no more. Integer IDs
        // are turned into text so the rest of the loop handles both ID kinds the same way.
        if (integerIds ? !unit.NextUser(Machine, number, name, password, privilege, enabled)
                       : !unit.NextUserStr(Machine, id, name, password, privilege, enabled))
            break;
        if (integerIds)
            id = QString::number(number);
        bool complete = true;
        for (int finger = 0; finger <= 9; ++finger)
            complete = readMasterFinger(integerIds, id, finger) && complete;
        // A user is erased from the master only when all its fingers counted as complete and
        // keepUsers is false. Error code 1 counts as success here and elsewhere in this class.
        if (complete && !keepUsers) {
            if (integerIds)
                unit.EraseEnrolment(Machine, number, Machine, 12);
            else
                unit.EraseEnrolmentStr(Machine, id, 12);
            if (unit.errorCode() != 1)
                m_link.DescribeUnitError(unit.errorCode(), QStringLiteral("Erase from master ") + id);
        }
        // Lets pending events run between users so that a long read does not hold up the event
        // loop.
        m_pump.pumpEvents();
    }
}

bool FingerprintJobs::readMasterFinger(bool integerIds, const QString& id, int finger)
{
    ZkUnit& unit = m_link.unit();
    // Text-ID units return templates as text, which is stored as read. Integer-ID units return
    // bytes, which are cut to the reported length and turned into text before storing.
    if (!integerIds) {
        QString text;
        int length = 0;
        if (!unit.ReadTemplateStr(Machine, id, finger, text, length))
            return ReadFailureKeepsUserComplete(unit.errorCode());
        m_log.LogMessage(QStringLiteral("Adding fingerprint for employee ") + id);
        return StoreTemplate(finger, text, id);
    }
    QByteArray bytes;
    int length = 0; // the template's own length, whatever it is
    if (!unit.ReadTemplate(Machine, id.toInt(), finger, bytes, length)) {
        const int error = unit.errorCode();
        // A zero error code is not logged; whether the user still counts as complete is left to
        // ReadFailureKeepsUserComplete.
        if (error != 0) {
            m_log.LogMessage(QStringLiteral("Adding fingerprint for employee ") + id);
            m_log.LogMessage(QStringLiteral("Error=") + QString::number(error));
        }
        return ReadFailureKeepsUserComplete(error);
    }
    // A failed store makes the user incomplete, so readMasterUsers will not erase that user from
    // the master.
    if (!StoreTemplate(finger, TemplateText(bytes.left(length)), id)) {
        m_log.LogMessage(QStringLiteral("Unable to find employee no: ") + id);
        return false;
    }
    m_log.LogMessage(QStringLiteral("Adding fingerprint for employee ") + id);
    return true;
}

bool FingerprintJobs::StoreTemplate(int finger, const QString& text, const QString& bioId)
{
    try {
        const QString staffNo = m_repository.staffNoOfBioId(bioId);
        // staffNoOfBioId gives "0" for a bio ID with no employee; such a template is logged and
        // not stored.
        if (staffNo == u"0") {
            m_log.LogMessage(QStringLiteral("Unmatched fingerprint: ") + bioId);
            return false;
        }
        m_repository.storeTemplate(staffNo, bioId, finger, text, m_clock.now());
        return true;
    } catch (const Error& error) {
        logError(QStringLiteral("Add Bio Finger Print"), error.message());
        return false;
    }
}

// ---- sends to the units ----

DateTime FingerprintJobs::lastUpdate(const QString& unit) const
{
    // A unit that was never updated reads as day zero, so its first change-only send includes
    // every change.
    return m_paths.sharedIni(QStringLiteral("clocks.ini")).readDateTime(unit, Updated, DateTime::fromDays(0));
}

SendResult FingerprintJobs::SendFingerprintsToUnit(const QString& unit, const QString& port, bool full,
                                                   const QString& type, const QString& address)
{
    // The start time, not the end time, is recorded as the last update, so changes saved while the
    // send runs fall after it and are sent next time.
    const DateTime started = m_clock.now();
    // The bio ID and PIN cache exists only during this send; the scope guard clears it on every
    // return, including when an Error is thrown.
    m_keys.emplace();
    const auto forgetKeys = qScopeGuard([this] { m_keys.reset(); });
    ConnectedUnit connected(m_link, port, address);
    if (!connected)
        return SendResult::NotReached;
    try {
        // A full send clears the unit and sends every row; otherwise only changes are sent.
        // Updated is written only on Complete, so a stopped send keeps the old time and its
        // changes are tried again.
        if (!(full ? sendEverything(unit, type) : sendChanges(unit, type, address)))
            return SendResult::Stopped;
        m_paths.sharedIni(QStringLiteral("clocks.ini")).writeDateTime(unit, Updated, started);
        return SendResult::Complete;
    } catch (const Error& error) {
        // Errors thrown by the repository, or by a template that cannot be converted, end up here
        // and count as Stopped.
        logError(QStringLiteral("Check Bio Finger Print"), error.message());
        return SendResult::Stopped;
    }
}

bool FingerprintJobs::sendEverything(const QString& unit, const QString& type)
{
    ZkUnit& zk = m_link.unit();
    zk.EraseDataKind(Machine, 2);
    // Error code 1 means the clear succeeded.
    if (zk.errorCode() != 1) {
        // Sending over templates that could not be cleared would leave old ones on the unit.
        m_link.DescribeUnitError(zk.errorCode(), QStringLiteral("Clear templates of unit ") + unit);
        return false;
    }
    // The clock ID is trimmed and read as a number, so " 12 " gives 12 and a non-numeric ID gives
    // 0.
    const QList<db::FingerprintRow> rows = m_repository.rowsWithAccessOn(unit.trimmed().toInt());
    // SendFinger results are ignored here, so a full send is Complete whenever the clear worked,
    // even if some fingers failed.
    for (const db::FingerprintRow& row : rows)
        for (int finger = 0; finger <= 9; ++finger)
            if (!row.fingers[size_t(finger)].isEmpty())
                SendFinger(type, row.fingers[size_t(finger)], finger, IsAdministrator(row.admin), row.cardNumber,
                           row.staffNo);
    return true;
}

bool FingerprintJobs::sendChanges(const QString& unit, const QString& type, const QString& address)
{
    // Allows two minutes of overlap: a last update at 10:00 sends changes stamped 09:58 or later.
    const DateTime from = lastUpdate(unit).addMinutes(-2);
    const QList<db::FingerChange> changes = m_repository.changesSince(unit.trimmed().toInt(), from);
    m_log.LogMessage(QStringLiteral("Downloading Fingerprints for unit ") + address + QStringLiteral(" id: ") + unit);
    bool ok = true;
    for (const db::FingerChange& change : changes) {
        // After the first failed send, the remaining changes are skipped. Changes older than from,
        // or with a finger outside 0..9, are skipped as well. A staff number with no row is passed
        // over without affecting ok.
        if (!ok || change.updated < from || change.finger < 0 || change.finger > 9)
            continue;
        const std::optional<db::FingerprintRow> row = m_repository.row(change.staffNo);
        if (row)
            ok = SendFinger(type, row->fingers[size_t(change.finger)], change.finger, IsAdministrator(row->admin),
                            row->cardNumber, row->staffNo);
    }
    m_log.LogMessage(QStringLiteral("Finished Update"));
    if (ok)
        m_log.LogMessage(QStringLiteral("Unit last update time finished"));
    // false makes the send Stopped, so the update time does not move and the skipped changes come
    // round again.
    return ok;
}

QList<QPair<QString, SendResult>> FingerprintJobs::sendToUnits(bool allFull)
{
    QList<QPair<QString, SendResult>> results;
    try {
        // An Error from the ini or the repository ends the whole loop, and the results gathered so
        // far are still returned. Errors from a single unit's send are caught inside
        // SendFingerprintsToUnit.
        IniFile bio = m_paths.sharedIni(QStringLiteral("bio.ini"));
        const QList<db::ZkUnitRow> units = m_repository.unitsInService(allowClockingsFromMaster());
        for (const db::ZkUnitRow& row : units) {
            // Units with a blank clock ID are left out of the results entirely.
            if (row.clockId.trimmed().isEmpty())
                continue;
            // A Forceupdate entry in bio.ini turns a change-only run into a full send for that
            // unit; an all-units run neither reads nor clears the entry.
            const bool forced = !allFull && bio.readBool(ForceUpdate, row.clockId, false);
            const SendResult result =
                SendFingerprintsToUnit(row.clockId, row.port, allFull || forced, row.type, row.address);
            // A forced full send that did not finish is asked for again next time.
            if (forced && result == SendResult::Complete)
                bio.writeBool(ForceUpdate, row.clockId, false);
            results.append({row.clockId, result});
        }
    } catch (const Error& error) {
        m_log.LogMessage(QStringLiteral("Error: 1001: downloading fingerprints/ ") + error.message());
    }
    return results;
}

QList<QPair<QString, SendResult>> FingerprintJobs::SendUpdatedFingerprints()
{
    return sendToUnits(false);
}

QList<QPair<QString, SendResult>> FingerprintJobs::SendAllFingerprints()
{
    return sendToUnits(true);
}

// Always returns false so that callers can return the failure in a single step.
bool FingerprintJobs::updateFailed(const QString& staffNo, const QString& id, int finger, int error)
{
    m_log.LogMessage(QString::asprintf("Update Fail: User=%s,id=%s, FP=%d, Error=%d", qPrintable(staffNo),
                                       qPrintable(id), finger, error));
    return false;
}

bool FingerprintJobs::SendFinger(const QString& type, const QString& text, int finger, bool admin,
                                 const QString& card, const QString& staffNo)
{
    // During a send, each staff number's bio ID and PIN are fetched once and reused for that
    // person's other fingers. Outside a send m_keys is empty, so every call asks the repository.
    QPair<QString, QString> keys;
    if (m_keys && m_keys->contains(staffNo)) {
        keys = m_keys->value(staffNo);
    } else {
        keys = {m_repository.bioIdOf(staffNo), m_repository.pinOf(staffNo)};
        if (m_keys)
            m_keys->insert(staffNo, keys);
    }
    const auto& [bioId, pin] = keys;
    const FingerSendPlan plan = PlanFingerSend(type, a10(), bioId, !text.isEmpty(), finger);
    // Administrators get privilege 3 and everyone else gets 0.
    return sendFinger(plan, text, finger, admin ? 3 : 0, card, staffNo, pin);
}

bool FingerprintJobs::sendFinger(const FingerSendPlan& plan, const QString& text, int finger, int privilege,
                                 const QString& card, const QString& staffNo, const QString& pin)
{
    ZkUnit& unit = m_link.unit();
    const QString& id = plan.id;
    if (plan.badId) {
        // An integer-ID unit cannot hold an employee whose enrolment ID is no number.
        return updateFailed(staffNo, id, finger, error::Parameter);
    }
    const int number = id.toInt();
    // Case D writes only the user with its card. A blank card erases the whole enrolment and
    // returns false, which in sendChanges causes the rest of the changes to be skipped.
    if (plan.sendCase == FingerCase::D) {
        m_log.LogMessage(QStringLiteral("Updating User ") + staffNo);
        if (card.trimmed().isEmpty()) {
            m_log.LogMessage(QStringLiteral("Removing All details for User ") + staffNo);
            unit.EraseEnrolment(Machine, number, Machine, 12);
            return false;
        }
        bool numeric = false;
        const qulonglong cardNumber = card.trimmed().toULongLong(&numeric);
        // The card must parse as an unsigned number that fits in 32 bits: "4294967295" passes,
        // while "4294967296" or "12A" fails.
        if (!numeric || cardNumber > 0xFFFFFFFFull) // a card number no unit can hold
            return updateFailed(staffNo, id, finger, error::Parameter);
        unit.SetCardText(card);
        if (!unit.WriteUser(Machine, number, QString(), pin, privilege, true))
            return updateFailed(staffNo, id, finger, unit.errorCode());
        m_log.LogMessage(QString::asprintf("Employee Added with card number : User=%s,bioID=%s,card number=%s",
                                           qPrintable(staffNo), qPrintable(id), qPrintable(card)));
        return true;
    }
    bool userWritten = false;
    // Case A also sets the card number from id's numeric value. Cases A and B write the user by
    // text ID; every other case writes it by number.
    if (plan.sendCase == FingerCase::A) {
        unit.CardNumber(0, id.toLongLong());
        userWritten = unit.WriteUserStr(Machine, id, QString(), pin, privilege, true);
    } else if (plan.sendCase == FingerCase::B) {
        userWritten = unit.WriteUserStr(Machine, id, QString(), pin, privilege, true);
    } else {
        userWritten = unit.WriteUser(Machine, number, QString(), pin, privilege, true);
    }
    if (!userWritten)
        return updateFailed(staffNo, id, finger, unit.errorCode());
    // A removal writes the user and then erases its enrolment instead of writing a template;
    // finger 0 is logged as removing all fingers. The result of the erase is not checked.
    if (plan.removal) {
        m_log.LogMessage(finger != 0 ? QStringLiteral("Removing Fingerprint no ") + QString::number(finger)
                                     : QStringLiteral("Removing All Fingerprints for User ") + staffNo);
        if (plan.textIds)
            unit.EraseEnrolmentStr(Machine, id, plan.eraseBackup);
        else
            unit.EraseEnrolment(Machine, number, Machine, plan.eraseBackup);
        m_log.LogMessage(QString::asprintf("Fingers removed : User=%s,id=%s", qPrintable(staffNo), qPrintable(id)));
        return true;
    }
    bool written = false;
    if (plan.textIds) {
        written = unit.WriteTemplateStr(Machine, id, finger, 1, text);
    } else {
        // Text that cannot be converted throws, which ends the whole unit's send as Stopped rather
        // than only this finger.
        const Result<QByteArray> bytes = TemplateBytes(text);
        if (!bytes)
            throw Error(bytes.error());
        // The old template is erased first, and events are pumped before the new one is written.
        unit.EraseTemplate(Machine, number, finger);
        m_pump.pumpEvents();
        written = unit.WriteTemplate(Machine, number, finger, *bytes);
    }
    if (!written)
        return updateFailed(staffNo, id, finger, unit.errorCode());
    m_log.LogMessage(QString::asprintf("Update OK: User=%s,id=%s FP=%d", qPrintable(staffNo), qPrintable(id), finger));
    return true;
}

} // namespace pendrel::zk
