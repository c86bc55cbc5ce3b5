/*
 * Checks how access rules become the texts an access terminal is sent: weekly rules grouped into
 * numbered time groups per terminal, day cells with overnight spans, employee and supervisor code
 * texts, terminal id numbers, and faults for groups a terminal cannot hold. The last tests run
 * ExternalAccessTerminal against a fake terminal command, which logs each call's arguments and
 * input lines to a file the fixture reads back.
 */
#include "access/AccessRules.h"
#include "access/AccessTerminal.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::access;

namespace {

// Time of day as minutes past day 0, so "17:00" is 1020 minutes.
DateTime hhnn(const QString& t) { return DateTime::fromDays(0).addMinutes(t.left(2).toInt() * 60 + t.mid(3).toInt()); }

db::IAccessRuleRow rule(int controller, const char* staff, const char* day, const char* start, const char* end)
{
    return {controller, QString::fromLatin1(staff), QString::fromLatin1(day), hhnn(QString::fromLatin1(start)),
            hhnn(QString::fromLatin1(end))};
}

// Monday to Friday 08:00-17:00.
QList<db::IAccessRuleRow> officeWeek(int controller, const char* staff)
{
    QList<db::IAccessRuleRow> rows;
    // The mixed-case "Tuesday" still fills the Tuesday cell of the expected group text, so day
    // names are matched without regard to case.
    for (const char* day : {"MONDAY", "Tuesday", "WEDNESDAY", "THURSDAY", "FRIDAY"})
        rows << rule(controller, staff, day, "08:00", "17:00");
    return rows;
}

} // namespace

TEST(IAccess, EmployeesWithTheSameWeekShareAGroup)
{
    QList<db::IAccessRuleRow> rules = officeWeek(10001, "11") + officeWeek(10001, "12");
    rules << rule(10001, "13", "SATURDAY", "09:00", "12:00");
    rules << officeWeek(10002, "14"); // another terminal counts its groups from 01 again
    const IAccessList list = BuildIAccessList(rules);
    ASSERT_EQ(list.groups.size(), 3);
    // A group text is a two-digit group number, then seven eight-character cells from Sunday to
    // Saturday, each giving start and end as hhnn. Staff 11 and 12 share group 01, with 08001700
    // on Monday to Friday and FFFFFFFF at the weekend; staff 13's Saturday 09:00-12:00 makes group
    // 02.
    EXPECT_EQ(IAccessGroupText(list, 10001),
              QStringLiteral("01FFFFFFFF0800170008001700080017000800170008001700FFFFFFFF"
                             "02FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF09001200"));
    EXPECT_EQ(IAccessGroupText(list, 10002),
              QStringLiteral("01FFFFFFFF0800170008001700080017000800170008001700FFFFFFFF"));
    // Each employee is the staff number padded to four digits, then the group: "0011"+"01",
    // "0012"+"01", "0013"+"02".
    EXPECT_EQ(IAccessEmployeeText(list, 10001, 4), QStringLiteral("001101001201001302"));
    EXPECT_EQ(IAccessEmployeeText(list, 10002, 4), QStringLiteral("001401"));
}

