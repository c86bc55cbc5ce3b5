#pragma once

#include "UnitClockings.h"
#include "ZkUnitRegistry.h"
#include "db/LoginRepository.h"

#include <QList>
#include <functional>
#include <memory>
#include <optional>

namespace pendrel {
class Clock;
class Progress;
class IniFile;
class MessageLog;
struct RunFlags;
namespace db {
class DataModules;
class UnitClockingStore;
} // namespace db
} // namespace pendrel

namespace pendrel::zk {

// What the read of one unit did.
struct UnitReadReport {
    UnitListRow unit;
    bool connected = false;
    bool logRead = false;
    qsizetype records = 0;        // handed over by the unit
    qsizetype writtenBefore = 0;  // of them, committed by a read whose erase never came
    QList<db::ControllerLoginRow> rows; // written by this read
    bool committed = false;
    bool erased = false;
    QString problem;              // why the log was kept, when it was
};

// Quintel.ini [Settings] A10, workcode, TransFP, allowclockings and Dmins.
UnitReadSettings UnitReadSettingsFromIni(const IniFile& quintel);

// Reading clockings from the ZK units in service into the login queue
// (CONTROLLER_LOGIN_INFO), which the controller login import books.
//
// A unit's records are read whole while the unit is locked, turned into rows
// one by one (a row that does not fit is logged and dropped), and its rows
// written in one transaction. The unit's log is erased only after that
// commit, and only when the unit confirmed the lock (so no record arrived
// meanwhile): a database that fails keeps every record on the unit for the
// next run. The commit also records the number and digest of the records it
// covers, so a run that stopped after the commit and before the erase is
// recognised and the same records are not written twice.
class UnitClockReader {
public:
    UnitClockReader(db::DataModules& modules, ZkUnitRegistry& registry, ZkUnitLink& link, MessageLog& log,
                    const Clock& clock, RunFlags& flags);
    ~UnitClockReader();

    // The settings of a run; by default read from Quintel.ini at each run.
    std::function<UnitReadSettings()> settings;
    // Where a unit's records show how far the read has come (none: not shown).
    Progress* progress = nullptr;
    // The database side (a test's, to make it fail).
    void setStore(std::unique_ptr<db::UnitClockingStore> store);
    db::UnitClockingStore& store() { return *m_store; }

    // Reads every unit in service, or only unit `onlyUnit`.
    QList<UnitReadReport> ReadUnitClockings(std::optional<int> onlyUnit = std::nullopt);
    // "Read Clockings from Units": not while the access job runs.
    void MnuReadBioClockClick();
    // The duplicate check of the login queue ("Check Duplicates").
    void RemoveDuplicateLogins();

private:
    void readUnit(const UnitListRow& row, const UnitReadSettings& settings, UnitReadReport& report);
    QList<UnitLogRecord> readRecords(ReadPath path);
    // The login row of one record, checked and queued for the unit's
    // transaction; a row that does not fit the queue is logged and dropped.
    bool WriteUnitClocking(const UnitClockingRow& row, QList<db::ControllerLoginRow>& rows);
    void logError(const QString& text, const QString& step, int number);

    db::DataModules& m_modules;
    ZkUnitRegistry& m_registry;
    ZkUnitLink& m_link;
    MessageLog& m_log;
    const Clock& m_clock;
    RunFlags& m_flags;
    std::unique_ptr<db::UnitClockingStore> m_store;
};

} // namespace pendrel::zk
