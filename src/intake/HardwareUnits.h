#pragma once

// The physical time clocks of the "HW Units" page (Quintel.ini [HWLocation]):
// two outside components collect their clockings into a clock file and set
// their date and time; each unit's last state is published in global.ini
// [clock<i>] for the suite's other programs.

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace pendrel {
class Clock;
class DateTime;
class IniDocument;
class IniFile;
class MessageLog;
class SitePaths;
class Timer;
} // namespace pendrel

namespace pendrel::intake {

inline const QString CaptureComponent = QStringLiteral("Print_CaptureData_Control.CaptureData");
inline const QString DateTimeComponent = QStringLiteral("Print_Date_Time_Control.DateTimeControl");

// One unit of the list; every value as stored.
struct HardwareUnit {
    QString mode;            // Mode<i>: "Network" or "Serial"
    QString location;        // Location<i>
    QString tid;             // TID<i>
    QString ip;              // IP<i>: address, or the serial port
    QString requirePassword; // Rpassword<i>: "True" or "False"
    QString password;        // password<i>
    QString filename;        // Filename<i>: the clock file the capture writes
    QString code;            // code<i>
    friend bool operator==(const HardwareUnit&, const HardwareUnit&) = default;
};

// The unit list as stored; it ends at the first blank Mode<i>.
QList<HardwareUnit> ReadHardwareUnits(const IniDocument& quintel);
// Writes the list from index 0 and removes the keys of indexes beyond it.
void WriteHardwareUnits(IniDocument& quintel, const QList<HardwareUnit>& units);
// Takes the next unit code: [HWUNITSCODE] Nextcode + 1 (a missing or 0
// Nextcode counts as 10000), stored back as the new Nextcode.
int TakeNextUnitCode(IniDocument& quintel);

// The units of the site. A unit stored without a code gets the next one,
// written back with the new Nextcode in the same write, so a later load
// finds the same code.
QList<HardwareUnit> LoadHardwareUnits(IniFile& quintel);

// A clock entry of the "Clocks" page reads the file (paths compared as the
// clock import finds a unit's code: without regard to case).
bool ClockEntryReads(const IniFile& quintel, const QString& file);

// The properties a component is given before its method is called.
struct UnitProperties {
    int ModeType = 0; // 0 network, 1 serial
    QString PC_Port_IPAddress;
    QString TerminalID;
    int HWPassword = 0; // -1 when the unit wants its password
    QString Password;
    QString CaptureFileName; // the capture component only
};
UnitProperties PropertiesOf(const HardwareUnit& unit);

// What a component's method gave: its answer, or an error (the component
// could not be run, gave no answer in time, or failed).
struct ComponentAnswer {
    bool ok = false;
    QString text;  // the method's result (ok) or the error
};

// The two outside components, one method call at a time.
class UnitComponents {
public:
    virtual ~UnitComponents() = default;
    // component is CaptureComponent or DateTimeComponent.
    virtual ComponentAnswer call(const QString& component, const QString& method, const UnitProperties& properties,
                                 const QStringList& values) = 0;
};

// The components as outside commands named in Quintel.ini [Components]
// (<component> = command line), each run ended after [Components]
// TimeLimit seconds: arguments are the method, the properties as
// "--Name=value" but the password, then the method's values; standard
// input carries the password's line. Exit status 0 is an answer (standard
// output, trimmed); anything else is an error.
class ExternalUnitComponents final : public UnitComponents {
public:
    explicit ExternalUnitComponents(const IniFile& quintel);
    ComponentAnswer call(const QString& component, const QString& method, const UnitProperties& properties,
                         const QStringList& values) override;
    // The arguments after the program, as run.
    static QStringList argumentsFor(const QString& method, const UnitProperties& properties, const QStringList& values);

private:
    QString m_captureCommand;
    QString m_dateTimeCommand;
    int m_timeLimitMs;
};

// The unit list's changes and the two runs over every unit.
class HardwareUnits {
public:
    HardwareUnits(const SitePaths& paths, const Clock& clock, MessageLog& messages);

    // The components; when none is given, the outside commands the site's
    // Quintel.ini names at the time of each run.
    std::shared_ptr<UnitComponents> components;

    QList<HardwareUnit> Units();
    // Appends the unit with a new code (returned), then publishes the count
    // and an empty status record for every unit.
    int AddUnit(HardwareUnit unit);
    // Changes the unit at the position; its code stays. False when there is
    // none, or when expectedCode is given and the unit at the position now
    // has another code.
    bool EditUnit(int position, HardwareUnit unit, const QString& expectedCode = {});
    // Removes the unit at the position when confirmed; in either case the
    // count and every unit's status record are written again with empty
    // status (a record beyond the list stays as it was). False when there
    // is no such unit, or when expectedCode is given and the unit at the
    // position now has another code.
    bool DeleteUnit(int position, bool confirmed, const QString& expectedCode = {});

    // Collects every unit's clockings into its clock file.
    void CaptureUnits();
    // Sets every unit's date and time to now. The clock timer, when given,
    // is stopped meanwhile and left as it was found.
    void SetUnitClocks(Timer* clockTimer = nullptr);

    void WriteUnitStatus(int position, int count, const DateTime& time, const QString& message, const QString& status,
                         const QString& location, const QString& code);

private:
    UnitComponents& componentsNow(std::unique_ptr<UnitComponents>& made);
    void publishEmptyStatus(const QList<HardwareUnit>& units);
    bool captureOne(UnitComponents& parts, const HardwareUnit& unit, int position, int count);
    void setClockOf(UnitComponents& parts, const HardwareUnit& unit, int position, int count);
    void stamped(const QString& text);
    void log(const QString& text);
    void guarded(const std::function<void()>& work);
    QList<HardwareUnit> workingUnits();

    const SitePaths& m_paths;
    const Clock& m_clock;
    MessageLog& m_messages;
    QSet<QString> m_unreadFilesReported;
};

// True for a capture answer that means success: empty, or holding "no data"
// or "records captured" (any case).
bool CaptureSucceeded(const QString& answer);

} // namespace pendrel::intake
