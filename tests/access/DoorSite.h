/*
 * Test fixtures for door control: a pump whose waits cost no real time, and a DoorSite that seeds
 * three controllers and wires door control, buzzers and a controller software simulator onto one
 * database site. Tests fill CLOCK_DOOR_MODES, CLOCK_DOOR_OVERRIDE and CONTROLLER_INFO through the
 * helpers, then drive the door check or the buzzers and read back each controller's mode as text.
 * Each pump sleep moves the site's clock on by the slept time and polls the simulator, so the
 * simulator's progress follows the buzzer's waits.
 */
#pragma once

#include "ControllerSoftwareSimulator.h"
#include "access/Buzzers.h"
#include "access/DoorControl.h"
#include "app/MainScheduler.h"
#include "db/Connections.h"
#include "support/DbSite.h"

#include <QSqlQuery>
#include <QVariant>
#include <functional>
#include <memory>

namespace pendrel::testing {

// Waits that take no time: each short sleep of the buzzer lets the
// controller software (the simulator, or a script) take its turn, as the
// real program does while Pendrel waits.
class ControllerSoftwarePump final : public EventPump {
public:
    void pumpEvents() override {}
    // wait goes through sleep, so it is counted and advances the clock and simulator in the same
    // way.
    void wait(int ms) override { sleep(ms); }
    void sleep(int ms) override
    {
        ++sleeps;
        // Milliseconds become fractional minutes, so a 1500 ms sleep moves the clock 0.025
        // minutes; with no clock set, time stays put.
        if (clock)
            clock->advanceMinutes(ms / 60000.0);
        if (onSleep)
            onSleep();
    }
    int sleeps = 0;
    FakeClock* clock = nullptr;
    std::function<void()> onSleep;
};

// A plain site with three controllers (1 "Gate", 2 "Yard", 3 "Office"), the
// door control and the buzzers working on it, and a simulator of the
// controller software on its own connection.
class DoorSite {
public:
    explicit DoorSite(int pollsToApply = 3)
    {
        // Each controller starts active, with status OK, mode 0 and modified 0, so state() reads
        // "0/0" before any check has run.
        for (const auto& [number, name] : {std::pair{1, "Gate"}, std::pair{2, "Yard"}, std::pair{3, "Office"}})
            addController(number, QString::fromLatin1(name));
        // The simulator gets the site's Global-Work target and is built before the sleep hook that
        // polls it is set.
        simulator = std::make_unique<ControllerSoftwareSimulator>(
            site.modules.connections().target(db::connection::GlobalWork), pollsToApply);
        pump.clock = &site.clock;
        pump.onSleep = [this] { simulator->poll(); };
    }

    void addController(int number, const QString& name)
    {
        site.exec(db::connection::GlobalWork,
                  QStringLiteral("insert into CONTROLLER_INFO (NUMBER, NAME, CONACTIVE, STATUS, DOOR_OVERRIDE_MODE, "
                                 "DOOR_OVERRIDE_MODIFIED) values (?, ?, 1, 'OK', 0, 0)"),
                  {number, name});
    }
    // A weekly schedule row; times "hh:nn", "24:00" for the end of the day.
    void addSchedule(int clock, int key, const QString& day, const QString& start, const QString& end, int type)
    {
        site.exec(db::connection::GlobalWork,
                  QStringLiteral("insert into CLOCK_DOOR_MODES (ICLOCKID, IKEY, DSTART, DEND, ADAYOFWEEK, ITYPE) "
                                 "values (?, ?, ?, ?, ?, ?)"),
                  {clock, key, timeOfDay(start), timeOfDay(end), day, type});
    }
    void addOverride(int clock, DateTime end, int type)
    {
        site.exec(db::connection::GlobalWork,
                  QStringLiteral("insert into CLOCK_DOOR_OVERRIDE (ICLOCKID, DEND, ITYPE) values (?, ?, ?)"),
                  {clock, end.toQDateTime(), type});
    }
    void setMode(int number, QVariant mode, int modified)
    {
        site.exec(db::connection::GlobalWork,
                  QStringLiteral("update CONTROLLER_INFO set DOOR_OVERRIDE_MODE = ?, DOOR_OVERRIDE_MODIFIED = ? "
                                 "where NUMBER = ?"),
                  {mode, modified, number});
    }
    // DOOR_OVERRIDE_MODE, DOOR_OVERRIDE_MODIFIED of one controller as "mode/modified".
    QString state(int number)
    {
        QSqlQuery query(site.database(db::connection::GlobalWork));
        query.prepare(QStringLiteral("select DOOR_OVERRIDE_MODE, DOOR_OVERRIDE_MODIFIED from CONTROLLER_INFO "
                                     "where NUMBER = ?"));
        query.addBindValue(number);
        // A failed query and a missing controller both answer "missing".
        if (!query.exec() || !query.next())
            return QStringLiteral("missing");
        // A null column prints as "null", so a cleared mode with modified 1 gives "null/1".
        const auto text = [](const QVariant& v) { return v.isNull() ? QStringLiteral("null") : v.toString(); };
        return text(query.value(0)) + u'/' + text(query.value(1));
    }
    int count(const QString& table)
    {
        return site.scalar(db::connection::GlobalWork, QStringLiteral("select count(*) from ") + table).toInt();
    }
    static QVariant timeOfDay(const QString& hhnn)
    {
        // Gives minutes past day 0: "09:30" gives 570, and "24:00" gives 1440, midnight of the
        // next day, which stands for the end of the day. The input must have two-digit hours, one
        // separator character, then minutes.
        return DateTime::fromDays(0).addMinutes(hhnn.left(2).toInt() * 60 + hhnn.mid(3).toInt()).toQDateTime();
    }
    static DateTime at(int year, int month, int day, int hour, int minute, int second = 0)
    {
        return DateTime::fromDateAndTime(year, month, day, hour, minute, second).value();
    }
    QStringList messages() const { return site.messages.lines(); }

    // Members are built in this order: the site first, then the pump, then door control, then the
    // buzzers, which take both door control and the pump; the simulator is made afterwards, in the
    // constructor body.
    DbSite site;
    RunFlags flags;
    ControllerSoftwarePump pump;
    access::DoorControl doors{site.modules, flags, site.messages, site.clock};
    access::Buzzers buzzers{doors, site.messages, site.clock, pump};
    std::unique_ptr<ControllerSoftwareSimulator> simulator;
};

} // namespace pendrel::testing
