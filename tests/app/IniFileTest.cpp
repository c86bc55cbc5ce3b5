/*
 * Tests IniFile, which reads and writes settings files, and IniDocument, its text model. Section
 * and key names match without regard to case, and values are trimmed. Each read looks at the file
 * as it is now. A write changes only the lines it touches and keeps comments and lines that do not
 * parse. A write that fails leaves the old bytes in place. Lists and records are stored as keys
 * numbered from 0 and end at the first blank entry.
 */
#include "app/Error.h"
#include "app/IniFile.h"
#include "support/FileWritesFail.h"
#include "support/TempSite.h"

#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::testing;
using pendrel::testing::TempFolder;

namespace {

// A settings file as found on a site: comments, a garbage line, values with
// spaces and quotes, a second spelling of one section.
const QByteArray SampleFile = "; written by hand\n"
                              "[Settings]\n"
                              "clockTime = 10   \n"
                              "this line is garbage\n"
                              "Round=1\n"
                              "roundrule=Up/Down  \n"
                              "quoted=\"  spaced  \"\n"
                              "round1=15 minutes\n"
                              "round2=\n"
                              "Debug=-1\n"
                              "SilentMode=yes\n"
                              "=no key\n"
                              "[settings]\n"
                              "TrayIcon=0\n"
                              "[ BDE ]\n"
                              "NetDir=/srv/netdir\n";

class IniFileTest : public ::testing::Test {
protected:
    // Writes the sample afresh each time, so every test starts from the same bytes.
    IniFile sample()
    {
        folder.write(QStringLiteral("Quintel.ini"), SampleFile);
        return IniFile(folder.file(QStringLiteral("Quintel.ini")));
    }
    TempFolder folder;
};

} // namespace

TEST_F(IniFileTest, ReadsTextCaseInsensitivelyAndTrimmed)
{
    const IniFile ini = sample();
    struct Case {
        const char *section, *key, *expected;
    };
    // Trailing spaces are trimmed, a quoted value keeps its inner spaces, an empty value reads as
    // empty, and the garbage line is not a key.
    for (const Case& c : {Case{"Settings", "roundrule", "Up/Down"}, Case{"SETTINGS", "ROUNDRULE", "Up/Down"},
                          Case{"settings", "RoundRule", "Up/Down"}, Case{"bde", "netdir", "/srv/netdir"},
                          Case{"Settings", "quoted", "  spaced  "}, Case{"Settings", "round2", ""},
                          Case{"Settings", "missing", "default"}, Case{"Nowhere", "clockTime", "default"},
                          Case{"Settings", "this line is garbage", "default"}}) {
        EXPECT_EQ(ini.readString(QString::fromLatin1(c.section), QString::fromLatin1(c.key), QStringLiteral("default"))
                      .toStdString(),
                  c.expected)
            << c.section << "/" << c.key;
    }
}

TEST_F(IniFileTest, NumbersAndBooleansFallBackToTheDefault)
{
    const IniFile ini = sample();
    struct Case {
        const char* key;
        int integer; // read with default 7
        bool flag;   // read with default true
    };
    // "15 minutes" and "yes" are not integers, so they read as the default 7. Debug=-1 reads back
    // as -1, and as a bool it gives true.
    for (const Case& c : {Case{"clockTime", 10, true}, Case{"Round", 1, true}, Case{"round1", 7, true},
                          Case{"round2", 7, true}, Case{"Debug", -1, true}, Case{"SilentMode", 7, true},
                          Case{"missing", 7, true}}) {
        EXPECT_EQ(ini.readInteger(QStringLiteral("Settings"), QString::fromLatin1(c.key), 7), c.integer) << c.key;
        EXPECT_EQ(ini.readBool(QStringLiteral("Settings"), QString::fromLatin1(c.key), true), c.flag) << c.key;
    }
    // The second spelling of the section is the same section.
    EXPECT_FALSE(ini.readBool(QStringLiteral("Settings"), QStringLiteral("TrayIcon"), true));
    // Keys come in file order, so the second copy's key comes last.
    EXPECT_EQ(ini.readSectionKeys(QStringLiteral("settings")).last(), QStringLiteral("TrayIcon"));
}

