#pragma once

#include "AnvizLink.h"
#include "AnvizReplies.h"
#include "app/ListModel.h"
#include "db/AnvizTables.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace pendrel {
class Clock;
class EventPump;
class MessageLog;
class Operator;
class Progress;
class SitePaths;
namespace db {
class AnvizUnitRepository;
class DataModules;
} // namespace db
} // namespace pendrel

namespace pendrel::anviz {

// The number of a new unit from the highest one stored (0: none): numbers
// start at 20001 and stay clear of the other controllers' numbers.
int NextAnvizUnitNumber(int highestClockId);

// An IPv4 address as an operator types it: exactly three dots, digits
// otherwise, 1-3 digits in each part, none above 255, no leading "0" in the
// first part and no "0" before other digits in the later ones.
bool ValidIpText(const QString& text);

// The "Units" grid's columns: "Unit ID Num", "IP Address", "Port", "Name", "Online".
QList<ListModel::Column> UnitGridColumns();
QStringList UnitGridRow(const db::AnvizUnitRow& unit);

// What the "Add Unit" and "Edit Unit" dialogs hold.
struct UnitSettings {
    QString address;
    QString port = QStringLiteral("5010");
    QString name;
};

// What the "Set IP Address" dialog holds: a box left unticked is empty.
struct NetworkSettings {
    QString newAddress;
    std::optional<QString> subnetMask;
    std::optional<QString> gateway;
    std::optional<QString> macAddress;
};
// The dialog's refusal ("Invalid IP Address", "Invalid Subnet Mask",
// "Invalid Gateway"), or nothing when the values may be sent.
std::optional<QString> CheckNetworkSettings(const NetworkSettings& settings);

// The values the unit accepts: password 1-9999, match level 0-2 ("0 -
// Normal", "1 - Good", "2 - Exact Match"), lock open time 1-10 seconds.
// The refusal's text, or nothing.
std::optional<QString> CheckPassword(int number);
std::optional<QString> CheckMatchLevel(int level);
std::optional<QString> CheckLockDuration(int seconds);

// How an operation on a unit ended.
enum class UnitOutcome {
    Done,
    Failed,        // an exchange failed: its failure line is in the message log
    NotConnected,  // the unit did not connect: nothing was sent
    Refused,       // a value out of range or an unknown unit: nothing was sent
    Cancelled,     // the operator said No
};

// The Anviz units: the unit list (AnvizUnits), its grid, and the operations
// that change a unit's settings over the text protocol. One link per
// operation; every failure line goes to the message log, the list's changes
// also to FP.log in the shared data folder.
class AnvizUnitManager {
public:
    AnvizUnitManager(db::DataModules& modules, const SitePaths& paths, const Clock& clock, EventPump& pump,
                     MessageLog& messages, Operator& operatorInterface, LinkTimings timings = {},
                     quint16 port = UnitPort);
    ~AnvizUnitManager();
    AnvizUnitManager(const AnvizUnitManager&) = delete;
    AnvizUnitManager& operator=(const AnvizUnitManager&) = delete;

    // Where the longer operations (initialise) show their steps; none: not shown.
    Progress* progress = nullptr;
    // Set by a server that is shutting down: the links' waits end at once.
    std::function<bool()> stopRequested;

    // The "Units" grid, rebuilt from the table in table order (the tables
    // are created first when missing). Throws Error.
    void LoadAnvizUnits();
    ListModel& units() { return m_units; }
    const QList<db::AnvizUnitRow>& unitRows() const { return m_rows; }
    std::optional<db::AnvizUnitRow> unit(int clockId) const;
    // The next unit number from the table. Throws Error.
    int NextAnvizUnitNumber();

    // "Add": the unit is stored out of service, then put in real-time mode;
    // when it accepts it goes in service and its sleep is switched off. The
    // new unit's number. Throws Error.
    int AddUnit(const UnitSettings& settings);
    // "Edit": address, port and name. Refused for an unknown unit. Throws Error.
    UnitOutcome EditUnit(int clockId, const UnitSettings& settings);
    // "Delete", after the operator's Yes. Throws Error.
    UnitOutcome DeleteUnit(int clockId);
    // "Change Network Settings": gateway, MAC address and subnet mask as
    // ticked, then the new address when it differs. Throws Error.
    UnitOutcome ChangeNetworkSettings(int clockId, const NetworkSettings& settings);
    // "Set Online" / "Set Offline": in service <-> out of service; the
    // unit's new Online text. Throws Error.
    std::optional<QString> ToggleOnline(int clockId);
    // "Set as Master": the unit becomes the one master. Throws Error.
    UnitOutcome SetAsMaster(int clockId);

    // The unit's date and time from one reading of the clock.
    UnitOutcome SetUnitClock(const QString& address);
    // Puts the unit in real-time mode: true when it accepted.
    bool RealTimeMode(const QString& address);
    UnitOutcome SleepOff(const QString& address);
    UnitOutcome SetPassword(const QString& address, int number);
    UnitOutcome SetMatchLevel(const QString& address, int level);
    UnitOutcome SetLockDuration(const QString& address, int seconds);
    // "Initialise Unit", after the operator's Yes: sleep off, password 2857,
    // lock delay 1, attendance and employees removed (a failure stops the
    // sequence), then real-time mode and the clock whatever they give.
    UnitOutcome InitialiseUnit(const QString& address);
    // "Get Unit Info": the report's lines in order; nothing when the unit
    // did not connect.
    std::optional<QStringList> UnitInformation(const QString& address);

    // FP.log: section = now "dd/mm/yyyy hh:nn:ss", key "Message" + n.
    void WriteFpLog(const QString& text, int n);

    // The database side (a test's, to make it fail).
    void setRepository(std::unique_ptr<db::AnvizUnitRepository> repository);

private:
    void ensureTables();
    std::unique_ptr<UnitLink> openLink(const QString& address);
    bool exchange(UnitLink& link, const Command& command, std::optional<Failure> failure);
    UnitOutcome singleExchange(const QString& address, const Command& command, Failure failure);
    UnitOutcome setClockOn(UnitLink& link);
    bool realTimeModeOn(UnitLink& link);
    void refreshRow(int clockId);

    db::DataModules& m_modules;
    const SitePaths& m_paths;
    const Clock& m_clock;
    EventPump& m_pump;
    MessageLog& m_messages;
    Operator& m_operator;
    LinkTimings m_timings;
    quint16 m_port;
    std::unique_ptr<db::AnvizUnitRepository> m_repository;
    ListModel m_units;
    QList<db::AnvizUnitRow> m_rows;
    bool m_tablesChecked = false;
};

} // namespace pendrel::anviz
