#include "ControllerSoftwareSimulator.h"
#include "DoorSite.h"
#include "app/IniFile.h"
#include "server/ServerCore.h"
#include "support/RecordingEventLog.h"
#include "support/VirtualTimers.h"

#include <QByteArray>
#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::testing;

namespace {

// The event loop of a server that is busy importing: every point where the
// import lets events run takes a millisecond, and the buzzer timer fires
// every ten seconds as it would there. The buzzer's short sleeps let the
// controller software (a second connection to Global-Work) take its turn.
class BusyServerPump final : public EventPump {
public:
    void pumpEvents() override
    {
        if (m_inside)
            return;
        m_inside = true;
        ++pumps;
        clock->advanceMinutes(1.0 / 60000);
        if (buzzerTick && clock->now() >= nextBuzzer) {
            nextBuzzer = nextBuzzer.addMinutes(10.0 / 60);
            if (pumpsAtFirstTick == 0)
                pumpsAtFirstTick = pumps;
            buzzerTick();
        }
        m_inside = false;
    }
    void wait(int ms) override
    {
        sleep(ms);
        pumpEvents();
    }
    void sleep(int ms) override
    {
        clock->advanceMinutes(ms / 60000.0);
        if (controllerSoftware)
            controllerSoftware->poll();
    }

    FakeClock* clock = nullptr;
    ControllerSoftwareSimulator* controllerSoftware = nullptr;
    std::function<void()> buzzerTick;
    DateTime nextBuzzer;
    int pumps = 0;
    int pumpsAtFirstTick = 0;

private:
    bool m_inside = false;
};

constexpr int Lines = 10'000;

// The demo's twelve employees clocking in on the hour and out at half past,
// ten times a day from Monday 15 January 2024, in time order.
QByteArray clockFile()
{
    QByteArray bytes;
    int written = 0;
    for (int day = 0; written < Lines; ++day) {
        const DateTime date = DoorSite::at(2024, 1, 15, 0, 0).addDays(day);
        for (int hour = 7; hour < 17 && written < Lines; ++hour) {
            for (const bool in : {true, false}) {
                for (int staff = 1001; staff <= 1012 && written < Lines; ++staff, ++written) {
                    bytes += (in ? "I" : "O") + date.format(u"ddmmyyyy").toLatin1() +
                             QByteArray::number(hour).rightJustified(2, '0') + (in ? "00" : "30") + "01" +
                             QByteArray::number(staff) + "\r\n";
                }
            }
        }
    }
    return bytes;
}

} // namespace

// A bell that falls due while the clock import has its transactions open
// rings once the import has committed its batch, within its minute: the
// controller software sees the forced-open door and applies it, and the
// import books every line.
TEST(BuzzerDuringImport, BellRingsInTheMiddleOfALargeImport)
{
    DbSite site(true); // controller 1 "Main Entrance"
    IniFile quintel = site.paths().quintelIni();
    quintel.saveRecords(QStringLiteral("ClockLocation"),
                        {QStringLiteral("Name"), QStringLiteral("Location"), QStringLiteral("ReadYear"),
                         QStringLiteral("Physical")},
                        {{QStringLiteral("Main Door"), site.site.path(QStringLiteral("clocks/MAIN.DAT")),
                          QStringLiteral("True"), QStringLiteral("False")}});
    quintel.writeBool(QStringLiteral("Settings"), QStringLiteral("ClockDataCheck"), true);
    quintel.writeString(QStringLiteral("buzzertime"), QStringLiteral("0"), QStringLiteral("09:02"));
    quintel.writeBool(QStringLiteral("Buzzer"), QStringLiteral("1"), true);
    site.site.writeFile(QStringLiteral("clocks/MAIN.DAT"), clockFile());
    const auto bookedLines = [&] {
        // The demo's controller logins are booked in the same run; they are not lines of the file.
        return site.scalar(db::connection::GlobalWork,
                           QStringLiteral("select count(*) from INTAKE_ACCESS_BOOKED where SOURCE <> 'CONTROLLER_LOGIN_INFO'"))
            .toInt();
    };
    const int bookedBefore = bookedLines();

    FakeClock clock(DoorSite::at(2024, 3, 5, 9, 1, 55));
    VirtualTimers timers(clock);
    ControllerSoftwareSimulator controllerSoftware(site.modules.connections().target(db::connection::GlobalWork), 2);
    BusyServerPump pump;
    pump.clock = &clock;
    pump.controllerSoftware = &controllerSoftware;
    RecordingOperator operatorInterface;
    RecordingEventLog eventLog;
    ServerCore::Options options;
    options.folders = SiteFolders{site.site.root(), site.site.root()};
    ServerCore core(options, clock, pump, eventLog, timers, &operatorInterface);
    ASSERT_FALSE(core.start().has_value());
    ASSERT_EQ(core.buzzers().page.times, QStringList(QStringLiteral("09:02")));
    pump.nextBuzzer = DoorSite::at(2024, 3, 5, 9, 2, 0);
    pump.buzzerTick = [&] { core.scheduler().buzzerTick(); };

    core.scheduler().clockTick();

    const QStringList lines = core.messages().lines();
    const auto dump = [&] { return lines.mid(std::max<qsizetype>(0, lines.indexOf("Buzzer started for Main Entrance") - 5), 20)
                                .join(u'\n')
                                .toStdString(); };
    EXPECT_EQ(bookedLines() - bookedBefore, Lines) << "every line booked";
    ASSERT_GT(pump.pumpsAtFirstTick, 0);
    EXPECT_GT(pump.pumps - pump.pumpsAtFirstTick, 1000) << "the import went on long after the bell's first tick";
    EXPECT_EQ(lines.count(QStringLiteral("Buzzer started for Main Entrance")), 1) << dump();
    EXPECT_FALSE(lines.contains(QStringLiteral("Unable to set mode for Main Entrance"))) << dump();
    ASSERT_FALSE(controllerSoftware.applied.isEmpty()) << dump();
    EXPECT_EQ(controllerSoftware.applied.first(), (QPair<int, int>{1, access::ForcedOpen}))
        << "the controller software saw the door forced open";
    // The bell rang within its minute.
    const qsizetype started = lines.indexOf(QStringLiteral("Buzzer started for Main Entrance"));
    ASSERT_GE(started, 0);
    EXPECT_TRUE(lines.value(started + 1).startsWith(QStringLiteral("At 05/03/2024 09:02:"))) << dump();
    EXPECT_EQ(site.scalar(db::connection::GlobalWork,
                          QStringLiteral("select DOOR_OVERRIDE_MODE from CONTROLLER_INFO where NUMBER = 1"))
                  .toInt(),
              access::Normal)
        << "back to normal after the bell";
    EXPECT_FALSE(core.scheduler().flags.BuzzerRunning);
}
