/*
 * Tests WriteTrace, which appends a numbered Message and Time entry to an INI file using a counter
 * kept in that file. It also tests DumpList, which writes a ListModel into a per-minute folder
 * under the site's debug folder. FakeClock fixes the time so stamps and folder names can be
 * checked exactly. ScriptedEventPump counts how often a trace pumps events.
 */
#include "app/IniFile.h"
#include "app/ListModel.h"
#include "app/Trace.h"
#include "support/FakeClock.h"
#include "support/TempSite.h"

#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::testing;

TEST(WriteTrace, NumbersEntriesFromTheCounterInTheFile)
{
    TempFolder folder;
    // [Settings] and [settings] act as one section, since names match regardless of case. The
    // counter starts from lastused=7, the two entries go into sections 7 and 8, and lastused ends
    // at 9.
    folder.write(QStringLiteral("Debug.ini"), "[Settings]\nNewDebug=1\n[settings]\nlastused=7\n");
    FakeClock clock(*DateTime::fromDateAndTime(2024, 3, 5, 9, 15, 30));
    ScriptedEventPump pump;
    IniFile debug(folder.file(QStringLiteral("Debug.ini")));
    WriteTrace(debug, QStringLiteral("Starting"), clock, pump);
    clock.advanceMinutes(1);
    WriteTrace(debug, QStringLiteral("1"), clock, pump);

    EXPECT_EQ(debug.readInteger(QStringLiteral("Settings"), QStringLiteral("lastused"), 0), 9);
    EXPECT_EQ(debug.readString(QStringLiteral("7"), QStringLiteral("Message")), QStringLiteral("Starting"));
    // Times are written day first, as dd/MM/yyyy hh:mm:ss.
    EXPECT_EQ(debug.readString(QStringLiteral("7"), QStringLiteral("Time")), QStringLiteral("05/03/2024 09:15:30"));
    EXPECT_EQ(debug.readString(QStringLiteral("8"), QStringLiteral("Message")), QStringLiteral("1"));
    EXPECT_EQ(debug.readString(QStringLiteral("8"), QStringLiteral("Time")), QStringLiteral("05/03/2024 09:16:30"));
    // WriteTrace pumps events once per call.
    EXPECT_EQ(pump.pumps, 2);
}

TEST(WriteTrace, StartsAtZeroInANewFile)
{
    TempFolder folder;
    FakeClock clock;
    NoEventPump pump;
    IniFile file(folder.file(QStringLiteral("Synch List.ini")));
    WriteTrace(file, QStringLiteral("About to test locks"), clock, pump);
    EXPECT_EQ(file.readString(QStringLiteral("0"), QStringLiteral("Message")), QStringLiteral("About to test locks"));
    // With no counter in the file, the first entry is section 0 and lastused becomes 1, the number
    // the next entry will use.
    EXPECT_EQ(file.readInteger(QStringLiteral("settings"), QStringLiteral("lastused"), -1), 1);
}

TEST(DumpList, WritesTheListIntoTheMinutesDebugFolder)
{
    TempSite site;
    FakeClock clock(*DateTime::fromDateAndTime(2024, 3, 5, 14, 7));
    ListModel list(ListModel::synchColumns());

    // An empty list still writes a file, with the message List empty. The folder is debug/, then
    // the date as yyyyMMdd, then the time as hhmm. A dump one minute later therefore lands in a
    // new folder instead of overwriting the first.
    const QString emptyDump = DumpList(list, QStringLiteral("Synch List"), site.paths(), clock);
    EXPECT_EQ(emptyDump, site.path(QStringLiteral("debug/20240305/1407/Synch List.ini")));
    EXPECT_EQ(IniFile(emptyDump).readString(QStringLiteral("List"), QStringLiteral("Message")), QStringLiteral("List empty"));

    list.addRow({QStringLiteral("1234"), QStringLiteral("05/03/2024"), QStringLiteral("04/03/2024")});
    list.addRow({QStringLiteral("77")});
    clock.advanceMinutes(1);
    const IniFile dump(DumpList(list, QStringLiteral("Synch List"), site.paths(), clock));
    EXPECT_EQ(dump.path(), site.path(QStringLiteral("debug/20240305/1408/Synch List.ini")));
    // The list message counts the rows, two here.
    EXPECT_EQ(dump.readString(QStringLiteral("List"), QStringLiteral("Message")), QStringLiteral("Contains 2 items"));
    // Each row becomes one Output entry keyed by its row index, with its cells joined on one line.
    // A row with a single cell is written as that cell alone.
    EXPECT_EQ(dump.readString(QStringLiteral("Output"), QStringLiteral("0")),
              QStringLiteral("1234       05/03/2024       04/03/2024"));
    EXPECT_EQ(dump.readString(QStringLiteral("Output"), QStringLiteral("1")), QStringLiteral("77"));
}
