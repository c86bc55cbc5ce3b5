/*
 * Tests the simulated Anviz unit with no network in between. anvizFeed takes a unit, a session,
 * raw input bytes and a fixed host time, carries out what the bytes ask on the unit's data, and
 * returns the reply as chunks with a close flag. Exchange keeps one unit and session, so bytes
 * sent in turn share a partial command or a pending template upload. Faults parsed from text
 * reshape single replies, and the state file functions write and read the unit's data as JSON.
 */
#include "unitsim/AnvizUnitState.h"
#include "unitsim/ZkUnitState.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pendrel::unitsim;

namespace {

// One fixed host time for every send, so unit clock times and record dates come out the same on
// each run.
const QDateTime Now(QDate(2024, 3, 5), QTime(9, 0, 0));

// Two staff (one enrolled on both fingers, one not), two clockings not yet
// delivered, the unit's clock on the host's.
AnvizUnit smallUnit()
{
    AnvizUnit unit;
    // Anna has templates in slots 0 and 1 built from seeds 1 and 2 at 338 bytes, with access 1.
    // Ben has no templates and access 0.
    AnvizStaff anna{"1001", "Anna", "1234", 1, {generateAnvizTemplate(1, 338), generateAnvizTemplate(2, 338)}};
    AnvizStaff ben{"1002", "Ben", "0000", 0, {}};
    unit.data.staff = {{"1001", anna}, {"1002", ben}};
    // A record is ID, date as yymmdd, time as hhmmss and a delivered flag. Both start undelivered,
    // so the first kqnewdata sends them.
    unit.data.records = {{"1001", "240304", "075812", false}, {"1002", "240304", "080105", false}};
    return unit;
}

struct Exchange {
    AnvizUnit unit = smallUnit();
    AnvizSession session;
    // Every send passes the same Now, so a change of unit time can come only from the unit's own
    // offset.
    AnvizReply send(const QByteArray& bytes) { return anvizFeed(unit, session, bytes, Now); }
    QByteArray text(const QByteArray& bytes) { return send(bytes).all(); }
};

AnvizFault fault(const char* text)
{
    const auto f = AnvizFault::parse(text);
    // A refused fault text records a failure, and a default fault is returned so the test can go
    // on.
    EXPECT_TRUE(f) << text << ": " << qPrintable(f.error());
    return f ? *f : AnvizFault{};
}

} // namespace

