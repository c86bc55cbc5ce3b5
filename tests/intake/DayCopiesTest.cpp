/*
 * Tests for DayCopyReader, which gathers one day's clockings, history rows and Honour logons and
 * events from copies kept in a shared folder into one DayCopies value. Each test writes files in a
 * dated layout under a TempFolder, reads one day through the fixture, and compares the clockings,
 * events, honour lists and messages it gets. The fixture runs readClockCopies before
 * readHonourCopies on the same DayCopies, so both add to one list of messages. Logons become staff
 * numbers through a lambda that knows two names.
 */
#include "app/HtmlListWriter.h"
#include "app/ListModel.h"
#include "intake/DayCopies.h"
#include "support/TempSite.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::intake;
using pendrel::testing::TempFolder;

namespace {

const DateTime Monday = *DateTime::fromDate(2026, 3, 9);
// Tuesday follows Monday: the backup of Monday's clockings is read with Tuesday as the day.
const DateTime Tuesday = *DateTime::fromDate(2026, 3, 10);

// Builds a time in March 2026 from a day of the month; at(9, 8, 58) is Monday at 08:58.
DateTime at(int day, int hour, int minute) { return *DateTime::fromDateAndTime(2026, 3, day, hour, minute); }

// Puts CRLF after every text, the last one included, so lines({"a", "b"}) gives "a\r\nb\r\n", the
// line ending the intake files use.
QByteArray lines(std::initializer_list<const char*> texts)
{
    QByteArray bytes;
    for (const char* text : texts)
        bytes += QByteArray(text) + "\r\n";
    return bytes;
}

class DayCopiesTest : public ::testing::Test {
protected:
    // Two clock entries. The first test shows that backup names such as MAINDOOR.DAT3 and
    // nightgate.dat0 find their entry in any letter case, and that each entry's files are read in
    // their own layout.
    DayCopySettings settings()
    {
        DayCopySettings s;
        s.sharedFolder = folder.path();
        s.clockEntries = {{QStringLiteral("Main Door"), QStringLiteral("/clocks/maindoor.dat"), true, false},
                          {QStringLiteral("Night Gate"), QStringLiteral("/clocks/NightGate.dat"), true, true}};
        return s;
    }
    // Reads one day with a lookup that maps abyrne to 1003 and cnolan to 1011. Every other logon
    // gets a marker, which the reader reports as having no staff number.
    DayCopies read(DateTime day, DayCopySettings s)
    {
        DayCopyReader reader(std::move(s), [](const QString& logon) {
            return logon == u"abyrne" ? QStringLiteral("1003") : logon == u"cnolan" ? QStringLiteral("1011")
                                                                                    : QStringLiteral("%%error%%");
        });
        DayCopies copies;
        reader.readClockCopies(day, copies);
        reader.readHonourCopies(day, copies);
        return copies;
    }
    DayCopies read(DateTime day) { return read(day, settings()); }
    // A separate folder for each test; settings() points sharedFolder at it.
    TempFolder folder;
};

} // namespace

