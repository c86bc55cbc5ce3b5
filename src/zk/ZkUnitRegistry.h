#pragma once

#include "ZkUnitLink.h"

#include "app/Result.h"
#include "db/ZkUnitTables.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace pendrel {
class Clock;
class MessageLog;
class Operator;
struct RunFlags;
namespace db {
class DataModules;
}
} // namespace pendrel

namespace pendrel::zk {

// One row of the unit list: "Unit No.", "IP Address", "Port", "Online", "Type".
struct UnitListRow {
    QString unitNo;
    QString address;
    QString port;
    QString online;
    QString type;
    friend bool operator==(const UnitListRow&, const UnitListRow&) = default;
};

// The unit list the jobs walk: every IndianUnits row as an "A10" unit that
// is online, then every BioUnits row with its state and type ("A12" when
// empty). Rows without a unit number are kept as the tables give them.
QList<UnitListRow> MergeUnitList(const QList<db::ZkUnitRow>& indianUnits, const QList<db::ZkUnitRow>& bioUnits);
bool isUnitNumber(const QString& unitNo);
// "YES" or "MASTER", whatever the case.
bool isInService(const QString& online);
// "A12" or "A300" whatever the case, or exactly "A14".
bool takesTypedClock(const QString& type);

// The checks a unit's fields pass before they are stored: nothing when the
// value is good, else what is wrong with it, the field named.
std::optional<QString> CheckUnitAddress(const QString& address);
std::optional<QString> CheckUnitPort(const QString& port);

// The outcome of the proximity-card test.
struct CardTestOutcome {
    bool connected = false;
    bool written = false;
    int error = 0; // the unit error number when it failed
};

// The computer's time, as the typed-clock job takes it once.
struct ClockValues {
    int year, month, day, hour, minute, second;
};

// The unit registry and its small jobs: the unit list, adding, editing and
// deleting units, setting unit clocks, powering units up and the card test.
class ZkUnitRegistry {
public:
    ZkUnitRegistry(db::DataModules& modules, ZkUnitLink& link, MessageLog& log, Operator& operatorInterface,
                   const Clock& clock, RunFlags& flags);

    // The proximity-card test unit: 127.0.0.1 port 4370 unless bio.ini
    // [ZK] TestUnit names "address:port".
    QString testUnitAddress = QStringLiteral("127.0.0.1");
    QString testUnitPort = QStringLiteral("4370");
    static constexpr const char* TestCardNumber = "1234567890";
    static constexpr const char* TestCardPassword = "1234";
    static constexpr int TestCardUserId = 489;
    // Takes the test unit from a bio.ini [ZK] TestUnit value, "address" or
    // "address:port"; an empty value keeps the default.
    void setTestUnit(const QString& addressAndPort);

    // Rebuilds the unit list from the tables; an empty list means row 1 of
    // the grid is blank. A failing read leaves the list empty and is logged.
    const QList<UnitListRow>& LoadUnitList();
    const QList<UnitListRow>& units() const { return m_units; }

    // The Finger Print page's buttons, once the Setup dialog has its values.
    void cmdAddFPClick(const QString& address, const QString& port);
    void cmdEditFPClick(const QString& selectedUnitNo, const QString& address, const QString& port);
    void cmdDeleteFPClick(const QString& selectedUnitNo);

    // The operations behind them, checked, with the unit number or what was
    // wrong as their result; nothing is written when a check fails. A unit
    // number is taken when IndianUnits or BioUnits has it; BioUnits units
    // are entered outside this system and are neither edited nor deleted.
    Result<int> AddUnit(const QString& address, const QString& port, std::optional<int> number = std::nullopt);
    // A field left out keeps its value.
    Result<int> EditUnit(int number, const std::optional<QString>& address, const std::optional<QString>& port);
    // Asks the operator first; "No" deletes nothing and is the result's error.
    Result<int> DeleteUnit(int number);

    // The daily time synch: every unit in service to the computer's time.
    void cmdSynchFpClick();
    // "Set Time on Units" and the day change: typed units, values taken once.
    void mnuSynchClick();
    void SetTimeOnTypedUnits();
    void mnuPowerOnClick();
    void mnuTestCardClick();
    // The card test with its outcome, for callers that report it.
    CardTestOutcome TestCard();

private:
    void setClock(const UnitListRow& row, const std::function<bool()>& set);
    // The remaining units are left alone once the server is shutting down (logged).
    bool stoppedForShutDown();
    template <class F>
    void guardedByAccessFlag(F&& job);
    void logError(const QString& text, const QString& step, int number);
    std::optional<QString> checkNumberFree(int number);
    std::optional<QString> checkEditable(int number);

    db::DataModules& m_modules;
    ZkUnitLink& m_link;
    MessageLog& m_log;
    Operator& m_operator;
    const Clock& m_clock;
    RunFlags& m_flags;
    QList<UnitListRow> m_units;
};

} // namespace pendrel::zk