TEST(AnvizUnitCommands, RepliesOfEveryCommand)
{
    const QByteArray anna0 = generateAnvizTemplate(1, 338);
    // The rows show the rules. ygadd needs a four-digit ID, access 0 or 1 and exactly two fields
    // after access. setdate checks real dates, so 24,02,29 is accepted and 23,02,29 is not.
    // setlanip gets no reply, and a MAC is accepted with commas or colons in either case. A
    // refused ygdata is answered under the ygdataend name.
    struct Case {
        QByteArray command, reply;
    } cases[] = {
        {"(ID,ygdata)", "(ygdata,1001,Anna,1234,01)\r\n(ygdata,1002,Ben,0000,00)\r\n(cmd,ygdata,ok,2)\r\n(cmd,ygdataend,ok)\r\n"},
        {"( ID,ygdata)", "(ygdata,1001,Anna,1234,01)\r\n(ygdata,1002,Ben,0000,00)\r\n(cmd,ygdata,ok,2)\r\n(cmd,ygdataend,ok)\r\n"},
        {"(ID,ygadd,1003,Carl,5555,1,0)", "(cmd,ygadd,ok)\r\n"},
        {"(ID,ygadd,1003,Carl,5555,0,0)", "(cmd,ygadd,ok)\r\n"},
        {"(ID,ygadd,103,Carl,5555,1,0)", "(cmd,ygadd,err)\r\n"},
        {"(ID,ygadd,1003,Carl,5555,1)", "(cmd,ygadd,err)\r\n"},
        {"(ID,ygadd,1003,Carl,5555,1,0,0)", "(cmd,ygadd,err)\r\n"},
        {"(ID,ygadd,1003,Carl,5555,2,0)", "(cmd,ygadd,err)\r\n"},
        {"(ID,ygadd,10a3,Carl,5555,1,0)", "(cmd,ygadd,err)\r\n"},
        {"(ID,ygdel,1002,)", "(cmd,ygdel,ok)\r\n"},
        {"(ID,ygdel,1009,)", "(cmd,ygdel,err)\r\n"},
        {"(ID,ygdelall)", "(cmd,ygdelall,ok)\r\n"},
        {"(ID,kqdelall)", "(cmd,kqdelall,ok)\r\n"},
        {"(ID,gettemplet,1001,0)", "(cmd,gettemplet,start)\r\n" + anna0},
        {"(ID,gettemplet,1002,0)", "(cmd,gettemplet,err)\r\n"},
        {"(ID,gettemplet,1001,2)", "(cmd,gettemplet,err)\r\n"},
        {"(ID,gettemplet,1009,0)", "(cmd,gettemplet,err)\r\n"},
        {"(ID,sendtemplet,1009,0)", "(cmd,sendtemplet,err)\r\n"},
        {"(ID,sendtemplet,1002,1)", "(cmd,sendtemplet,ready)\r\n"},
        {"(ID,kqnewdata)", "(kqdata,1001,240304,075812,0)\r\n(kqdata,1002,240304,080105,0)\r\n(cmd,kqdataend,ok)\r\n"},
        {"( ID,setdate,24,02,29)", "(cmd,setdate,ok)\r\n"},
        {"( ID,setdate,23,02,29)", "(cmd,setdate,err)\r\n"},
        {"( ID,setdate,24,13,01)", "(cmd,setdate,err)\r\n"},
        {"( ID,settime,23,59,59)", "(cmd,settime,ok)\r\n"},
        {"( ID,settime,24,00,00)", "(cmd,settime,err)\r\n"},
        {"( ID,settime,12,60,00)", "(cmd,settime,err)\r\n"},
        {"( ID,settime,12,00)", "(cmd,settime,err)\r\n"},
        {"(ID,setsleepclock,0)", "(cmd,setsleepclock,ok)\r\n"},
        {"(ID,setsleepclock,x)", "(cmd,setsleepclock,err)\r\n"},
        {"(ID,setpassword,4321)", "(cmd,setpassword,ok)\r\n"},
        {"(ID,setpassword,abc)", "(cmd,setpassword,err)\r\n"},
        {"(ID,setomjd,2)", "(cmd,setomjd,ok)\r\n"},
        {"(ID,setomjd,3)", "(cmd,setomjd,err)\r\n"},
        {"(ID,setlockdelay,10)", "(cmd,setlockdelay,ok)\r\n"},
        {"(ID,setlockdelay,-1)", "(cmd,setlockdelay,err)\r\n"},
        {"(ID,anviz,B)", "(cmd,anviz,ok)\r\n"},
        {"(ID,anviz,C)", "(cmd,anviz,err)\r\n"},
        {"(ID,setlangw,10,0,0,1)", "(cmd,setlangw,ok)\r\n"},
        {"(ID,setlangw,10,0,0,256)", "(cmd,setlangw,err)\r\n"},
        {"(ID,setlanmask,255,255,0,0)", "(cmd,setlanmask,ok)\r\n"},
        {"(ID,setlanmask,255,255,0)", "(cmd,setlanmask,err)\r\n"},
        {"(ID,setlanmac,00,0A,bc,12,34,56)", "(cmd,setlanmac,ok)\r\n"},
        {"(ID,setlanmac,00:0a:bc:12:34:56)", "(cmd,setlanmac,ok)\r\n"},
        {"(ID,setlanmac,zz,0a,bc,12,34,56)", "(cmd,setlanmac,err)\r\n"},
        {"( ID,setlanip,10,0,0,9)", ""},
        {"(ID,getlockdelay)", "(cmd,getlockdelay,ok,5)\r\n"},
        {"(ID,software)", "(software,T50-V2.17)\r\n"},
        {"(ID,syslan)", "(cmd,syslan,ok,TCP-V1.30,192.168.1.218,192.168.1.1,255.255.255.0,00:0c:29:5a:10:01,5010,0,1,1,0)\r\n"},
        {"(ID,sysinfo)", "(sysinfo,AZ00000001,12345,1,5,0)\r\n"},
        // The unit knows its commands in one case only, and its prefix.
        {"(ID,YGDATA)", "(cmd,YGDATA,err)\r\n"},
        {"(ID,reboot)", "(cmd,reboot,err)\r\n"},
        {"(XX,software)", "(cmd,software,err)\r\n"},
        {"(  ID,software)", "(cmd,software,err)\r\n"},
        {"(XX,ygdata)", "(cmd,ygdataend,err)\r\n"},
        // Text before the parenthesis is no command.
        {"\r\nnoise(ID,software)", "(software,T50-V2.17)\r\n"},
    };
    for (const Case& c : cases) {
        // Each row gets a fresh Exchange, so a delete or add in one row cannot change another. No
        // command here asks the connection to close.
        Exchange x;
        const AnvizReply reply = x.send(c.command);
        EXPECT_EQ(reply.all(), c.reply) << c.command.constData();
        EXPECT_FALSE(reply.close) << c.command.constData();
    }
}

