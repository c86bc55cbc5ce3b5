#pragma once

#include "app/DateTime.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// What one attendance record of a ZK unit becomes: the record path chosen
// by the unit's type and the settings, the employee it belongs to, whether
// it counts as time, as access or both, its area code and the message-log
// lines it gives. No database and no socket: the lookups come in through
// ClockingLookups.
namespace pendrel::zk {

// Quintel.ini [Settings]: A10, workcode, TransFP, allowclockings, Dmins.
struct UnitReadSettings {
    bool integerIds = true;        // "A10 or Higher Type Finger print readers"
    bool workCodes = false;        // "Use Work Codes. Ensure it is enabled on the units."
    bool translateIds = false;     // "Always Translate Fingerprint IDs"
    bool clockingsFromMaster = true; // "Allow Clockings From Master"
    int duplicateMinutes = 5;      // "Discard Multiple Clocking within"
};

// W: work codes; T1: time text, the ID itself; T2: time text, translated;
// S: text IDs, the ID itself; P: A300 units, text IDs translated.
enum class ReadPath { W, T1, T2, S, P };
ReadPath ReadPathFor(const UnitReadSettings& settings, const QString& unitType);
QString readPathName(ReadPath path);
// The unit operation the path reads its records with.
QString readOperationFor(ReadPath path);
// Paths whose operation hands over integer user IDs.
bool readsIntegerIds(ReadPath path);

// A record as the path's operation handed it over.
struct UnitLogRecord {
    int id = 0;       // integer paths
    QString idText;   // S and P
    int verify = 0;
    int inOut = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    int workCode = 0;
    QString timeText; // T1 and T2: "yyyy-mm-dd hh:nn:ss"
};

// The row a record writes to the login queue.
struct UnitClockingRow {
    QString empNum;
    int unitNo = 0;
    QString supervisor; // "4444444" for work-code and area-return rows
    QString area;       // work code, "-1" for an area return, else empty
    bool time = false;
    bool access = false;
    DateTime at;        // to the minute
    friend bool operator==(const UnitClockingRow&, const UnitClockingRow&) = default;
};

// The look-ups a translated record needs (the database's, or a test's).
class ClockingLookups {
public:
    virtual ~ClockingLookups() = default;
    // The staff number of a bio ID, or "0".
    virtual QString BioIdToStaffNo(const QString& bioId) = 0;
    // The controller number of a staff number; the staff number padded to 8 without one.
    virtual QString StaffNoToEmpNum(const QString& staffNo) = 0;
    virtual QString UnitSecurityFor(const QString& staffNo, int unitNo) = 0;
    // The area the employee is still booked into on the record's day.
    virtual std::optional<QString> FindReturnArea(const QString& staffNo, DateTime at) = 0;
};

// Time and access flags of a BioSec security text.
struct SecurityFlags {
    bool time = false;
    bool access = false;
};
SecurityFlags FlagsForSecurity(const QString& security);

// The line WriteUnitClocking logs for a row.
QString WrittenLine(const UnitClockingRow& row);

struct RecordOutcome {
    QStringList lines;
    std::optional<UnitClockingRow> row; // nothing: the record writes no row
    QString error;                      // a record that could not be read (its time text)
};
RecordOutcome ReadUnitRecord(const UnitReadSettings& settings, const QString& unitType, int unitNo,
                             const UnitLogRecord& record, ClockingLookups& lookups);

// The values a row must fit before it is written (the queue's columns are
// ten characters wide); nothing when it fits, else what is wrong.
std::optional<QString> CheckUnitClockingRow(const UnitClockingRow& row);

// A login of one employee as the duplicate check sees it.
struct QueuedLogin {
    int loginNum = 0;
    DateTime at;
    bool hasArea = false;
};
// The logins of one employee (in LOGIN_NUM order) that are duplicates within
// `minutes` of the one kept before them: their numbers, to be deleted.
QList<int> DuplicateLoginsToDelete(const QList<QueuedLogin>& logins, int minutes);

// A digest of the first `count` records as they were handed over, so that a
// read whose rows were committed but whose log was not erased (the program
// stopped in between) is recognised and its records not written twice.
QString RecordsDigest(const QList<UnitLogRecord>& records, qsizetype count);

} // namespace pendrel::zk
