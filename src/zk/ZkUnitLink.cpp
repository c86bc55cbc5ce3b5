/*
 * Builds each unit's connection settings from bio.ini, and runs the connect and disconnect
 * sequence the unit jobs share, writing its lines to the message log. unitSettingsFromIni chooses
 * the section key by key, so one unit can override some keys and take the rest from [ZK].
 * ZkUnitLink sends the unit component's debug lines and message lines to the log. ConnectUnit
 * parses the port, opens the session and disables the unit. DisconnectUnit refreshes and
 * re-enables the unit, then closes the session. ConnectedUnit ties that disconnect to the end of a
 * job's scope.
 */
#include "ZkUnitLink.h"

#include "app/IniFile.h"
#include "app/MessageLog.h"

namespace pendrel::zk {

UnitSettings unitSettingsFromIni(const IniFile& bioIni, const QString& address, QStringList* problems)
{
    UnitSettings settings;
    // Each key is read from the unit's own section only when that section holds a non-blank value
    // for it; otherwise it comes from [ZK]. For example, a unit section with only CommKey still
    // takes Transport from [ZK].
    const QString own = QStringLiteral("ZK ") + address;
    auto section = [&](const QString& key) {
        return bioIni.readString(own, key).trimmed().isEmpty() ? QStringLiteral("ZK") : own;
    };
    auto value = [&](const QString& key) { return bioIni.readString(section(key), key).trimmed(); };
    // Each wait key is paired with the field it sets, and a field keeps its SessionSettings
    // default unless a valid value replaces it.
    const std::pair<const char*, int*> waits[] = {
        {"ConnectTimeout", &settings.session.connectTimeoutMs},
        {"ReplyTimeout", &settings.session.replyTimeoutMs},
        {"PrepareTimeout", &settings.session.prepareTimeoutMs},
        {"ChunkTimeout", &settings.session.chunkTimeoutMs},
        {"ExchangeTimeout", &settings.session.exchangeTimeoutMs},
    };
    for (const auto& [name, ms] : waits) {
        const QString key = QString::fromLatin1(name);
        const QString text = value(key);
        if (text.isEmpty())
            continue;
        bool ok = false;
        const int read = text.toInt(&ok);
        // Zero, negative or non-numeric text keeps the default. The problem line names the section
        // the text came from and the default still in the field, e.g. "[ZK] ReplyTimeout=abc is
        // not a number of milliseconds; <default> is used".
        if (ok && read > 0)
            *ms = read;
        else if (problems)
            problems->append(QStringLiteral("bio.ini [%1] %2=%3 is not a number of milliseconds; %4 is used")
                                 .arg(section(key), key, text)
                                 .arg(*ms));
    }
    bool ok = false;
    // Only a non-zero number that parses as unsigned replaces the session's key; blank or
    // non-numeric text leaves it as it was.
    const quint32 key = value(QStringLiteral("CommKey")).toUInt(&ok);
    if (ok && key != 0)
        settings.session.commKey = key;
    // Transport and AttLog are compared in lower case, so "TCP" and "8A" work; any other text,
    // "auto" included, leaves the default.
    const QString transport = value(QStringLiteral("Transport")).toLower();
    if (transport == u"tcp")
        settings.session.transport = TransportSetting::Tcp;
    else if (transport == u"udp")
        settings.session.transport = TransportSetting::Udp;
    const QString layout = value(QStringLiteral("AttLog")).toLower();
    if (layout == u"8a")
        settings.attendanceLayout = EightByteLayout::A;
    else if (layout == u"8b")
        settings.attendanceLayout = EightByteLayout::B;
    // Only the exact text "0" turns strict checksums off; a missing or blank key leaves them on.
    settings.session.strictChecksum = value(QStringLiteral("StrictChecksum")) != u"0";
    return settings;
}

ZkUnitLink::ZkUnitLink(ZkUnit& unit, MessageLog& log, std::function<bool()> debugMode)
    : m_unit(unit), m_log(log), m_debugMode(std::move(debugMode))
{
    // debugMode() is asked on every line, so switching debug mode takes effect at once. The
    // lambdas capture this, so the link must outlive the unit's use of these callbacks.
    m_unit.debugLine = [this](const QString& line) {
        if (this->debugMode())
            m_log.LogMessage(line);
    };
    m_unit.messageLine = [this](const QString& line) { m_log.LogMessage(line); };
}

bool ZkUnitLink::ConnectUnit(const QString& port, const QString& address)
{
    // Once the server is shutting down, the unit jobs still to come in the
    // same tick connect to nothing: the job that was talking to a unit
    // has logged the interruption, and a line per later job would only say
    // the same.
    if (m_unit.stopping()) {
        if (debugMode())
            m_log.LogMessage(QStringLiteral("Not connecting to ") + address + QStringLiteral(":") + port
                             + QStringLiteral(": the server is shutting down"));
        return false;
    }
    if (debugMode())
        m_log.LogMessage(QStringLiteral("Attempting to connect to ") + address + QStringLiteral(":") + port);
    // Writes the "Error: ... .Unable to connect" line and yields false, so each early exit below
    // is a single return.
    auto refuse = [&](const QString& error) {
        m_log.LogMessage(QStringLiteral("Error: ") + error + QStringLiteral(".Unable to connect to Address:") + address
                         + QStringLiteral(":") + port);
        return false;
    };
    bool numeric = false;
    // The port text is trimmed and parsed before any network call, so "" or "40x" is refused
    // without touching the unit.
    const int portNumber = port.trimmed().toInt(&numeric);
    if (!numeric)
        return refuse(QStringLiteral("'%1' is not a valid integer value").arg(port));
    bool connected = false;
    try {
        // An exception thrown while connecting is turned into the same refusal line rather than
        // leaving the job.
        connected = m_unit.NetConnect(address, portNumber);
    } catch (const std::exception& error) {
        return refuse(QString::fromLocal8Bit(error.what()));
    }
    if (debugMode())
        m_log.LogMessage(QStringLiteral("Connected"));
    if (!connected) {
        int error = 0;
        // The error number is that of the last failure; withCause appends its cause when the unit
        // component knows one.
        m_unit.GetErrorCode(error);
        m_log.LogMessage(withCause(QStringLiteral("! ConnectDevice ErrorNo.=%1, ip= %2").arg(error).arg(address)));
        return false;
    }
    // The unit is disabled (machine 1) for the rest of the job; DisconnectUnit enables it again.
    m_unit.EnableUnit(1, false);
    m_log.LogMessage(QStringLiteral("Connected Unit ") + address);
    return true;
}

void ZkUnitLink::DisconnectUnit()
{
    m_log.LogMessage(QStringLiteral("Disconnected Unit."));
    // Refresh and enable are sent while the session is still open, so they come before
    // NetDisconnect.
    m_unit.RefreshUnit(1);
    m_unit.EnableUnit(1, true);
    m_unit.NetDisconnect();
}

QString ZkUnitLink::unitErrorText(int number)
{
    // Unknown numbers give an empty text, so DescribeUnitError then writes only the prefix and the
    // number. Each text carries its own leading space.
    switch (number) {
    case 0: return QStringLiteral(" Data not found or data repeated");
    case 1: return QStringLiteral(" Operation is correct");
    case 4: return QStringLiteral(" Parameter is incorrect ");
    case 101: return QStringLiteral(" Error in allocating buffer   ");
    case -100: return QStringLiteral(" Operation failed or data not exist");
    case -10: return QStringLiteral(" Transmitted data length is incorrect");
    case -5: return QStringLiteral(" Data already exists");
    case -4: return QStringLiteral(" Space is not enough ");
    case -3: return QStringLiteral(" Error size ");
    case -2: return QStringLiteral(" Error in file read/write ");
    case -1: return QStringLiteral(" SDK is not initialized and needs to be reconnected");
    default: return {};
    }
}

QString ZkUnitLink::withCause(const QString& line) const
{
    const QString cause = m_unit.failureText();
    // With a known cause, "! ConnectDevice ErrorNo.=..." becomes "! ConnectDevice ErrorNo.=...
    // (time-out: ...)"; otherwise the line is returned unchanged.
    return cause.isEmpty() ? line : line + QStringLiteral(" (") + cause + u')';
}

void ZkUnitLink::DescribeUnitError(int number, const QString& prefix)
{
    m_log.LogMessage(prefix + QStringLiteral(". ") + QString::number(number) + unitErrorText(number));
}

ConnectedUnit::ConnectedUnit(ZkUnitLink& link, const QString& port, const QString& address) : m_link(link)
{
    // Only a successful connect sets m_connected, so a failed one never runs the disconnect
    // sequence.
    m_connected = m_link.ConnectUnit(port, address);
}

ConnectedUnit::~ConnectedUnit()
{
    disconnect();
}

void ConnectedUnit::disconnect()
{
    if (!m_connected)
        return;
    // Cleared before disconnecting, so an explicit disconnect() followed by the destructor runs
    // the sequence once.
    m_connected = false;
    m_link.DisconnectUnit();
}

} // namespace pendrel::zk