TEST(AnvizUnitCommands, SettingsAreKeptDotted)
{
    Exchange x;
    // All nine settings go to one unit in turn, and the stored values are then checked against
    // what syslan, sysinfo and getlockdelay read back.
    for (const char* command : {"(ID,setlangw,10,0,0,1)", "(ID,setlanmask,255,255,0,0)", "(ID,setlanmac,00,0A,bc,12,34,56)",
                                "( ID,setlanip,10,0,0,9)", "(ID,setlockdelay,12)", "(ID,setpassword,4321)",
                                "(ID,setomjd,2)", "(ID,setsleepclock,0)", "(ID,anviz,B)"})
        x.send(command);
    const AnvizUnitData& d = x.unit.data;
    EXPECT_EQ(d.gateway, "10.0.0.1");
    EXPECT_EQ(d.mask, "255.255.0.0");
    // The MAC was sent as "00,0A,bc,..." and is kept lower case and joined with colons.
    EXPECT_EQ(d.mac, "00:0a:bc:12:34:56");
    EXPECT_EQ(d.ip, "10.0.0.9");
    EXPECT_EQ(d.lockDelaySecs, 12);
    EXPECT_EQ(d.password, "4321");
    EXPECT_EQ(d.matchLevel, 2);
    EXPECT_EQ(d.sleepMinutes, 0);
    EXPECT_TRUE(d.realTime);
    EXPECT_EQ(x.text("(ID,syslan)"),
              "(cmd,syslan,ok,TCP-V1.30,10.0.0.9,10.0.0.1,255.255.0.0,00:0a:bc:12:34:56,5010,0,1,1,0)\r\n");
    // sysinfo reports the new password 4321, match level 2 and sleep 0.
    EXPECT_EQ(x.text("(ID,sysinfo)"), "(sysinfo,AZ00000001,4321,2,0,0)\r\n");
    EXPECT_EQ(x.text("(ID,getlockdelay)"), "(cmd,getlockdelay,ok,12)\r\n");

    // A refused value leaves the setting as it was.
    x.send("(ID,setlangw,10,0,0,999)");
    x.send("( ID,setlanip,10,0,0)");
    EXPECT_EQ(x.unit.data.gateway, "10.0.0.1");
    EXPECT_EQ(x.unit.data.ip, "10.0.0.9");
}

TEST(AnvizUnitCommands, DateAndTimeMoveTheUnitsClockOnly)
{
    Exchange x;
    // setdate moves the date and keeps the unit's time of day (09:00 from Now). settime then moves
    // the time and keeps that date.
    EXPECT_EQ(x.text("( ID,setdate,24,12,31)"), "(cmd,setdate,ok)\r\n");
    EXPECT_EQ(anvizUnitTime(x.unit.data, Now), QDateTime(QDate(2024, 12, 31), QTime(9, 0)));
    EXPECT_EQ(x.text("( ID,settime,23,30,05)"), "(cmd,settime,ok)\r\n");
    EXPECT_EQ(anvizUnitTime(x.unit.data, Now), QDateTime(QDate(2024, 12, 31), QTime(23, 30, 5)));
    // The clock runs on from there.
    EXPECT_EQ(anvizUnitTime(x.unit.data, Now.addSecs(60 * 60)), QDateTime(QDate(2025, 1, 1), QTime(0, 30, 5)));
    // 30 February is not a date, so the offset and the unit's time stay as they were.
    x.send("( ID,setdate,25,02,30)");
    EXPECT_EQ(anvizUnitTime(x.unit.data, Now), QDateTime(QDate(2024, 12, 31), QTime(23, 30, 5)));
}

