#pragma once

#include "app/DateTime.h"
#include "db/DoorRepository.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace pendrel {
class Clock;
class EventPump;
class IniFile;
class MessageLog;
class Operator;
} // namespace pendrel

namespace pendrel::access {

class DoorControl;

// The "Buzzer" page: the times ("hh:nn" texts) and the controllers that
// sound, as Quintel.ini keeps them ([buzzertime] 0, 1, ...; [Buzzer]
// <controller number>; [buzzer] length).
struct BuzzerController {
    int number = 0;
    QString name;
    bool ticked = false;
    bool operator==(const BuzzerController&) const = default;
};

struct BuzzerPage {
    QStringList times;
    QList<BuzzerController> controllers; // CONTROLLER_INFO in NUMBER order
    int length = 1;                      // stored, not used in sounding
};

BuzzerPage LoadBuzzerPage(const IniFile& quintel, const QList<db::ControllerRow>& controllers);
// "Save": the length, the times in list order from key 0, and every
// controller's tick, in one replacement of the file. Throws Error.
void SaveBuzzerPage(IniFile& quintel, const BuzzerPage& page);
// "Add Time": the answer of the input box, added as typed when not empty.
bool AddBuzzerTime(BuzzerPage& page, const QString& answer);
// "Delete time": asks first; Yes removes the time at `index`.
bool DeleteBuzzerTime(BuzzerPage& page, qsizetype index, Operator& operatorInterface);

// Sounds the factory bells wired to controller door relays: a chosen
// controller's door is forced open until the controller software has
// applied it, then set back. The waits block: nothing else runs during a
// buzzer cycle.
class Buzzers {
public:
    // The controller software is polled at most this many times per door.
    static constexpr int PollLimit = 1001;
    static constexpr int PollIntervalMs = 10;

    Buzzers(DoorControl& doors, MessageLog& messages, const Clock& clock, EventPump& pump);

    BuzzerPage page;

    // At start-up and when the page is shown. Throws Error.
    void LoadPage(const IniFile& quintel);

    // The 10-second timer (the scheduler holds BuzzerRunning around it):
    // the buzzer times of the minute of `due` (a tick that had to wait for
    // another job's transaction rings the minute it fell in).
    void BuzzerTick();
    void BuzzerTick(DateTime due);
    // Also "Test Buzzer".
    void SoundBuzzers();
    // Sounds the buzzer of one controller of the page, ticked or not (a
    // test from the command line); false when the page has no such controller.
    bool SoundControllerBuzzer(int number);

    // The minute last handled, "hh:nn" (empty before the first tick).
    QString lastHandledMinute() const { return m_lastHandled ? m_lastHandled->toTimeText() : QString(); }

private:
    void soundOne(const BuzzerController& controller);
    void logAt(const QString& text);

    DoorControl& m_doors;
    MessageLog& m_messages;
    const Clock& m_clock;
    EventPump& m_pump;
    std::optional<DateTime> m_lastHandled;
};

} // namespace pendrel::access
