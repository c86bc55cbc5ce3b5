#include "zk/ZkRecords.h"

#include <gtest/gtest.h>

using namespace pendrel::zk;

namespace {

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

const quint32 Latest = *encodeTime({2024, 12, 31, 23, 59, 59});

AttendanceRecord record(quint16 uid, const char* userId, UnitTime time, quint8 inOut = 0)
{
    return {uid, userId, 1, *encodeTime(time), inOut, 0};
}

QByteArray bufferOf(const QList<AttendanceRecord>& records, AttendanceLayout layout)
{
    QByteArray entries;
    for (const AttendanceRecord& r : records)
        entries += encodeAttendance(r, layout);
    return bulkBuffer(entries);
}

} // namespace

// The user entry printed in the protocol notes: "Ned", uid 0x0D, password
// "444" followed by leftover bytes, card 0xDE, group 2, own time zones 1 and 2.
TEST(ZkRecords, PublishedUserEntry)
{
    const QByteArray entry = hex("0D 00 00 34 34 34 00 C6 9A 80 7C 4E 65 64 00 00"
                                 "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
                                 "00 00 00 DE 00 00 00 02 01 00 01 00 02 00 00 00"
                                 "35 35 35 00 00 00 00 00 00 00 00 00 00 00 00 00"
                                 "00 00 00 00 00 00 00 00");
    ASSERT_EQ(entry.size(), 72);
    const UserEntry user = decodeUser(entry, UserLayout::Entry72);
    EXPECT_EQ(user.uid, 0x0D);
    EXPECT_EQ(user.password, "444");
    EXPECT_EQ(user.name, "Ned");
    EXPECT_EQ(user.card, 0xDEu);
    EXPECT_EQ(user.group, 2);
    EXPECT_EQ(user.ownTimezones, 1);
    EXPECT_EQ(user.timezones[0], 1);
    EXPECT_EQ(user.timezones[1], 2);
    EXPECT_EQ(user.userId, "555");
    EXPECT_EQ(privilegeOf(user.permission), 0);
    EXPECT_TRUE(enabledOf(user.permission));
    // Written back, only the leftover password bytes differ.
    QByteArray clean = entry;
    clean.replace(7, 4, QByteArray(4, '\0'));
    EXPECT_EQ(encodeUser(user, UserLayout::Entry72).toHex(), clean.toHex());
}

// The attendance entry printed in the protocol notes.
TEST(ZkRecords, PublishedAttendanceEntry)
{
    const QByteArray entry = hex("0D 00 39 39 39 31 31 31 33 33 33 00 00 00 00 00"
                                 "00 00 00 00 00 00 00 00 00 00 01 6B B3 68 23 00"
                                 "00 00 00 00 FF 00 00 00");
    const AttendanceRecord r = decodeAttendance(entry, AttendanceLayout::Record40);
    EXPECT_EQ(r.uid, 0x0D);
    EXPECT_EQ(r.userId, "999111333");
    EXPECT_EQ(r.verify, 1);
    EXPECT_EQ(decodeTime(r.time), (UnitTime{2018, 6, 25, 17, 50, 35}));
    EXPECT_EQ(r.inOut, 0);
    EXPECT_EQ(r.workCode, 0u);
}

