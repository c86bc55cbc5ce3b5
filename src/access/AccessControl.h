#pragma once

#include "AccessRules.h"
#include "AccessTerminal.h"
#include "app/ListModel.h"
#include "db/AccessRepository.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

namespace pendrel {
class Clock;
class IniFile;
class MessageLog;
struct RunFlags;
namespace db {
class DataModules;
}
} // namespace pendrel

namespace pendrel::access {

class BiometricAccess;
class DoorControl;

// A supervisor card of the "Access" page (Quintel.ini [Restrict]).
struct SupervisorCard {
    QString number; // Staffno<i>
    QString name;   // Name<i>
    QString vip = QStringLiteral("True"); // TID<i>
};
QList<SupervisorCard> LoadSupervisorCards(const IniFile& quintel);
void SaveSupervisorCards(IniFile& quintel, const QList<SupervisorCard>& cards);

// The "Access" page's list of who has rights where: its columns.
QList<ListModel::Column> accessListColumns();

// Rows and sums of one controller in the access list ("Check Clock Count").
struct ClockCount {
    QString number;
    QString name;
    int access = 0;
    int time = 0;
    int rows = 0;
};

// An IAccess terminal of the hardware unit list (Quintel.ini [HWLocation]).
struct HardwareUnit {
    QString mode;     // "Network" or "Serial"
    QString location;
    QString tid;
    QString ip;
    QString requirePassword;
    QString password;
    QString code;
};
QList<HardwareUnit> LoadHardwareUnits(const IniFile& quintel);

// The access job: which cards every door and PIN controller accepts, for
// door access, attendance or both, computed from the access rules, the
// supervisor cards, the employees' templates and annual leave, and written
// into the table the controller software loads. Also the access report and
// the upload of access groups to IAccess terminals.
class AccessControl {
public:
    AccessControl(db::DataModules& modules, RunFlags& flags, MessageLog& messages, const Clock& clock,
                  DoorControl& doors);

    // "Debug Mode On": the sub-steps' times go to the message log.
    bool debugMode = false;
    // The Clockings list, sorted by its fourth column after a run (when set).
    ListModel* clockings = nullptr;
    // "Force Download to Biometric", kept across the hand-over (when set).
    bool* forceDownloadToBiometric = nullptr;
    // The biometric units' security step (Anviz, then ZK) run with the
    // run's time; when set, "Force Download to Biometric" is cleared by it.
    BiometricAccess* biometric = nullptr;
    // Otherwise the hand-over of the run's time to another distribution;
    // nothing is handed over while both are empty.
    std::function<void(DateTime)> biometricHandOver;
    // Adds the biometric units' rows to the access list after the report.
    std::function<void(ListModel&)> biometricReportRows;
    // Makes the upload component; by default the command Quintel.ini
    // [Components] "PEACCESSControl.PEACCESS" names.
    AccessTerminalFactory terminalFactory;

    // The job (clock-import run, menu "Import" -> "From Access").
    void RunAccessControl();
    // "Display Report".
    void ShowAccessReport();
    QList<ClockCount> CheckClockCount() const;
    ListModel& accessList() { return m_list; }

    // The employees removed for leave in the last run; forgotten at the day change.
    const QString& holidayText() const { return m_holidayText; }
    void ForgetHolidayText() { m_holidayText.clear(); }

    // The supervisor card list.
    QList<SupervisorCard> supervisors;
    void LoadSupervisors();
    void SaveSupervisors();
    // The "VIP Users" dialog's OK; false (and the operator told) without a number.
    bool AddSupervisor(const QString& number, const QString& name);
    // "Delete" after the operator's Yes. Throws Error on a database failure.
    bool DeleteSupervisor(qsizetype index);
    // The deletion itself, asked for already (pendrel access supervisor
    // delete): the card owner row goes; the list is saved with the next
    // settings save. Throws Error on a database failure.
    bool RemoveSupervisor(qsizetype index);
    // The index of the supervisor card with the number (padded as the
    // dialog pads it), or -1.
    qsizetype FindSupervisor(const QString& number) const;

    // IAccess: the groups and employees from the rules, and their upload.
    void UpdateIAccessList();
    const IAccessList& iaccessList() const { return m_iaccess; }
    void UploadIAccess();
    // The "IAccess" page's memo: each text sent and its length.
    const QStringList& uploadMemo() const { return m_memo; }

private:
    struct RunState;
    void readLeave(RunState& run);
    void runController(RunState& run, int controller);
    void buildWorkingRows(RunState& run, int controller, db::AccessRepository& rules, DateTime started);
    bool subStep(const QString& marker, const std::function<void()>& step);
    void workDays(RunState& run, int controller);
    bool switchDatabase(RunState& run, const QString& database);
    // A database that cannot be read this run: its employees keep their published rows.
    void databaseFailed(RunState& run, const QString& database);
    bool worksToday(RunState& run, const QString& staffNo);
    void reportDatabaseFailure(const QString& error);
    void publish(int controller);
    // The ZK and Anviz units' rows of the access report.
    void addBiometricRows(const QHash<QString, db::HrLinkRow>& links);
    void debug(const QString& text, DateTime started);
    void log(const QString& text);
    QString stamp() const;
    db::AccessRepository repository();
    std::unique_ptr<AccessTerminal> makeTerminal();
    void uploadTo(AccessTerminal& terminal, const HardwareUnit& unit, const QString& supervisorText);

    db::DataModules& m_modules;
    RunFlags& m_flags;
    MessageLog& m_messages;
    const Clock& m_clock;
    DoorControl& m_doors;
    ListModel m_list;
    QString m_holidayText;
    IAccessList m_iaccess;
    QStringList m_memo;
    bool m_incomplete = false; // a sub-step of the controller being worked out failed
};

} // namespace pendrel::access
