/*
 * Keeps the site's time clock units as numbered keys in the [HWLocation] section of Quintel.ini.
 * Gives each unit a code from a counter in [HWUNITSCODE], and runs two outside commands per unit:
 * one collects its clockings, the other sets its date and time. Changes to the list go through
 * IniFile::update, so reading, coding and writing back happen in one replacement of the file. Each
 * run loads the units, builds UnitProperties for each, calls the component through UnitComponents,
 * and writes the outcome into the unit's [clock<i>] record in global.ini, numbered by list
 * position. An Error while one unit is handled is logged with a timestamp, and the run goes on to
 * the next unit.
 */
#include "HardwareUnits.h"

#include "ClockFileImport.h"

#include "app/Clock.h"
#include "app/DateTime.h"
#include "app/Error.h"
#include "app/ExternalCommand.h"
#include "app/IniFile.h"
#include "app/MessageLog.h"
#include "app/SitePaths.h"
#include "app/TextFiles.h"
#include "app/Timers.h"

#include <algorithm>
#include <QProcess>

namespace pendrel::intake {

namespace {

// The unit list and its code counter live in Quintel.ini; StatusSection is the global.ini section
// that holds NumberofClock.
const QString Section = QStringLiteral("HWLocation");
const QString CodeSection = QStringLiteral("HWUNITSCODE");
const QString StatusSection = QStringLiteral("Kelvra-clock");
// Used when no Nextcode is stored, so the first code handed out is 10001.
constexpr int FirstCodeBase = 10000;
// The first try and up to six more while the unit refuses the time.
constexpr int DateTimeAttempts = 7;

// Same order as the fields valuesOf returns; WriteHardwareUnits pairs the two by index, so
// reordering one without the other would store fields under the wrong keys.
const char* const Keys[] = {"Mode", "Location", "TID", "IP", "Rpassword", "password", "Filename", "code"};

// Builds the numbered key: keyOf("IP", 3) gives "IP3".
QString keyOf(const char* name, int index) { return QString::fromLatin1(name) + QString::number(index); }

QStringList valuesOf(const HardwareUnit& unit)
{
    return {unit.mode, unit.location, unit.tid, unit.ip, unit.requirePassword, unit.password, unit.filename, unit.code};
}

// Zero-pads to two digits: 7 becomes "07", 12 stays "12".
QString twoDigits(int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

// Names a unit in log lines by its IP followed by its location.
QString unitPlace(const HardwareUnit& unit)
{
    return QStringLiteral("IP ") + unit.ip + QStringLiteral(" Location:") + unit.location;
}

} // namespace

QList<HardwareUnit> ReadHardwareUnits(const IniDocument& quintel)
{
    QList<HardwareUnit> units;
    // Indexes are read from 0 upward until a Mode<i> is missing or empty, so a unit stored after
    // such a gap is never read.
    for (int i = 0;; ++i) {
        // A missing key reads as an empty string.
        const auto value = [&](const char* name) { return quintel.value(Section, keyOf(name, i)).value_or(QString()); };
        if (value("Mode").isEmpty())
            break;
        units.append({value("Mode"), value("Location"), value("TID"), value("IP"), value("Rpassword"), value("password"),
                      value("Filename"), value("code")});
    }
    return units;
}

void WriteHardwareUnits(IniDocument& quintel, const QList<HardwareUnit>& units)
{
    // The stored count lets the keys of every index past the new list's end be removed; without
    // this, a shorter list would leave old units that ReadHardwareUnits still finds. With 5 stored
    // and 3 given, the keys of indexes 3 and 4 are removed.
    const qsizetype stored = ReadHardwareUnits(quintel).size();
    QStringList gone;
    for (qsizetype i = units.size(); i < stored; ++i)
        for (const char* key : Keys)
            gone << keyOf(key, static_cast<int>(i));
    quintel.removeKeys(Section, gone);
    // All keys of the new list are written in one call, after the removal.
    QList<QPair<QString, QString>> values;
    for (int i = 0; i < units.size(); ++i) {
        const QStringList columns = valuesOf(units[i]);
        for (int k = 0; k < columns.size(); ++k)
            values.append({keyOf(Keys[k], i), columns[k]});
    }
    quintel.setValues(Section, values);
}

int TakeNextUnitCode(IniDocument& quintel)
{
    // Anything that does not parse to a number falls back to 0, and so to the base.
    int last = parseProfileInteger(quintel.value(CodeSection, QStringLiteral("Nextcode")).value_or(QString())).value_or(0);
    if (last == 0)
        last = FirstCodeBase;
    // The stored Nextcode is the last code handed out: a stored 10004 gives code 10005 and stores
    // 10005.
    const int code = last + 1;
    quintel.setValue(CodeSection, QStringLiteral("Nextcode"), QString::number(code));
    return code;
}

QList<HardwareUnit> LoadHardwareUnits(IniFile& quintel)
{
    QStringList prefixes;
    for (const char* key : Keys)
        prefixes << QString::fromLatin1(key);
    QList<HardwareUnit> units;
    bool uncoded = false;
    // The rows come back in the order of the prefixes, which is Keys order, so row[k] is the k-th
    // field.
    for (const QStringList& row : quintel.readRecords(Section, prefixes)) {
        units.append({row[0], row[1], row[2], row[3], row[4], row[5], row[6], row[7]});
        // A code of only spaces counts as missing and triggers the coding pass below.
        uncoded = uncoded || row[7].trimmed().isEmpty();
    }
    if (!uncoded)
        return units;
    // Read again and coded in one replacement of the file: two processes
    // loading at once cannot give one unit two codes.
    quintel.update([&](IniDocument& document) {
        // The first pass's result is thrown away and the list is read again inside the update,
        // because another process may have changed the file between the two reads.
        units = ReadHardwareUnits(document);
        for (int i = 0; i < units.size(); ++i) {
            if (!units[i].code.trimmed().isEmpty())
                continue;
            // Blank codes take counter values in list order: if the second and fourth units are
            // blank and Nextcode is 10004, they get 10005 and 10006.
            units[i].code = QString::number(TakeNextUnitCode(document));
            document.setValue(Section, keyOf("code", i), units[i].code);
        }
    });
    return units;
}

// Compares the whole location text with the file name, ignoring case only; no path normalising is
// done, so the same file spelled another way does not match.
bool ClockEntryReads(const IniFile& quintel, const QString& file)
{
    for (const ClockEntry& entry : ReadClockEntries(quintel))
        if (entry.location.compare(file, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

UnitProperties PropertiesOf(const HardwareUnit& unit)
{
    UnitProperties properties;
    // Any mode other than "NETWORK" in some case, an empty one included, gives serial (1).
    properties.ModeType = unit.mode.toUpper() == QLatin1String("NETWORK") ? 0 : 1;
    properties.PC_Port_IPAddress = unit.ip;
    properties.TerminalID = unit.tid;
    // Only "TRUE" in some case gives -1; any other text, empty included, gives 0.
    properties.HWPassword = unit.requirePassword.toUpper() == QLatin1String("TRUE") ? -1 : 0;
    properties.Password = unit.password;
    properties.CaptureFileName = unit.filename;
    return properties;
}

bool CaptureSucceeded(const QString& answer)
{
    const QString lower = answer.toLower();
    return answer.isEmpty() || lower.contains(QLatin1String("no data")) || lower.contains(QLatin1String("records captured"));
}

// --- the components as outside commands ------------------------------------------

ExternalUnitComponents::ExternalUnitComponents(const IniFile& quintel)
    : m_captureCommand(quintel.readString(QStringLiteral("Components"), CaptureComponent)),
      m_dateTimeCommand(quintel.readString(QStringLiteral("Components"), DateTimeComponent)),
      m_timeLimitMs(quintel.readInteger(QStringLiteral("Components"), QStringLiteral("TimeLimit"), 60) * 1000)
{
    // A stored 0 or negative TimeLimit is replaced by 60 seconds.
    if (m_timeLimitMs <= 0)
        m_timeLimitMs = 60 * 1000; // no limit at all would end every call at once
}

QStringList ExternalUnitComponents::argumentsFor(const QString& method, const UnitProperties& properties,
                                                 const QStringList& values)
{
    // Order of arguments: the method name, then ModeType, address, terminal id and password flag
    // as --Name=value. The password itself never becomes an argument; call writes it to standard
    // input.
    QStringList arguments{method, QStringLiteral("--ModeType=%1").arg(properties.ModeType),
                          QStringLiteral("--PC_Port_IPAddress=") + properties.PC_Port_IPAddress,
                          QStringLiteral("--TerminalID=") + properties.TerminalID,
                          QStringLiteral("--HWPassword=%1").arg(properties.HWPassword)};
    // Only Capture_Data gets the capture file name, so the date-time method receives four
    // properties before its values.
    if (method == QLatin1String("Capture_Data"))
        arguments << QStringLiteral("--CaptureFileName=") + properties.CaptureFileName;
    // The method's own values always come last.
    return arguments + values;
}

ComponentAnswer ExternalUnitComponents::call(const QString& component, const QString& method,
                                             const UnitProperties& properties, const QStringList& values)
{
    // Any component name other than CaptureComponent uses the date-time command.
    const QString command = component == CaptureComponent ? m_captureCommand : m_dateTimeCommand;
    // The configured line is split like a shell command line; its first word is the program, and
    // any further words go before the generated arguments.
    QStringList words = QProcess::splitCommand(command);
    if (words.isEmpty())
        return {false, QStringLiteral("No command is set for %1 (Quintel.ini [Components] %1)").arg(component)};
    const QString program = words.takeFirst();
    // The password and a newline go to standard input; toLatin1 turns characters outside Latin-1
    // into '?'.
    const CommandOutcome outcome = RunExternalCommand(program, words + argumentsFor(method, properties, values),
                                                      properties.Password.toLatin1() + '\n', m_timeLimitMs);
    // Trimming keeps a trailing newline from turning an empty answer into a non-empty one, which
    // would count as a refusal in setClockOf.
    if (outcome.succeeded())
        return {true, QString::fromLocal8Bit(outcome.standardOutput).trimmed()};
    return {false, CommandFailureText(program, method, outcome, m_timeLimitMs)};
}

// --- the unit list ---------------------------------------------------------------------

HardwareUnits::HardwareUnits(const SitePaths& paths, const Clock& clock, MessageLog& messages)
    : m_paths(paths), m_clock(clock), m_messages(messages)
{
}

QList<HardwareUnit> HardwareUnits::Units()
{
    // A fresh IniFile on each call means each call sees the file as it is now; loading may also
    // write missing codes back.
    IniFile quintel = m_paths.quintelIni();
    return LoadHardwareUnits(quintel);
}

int HardwareUnits::AddUnit(HardwareUnit unit)
{
    QList<HardwareUnit> units;
    int code = 0;
    // Reading the list, taking the code and writing the longer list happen in one update, so two
    // processes adding at once get different codes and neither unit is lost.
    m_paths.quintelIni().update([&](IniDocument& document) {
        units = ReadHardwareUnits(document);
        code = TakeNextUnitCode(document);
        unit.code = QString::number(code);
        units.append(unit);
        WriteHardwareUnits(document, units);
    });
    // Published after the update, from the list as it was read inside it.
    publishEmptyStatus(units);
    return code;
}

bool HardwareUnits::EditUnit(int position, HardwareUnit unit, const QString& expectedCode)
{
    bool found = false;
    m_paths.quintelIni().update([&](IniDocument& document) {
        QList<HardwareUnit> units = ReadHardwareUnits(document);
        // The unit meant must still be the one at the position (another
        // process may have added or deleted one meanwhile).
        found = position >= 0 && position < units.size() &&
                (expectedCode.isEmpty() || expectedCode == units[position].code);
        if (!found)
            return;
        // The stored code always wins over the one in the given unit, so an edit can neither
        // change nor clear a code.
        unit.code = units[position].code;
        units[position] = unit;
        WriteHardwareUnits(document, units);
    });
    return found;
}

bool HardwareUnits::DeleteUnit(int position, bool confirmed, const QString& expectedCode)
{
    // This first read takes no lock and only checks the position; when the position is out of
    // range, nothing is written, status included.
    QList<HardwareUnit> units = Units();
    if (position < 0 || position >= units.size())
        return false;
    // Stays true when not confirmed, so an unconfirmed delete of an existing unit still returns
    // true and republishes the list read above.
    bool found = true;
    if (confirmed) {
        m_paths.quintelIni().updateIf([&](IniDocument& document) {
            // units is replaced by the fresh read, so the status published afterwards matches the
            // list as found, with or without the removal.
            units = ReadHardwareUnits(document);
            // The unit confirmed must still be the one at the position.
            found = position < units.size() && (expectedCode.isEmpty() || units[position].code == expectedCode);
            // Returning false means the unit has moved, so no write is done.
            if (!found)
                return false;
            units.removeAt(position);
            WriteHardwareUnits(document, units);
            return true;
        });
    }
    publishEmptyStatus(units);
    return found;
}

// The count (0 included, so the suite's programs do not go on showing a
// deleted last unit) and a fresh record for every unit.
void HardwareUnits::publishEmptyStatus(const QList<HardwareUnit>& units)
{
    // One timestamp is taken and used for every record.
    const QString date = m_clock.now().toTimeDateText();
    m_paths.globalIni().update([&](IniDocument& document) {
        // Only records 0 to count-1 are rewritten.
        document.setValue(StatusSection, QStringLiteral("NumberofClock"), QString::number(units.size()));
        for (int i = 0; i < units.size(); ++i)
            document.setValues(QStringLiteral("clock%1").arg(i), {{QStringLiteral("location"), units[i].location},
                                                                  {QStringLiteral("code"), units[i].code},
                                                                  {QStringLiteral("Status"), QString()},
                                                                  {QStringLiteral("Message"), QString()},
                                                                  {QStringLiteral("Date"), date}});
    });
}

void HardwareUnits::WriteUnitStatus(int position, int count, const DateTime& time, const QString& message,
                                    const QString& status, const QString& location, const QString& code)
{
    m_paths.globalIni().update([&](IniDocument& document) {
        document.setValues(QStringLiteral("clock%1").arg(position), {{QStringLiteral("location"), location},
                                                                     {QStringLiteral("code"), code},
                                                                     {QStringLiteral("Status"), status},
                                                                     {QStringLiteral("Message"), message},
                                                                     {QStringLiteral("Date"), time.toTimeDateText()}});
        // A count of 0 leaves NumberofClock as it is, so one record can be updated without
        // touching the count.
        if (count != 0)
            document.setValue(StatusSection, QStringLiteral("NumberofClock"), QString::number(count));
    });
}

// --- the runs ----------------------------------------------------------------------------

void HardwareUnits::log(const QString& text) { m_messages.LogMessage(text); }

// A status record that cannot be written is reported; the next unit follows.
void HardwareUnits::guarded(const std::function<void()>& work)
{
    try {
        work();
    } catch (const Error& error) {
        stamped(error.message());
    }
}

// The units to work on. A unit that would be coded now but whose code cannot
// be saved is passed over (a code not kept would change at the next run); the
// units that have their codes are worked on all the same.
QList<HardwareUnit> HardwareUnits::workingUnits()
{
    try {
        // Units() throws when the missing codes cannot be written back; the catch logs this, and
        // the list is then read without coding.
        return Units();
    } catch (const Error& error) {
        stamped(error.message());
    }
    // Each unit keeps its place in the list (its status record's number);
    // the runs pass over a unit without a code.
    const QString quintel = resolveCaseInsensitive(m_paths.quintelIni().path());
    // The file is read directly, outside update, at the path as found on disk ignoring case; an
    // unreadable file gives empty text.
    return ReadHardwareUnits(IniDocument::fromText(readLatin1File(quintel).value_or(QString())));
}

void HardwareUnits::stamped(const QString& text)
{
    // Each message is followed by the current date and time and a blank line.
    log(text);
    log(m_clock.now().toDateTimeText());
    log(QString());
}

UnitComponents& HardwareUnits::componentsNow(std::unique_ptr<UnitComponents>& made)
{
    // An object placed in components is used first; otherwise a new ExternalUnitComponents is
    // built from the current Quintel.ini and owned by the caller's made pointer, which must
    // outlive the returned reference.
    if (components)
        return *components;
    made = std::make_unique<ExternalUnitComponents>(m_paths.quintelIni());
    return *made;
}

void HardwareUnits::CaptureUnits()
{
    const QList<HardwareUnit> units = workingUnits();
    if (units.isEmpty())
        return;
    std::unique_ptr<UnitComponents> made;
    UnitComponents& parts = componentsNow(made);
    // One IniFile serves every ClockEntryReads check of this run.
    const IniFile quintel = m_paths.quintelIni();
    // count goes into every status write, so each one also refreshes NumberofClock.
    const int count = static_cast<int>(units.size());
    for (int i = 0; i < count; ++i) {
        const HardwareUnit& unit = units[i];
        if (unit.code.trimmed().isEmpty())
            continue; // its code could not be saved (reported)
        if (unit.filename.trimmed().isEmpty()) {
            // Clockings collected into no file would be lost on the unit.
            const QString text = QStringLiteral("Unit %1 (%2) has no clock file (Filename): its clockings were not collected")
                                     .arg(unit.code, unitPlace(unit));
            stamped(text);
            guarded([&] {
                WriteUnitStatus(i, count, m_clock.now(), text, QStringLiteral("Offline"), unit.location, unit.code);
            });
            continue;
        }
        // m_unreadFilesReported lives as long as this object, so each unread file is reported once
        // per HardwareUnits instance, not once per run.
        if (!ClockEntryReads(quintel, unit.filename) && !m_unreadFilesReported.contains(unit.filename)) {
            m_unreadFilesReported.insert(unit.filename);
            stamped(QStringLiteral("No clock entry reads %1, the clock file of unit %2 (%3): its clockings wait there")
                        .arg(unit.filename, unit.code, unitPlace(unit)));
        }
        // The capture runs even when no clock entry reads the file; the clockings then wait in
        // that file.
        guarded([&] { captureOne(parts, unit, i, count); });
    }
}

bool HardwareUnits::captureOne(UnitComponents& parts, const HardwareUnit& unit, int position, int count)
{
    // The four fixed values follow the properties as the method's arguments.
    const ComponentAnswer answer = parts.call(CaptureComponent, QStringLiteral("Capture_Data"), PropertiesOf(unit),
                                              {QStringLiteral("-1"), QStringLiteral("0"), QString(), QStringLiteral("0")});
    // The command itself failed (could not run, ran out of time or exited non-zero): the failure
    // is logged with the unit and the unit is marked Offline.
    if (!answer.ok) {
        log(answer.text + QStringLiteral(", unable to read from hardware"));
        stamped(unitPlace(unit));
        WriteUnitStatus(position, count, m_clock.now(), answer.text, QStringLiteral("Offline"), unit.location, unit.code);
        return false;
    }
    // A command that finished but whose answer is not recognised as success is also Offline, with
    // its text kept as the message.
    const bool success = CaptureSucceeded(answer.text);
    if (!success)
        stamped(answer.text);
    WriteUnitStatus(position, count, m_clock.now(), answer.text,
                    success ? QStringLiteral("Online") : QStringLiteral("Offline"), unit.location, unit.code);
    return success;
}

void HardwareUnits::SetUnitClocks(Timer* clockTimer)
{
    // The timer is stopped before the units are loaded; the Restore guard's destructor puts back
    // its earlier state on every exit, including the early return when there are no units and an
    // escaping exception.
    const bool timerWasOn = clockTimer && clockTimer->isEnabled();
    if (clockTimer)
        clockTimer->setEnabled(false);
    struct Restore {
        Timer* timer;
        bool on;
        ~Restore()
        {
            if (timer)
                timer->setEnabled(on);
        }
    } restore{clockTimer, timerWasOn};
    const QList<HardwareUnit> units = workingUnits();
    if (units.isEmpty())
        return;
    std::unique_ptr<UnitComponents> made;
    UnitComponents& parts = componentsNow(made);
    const int count = static_cast<int>(units.size());
    for (int i = 0; i < count; ++i) {
        if (!units[i].code.trimmed().isEmpty()) // else its code could not be saved (reported)
            guarded([&] { setClockOf(parts, units[i], i, count); });
    }
}

void HardwareUnits::setClockOf(UnitComponents& parts, const HardwareUnit& unit, int position, int count)
{
    QString refusal;
    // Each attempt reads the clock again, so a retry sends the current minute rather than the
    // first one.
    for (int attempt = 0; attempt < DateTimeAttempts; ++attempt) {
        const DateTime t = m_clock.now();
        const ComponentAnswer answer =
            parts.call(DateTimeComponent, QStringLiteral("SetDateTime"), PropertiesOf(unit),
                       {twoDigits(t.day()), twoDigits(t.month()), QString::number(t.year()), twoDigits(t.hour()),
                        twoDigits(t.minute())});
        if (!answer.ok) {
            // The component could not be asked: asking again would only
            // wait out its time limit once more.
            log(answer.text + QStringLiteral(", unable to set dates"));
            stamped(unitPlace(unit));
            WriteUnitStatus(position, count, m_clock.now(), answer.text, QStringLiteral("Offline"), unit.location,
                            unit.code);
            return;
        }
        // A trimmed empty answer means the unit accepted the time and ends the loop; any text is a
        // refusal that is logged and tried again.
        refusal = answer.text.trimmed();
        if (refusal.isEmpty())
            break;
        stamped(unit.tid + u' ' + unit.ip + u' ' + refusal);
    }
    // When all seven attempts are refused, the last refusal is logged and stored as the status
    // message.
    if (!refusal.isEmpty()) {
        log(refusal);
        log(m_clock.now().toDateTimeText());
        WriteUnitStatus(position, count, m_clock.now(), refusal, QStringLiteral("Offline"), unit.location, unit.code);
    } else {
        // Acceptance is stored with an empty message and the status "Inline".
        WriteUnitStatus(position, count, m_clock.now(), QString(), QStringLiteral("Inline"), unit.location, unit.code);
    }
}

} // namespace pendrel::intake