TEST_F(IniFileTest, DateTimesUseTheDayMonthYearForm)
{
    IniFile ini(folder.file(QStringLiteral("Quintel.ini")));
    const DateTime fallback = DateTime::fromDays(1);
    const DateTime value = *DateTime::fromDateAndTime(2024, 3, 5, 14, 30, 15);
    ini.writeDateTime(QStringLiteral("Customer"), QStringLiteral("QRXLatestDateTimeRead"), value);
    // Written as day/month/year with seconds.
    EXPECT_EQ(ini.readString(QStringLiteral("Customer"), QStringLiteral("QRXLatestDateTimeRead")),
              QStringLiteral("05/03/2024 14:30:15"));
    EXPECT_EQ(ini.readDateTime(QStringLiteral("Customer"), QStringLiteral("QRXLatestDateTimeRead"), fallback), value);
    ini.writeString(QStringLiteral("Customer"), QStringLiteral("QRXLatestDateTimeRead"), QStringLiteral("31/02/2024"));
    // An impossible date, day 31 of February, gives the fallback.
    EXPECT_EQ(ini.readDateTime(QStringLiteral("Customer"), QStringLiteral("QRXLatestDateTimeRead"), fallback), fallback);
    EXPECT_EQ(ini.readDateTime(QStringLiteral("Customer"), QStringLiteral("missing"), fallback), fallback);
}

TEST_F(IniFileTest, AMissingFileReadsAsDefaults)
{
    const IniFile ini(folder.file(QStringLiteral("absent.ini")));
    EXPECT_EQ(ini.readInteger(QStringLiteral("Settings"), QStringLiteral("clockTime"), 5), 5);
    EXPECT_TRUE(ini.readList(QStringLiteral("ClockLocation"), QStringLiteral("Name")).isEmpty());
    EXPECT_FALSE(ini.sectionExists(QStringLiteral("Settings")));
}

TEST_F(IniFileTest, WritingKeepsEveryOtherLineAndWritesBooleansAsDigits)
{
    IniFile ini = sample();
    // The existing line Round=1 is replaced in place and keeps the key's spelling from the file.
    ini.writeBool(QStringLiteral("SETTINGS"), QStringLiteral("round"), false);
    ini.writeBool(QStringLiteral("Settings"), QStringLiteral("NewKey"), true);
    // A section that does not exist yet is added with its key.
    ini.writeInteger(QStringLiteral("Fresh"), QStringLiteral("count"), 3);
    const QByteArray text = folder.read(QStringLiteral("Quintel.ini"));
    EXPECT_TRUE(text.contains("; written by hand\n"));
    EXPECT_TRUE(text.contains("this line is garbage\n"));
    EXPECT_TRUE(text.contains("Round=0\n"));
    EXPECT_TRUE(text.contains("[Fresh]\ncount=3\n"));
    // The new key lands inside its section, not at the end of the file.
    EXPECT_LT(text.indexOf("NewKey=1"), text.indexOf("[settings]"));
    EXPECT_EQ(ini.readInteger(QStringLiteral("fresh"), QStringLiteral("COUNT"), 0), 3);
}

TEST_F(IniFileTest, EveryReadSeesTheFileAsItIsNow)
{
    IniFile ini = sample();
    EXPECT_EQ(ini.readInteger(QStringLiteral("Settings"), QStringLiteral("clockTime"), 5), 10);
    // The same object sees the new value, which shows nothing is cached between reads.
    folder.write(QStringLiteral("Quintel.ini"), "[Settings]\nclockTime=20\n");
    EXPECT_EQ(ini.readInteger(QStringLiteral("Settings"), QStringLiteral("clockTime"), 5), 20);
}

TEST_F(IniFileTest, ListsEndAtTheFirstBlankIndex)
{
    // Name2 is blank, so the list ends at index 1 even though Name3 is set.
    folder.write(QStringLiteral("Quintel.ini"), "[ClockLocation]\n"
                                                "Name0=Front\nLocation0=/clocks/front.dat\n"
                                                "Name1=Back\nLocation1=/clocks/back.dat\n"
                                                "Name2=\nLocation2=/clocks/ignored.dat\n"
                                                "Name3=Late\nLocation3=/clocks/late.dat\n");
    const IniFile ini(folder.file(QStringLiteral("Quintel.ini")));
    EXPECT_EQ(ini.readList(QStringLiteral("ClockLocation"), QStringLiteral("Name")),
              (QStringList{QStringLiteral("Front"), QStringLiteral("Back")}));
    // A record ends where its first column is blank. A missing column such as ReadYear reads as an
    // empty string.
    const auto rows = ini.readRecords(QStringLiteral("clocklocation"), {QStringLiteral("Name"), QStringLiteral("Location"),
                                                                        QStringLiteral("ReadYear")});
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[1], (QStringList{QStringLiteral("Back"), QStringLiteral("/clocks/back.dat"), QString()}));
}