TEST(IAccess, DayCells)
{
    struct Case {
        const char* name;
        QList<db::IAccessRuleRow> rules;
        QStringList cells; // Sunday first
    };
    const QString W = Weekend;
    // A day's run to 24:00 joins the next day's 00:00 run: Saturday takes 22:00-06:00 and Sunday
    // keeps only its 20:00-22:00. Tuesday's 22:00 to midnight, with no Wednesday morning after it,
    // becomes 22:00-00:00.
    const QList<Case> cases = {
        {"a lone 00:00-24:00 row is the full day",
         {rule(1, "1", "MONDAY", "00:00", "24:00")},
         {W, FullDay, W, W, W, W, W}},
        // The night of Saturday ends on Sunday morning (Sunday is read first).
        {"overnight into Sunday",
         {rule(1, "1", "SATURDAY", "22:00", "24:00"), rule(1, "1", "SUNDAY", "00:00", "06:00"),
          rule(1, "1", "SUNDAY", "20:00", "22:00")},
         {QStringLiteral("20:00-22:00"), W, W, W, W, W, QStringLiteral("22:00-06:00")}},
        {"overnight within the week",
         {rule(1, "1", "MONDAY", "22:00", "24:00"), rule(1, "1", "TUESDAY", "00:00", "06:00"),
          rule(1, "1", "TUESDAY", "22:00", "24:00")},
         {W, QStringLiteral("22:00-06:00"), QStringLiteral("22:00-00:00"), W, W, W, W}},
        // A day's rows are taken by start, in whatever order they come.
        {"rows out of order",
         {rule(1, "1", "TUESDAY", "22:00", "24:00"), rule(1, "1", "TUESDAY", "00:00", "06:00"),
          rule(1, "1", "MONDAY", "22:00", "24:00")},
         {W, QStringLiteral("22:00-06:00"), QStringLiteral("22:00-00:00"), W, W, W, W}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IAccessWeekCells(c.rules), c.cells) << c.name;
    const IAccessList list = BuildIAccessList(cases[1].rules);
    // Offset 2 + 6*8 is the Saturday cell, which carries the overnight span as 22000600.
    EXPECT_EQ(IAccessGroupText(list, 1).mid(2 + 6 * 8), QStringLiteral("22000600"));
    // Offset 2 + 8 is the Monday cell; a full day is sent as 00000000.
    EXPECT_EQ(IAccessGroupText(BuildIAccessList(cases[0].rules), 1).mid(2 + 8, 8), QStringLiteral("00000000"));
}

TEST(IAccess, GroupFaultsNameWhatATerminalCannotTake)
{
    const QStringList week = {Weekend, QStringLiteral("08:00-17:00"), Weekend, Weekend, Weekend, Weekend, FullDay};
    // A two-digit group number passes; "100" has three digits and is refused.
    EXPECT_EQ(IAccessGroupFault({1, QStringLiteral("01"), week}), QString());
    EXPECT_NE(IAccessGroupFault({1, QStringLiteral("100"), week}), QString());
    QStringList noEnd = week;
    noEnd[1] = QStringLiteral("22:00-");
    EXPECT_EQ(IAccessGroupFault({1, QStringLiteral("02"), noEnd}),
              QStringLiteral("group 02, MONDAY: \"22:00-\" is not a start and an end time"));

    // A hundred different weeks on one terminal: the hundredth group cannot be numbered.
    QList<db::IAccessRuleRow> many;
    // Each row starts five minutes later, from 01:00 up to 09:15 for i = 99, under its own staff
    // number, so there are 100 distinct weeks and 100 groups.
    for (int i = 0; i < 100; ++i) {
        db::IAccessRuleRow row = rule(1, "", "MONDAY", "00:00", "17:00");
        row.staffNo = QString::number(1000 + i);
        row.start = DateTime::fromDays(0).addMinutes(60 + i * 5);
        many << row;
    }
    const IAccessList list = BuildIAccessList(many);
    ASSERT_EQ(list.groups.size(), 100);
    EXPECT_NE(IAccessGroupFault(list.groups.last()), QString());
}

TEST(IAccess, EmployeeAndSupervisorTextsArePadded)
{
    IAccessList list;
    list.employees = {{QStringLiteral("12"), QStringLiteral("01"), 7}, {QStringLiteral("1234567"), QStringLiteral("02"), 7}};
    // At width 4, "12" pads to "0012", while "1234567", already longer, is left whole; at width 6,
    // "12" pads to "000012".
    EXPECT_EQ(IAccessEmployeeText(list, 7, 4), QStringLiteral("001201123456702"));
    EXPECT_EQ(IAccessEmployeeText(list, 7, 6), QStringLiteral("00001201123456702"));
    const QList<CardTranslation> translations = {{QStringLiteral("9123"), QStringLiteral("00000123")}};
    const QStringList vips = {QStringLiteral("00000123"), QStringLiteral("45")};
    // Supervisor codes are padded to six digits and joined, so "45" becomes "000045". With
    // translation off, the card "00000123" stays as given; with it on, it is turned back into
    // "9123" and padded to "009123".
    EXPECT_EQ(IAccessSupervisorText(vips, false, translations), QStringLiteral("00000123000045"));
    EXPECT_EQ(IAccessSupervisorText(vips, true, translations), QStringLiteral("009123000045"));
}

TEST(IAccess, TerminalIdNumbers)
{
    // The first letter, A to D, picks a block of 16 and the second hex digit adds its value,
    // except that 4 reads as 5: A4 and A5 both give 5, and B4 gives 21. Lower case, E, one
    // character or three characters give 0.
    const QList<std::pair<const char*, int>> cases = {
        {"A0", 0},  {"A3", 3},   {"A4", 5},  {"A5", 5},  {"A6", 6},  {"AF", 15}, {"B0", 16}, {"B4", 21},
        {"B5", 21}, {"C4", 37},  {"D5", 53}, {"DF", 63}, {"a4", 0},  {"E0", 0},  {"A", 0},   {"A10", 0},
    };
    for (const auto& [tid, number] : cases)
        EXPECT_EQ(TerminalIdNumber(QString::fromLatin1(tid)), number) << tid;
}

// The component as an outside command, run through the fake terminal.
class ExternalTerminal : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString logFile() const { return dir.filePath(QStringLiteral("calls.log")); }
    // Builds a terminal that runs the fake command with a log option and fills its properties, a
    // device password included, so the tests can check where that password goes.
    ExternalAccessTerminal terminal(int timeoutMs = 10000)
    {
        ExternalAccessTerminal t(QStringLiteral(PENDREL_FAKE_ACCESS_TERMINAL) + QStringLiteral(" --log ") + logFile(),
                                 timeoutMs);
        t.properties.Commport_OR_IPAddress = QStringLiteral("10.0.0.5");
        t.properties.TerminalID = 5;
        t.properties.IsDevicePassword = -1;
        t.properties.DevicePassword = QStringLiteral("s3cret");
        return t;
    }
    QString calls() const
    {
        QFile file(logFile());
        // An absent log, as when no call ran, reads as empty.
        return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString();
    }
};

