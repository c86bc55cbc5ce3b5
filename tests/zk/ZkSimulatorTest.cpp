/*
 * Checks how the unit simulator reads its setup: profile texts become transport flags, record
 * layouts and options, and fault texts become a kind, command, occurrence and value. Profiles and
 * faults that cannot be read give no result. A third test checks the generated unit data: the same
 * arguments give the same log, record times rise strictly and decode to valid dates, and
 * generation stays quick.
 */
#include "unitsim/ZkSimulator.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

using namespace pendrel::unitsim;
using namespace pendrel::zk;

TEST(ZkSimulatorSetup, ProfilesAndTheirLayouts)
{
    // Each row holds a profile text and the transports, record layouts and bulk-read flag it must
    // give. None of these profiles may carry a comm key.
    struct Case {
        const char* text;
        bool tcp, udp;
        AttendanceLayout attendance;
        UserLayout users;
        bool bulk;
    } cases[] = {
        {"tft", true, true, AttendanceLayout::Record40, UserLayout::Entry72, true},
        {"bw16", true, true, AttendanceLayout::Record16, UserLayout::Entry72, true},
        {"old8a", false, true, AttendanceLayout::Record8a, UserLayout::Entry28, true},
        {"old8b", false, true, AttendanceLayout::Record8b, UserLayout::Entry28, true},
        {"b49", true, true, AttendanceLayout::Record49, UserLayout::Entry72, true},
        {"tcponly", true, false, AttendanceLayout::Record40, UserLayout::Entry72, true},
        {"udponly", false, true, AttendanceLayout::Record40, UserLayout::Entry72, true},
        {"nobulk", true, true, AttendanceLayout::Record40, UserLayout::Entry72, false},
    };
    for (const Case& c : cases) {
        const auto p = ZkProfile::parse(c.text);
        ASSERT_TRUE(p) << c.text;
        EXPECT_EQ(p->tcp, c.tcp) << c.text;
        EXPECT_EQ(p->udp, c.udp) << c.text;
        EXPECT_EQ(p->attendanceLayout, c.attendance) << c.text;
        EXPECT_EQ(p->userLayout, c.users) << c.text;
        EXPECT_EQ(p->bulkRead, c.bulk) << c.text;
        EXPECT_FALSE(p->commKey) << c.text;
    }
    // Options after a comma add to a base profile. "udponly,commkey=1234" sets the key and still
    // leaves TCP off.
    const auto keyed = ZkProfile::parse("udponly,commkey=1234");
    ASSERT_TRUE(keyed);
    EXPECT_EQ(keyed->commKey, 1234u);
    EXPECT_FALSE(keyed->tcp);
    const auto direct = ZkProfile::parse("tft,directdata=1024,short");
    ASSERT_TRUE(direct);
    EXPECT_EQ(direct->directDataBytes, 1024);
    EXPECT_TRUE(direct->shortForms);
    EXPECT_EQ(ZkProfile::parse("tft")->directDataBytes, 0) << "units answer with PREPARE_DATA unless told";
    EXPECT_FALSE(ZkProfile::parse("tft")->shortForms) << "units answer in the published forms unless told";
    // A zero or non-numeric option value, or an unknown profile name, gives no result at all.
    EXPECT_FALSE(ZkProfile::parse("tft,directdata=0"));
    EXPECT_FALSE(ZkProfile::parse("tft,directdata=x"));
    EXPECT_FALSE(ZkProfile::parse("tft,commkey=x"));
    EXPECT_FALSE(ZkProfile::parse("colour"));
}

TEST(ZkSimulatorSetup, FaultTexts)
{
    // A fault text is a kind, then an optional "=value", "@command" and "#nth". A part left out
    // comes out as 0: "split=1" gives command 0, nth 0 and value 1. "code=0xFFFF" shows that the
    // value may be hex.
    struct Case {
        const char* text;
        ZkFault::Kind kind;
        int command, nth;
        qint64 value;
    } cases[] = {
        {"drop@1504#2", ZkFault::Kind::Drop, 1504, 2, 0},
        {"delay=3000@201", ZkFault::Kind::Delay, 201, 0, 3000},
        {"split=1", ZkFault::Kind::Split, 0, 0, 1},
        {"code=0xFFFF@1503", ZkFault::Kind::Code, 1503, 0, 0xFFFF},
        {"udploss=100", ZkFault::Kind::UdpLoss, 0, 0, 100},
        {"reset=20000@1504#1", ZkFault::Kind::Reset, 1504, 1, 20000},
    };
    for (const Case& c : cases) {
        const auto f = ZkFault::parse(c.text);
        ASSERT_TRUE(f) << c.text;
        EXPECT_EQ(f->kind, c.kind) << c.text;
        EXPECT_EQ(f->command, c.command) << c.text;
        EXPECT_EQ(f->nth, c.nth) << c.text;
        EXPECT_EQ(f->value, c.value) << c.text;
    }
    // The text is rejected for an unknown kind, a non-numeric command, an explicit "#0" occurrence
    // or a non-numeric value.
    for (const char* bad : {"explode", "drop@x", "drop#0", "delay=soon"})
        EXPECT_FALSE(ZkFault::parse(bad)) << bad;
}

TEST(ZkSimulatorSetup, GeneratedLogIsRepeatableAndValid)
{
    ZkUnitData a, b;
    QElapsedTimer timer;
    timer.start();
    // Only this first call is timed. The second call with the same 50 users, 100,000 records and
    // seed 7 must produce an equal log.
    generateUnitData(a, 50, 100'000, 7);
    const qint64 ms = timer.elapsed();
    generateUnitData(b, 50, 100'000, 7);
    EXPECT_EQ(a.log, b.log);
    ASSERT_EQ(a.log.size(), 100'000);
    EXPECT_EQ(a.users.size(), 50);
    // The loop starts at 1 so each record is compared with the one before it. A time equal to the
    // previous one fails the check.
    for (qsizetype i = 1; i < a.log.size(); ++i) {
        ASSERT_GT(a.log[i].time, a.log[i - 1].time);
        ASSERT_TRUE(isValidDate(decodeTime(a.log[i].time)));
    }
    EXPECT_LE(decodeTime(a.log.back().time).year, 2099);
    EXPECT_LT(ms, 500) << "generation stays cheap enough for every test";
}
