/*
 * Sounds factory buzzers through controller door relays and keeps their settings page. The page
 * functions move times and controller ticks between Quintel.ini and a BuzzerPage. Buzzers holds
 * one page, loaded through LoadPage, and BuzzerTick sounds the ticked controllers when the current
 * minute matches a time. soundOne forces a door open, polls DoorControl until the mode is applied,
 * then sets the door back to the mode it should have.
 */
#include "Buzzers.h"

#include "DoorControl.h"
#include "DoorRules.h"
#include "app/Clock.h"
#include "app/Error.h"
#include "app/EventPump.h"
#include "app/IniFile.h"
#include "app/MessageLog.h"
#include "app/Operator.h"

namespace pendrel::access {

namespace {
const QString TimesSection = QStringLiteral("buzzertime");
const QString ControllersSection = QStringLiteral("Buzzer");
const QString LengthSection = QStringLiteral("buzzer");
const QString LengthKey = QStringLiteral("length");

// Keeps the date plus the whole minutes of the time, so 08:30:47 becomes 08:30 and every tick
// within one minute maps to the same value.
DateTime wholeMinute(DateTime t) { return t.date().addMinutes(t.timePart().countedMinutes()); }
} // namespace

BuzzerPage LoadBuzzerPage(const IniFile& quintel, const QList<db::ControllerRow>& controllers)
{
    BuzzerPage page;
    // Times are read as the list under [buzzertime]; a controller missing from [Buzzer] starts
    // unticked, and a missing length is 1.
    page.times = quintel.readList(TimesSection, QString());
    for (const auto& row : controllers) {
        page.controllers.append(
            {row.number, row.name, quintel.readBool(ControllersSection, QString::number(row.number), false)});
    }
    page.length = quintel.readInteger(LengthSection, LengthKey, 1);
    return page;
}

void SaveBuzzerPage(IniFile& quintel, const BuzzerPage& page)
{
    quintel.update([&page](IniDocument& doc) {
        doc.setValue(LengthSection, LengthKey, QString::number(page.length));
        // The old section is dropped first so fewer times leave no stale keys: saving 3 times
        // after 5 would otherwise keep keys 3 and 4.
        doc.removeSection(TimesSection);
        for (qsizetype i = 0; i < page.times.size(); ++i)
            doc.setValue(TimesSection, QString::number(i), page.times[i]);
        for (const auto& controller : page.controllers)
            doc.setValue(ControllersSection, QString::number(controller.number),
                         controller.ticked ? QStringLiteral("1") : QStringLiteral("0"));
    });
}

bool AddBuzzerTime(BuzzerPage& page, const QString& answer)
{
    if (answer.isEmpty())
        return false;
    page.times.append(answer);
    return true;
}

bool DeleteBuzzerTime(BuzzerPage& page, qsizetype index, Operator& operatorInterface)
{
    // An index outside the list returns false without asking.
    if (index < 0 || index >= page.times.size())
        return false;
    if (!operatorInterface.askYesNo(QStringLiteral("Tolvex Data Centre"),
                                    QStringLiteral("Are you sure you wish to remove this time?"), false))
        return false;
    page.times.removeAt(index);
    return true;
}

Buzzers::Buzzers(DoorControl& doors, MessageLog& messages, const Clock& clock, EventPump& pump)
    : m_doors(doors), m_messages(messages), m_clock(clock), m_pump(pump)
{
}

void Buzzers::LoadPage(const IniFile& quintel)
{
    // The controller list is opened before its rows are read into the page.
    m_doors.openControllerList();
    page = LoadBuzzerPage(quintel, m_doors.controllers());
}

void Buzzers::logAt(const QString& text)
{
    m_messages.LogMessage(text);
    m_messages.LogMessage(QStringLiteral("At ") + m_clock.now().toDateTimeText());
}

void Buzzers::BuzzerTick() { BuzzerTick(m_clock.now()); }

void Buzzers::BuzzerTick(DateTime due)
{
    const DateTime minute = wholeMinute(due);
    // A 10-second timer sees each minute up to six times; only the first tick of a minute acts.
    if (m_lastHandled && *m_lastHandled == minute)
        return;
    const std::optional<DateTime> previous = m_lastHandled;
    m_lastHandled = minute;
    // Missed times are looked for only when the clock moved forward; after a backward step the new
    // minute is simply handled.
    if (previous && *previous < minute) {
        for (const QString& time : MissedBuzzerTimes(page.times, *previous, minute))
            logAt(QStringLiteral("Buzzer time %1 was missed: no buzzer check ran in that minute").arg(time));
    }
    const QString text = minute.toTimeText();
    // Matching is exact text against "hh:nn", and a time listed twice sounds the buzzers twice.
    for (const QString& time : page.times) {
        if (time == text)
            SoundBuzzers();
    }
}

void Buzzers::SoundBuzzers()
{
    for (const BuzzerController& controller : page.controllers) {
        if (controller.ticked)
            soundOne(controller);
    }
}

bool Buzzers::SoundControllerBuzzer(int number)
{
    // Only the first controller with the number sounds.
    for (const BuzzerController& controller : page.controllers) {
        if (controller.number == number) {
            soundOne(controller);
            return true;
        }
    }
    return false;
}

void Buzzers::soundOne(const BuzzerController& controller)
{
    try {
        // The mode to go back to: what the door rules want now, or the
        // door's own mode while the emergency switch leaves doors alone.
        std::optional<int> back = m_doors.WantedModeNow(controller.number);
        // With no wanted mode, the controller's stored door mode is used, or Normal when the
        // repository has no such controller.
        if (!back) {
            back = Normal;
            for (const auto& row : m_doors.repository().controllers()) {
                if (row.number == controller.number)
                    back = row.doorModeOrNormal();
            }
        }
        m_doors.SetDoorMode(ForcedOpen, controller.number);
        logAt(QStringLiteral("Buzzer started for ") + controller.name);
        bool applied = false;
        // At most 1001 polls 10 ms apart, about ten seconds, before giving up; the door is set
        // back either way.
        for (int test = 0; test < PollLimit && !applied; ++test) {
            applied = m_doors.DoorModeApplied(controller.number);
            if (!applied)
                m_pump.sleep(PollIntervalMs);
        }
        if (!applied)
            logAt(QStringLiteral("Unable to set mode for ") + controller.name);
        m_doors.SetDoorMode(*back, controller.number);
        logAt(QStringLiteral("Buzzer Updated for ") + controller.name);
        logAt(QStringLiteral("Buzzer stopped for ") + controller.name);
    } catch (const Error& error) {
        // The error is logged and not rethrown, so SoundBuzzers goes on to the next ticked
        // controller.
        m_messages.LogMessage(error.message());
        logAt(QStringLiteral("Buzzer failed for ") + controller.name);
    }
}

} // namespace pendrel::access