TEST(AnvizUnitCommands, StaffChangesKeepTemplates)
{
    Exchange x;
    const auto templates = x.unit.data.staff["1001"].templates;
    // ygadd on an existing ID replaces name, PIN and access but keeps the fingers already
    // enrolled.
    ASSERT_EQ(x.text("(ID,ygadd,1001,Annabel,9999,0,0)"), "(cmd,ygadd,ok)\r\n");
    const AnvizStaff& anna = x.unit.data.staff["1001"];
    EXPECT_EQ(anna.name, "Annabel");
    EXPECT_EQ(anna.pin, "9999");
    EXPECT_EQ(anna.access, 0);
    EXPECT_EQ(anna.templates, templates) << "replacing an employee keeps the fingers";
    x.send("(ID,ygdel,1002,)");
    // ygdel removes one ID and ygdelall removes all. An empty unit answers ygdata with a count of
    // 0 and the end line.
    EXPECT_EQ(x.unit.data.staff.keys(), QList<QByteArray>{"1001"});
    x.send("(ID,ygdelall)");
    EXPECT_TRUE(x.unit.data.staff.isEmpty());
    EXPECT_EQ(x.text("(ID,ygdata)"), "(cmd,ygdata,ok,0)\r\n(cmd,ygdataend,ok)\r\n");
}

TEST(AnvizUnitCommands, StaffFull)
{
    Exchange x;
    // A capacity of 3 with two staff leaves room for one. The fourth new ID is refused, but a
    // changed entry for an ID already held still succeeds, and a delete makes room again.
    x.unit.data.capacity = 3;
    EXPECT_EQ(x.text("(ID,ygadd,1003,Carl,1,1,0)"), "(cmd,ygadd,ok)\r\n");
    EXPECT_EQ(x.text("(ID,ygadd,1004,Dora,1,1,0)"), "(cmd,ygadd,err)\r\n");
    EXPECT_FALSE(x.unit.data.staff.contains("1004"));
    EXPECT_EQ(x.text("(ID,ygadd,1003,Carla,1,1,0)"), "(cmd,ygadd,ok)\r\n") << "a full unit still changes who it holds";
    x.send("(ID,ygdel,1003,)");
    EXPECT_EQ(x.text("(ID,ygadd,1004,Dora,1,1,0)"), "(cmd,ygadd,ok)\r\n");

    // The full fault: the same, whatever the capacity.
    Exchange f;
    // With the full fault a new ID is refused whatever the capacity. Replacing an ID already held
    // still succeeds, so the staff count stays 2.
    f.unit.faults = {fault("full")};
    EXPECT_EQ(f.text("(ID,ygadd,1005,Eve,1,1,0)"), "(cmd,ygadd,err)\r\n");
    EXPECT_EQ(f.text("(ID,ygadd,1001,Anna,1,1,0)"), "(cmd,ygadd,ok)\r\n");
    EXPECT_EQ(f.unit.data.staff.size(), 2);
}

TEST(AnvizUnitAttendance, EachRecordIsDeliveredOnce)
{
    Exchange x;
    // kqnewdata marks each record it sends as delivered but keeps it, so a second request has
    // nothing new.
    ASSERT_EQ(x.text("(ID,kqnewdata)"),
              "(kqdata,1001,240304,075812,0)\r\n(kqdata,1002,240304,080105,0)\r\n(cmd,kqdataend,ok)\r\n");
    EXPECT_TRUE(x.unit.data.records[0].delivered);
    EXPECT_TRUE(x.unit.data.records[1].delivered);
    EXPECT_EQ(x.text("(ID,kqnewdata)"), "(cmd,kqdataend,ok)\r\n") << "nothing new the second time";
    // A record made later comes alone, and the records are all still there.
    x.unit.data.records.append(anvizRecordAt("1002", QDateTime(QDate(2024, 3, 5), QTime(12, 1, 2))));
    EXPECT_EQ(x.text("(ID,kqnewdata)"), "(kqdata,1002,240305,120102,0)\r\n(cmd,kqdataend,ok)\r\n");
    EXPECT_EQ(x.unit.data.records.size(), 3);
    x.send("(ID,kqdelall)");
    EXPECT_TRUE(x.unit.data.records.isEmpty());
}