TEST(ZkRecords, PermissionBytes)
{
    struct Case {
        int privilege;
        bool enabled;
        quint8 byte;
    } cases[] = {{0, true, 0}, {1, true, 2}, {2, true, 6}, {3, true, 14}, {3, false, 15}, {0, false, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(permissionFor(c.privilege, c.enabled), c.byte);
        EXPECT_EQ(privilegeOf(c.byte), c.privilege);
        EXPECT_EQ(enabledOf(c.byte), c.enabled);
    }
}

TEST(ZkRecords, EveryLayoutRoundTrips)
{
    const AttendanceRecord r{0x1234, "4711", 15, *encodeTime({2023, 11, 30, 7, 5, 9}), 1, 42};
    struct Case {
        AttendanceLayout layout;
        AttendanceRecord expected;
    } cases[] = {
        {AttendanceLayout::Record40, r},
        {AttendanceLayout::Record49, r},
        {AttendanceLayout::Record16, {0, "4711", 15, r.time, 1, 42}},
        {AttendanceLayout::Record8a, {0x1234, "", 15, r.time, 1, 0}},
        {AttendanceLayout::Record8b, {0x1234, "", 15, r.time, 1, 0}},
    };
    for (const Case& c : cases) {
        const QByteArray bytes = encodeAttendance(r, c.layout);
        EXPECT_EQ(bytes.size(), attendanceRecordSize(c.layout));
        EXPECT_EQ(decodeAttendance(bytes, c.layout), c.expected) << attendanceLayoutName(c.layout).toStdString();
    }
    UserEntry u;
    u.uid = 9;
    u.permission = 6;
    u.password = "12345";
    u.name = "Ann";
    u.card = 4000000000u;
    u.group = 1;
    u.userId = "65000";
    EXPECT_EQ(decodeUser(encodeUser(u, UserLayout::Entry28), UserLayout::Entry28), u);
    EXPECT_EQ(decodeUser(encodeUser(u, UserLayout::Entry72), UserLayout::Entry72), u);
}

// The size of a record is the buffer's byte count over the announced count,
// and only known sizes are read; every mismatch is refused.
TEST(ZkRecords, AttendanceBufferChecks)
{
    const QList<AttendanceRecord> two = {record(1, "11", {2024, 1, 2, 8, 0, 0}), record(2, "22", {2024, 1, 2, 9, 0, 0})};
    const QByteArray good = bufferOf(two, AttendanceLayout::Record40);
    struct Case {
        const char* name;
        QByteArray buffer;
        quint32 count;
        bool ok;
    } cases[] = {
        {"consistent", good, 2, true},
        {"count announced is wrong", good, 3, false},
        {"size field larger than the bytes", good.left(good.size() - 1), 2, false},
        {"size field smaller than the bytes", good + QByteArray(1, '\0'), 2, false},
        {"unknown record size 20", bulkBuffer(QByteArray(40, '\0')), 2, false},
        {"empty, none announced", bulkBuffer({}), 0, true},
        {"empty, some announced", bulkBuffer({}), 5, false},
        {"no size field", QByteArray(3, '\0'), 0, false},
        {"no count announced: probed", good, 0, true},
    };
    for (const Case& c : cases) {
        const auto read = decodeAttendanceBuffer(c.buffer, c.count, Latest);
        EXPECT_EQ(read.ok(), c.ok) << c.name << (read.ok() ? "" : " / " + read.error().toStdString());
    }
    const auto read = decodeAttendanceBuffer(good, 2, Latest);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->records, two);
    for (AttendanceLayout layout : {AttendanceLayout::Record49, AttendanceLayout::Record16}) {
        const auto other = decodeAttendanceBuffer(bufferOf(two, layout), 2, Latest);
        ASSERT_TRUE(other);
        EXPECT_EQ(other->layout, layout);
    }
}

