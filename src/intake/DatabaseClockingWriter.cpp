/*
 * Writes the clockings, controller logins, Honour logons and Honour events handed over by the
 * intake into the employee databases and the Global-Work access records. WriteClockLines and
 * WriteLogin turn their input into a ClockingInput and go through write, which trims and
 * translates the staff number and finds the employee's database through the links. write then
 * selects a held database (one connection target and one detached booking batch per database for
 * the whole file) and skips positions already booked. book runs bookClocking or bookAccess inside
 * savepoints, records the position and writes the access record. Bookings pile up until
 * bookingsPerCommit is reached or the file ends, when commitBooked commits every employee database
 * and then Global-Work. beginFile and endFile must bracket each file; the Honour writers commit
 * batches of their own after openDatabase has committed what the clockings booked.
 */
#include "DatabaseClockingWriter.h"
#include "LineText.h"

#include "app/Clock.h"
#include "app/Error.h"
#include "app/IniFile.h"
#include "app/ListModel.h"
#include "app/MessageLog.h"
#include "app/SitePaths.h"
#include "db/ActionItems.h"
#include "db/Connections.h"
#include "db/DataModules.h"
#include "db/EmployeeDatabases.h"
#include "db/EmployeeHours.h"
#include "db/SiteTemplates.h"
#include "db/UnitOfWork.h"
#include "engine/Breaks.h"
#include "engine/ClockingContext.h"
#include "engine/ClockingToHours.h"
#include "engine/EventWriter.h"

#include <QSqlError>
#include <QSqlQuery>
#include <cstdlib>
#include <limits>
#include <memory>