TEST(AnvizUnitTemplates, DownloadInTwoStepsGathersPieces)
{
    Exchange x;
    const QByteArray sent = generateAnvizTemplate(77, 338);
    // After "ready" the session takes raw bytes as template data until 338 have arrived. Pieces of
    // 100 and 237 come to 337, so only the last byte brings the answer and stores the template in
    // slot 1.
    ASSERT_EQ(x.text("(ID,sendtemplet,1002,1)"), "(cmd,sendtemplet,ready)\r\n");
    // The template in three pieces: no answer until the last byte.
    EXPECT_EQ(x.text(sent.left(100)), "");
    EXPECT_EQ(x.text(sent.mid(100, 237)), "");
    EXPECT_TRUE(x.unit.data.staff["1002"].templates[1].isEmpty());
    EXPECT_EQ(x.text(sent.mid(337)), "(cmd,sendtemplet,ok)\r\n");
    EXPECT_EQ(x.unit.data.staff["1002"].templates[1], sent);
    EXPECT_EQ(x.text("(ID,gettemplet,1002,1)"), "(cmd,gettemplet,start)\r\n" + sent);

    // A block that does not begin 0xC0 is refused and nothing is stored;
    // the unit takes commands again afterwards.
    QByteArray bad = sent;
    // With the first byte changed from 0xC0, the whole block is refused and slot 0 stays empty.
    // The session then leaves upload mode, as the software reply shows.
    bad[0] = 0x41;
    x.send("(ID,sendtemplet,1002,0)");
    EXPECT_EQ(x.text(bad), "(cmd,sendtemplet,err)\r\n");
    EXPECT_TRUE(x.unit.data.staff["1002"].templates[0].isEmpty());
    EXPECT_EQ(x.text("(ID,software)"), "(software,T50-V2.17)\r\n");

    // Template bytes that look like a command are still template bytes.
    QByteArray tricky = sent;
    // Thirteen bytes at offset 1 are replaced with a command text, keeping the block at 338 bytes
    // with 0xC0 first. It is stored as template data, and no staff are deleted.
    tricky.replace(1, 13, "(ID,ygdelall)");
    x.send("(ID,sendtemplet,1001,0)");
    EXPECT_EQ(x.text(tricky), "(cmd,sendtemplet,ok)\r\n");
    EXPECT_EQ(x.unit.data.staff.size(), 2);
    EXPECT_EQ(x.unit.data.staff["1001"].templates[0], tricky);
}

TEST(AnvizUnitTemplates, GeneratedTemplates)
{
    // A template is 338 bytes, starts with 0xC0, depends only on its seed and holds no CR or LF
    // unless the third argument asks for them.
    const QByteArray a = generateAnvizTemplate(5, 338);
    EXPECT_EQ(a.size(), 338);
    EXPECT_EQ(quint8(a[0]), 0xC0);
    EXPECT_EQ(a, generateAnvizTemplate(5, 338)) << "the same seed gives the same bytes";
    EXPECT_NE(a, generateAnvizTemplate(6, 338));
    EXPECT_FALSE(a.contains('\r') || a.contains('\n'));
    EXPECT_TRUE(generateAnvizTemplate(5, 338, true).contains("\r\n"));

    AnvizUnitData d1, d2;
    // Two runs with the same arguments give the same JSON, 20 staff and 50 records. Every record
    // names a staff ID, has six-digit date and time and starts undelivered.
    generateAnvizData(d1, 20, 5, 50, 9);
    generateAnvizData(d2, 20, 5, 50, 9);
    EXPECT_EQ(anvizStateJson(d1), anvizStateJson(d2));
    EXPECT_EQ(d1.staff.size(), 20);
    EXPECT_EQ(d1.records.size(), 50);
    EXPECT_FALSE(d1.staff["1005"].templates[1].isEmpty());
    EXPECT_TRUE(d1.staff["1006"].templates[0].isEmpty());
    for (const AnvizRecord& r : d1.records)
        EXPECT_TRUE(d1.staff.contains(r.id) && r.date.size() == 6 && r.time.size() == 6 && !r.delivered);
}

