/*
 * Keeps the list of clock units and the operator commands that act on them. The list merges
 * IndianUnits rows, which can be added, edited and deleted here, with BioUnits rows, which are
 * only listed. Every button handler calls a Result-returning operation, logs a failure and then
 * reloads m_units. The clock-setting loops connect to each in-service unit through ConnectedUnit,
 * set its time, read it back and stop once the server is shutting down. Jobs that must not overlap
 * access control run under the AccessRunning flag.
 */
#include "ZkUnitRegistry.h"

#include "app/RunningFlag.h"
#include "app/Clock.h"
#include "app/Error.h"
#include "app/MainScheduler.h"
#include "app/MessageLog.h"
#include "app/Operator.h"
#include "db/ActionItems.h"

#include <algorithm>

namespace pendrel::zk {

// IndianUnits rows come first and are always shown online "Yes" with type "A10". BioUnits rows
// keep their own online state and take type "A12" when none is stored.
QList<UnitListRow> MergeUnitList(const QList<db::ZkUnitRow>& indianUnits, const QList<db::ZkUnitRow>& bioUnits)
{
    QList<UnitListRow> rows;
    for (const db::ZkUnitRow& u : indianUnits)
        rows.append({u.clockId, u.address, u.port, QStringLiteral("Yes"), QStringLiteral("A10")});
    for (const db::ZkUnitRow& u : bioUnits)
        rows.append({u.clockId, u.address, u.port, u.online, u.type.isEmpty() ? QStringLiteral("A12") : u.type});
    return rows;
}

// Any text that parses as an integer after trimming counts; rows with a blank or non-numeric unit
// number are skipped by every loop here.
bool isUnitNumber(const QString& unitNo)
{
    bool ok = false;
    unitNo.trimmed().toInt(&ok);
    return ok;
}

// Case-insensitive, so "yes", "Yes" and "master" all count as in service.
bool isInService(const QString& online)
{
    const QString state = online.trimmed().toUpper();
    return state == u"YES" || state == u"MASTER";
}

bool takesTypedClock(const QString& type)
{
    const QString upper = type.toUpper();
    // A12 and A300 match in any letter case, A14 only as written; only these units receive
    // SetDeviceClock in SetTimeOnTypedUnits.
    return upper == u"A12" || upper == u"A300" || type == u"A14";
}

ZkUnitRegistry::ZkUnitRegistry(db::DataModules& modules, ZkUnitLink& link, MessageLog& log,
                               Operator& operatorInterface, const Clock& clock, RunFlags& flags)
    : m_modules(modules), m_link(link), m_log(log), m_operator(operatorInterface), m_clock(clock), m_flags(flags)
{
}

const QList<UnitListRow>& ZkUnitRegistry::LoadUnitList()
{
    // Cleared first, so if the read throws, the returned list is empty and the error is in the
    // log.
    m_units.clear();
    try {
        m_units = MergeUnitList(db::ReadIndianUnits(m_modules), db::ReadBioUnits(m_modules));
    } catch (const Error& error) {
        m_log.LogMessage(error.message());
    }
    return m_units;
}

void ZkUnitRegistry::logError(const QString& text, const QString& step, int number)
{
    // One timestamp serves both the log block and the action item, so the two agree. The block is
    // four lines: the text, the time, "Error in step,number" and a blank line.
    const DateTime now = m_clock.now();
    m_log.LogMessage(text);
    m_log.LogMessage(now.toDateTimeText());
    m_log.LogMessage(QStringLiteral("Error in %1,%2").arg(step).arg(number));
    m_log.LogMessage(QString());
    db::AddActionItem(m_modules, QStringLiteral("No"), text + QStringLiteral(" at ") + now.toDateTimeMinutesText(),
                      number);
}

std::optional<QString> CheckUnitAddress(const QString& address)
{
    // Needs exactly four dot-separated parts, each one to three digits and at most 255. Three
    // parts, a part of 256, or a part with a sign or a letter all fail.
    const QString text = address.trimmed();
    const QStringList parts = text.split(u'.');
    // good starts with the part count, but the loop still checks every part; any bad part turns it
    // false.
    bool good = parts.size() == 4;
    for (const QString& part : parts) {
        bool numeric = false;
        const int value = part.toInt(&numeric);
        const bool digits = !part.isEmpty() && part.size() <= 3
            && std::all_of(part.begin(), part.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
        good = good && digits && numeric && value <= 255;
    }
    if (!good)
        return QStringLiteral("IP address \"%1\" is not an IPv4 address (four numbers 0-255 joined by dots)").arg(text);
    return std::nullopt;
}

std::optional<QString> CheckUnitPort(const QString& port)
{
    const QString text = port.trimmed();
    // Limiting to five digits keeps toInt from overflowing. "0" and "70000" then fail the range,
    // and "+80" fails the digit test.
    const bool digits = !text.isEmpty() && text.size() <= 5
        && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    const int value = digits ? text.toInt() : 0;
    if (!digits || value < 1 || value > 65535)
        return QStringLiteral("port \"%1\" is not a port number (1-65535)").arg(text);
    return std::nullopt;
}

std::optional<QString> ZkUnitRegistry::checkNumberFree(int number)
{
    // Both tables are searched by clockId.toInt(); a non-numeric clockId reads as 0 and so never
    // matches a positive number.
    if (number < 1)
        return QStringLiteral("unit number %1 is not a positive number").arg(number);
    for (const db::ZkUnitRow& u : db::ReadIndianUnits(m_modules))
        if (u.clockId.toInt() == number)
            return QStringLiteral("unit number %1 is taken by the unit at %2").arg(number).arg(u.address);
    for (const db::ZkUnitRow& u : db::ReadBioUnits(m_modules))
        if (u.clockId.toInt() == number)
            return QStringLiteral("unit number %1 is taken by the unit at %2 (BioUnits)").arg(number).arg(u.address);
    return std::nullopt;
}

// Only units added here can be changed here.
std::optional<QString> ZkUnitRegistry::checkEditable(int number)
{
    // IndianUnits is searched first, so a number present there is editable even if BioUnits also
    // holds it.
    for (const db::ZkUnitRow& u : db::ReadIndianUnits(m_modules))
        if (u.clockId.toInt() == number)
            return std::nullopt;
    for (const db::ZkUnitRow& u : db::ReadBioUnits(m_modules))
        if (u.clockId.toInt() == number)
            return QStringLiteral("unit number %1 is a BioUnits unit, entered outside Pendrel; it is not changed here")
                .arg(number);
    return QStringLiteral("there is no unit number %1").arg(number);
}

Result<int> ZkUnitRegistry::AddUnit(const QString& address, const QString& port, std::optional<int> number)
{
    if (auto bad = CheckUnitAddress(address))
        return Result<int>::failure(*bad);
    if (auto bad = CheckUnitPort(port))
        return Result<int>::failure(*bad);
    try {
        // Address and port are checked before any database access. The number is checked only when
        // the caller gives one, and database Errors become failure results.
        if (number)
            if (auto taken = checkNumberFree(*number))
                return Result<int>::failure(*taken);
        return db::AddIndianUnit(m_modules, address.trimmed(), port.trimmed(), number);
    } catch (const Error& error) {
        return Result<int>::failure(error.message());
    }
}

Result<int> ZkUnitRegistry::EditUnit(int number, const std::optional<QString>& address,
                                     const std::optional<QString>& port)
{
    if (address)
        if (auto bad = CheckUnitAddress(*address))
            return Result<int>::failure(*bad);
    if (port)
        if (auto bad = CheckUnitPort(*port))
            return Result<int>::failure(*bad);
    try {
        if (auto refused = checkEditable(number))
            return Result<int>::failure(*refused);
        // checkEditable has just found the row in IndianUnits. current supplies the stored address
        // or port for any field the caller did not give, and new values are trimmed.
        db::ZkUnitRow current;
        for (const db::ZkUnitRow& u : db::ReadIndianUnits(m_modules))
            if (u.clockId.toInt() == number)
                current = u;
        db::UpdateIndianUnit(m_modules, number, address ? address->trimmed() : current.address,
                             port ? port->trimmed() : current.port);
        return number;
    } catch (const Error& error) {
        return Result<int>::failure(error.message());
    }
}

Result<int> ZkUnitRegistry::DeleteUnit(int number)
{
    try {
        if (auto refused = checkEditable(number))
            return Result<int>::failure(*refused);
        // Only a Yes answer deletes; a No gives a failure that quotes the question, and nothing is
        // removed.
        if (!m_operator.askYesNo(QStringLiteral("Tolvex"), QStringLiteral("Are you sure you wish to delete this Clock"),
                                 false))
            return Result<int>::failure(QStringLiteral("unit number %1 was not deleted: the question "
                                                       "\"Are you sure you wish to delete this Clock\" was answered No")
                                            .arg(number));
        db::DeleteIndianUnit(m_modules, number);
        return number;
    } catch (const Error& error) {
        return Result<int>::failure(error.message());
    }
}

void ZkUnitRegistry::cmdAddFPClick(const QString& address, const QString& port)
{
    const Result<int> added = AddUnit(address, port);
    // A failed add writes the log block and an action item numbered 1005; the list is reloaded
    // whether or not the add succeeded.
    if (!added)
        logError(added.error(), QStringLiteral("addfpclock"), 1005);
    LoadUnitList();
}

void ZkUnitRegistry::cmdEditFPClick(const QString& selectedUnitNo, const QString& address, const QString& port)
{
    // A non-numeric selection returns without reloading, unlike delete, which always reloads.
    if (!isUnitNumber(selectedUnitNo))
        return;
    // A unit of BioUnits is not in IndianUnits and stays as it is.
    const Result<int> edited = EditUnit(selectedUnitNo.trimmed().toInt(), address, port);
    if (!edited)
        m_log.LogMessage(edited.error());
    LoadUnitList();
}

void ZkUnitRegistry::cmdDeleteFPClick(const QString& selectedUnitNo)
{
    if (isUnitNumber(selectedUnitNo)) {
        const Result<int> deleted = DeleteUnit(selectedUnitNo.trimmed().toInt());
        if (!deleted)
            m_log.LogMessage(deleted.error());
    }
    LoadUnitList();
}

void ZkUnitRegistry::setClock(const UnitListRow& row, const std::function<bool()>& set)
{
    m_log.LogMessage(QStringLiteral("setting time for ") + row.unitNo);
    // ConnectedUnit runs the disconnect sequence whichever branch returns. set chooses the clock
    // command, and a successful set is followed by a read-back, so the log shows the time the unit
    // actually holds.
    ConnectedUnit connected(m_link, row.port, row.address);
    if (!connected)
        return;
    ZkUnit& unit = m_link.unit();
    int error = 0;
    if (set()) {
        m_log.LogMessage(QStringLiteral("SetDeviceTime OK. "));
        int y, mo, d, h, mi, s;
        if (unit.GetDeviceTime(1, y, mo, d, h, mi, s)) {
            m_log.LogMessage(
                QStringLiteral("DeviceTime=%1-%2-%3 %4:%5:%6").arg(y).arg(mo).arg(d).arg(h).arg(mi).arg(s));
        } else {
            unit.GetErrorCode(error);
            m_log.LogMessage(m_link.withCause(QStringLiteral("! GetDeviceTime ErrorNo.=%1").arg(error)));
        }
    } else {
        unit.GetErrorCode(error);
        m_log.LogMessage(m_link.withCause(QStringLiteral("! SetDeviceTime ErrorNo.=%1").arg(error)));
    }
}

bool ZkUnitRegistry::stoppedForShutDown()
{
    // Asked before each unit, so once shut-down starts the remaining units are skipped with one
    // log line.
    if (!m_link.unit().stopping())
        return false;
    m_log.LogMessage(QStringLiteral("Unit clocks not set: the server is shutting down"));
    return true;
}

void ZkUnitRegistry::cmdSynchFpClick()
{
    LoadUnitList();
    const QList<UnitListRow> units = m_units;
    for (const UnitListRow& row : units) {
        if (!isUnitNumber(row.unitNo) || !isInService(row.online))
            continue;
        if (stoppedForShutDown())
            break;
        setClock(row, [this] { return m_link.unit().SetDeviceTime(1); });
    }
}

void ZkUnitRegistry::SetTimeOnTypedUnits()
{
    LoadUnitList();
    // The time is decoded once before the loop, so every typed unit is given the same moment.
    const DateTime::Parts now = m_clock.now().decode();
    const QList<UnitListRow> units = m_units;
    for (const UnitListRow& row : units) {
        if (!isUnitNumber(row.unitNo) || !isInService(row.online) || !takesTypedClock(row.type))
            continue;
        if (stoppedForShutDown())
            break;
        setClock(row, [this, now] {
            return m_link.unit().SetDeviceClock(1, now.year, now.month, now.day, now.hour, now.minute, now.second);
        });
    }
}

template <class F>
void ZkUnitRegistry::guardedByAccessFlag(F&& job)
{
    // If access control already holds the flag, the job is skipped with a log line. Otherwise
    // running is built on the flag and lives until job returns.
    if (m_flags.AccessRunning) {
        m_log.LogMessage(QStringLiteral("Access control running, skipped fix day"));
        return;
    }
    const RunningFlag running(m_flags.AccessRunning);
    job();
}

void ZkUnitRegistry::mnuSynchClick()
{
    guardedByAccessFlag([this] { SetTimeOnTypedUnits(); });
}

void ZkUnitRegistry::mnuPowerOnClick()
{
    guardedByAccessFlag([this] {
        LoadUnitList();
        const QList<UnitListRow> units = m_units;
        for (const UnitListRow& row : units) {
            // Only rows with an address and online exactly "YES" are tried; "MASTER" rows, which
            // isInService accepts, are left out here.
            if (row.address.isEmpty() || row.online.trimmed().toUpper() != u"YES")
                continue;
            try {
                // A unit that cannot be connected gets PowerOnAll and then the disconnect
                // sequence; a unit that connects is only disconnected.
                if (!m_link.ConnectUnit(row.port, row.address)) {
                    m_link.unit().PowerOnAll();
                    m_link.DisconnectUnit();
                } else {
                    m_link.DisconnectUnit(); // a unit that answers needs no waking; it is not left locked
                }
            } catch (const std::exception& error) {
                m_log.LogMessage(QStringLiteral("Error in powerup fp unit ") + row.address + QStringLiteral(" ")
                                 + QString::fromLocal8Bit(error.what()));
            }
        }
    });
}

void ZkUnitRegistry::setTestUnit(const QString& addressAndPort)
{
    const QString text = addressAndPort.trimmed();
    if (text.isEmpty())
        return;
    // The split is at the last colon: "host:9" gives address "host" and port "9". Text without a
    // colon, or with one only at the start, becomes the address and leaves testUnitPort unchanged.
    const qsizetype colon = text.lastIndexOf(u':');
    testUnitAddress = colon > 0 ? text.left(colon) : text;
    if (colon > 0)
        testUnitPort = text.mid(colon + 1);
}

void ZkUnitRegistry::mnuTestCardClick()
{
    (void)TestCard();
}

CardTestOutcome ZkUnitRegistry::TestCard()
{
    CardTestOutcome outcome;
    ConnectedUnit connected(m_link, testUnitPort, testUnitAddress);
    ZkUnit& unit = m_link.unit();
    // A failed connect returns connected false with the unit's error number; written stays at its
    // default.
    if (!connected) {
        unit.GetErrorCode(outcome.error);
        return outcome;
    }
    outcome.connected = true;
    // The card text is handed to the unit component before the user write it goes with.
    unit.SetCardText(QString::fromLatin1(TestCardNumber));
    // Writes the test user with an empty name, privilege 3 and enabled. On failure the error
    // number goes into the outcome, and the unit is still disconnected when connected leaves
    // scope.
    outcome.written = unit.WriteUser(1, TestCardUserId, QString(), QString::fromLatin1(TestCardPassword), 3, true);
    if (!outcome.written)
        unit.GetErrorCode(outcome.error);
    return outcome;
}

} // namespace pendrel::zk
