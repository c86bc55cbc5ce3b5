#pragma once

#include "ClockingWriter.h"
#include "app/DateTime.h"
#include "db/LoginRepository.h"

#include <QHash>
#include <QString>
#include <optional>

namespace pendrel {
class Clock;
class MessageLog;
class SitePaths;
namespace db {
class DataModules;
}
} // namespace pendrel

namespace pendrel::intake {

// How controller numbers become staff numbers, and the repeat test.
struct LoginSettings {
    bool checkPad = true; // Quintel.ini [Settings] CheckPad: pad numbers that have no card row
    int padding = 8;      // global.ini [StaffNo] StaffNoPadding (0 counts as 8)
    bool discard = false; // [Settings] Discard: drop a clocking too close to the last one
    int discardMinutes = 5; // [Settings] Dmins
    static LoginSettings read(const SitePaths& paths);
};

// The staff number of a login: the card owner's staff number when the card
// table has the number (exact match); else, with padding on, the number
// padded: up to 8 characters it is left-padded with "0" to 8 and then its
// last `padding` characters are taken (padding above 8 pads to that length
// instead); a number longer than 8 characters is used unchanged, so that no
// digit of it is cut off. Without padding the number is used as it is.
QString LoginStaffNumber(const QString& empNum, const QHash<QString, QString>& staffByCard, bool checkPad, int padding);

// Whether a clocking lies within `minutes` of the last one (either side,
// both ends included); no last clocking: false.
bool IsTooClose(const std::optional<DateTime>& last, DateTime time, int minutes);

// The area text of a login: none for an empty code or "XX" (any case), the
// code, three spaces and the description of the tArea row with that number,
// else the code as received.
QString LoginArea(const QString& areaCode, const QList<db::AreaRow>& areas);

// A login as the clocking writer is given it.
struct LoginClocking {
    QString staffNo;
    DateTime time;        // CONTROLLER_TS
    QString location;     // the controller's name, else its number
    QString readerSide;
    QString supervisor;
    QString area;
    int mode = 0;         // CONTROLLER_TYPE; 2: supervisor (area) login
    bool accessGranted = false;
    bool isClocking = false;
    QString pin;
    int clockNumber = 0;  // CONTROLLER_NUM
    qint64 lineIndex = 0; // logins handled before it in this run
};

// What the writer did with a login; supervisorLoggedIn: a supervisor login
// logged in an employee who was not clocked in.
struct LoginBooking {
    WriteOutcome outcome;
    bool supervisorLoggedIn = false;
};

// The single clocking writer, seen from the login queue. The position of a
// login is the queue's name and its LOGIN_NUM; a writer answers
// AlreadyBooked for a position it booked before (a run that stopped between
// the booking and the removal of the row).
class LoginWriter {
public:
    virtual ~LoginWriter() = default;
    virtual void beginRun() {}
    virtual LoginBooking WriteLogin(const LoginClocking& login, const SourcePosition& position) = 0;
    virtual void endRun() {}
};

inline const QString LoginQueueSource = QStringLiteral("CONTROLLER_LOGIN_INFO");

// Where the writer records a queued login as booked: its LOGIN_NUM, under a
// source that also names what the login is (time, card, controller). A
// number the queue gives out again (its generator reset by a restore of the
// site database) is then a new position, while the same login queued again
// by such a restore is still known as booked.
SourcePosition LoginQueuePosition(const db::ControllerLoginRow& row);

// Empties the login queue once per clock-import run: each login is mapped to
// an employee, dropped when it repeats a clocking within the discard window,
// handed to the writer, copied into control.dat and area.kel, and removed
// from the queue right after it was handled, so that a stop at any point
// neither loses a login nor books it twice. A login the writer cannot book
// now stays queued; that staff number's later logins wait with it, and the
// others go on.
class ControllerLoginImport {
public:
    ControllerLoginImport(db::DataModules& modules, MessageLog& messages, const Clock& clock, LoginWriter& writer);

    void ProcessControllerLogins();
    bool TooCloseToLastClocking(const QString& staffNo, DateTime time);

private:
    void reportFailure(const QString& error);
    void log(const QString& text);

    db::DataModules& m_modules;
    MessageLog& m_messages;
    const Clock& m_clock;
    LoginWriter& m_writer;
    LoginSettings m_settings;
};

} // namespace pendrel::intake