TEST(AnvizUnitInput, CommandsArriveInPiecesOrBackToBack)
{
    Exchange x;
    // A partial command is held in the session until its ')' arrives. Two commands in one write
    // get their replies in order, and each complete command is logged once.
    EXPECT_EQ(x.text("(ID,sof"), "");
    EXPECT_EQ(x.text("tware)"), "(software,T50-V2.17)\r\n");
    EXPECT_EQ(x.text("(ID,getlockdelay)(ID,software)"), "(cmd,getlockdelay,ok,5)\r\n(software,T50-V2.17)\r\n");
    EXPECT_EQ(x.unit.commandLog, (QList<QByteArray>{"(ID,software)", "(ID,getlockdelay)", "(ID,software)"}));
    // Text with no parenthesised command gets no reply.
    EXPECT_EQ(x.text("no command at all\r\n"), "");
}

TEST(AnvizUnitFaults, FaultTexts)
{
    using K = AnvizFault::Kind;
    struct Case {
        const char* text;
        K kind;
        QByteArray command;
        int nth;
        qint64 value;
    } cases[] = {
        {"noreply", K::NoReply, "", 0, 0},
        {"error@ygadd", K::Error, "ygadd", 0, 0},
        {"bytewise@ygdata#2", K::Bytewise, "ygdata", 2, 0},
        {"both", K::Both, "", 0, 0},
        {"UPPER", K::Upper, "", 0, 0},
        {"crlf", K::Crlf, "", 0, 0},
        {"slowtemplate=800@gettemplet", K::SlowTemplate, "gettemplet", 0, 800},
        {"junk@software", K::Junk, "software", 0, 0},
        {"unsolicited#1", K::Unsolicited, "", 1, 0},
        {"close@kqnewdata", K::Close, "kqnewdata", 0, 0},
        {"full", K::Full, "", 0, 0},
    };
    // A fault text is a kind, an optional "=value", an optional "@command" and an optional "#n". A
    // field left out parses as empty or 0.
    for (const Case& c : cases) {
        const auto f = AnvizFault::parse(c.text);
        ASSERT_TRUE(f) << c.text;
        EXPECT_EQ(f->kind, c.kind) << c.text;
        EXPECT_EQ(f->command, c.command) << c.text;
        EXPECT_EQ(f->nth, c.nth) << c.text;
        EXPECT_EQ(f->value, c.value) << c.text;
    }
    // Refused texts include an unknown kind, an empty command after "@", a count of 0 or one that
    // is not a number, slowtemplate without a non-negative number, and a value on a kind that
    // takes none.
    for (const char* bad : {"explode", "error@", "error#0", "error#x", "slowtemplate", "slowtemplate=soon",
                            "slowtemplate=-5", "noreply=3"})
        EXPECT_FALSE(AnvizFault::parse(bad)) << bad;
}

TEST(AnvizUnitFaults, WhatEachFaultDoesToAReply)
{
    const QByteArray software = "(software,T50-V2.17)\r\n";
    struct Case {
        const char* fault;
        QByteArray command, reply;
        bool close;
    } cases[] = {
        {"noreply@software", "(ID,software)", "", false},
        {"close@software", "(ID,software)", "", true},
        {"error@software", "(ID,software)", "(cmd,software,err)\r\n", false},
        {"error@ygdata", "(ID,ygdata)", "(cmd,ygdataend,err)\r\n", false},
        {"error@kqnewdata", "(ID,kqnewdata)", "(cmd,kqdataend,err)\r\n", false},
        {"both@ygdelall", "(ID,ygdelall)", "(cmd,ygdelall,ok)\r\n(cmd,ygdelall,err)\r\n", false},
        {"both@ygdata", "(ID,ygdata)",
         "(ygdata,1001,Anna,1234,01)\r\n(ygdata,1002,Ben,0000,00)\r\n(cmd,ygdata,ok,2)\r\n(cmd,ygdataend,ok)\r\n"
         "(cmd,ygdataend,err)\r\n",
         false},
        {"upper@software", "(ID,software)", "(SOFTWARE,T50-V2.17)\r\n", false},
        {"upper", "(ID,ygdelall)", "(CMD,YGDELALL,OK)\r\n", false},
        {"junk@software", "(ID,software)", "\r\n>>" + software, false},
        {"junk@getlockdelay", "(ID,getlockdelay)", "\r\n>>(cmd,getlockdelay,ok,5)\r\n", false},
        {"unsolicited@software", "(ID,software)", "(kqdata,1001,240305,090000,0)\r\n" + software, false},
        // A fault for another command leaves this one alone.
        {"error@ygadd", "(ID,software)", software, false},
        {"close@ygdata", "(ID,software)", software, false},
    };
    for (const Case& c : cases) {
        // Each row installs only its one fault on a fresh unit. "both" sends the normal reply and
        // then the error line. "upper" capitalises the reply. "junk" puts a line break and ">>"
        // first. "unsolicited" sends a clocking ahead of the reply.
        Exchange x;
        x.unit.faults = {fault(c.fault)};
        const AnvizReply reply = x.send(c.command);
        EXPECT_EQ(reply.all(), c.reply) << c.fault;
        EXPECT_EQ(reply.close, c.close) << c.fault;
    }
}

