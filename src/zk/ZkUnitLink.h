#pragma once

#include "ZkUnit.h"

#include <QString>
#include <functional>

namespace pendrel {
class IniFile;
class MessageLog;
} // namespace pendrel

namespace pendrel::zk {

// The unit settings bio.ini may hold: [ZK] for every unit, [ZK <address>]
// for one unit (its keys win): CommKey, Transport (auto, tcp, udp), AttLog
// (auto, 8a, 8b), StrictChecksum (1, 0) and the waits in milliseconds
// ConnectTimeout, ReplyTimeout, PrepareTimeout, ChunkTimeout and
// ExchangeTimeout. A wait that is not a positive number keeps its default
// and is named in *problems.
UnitSettings unitSettingsFromIni(const IniFile& bioIni, const QString& address, QStringList* problems = nullptr);

// The connect and disconnect sequence every unit job uses, with its
// message-log lines, and the text of unit error numbers.
class ZkUnitLink {
public:
    ZkUnitLink(ZkUnit& unit, MessageLog& log, std::function<bool()> debugMode);

    ZkUnit& unit() { return m_unit; }
    bool debugMode() const { return m_debugMode && m_debugMode(); }

    bool ConnectUnit(const QString& port, const QString& address);
    void DisconnectUnit();
    void DescribeUnitError(int number, const QString& prefix);
    static QString unitErrorText(int number);
    // An error line of a unit operation: the line as it always read, then
    // the cause of the failure (time-out, bad checksum, refused, closed...).
    QString withCause(const QString& line) const;

private:
    ZkUnit& m_unit;
    MessageLog& m_log;
    std::function<bool()> m_debugMode;
};

// A connected unit for the length of a job: after a successful connect the
// disconnect sequence (refresh, enable, disconnect) runs exactly once when
// the job leaves, whichever way it leaves, so no unit stays locked.
class ConnectedUnit {
public:
    ConnectedUnit(ZkUnitLink& link, const QString& port, const QString& address);
    ~ConnectedUnit();
    ConnectedUnit(const ConnectedUnit&) = delete;
    ConnectedUnit& operator=(const ConnectedUnit&) = delete;
    explicit operator bool() const { return m_connected; }
    void disconnect();

private:
    ZkUnitLink& m_link;
    bool m_connected = false;
};

} // namespace pendrel::zk