// Backups are copied on the day they are read: Monday's clockings lie in
// Tuesday's backup folder, each file in the layout of its clock.
TEST_F(DayCopiesTest, BackupsAreReadInTheLayoutOfTheirClock)
{
    // The backup file's name and content, the one clocking it must give, and whether one message
    // that names the file is expected.
    struct Case {
        const char* name;
        QByteArray bytes;
        CopiedClocking expected;
        bool messaged;
    };
    // lobby.dat0 matches no clock entry. It is still read, and it adds a message that names it.
    const QList<Case> cases = {
        {"maindoor.dat0", lines({"I090320260858011001"}), {QStringLiteral("1001"), at(9, 8, 58), {}}, false},
        {"MAINDOOR.DAT3", lines({"O090320261731011001"}), {QStringLiteral("1001"), at(9, 17, 31), {}}, false},
        {"nightgate.dat0", lines({"090320262200100601X"}), {QStringLiteral("1006"), at(9, 22, 0), {}}, false},
        {"lobby.dat0", lines({"090320260700100801X"}), {QStringLiteral("1008"), at(9, 7, 0), {}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so no case reads the file left by the case before it.
        TempFolder own;
        own.write(QStringLiteral("timedata/backup2026/03/10/") + c.name, c.bytes);
        DayCopySettings s = settings();
        s.sharedFolder = own.path();
        DayCopyReader reader(s, [](const QString&) { return QStringLiteral("%%error%%"); });
        DayCopies copies;
        // Reading Tuesday finds the backup2026/03/10 folder, while the clockings inside carry the
        // 9th.
        reader.readClockCopies(Tuesday, copies);
        EXPECT_EQ(copies.clockings, QList<CopiedClocking>{c.expected});
        EXPECT_EQ(copies.messages.size(), c.messaged ? 1 : 0) << copies.messages.join(u'\n').toStdString();
        if (c.messaged) {
            EXPECT_TRUE(copies.messages.front().contains(QStringLiteral("lobby.dat0")));
        }
    }
}

// The day folder 09032026, its CSCLOCK subfolder under any case of the name, and the 2026/03/09
// folder are all read for Monday.
TEST_F(DayCopiesTest, TheDayFolderItsClockFolderAndTheLoginCopiesInAnyLetterCase)
{
    folder.write(QStringLiteral("timedata/09032026/CLOCK.DAT0"), lines({"090320260800100201X"}));
    folder.write(QStringLiteral("timedata/09032026/CSCLOCK/AutoOut.dat0"), lines({"0903202617001012"}));
    // Each area record takes four lines, and its last line decides whether the record gives one
    // clocking or two.
    folder.write(QStringLiteral("timedata/09032026/csClock/area.kel"),
                 lines({"0903202609001004", "3   Packing", "9001", "FALSE", "0903202610001005", "4   Stores", "9001", "TRUE"}));
    folder.write(QStringLiteral("timedata/2026/03/09/CSCLOCK/control.dat"), lines({"0903202608151009"}));
    const DayCopies copies = read(Monday);
    // The lists are compared as wholes, so this also fixes the order in which folders and files
    // are read.
    const QList<CopiedClocking> expected = {
        {QStringLiteral("1002"), at(9, 8, 0), {}},
        {QStringLiteral("1012"), at(9, 17, 0), {}},
        // FALSE: an employee already in was moved to the area, first without it.
        {QStringLiteral("1004"), at(9, 9, 0), {}},
        {QStringLiteral("1004"), at(9, 9, 0), QStringLiteral("3   Packing")},
        {QStringLiteral("1005"), at(9, 10, 0), QStringLiteral("4   Stores")},
        {QStringLiteral("1009"), at(9, 8, 15), {}},
    };
    EXPECT_EQ(copies.clockings, expected);
    EXPECT_TRUE(copies.messages.isEmpty()) << copies.messages.join(u'\n').toStdString();
}

TEST_F(DayCopiesTest, TheAutomaticClockOutListsOnlyWhenAsked)
{
    folder.write(QStringLiteral("timedata/09032026/csClock/AUTOOUT.DAT0"), lines({"0903202617001012"}));
    DayCopySettings s = settings();
    // With checkAutoClockOut off, the AutoOut file gives nothing. The default settings() read it
    // and get one clocking.
    s.checkAutoClockOut = false;
    EXPECT_TRUE(read(Monday, s).clockings.isEmpty());
    EXPECT_EQ(read(Monday).clockings.size(), 1);
}

TEST_F(DayCopiesTest, IdenticalCopiesAreReadOnceButRepeatedLinesStay)
{
    // Two files with the same bytes are read once, while the repeated line inside the file is
    // kept: 2 clockings, not 4.
    const QByteArray bytes = lines({"I090320260858011001", "I090320260858011001"});
    folder.write(QStringLiteral("timedata/backup2026/03/10/maindoor.dat0"), bytes);
    folder.write(QStringLiteral("timedata/backup2026/03/10/maindoor.dat1"), bytes);
    EXPECT_EQ(read(Tuesday).clockings.size(), 2);
}

TEST_F(DayCopiesTest, ALineThatDoesNotConvertIsNamedWithItsFileAndLine)
{
    // The second line's date does not convert. It is dropped, and one message names the file and
    // the line, counted from 1.
    folder.write(QStringLiteral("timedata/09032026/clock.dat"), lines({"090320260800100201X", "091320260900100301X"}));
    const DayCopies copies = read(Monday);
    EXPECT_EQ(copies.clockings.size(), 1);
    ASSERT_EQ(copies.messages.size(), 1);
    EXPECT_TRUE(copies.messages.front().contains(QStringLiteral("clock.dat line 2"))) << copies.messages.front().toStdString();
}

TEST_F(DayCopiesTest, TranslatedCardNumbers)
{
    folder.write(QStringLiteral("timedata/09032026/gate.dat"), lines({"090320260900C100701X"}));
    DayCopySettings s = settings();
    s.translations.translate = true;
    // With translate on, the card text C1007 is replaced by staff number 1007 before the clocking
    // is stored.
    s.translations.rows = {{QStringLiteral("C1007"), QStringLiteral("1007")}};
    EXPECT_EQ(read(Monday, s).clockings.value(0).staffNo, QStringLiteral("1007"));
}

TEST_F(DayCopiesTest, HistoryPagesAreReadAsTheServerWritesThem)
{
    ListModel history(ListModel::historyColumns());
    history.addRow({QStringLiteral("1001"), QStringLiteral("08:58 09/03/2026"), QStringLiteral("17:31 09/03/2026"), QStringLiteral("Clocked Out")});
    QDir().mkpath(folder.file(QStringLiteral("timedata/09032026")));
    // The page is written by writeHtmlList into the day folder, and reading it back must give the
    // same four column texts.
    writeHtmlList(folder.file(QStringLiteral("timedata/09032026/HISTORY1.htm")), QStringLiteral("History"), history, at(9, 23, 59));
    const DayCopies copies = read(Monday);
    ASSERT_EQ(copies.events.size(), 1);
    EXPECT_EQ(copies.events[0], (CopiedHistoryRow{QStringLiteral("1001"), QStringLiteral("08:58 09/03/2026"),
                                                  QStringLiteral("17:31 09/03/2026"), QStringLiteral("Clocked Out")}));
}

TEST_F(DayCopiesTest, EveryFileOfTheHonourFolder)
{
    // The %-% section gives a logon and the &-& section gives an event. The visitor logon has no
    // staff number, so it gives a message instead of a logon.
    folder.write(QStringLiteral("timedata/09032026/Honour/honour.ini0"),
                 lines({"[abyrne %-% 090320260905]", "Location=Reception", "Logon=1", "",
                        "[cnolan &-& 090320260000]", "EndTime=12:00", "event=Training", "JobCode=J7", "",
                        "[visitor %-% 090320261000]", "Logon=1"}));
    const DayCopies copies = read(Monday);
    ASSERT_EQ(copies.honourLogons.size(), 1);
    EXPECT_EQ(copies.honourLogons[0].staffNo, QStringLiteral("1003"));
    EXPECT_EQ(copies.honourLogons[0].time, at(9, 9, 5));
    EXPECT_TRUE(copies.honourLogons[0].logon);
    ASSERT_EQ(copies.honourEvents.size(), 1);
    // Without "startTime" the event starts at the section's date, 00:00.
    EXPECT_EQ(copies.honourEvents[0].from, at(9, 0, 0));
    EXPECT_EQ(copies.honourEvents[0].to, at(9, 12, 0));
    EXPECT_EQ(copies.honourEvents[0].keys.jobCode, QStringLiteral("J7"));
    // This is the only message: the event section and abyrne's logon convert cleanly.
    EXPECT_EQ(copies.messages,
              QStringList{QStringLiteral("Logon: visitor does not have a corresponding staffno at 090320261000")});
}
