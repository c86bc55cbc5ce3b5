/*
 * Tests the buzzer page and the buzzer jobs on a DoorSite. They cover saving and loading the page
 * through the quintel ini, adding and deleting times, which clock ticks ring a listed time, how a
 * minute with no tick is reported, and how SoundBuzzers forces each ticked door open and then back
 * while a controller software simulator, or a real isql-fb process, clears the pending flag. Each
 * test builds its own site and sets the fake clock before it calls BuzzerTick or SoundBuzzers. The
 * helpers choose the ticked controllers and drop the "At" lines so that message sequences can be
 * compared.
 */
#include "DoorSite.h"

#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::access;
using namespace pendrel::testing;

namespace {

// 5 March 2024 is a Tuesday.
DateTime at(int day, int hour, int minute, int second = 0) { return DoorSite::at(2024, 3, day, hour, minute, second); }

// Replaces the whole selection rather than adding to it: the listed numbers end up ticked and
// every other controller on the page is unticked. The match is by controller number, not by
// position in the page list.
void tick(DoorSite& s, std::initializer_list<int> numbers)
{
    for (auto& controller : s.buzzers.page.controllers)
        controller.ticked = std::find(numbers.begin(), numbers.end(), controller.number) != numbers.end();
}

// Counts whole-line matches only, so a line with extra text after the name is not counted.
int count(const QStringList& lines, const QString& line) { return int(lines.count(line)); }

// The message lines without their "At <time stamp>" companions.
QStringList withoutTimeStamps(const QStringList& lines)
{
    QStringList kept;
    for (const QString& line : lines) {
        // Every line that begins "At " is taken as a time-stamp companion. This relies on no real
        // message beginning that way.
        if (!line.startsWith(QStringLiteral("At ")))
            kept << line;
    }
    return kept;
}

} // namespace

TEST(BuzzerPage, SavedAndLoadedThroughQuintelIni)
{
    DoorSite s;
    IniFile quintel = s.site.paths().quintelIni();
    quintel.saveList(QStringLiteral("buzzertime"), QString(),
                     {QStringLiteral("01:00"), QStringLiteral("02:00"), QStringLiteral("03:00"), QStringLiteral("04:00")});
    // Key "2" of the Buzzer section ticks controller 2. With no length written, the loaded page
    // reports a length of 1.
    quintel.writeBool(QStringLiteral("Buzzer"), QStringLiteral("2"), true);
    s.buzzers.LoadPage(quintel);
    EXPECT_EQ(s.buzzers.page.times.size(), 4);
    EXPECT_EQ(s.buzzers.page.length, 1);
    const QList<BuzzerController> loaded = {{1, QStringLiteral("Gate"), false},
                                            {2, QStringLiteral("Yard"), true},
                                            {3, QStringLiteral("Office"), false}};
    EXPECT_EQ(s.buzzers.page.controllers, loaded);

    BuzzerPage page = s.buzzers.page;
    // Times are saved as the text given, so "7:30" is kept as a separate entry beside "07:30".
    page.times = {QStringLiteral("07:30"), QStringLiteral("7:30")};
    page.controllers[0].ticked = true;
    page.controllers[1].ticked = false;
    page.length = 4;
    SaveBuzzerPage(quintel, page);
    EXPECT_EQ(quintel.readSectionValues(QStringLiteral("buzzertime")),
              (QList<QPair<QString, QString>>{{"0", "07:30"}, {"1", "7:30"}}))
        << "the old keys 2 and 3 are gone";
    // An unticked controller is written as "0" rather than having its key removed.
    EXPECT_EQ(quintel.readString(QStringLiteral("Buzzer"), QStringLiteral("2")), QStringLiteral("0"));
    s.buzzers.LoadPage(quintel);
    EXPECT_EQ(s.buzzers.page.times, page.times);
    EXPECT_EQ(s.buzzers.page.controllers, page.controllers);
    EXPECT_EQ(s.buzzers.page.length, 4);
}