TEST_F(IniFileTest, SavingAShorterListRemovesTheOldTail)
{
    folder.write(QStringLiteral("Quintel.ini"), "[Restrict]\n"
                                                "Staffno0=1\nName0=Ann\nStaffno1=2\nName1=Bob\nStaffno2=3\nName2=Cat\n"
                                                "Other=kept\n");
    IniFile ini(folder.file(QStringLiteral("Quintel.ini")));
    // Saving one record removes the keys for indexes 1 and 2 but leaves the unrelated key Other.
    ini.saveRecords(QStringLiteral("Restrict"), {QStringLiteral("Staffno"), QStringLiteral("Name")},
                    {{QStringLiteral("9"), QStringLiteral("Zoe")}});
    QStringList keys = ini.readSectionKeys(QStringLiteral("Restrict"));
    keys.sort();
    EXPECT_EQ(keys, (QStringList{QStringLiteral("Name0"), QStringLiteral("Other"), QStringLiteral("Staffno0")}));
    EXPECT_EQ(ini.readString(QStringLiteral("Restrict"), QStringLiteral("Name0")), QStringLiteral("Zoe"));

    ini.saveList(QStringLiteral("buzzertime"), QStringLiteral("time"),
                 {QStringLiteral("08:00"), QStringLiteral("12:30")});
    // Saving an empty list removes every entry of the earlier list.
    ini.saveList(QStringLiteral("buzzertime"), QStringLiteral("time"), {});
    EXPECT_TRUE(ini.readList(QStringLiteral("buzzertime"), QStringLiteral("time")).isEmpty());
}

TEST_F(IniFileTest, SectionsAndKeysAreErased)
{
    IniFile ini = sample();
    // The key is spelled differently from the file's Round and is still found.
    ini.deleteKey(QStringLiteral("settings"), QStringLiteral("ROUND"));
    EXPECT_FALSE(ini.valueExists(QStringLiteral("Settings"), QStringLiteral("Round")));
    // Only that section goes, and the [ BDE ] section stays readable.
    ini.eraseSection(QStringLiteral("SETTINGS"));
    EXPECT_FALSE(ini.sectionExists(QStringLiteral("Settings")));
    EXPECT_EQ(ini.readString(QStringLiteral("BDE"), QStringLiteral("NetDir")), QStringLiteral("/srv/netdir"));
}

TEST_F(IniFileTest, EveryByteOfSingleByteTextSurvives)
{
    IniFile ini(folder.file(QStringLiteral("TrEmpNo.ini")));
    // The accented letters must be stored as single Latin-1 bytes, which the raw byte check
    // confirms.
    const QString name = QString::fromLatin1("Zo\xeb \xd3'Brien");
    ini.writeString(QStringLiteral("Employee"), QStringLiteral("Name0"), name);
    EXPECT_TRUE(folder.read(QStringLiteral("TrEmpNo.ini")).contains("Zo\xeb \xd3'Brien"));
    EXPECT_EQ(ini.readString(QStringLiteral("Employee"), QStringLiteral("Name0")), name);
}

TEST_F(IniFileTest, AValueStaysOnItsLine)
{
    IniFile ini(folder.file(QStringLiteral("x.ini")));
    // Each line-break character in a value becomes a space, so "\r\n" gives two spaces and no [B]
    // section is made.
    ini.writeString(QStringLiteral("A"), QStringLiteral("text"), QStringLiteral("one\r\n[B]\ninjected=1"));
    EXPECT_FALSE(ini.sectionExists(QStringLiteral("B")));
    EXPECT_EQ(ini.readString(QStringLiteral("A"), QStringLiteral("text")), QStringLiteral("one  [B] injected=1"));
}

TEST_F(IniFileTest, AFileThatCannotBeWrittenIsAnError)
{
    // The folder does not exist, so the write throws Error.
    IniFile ini(folder.file(QStringLiteral("no/such/folder/x.ini")));
    EXPECT_THROW(ini.writeString(QStringLiteral("A"), QStringLiteral("b"), QStringLiteral("c")), Error);
}

TEST_F(IniFileTest, AWriteThatFailsHalfWayLeavesTheFileAsItWas)
{
    IniFile ini = sample();
    {
        // File writes fail while this object is in scope. The file must still hold the original
        // sample bytes afterwards.
        const FileWritesFail diskFull;
        EXPECT_THROW(ini.writeString(QStringLiteral("shutdown"), QStringLiteral("on"), QStringLiteral("0")), Error);
    }
    EXPECT_EQ(folder.read(QStringLiteral("Quintel.ini")), SampleFile);
}

TEST_F(IniFileTest, FindsAFileWhoseNameDiffersInCase)
{
    // The file on disk is upper case. Reads and writes use it instead of creating a second file.
    folder.write(QStringLiteral("QUINTEL.INI"), "[Settings]\nclockTime=15\n");
    IniFile ini(folder.file(QStringLiteral("Quintel.ini")));
    EXPECT_EQ(ini.readInteger(QStringLiteral("Settings"), QStringLiteral("clockTime"), 5), 15);
    ini.writeInteger(QStringLiteral("Settings"), QStringLiteral("clockTime"), 20);
    EXPECT_TRUE(folder.read(QStringLiteral("QUINTEL.INI")).contains("clockTime=20"));
}

