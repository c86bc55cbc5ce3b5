#pragma once

#include "ZkWire.h"

#include "app/Result.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The record layouts of the units' firmware families: user entries,
// attendance records, fingerprint templates and the free-sizes block, and
// the checks that make a bulk buffer trustworthy before anything is done
// with it.
namespace pendrel::zk {

struct UserEntry {
    quint16 uid = 0;
    quint8 permission = 0; // privilege bits 3-1, bit 0 set = disabled
    QByteArray password;   // up to 8 bytes (5 on the old layout)
    QByteArray name;
    quint32 card = 0;
    quint8 group = 1;
    quint16 ownTimezones = 0;
    quint16 timezones[3] = {0, 0, 0};
    QByteArray userId; // the enrolment number as text
    friend bool operator==(const UserEntry& a, const UserEntry& b)
    {
        return a.uid == b.uid && a.permission == b.permission && a.password == b.password && a.name == b.name
            && a.card == b.card && a.group == b.group && a.userId == b.userId;
    }
};

enum class UserLayout { Entry72, Entry28 };
constexpr int userEntrySize(UserLayout layout) { return layout == UserLayout::Entry72 ? 72 : 28; }
QByteArray encodeUser(const UserEntry& user, UserLayout layout);
UserEntry decodeUser(QByteArrayView entry, UserLayout layout);

// Privilege 0 user, 1 enroller, 2 admin, 3 super admin as the permission
// byte's bits 3-1, and back.
quint8 permissionFor(int privilege, bool enabled);
int privilegeOf(quint8 permission);
inline bool enabledOf(quint8 permission) { return (permission & 1) == 0; }

struct AttendanceRecord {
    quint16 uid = 0;
    QByteArray userId; // empty on the 8-byte layouts: the user directory names it
    quint8 verify = 0;
    quint32 time = 0; // the unit's encoding
    quint8 inOut = 0;
    quint32 workCode = 0;
    friend bool operator==(const AttendanceRecord&, const AttendanceRecord&) = default;
};

enum class AttendanceLayout { Record40, Record49, Record16, Record8a, Record8b };
int attendanceRecordSize(AttendanceLayout layout);
QString attendanceLayoutName(AttendanceLayout layout);
QByteArray encodeAttendance(const AttendanceRecord& record, AttendanceLayout layout);
AttendanceRecord decodeAttendance(QByteArrayView bytes, AttendanceLayout layout);

struct TemplateEntry {
    quint16 uid = 0;
    quint8 finger = 0;
    quint8 flag = 1; // 1 valid, 3 duress
    QByteArray bytes;
    friend bool operator==(const TemplateEntry&, const TemplateEntry&) = default;
};

// The counts of the free-sizes block (CMD_GET_FREE_SIZES).
struct FreeSizes {
    quint32 users = 0;
    quint32 templates = 0;
    quint32 records = 0;
    quint32 userCapacity = 0;
    quint32 templateCapacity = 0;
    quint32 recordCapacity = 0;
};
constexpr int FreeSizesBlockSize = 92;
QByteArray encodeFreeSizes(const FreeSizes& sizes);
std::optional<FreeSizes> decodeFreeSizes(QByteArrayView data);

// A bulk buffer is a u32 byte count followed by that many bytes of entries.
QByteArray bulkBuffer(const QByteArray& entries);

// Which 8-byte layout to read, when the dates alone cannot tell.
enum class EightByteLayout { Auto, A, B };

struct AttendanceBuffer {
    AttendanceLayout layout = AttendanceLayout::Record40;
    QList<AttendanceRecord> records;
    QStringList skipped; // hex of records whose date does not exist
};
// Checks the buffer against the record count the unit announced and reads
// it: the record size must be a known layout, the bytes must add up, and
// 8-byte records are told apart by their dates, which must all lie between
// 2000-01-01 and `latest` under exactly one layout. A record whose date does
// not exist is skipped and named in `skipped`.
Result<AttendanceBuffer> decodeAttendanceBuffer(QByteArrayView buffer, quint32 announcedCount, quint32 latest,
                                                EightByteLayout eightByte = EightByteLayout::Auto);

struct UserBuffer {
    UserLayout layout = UserLayout::Entry72;
    QList<UserEntry> users;
};
Result<UserBuffer> decodeUserBuffer(QByteArrayView buffer, quint32 announcedCount);

QByteArray encodeTemplateEntries(const QList<TemplateEntry>& templates);
Result<QList<TemplateEntry>> decodeTemplateBuffer(QByteArrayView buffer);

} // namespace pendrel::zk