// 8-byte records in either layout: the dates tell them apart.
TEST(ZkRecords, EightByteLayoutsToldApartByTheirDates)
{
    QList<AttendanceRecord> log;
    for (int i = 0; i < 20; ++i)
        log.append({quint16(i + 1), "", 1, *encodeTime({2021, 1 + i % 12, 1 + i, 6 + i % 12, i, 0}), quint8(i % 2), 0});
    for (AttendanceLayout layout : {AttendanceLayout::Record8a, AttendanceLayout::Record8b}) {
        const auto read = decodeAttendanceBuffer(bufferOf(log, layout), 20, Latest);
        ASSERT_TRUE(read) << read.error().toStdString();
        EXPECT_EQ(read->layout, layout);
        ASSERT_EQ(read->records.size(), 20);
        EXPECT_EQ(read->records[7].time, log[7].time);
        EXPECT_EQ(read->records[7].inOut, log[7].inOut);
    }
    // A record whose bytes read as a valid date either way cannot be placed.
    const AttendanceRecord ambiguous{1, "", 0, 0, 0, 0};
    const auto both = decodeAttendanceBuffer(bufferOf({ambiguous}, AttendanceLayout::Record8a), 1, Latest);
    EXPECT_FALSE(both);
    EXPECT_TRUE(both.error().contains(u"AttLog"));
    const auto forced = decodeAttendanceBuffer(bufferOf({ambiguous}, AttendanceLayout::Record8a), 1, Latest,
                                               EightByteLayout::A);
    EXPECT_TRUE(forced);
    // Dates after `latest` do not count as valid.
    const auto future = decodeAttendanceBuffer(
        bufferOf({record(1, "", {2026, 1, 1, 0, 0, 0})}, AttendanceLayout::Record8a), 1, Latest);
    EXPECT_TRUE(!future || future->layout != AttendanceLayout::Record8a);
}

TEST(ZkRecords, RecordWithImpossibleDateIsSkippedAndNamed)
{
    AttendanceRecord bad = record(3, "33", {2024, 1, 1, 0, 0, 0});
    bad.time = ((24 * 12 * 31) + (3 * 31) + 30) * 86400u; // 31 April 2024
    const QList<AttendanceRecord> log = {record(1, "11", {2024, 1, 1, 8, 0, 0}), bad,
                                         record(2, "22", {2024, 1, 1, 9, 0, 0})};
    const auto read = decodeAttendanceBuffer(bufferOf(log, AttendanceLayout::Record40), 3, Latest);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->records.size(), 2);
    ASSERT_EQ(read->skipped.size(), 1);
    EXPECT_TRUE(read->skipped[0].startsWith(u"03 00 33 33"));
}

TEST(ZkRecords, UserAndTemplateBuffers)
{
    UserEntry a;
    a.uid = 1;
    a.userId = "100";
    UserEntry b = a;
    b.uid = 2;
    b.userId = "200";
    for (UserLayout layout : {UserLayout::Entry72, UserLayout::Entry28}) {
        const QByteArray buffer = bulkBuffer(encodeUser(a, layout) + encodeUser(b, layout));
        const auto read = decodeUserBuffer(buffer, 2);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->layout, layout);
        EXPECT_EQ(read->users.size(), 2);
        EXPECT_EQ(read->users[1].userId, "200");
        EXPECT_FALSE(decodeUserBuffer(buffer, 3));
    }
    const QList<TemplateEntry> templates = {{1, 0, 1, QByteArray(500, 'a')}, {2, 9, 3, QByteArray(3, 'b')}};
    const QByteArray buffer = bulkBuffer(encodeTemplateEntries(templates));
    const auto read = decodeTemplateBuffer(buffer);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, templates);
    QByteArray lying = buffer;
    putU16(lying, 4, 9000); // first entry announces more than the buffer holds
    EXPECT_FALSE(decodeTemplateBuffer(lying));
    EXPECT_FALSE(decodeTemplateBuffer(buffer.left(buffer.size() - 1)));
}

TEST(ZkRecords, FreeSizesBlock)
{
    const FreeSizes sizes{12, 30, 100000, 3000, 5000, 200000};
    const QByteArray block = encodeFreeSizes(sizes);
    EXPECT_EQ(block.size(), FreeSizesBlockSize);
    const auto read = decodeFreeSizes(block);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->users, 12u);
    EXPECT_EQ(read->templates, 30u);
    EXPECT_EQ(read->records, 100000u);
    EXPECT_EQ(readU32(block, 16), 12u) << "users at byte 16";
    EXPECT_EQ(readU32(block, 32), 100000u) << "records at byte 32";
    EXPECT_FALSE(decodeFreeSizes(block.left(79)));
}