TEST(IniDocument, KeepsWindowsLineEndsOfAFileThatHasThem)
{
    // A file that uses CRLF gets CRLF on new lines too.
    IniDocument doc = IniDocument::fromText(QStringLiteral("[A]\r\nx=1\r\n"));
    doc.setValue(QStringLiteral("A"), QStringLiteral("y"), QStringLiteral("2"));
    EXPECT_EQ(doc.toText(), QStringLiteral("[A]\r\nx=1\r\ny=2\r\n"));
    EXPECT_EQ(doc.value(QStringLiteral("a"), QStringLiteral("X")), QStringLiteral("1"));
}

// Many keys at once give the document that setting or removing them one at a
// time gives: values replaced where the first copy of a key is, new keys after
// the first copy of the section's last line, a key given twice written once.
TEST(IniDocument, ManyKeysAtOnceAsOneAtATime)
{
    const QString section = QStringLiteral("SynchData");
    const QList<QPair<QString, QString>> values = {{QStringLiteral("staffno0"), QStringLiteral("1001")},
                                                   {QStringLiteral("DATE0"), QStringLiteral("05/03/2024")},
                                                   {QStringLiteral("staffno1"), QStringLiteral("1002")},
                                                   {QStringLiteral("staffno1"), QStringLiteral("1003")},
                                                   {QStringLiteral("other"), QStringLiteral("a\nb")}};
    const QStringList removed = {QStringLiteral("staffno0"), QStringLiteral("Date0"), QStringLiteral("missing")};
    // Empty text, a file with no final newline, the section spelled differently with a comment and
    // blank lines, and the section appearing twice.
    const char* const documents[] = {
        "",
        "[Settings]\nx=1",
        "[Settings]\nx=1\n\n[synchdata]\nDate0=01/01/2024\n; note\nkept=yes\n\n[Other]\ny=2\n",
        // The section twice: the first copy's value is the one replaced.
        "[SynchData]\nstaffno0=9\n\n[X]\nz=1\n[SYNCHDATA]\nstaffno0=8\nstaffno1=7\n",
    };
    for (const char* text : documents) {
        SCOPED_TRACE(text);
        IniDocument oneByOne = IniDocument::fromText(QString::fromLatin1(text));
        IniDocument atOnce = oneByOne;
        for (const auto& [key, value] : values)
            oneByOne.setValue(section, key, value);
        atOnce.setValues(section, values);
        EXPECT_EQ(atOnce.toText(), oneByOne.toText());
        for (const QString& key : removed)
            oneByOne.removeKey(section, key);
        atOnce.removeKeys(section, removed);
        EXPECT_EQ(atOnce.toText(), oneByOne.toText());
        // Checks that valuesByKey gives the same staffno1 value that value() finds, which is the
        // last one given for that key.
        EXPECT_EQ(atOnce.valuesByKey(section).value(QStringLiteral("staffno1")),
                  oneByOne.value(section, QStringLiteral("STAFFNO1")).value_or(QString()));
    }
}

// A list of ten thousand records saved over a longer one and read back
// (each in one pass over the file's lines, not one pass per key).
TEST_F(IniFileTest, ALongListIsSavedAndReadBack)
{
    IniFile ini(folder.file(QStringLiteral("Quintel.ini")));
    ini.writeString(QStringLiteral("Settings"), QStringLiteral("x"), QStringLiteral("1"));
    QList<QStringList> rows;
    // Ten thousand rows of three columns.
    for (int i = 0; i < 10000; ++i)
        rows.append({QString::number(1000 + i), QStringLiteral("05/03/2024"), QStringLiteral("04/03/2024")});
    const QStringList columns = {QStringLiteral("staffno"), QStringLiteral("date"), QStringLiteral("weekdate")};
    ini.saveRecords(QStringLiteral("SynchData"), columns, rows);
    // Saving 9000 rows over 10000 must drop indexes 9000 to 9999.
    ini.saveRecords(QStringLiteral("SynchData"), columns, rows.mid(0, 9000));
    EXPECT_EQ(ini.readRecords(QStringLiteral("SynchData"), columns), rows.mid(0, 9000));
    EXPECT_FALSE(ini.valueExists(QStringLiteral("SynchData"), QStringLiteral("staffno9000")));
    // The other section is untouched by the large saves.
    EXPECT_EQ(ini.readString(QStringLiteral("Settings"), QStringLiteral("x")), QStringLiteral("1"));
}