TEST(BuzzerPage, AddAndDeleteTimes)
{
    BuzzerPage page;
    // An empty text is refused. "7:5" is accepted as written, with no padding or check of the
    // format.
    EXPECT_FALSE(AddBuzzerTime(page, QString()));
    EXPECT_TRUE(AddBuzzerTime(page, QStringLiteral("7:5")));
    EXPECT_TRUE(AddBuzzerTime(page, QStringLiteral("12:00")));
    EXPECT_EQ(page.times, QStringList({QStringLiteral("7:5"), QStringLiteral("12:00")}));

    RecordingOperator no;
    no.answer = false;
    // When the operator answers no, the question is still asked and the list stays as it was.
    EXPECT_FALSE(DeleteBuzzerTime(page, 0, no));
    EXPECT_EQ(no.asked, QStringList(QStringLiteral("Tolvex Data Centre|Are you sure you wish to remove this time?")));
    RecordingOperator yes;
    // An index past the end of the list returns false before any question is asked.
    EXPECT_FALSE(DeleteBuzzerTime(page, 5, yes));
    EXPECT_TRUE(yes.asked.isEmpty()) << "no time selected: no question";
    EXPECT_TRUE(DeleteBuzzerTime(page, 0, yes));
    EXPECT_EQ(page.times, QStringList(QStringLiteral("12:00")));
}

// Which ticks sound the buzzers: exact "hh:nn" texts, once per minute, once per listing.
TEST(BuzzerTick, SoundsAtListedMinutes)
{
    DoorSite s(1);
    s.buzzers.LoadPage(s.site.paths().quintelIni());
    // Ringing needs the exact text "hh:nn". "7:31" therefore never matches 07:31, and "12:00"
    // listed twice gives two cycles in that minute.
    s.buzzers.page.times = {QStringLiteral("07:30"), QStringLiteral("7:31"), QStringLiteral("12:00"),
                            QStringLiteral("12:00"), QStringLiteral("00:00")};
    tick(s, {1});
    struct Case {
        DateTime when;
        int cycles;
    };
    // Trace: 07:30:05 rings once and 07:30:15 rings nothing because that minute is already
    // handled. 07:31:05 rings nothing because "7:31" is not padded. 12:00:01 rings twice. 00:00:08
    // on the next day rings once for "00:00".
    const QList<Case> cases = {
        {at(5, 7, 29, 55), 0}, {at(5, 7, 30, 5), 1},  {at(5, 7, 30, 15), 0}, {at(5, 7, 30, 55), 0},
        {at(5, 7, 31, 5), 0},  {at(5, 12, 0, 1), 2},  {at(5, 12, 0, 11), 0}, {at(5, 23, 59, 58), 0},
        {at(6, 0, 0, 8), 1},
    };
    for (const Case& c : cases) {
        s.site.messages.clear();
        s.site.clock.set(c.when);
        s.buzzers.BuzzerTick();
        EXPECT_EQ(count(s.messages(), QStringLiteral("Buzzer started for Gate")), c.cycles)
            << c.when.toDateTimeText().toStdString();
        // Every tick records its minute, whether or not a bell rang. This record is what keeps the
        // second tick in 07:30 from ringing again.
        EXPECT_EQ(s.buzzers.lastHandledMinute(), c.when.toTimeText());
    }
}

