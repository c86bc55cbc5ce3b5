#pragma once

#include "ClockingWriter.h"
#include "ControllerLogins.h"
#include "app/DateTime.h"
#include "db/HoursRows.h"
#include "db/IntakeBookings.h"
#include "db/SystemKeys.h"
#include "engine/DayRules.h"
#include "engine/Rounding.h"

#include <QHash>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

namespace pendrel {
class IniFile;
class ListModel;
class SitePaths;
namespace db {
class DataModules;
class EmployeeHours;
class UnitOfWork;
} // namespace db
namespace engine {
struct ClockingContext;
class JobScope;
} // namespace engine
} // namespace pendrel

namespace pendrel::intake {

// A row of the "Translate Employee No's" list.
struct StaffTranslation {
    QString timecard; // "Timecard Number"
    QString employee; // "Employee Number"
    friend bool operator==(const StaffTranslation&, const StaffTranslation&) = default;
};

// TrEmpNo.ini: [Settings] translate and the [Employee] list (until the first blank Staffno<i>).
struct StaffTranslations {
    bool translate = false;
    QList<StaffTranslation> rows;
    static StaffTranslations load(const IniFile& ini);
    // Removes the old keys and writes the list in order.
    void save(IniFile& ini) const;
};

// The employee number of a time-card number (exact, any letter case), else the number unchanged.
QString TranslateStaffNo(const QList<StaffTranslation>& rows, const QString& staffNo);

// The settings the writer works with, read at the start of each import run.
struct WriterSettings {
    StaffTranslations translations;
    bool monitorLocation = false;        // Quintel.ini [Settings] mLoc
    bool useMinGap = false;              // [Settings] Gap
    int minGap = 840;                    // [Settings] MinGap
    bool setStartToExpected = false;     // [Settings] AutoStart
    engine::StartRoundingSettings startRounding;
    engine::BreakSettings breaks;
    QString departmentField = QStringLiteral("Department");
    QString payField = QStringLiteral("jobtitle");
    static WriterSettings read(const SitePaths& paths);
};

// The location-row rule: whether a clocking starts a working day, and the
// row it leaves. row is nothing when the employee has no row; an OUT
// without a row leaves nothing.
struct LocationChange {
    std::optional<db::Location> row;
    bool newRow = false;
    bool firstOfDay = false;
};
LocationChange ApplyLocationRule(std::optional<db::Location> row, bool in, DateTime time, const QString& location,
                                 bool useMinGap, int minGap);

// Everything a clocking of any source brings.
struct ClockingInput {
    QString line;            // the clock line, empty when staff number and time were given
    ClockLineFields fields;  // cut from the line (debug text only)
    QString location;
    QString readerSide;
    QString supervisor;
    QString area;            // of a supervisor login, "-1" for none
    int mode = 0;            // 2: supervisor (area) login
    bool outOnly = false;    // automatic clock-out
    bool accessGranted = true;
    bool isClocking = true;
    QString pin;
    int clockNumber = 0;
    QString staffNo;
    DateTime time;
    QString type;            // "CS", "Network" or "Clocks" in the Clockings list
    qint64 lineIndex = 0;
};

struct ClockingResult {
    WriteOutcome outcome;
    bool supervisorLoggedIn = false;
};

// The single clocking writer (and the Honour writer): clock-file lines, customer exports and
// controller logins enter the attendance data here. One clocking's changes
// in the employee database (presence, location row, hours, its position)
// are one transaction; its access record, IN/OUT flag and position are one
// transaction in Global-Work.
class DatabaseClockingWriter : public ClockingWriter, public LoginWriter, public HonourWriter {
public:
    DatabaseClockingWriter(engine::ClockingContext& context, ListModel& clockings);
    ~DatabaseClockingWriter() override;

    // Settings are read from the site's INI files by beginFile/beginRun;
    // tests set them directly.
    WriterSettings settings;
    bool debugMode = false;
    bool readSettingsOnBegin = true;
    // Shared state (read by the Honour import).
    QString currentArea;
    QString currentLocationCostCentre;

    void beginFile() override;
    void endFile() override;
    WriteOutcome WriteClockLines(const FileClocking& clocking, const SourcePosition& position) override;
    void beginRun() override { beginFile(); }
    void endRun() override { endFile(); }
    LoginBooking WriteLogin(const LoginClocking& login, const SourcePosition& position) override;

    QStringList LookupLogonStaffNo(const QString& logonName) override;
    QString LookupEmployeeDatabase(const QString& staffNo) override;
    HonourLogonOutcome WriteHonourLogon(const HonourLogon& logon, const SourcePosition& position) override;
    WriteOutcome WriteHonourEvent(const HonourEvent& event, const SourcePosition& position) override;

    // Any clocking; the position names where it was read from.
    ClockingResult write(const ClockingInput& input, const SourcePosition& position);

    QString DefaultArea(const QString& staffNo);

private:
    struct Booking;
    ClockingResult book(const ClockingInput& input, const QString& staffNo, const QString& database,
                        const SourcePosition& position);
    void bookClocking(Booking& b);
    void bookAccess(Booking& b);
    void bookPart(Booking& b, DateTime eventDay, DateTime start, DateTime end, DateTime in, const QString& override);
    bool UpdateLocation(Booking& b, bool in, DateTime time, const QString& location);
    void reportInOut(const QString& staffNo, bool in, DateTime time);
    void writeAccessSide(const ClockingInput& input, const QString& staffNo, db::BookedDirection direction,
                         const SourcePosition& position);
    bool openDatabase(const QString& database, qint64 lineIndex);
    // Opens the database and answers whether the position was booked before. Throws Error.
    bool alreadyBooked(const QString& database, const SourcePosition& position);
    void log(const QString& text);
    void debug(const QString& text);
    void actionItem(const QString& required, const QString& text, int number);

    engine::ClockingContext& m_context;
    db::DataModules& m_modules;
    ListModel& m_clockings;
    QString m_currentDatabase;
    bool m_tablesChecked = false;
    // Read once per file or run: the databases the database list knows, and
    // the site's tables the engine reads for every booking.
    QHash<QString, bool> m_knownDatabases;
    std::unique_ptr<engine::JobScope> m_jobScope;
    db::SystemKeys m_keys;
};

} // namespace pendrel::intake