TEST_F(ExternalTerminal, SendsPropertiesAsArgumentsAndTextsOnInputNeverThePassword)
{
    ExternalAccessTerminal t = terminal();
    EXPECT_FALSE(t.argumentsFor(QStringLiteral("SendVIPCodes")).join(u' ').contains(QLatin1String("s3cret")));
    ASSERT_TRUE(t.SendGroupCodes(QStringLiteral("01FFFF"), QStringLiteral("001201"))) << t.ErrorString().toStdString();
    ASSERT_TRUE(t.SendVIPCodes(QStringLiteral("000123")));
    // Each call logs the command name and the properties as --Name=value, the ones the fixture
    // leaves unset at their defaults. Then comes each text it was given, on its own line indented
    // by two spaces; the password appears in neither.
    EXPECT_EQ(calls(), QStringLiteral("SendGroupCodes --DeviceConnectedTo=0 --Commport_OR_IPAddress=10.0.0.5 "
                                      "--TerminalID=5 --IsDevicePassword=-1 --BaudRate=9600 --CodeLength=4\n"
                                      "  01FFFF\n  001201\n"
                                      "SendVIPCodes --DeviceConnectedTo=0 --Commport_OR_IPAddress=10.0.0.5 "
                                      "--TerminalID=5 --IsDevicePassword=-1 --BaudRate=9600 --CodeLength=4\n"
                                      "  000123\n"));
}

TEST_F(ExternalTerminal, ACommandPastItsLimitLeavesNoChildWriting)
{
    ExternalAccessTerminal t = terminal(300);
    // This address makes the fake command run past the 300 ms limit, so the call fails; sleeping
    // 1.5 s afterwards shows that the child was stopped before it could log.
    t.properties.Commport_OR_IPAddress = QStringLiteral("late");
    EXPECT_FALSE(t.SendVIPCodes(QStringLiteral("000123")));
    QThread::msleep(1500); // past the moment its child would write
    EXPECT_FALSE(calls().contains(QLatin1String("late\n"))) << calls().toStdString();
}

TEST_F(ExternalTerminal, FailuresAnswerFalseWithTheCommandsText)
{
    struct Case {
        const char* address;
        const char* password;
        int timeoutMs;
        const char* error; // start of ErrorString
    };
    const QList<Case> cases = {
        {"offline", "s3cret", 10000, "Terminal not answering"},
        {"10.0.0.5", "wrong", 10000, "Device password refused"},
        {"slow", "s3cret", 300, PENDREL_FAKE_ACCESS_TERMINAL " SendVIPCodes gave no answer within 0.3 seconds"},
    };
    for (const Case& c : cases) {
        ExternalAccessTerminal t = terminal(c.timeoutMs);
        t.properties.Commport_OR_IPAddress = QString::fromLatin1(c.address);
        t.properties.DevicePassword = QString::fromLatin1(c.password);
        EXPECT_FALSE(t.SendVIPCodes(QStringLiteral("000123"))) << c.address;
        EXPECT_EQ(t.ErrorString(), QString::fromLatin1(c.error)) << c.address;
    }
    // A path inside the empty temporary folder names no program, so the process cannot start.
    ExternalAccessTerminal missing(dir.filePath(QStringLiteral("no-such-command")), 1000);
    EXPECT_FALSE(missing.SendVIPCodes(QString()));
    EXPECT_TRUE(missing.ErrorString().contains(QLatin1String("could not be started")));
    // An empty command fails before anything runs, with a message naming the ini entry to set.
    ExternalAccessTerminal unset(QString(), 1000);
    EXPECT_FALSE(unset.SendVIPCodes(QString()));
    EXPECT_EQ(unset.ErrorString(), QStringLiteral("No command is set for PEACCESSControl.PEACCESS (Quintel.ini "
                                                  "[Components] PEACCESSControl.PEACCESS)"));
}
