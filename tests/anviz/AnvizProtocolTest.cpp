// The command texts byte for byte, the record splitting and the reply
// parsers of the Anviz units' text protocol.
#include "anviz/AnvizCommands.h"
#include "anviz/AnvizReplies.h"

#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::anviz;

namespace {

// The expected command text and the markers the link searches replies for; empty markers mean no
// answer is awaited.
struct CommandCase {
    const char* name;
    Command command;
    const char* text;
    const char* ok;
    const char* error;
};

TEST(AnvizCommands, TextsAndMarkers)
{
    // Names are cut to 10 characters, so Maximilianus becomes Maximilian; for Ann,Marie (Jo) the
    // cut leaves Ann,Marie with a trailing space and the comma becomes a space, while the PIN 12,3
    // becomes 12 3. Some texts start with "( ID", a space included, and are kept so. Dates and
    // times go out as two-digit fields, 2024-03-05 as 24,03,05. Several ok markers are open
    // prefixes, such as "(cmd,gettemplet,", so a start line or a reply carrying values still
    // matches.
    const CommandCase cases[] = {
        {"read employees", ReadEmployees(), "(ID,ygdata)", "(cmd,ygdataend,ok)", "(cmd,ygdataend,err)"},
        {"add with access", AddEmployee("0042", "Bob", "1234", true), "(ID,ygadd,0042,Bob,1234,1,0)", "(cmd,ygadd,ok)",
         "(cmd,ygadd,err)"},
        {"add time only", AddEmployee("0042", "Bob", "1234", false), "(ID,ygadd,0042,Bob,1234,0,0)", "(cmd,ygadd,ok)",
         "(cmd,ygadd,err)"},
        {"add: long name cut to 10", AddEmployee("0001", "Maximilianus", "6142", true),
         "(ID,ygadd,0001,Maximilian,6142,1,0)", "(cmd,ygadd,ok)", "(cmd,ygadd,err)"},
        {"add: separators in name and PIN blanked", AddEmployee("0001", "Ann,Marie (Jo)", "12,3", true),
         "(ID,ygadd,0001,Ann Marie ,12 3,1,0)", "(cmd,ygadd,ok)", "(cmd,ygadd,err)"},
        {"delete", DeleteEmployee("0042"), "(ID,ygdel,0042,)", "(cmd,ygdel,ok)", "(cmd,ygdel,err)"},
        {"delete all", DeleteAllEmployees(), "(ID,ygdelall)", "(cmd,ygdelall,ok)", "(cmd,ygdelall,err)"},
        {"get template", GetTemplate("0042", 1), "(ID,gettemplet,0042,1)", "(cmd,gettemplet,", "(cmd,gettemplet,err"},
        {"send template", SendTemplate("0042", 0), "(ID,sendtemplet,0042,0)", "(cmd,sendtemplet,ready)",
         "(cmd,sendtemplet,err)"},
        {"template bytes", TemplateBytes("\xC0\x01\r\n"), "\xC0\x01\r\n", "(cmd,sendtemplet,ok)",
         "(cmd,sendtemplet,err)"},
        {"new attendance", NewAttendance(), "(ID,kqnewdata)", "(cmd,kqdataend,ok)", "(cmd,kqdataend,err)"},
        {"delete attendance", DeleteAllAttendance(), "(ID,kqdelall)", "(cmd,kqdelall,ok)", "(cmd,kqdelall,err)"},
        {"set date", SetDate(QDate(2024, 3, 5)), "( ID,setdate,24,03,05)", "(cmd,setdate,ok)", "(cmd,setdate,err)"},
        {"set time", SetTime(QTime(7, 4, 9)), "( ID,settime,07,04,09)", "(cmd,settime,ok)", "(cmd,settime,err)"},
        {"sleep off", SleepOff(), "(ID,setsleepclock,0)", "(cmd,setsleepclock,ok)", "(cmd,setsleepclock,err)"},
        {"password", SetPassword(2857), "(ID,setpassword,2857)", "(cmd,setpassword,ok)", "(cmd,setpassword,err)"},
        {"match", SetMatch(2), "(ID,setomjd,2)", "(cmd,setomjd,ok)", "(cmd,setomjd,err)"},
        {"lock delay", SetLockDelay(1), "(ID,setlockdelay,1)", "(cmd,setlockdelay,ok)", "(cmd,setlockdelay,err)"},
        {"get lock delay", GetLockDelay(), "(ID,getlockdelay)", "(cmd,getlockdelay,ok", "(cmd,getlockdelay,err)"},
        {"real time", RealTimeMode(), "(ID,anviz,B)", "(cmd,anviz,ok)", "(cmd,anviz,err)"},
        {"address: dots to commas, no answer", SetAddress("10.0.0.21"), "( ID,setlanip,10,0,0,21)", "", ""},
        {"gateway", SetGateway("10.0.0.1"), "(ID,setlangw,10,0,0,1)", "(cmd,setlangw,ok)", "(cmd,setlangw,err)"},
        {"mac as typed", SetMacAddress("00.11.aa.BB.22.33"), "(ID,setlanmac,00,11,aa,BB,22,33)", "(cmd,setlanmac,ok)",
         "(cmd,setlanmac,err)"},
        {"mask", SetSubnetMask("255.255.255.0"), "(ID,setlanmask,255,255,255,0)", "(cmd,setlanmask,ok)",
         "(cmd,setlanmask,err)"},
        {"software", Software(), "(ID,software)", "(software", "(cmd,software,err)"},
        {"network info", NetworkInfo(), "(ID,syslan)", "(cmd,syslan", "(cmd,syslan,err)"},
        {"system info", SystemInfo(), "(ID,sysinfo)", "(sysinfo", "(cmd,sysinfo,err)"},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.command.text, QByteArray(c.text));
        EXPECT_EQ(c.command.okMarker, QByteArray(c.ok));
        EXPECT_EQ(c.command.errorMarker, QByteArray(c.error));
    }
}