namespace pendrel::intake {

namespace {

// A clocking whose location equals this text carries it as its event override into every pair it
// books (see book).
const QString AutomaticClockOut = QStringLiteral("Automatic Clock Out");

// The program's own Error gives its message; any other exception gives what(), decoded from the
// local 8-bit encoding.
QString errorText(const std::exception& error)
{
    if (const auto* own = dynamic_cast<const Error*>(&error))
        return own->message();
    return QString::fromLocal8Bit(error.what());
}

// Date and time to the minute, the form used in the log lines and action item texts below.
QString timeText(DateTime time) { return time.toDateTimeMinutesText(); }

} // namespace

// ---- the translation list --------------------------------------------------------------

StaffTranslations StaffTranslations::load(const IniFile& ini)
{
    // Rows are read as Staffno0, Staffno1, ... with HRStaffNo of the same number, and reading
    // stops at the first blank timecard number. Example: Staffno0 and Staffno1 set, Staffno2 blank
    // and Staffno3 set gives two rows, and Staffno3 is never loaded.
    StaffTranslations list;
    list.translate = ini.readBool(QStringLiteral("Settings"), QStringLiteral("translate"), false);
    for (int i = 0;; ++i) {
        const QString card = ini.readString(QStringLiteral("Employee"), QStringLiteral("Staffno%1").arg(i));
        if (card.trimmed().isEmpty())
            break;
        list.rows.append({card, ini.readString(QStringLiteral("Employee"), QStringLiteral("HRStaffNo%1").arg(i))});
    }
    return list;
}

void StaffTranslations::save(IniFile& ini) const
{
    ini.writeBool(QStringLiteral("Settings"), QStringLiteral("translate"), translate);
    // Each row becomes one record of timecard and employee number, written by saveRecords under
    // the keys staffno and HRstaffno of [Employee].
    QList<QStringList> records;
    for (const StaffTranslation& row : rows)
        records.append({row.timecard, row.employee});
    ini.saveRecords(QStringLiteral("Employee"), {QStringLiteral("staffno"), QStringLiteral("HRstaffno")}, records);
}

QString TranslateStaffNo(const QList<StaffTranslation>& rows, const QString& staffNo)
{
    // The first row whose timecard matches, ignoring case, wins. Example: rows {"a12" -> "7001"}
    // turn "A12" into "7001", while "B3", which has no row, comes back as "B3".
    for (const StaffTranslation& row : rows) {
        if (row.timecard.compare(staffNo, Qt::CaseInsensitive) == 0)
            return row.employee;
    }
    return staffNo;
}

WriterSettings WriterSettings::read(const SitePaths& paths)
{
    // Defaults: MinGap 840 minutes, MaxShiftHours 16. A negative MaxShiftHours falls back to 16,
    // while 0 is kept and turns the long-shift report off (ShiftTooLong needs a value above zero).
    WriterSettings s;
    s.translations = StaffTranslations::load(paths.sharedIni(QStringLiteral("TrEmpNo.ini")));
    const IniFile quintel = paths.quintelIni();
    s.monitorLocation = quintel.readBool(QStringLiteral("Settings"), QStringLiteral("mLoc"), false);
    s.useMinGap = quintel.readBool(QStringLiteral("Settings"), QStringLiteral("Gap"), false);
    s.minGap = quintel.readInteger(QStringLiteral("Settings"), QStringLiteral("MinGap"), 840);
    const int maxShift = quintel.readInteger(QStringLiteral("Settings"), QStringLiteral("MaxShiftHours"), 16);
    s.maxShiftHours = maxShift >= 0 ? maxShift : 16;
    s.setStartToExpected = quintel.readBool(QStringLiteral("Settings"), QStringLiteral("AutoStart"), false);
    s.startRounding = engine::ReadStartRoundingSettings(paths);
    s.breaks = engine::ReadBreakSettings(paths);
    s.departmentField = paths.DepartmentField();
    s.payField = paths.PayField();
    return s;
}

// ---- the location row -----------------------------------------------------------------

LocationChange ApplyLocationRule(std::optional<db::Location> row, bool in, DateTime time, const QString& location,
                                 bool useMinGap, int minGap)
{
    // The result holds the row to write, whether it is a new row, and whether this IN counts as
    // the first of its day, which decides first-in rounding. With no row yet, an OUT writes
    // nothing and an IN creates a row whose in and first-in are both the clocking's time.
    LocationChange change;
    const QString text = timeText(time);
    const QString date = time.toDateText();
    if (!row) {
        if (!in)
            return change;
        change.row = db::Location{};
        change.row->location = location;
        change.row->in = text;
        change.row->firstIn = text;
        change.newRow = true;
        change.firstOfDay = true;
        return change;
    }
    // The stored row is changed on a copy. sameDate compares the first ten characters of the
    // stored IN text with the clocking's date text.
    db::Location r = *row;
    const bool sameDate = r.in.left(10) == date;
    if (in) {
        r.location = location;
        // A row without a first IN (blanked elsewhere) makes this IN the first of the day.
        if (r.firstIn.trimmed().isEmpty()) {
            r.firstIn = r.in = text;
            change.firstOfDay = true;
        } else if (useMinGap) {
            const Result<DateTime> last = DateTime::parse(r.in);
            const bool shortGap = last && DateTime::minutesBetween(*last, time) < minGap;
            if (shortGap) {
                r.in = text;
            } else {
                r.firstIn = r.in = text;
                change.firstOfDay = true;
            }
        } else if (sameDate) {
            if (r.firstIn > text) {
                r.firstIn = text;
                change.firstOfDay = true;
            } else {
                r.in = text;
            }
        } else {
            r.firstIn = r.in = text;
            change.firstOfDay = true;
        }
    } else {
        // An OUT follows the same first-IN rule on the same date and otherwise only moves in; in
        // every case the row's location becomes "OUT".
        if (sameDate) {
            if (r.firstIn > text) {
                r.firstIn = text;
                change.firstOfDay = true;
            } else {
                r.in = text;
            }
        } else {
            r.in = text;
        }
        r.location = QStringLiteral("OUT");
    }
    change.row = r;
    return change;
}

// ---- pairing ---------------------------------------------------------------------------

ClockingRole RoleOfClocking(std::optional<DateTime> openIn, DateTime time)
{
    // The checks run in this order, so a clocking more than a day later is a missed logout before
    // its sign is looked at. Example: open IN Monday 22:00; Tuesday 06:00 is Out (Tuesday is not
    // after Monday + 1), Wednesday 00:10 is MissedLogout, Monday 21:00 is EarlierThanOpenIn.
    if (!openIn)
        return ClockingRole::In;
    if (time.date() > openIn->date().addDays(1))
        return ClockingRole::MissedLogout;
    if (DateTime::minutesBetween(*openIn, time) < 0)
        return ClockingRole::EarlierThanOpenIn;
    return ClockingRole::Out;
}

engine::ClockingPair HonourPairTimes(DateTime logon, DateTime logoff)
{
    engine::ClockingPair times;
    // A logoff earlier than its logon is paired the other way round, so the pair handed on never
    // runs backwards.
    if (DateTime::minutesBetween(logon, logoff) < 0)
        engine::SetPairTimes(times, logoff, logon);
    else
        engine::SetPairTimes(times, logon, logoff);
    return times;
}

bool ShiftTooLong(DateTime in, DateTime out, int maxShiftHours)
{
    // A limit of zero or less turns the check off. Example: limit 16 allows 960 minutes; IN 06:00
    // and OUT the next day 22:30 is 2430 minutes, so true; exactly 16 hours is false. The absolute
    // value makes a reversed pair count the same.
    return maxShiftHours > 0 && std::abs(DateTime::minutesBetween(in, out)) > maxShiftHours * 60;
}

DayListJournal::BookedCheck BookedPositions(db::DataModules& modules)
{
    // The check holds modules by reference, so they must outlive it. It gives nullopt when the
    // database cannot be opened or a lookup throws, which keeps "cannot tell" apart from "not
    // booked" (false) and "booked" (true).
    return [&modules](const DayListJournal::Position& position) -> std::optional<bool> {
        try {
            if (!db::OpenEmployeeDatabase(modules, position.database))
                return std::nullopt;
            return db::IntakeBookings(modules).booked(position.source, position.index).has_value();
        } catch (const std::exception&) {
            return std::nullopt;
        }
    };
}

// ---- the writer -----------------------------------------------------------------------

struct DatabaseClockingWriter::Booking {
    // Held by reference: a Booking must not outlive the input it was built from.
    const ClockingInput& input;
    QString staffNo;
    // Either AutomaticClockOut or empty; passed to every pair this booking writes.
    QString eventOverride;
    DateTime time;
    db::UnitOfWork& unit;
    // The presence and hours changes of the booking, applied to unit by book before the position
    // is recorded.
    db::EmployeeHours hours;
    // The location row, written apart from the rest (see UpdateLocation).
    std::unique_ptr<db::EmployeeHours> locationRows{};
    // Stays None when no IN or OUT was booked (an earlier-than-open clocking, an access without a
    // presence change); it is recorded with the position and with the access record.
    db::BookedDirection direction = db::BookedDirection::None;
    std::optional<DateTime> rounded{}; // the IN or OUT time booked, after rounding
    // Set only by bookAccess when a supervisor logs in an employee who had no open presence.
    bool supervisorLoggedIn = false;
    // Shown once the booking committed.
    QList<QStringList> historyRows{};
    // IN (true) or OUT (false) with its time; at commit it becomes the logged text and the "No"
    // action item (see commitHeld).
    std::optional<std::pair<bool, DateTime>> inOut{};
};

// An employee database the file's clockings go to, kept open until the file
// ends: its connection (Employee-Server is held) and its batch of bookings.
struct DatabaseClockingWriter::HeldDatabase {
    // The database name as the first clocking of the file gave it; later lookups match it ignoring
    // case.
    QString name;
    // The database's location from locationOf, used to reopen it when its connection has closed.
    QString location;
    db::ConnectionTarget target; // where Employee-Server points for it
    // Detached and without a size limit: it ends only when commitHeld commits it or a rollback
    // ends it.
    std::unique_ptr<engine::BookingBatch> batch;
    std::vector<CommittedReport> reports; // of the bookings not committed yet
};

// m_keys is built from the same modules and hands out the keys of the rows and access records
// written.
DatabaseClockingWriter::DatabaseClockingWriter(engine::ClockingContext& context, ListModel& clockings)
    : m_context(context), m_modules(context.modules), m_clockings(clockings), m_keys(context.modules)
{
}

void DatabaseClockingWriter::log(const QString& text) { m_modules.messages().LogMessage(text); }

// Debug lines reach the message log only in debug mode.
void DatabaseClockingWriter::debug(const QString& text)
{
    if (debugMode)
        log(text);
}

void DatabaseClockingWriter::actionItem(const QString& required, const QString& text, int number)
{
    // The required flag, text and number go to the action items unchanged.
    db::AddActionItem(m_modules, required, text, number);
}

DatabaseClockingWriter::~DatabaseClockingWriter() = default;

void DatabaseClockingWriter::beginFile()
{
    // Anything a previous file left open is rolled back first. The per-file caches (database
    // locations, links, rounding, overtime schemes, reported unknown staff) are emptied so each
    // file sees the links and schemes as they are now.
    releaseDatabases();
    m_lostUncommitted = false;
    m_oldItemsDeleted = false;
    m_currentDatabase.clear();
    m_unknownStaffReported.clear();
    m_locations.clear();
    m_links.reset();
    m_rounding.clear();
    m_schemes.reset();
    // The old job scope ends before the new one for this file is made.
    m_jobScope.reset();
    m_jobScope = std::make_unique<engine::JobScope>(m_context);
    if (readSettingsOnBegin)
        settings = WriterSettings::read(m_modules.paths());
}

void DatabaseClockingWriter::endFile()
{
    // Commit first: releaseDatabases rolls back whatever is still open, so the reverse order would
    // drop the file's last bookings.
    commitBooked();
    releaseDatabases();
    m_jobScope.reset();
    m_locations.clear();
    m_links.reset();
}

// The batches end (anything left in them was committed by commitBooked or
// is rolled back), then the connections of the file's databases close.
void DatabaseClockingWriter::releaseDatabases()
{
    // A batch is still open here only after a failed commit; its database is reconnected before
    // the rollback, because the Employee connection may point at another database by now.
    for (std::unique_ptr<HeldDatabase>& held : m_held) {
        if (held->batch->isOpen()) {
            // Only after a failed commit; the rows go back.
            m_context.batch = held->batch.get();
            db::OpenEmployeeDatabaseAt(m_modules, held->name, held->location);
            held->batch->rollback();
        }
        // The context's batch is cleared before m_held destroys the batch it points at.
        if (m_context.batch == held->batch.get())
            m_context.batch = nullptr;
    }
    m_held.clear();
    m_current = nullptr;
    // Global-Work's open transaction, with its access records, goes back together with the
    // employee batches.
    if (m_global)
        m_global->rollback();
    m_global.reset();
    m_uncommitted = 0;
    // Gives up the Employee connection that selectDatabase held for the file.
    m_modules.connections().release(db::connection::Employee);
    m_currentDatabase.clear();
}

// The employee's scheme (one read of the assignment) and its rounding row
// (the scheme table read once per file). When reading fails, the engine's
// own lookups read and report it as they do for a single clocking.
const DatabaseClockingWriter::EmployeeRounding& DatabaseClockingWriter::roundingOf(const QString& staffNo)
{
    // Cached per staff number for the file, so the assignment is read once per employee.
    auto found = m_rounding.constFind(staffNo);
    if (found != m_rounding.cend())
        return *found;
    EmployeeRounding rounding;
    try {
        // The scheme table is read once per file; beginFile resets it.
        if (!m_schemes)
            m_schemes = db::SiteTemplates(m_modules).overtimeSchemes();
        const std::optional<db::EmployeeAssignment> assignment = db::EmployeeHours(m_modules, m_keys).assignment(staffNo);
        std::optional<db::SchemeRounding> row;
        // No assignment or an empty scheme name leaves row empty, and the engine's rounding for an
        // employee without a scheme applies.
        if (assignment && !assignment->overtimeScheme.isEmpty()) {
            if (const db::OvertimeSchemeRow* scheme = db::SchemeRow(*m_schemes, assignment->overtimeScheme))
                row = db::RoundingOf(*scheme);
        }
        rounding.start = engine::StartRoundingOf(row);
        rounding.allTimes = engine::AllTimesRoundingOf(row);
    } catch (const std::exception&) {
        // The engine's per-clocking lookups read the same data again and report their own failure.
        rounding.start = engine::wfRoundStartTime(m_modules, staffNo);
        rounding.allTimes = engine::wfRoundAllTime(m_modules, staffNo);
    }
    return *m_rounding.insert(staffNo, rounding);
}

const engine::SchemeStartRounding& DatabaseClockingWriter::startRoundingOf(const QString& staffNo)
{
    // The settings page's rounding leaves the scheme's unread.
    static const engine::SchemeStartRounding none;
    // When the settings page rounds start times, the scheme is not read at all and an empty start
    // rounding stands for it; a scheme is then read only for all-times rounding.
    return settings.startRounding.round ? none : roundingOf(staffNo).start;
}

const engine::SchemeAllTimesRounding& DatabaseClockingWriter::allTimesRoundingOf(const QString& staffNo)
{
    return roundingOf(staffNo).allTimes;
}

const db::EmployeeLinks& DatabaseClockingWriter::links()
{
    // The links are read on first use and kept until the file ends.
    if (!m_links) {
        db::EmployeeLinks links;
        links.read(m_modules);
        m_links = std::move(links);
    }
    return *m_links;
}

QString DatabaseClockingWriter::locationOf(const QString& database)
{
    // Upper-case keys let names that differ only in case share one lookup; an empty location is
    // cached as well, and write treats it as an unknown database.
    const QString key = database.toUpper();
    auto found = m_locations.constFind(key);
    if (found == m_locations.cend())
        found = m_locations.insert(key, db::DatabaseLocation(m_modules, database));
    return *found;
}

db::UnitOfWork& DatabaseClockingWriter::globalUnit()
{
    // One Global-Work transaction for all the held databases' access records, made on first need
    // and ended by commitHeld or releaseDatabases.
    if (!m_global)
        m_global = std::make_unique<db::UnitOfWork>(m_modules, db::connection::GlobalWork);
    return *m_global;
}

DatabaseClockingWriter::HeldDatabase* DatabaseClockingWriter::selectDatabase(const QString& database)
{
    // Repeated clockings for the same database skip the search and the reconnect.
    if (m_current && m_current->name.compare(database, Qt::CaseInsensitive) == 0)
        return m_current;
    HeldDatabase* held = nullptr;
    for (const std::unique_ptr<HeldDatabase>& h : m_held) {
        if (h->name.compare(database, Qt::CaseInsensitive) == 0)
            held = h.get();
    }
    db::Connections& connections = m_modules.connections();
    // The Employee connection stays held for the file; releaseDatabases gives it up.
    connections.hold(db::connection::Employee);
    // Cleared first, so a database that fails to open leaves no current database behind.
    m_current = nullptr;
    m_currentDatabase.clear();
    if (held) {
        // Back to a database of the file: its connection is taken up as it was.
        connections.configure(db::connection::Employee, held->target);
        // Reopened only when the connection closed since it was last used.
        if (!connections.isOpen(db::connection::Employee) &&
            !db::OpenEmployeeDatabaseAt(m_modules, database, held->location))
            return nullptr;
    } else if (!db::OpenEmployeeDatabaseAt(m_modules, database, locationOf(database))) {
        return nullptr;
    }
    // The connection target is taken after the open, so a later return to this database configures
    // the same target.
    if (!held) {
        auto added = std::make_unique<HeldDatabase>();
        added->name = database;
        added->location = locationOf(database);
        added->target = connections.target(db::connection::Employee);
        added->batch = std::make_unique<engine::BookingBatch>(m_context, std::numeric_limits<int>::max(),
                                                              engine::BookingBatch::Detached{});
        held = added.get();
        m_held.push_back(std::move(added));
        debug(QStringLiteral("WriteClockLines, 1: Database connected"));
    }
    // Engine writes made from now on go into this database's batch.
    m_context.batch = held->batch.get();
    m_current = held;
    m_currentDatabase = database;
    return held;
}

// Commits what the file's clockings booked. The order keeps every clocking
// booked exactly once whatever point a crash stops it at: each employee
// database commits first, with the positions of its bookings
// (INTAKE_BOOKED); Global-Work commits last, with the access records, the
// IN/OUT flags and their positions (INTAKE_ACCESS_BOOKED).
// - A crash before an employee commit loses that database's bookings and
//   every access record of the batch: nothing of those lines is left, and
//   the import, whose progress never passes an uncommitted line, reads
//   them again and books them anew.
// - A crash after some or all employee commits but before Global-Work's
//   leaves those bookings without their access records: the lines come
//   again, their positions answer "booked", and only the missing access
//   record (with its flag) is written, once, since its own position is
//   committed with it.
// Global-Work first would be wrong: a crash between the two would leave
// access records of bookings that are made again.
// When an employee database cannot commit, Global-Work's transaction is
// rolled back with it, so no access record stands for a booking that does
// not; the clockings of the databases that did commit get their access
// records when their lines come again.
void DatabaseClockingWriter::abandonUncommitted()
{
    // Each open batch is rolled back on its own database's connection; a batch whose database
    // cannot be selected stays open and is rolled back by releaseDatabases. The reports go, so
    // none of these bookings is shown, and m_lostUncommitted makes the next commitHeld report
    // failure.
    for (std::unique_ptr<HeldDatabase>& held : m_held) {
        held->reports.clear();
        if (held->batch->isOpen() && (held.get() == m_current || selectDatabase(held->name)))
            held->batch->rollback();
    }
    if (m_global)
        m_global->rollback();
    m_lostUncommitted = true;
}

// The rows the bookings of the open batches show once committed, with their
// positions, for the day-list journal.
QList<DayListJournal::Row> DatabaseClockingWriter::pendingRows() const
{
    // Only batches still open have rows to show; each booking adds its Clockings row and its
    // History rows at its own position.
    QList<DayListJournal::Row> rows;
    for (const std::unique_ptr<HeldDatabase>& held : m_held) {
        if (!held->batch->isOpen())
            continue;
        for (const CommittedReport& report : held->reports) {
            if (!report.clockingsRow.isEmpty())
                rows << DayListJournal::Row{DayListJournal::List::Clockings, report.clockingsRow, report.position};
            for (const QStringList& row : report.historyRows)
                rows << DayListJournal::Row{DayListJournal::List::History, row, report.position};
        }
        // The engine's History rows, which its commit shows, stand or fall
        // with the database's commit, as the first booking's position does.
        if (held->reports.empty())
            continue;
        for (const engine::BookingReports& reports : held->batch->pending())
            for (const engine::HistoryEntry& entry : reports.history)
                rows << DayListJournal::Row{DayListJournal::List::History,
                                            {entry.employee, entry.from, entry.to, entry.action},
                                            held->reports.front().position};
    }
    return rows;
}

void DatabaseClockingWriter::show(ListModel& list, const QStringList& row)
{
    // With a day-list journal the row goes through it quietly; without one it goes straight into
    // the list.
    if (dayLists)
        dayLists->addQuietly(list, row);
    else
        list.addRow(row);
}

void DatabaseClockingWriter::showNow(const QStringList& row, const DayListJournal::Position& position)
{
    // Without a day-list journal the row is shown directly and cannot be kept apart from a repeat.
    if (!dayLists) {
        m_clockings.addRow(row);
        return;
    }
    try {
        if (dayLists->add({DayListJournal::Row{DayListJournal::List::Clockings, row, position}}).isEmpty())
            return; // shown before (the line is read again)
    } catch (const std::exception& error) {
        log(errorText(error) + QStringLiteral(", the row is not kept past the day"));
    }
    dayLists->addQuietly(m_clockings, row);
}

bool DatabaseClockingWriter::commitBooked()
{
    // The batch's rows reach the day-list journal before its commits, which
    // databases committed after them; the journal stays locked in between.
    QString dayListBatch;
    // Filled by commitHeld with the databases that committed, for endBatch.
    QStringList committedDatabases;
    if (dayLists) {
        if (const QList<DayListJournal::Row> rows = pendingRows(); !rows.isEmpty()) {
            try {
                // When the journal batch cannot begin, the failure is logged and the commits go on
                // without it.
                dayListBatch = dayLists->beginBatch(rows);
            } catch (const std::exception& error) {
                log(errorText(error) + QStringLiteral(", the rows of these clockings are not kept past the day"));
            }
        }
    }
    // Tells commitHeld that the engine's History rows are in the journal batch already, so the
    // journal stays quiet while they are committed.
    m_dayListBatchOpen = !dayListBatch.isEmpty();
    const bool result = commitHeld(committedDatabases);
    m_dayListBatchOpen = false;
    if (!dayListBatch.isEmpty()) {
        if (const QString problem = dayLists->endBatch(dayListBatch, committedDatabases); !problem.isEmpty())
            log(problem);
    }
    return result;
}

bool DatabaseClockingWriter::commitHeld(QStringList& committedDatabases)
{
    // The database selected before the commits is selected again afterwards, so the caller's next
    // booking goes to the batch it expects.
    HeldDatabase* const previous = m_current;
    // A loss recorded since the last commit (abandonUncommitted, or a failed commit in write)
    // makes this commit report failure once; the flag is then cleared.
    bool committed = !m_lostUncommitted;
    m_lostUncommitted = false;
    for (std::unique_ptr<HeldDatabase>& held : m_held) {
        if (!held->batch->isOpen())
            continue;
        // A database that cannot be selected keeps its open batch, which releaseDatabases later
        // rolls back; Global-Work is then rolled back below.
        if (held.get() != m_current && !selectDatabase(held->name)) {
            committed = false;
            continue;
        }
        // The reports are taken out before the commit, so a failed commit drops them and none of
        // its rows is shown or logged.
        std::vector<CommittedReport> reports = std::move(held->reports);
        held->reports.clear();
        // The IN and OUT items of the bookings are raised by their commit,
        // which writes them once it has happened and never otherwise, even
        // when the process stops between the two; old items are cleaned up
        // once per file.
        QList<db::ActionItemRow> items;
        QStringList logged;
        for (const CommittedReport& report : reports) {
            if (report.inOut && !report.inOut->second.isNull()) {
                const InOutTexts texts = inOutTexts(report.staffNo, report.inOut->first, report.inOut->second);
                logged << texts.logged;
                items.append({QStringLiteral("No"), texts.item, 0});
            }
        }
        // Old IN and OUT items are deleted only with the first items raised in the file.
        if (!items.isEmpty())
            held->batch->unit().raiseAfterCommit(items, m_keys, !m_oldItemsDeleted);
        // The engine's rows its commit shows are in the journal's batch already.
        const bool quiet = m_dayListBatchOpen && !reports.empty();
        // Quiet only when this database has reports, the same condition under which pendingRows
        // put the engine's History rows into the journal batch.
        if (quiet)
            dayLists->setQuiet(true);
        const bool databaseCommitted = held->batch->commit();
        if (quiet)
            dayLists->setQuiet(false);
        if (!databaseCommitted) {
            committed = false;
            continue;
        }
        m_oldItemsDeleted = m_oldItemsDeleted || !items.isEmpty();
        committedDatabases << held->name;
        // Rows and log texts appear only after their database committed.
        for (const CommittedReport& report : reports) {
            if (!report.clockingsRow.isEmpty())
                show(m_clockings, report.clockingsRow);
            for (const QStringList& row : report.historyRows)
                show(m_context.history, row);
        }
        for (const QString& text : logged)
            log(text);
    }
    if (previous && previous != m_current)
        selectDatabase(previous->name);
    // Global-Work commits only when every open employee batch committed; otherwise its access
    // records are rolled back so none stands for a booking that does not. A failed Global-Work
    // commit is logged and raised as action item 1002.
    if (m_global && m_global->isOpen()) {
        if (!committed) {
            m_global->rollback();
        } else {
            try {
                m_global->commit();
            } catch (const std::exception& error) {
                const QString text = errorText(error);
                log(text + QStringLiteral(", the access records were not committed"));
                actionItem(QStringLiteral("Yes"), text + QStringLiteral(" at ") + timeText(m_modules.clock().now()),
                           1002);
                committed = false;
            }
        }
    }
    // The count restarts whether or not the commit succeeded.
    m_uncommitted = 0;
    return committed;
}

WriteOutcome DatabaseClockingWriter::WriteClockLines(const FileClocking& clocking, const SourcePosition& position)
{
    // A clock file line becomes a ClockingInput of type "Network" or "Clocks", with the file and
    // line number used in the texts that report it.
    ClockingInput input;
    input.line = clocking.line;
    input.fields = clocking.fields;
    input.location = clocking.location;
    input.clockNumber = clocking.clockNumber;
    input.staffNo = clocking.fields.staffNo;
    input.time = clocking.time;
    input.type = clocking.network ? QStringLiteral("Network") : QStringLiteral("Clocks");
    input.lineIndex = clocking.lineIndex;
    input.file = clocking.file;
    input.lineNumber = clocking.lineNumber;
    return write(input, position).outcome;
}

LoginBooking DatabaseClockingWriter::WriteLogin(const LoginClocking& login, const SourcePosition& position)
{
    // A controller login carries the access fields (reader side, mode, area, supervisor, access
    // granted) and is typed "CS".
    ClockingInput input;
    input.location = login.location;
    input.readerSide = login.readerSide;
    input.supervisor = login.supervisor;
    input.area = login.area;
    input.mode = login.mode;
    input.accessGranted = login.accessGranted;
    input.isClocking = login.isClocking;
    input.pin = login.pin;
    input.clockNumber = login.clockNumber;
    input.staffNo = login.staffNo;
    input.time = login.time;
    input.type = QStringLiteral("CS");
    input.lineIndex = login.lineIndex;
    ClockingResult result = write(input, position);
    // The login queue keeps no progress of its own past what the writer
    // committed: each login is committed before it is answered.
    if (result.outcome.handled() && !commitBooked())
        result.outcome = WriteOutcome::failed(QStringLiteral("The login of ") + login.staffNo + QStringLiteral(" at ") +
                                              timeText(login.time) + QStringLiteral(" could not be committed"));
    // supervisorLoggedIn tells the caller that a supervisor logged in an employee who was not
    // present.
    return {result.outcome, result.supervisorLoggedIn};
}

bool DatabaseClockingWriter::openDatabase(const QString& database, qint64 lineIndex)
{
    (void)lineIndex;
    // The Honour items book in transactions of their own: what the clockings
    // booked so far is committed first, and no held batch is the context's.
    if (!commitBooked())
        return false;
    // The held batch is detached from the context, so the Honour writers' own batches are the ones
    // the engine writes into.
    if (m_current) {
        m_current = nullptr;
        m_currentDatabase.clear();
        m_context.batch = nullptr;
    }
    // The same database with an open connection is kept as it is.
    if (database.compare(m_currentDatabase, Qt::CaseInsensitive) == 0 &&
        m_modules.database(db::connection::Employee).isOpen())
        return true;
    m_currentDatabase.clear();
    // Opened by name, without a held batch; a failure leaves no current database.
    if (!db::OpenEmployeeDatabase(m_modules, database))
        return false;
    m_currentDatabase = database;
    debug(QStringLiteral("WriteClockLines, 1: Database connected"));
    return true;
}

ClockingResult DatabaseClockingWriter::write(const ClockingInput& input, const SourcePosition& position)
{
    // Blanks a clock pads its staff numbers with are dropped here, once, so
    // every later lookup and every row written sees the number as stored.
    const QString given = db::StaffNoWithoutTrailingBlanks(input.staffNo);
    // Translation works on the trimmed number, so the table's timecard numbers are matched without
    // the clock's padding.
    const QString staffNo =
        settings.translations.translate ? TranslateStaffNo(settings.translations.rows, given) : given;
    if (debugMode) {
        const ClockLineFields& f = input.fields;
        log(QStringLiteral("Line: ") + input.line + QStringLiteral(" Date") + f.day + QStringLiteral("/") + f.month +
            QStringLiteral("/") + f.year + QStringLiteral(" ") + f.hour + QStringLiteral(":") + f.minute +
            QStringLiteral(" Staffno ") + staffNo + QStringLiteral(" Location ") + input.location);
    }
    QString database;
    std::optional<db::EmployeeName> name;
    // A failed link lookup books nothing and fails the line.
    try {
        database = links().database(staffNo);
        name = links().name(staffNo);
    } catch (const std::exception& error) {
        return {WriteOutcome::failed(errorText(error))};
    }
    const QString place = LinePlace(input.file, input.lineNumber);
    // An unknown employee is logged for every line, but an action item is raised once per
    // upper-cased staff number per file, and only for lines that come from a file. The outcome is
    // booked although nothing was written.
    if (database == db::InvalidDatabase) {
        const QString text = QStringLiteral("Unable to locate database for ") + shownText(staffNo) + place;
        log(text);
        // Someone has to add the employee or mend the clock: one item per
        // staff number and clock file says so without one per line.
        if (!input.file.isEmpty() && !m_unknownStaffReported.contains(staffNo.toUpper())) {
            m_unknownStaffReported.insert(staffNo.toUpper());
            actionItem(QStringLiteral("Yes"), text + QStringLiteral(" at ") + timeText(m_modules.clock().now()), 3);
        }
        return {WriteOutcome::booked()};
    }
    // Only a login in mode 2 counts as a supervisor's, and only then are its area and supervisor
    // shown.
    const bool supervisor = !input.isClocking && input.mode == 2;
    const QStringList clockingsRow{staffNo, name ? name->forenames : QString(), name ? name->surname : QString(),
                                   input.time.toTimeDateText(), input.location, database, input.type,
                                   supervisor ? input.area : QString(), supervisor ? input.supervisor : QString(),
                                   input.readerSide};
    // A name the database list does not know is treated as an unknown link:
    // writing on would go to whichever employee database is open.
    bool unknown = database.compare(QStringLiteral("%%ERROR%%"), Qt::CaseInsensitive) == 0;
    try {
        // A database whose location lookup gives nothing is treated as unknown too.
        if (!unknown)
            unknown = locationOf(database).isEmpty();
    } catch (const std::exception& error) {
        return {WriteOutcome::failed(errorText(error))};
    }
    if (unknown) {
        // Nothing is booked: the row is shown now, once per position.
        showNow(clockingsRow, {database, position.source, position.index});
        const QString text = QStringLiteral("Unable to find link database for employee number ") + staffNo + place;
        log(text);
        log(m_modules.clock().now().toDateTimeText());
        log(QString());
        actionItem(QStringLiteral("Yes"), text + QStringLiteral(" at ") + timeText(m_modules.clock().now()), 3);
        return {WriteOutcome::booked()};
    }
    // The database cannot be opened: the line fails and nothing is booked.
    HeldDatabase* held = selectDatabase(database);
    if (!held)
        return {WriteOutcome::failed(QStringLiteral("The employee database ") + database +
                                     QStringLiteral(" of ") + staffNo + QStringLiteral(" cannot be opened"))};
    try {
        // A position the employee database already holds is not booked again; its missing access
        // record, if any, is written on the way.
        bool accessWritten = false;
        if (bookedWithAccessSide(*held, input, staffNo, position, accessWritten))
            return {WriteOutcome::alreadyBooked()};
    } catch (const std::exception& error) {
        return {WriteOutcome::failed(errorText(error))};
    }
    ClockingResult result = book(input, staffNo, *held, position, clockingsRow);
    // Only Booked outcomes count. Example: bookingsPerCommit 50 returns for the first 49 bookings
    // and commits at the 50th; 0 or a negative value commits after every booking.
    if (result.outcome.kind != WriteOutcome::Kind::Booked || ++m_uncommitted < std::max(bookingsPerCommit, 1))
        return result;
    if (!commitBooked()) {
        // The caller learns of it at its next commitBooked too: the
        // clockings it was told were booked since the last commit may not be.
        m_lostUncommitted = true;
        result.outcome = WriteOutcome::failed(QStringLiteral("The clockings booked up to ") + staffNo +
                                              QStringLiteral(" at ") + timeText(input.time) +
                                              QStringLiteral(" could not be committed"));
    }
    return result;
}

bool DatabaseClockingWriter::completeAccessSide(const ClockingInput& input, const SourcePosition& position)
{
    // For a line whose booking is committed already: only a missing access record is written.
    // Returns false for an unknown database or when nothing was missing, and throws when the
    // database cannot be opened.
    const QString staffNo = db::StaffNoWithoutTrailingBlanks(input.staffNo);
    const QString database = links().database(staffNo);
    if (database == db::InvalidDatabase || locationOf(database).isEmpty())
        return false;
    HeldDatabase* held = selectDatabase(database);
    if (!held)
        throw Error(QStringLiteral("The employee database ") + database + QStringLiteral(" of ") + staffNo +
                    QStringLiteral(" cannot be opened"));
    bool accessWritten = false;
    bookedWithAccessSide(*held, input, staffNo, position, accessWritten);
    return accessWritten;
}

std::optional<db::BookedDirection> DatabaseClockingWriter::bookedWithAccessSide(HeldDatabase& held,
                                                                               const ClockingInput& input,
                                                                               const QString& staffNo,
                                                                               const SourcePosition& position,
                                                                               bool& accessWritten)
{
    accessWritten = false;
    // The Global-Work table is checked once per writer; beginFile does not reset the flag.
    if (!m_tablesChecked) {
        db::IntakeBookings::ensureGlobalTable(m_modules);
        m_tablesChecked = true;
    }
    // Read through the batch's own unit, so bookings not committed yet count as booked.
    const std::optional<db::BookedDirection> booked =
        db::IntakeBookings::booked(held.batch->unit(), position.source, position.index);
    db::UnitOfWork& global = globalUnit();
    // Nothing booked gives nullopt; a booking whose access record exists gives its direction and
    // writes nothing.
    if (!booked || db::IntakeBookings::accessWritten(global, position.source, position.index))
        return booked;
    // The access record gets a savepoint of its own: a failure rolls back only that record and the
    // exception goes on to the caller.
    global.beginBooking();
    try {
        writeAccessSide(input, staffNo, *booked, position);
        global.endBooking();
    } catch (...) {
        global.failBooking();
        throw;
    }
    accessWritten = true;
    return booked;
}

// One clocking as one booking (a savepoint) in its database's batch, its
// access record as one in Global-Work's: a failure on either side rolls
// both back, so the clocking is either booked with its access record or
// not at all, while the bookings before it stay.
ClockingResult DatabaseClockingWriter::book(const ClockingInput& input, const QString& staffNo, HeldDatabase& held,
                                            const SourcePosition& position, const QStringList& clockingsRow)
{
    engine::BookingBatch& batch = *held.batch;
    // Reports the engine adds during this booking are dropped again when it fails.
    const std::size_t reportMark = batch.pendingReports();
    std::unique_ptr<Booking> b;
    db::UnitOfWork* employeeUnit = nullptr;
    db::UnitOfWork* global = nullptr;
    try {
        db::UnitOfWork& unit = batch.unit();
        // The employee savepoint opens first and closes last, so the access record's savepoint
        // sits inside it.
        unit.beginBooking();
        employeeUnit = &unit;
        b.reset(new Booking{input, staffNo, input.location == AutomaticClockOut ? AutomaticClockOut : QString(),
                            input.time, unit, db::EmployeeHours(m_modules, m_keys, unit.statements())});
        // Area and cost centre are reset per booking, so a value of the previous employee cannot
        // reach this one's pairs.
        currentArea.clear();
        currentLocationCostCentre.clear();
        // The cost centre is the location row's value before this booking changes it.
        if (settings.monitorLocation) {
            if (const std::optional<db::Location> row = b->hours.location(staffNo))
                currentLocationCostCentre = row->location;
            debug(QStringLiteral("WriteClockLines, 2: LocCostCentre") + currentLocationCostCentre);
        }
        if (input.isClocking)
            bookClocking(*b);
        else
            bookAccess(*b);
        // Hours and presences are applied before the position is recorded, all in the same
        // savepoint, so a recorded position always has its booking.
        b->hours.apply(unit);
        // The position keeps the direction and both the clocking time and the rounded time.
        db::IntakeBookings(m_modules).record(unit, position.source, position.index, staffNo, b->direction,
                                             {input.time, b->rounded});
        debug(QStringLiteral("WriteClockLines, 4: about to write access"));
        global = &globalUnit();
        global->beginBooking();
        writeAccessSide(input, staffNo, b->direction, position);
        debug(QStringLiteral("WriteClockLines, 5a"));
        global->endBooking();
        // Cleared once ended, so the handler below does not fail a savepoint that already ended.
        global = nullptr;
        debug(QStringLiteral("WriteClockLines, 5b"));
        unit.endBooking();
        debug(QStringLiteral("WriteClockLines, 5c"));
    } catch (const std::exception& error) {
        try {
            // Global-Work's savepoint goes back first, then the employee one.
            if (global)
                global->failBooking();
            if (employeeUnit)
                employeeUnit->failBooking();
        } catch (const std::exception& rollbackError) {
            // A savepoint that cannot be rolled back took the whole
            // transaction with it: every booking since the last commit is
            // gone, and their access records must go too.
            log(errorText(rollbackError));
            abandonUncommitted();
        }
        batch.dropReportsFrom(reportMark);
        // The supervisor flag is passed on even for a failed booking.
        return {WriteOutcome::failed(errorText(error)), b && b->supervisorLoggedIn};
    }
    // Kept until the commit, which logs the IN or OUT, raises its item and shows the rows only if
    // the database commits.
    held.reports.push_back(
        {staffNo, b->historyRows, b->inOut, clockingsRow, DayListJournal::Position{held.name, position.source, position.index}});
    return {WriteOutcome::booked(), b->supervisorLoggedIn};
}

void DatabaseClockingWriter::writeAccessSide(const ClockingInput& input, const QString& staffNo,
                                             db::BookedDirection direction, const SourcePosition& position)
{
    // The access record holds the clocking as received, with a new key from m_keys, the booked
    // direction and the source position.
    db::AccessRecord record{staffNo,   input.clockNumber,    input.readerSide, input.isClocking,
                            input.pin, input.accessGranted, input.time};
    try {
        db::IntakeBookings(m_modules).writeAccess(globalUnit(), record, m_keys.next(), direction, position.source,
                                                  position.index);
    } catch (const std::exception& error) {
        // A failed access record is logged and raised as action item 1002, then rethrown, so book
        // rolls back the clocking with it.
        const QString text = errorText(error);
        log(text);
        log(m_modules.clock().now().toDateTimeText());
        log(QStringLiteral("Error in WriteEmpAccess,1002"));
        log(QString());
        actionItem(QStringLiteral("No"), text + QStringLiteral(" at ") + timeText(m_modules.clock().now()), 1002);
        throw;
    }
}

DatabaseClockingWriter::InOutTexts DatabaseClockingWriter::inOutTexts(const QString& staffNo, bool in, DateTime time) const
{
    // The two texts differ only in "Out" and "out": the first is logged, the second becomes the
    // action item. Example: "1234 Clock in at <time> received at <now>".
    const QString times = time.toTimeDateText() + QStringLiteral(" received at ") +
                          m_modules.clock().now().toTimeDateText();
    return {staffNo + (in ? QStringLiteral(" Clock in at ") : QStringLiteral(" Clock Out at ")) + times,
            staffNo + (in ? QStringLiteral(" Clock in at ") : QStringLiteral(" Clock out at ")) + times};
}

// The location row is written at once, inside a savepoint of its own: a row
// that cannot be written (a location longer than its column) is reported
// and left as it was, while the clocking's presence and hours go on.
bool DatabaseClockingWriter::UpdateLocation(Booking& b, bool in, DateTime time, const QString& location)
{
    // A separate EmployeeHours on the same statements, made on first use, so the location rows are
    // applied on their own and not with the booking's hours.
    if (!b.locationRows)
        b.locationRows = std::make_unique<db::EmployeeHours>(m_modules, m_keys, b.unit.statements());
    db::EmployeeHours& rows = *b.locationRows;
    LocationChange change =
        ApplyLocationRule(rows.location(b.staffNo), in, time, location, settings.useMinGap, settings.minGap);
    // Nothing to write (an OUT of an employee without a row): not the first of the day.
    if (!change.row)
        return false;
    // A savepoint of its own inside the booking's, so only the location row goes back on failure.
    b.unit.beginBooking();
    try {
        // A new row gets the staff number and, when the links know it, "forenames surname".
        if (change.newRow) {
            change.row->staffNo = b.staffNo;
            if (const std::optional<db::EmployeeName> name = links().name(b.staffNo))
                change.row->name = name->forenames + QStringLiteral(" ") + name->surname;
            rows.insertLocation(*change.row);
        } else {
            rows.updateLocation(*change.row);
        }
        rows.apply(b.unit);
        b.unit.endBooking();
    } catch (const std::exception& error) {
        rows.discard();
        // Reset so the next location change of this booking reads the row again.
        b.locationRows.reset(); // its rows no longer say what the database holds
        b.unit.failBooking();
        const QString text = QStringLiteral("Could not post to location table for employee ") + b.staffNo +
                             QStringLiteral(". ") + errorText(error) + LinePlace(b.input.file, b.input.lineNumber);
        log(text);
        log(m_modules.clock().now().toDateTimeText());
        log(QString());
        actionItem(QStringLiteral("Yes"), text + QStringLiteral(" at ") + timeText(m_modules.clock().now()), 11);
    }
    // Returned even when the write failed, so rounding still treats the IN as the first of the
    // day.
    return change.firstOfDay;
}

void DatabaseClockingWriter::bookPart(Booking& b, DateTime eventDay, DateTime start, DateTime end, DateTime in,
                                      const QString& override)
{
    // The engine writes the hours into the batch the context points at, with the settings and the
    // current area and cost centre.
    engine::ClockingPair pair;
    pair.employee = b.staffNo;
    pair.eventOverride = override;
    pair.eventDay = eventDay;
    pair.start = start;
    pair.end = end;
    pair.inDateTime = in;
    pair.departmentField = settings.departmentField;
    pair.payCodeField = settings.payField;
    pair.locationCostCentre = currentLocationCostCentre;
    pair.area = currentArea;
    pair.monitorLocation = settings.monitorLocation;
    pair.setStartToExpected = settings.setStartToExpected;
    pair.breaks = settings.breaks;
    debug(override + QStringLiteral(",") + settings.departmentField + QStringLiteral(",") + settings.payField +
          QStringLiteral(",") + currentLocationCostCentre + QStringLiteral(",") + currentArea);
    engine::WriteFromClockToEmpHrsWithOut(m_context, pair);
}

void DatabaseClockingWriter::bookClocking(Booking& b)
{
    // Only the first presence is taken as the open IN.
    const std::vector<db::Presence> presences = b.hours.presences(b.staffNo);
    const DateTime t = b.time;
    const std::optional<DateTime> openIn =
        presences.empty() ? std::nullopt : std::optional<DateTime>(presences.front().in);
    const ClockingRole role = RoleOfClocking(openIn, t);
    debug(QStringLiteral("WriteClockLines, 3a: Write time"));
    if (role == ClockingRole::In) {
        // The location row is written before rounding because its first-of-day answer chooses
        // first-in rounding or other-time rounding.
        const bool first = UpdateLocation(b, true, t, b.input.location);
        const DateTime rounded = first ? engine::RoundFirstInTime(m_modules, b.staffNo, settings.startRounding, t, startRoundingOf(b.staffNo))
                                       : engine::RoundOtherTime(m_modules, engine::ClockingDirection::In, t, allTimesRoundingOf(b.staffNo));
        debug(QStringLiteral("WriteClockLines, 6a: Unable to locate employee"));
        if (b.input.outOnly)
            return; // an automatic clock-out of someone who is out changes nothing
        // A new open presence at the rounded time, not discarded, with no area.
        db::Presence presence{0, b.staffNo, rounded, QStringLiteral("False"), std::nullopt};
        b.hours.insertPresence(presence);
        b.direction = db::BookedDirection::In;
        b.rounded = rounded;
        b.inOut = {true, rounded};
        debug(QStringLiteral("WriteClockLines, 3f"));
        return;
    }
    const db::Presence open = presences.front();
    const QString place = LinePlace(b.input.file, b.input.lineNumber);
    debug(QStringLiteral("WriteClockLines, 3B: Staffno Located"));
    if (role == ClockingRole::EarlierThanOpenIn) {
        // Not the OUT of the open IN: booking it would run backwards. The
        // access record is written, the presence stays open for its own
        // OUT, and the day is left for the recovery to mend.
        const QString text = b.staffNo + QStringLiteral(": Clocking at ") + timeText(t) +
                             QStringLiteral(" is earlier than the open clock-in at ") + timeText(open.in) +
                             QStringLiteral(": not paired") + place;
        log(text);
        log(m_modules.clock().now().toDateTimeText());
        log(QString());
        actionItem(QStringLiteral("Yes"), text + QStringLiteral(" at ") + timeText(m_modules.clock().now()), 4);
        debug(QStringLiteral("WriteClockLines, 3e"));
        return;
    }
    // The open IN is dropped without hours, with a History row "Event was discarded" and action
    // item 4; the clocking then counts as a new IN, unless it only clocks out.
    if (role == ClockingRole::MissedLogout) {
        debug(QStringLiteral("WriteClockLines, 3e: Missed events"));
        const QString staff = b.staffNo;
        const DateTime now = m_modules.clock().now();
        const QString missed = QStringLiteral(" User missed a logout on ") + open.in.format(u"dd/mm/yyyy ");
        const QString last = QStringLiteral(" last login on  ") + timeText(open.in) + QStringLiteral(" Next Event: ") +
                             timeText(t);
        log(QStringLiteral("Unable to determine events for : ") + staff + place);
        log(missed);
        log(last);
        log(now.toDateTimeText());
        log(QString());
        debug(QStringLiteral("WriteClockLines, 3e: Missed events Part II"));
        actionItem(QStringLiteral("Yes"),
                   QStringLiteral("Unable to determine events for : ") + staff + place + QStringLiteral("\n\r") + missed +
                       QStringLiteral("\n\r") + last + QStringLiteral("\n\r") + QStringLiteral(" at ") + timeText(now),
                   4);
        debug(QStringLiteral("WriteClockLines, 3e: Missed events Part III"));
        b.historyRows.append({staff, open.in.toTimeDateText(), t.toTimeDateText() + QStringLiteral(" "),
                              QStringLiteral("Event was discarded.")});
        debug(QStringLiteral("WriteClockLines, 3e: Missed events Part IV"));
        b.hours.deletePresence(open);
        debug(QStringLiteral("WriteClockLines, 3e: Missed events Part V"));
        if (b.input.outOnly) {
            // Only the location row is changed, to "OUT", and no presence is opened.
            UpdateLocation(b, true, t, QStringLiteral("OUT"));
            // The controllers learn that the employee is out as well.
            b.direction = db::BookedDirection::Out;
            debug(QStringLiteral("WriteClockLines, 3e: Missed events Part VI"));
            debug(QStringLiteral("WriteClockLines, 3e"));
            return;
        }
        debug(QStringLiteral("WriteClockLines, 3e: Missed events Part VI"));
        const bool first = UpdateLocation(b, true, t, b.input.location);
        debug(QStringLiteral("WriteClockLines, 3f: Missed events Part I"));
        const DateTime rounded = first ? engine::RoundFirstInTime(m_modules, staff, settings.startRounding, t, startRoundingOf(staff))
                                       : engine::RoundOtherTime(m_modules, engine::ClockingDirection::In, t, allTimesRoundingOf(staff));
        debug(QStringLiteral("WriteClockLines, 3f: Missed events Part II"));
        db::Presence presence{0, staff, rounded, QStringLiteral("False"), std::nullopt};
        b.hours.insertPresence(presence);
        b.direction = db::BookedDirection::In;
        b.rounded = rounded;
        // Unlike the plain IN above, this IN's logged time is the clocking time, not the rounded
        // one.
        b.inOut = {true, t};
        debug(QStringLiteral("WriteClockLines, 3f: Missed events Part III"));
        debug(QStringLiteral("WriteClockLines, 3e"));
        return;
    }
    debug(QStringLiteral("WriteClockLines, 3c: Update clocking"));
    // The closed pair takes the area of the presence it closes.
    currentArea = open.area.value_or(QString());
    // The OUT is rounded and the pair runs from the open IN to the rounded OUT.
    const DateTime out = engine::RoundOtherTime(m_modules, engine::ClockingDirection::Out, t, allTimesRoundingOf(b.staffNo));
    debug(QStringLiteral("WriteClockLines, 3d: Update clocking Part II"));
    engine::ClockingPair times;
    engine::SetPairTimes(times, open.in, out);
    debug(QStringLiteral("WriteClockLines, 3d: Update clocking Part III"));
    bookPart(b, times.eventDay, times.start, times.end, open.in, b.eventOverride);
    // A long pair is booked as it is and only reported.
    reportLongShift(b, open.in, out);
    debug(QStringLiteral("WriteClockLines, 3d: Update clocking Part IV"));
    b.hours.deletePresence(open);
    debug(QStringLiteral("WriteClockLines, 3d: Update clocking Part V"));
    // The location row goes to "OUT" at the rounded time.
    UpdateLocation(b, false, out, QString());
    b.direction = db::BookedDirection::Out;
    b.rounded = out;
    b.inOut = {false, out};
    debug(QStringLiteral("WriteClockLines, 3d: Update clocking Part VI"));
    debug(QStringLiteral("WriteClockLines, 3e"));
}

// A pair longer than any real shift (most often a missed clock-out closed by
// the next day's clocking) is booked as it is, and reported so that someone
// looks at it.
void DatabaseClockingWriter::reportLongShift(Booking& b, DateTime in, DateTime out)
{
    // Example: limit 16, IN Monday 06:00, OUT Tuesday 22:30 gives "... is longer than 16 hours
    // (2430 minutes booked)" and action item 4.
    if (!ShiftTooLong(in, out, settings.maxShiftHours))
        return;
    const QString text = b.staffNo + QStringLiteral(": Shift from ") + timeText(in) + QStringLiteral(" to ") +
                         timeText(out) + QStringLiteral(" is longer than ") + QString::number(settings.maxShiftHours) +
                         QStringLiteral(" hours (") + QString::number(std::abs(DateTime::minutesBetween(in, out))) +
                         QStringLiteral(" minutes booked)") + LinePlace(b.input.file, b.input.lineNumber);
    log(text);
    log(m_modules.clock().now().toDateTimeText());
    log(QString());
    actionItem(QStringLiteral("Yes"), text + QStringLiteral(" at ") + timeText(m_modules.clock().now()), 4);
}

void DatabaseClockingWriter::bookAccess(Booking& b)
{
    const std::vector<db::Presence> presences = b.hours.presences(b.staffNo);
    const DateTime t = b.time;
    const DateTime now = m_modules.clock().now();
    // A granted access at a monitored location closes the open presence at t and opens a new one
    // at t with the same area; direction stays None, and the location row is not changed.
    if (settings.monitorLocation && b.input.accessGranted && !presences.empty()) {
        const db::Presence open = presences.front();
        debug(QStringLiteral("WriteClockLines, 4a"));
        log(QStringLiteral("Monitored Location change for ") + b.staffNo + QStringLiteral(" at ") + timeText(now));
        // The part's day is the access day, running from the open IN's time of day to t's.
        bookPart(b, t.date(), open.in.timePart(), t.timePart(), open.in, b.eventOverride);
        reportLongShift(b, open.in, t);
        b.hours.deletePresence(open);
        db::Presence restarted{0, b.staffNo, t, QStringLiteral("False"), open.area};
        b.hours.insertPresence(restarted);
        return;
    }
    // Outside mode 2 an access changes nothing and is only recorded with its access record.
    if (b.input.mode != 2)
        return;
    // An area of "-1" stands for no area.
    const QString area = b.input.area == QStringLiteral("-1") ? QString() : b.input.area;
    if (!presences.empty()) {
        const db::Presence open = presences.front();
        debug(QStringLiteral("WriteClockLines, 4b"));
        // The closed part is booked under the presence's area, or the department's default area
        // when it has none; the new presence starts at t in the supervisor's area.
        currentArea = open.area.value_or(QString());
        if (!currentArea.isEmpty())
            log(QStringLiteral("Area Code change for ") + b.staffNo + QStringLiteral(" to ") + currentArea +
                QStringLiteral(" at ") + timeText(t));
        else
            currentArea = DefaultArea(b.staffNo);
        bookPart(b, t.date(), open.in.timePart(), t.timePart(), open.in, b.eventOverride);
        reportLongShift(b, open.in, t);
        log(QStringLiteral("Supervisor moved employee") + b.staffNo + QStringLiteral(" to ") + b.input.area);
        b.hours.deletePresence(open);
        db::Presence restarted{0, b.staffNo, t, QStringLiteral("False"), area};
        b.hours.insertPresence(restarted);
        UpdateLocation(b, true, t, b.input.location);
        return;
    }
    // Nobody present: the supervisor logs the employee in, with first-in rounding when the
    // location row says first of the day.
    b.supervisorLoggedIn = true;
    debug(QStringLiteral("WriteClockLines, 4c"));
    const bool first = UpdateLocation(b, true, t, b.input.location);
    const DateTime rounded =
        first ? engine::RoundFirstInTime(m_modules, b.staffNo, settings.startRounding, t, startRoundingOf(b.staffNo),
                                         QStringLiteral("Rounded Start time from "))
              : engine::RoundOtherTime(m_modules, engine::ClockingDirection::In, t, allTimesRoundingOf(b.staffNo));
    log(QStringLiteral("Supervisor logged employee") + b.staffNo + QStringLiteral(" to ") + b.input.area);
    db::Presence presence{0, b.staffNo, rounded, QStringLiteral("False"), area};
    b.hours.insertPresence(presence);
    b.direction = db::BookedDirection::In;
    b.rounded = rounded;
    b.inOut = {true, rounded};
}

QString DatabaseClockingWriter::DefaultArea(const QString& staffNo)
{
    // No department field configured: no default area.
    if (settings.departmentField.trimmed().isEmpty())
        return {};
    try {
        db::EmployeeHours hours(m_modules, m_keys);
        // The employee's department from the master record, then the area configured for that
        // department; either missing gives no area.
        const QString department = hours.master(staffNo, settings.departmentField, settings.payField).department;
        if (department.isEmpty())
            return {};
        engine::JobLookups lookups(m_modules);
        return lookups.area(department).value_or(QString());
    } catch (const std::exception& error) {
        // A failed lookup is logged as error 10012 and gives no area.
        log(QStringLiteral("Error 10012: ") + errorText(error));
        log(m_modules.clock().now().toDateTimeText());
        return {};
    }
}

// ---- Honour files ---------------------------------------------------------------------

QStringList DatabaseClockingWriter::LookupLogonStaffNo(const QString& logonName)
{
    // Staff numbers that the logon name maps to, as the database lookup returns them.
    return db::LogonStaffNumbers(m_modules, logonName);
}

QString DatabaseClockingWriter::LookupEmployeeDatabase(const QString& staffNo)
{
    // The employee database of a staff number, looked up directly rather than through the file's
    // cached links.
    return db::LookupEmployeeDatabase(m_modules, staffNo);
}

bool DatabaseClockingWriter::alreadyBooked(const QString& database, const SourcePosition& position)
{
    // openDatabase commits what the clockings booked first; a database that cannot be opened
    // throws, and the callers fail the item.
    if (!openDatabase(database, 0))
        throw Error(QStringLiteral("The employee database ") + database + QStringLiteral(" cannot be opened"));
    return db::IntakeBookings(m_modules).booked(position.source, position.index).has_value();
}

HonourLogonOutcome DatabaseClockingWriter::WriteHonourLogon(const HonourLogon& logon, const SourcePosition& position)
{
    using Kind = HonourLogonOutcome::Kind;
    try {
        // A position that was booked before is reported as such and not booked again.
        if (alreadyBooked(logon.database, position))
            return {Kind::AlreadyBooked, {}};
    } catch (const std::exception& error) {
        return {Kind::Failed, errorText(error)};
    }
    std::optional<db::EmployeeName> name;
    try {
        // A failed name lookup only leaves the shown names empty.
        name = db::LookupEmployeeName(m_modules, logon.staffNo);
    } catch (const std::exception&) {
        // the names stay empty
    }
    // The row is shown before booking, so it appears even when the booking fails later.
    m_clockings.addRow({logon.staffNo, name ? name->forenames : QString(), name ? name->surname : QString(),
                        logon.time.toTimeDateText(), logon.location, logon.database, QStringLiteral("Honour")});
    ClockingInput input;
    input.staffNo = logon.staffNo;
    input.time = logon.time;
    input.location = logon.location;
    Kind kind = Kind::Written;
    // An own batch for this logon, committed or rolled back before returning.
    engine::BookingBatch batch(m_context, std::numeric_limits<int>::max());
    try {
        db::UnitOfWork& unit = batch.unit();
        Booking b{input, logon.staffNo, QString(), logon.time, unit, db::EmployeeHours(m_modules, m_keys, unit.statements())};
        const std::vector<db::Presence> presences = b.hours.presences(logon.staffNo);
        // The location row is updated for logons and logoffs alike, before the presence is looked
        // at.
        UpdateLocation(b, logon.logon, logon.time, logon.location);
        // A logon while a presence is open adds nothing and is reported as consecutive.
        if (logon.logon && !presences.empty()) {
            kind = Kind::ConsecutiveLogon;
        } else if (logon.logon) {
            // The discard mark decides at logoff whether hours are booked.
            db::Presence presence{0, logon.staffNo, logon.time,
                                  logon.discard ? QStringLiteral("TRUE") : QStringLiteral("FALSE"), std::nullopt};
            b.hours.insertPresence(presence);
        } else if (presences.empty()) {
            kind = Kind::LogoffWithoutLogon;
        } else {
            const db::Presence open = presences.front();
            // A presence marked TRUE, compared ignoring case, is closed without hours.
            if (open.discard.compare(QStringLiteral("TRUE"), Qt::CaseInsensitive) != 0) {
                const engine::ClockingPair times = HonourPairTimes(open.in, logon.time);
                bookPart(b, times.eventDay, times.start, times.end, times.inDateTime, QString());
                reportLongShift(b, open.in, logon.time);
            }
            b.hours.deletePresence(open);
        }
        b.hours.apply(unit);
        // Recorded with no direction: Honour items write no access record.
        db::IntakeBookings(m_modules).record(unit, position.source, position.index, logon.staffNo,
                                             db::BookedDirection::None);
    } catch (const std::exception& error) {
        batch.rollback();
        return {Kind::Failed, errorText(error)};
    }
    // A failed commit fails the logon; nothing of it stays booked.
    if (!batch.commit())
        return {Kind::Failed, QStringLiteral("The Honour logon of ") + logon.staffNo + QStringLiteral(" could not be committed")};
    return {kind, {}};
}

WriteOutcome DatabaseClockingWriter::WriteHonourEvent(const HonourEvent& event, const SourcePosition& position)
{
    try {
        if (alreadyBooked(event.database, position))
            return WriteOutcome::alreadyBooked();
    } catch (const std::exception& error) {
        return WriteOutcome::failed(errorText(error));
    }
    engine::BookingBatch batch(m_context, std::numeric_limits<int>::max());
    try {
        db::UnitOfWork& unit = batch.unit();
        db::EmployeeHours hours(m_modules, m_keys, unit.statements());
        engine::JobLookups lookups(m_modules);
        // The week template and week date come from the employee's assignment and the event's day.
        const engine::EmployeeWeek week = lookups.weekOfDate(hours.assignment(event.staffNo), event.day);
        engine::EventToWrite e;
        e.employee = event.staffNo;
        e.dayTemplate = week.weekTemplate;
        e.weekDate = week.weekDate;
        e.day = event.day;
        e.start = event.start;
        e.end = event.end;
        e.event = event.event;
        e.eventClass = event.eventClass;
        e.paid = event.paid;
        e.breakFlag = event.breakFlag;
        e.payCategory = event.payCategory;
        e.code = event.code;
        e.jobCode = event.jobCode;
        e.allowUnpaidMorning = true;
        e.setStartToExpected = settings.setStartToExpected;
        e.monitorLocation = settings.monitorLocation;
        e.departmentField = settings.departmentField;
        e.payCodeField = settings.payField;
        // Area and cost centre are the values the last clocking booking left in currentArea and
        // currentLocationCostCentre.
        e.area = currentArea;
        e.locationCostCentre = currentLocationCostCentre;
        engine::WriteEvent(m_context, e, {});
        db::IntakeBookings(m_modules).record(unit, position.source, position.index, event.staffNo,
                                             db::BookedDirection::None);
    } catch (const std::exception& error) {
        batch.rollback();
        return WriteOutcome::failed(errorText(error));
    }
    if (!batch.commit())
        return WriteOutcome::failed(QStringLiteral("The Honour event of ") + event.staffNo +
                                    QStringLiteral(" could not be committed"));
    // Shown only after the commit, with the event's day plus its start and end times of day.
    m_context.history.addRow({event.staffNo, (event.day + event.start.timeOfDay()).toTimeDateText(),
                              (event.day + event.end.timeOfDay()).toTimeDateText(), QStringLiteral("Honour event added")});
    return WriteOutcome::booked();
}

} // namespace pendrel::intake