TEST(AnvizUnitFaults, UnansweredCommandsAreNotCarriedOut)
{
    // A fault with no "@command" applies to every command. So with noreply, close or error,
    // ygdelall deletes no staff and kqnewdata marks nothing delivered.
    for (const char* f : {"noreply", "close", "error"}) {
        Exchange x;
        x.unit.faults = {fault(f)};
        x.send("(ID,ygdelall)");
        x.send("(ID,kqnewdata)");
        EXPECT_EQ(x.unit.data.staff.size(), 2) << f;
        EXPECT_FALSE(x.unit.data.records[0].delivered) << f << ": a record no one received stays new";
    }
}

TEST(AnvizUnitFaults, UnsolicitedRecordComesAgainWithKqnewdata)
{
    Exchange x;
    // The first kqnewdata delivers both records, so the later one returns only the unsolicited
    // record.
    x.send("(ID,kqnewdata)");
    x.unit.faults = {fault("unsolicited@software")};
    x.send("(ID,software)");
    // The pushed record is stamped with Now, 2024-03-05 09:00:00, as 240305,090000. It stays
    // undelivered, so kqnewdata sends it again.
    EXPECT_EQ(x.text("(ID,kqnewdata)"), "(kqdata,1001,240305,090000,0)\r\n(cmd,kqdataend,ok)\r\n");
}

TEST(AnvizUnitFaults, BytewiseAndSlowTemplateShapeTheChunks)
{
    Exchange x;
    x.unit.faults = {fault("bytewise@software")};
    // bytewise sends each reply byte as its own chunk with a pause before it, and the bytes joined
    // together are unchanged.
    const AnvizReply pieces = x.send("(ID,software)");
    EXPECT_EQ(pieces.all(), "(software,T50-V2.17)\r\n");
    EXPECT_EQ(pieces.chunks.size(), pieces.all().size());
    for (const AnvizChunk& c : pieces.chunks) {
        EXPECT_EQ(c.bytes.size(), 1);
        EXPECT_GT(c.pauseMs, 0);
    }

    Exchange slow;
    slow.unit.faults = {fault("slowtemplate=700@gettemplet")};
    // slowtemplate sends the start line at once and the template from slot 1 as a second chunk
    // after a 700 ms pause.
    const AnvizReply reply = slow.send("(ID,gettemplet,1001,1)");
    ASSERT_EQ(reply.chunks.size(), 2);
    EXPECT_EQ(reply.chunks[0].bytes, "(cmd,gettemplet,start)\r\n");
    EXPECT_EQ(reply.chunks[0].pauseMs, 0);
    EXPECT_EQ(reply.chunks[1].bytes, generateAnvizTemplate(2, 338));
    EXPECT_EQ(reply.chunks[1].pauseMs, 700);
    // Without the fault the start line and the template go as one write.
    slow.unit.faults.clear();
    EXPECT_EQ(slow.send("(ID,gettemplet,1001,0)").chunks.size(), 1);
}

TEST(AnvizUnitFaults, CrlfTemplatesAreSentAndKeptWhole)
{
    Exchange x;
    // The crlf fault makes the unit send a 338-byte template that holds CR LF. The unit keeps that
    // same template in place of the one it had.
    x.unit.faults = {fault("crlf@gettemplet")};
    const QByteArray reply = x.text("(ID,gettemplet,1001,0)");
    const QByteArray start = "(cmd,gettemplet,start)\r\n";
    ASSERT_TRUE(reply.startsWith(start));
    const QByteArray sent = reply.mid(start.size());
    EXPECT_EQ(sent.size(), 338);
    EXPECT_EQ(quint8(sent[0]), 0xC0);
    EXPECT_TRUE(sent.contains("\r\n"));
    EXPECT_EQ(x.unit.data.staff["1001"].templates[0], sent) << "the unit holds what it sent";
}

