#include "ZkUnitRegistry.h"

#include "app/Clock.h"
#include "app/Error.h"
#include "app/MainScheduler.h"
#include "app/MessageLog.h"
#include "app/Operator.h"
#include "db/ActionItems.h"

namespace pendrel::zk {

QList<UnitListRow> MergeUnitList(const QList<db::ZkUnitRow>& indianUnits, const QList<db::ZkUnitRow>& bioUnits)
{
    QList<UnitListRow> rows;
    for (const db::ZkUnitRow& u : indianUnits)
        rows.append({u.clockId, u.address, u.port, QStringLiteral("Yes"), QStringLiteral("A10")});
    for (const db::ZkUnitRow& u : bioUnits)
        rows.append({u.clockId, u.address, u.port, u.online, u.type.isEmpty() ? QStringLiteral("A12") : u.type});
    return rows;
}

bool isUnitNumber(const QString& unitNo)
{
    bool ok = false;
    unitNo.trimmed().toInt(&ok);
    return ok;
}

bool isInService(const QString& online)
{
    const QString state = online.trimmed().toUpper();
    return state == u"YES" || state == u"MASTER";
}

bool takesTypedClock(const QString& type)
{
    const QString upper = type.toUpper();
    return upper == u"A12" || upper == u"A300" || type == u"A14";
}

ZkUnitRegistry::ZkUnitRegistry(db::DataModules& modules, ZkUnitLink& link, MessageLog& log,
                               Operator& operatorInterface, const Clock& clock, RunFlags& flags)
    : m_modules(modules), m_link(link), m_log(log), m_operator(operatorInterface), m_clock(clock), m_flags(flags)
{
}

const QList<UnitListRow>& ZkUnitRegistry::LoadUnitList()
{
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
    const DateTime now = m_clock.now();
    m_log.LogMessage(text);
    m_log.LogMessage(now.toDateTimeText());
    m_log.LogMessage(QStringLiteral("Error in %1,%2").arg(step).arg(number));
    m_log.LogMessage(QString());
    db::AddActionItem(m_modules, QStringLiteral("No"), text + QStringLiteral(" at ") + now.toDateTimeMinutesText(),
                      number);
}

void ZkUnitRegistry::cmdAddFPClick(const QString& address, const QString& port)
{
    try {
        db::AddIndianUnit(m_modules, address.trimmed(), port.trimmed());
    } catch (const Error& error) {
        logError(error.message(), QStringLiteral("addfpclock"), 1005);
    }
    LoadUnitList();
}

void ZkUnitRegistry::cmdEditFPClick(const QString& selectedUnitNo, const QString& address, const QString& port)
{
    if (!isUnitNumber(selectedUnitNo))
        return;
    try {
        // A unit of BioUnits is not in IndianUnits and stays as it is.
        db::UpdateIndianUnit(m_modules, selectedUnitNo.trimmed().toInt(), address.trimmed(), port.trimmed());
    } catch (const Error& error) {
        m_log.LogMessage(error.message());
    }
    LoadUnitList();
}

void ZkUnitRegistry::cmdDeleteFPClick(const QString& selectedUnitNo)
{
    if (isUnitNumber(selectedUnitNo)
        && m_operator.askYesNo(QStringLiteral("Tolvex"), QStringLiteral("Are you sure you wish to delete this Clock"),
                               false)) {
        try {
            db::DeleteIndianUnit(m_modules, selectedUnitNo.trimmed().toInt());
        } catch (const Error& error) {
            m_log.LogMessage(error.message());
        }
    }
    LoadUnitList();
}

void ZkUnitRegistry::setClock(const UnitListRow& row, const std::function<bool()>& set)
{
    m_log.LogMessage(QStringLiteral("setting time for ") + row.unitNo);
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
    if (m_flags.AccessRunning) {
        m_log.LogMessage(QStringLiteral("Access control running, skipped fix day"));
        return;
    }
    m_flags.AccessRunning = true;
    struct Clear {
        bool& flag;
        ~Clear() { flag = false; }
    } clear{m_flags.AccessRunning};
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
            if (row.address.isEmpty() || row.online.trimmed().toUpper() != u"YES")
                continue;
            try {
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

void ZkUnitRegistry::mnuTestCardClick()
{
    ConnectedUnit connected(m_link, testUnitPort, testUnitAddress);
    if (!connected)
        return;
    ZkUnit& unit = m_link.unit();
    unit.SetCardText(QString::fromLatin1(TestCardNumber));
    unit.WriteUser(1, TestCardUserId, QString(), QString::fromLatin1(TestCardPassword), 3, true);
}

} // namespace pendrel::zk