// A listed minute in which no tick ran is reported, not rung late.
TEST(BuzzerTick, MissedMinuteIsReported)
{
    DoorSite s(1);
    s.buzzers.LoadPage(s.site.paths().quintelIni());
    s.buzzers.page.times = {QStringLiteral("07:30")};
    tick(s, {1});
    s.site.clock.set(at(5, 7, 20));
    s.buzzers.BuzzerTick();
    // The tick at 07:20 recorded its minute. The next tick comes at 07:45:03, so 07:30 lies
    // between the two ticks and is only reported.
    s.site.clock.set(at(5, 7, 45, 3));
    s.buzzers.BuzzerTick();
    EXPECT_EQ(s.messages(), QStringList({QStringLiteral("Buzzer time 07:30 was missed: no buzzer check ran in that minute"),
                                         QStringLiteral("At 05/03/2024 07:45:03")}));
    // The door is left alone: its mode is 0 and its modified flag is 0.
    EXPECT_EQ(s.state(1), QStringLiteral("0/0"));
}

TEST(SoundBuzzers, ControllerSoftwareAppliesAfterThreePolls)
{
    DoorSite s(3);
    // Controller 1 stored after 3: the page still goes by NUMBER.
    s.site.exec(db::connection::GlobalWork, QStringLiteral("delete from CONTROLLER_INFO where NUMBER = 1"));
    s.addController(1, QStringLiteral("Gate"));
    s.buzzers.LoadPage(s.site.paths().quintelIni());
    tick(s, {3, 1});
    s.site.clock.set(at(5, 7, 30, 1));
    s.buzzers.SoundBuzzers();

    const QStringList expected = {"Buzzer started for Gate",   "Buzzer Updated for Gate",   "Buzzer stopped for Gate",
                                  "Buzzer started for Office", "Buzzer Updated for Office", "Buzzer stopped for Office"};
    EXPECT_EQ(withoutTimeStamps(s.messages()), expected);
    // Twelve lines: each of the six messages has its "At" companion.
    EXPECT_EQ(s.messages().size(), 12);
    EXPECT_EQ(s.messages()[1], QStringLiteral("At 05/03/2024 07:30:01"));
    EXPECT_EQ(s.pump.sleeps, 6) << "three polls for each door";
    // Gate's return to normal is applied while the buzzer waits for Office.
    EXPECT_EQ(s.simulator->applied, (QList<QPair<int, int>>{{1, ForcedOpen}, {1, Normal}, {3, ForcedOpen}}));
    EXPECT_EQ(s.state(1), QStringLiteral("0/0"));
    // Office's return to normal is written after the last poll, so it is still pending with
    // modified 1.
    EXPECT_EQ(s.state(3), QStringLiteral("0/1")) << "back to normal, waiting for the controller software";
    EXPECT_EQ(s.state(2), QStringLiteral("0/0")) << "unticked: untouched";
}

TEST(SoundBuzzers, OfflineControllerSoftware)
{
    DoorSite s;
    s.simulator->offline = true;
    s.buzzers.LoadPage(s.site.paths().quintelIni());
    tick(s, {2});
    s.site.clock.set(at(5, 7, 30, 0));
    s.buzzers.SoundBuzzers();
    // When the controller software is offline, the buzzer gives up after PollLimit sleeps.
    EXPECT_EQ(s.pump.sleeps, Buzzers::PollLimit);
    // Giving up adds "Unable to set mode", but the door is still set back and the updated and
    // stopped lines follow.
    EXPECT_EQ(withoutTimeStamps(s.messages()),
              QStringList({"Buzzer started for Yard", "Unable to set mode for Yard", "Buzzer Updated for Yard",
                           "Buzzer stopped for Yard"}));
    EXPECT_EQ(s.messages()[3], QStringLiteral("At 05/03/2024 07:30:10")) << "about ten seconds of waiting";
    // Normal has been written but nothing applies it, so the modified flag stays 1.
    EXPECT_EQ(s.state(2), QStringLiteral("0/1"));
}

