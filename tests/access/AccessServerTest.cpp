/*
 * End-to-end test of the running ServerCore on an AccessSite. It seeds one membership and two
 * rules, then writes the site ini settings: clock-data checking, a restricted card, a fake
 * access-terminal component that logs its calls, and one network terminal location. It also marks
 * access control as changed in the global ini. The server is then started on a fake clock and
 * virtual timers move it six minutes on. The test checks the messages, the rows published for
 * controller 1, the scheduler's access-running flag, the terminal upload call and the cleared
 * Changed flag.
 */
#include "AccessSite.h"
#include "app/IniFile.h"
#include "app/SitePaths.h"
#include "server/ServerCore.h"
#include "support/RecordingEventLog.h"
#include "support/VirtualTimers.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::testing;

// The running server works out the access rights in every clock-import run
// and uploads IAccess terminals from the minute job when the rules changed.
TEST(AccessServer, ClockImportRunPublishesRightsAndMinuteJobUploads)
{
    AccessSite s;
    // Staff 1001 joins controller 1 at level 2 and gets an all-day rule for every day, so its
    // published row must grant both access and time.
    s.member(1, QStringLiteral("1001"), 2);
    s.rule(1, QStringLiteral("1001"), QStringLiteral("ALL"), true, QStringLiteral("00:00"), QStringLiteral("00:00"), false);
    // A rule on controller 10001, the same number written below as code0 of the one terminal
    // location.
    s.rule(10001, QStringLiteral("12"), QStringLiteral("MONDAY"), false, QStringLiteral("08:00"), QStringLiteral("17:00"), false);
    IniFile quintel = s.site.paths().quintelIni();
    quintel.writeBool(QStringLiteral("Settings"), QStringLiteral("ClockDataCheck"), true);
    quintel.writeInteger(QStringLiteral("Settings"), QStringLiteral("clockTime"), 5);
    // The Restrict entries add card 00000123 with a name; it shows up beside 1001 in controller
    // 1's published rows.
    quintel.writeString(QStringLiteral("Restrict"), QStringLiteral("Staffno0"), QStringLiteral("00000123"));
    quintel.writeString(QStringLiteral("Restrict"), QStringLiteral("Name0"), QStringLiteral("Boss"));
    quintel.writeString(QStringLiteral("Restrict"), QStringLiteral("TID0"), QStringLiteral("True"));
    const QString log = s.site.paths().programFolder() + QStringLiteral("calls.log");
    // The fake terminal program is given --log, so every command the server sends it is appended
    // to calls.log, which is read at the end.
    quintel.writeString(QStringLiteral("Components"), access::AccessTerminalComponent,
                        QStringLiteral(PENDREL_FAKE_ACCESS_TERMINAL) + QStringLiteral(" --log ") + log);
    quintel.writeString(QStringLiteral("HWLocation"), QStringLiteral("Mode0"), QStringLiteral("Network"));
    quintel.writeString(QStringLiteral("HWLocation"), QStringLiteral("TID0"), QStringLiteral("A1"));
    quintel.writeString(QStringLiteral("HWLocation"), QStringLiteral("IP0"), QStringLiteral("10.0.0.7"));
    quintel.writeString(QStringLiteral("HWLocation"), QStringLiteral("code0"), QStringLiteral("10001"));
    IniFile global = s.site.paths().globalIni();
    // Setting Changed to true is what makes the minute job upload to the terminal.
    global.writeBool(QStringLiteral("AccessControl"), QStringLiteral("Changed"), true);

    // The clock starts at 09:58, two minutes before the site's own 10:00, so the runs due in the
    // window happen only once the timers are advanced.
    FakeClock clock(AccessSite::at(4, 9, 58));
    VirtualTimers timers(clock);
    ScriptedEventPump pump;
    RecordingOperator operatorInterface;
    RecordingEventLog eventLog;
    ServerCore::Options options;
    options.folders = SiteFolders{s.site.site.root(), s.site.site.root()};
    ServerCore core(options, clock, pump, eventLog, timers, &operatorInterface);
    // start() returns an optional error; an empty value means the server started.
    ASSERT_FALSE(core.start().has_value());

    // Advancing to 10:04 fires every timer due in those six minutes on the virtual clock.
    timers.advanceTo(AccessSite::at(4, 10, 4));
    const QStringList lines = core.messages().lines();
    EXPECT_TRUE(lines.contains(QStringLiteral("Access Control Started"))) << lines.join(u'\n').toStdString();
    // Each row reads as "card pin access time job side", as built by AccessSite::published.
    EXPECT_EQ(s.published(1), (QStringList{QStringLiteral("00000123 0 1 0 2 0"), QStringLiteral("00001001 0 1 1 0 0")}));
    EXPECT_FALSE(core.scheduler().flags.AccessRunning);

    QFile calls(log);
    ASSERT_TRUE(calls.open(QIODevice::ReadOnly));
    // The upload names the IP address written for location 0.
    EXPECT_TRUE(QString::fromLatin1(calls.readAll()).contains(QLatin1String("SendVIPCodes --DeviceConnectedTo=0 "
                                                                             "--Commport_OR_IPAddress=10.0.0.7 --TerminalID=1")));
    // The default passed is true, so reading false proves the server wrote the key back as false
    // after uploading.
    EXPECT_FALSE(global.readBool(QStringLiteral("AccessControl"), QStringLiteral("Changed"), true));
}