// Record bytes worked out by hand from the documented field offsets, not by
// the codec: the simulator answers with the same codec the client reads
// with, so a shared mistake would pass every round trip. Time 777976200 is
// 2024-03-15 08:30:00 by the documented formula
// ((24*12*31 + 2*31 + 14)*86400 + (8*60 + 30)*60), 0x2E5EF988, LE 88 f9 5e 2e.
TEST(ZkRecords, HandWorkedVectorOfEveryAttendanceLayout)
{
    const quint32 time = 777'976'200;
    struct Case {
        AttendanceLayout layout;
        AttendanceRecord record;
        const char* bytes;
    } cases[] = {
        // 40: uid 0x0D @0, user id "4711" @2 (24 bytes), verify 15 @26, time @27,
        // state 2 @31, work code 7 @32, reserved to 40.
        {AttendanceLayout::Record40, {0x0D, "4711", 15, time, 2, 7},
         "0d00 34373131 0000000000000000000000000000000000000000 0f 88f95e2e 02 07000000 00000000"},
        // 49: the same fields; the nine bytes more are reserved.
        {AttendanceLayout::Record49, {0x0D, "4711", 15, time, 2, 7},
         "0d00 34373131 0000000000000000000000000000000000000000 0f 88f95e2e 02 07000000 00000000"
         "000000000000000000"},
        // 16: user id 4711 = 0x1267 as u32 @0, time @4, verify 1 @8, state 1 @9,
        // 2 reserved, work code 123456 = 0x0001E240 @12.
        {AttendanceLayout::Record16, {0, "4711", 1, time, 1, 123456}, "67120000 88f95e2e 01 01 0000 40e20100"},
        // 8a: uid @0, verify @2, time @3, state @7.
        {AttendanceLayout::Record8a, {0x0D, "", 1, time, 1, 0}, "0d00 01 88f95e2e 01"},
        // 8b: uid @0, verify @2, state @3, time @4.
        {AttendanceLayout::Record8b, {0x0D, "", 1, time, 1, 0}, "0d00 01 01 88f95e2e"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(attendanceLayoutName(c.layout).toStdString());
        const QByteArray bytes = hex(c.bytes);
        ASSERT_EQ(bytes.size(), attendanceRecordSize(c.layout));
        EXPECT_EQ(encodeAttendance(c.record, c.layout).toHex(' '), bytes.toHex(' '));
        EXPECT_EQ(decodeAttendance(bytes, c.layout), c.record);
    }
    EXPECT_EQ(encodeTime({2024, 3, 15, 8, 30, 0}), time);
}

// The old 28-byte user entry, worked out by hand: uid 9 @0, permission 6
// (admin) @2, password "12345" @3 (5 bytes), name "Ann" @8 (8 bytes), card
// 4000000000 = 0xEE6B2800 @16, a spare byte @20, group 1 @21, time zone 0
// @22, user id 65000 = 0xFDE8 as u32 @24.
TEST(ZkRecords, HandWorkedVectorOfTheOldUserEntry)
{
    const QByteArray bytes = hex("0900 06 3132333435 416e6e0000000000 00286bee 00 01 0000 e8fd0000");
    ASSERT_EQ(bytes.size(), userEntrySize(UserLayout::Entry28));
    UserEntry u;
    u.uid = 9;
    u.permission = 6;
    u.password = "12345";
    u.name = "Ann";
    u.card = 4000000000u;
    u.group = 1;
    u.userId = "65000";
    EXPECT_EQ(encodeUser(u, UserLayout::Entry28).toHex(' '), bytes.toHex(' '));
    EXPECT_EQ(decodeUser(bytes, UserLayout::Entry28), u);
    EXPECT_EQ(privilegeOf(u.permission), 2);
}