TEST(AnvizUnitFaults, OccurrenceCountsPerCommand)
{
    Exchange x;
    // "#2" counts only software commands, so the getlockdelay in between does not count. Only the
    // second software command is refused, and the third is answered again.
    x.unit.faults = {fault("error@software#2")};
    EXPECT_EQ(x.text("(ID,software)"), "(software,T50-V2.17)\r\n");
    EXPECT_EQ(x.text("(ID,getlockdelay)"), "(cmd,getlockdelay,ok,5)\r\n");
    EXPECT_EQ(x.text("(ID,software)"), "(cmd,software,err)\r\n");
    EXPECT_EQ(x.text("(ID,software)"), "(software,T50-V2.17)\r\n");
}

TEST(AnvizUnitState, FileKeepsEverything)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("unit.state");
    Exchange x;
    x.send("(ID,kqnewdata)");
    // The state saved includes delivered and new records, a changed gateway and MAC, a Latin-1
    // name, real-time mode and a clock offset.
    x.unit.data.records.append({"1002", "240305", "101010", false});
    x.send("(ID,setlangw,10,0,0,1)");
    x.send("(ID,setlanmac,00,0a,bc,12,34,56)");
    x.send(QByteArray("(ID,ygadd,1003,Zo\xEB,77,1,0)")); // Latin-1 as names reach the unit
    x.send("(ID,anviz,B)");
    x.send("( ID,settime,10,00,00)");
    // saveAnvizState returns a false value on success, so ASSERT_FALSE passes only when the save
    // worked.
    ASSERT_FALSE(saveAnvizState(path, x.unit.data));
    const auto read = loadAnvizState(path);
    ASSERT_TRUE(read) << qPrintable(read.error());
    EXPECT_EQ(anvizStateJson(*read), anvizStateJson(x.unit.data));
    // The name keeps its single byte 0xEB, three bytes in all, and is not re-encoded.
    EXPECT_EQ(read->staff["1003"].name, QByteArray("Zo\xEB", 3));
    EXPECT_EQ(read->staff["1001"].templates, x.unit.data.staff["1001"].templates);
    EXPECT_TRUE(read->records[0].delivered);
    EXPECT_FALSE(read->records[2].delivered);
    EXPECT_EQ(read->gateway, "10.0.0.1");
    EXPECT_TRUE(read->realTime);
    EXPECT_EQ(read->clockOffsetSecs, x.unit.data.clockOffsetSecs);
}

TEST(AnvizUnitState, BadFilesNameTheFileAndTheFault)
{
    QTemporaryDir dir;
    struct Case {
        QByteArray content;
        const char* message;
    } cases[] = {
        {"{not json", "not JSON"},
        {R"({"kind":"zk","anvizFormat":1})", "not an Anviz unit state"},
        {R"({"format":1,"users":[],"templates":[],"log":[]})", "not an Anviz unit state"},
        {R"({"kind":"anviz","anvizFormat":1,"staff":[{"id":"12"}]})", "staff entry 1: ID \"12\" is not 4 digits"},
        {R"({"kind":"anviz","anvizFormat":1,"records":[["1001","240304"]]})", "record 1 has 2 fields, not 4"},
    };
    for (const Case& c : cases) {
        const QString path = dir.filePath("bad.state");
        // Each case writes the file afresh, and the error must name both the path and the cause.
        // The cases cover a ZK-shaped file and a file with no kind.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.content);
        file.close();
        const auto read = loadAnvizState(path);
        ASSERT_FALSE(read) << c.message;
        EXPECT_TRUE(read.error().contains(path)) << qPrintable(read.error());
        EXPECT_TRUE(read.error().contains(c.message)) << qPrintable(read.error());
    }
    // A file that does not exist is also refused.
    EXPECT_FALSE(loadAnvizState(dir.filePath("missing.state")));
}

TEST(AnvizUnitState, ZkUnitsRefuseAnAnvizStateFile)
{
    AnvizUnitData data;
    generateAnvizData(data, 2, 1, 3, 1);
    // The ZK parser refuses Anviz JSON instead of reading it as an empty ZK unit.
    EXPECT_FALSE(unitStateFromJson(anvizStateJson(data))) << "a ZK unit would start empty and write over it";
}
