/*
 * Empties the controller login queue in Global-Work by handing each login to a LoginWriter, with
 * helpers that map card numbers to staff numbers, area codes to area text and queue rows to source
 * positions. ProcessControllerLogins first loads settings, copy-file paths, areas, card owners and
 * controller names. It then walks the queue: each row is mapped, may be discarded as a repeat, is
 * booked, is copied to the control and area files and is deleted. m_settings is filled by
 * ProcessControllerLogins; until then TooCloseToLastClocking works with the default settings.
 */
#include "ControllerLogins.h"

#include "ClockFileCopies.h"
#include "ClockLines.h"
#include "app/Clock.h"
#include "app/Error.h"
#include "app/MessageLog.h"
#include "app/SitePaths.h"
#include "app/TextFiles.h"
#include "db/AccessRepository.h"
#include "db/ActionItems.h"
#include "db/Connections.h"
#include "db/DataModules.h"
#include "db/DoorRepository.h"

#include <QSet>
#include <cmath>

namespace pendrel::intake {

LoginSettings LoginSettings::read(const SitePaths& paths)
{
    const IniFile quintel = paths.quintelIni();
    LoginSettings s;
    s.checkPad = quintel.readBool(QStringLiteral("Settings"), QStringLiteral("CheckPad"), true);
    s.discard = quintel.readBool(QStringLiteral("Settings"), QStringLiteral("Discard"), false);
    s.discardMinutes = quintel.readInteger(QStringLiteral("Settings"), QStringLiteral("Dmins"), 5);
    const int padding = paths.globalIni().readInteger(QStringLiteral("StaffNo"), QStringLiteral("StaffNoPadding"), 8);
    // Zero or a negative StaffNoPadding falls back to 8.
    s.padding = padding <= 0 ? 8 : padding;
    return s;
}

QString LoginStaffNumber(const QString& empNum, const QHash<QString, QString>& staffByCard, bool checkPad, int padding)
{
    // An exact, case-sensitive card match wins over any padding.
    const auto owner = staffByCard.constFind(empNum);
    if (owner != staffByCard.cend())
        return *owner;
    if (!checkPad || empNum.size() > 8)
        return empNum;
    if (padding <= 0)
        padding = 8;
    // For "123": padding 6 gives "00000123".right(6) = "000123", and padding 10 gives
    // "0000000123".
    const QString eight = empNum.rightJustified(8, u'0');
    return padding >= 8 ? eight.rightJustified(padding, u'0') : eight.right(padding);
}

bool IsTooClose(const std::optional<DateTime>& last, DateTime time, int minutes)
{
    if (!last)
        return false;
    // The difference is taken as days and turned into milliseconds, so with 5 minutes a gap of
    // exactly 300,000 ms still counts as too close.
    const qint64 ms = std::llround(std::abs(time - *last) * 86'400'000.0);
    return ms <= qint64(minutes) * 60'000;
}

QString LoginArea(const QString& areaCode, const QList<db::AreaRow>& areas)
{
    if (areaCode.isEmpty() || areaCode.compare(QLatin1String("XX"), Qt::CaseInsensitive) == 0)
        return QString();
    bool numeric = false;
    // "07" parses as 7 and matches area 7, while the record keeps "07" as written; a non-numeric
    // code or one with no matching row is returned unchanged.
    const int number = areaCode.toInt(&numeric);
    if (numeric) {
        for (const db::AreaRow& area : areas) {
            if (area.area == number)
                return AreaRecordText(areaCode, area.description);
        }
    }
    return areaCode;
}

SourcePosition LoginQueuePosition(const db::ControllerLoginRow& row)
{
    // A null timestamp leaves the time part empty, so the source reads
    // "CONTROLLER_LOGIN_INFO//<card>/<controller>".
    const QString time = row.controllerTs.isNull() ? QString() : row.controllerTs.toQDateTime().toString(Qt::ISODateWithMs);
    return {LoginQueueSource + u'/' + time + u'/' + row.empNum + u'/' + QString::number(row.controllerNum), row.loginNum};
}

ControllerLoginImport::ControllerLoginImport(db::DataModules& modules, MessageLog& messages, const Clock& clock,
                                             LoginWriter& writer)
    : m_modules(modules), m_messages(messages), m_clock(clock), m_writer(writer)
{
}

void ControllerLoginImport::log(const QString& text) { m_messages.LogMessage(text); }

bool ControllerLoginImport::TooCloseToLastClocking(const QString& staffNo, DateTime time)
{
    // A new repository is opened on each call, so every tested clocking costs its own lookup.
    db::LoginRepository queue(m_modules.database(db::connection::GlobalWork),
                              m_modules.database(db::connection::Personnel));
    return IsTooClose(queue.lastClocking(staffNo), time, m_settings.discardMinutes);
}

void ControllerLoginImport::reportFailure(const QString& error)
{
    // The error is logged, raised as an action item with the time in minutes, and followed by a
    // timestamp line and a blank line.
    log(error);
    db::AddActionItem(m_modules, QStringLiteral("Yes"), error + QStringLiteral(" at ") + m_clock.now().toDateTimeMinutesText(),
                      21);
    log(m_clock.now().toDateTimeText());
    log(QString());
}

namespace {

void appendLines(const QString& path, const QStringList& lines)
{
    // {a, b} becomes "a\r\nb\r\n", converted to Latin-1 and appended.
    appendToFile(path, (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toLatin1());
}

} // namespace

void ControllerLoginImport::ProcessControllerLogins()
{
    const DateTime started = m_clock.now();
    log(QStringLiteral("Checking Clocks at ") + started.toDateTimeMinutesText());
    try {
        // Settings are read once per run, before any TooCloseToLastClocking call in the loop uses
        // m_settings.
        m_settings = LoginSettings::read(m_modules.paths());
        const LoginCopyFiles copies = ControllerLoginCopies(CopyFolders::of(m_modules.paths()), started);
        db::LoginRepository queue(m_modules.database(db::connection::GlobalWork),
                                  m_modules.database(db::connection::Personnel));
        const QList<db::AreaRow> areas = queue.areas();
        QHash<QString, QString> staffByCard;
        for (const db::CardOwnerRow& owner :
             db::AccessRepository(m_modules.database(db::connection::GlobalWork), m_modules.database(db::connection::Personnel))
                 .cardOwners()) {
            // When several owner rows share a card number, the first one is kept.
            if (!staffByCard.contains(owner.empNum))
                staffByCard.insert(owner.empNum, owner.staffNo);
        }
        QHash<int, QString> controllerNames;
        // insert replaces, so a later controller row with the same number wins.
        for (const db::ControllerRow& controller : db::DoorRepository(m_modules.database(db::connection::GlobalWork)).controllers())
            controllerNames.insert(controller.number, controller.name);

        // Keys are upper-cased, so case variants of one staff number are held back together.
        QSet<QString> heldBack; // staff numbers whose login waits for a later run
        qint64 processed = 0;
        m_writer.beginRun();
        for (const db::ControllerLoginRow& row : queue.logins()) {
            const SourcePosition position = LoginQueuePosition(row);
            LoginClocking login;
            login.staffNo = LoginStaffNumber(row.empNum, staffByCard, m_settings.checkPad, m_settings.padding);
            // A held-back login is neither booked nor deleted, so it stays queued in its order for
            // the next run.
            if (heldBack.contains(login.staffNo.toUpper()))
                continue;
            login.time = row.controllerTs;
            // An unknown controller is named by its number as text.
            login.location = controllerNames.value(row.controllerNum, QString::number(row.controllerNum));
            login.accessGranted = row.accessGranted == 1;
            login.isClocking = row.timeUser == 1;
            login.mode = row.controllerType;
            // Only clockings (timeUser 1) that are not supervisor logins are tested, and only when
            // Discard is on. A discarded row is deleted without reaching the writer and is not
            // counted in processed.
            if (m_settings.discard && row.controllerType != 2 && login.isClocking &&
                TooCloseToLastClocking(login.staffNo, login.time)) {
                const QString text = QStringLiteral("Clocking discarded for ") + login.staffNo + QStringLiteral(" at ") +
                                     login.time.toDateTimeText() + QStringLiteral(". Too close to another clocking.");
                log(text);
                log(m_clock.now().toDateTimeText());
                log(QString());
                db::AddActionItem(m_modules, QStringLiteral("Yes"),
                                  text + QStringLiteral("\n\rOccured at ") + m_clock.now().toDateTimeMinutesText(), 29);
                queue.deleteLogin(row.loginNum, position.source);
                continue;
            }
            login.area = LoginArea(row.areaCode, areas);
            login.readerSide = row.readerSide;
            login.supervisor = row.supervisorNum;
            login.pin = row.pinNum;
            login.clockNumber = row.controllerNum;
            // lineIndex counts the logins the writer handled earlier in this run; discarded and
            // held-back ones are not counted.
            login.lineIndex = processed;
            const LoginBooking booking = m_writer.WriteLogin(login, position);
            if (booking.outcome.kind == WriteOutcome::Kind::Failed) {
                // Kept for the next run; the employee's later logins wait behind it.
                reportFailure(booking.outcome.error);
                // The row is not deleted, so this login is retried on the next run.
                heldBack.insert(login.staffNo.toUpper());
                continue;
            }
            // For AlreadyBooked nothing is logged or copied. A Skipped outcome still logs its
            // error and gets its copy lines, like Booked.
            if (booking.outcome.kind != WriteOutcome::Kind::AlreadyBooked) {
                if (!booking.outcome.error.isEmpty())
                    log(booking.outcome.error);
                if (login.isClocking) {
                    const QString stamp = FormatStampLine(login.time, login.staffNo);
                    appendLines(copies.programControl, {stamp});
                    appendLines(copies.sharedControl, {stamp});
                }
                if (row.controllerType == 2) {
                    const QStringList record = FormatAreaRecord(login.time, login.staffNo, login.area, login.supervisor,
                                                                booking.supervisorLoggedIn);
                    appendLines(copies.programArea, record);
                    appendLines(copies.sharedArea, record);
                }
            }
            ++processed;
            // The row is deleted only after the writer has answered and the copies are written. A
            // stop before this point leaves the row queued, and the writer then answers
            // AlreadyBooked for its position.
            queue.deleteLogin(row.loginNum, position.source);
        }
        m_writer.endRun();
    } catch (const Error& error) {
        // An Error anywhere still ends the writer's run. Rows deleted so far stay deleted, and the
        // rest stay queued.
        m_writer.endRun();
        reportFailure(error.message());
    }
}

} // namespace pendrel::intake
