#pragma once

#include "FingerprintRules.h"
#include "ZkUnitLink.h"
#include "db/FingerprintRepository.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

namespace pendrel {
class Clock;
class EventPump;
class MessageLog;
class SitePaths;
struct RunFlags;
namespace db {
class DataModules;
}
} // namespace pendrel

namespace pendrel::zk {

// How the send to one unit ended.
enum class SendResult {
    NotReached, // the unit could not be connected
    Stopped,    // a write was refused or an error ended it: the unit's stamp is kept
    Complete,   // every change was sent and the unit's stamp moved to the start of the send
};

// Fingerprints between the master unit, the fingerPrint table and the units:
// the master read, the full and the incremental send, and the write of one
// employee's finger in the way the unit's type needs. Settings are read at
// every job: Quintel.ini [Settings] "A10" and "allowclockings", the units'
// stamps in clocks.ini and the forced full sends in bio.ini [Forceupdate].
class FingerprintJobs {
public:
    FingerprintJobs(db::DataModules& modules, ZkUnitLink& link, MessageLog& log, const SitePaths& paths,
                    const Clock& clock, RunFlags& flags, EventPump& pump);

    // The menu entries, each under the access-control run flag.
    void mnuCheckBioMasterClick(); // "From A11 Master Unit"
    void mnuUpdateClick();         // "Send Only Updated fingerprints"
    void cmdUpdateAllClick();      // "Send All Fingerprints to Units"

    void ReadMasterUnit();
    bool StoreTemplate(int finger, const QString& text, const QString& bioId);
    SendResult SendFingerprintsToUnit(const QString& unit, const QString& port, bool full, const QString& type,
                                      const QString& address);
    // The units in service, each with its result (the unit number first).
    QList<QPair<QString, SendResult>> SendUpdatedFingerprints();
    QList<QPair<QString, SendResult>> SendAllFingerprints();
    // Throws Error when the template text is not hexadecimal on a unit that
    // takes bytes ("Error of Integer: ...").
    bool SendFinger(const QString& type, const QString& text, int finger, bool admin, const QString& card,
                    const QString& staffNo);

    // The unit's "Updated" stamp in clocks.ini (0 when there is none).
    DateTime lastUpdate(const QString& unit) const;

private:
    template <class F>
    void guarded(const QString& skipped, bool withTime, F&& job);
    QList<QPair<QString, SendResult>> sendToUnits(bool allFull);
    // The two sends once the unit is connected; false when the unit's stamp stays.
    bool sendEverything(const QString& unit, const QString& type);
    bool sendChanges(const QString& unit, const QString& type, const QString& address);
    void readMasterUsers(bool integerIds, bool keepUsers);
    // Reads and stores one finger of a master user; false when the user is
    // not complete after it.
    bool readMasterFinger(bool integerIds, const QString& id, int finger);
    bool sendFinger(const FingerSendPlan& plan, const QString& text, int finger, int privilege, const QString& card,
                    const QString& staffNo, const QString& pin);
    bool updateFailed(const QString& staffNo, const QString& id, int finger, int error);
    void logError(const QString& prefix, const QString& text);
    bool a10() const;
    bool allowClockingsFromMaster() const;

    ZkUnitLink& m_link;
    MessageLog& m_log;
    const SitePaths& m_paths;
    const Clock& m_clock;
    RunFlags& m_flags;
    EventPump& m_pump;
    db::FingerprintRepository m_repository;
    // The enrolment ID and PIN of each employee, read once per send to a unit.
    std::optional<QHash<QString, QPair<QString, QString>>> m_keys;
};

} // namespace pendrel::zk
