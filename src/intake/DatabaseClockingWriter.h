#pragma once

#include "ClockingWriter.h"
#include "ControllerLogins.h"
#include "db/ActionItems.h"
#include "app/DateTime.h"
#include "app/DayListJournal.h"
#include "db/EmployeeDatabases.h"
#include "db/HoursRows.h"
#include "db/IntakeBookings.h"
#include "db/SystemKeys.h"
#include "engine/DayRules.h"
#include "engine/Rounding.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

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
    int maxShiftHours = 16;              // [Settings] MaxShiftHours: longer pairs are reported; 0: off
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

// What a clocking is to the employee's open presence (the IN time as stored,
// nothing when the employee is out). A clocking two or more calendar days
// after the IN ends a missed logout; one earlier than the IN cannot be its
// OUT (a line collected late, from this clock or another one) and is not
// paired: the presence stays open. Times count hours and minutes only.
enum class ClockingRole { In, Out, MissedLogout, EarlierThanOpenIn };
ClockingRole RoleOfClocking(std::optional<DateTime> openIn, DateTime time);

// The event day, start and end of a Honour logon and logoff: the two are
// taken in time order, so a logoff written earlier than its logon books the
// same span as the other way round, never negative minutes.
engine::ClockingPair HonourPairTimes(DateTime logon, DateTime logoff);

// Whether a booked pair is longer than the limit in hours (0: no limit).
bool ShiftTooLong(DateTime in, DateTime out, int maxShiftHours);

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
    QString file;            // the clock file of a file line, else empty
    qint64 lineNumber = 0;   // its line in the file, 1-based
};

struct ClockingResult {
    WriteOutcome outcome;
    bool supervisorLoggedIn = false;
};

// Whether a booking's position is recorded in its employee database (the
// settling of the day-list journal): nothing when the database cannot be
// opened or read.
DayListJournal::BookedCheck BookedPositions(db::DataModules& modules);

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
    // The access side (access record, IN/OUT flag, position) of a clocking
    // booked at the position whose Global-Work commit a stop kept from
    // happening, for a source that is not read again (the automatic
    // clock-out's stamp files). Nothing for a position not booked or whose
    // access record is written. Returns whether it wrote one; commitBooked
    // commits it. Throws Error.
    bool completeAccessSide(const ClockingInput& input, const SourcePosition& position);
    bool debugMode = false;
    bool readSettingsOnBegin = true;
    // The day-list journal the lists' rows go to, when the process keeps one.
    DayListJournal* dayLists = nullptr;
    // Shared state (read by the Honour import).
    QString currentArea;
    QString currentLocationCostCentre;

    // Clockings booked before their transactions are committed; a commit
    // follows at least after this many (and at commitBooked and endFile).
    int bookingsPerCommit = 500;

    void beginFile() override;
    void endFile() override;
    WriteOutcome WriteClockLines(const FileClocking& clocking, const SourcePosition& position) override;
    bool commitBooked() override;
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
    struct HeldDatabase;
    // What a booking reports once it is committed.
    struct CommittedReport {
        QString staffNo;
        QList<QStringList> historyRows;
        std::optional<std::pair<bool, DateTime>> inOut;
        QStringList clockingsRow{};
        DayListJournal::Position position{};
    };
    ClockingResult book(const ClockingInput& input, const QString& staffNo, HeldDatabase& held,
                        const SourcePosition& position, const QStringList& clockingsRow);
    bool commitHeld(QStringList& committedDatabases);
    QList<DayListJournal::Row> pendingRows() const;
    // A committed booking's row shown (the journal has it already).
    void show(ListModel& list, const QStringList& row);
    // A Clockings row of nothing booked, shown and journaled unless its position was.
    void showNow(const QStringList& row, const DayListJournal::Position& position);
    void bookClocking(Booking& b);
    void bookAccess(Booking& b);
    void bookPart(Booking& b, DateTime eventDay, DateTime start, DateTime end, DateTime in, const QString& override);
    bool UpdateLocation(Booking& b, bool in, DateTime time, const QString& location);
    void reportLongShift(Booking& b, DateTime in, DateTime out);
    // The message-log line and the action item of a committed IN or OUT.
    struct InOutTexts {
        QString logged;
        QString item;
    };
    InOutTexts inOutTexts(const QString& staffNo, bool in, DateTime time) const;
    void writeAccessSide(const ClockingInput& input, const QString& staffNo, db::BookedDirection direction,
                         const SourcePosition& position);
    // The direction the position was booked with (nothing: not booked); the
    // access side of a booked one is written (accessWritten) when a stop
    // between the two commits kept it from being. Throws Error.
    std::optional<db::BookedDirection> bookedWithAccessSide(HeldDatabase& held, const ClockingInput& input,
                                                            const QString& staffNo, const SourcePosition& position,
                                                            bool& accessWritten);
    bool openDatabase(const QString& database, qint64 lineIndex);
    // The held employee database of that name, its connection made current
    // and its batch the context's; nothing when it cannot be opened.
    HeldDatabase* selectDatabase(const QString& database);
    // Whether the database list knows the name (read once per file). Throws Error.
    QString locationOf(const QString& database);
    const db::EmployeeLinks& links();
    // The rounding of the employee's overtime scheme, read once per file.
    struct EmployeeRounding {
        engine::SchemeStartRounding start;
        engine::SchemeAllTimesRounding allTimes;
    };
    const EmployeeRounding& roundingOf(const QString& staffNo);
    const engine::SchemeStartRounding& startRoundingOf(const QString& staffNo);
    const engine::SchemeAllTimesRounding& allTimesRoundingOf(const QString& staffNo);
    db::UnitOfWork& globalUnit();
    void releaseDatabases();
    void abandonUncommitted();
    // Opens the database and answers whether the position was booked before. Throws Error.
    bool alreadyBooked(const QString& database, const SourcePosition& position);
    void log(const QString& text);
    void debug(const QString& text);
    void actionItem(const QString& required, const QString& text, int number);

    engine::ClockingContext& m_context;
    db::DataModules& m_modules;
    ListModel& m_clockings;
    QString m_currentDatabase;
    // Unknown staff numbers of the file already raised as an action item.
    QSet<QString> m_unknownStaffReported;
    bool m_tablesChecked = false;
    // Read once per file or run: the databases the database list knows, and
    // the site's tables the engine reads for every booking.
    QHash<QString, QString> m_locations; // upper-cased name -> location, empty when unknown
    std::optional<db::EmployeeLinks> m_links;
    QHash<QString, EmployeeRounding> m_rounding;
    std::optional<std::vector<db::OvertimeSchemeRow>> m_schemes;
    std::unique_ptr<engine::JobScope> m_jobScope;
    db::SystemKeys m_keys;
    // The employee databases of the file, each with its connection and its
    // batch of bookings, and Global-Work's transaction of access records.
    std::vector<std::unique_ptr<HeldDatabase>> m_held;
    HeldDatabase* m_current = nullptr;
    std::unique_ptr<db::UnitOfWork> m_global;
    int m_uncommitted = 0;
    // Bookings answered Booked were rolled back before their commit: the
    // next commitBooked says so.
    bool m_lostUncommitted = false;
    bool m_oldItemsDeleted = false;
    bool m_dayListBatchOpen = false; // the rows of the commits under way are journaled
};

} // namespace pendrel::intake