TEST(AnvizCommands, NamesGoOutAsLatin1)
{
    // The name is encoded as Latin-1, so ë goes out as the single byte 0xEB rather than two UTF-8
    // bytes.
    EXPECT_EQ(AddEmployee("0001", QStringLiteral("Zoë"), "6142", false).text, QByteArray("(ID,ygadd,0001,Zo\xEB,6142,0,0)"));
}

TEST(AnvizReplies, SplitRecord)
{
    // Outer spaces and only the outermost pair of parentheses are removed; spaces inside fields
    // and empty fields stay, a line without parentheses is still split on commas, and an empty
    // line gives one empty field.
    const struct {
        const char* line;
        QStringList fields;
    } cases[] = {
        {"(kqdata,0042,240305,071500,0)", {"kqdata", "0042", "240305", "071500", "0"}},
        {"  (cmd,ygadd,ok)  ", {"cmd", "ygadd", "ok"}},
        {"(a,,c,)", {"a", "", "c", ""}},
        {"no,parentheses", {"no", "parentheses"}},
        {"((nested))", {"(nested)"}},
        {"( a , b )", {" a ", " b "}},
        {"", {""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(SplitRecord(QString::fromLatin1(c.line)), c.fields);
    }
}

TEST(AnvizReplies, EmployeesAndTheirCountAreDifferentLines)
{
    // The employee records and the count record are told apart: the count comes only from a
    // cmd,ygdata,ok line with a fourth field, here 3, and access is true only for the field 01, so
    // 00 and 1 both mean no access.
    const EmployeeList list = ParseEmployees({"(ygdata,0001,Ann,6142,01)", "(ygdata,0002,Bob,6142,00)",
                                              "(ygdata,0003,Cy,6142,1)", "(cmd,ygdata,ok,3)", "(cmd,ygdataend,ok)"});
    ASSERT_EQ(list.employees.size(), 3);
    EXPECT_EQ(list.employees[0].id, "0001");
    EXPECT_TRUE(list.employees[0].access);
    EXPECT_FALSE(list.employees[1].access);
    EXPECT_FALSE(list.employees[2].access) << "only \"01\" means access";
    ASSERT_TRUE(list.count.has_value());
    EXPECT_EQ(*list.count, 3);

    EXPECT_FALSE(ParseEmployees({"(cmd,ygdataend,ok)"}).count.has_value()) << "the end marker carries no count";

    // Upper case and text before the parenthesis: no employee is missed.
    const EmployeeList shouted = ParseEmployees({">>(YGDATA,0001,ANN,6142,01)", "(YGDATA,0002,BOB,6142,00)",
                                                 ">>(CMD,YGDATA,OK,2)", "(CMD,YGDATAEND,OK)"});
    ASSERT_EQ(shouted.employees.size(), 2);
    EXPECT_EQ(shouted.employees[0].id, "0001");
    EXPECT_TRUE(shouted.employees[0].access);
    ASSERT_TRUE(shouted.count.has_value());
    EXPECT_EQ(*shouted.count, 2);
    EXPECT_FALSE(ParseEmployees({"(cmd,ygdata,ok)"}).count.has_value()) << "a count record too short";
}

TEST(AnvizReplies, AttendanceRecords)
{
    // Of seven lines, the two cmd lines are skipped, leaving five records; years are read as 20YY,
    // so 091231 gives 31/12/2009, and the sort key drops the seconds. Month 0, 30 February, hour
    // 25 and a short record each still yield a record, but one without a moment.
    const QList<AttendanceRecord> records =
        ParseAttendance({"(kqdata,0042,091231,235959,0)", "(cmd,ygadd,ok)", "(kqdata,0007,000000,120000,0)",
                         "(kqdata,0008,240230,080000,0)", "(kqdata,0009,240301,250000,0)", "(kqdata,0010,2403,0800)",
                         "(cmd,kqdataend,ok)"});
    ASSERT_EQ(records.size(), 5);
    EXPECT_EQ(records[0].id, "0042");
    EXPECT_EQ(records[0].dateText(), "31/12/2009");
    EXPECT_EQ(records[0].timeText(), "23:59:59");
    EXPECT_EQ(records[0].sortKey(), "200912312359");
    ASSERT_TRUE(records[0].at.has_value());
    EXPECT_EQ(records[0].at->toQDateTime(), QDateTime(QDate(2009, 12, 31), QTime(23, 59, 59)));
    EXPECT_EQ(records[0].line, "(kqdata,0042,091231,235959,0)");
    for (int i = 1; i < 5; ++i) {
        SCOPED_TRACE(records[i].line.toStdString());
        EXPECT_FALSE(records[i].at.has_value()) << "an impossible date or time has no moment";
    }
}

TEST(AnvizReplies, FieldsOfWholeReplies)
{
    // Text before the first parenthesis is skipped, so the version is field 1 and the lock delay
    // field 3.
    EXPECT_EQ(ReplyFields(QStringLiteral("\r\n>>(software,V2.31)\r\n"), true).value(1), "V2.31");
    EXPECT_EQ(ReplyFields(QStringLiteral("xx(cmd,getlockdelay,ok,5)"), true).value(3), "5");
    // Field 4 is the address and field 7 the MAC; the colons inside the MAC are not treated as
    // separators.
    const QStringList syslan = ReplyFields(
        QStringLiteral("(cmd,syslan,ok,T1.0,10.0.0.21,10.0.0.1,255.255.255.0,00:11:22:33:44:55,a,b,c,1,0)"), false);
    EXPECT_EQ(syslan.value(4), "10.0.0.21");
    EXPECT_EQ(syslan.value(7), "00:11:22:33:44:55");
    EXPECT_EQ(syslan.value(12), "0");
}

TEST(AnvizReplies, FailureLines)
{
    // Each failure kind has its own code and wording; the given text leads, except for Import
    // where the code comes first, and the optional third argument is appended, e.g. the unit
    // address after "from".
    EXPECT_EQ(FailureLine(Failure::ReadData, "Error"), "Error 01 - On read Data");
    EXPECT_EQ(FailureLine(Failure::Import, "Time out Error", "10.0.0.21"), "07 Time out Error on import from 10.0.0.21");
    EXPECT_EQ(FailureLine(Failure::SendFingerprint, "Error", "0042"),
              "Error 03 - Error sending finger print for employee 0042");
    EXPECT_EQ(FailureLine(Failure::SettingDate, "Error"), "Error 08 Setting Date");
    EXPECT_EQ(FailureLine(Failure::SleepTimeAfterAdd, "Error"), "Error 10 - setting sleep time");
    EXPECT_EQ(FailureLine(Failure::SettingMacAddress, "Error"), "Error 31a - Setting MacAddress");
    EXPECT_EQ(FailureLine(Failure::SysInfo, "Time out Error"), "Time out Error unable to get sys info");
}

} // namespace