// After the buzz the door goes to the mode its rules want now.
TEST(SoundBuzzers, DoorEndsInTheModeItsRulesWant)
{
    struct Case {
        const char* what;
        std::function<void(DoorSite&)> setup;
        QString end;
    };
    const QList<Case> cases = {
        {"no rules: normal", [](DoorSite&) {}, QStringLiteral("0/1")},
        {"a schedule forcing it closed",
         [](DoorSite& s) {
             s.addSchedule(1, 1, QStringLiteral("TUESDAY"), QStringLiteral("07:00"), QStringLiteral("08:00"),
                           ForcedClosed);
         },
         QStringLiteral("2/1")},
        {"an override", [](DoorSite& s) { s.addOverride(1, at(5, 9, 0), ForcedClosed); }, QStringLiteral("2/1")},
        {"an expired override is gone", [](DoorSite& s) { s.addOverride(1, at(5, 7, 0), ForcedClosed); },
         QStringLiteral("0/1")},
        {"emergency: the door's own mode",
         [](DoorSite& s) {
             s.site.exec(db::connection::GlobalWork, QStringLiteral("insert into DOOR_EMER (IEMER) values (1)"));
             s.setMode(1, ForcedClosed, 0);
         },
         QStringLiteral("2/1")},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh site so that no rule from one case carries into the next.
        DoorSite s(2);
        c.setup(s);
        s.buzzers.LoadPage(s.site.paths().quintelIni());
        tick(s, {1});
        s.site.clock.set(at(5, 7, 30));
        s.buzzers.SoundBuzzers();
        // Only the forced-open mode is applied during the buzz. The mode chosen afterwards is
        // written and left pending, so each end state has modified 1.
        EXPECT_EQ(s.simulator->applied, (QList<QPair<int, int>>{{1, ForcedOpen}})) << c.what;
        EXPECT_EQ(s.state(1), c.end) << c.what;
    }
}

// The controller software as a real second process: isql-fb applies the
// forced-open mode while the buzzer waits.
TEST(SoundBuzzers, IsqlAsTheControllerSoftware)
{
    // Needs isql-fb on the PATH; the test fails at once without it.
    const QString isql = QStandardPaths::findExecutable(QStringLiteral("isql-fb"));
    ASSERT_FALSE(isql.isEmpty()) << "isql-fb is installed by scripts/install-deps";
    DoorSite s;
    s.buzzers.LoadPage(s.site.paths().quintelIni());
    tick(s, {3});
    QString output;
    s.pump.onSleep = [&] {
        if (!output.isEmpty())
            return;
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(isql, {QStringLiteral("-q"), QStringLiteral("-user"), QStringLiteral("SYSDBA"),
                             s.site.site.path(QStringLiteral("data/global/database.fdb"))});
        ASSERT_TRUE(process.waitForStarted());
        // The script does what the simulator's poll does: it reads the pending rows, clears
        // DOOR_OVERRIDE_MODIFIED and commits.
        process.write("select NUMBER, DOOR_OVERRIDE_MODE from CONTROLLER_INFO where DOOR_OVERRIDE_MODIFIED = 1;\n"
                      "update CONTROLLER_INFO set DOOR_OVERRIDE_MODIFIED = 0 where DOOR_OVERRIDE_MODIFIED = 1;\n"
                      "commit;\n");
        process.closeWriteChannel();
        ASSERT_TRUE(process.waitForFinished(30000));
        output = QString::fromUtf8(process.readAll()) + QStringLiteral(" ");
    };
    s.buzzers.SoundBuzzers();
    // The output shows controller 3 pending with mode 1, the forced-open mode the buzzer wrote.
    EXPECT_EQ(output.simplified(), QStringLiteral("NUMBER DOOR_OVERRIDE_MODE ============ ================== 3 1"))
        << output.toStdString();
    // A single sleep was enough, because the flag was already clear when the buzzer polled again.
    EXPECT_EQ(s.pump.sleeps, 1);
    EXPECT_EQ(withoutTimeStamps(s.messages()),
              QStringList({"Buzzer started for Office", "Buzzer Updated for Office", "Buzzer stopped for Office"}));
    EXPECT_EQ(s.state(3), QStringLiteral("0/1"));
}
