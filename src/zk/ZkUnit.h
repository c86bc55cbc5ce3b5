#pragma once

#include "ZkErrors.h"
#include "ZkRecords.h"
#include "ZkSession.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace pendrel {
class Clock;
class EventPump;
} // namespace pendrel

namespace pendrel::zk {

// Per-unit connection settings (bio.ini) and the layout override for units
// whose 8-byte records cannot be told apart by their dates.
struct UnitSettings {
    SessionSettings session;
    EightByteLayout attendanceLayout = EightByteLayout::Auto;
};

// The unit communication component: the operations the unit jobs call, by
// their names and argument order, on one session at a time. Results are
// true/false as the jobs expect; the error number of the last failure is
// kept for GetErrorCode, and the real cause goes to the debug lines.
class ZkUnit {
public:
    ZkUnit(EventPump& pump, const Clock& clock, TransportMemory& memory);
    ~ZkUnit();

    // Where the causes of failures go (set while debug mode is on).
    std::function<void(const QString&)> debugLine;
    // Lines the message log always shows (records skipped for their dates).
    std::function<void(const QString&)> messageLine;
    // The settings of the unit at an address and port.
    std::function<UnitSettings(const QString& address, int port)> settingsFor;
    // True once the server is shutting down: every wait ends at once (-2),
    // and a unit this session locked gets one short try to be enabled again.
    std::function<bool()> stopRequested;

    bool NetConnect(const QString& address, int port);
    void NetDisconnect();
    void EnableUnit(int machine, bool flag);
    void GetErrorCode(int& error) const { error = m_error; }
    int errorCode() const { return m_error; }
    // The cause of the last failure in a few words and its detail, for the
    // error lines of the message log ("time-out: command 201: ...").
    QString failureText() const;
    bool isConnected() const { return m_session.isOpen(); }
    // The unit confirmed that it is locked (keypad and sensor off) for this
    // session: no record can have arrived since the log was read.
    bool lockedForRead() const { return m_lockConfirmed && m_disabled; }
    bool stopping() const { return stopRequested && stopRequested(); }

    bool SetDeviceTime(int machine);
    bool SetDeviceClock(int machine, int year, int month, int day, int hour, int minute, int second);
    bool GetDeviceTime(int machine, int& year, int& month, int& day, int& hour, int& minute, int& second);

    // The unit's counts, as the component numbers them: 2 users, 3
    // fingerprint templates, 6 attendance records.
    bool GetDeviceStatus(int machine, int status, int& value);
    // "tcp" or "udp" while a session is open, else empty.
    QString transportInUse() const;

    bool LoadLogBuffer(int machine);
    bool NextLogExt(int machine, int& id, int& verify, int& inOut, int& year, int& month, int& day, int& hour,
                    int& minute, int& second, int& workCode, int& reserved);
    bool NextLogTimeText(int machine, int& id, int& verify, int& inOut, QString& timeText);
    bool NextLogStr(int machine, QString& id, int& verify, int& inOut, int& year, int& month, int& day, int& hour,
                    int& minute, int& second, int& workCode);
    void EraseLog(int machine);
    void RefreshUnit(int machine);

    bool LoadUserIds(int machine);
    bool LoadTemplates(int machine);
    bool NextUser(int machine, int& id, QString& name, QString& password, int& privilege, bool& enabled);
    bool NextUserStr(int machine, QString& id, QString& name, QString& password, int& privilege, bool& enabled);
    bool ReadTemplate(int machine, int id, int finger, QByteArray& bytes, int& length);
    bool ReadTemplateStr(int machine, const QString& id, int finger, QString& text, int& length);
    bool WriteUser(int machine, int id, const QString& name, const QString& password, int privilege, bool enabled);
    bool WriteUserStr(int machine, const QString& id, const QString& name, const QString& password, int privilege,
                      bool enabled);
    bool WriteTemplate(int machine, int id, int finger, const QByteArray& bytes);
    bool WriteTemplateStr(int machine, const QString& id, int finger, int flag, const QString& text);
    void EraseTemplate(int machine, int id, int finger);
    void EraseEnrolment(int machine, int id, int machine2, int backup);
    void EraseEnrolmentStr(int machine, const QString& id, int backup);
    // CardNumber[index] := card; used (and cleared) by the next user write.
    void CardNumber(int index, qint64 card);
    void SetCardText(const QString& card);
    void EraseDataKind(int machine, int kind);
    void PowerOnAll();

private:
    bool fail(const QString& operation, int number, const QString& cause);
    bool fail(const QString& operation, const UnitFailure& failure);
    bool succeed();
    bool connected(const QString& operation);
    bool simpleCommand(const QString& operation, quint16 command, const QByteArray& data = {});
    bool setTime(const QString& operation, const UnitTime& time);
    std::optional<FreeSizes> freeSizes(const QString& operation);
    bool ensureDirectory(const QString& operation);
    std::optional<UnitFailure> loadDirectory();
    Outcome<QByteArray> readLogDirectly();
    void refuseErase(int number, const QString& why);
    const UserEntry* userById(const QByteArray& userId) const;
    QByteArray userIdOfUid(quint16 uid) const;
    bool nextRecord(const AttendanceRecord** record);
    bool nextUser(const UserEntry** user);
    bool readTemplateBytes(const QString& operation, const QByteArray& userId, int finger, QByteArray& bytes);
    bool writeUser(const QString& operation, const QByteArray& userId, const QString& name, const QString& password,
                   int privilege, bool enabled);
    bool writeTemplate(const QString& operation, const QByteArray& userId, int finger, int flag,
                       const QByteArray& bytes);
    void eraseTemplate(const QString& operation, const QByteArray& userId, int finger);
    void eraseEnrolment(const QString& operation, const QByteArray& userId, int backup);
    void reenableOnFreshSession();
    void resetSessionState();

    EventPump& m_pump;
    const Clock& m_clock;
    TransportMemory& m_memory;
    ZkSession m_session;
    UnitSettings m_settings;
    QString m_address;
    int m_port = 0;
    int m_error = 0;
    UnitFailure m_failure;        // the last failure, with its cause
    bool m_exchangeFailed = false; // this session failed a read or write on the link
    bool m_graceful = false;       // the short re-enable during a shut-down
    std::optional<quint32> m_card;

    // what this session read
    std::optional<UserLayout> m_userLayout;
    std::optional<QList<UserEntry>> m_directory;
    qsizetype m_userCursor = 0;
    std::optional<QHash<QPair<quint16, quint8>, TemplateEntry>> m_templates;
    QList<AttendanceRecord> m_records;
    qsizetype m_recordCursor = 0;
    enum class LogRead { None, Complete, Failed };
    LogRead m_logRead = LogRead::None;
    quint32 m_logCount = 0;       // records read, the skipped ones included
    quint32 m_announcedCount = 0; // the unit's count when the log was read
    bool m_logHandedOver = false; // every record was handed to the caller
    bool m_logHeldBack = false;   // a record could not be handed over in the form asked for
    bool m_disabled = false;      // this session disabled the unit
    bool m_lockConfirmed = false; // and the unit confirmed it
};

} // namespace pendrel::zk
