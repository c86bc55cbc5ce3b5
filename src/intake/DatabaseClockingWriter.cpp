#include "DatabaseClockingWriter.h"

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
#include "db/UnitOfWork.h"
#include "engine/Breaks.h"
#include "engine/ClockingContext.h"
#include "engine/ClockingToHours.h"
#include "engine/EventWriter.h"

#include <QSqlError>
#include <QSqlQuery>
#include <limits>
#include <memory>

namespace pendrel::intake {

namespace {

const QString AutomaticClockOut = QStringLiteral("Automatic Clock Out");

QString errorText(const std::exception& error)
{
    if (const auto* own = dynamic_cast<const Error*>(&error))
        return own->message();
    return QString::fromLocal8Bit(error.what());
}

QString timeText(DateTime time) { return time.toDateTimeMinutesText(); }

} // namespace

// ---- the translation list --------------------------------------------------------------

StaffTranslations StaffTranslations::load(const IniFile& ini)
{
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
    QList<QStringList> records;
    for (const StaffTranslation& row : rows)
        records.append({row.timecard, row.employee});
    ini.saveRecords(QStringLiteral("Employee"), {QStringLiteral("staffno"), QStringLiteral("HRstaffno")}, records);
}

QString TranslateStaffNo(const QList<StaffTranslation>& rows, const QString& staffNo)
{
    for (const StaffTranslation& row : rows) {
        if (row.timecard.compare(staffNo, Qt::CaseInsensitive) == 0)
            return row.employee;
    }
    return staffNo;
}

WriterSettings WriterSettings::read(const SitePaths& paths)
{
    WriterSettings s;
    s.translations = StaffTranslations::load(paths.sharedIni(QStringLiteral("TrEmpNo.ini")));
    const IniFile quintel = paths.quintelIni();
    s.monitorLocation = quintel.readBool(QStringLiteral("Settings"), QStringLiteral("mLoc"), false);
    s.useMinGap = quintel.readBool(QStringLiteral("Settings"), QStringLiteral("Gap"), false);
    s.minGap = quintel.readInteger(QStringLiteral("Settings"), QStringLiteral("MinGap"), 840);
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
    db::Location r = *row;
    const bool sameDate = r.in.left(10) == date;
    if (in) {
        r.location = location;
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

// ---- the writer -----------------------------------------------------------------------

struct DatabaseClockingWriter::Booking {
    const ClockingInput& input;
    QString staffNo;
    QString eventOverride;
    DateTime time;
    db::UnitOfWork& unit;
    db::EmployeeHours hours;
    db::BookedDirection direction = db::BookedDirection::None;
    bool supervisorLoggedIn = false;
    // Shown once the booking committed.
    QList<QStringList> historyRows{};
    std::optional<std::pair<bool, DateTime>> inOut{};
};

DatabaseClockingWriter::DatabaseClockingWriter(engine::ClockingContext& context, ListModel& clockings)
    : m_context(context), m_modules(context.modules), m_clockings(clockings), m_keys(context.modules)
{
}

void DatabaseClockingWriter::log(const QString& text) { m_modules.messages().LogMessage(text); }

void DatabaseClockingWriter::debug(const QString& text)
{
    if (debugMode)
        log(text);
}

void DatabaseClockingWriter::actionItem(const QString& required, const QString& text, int number)
{
    db::AddActionItem(m_modules, required, text, number);
}

DatabaseClockingWriter::~DatabaseClockingWriter() = default;

void DatabaseClockingWriter::beginFile()
{
    m_currentDatabase.clear();
    m_knownDatabases.clear();
    m_jobScope.reset();
    m_jobScope = std::make_unique<engine::JobScope>(m_context);
    if (readSettingsOnBegin)
        settings = WriterSettings::read(m_modules.paths());
}

void DatabaseClockingWriter::endFile()
{
    m_jobScope.reset();
    m_knownDatabases.clear();
}

WriteOutcome DatabaseClockingWriter::WriteClockLines(const FileClocking& clocking, const SourcePosition& position)
{
    ClockingInput input;
    input.line = clocking.line;
    input.fields = clocking.fields;
    input.location = clocking.location;
    input.clockNumber = clocking.clockNumber;
    input.staffNo = clocking.fields.staffNo;
    input.time = clocking.time;
    input.type = clocking.network ? QStringLiteral("Network") : QStringLiteral("Clocks");
    input.lineIndex = clocking.lineIndex;
    return write(input, position).outcome;
}

LoginBooking DatabaseClockingWriter::WriteLogin(const LoginClocking& login, const SourcePosition& position)
{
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
    const ClockingResult result = write(input, position);
    return {result.outcome, result.supervisorLoggedIn};
}

bool DatabaseClockingWriter::openDatabase(const QString& database, qint64 lineIndex)
{
    (void)lineIndex;
    if (database.compare(m_currentDatabase, Qt::CaseInsensitive) == 0 &&
        m_modules.database(db::connection::Employee).isOpen())
        return true;
    m_currentDatabase.clear();
    if (!db::OpenEmployeeDatabase(m_modules, database))
        return false;
    m_currentDatabase = database;
    debug(QStringLiteral("WriteClockLines, 1: Database connected"));
    return true;
}

ClockingResult DatabaseClockingWriter::write(const ClockingInput& input, const SourcePosition& position)
{
    const QString staffNo =
        settings.translations.translate ? TranslateStaffNo(settings.translations.rows, input.staffNo) : input.staffNo;
    if (debugMode) {
        const ClockLineFields& f = input.fields;
        log(QStringLiteral("Line: ") + input.line + QStringLiteral(" Date") + f.day + QStringLiteral("/") + f.month +
            QStringLiteral("/") + f.year + QStringLiteral(" ") + f.hour + QStringLiteral(":") + f.minute +
            QStringLiteral(" Staffno ") + staffNo + QStringLiteral(" Location ") + input.location);
    }
    QString database;
    try {
        database = db::LookupEmployeeDatabase(m_modules, staffNo);
    } catch (const std::exception& error) {
        return {WriteOutcome::failed(errorText(error))};
    }
    if (database == db::InvalidDatabase) {
        log(QStringLiteral("Unable to locate database for ") + staffNo);
        return {WriteOutcome::booked()};
    }
    const std::optional<db::EmployeeName> name = db::LookupEmployeeName(m_modules, staffNo);
    const bool supervisor = !input.isClocking && input.mode == 2;
    m_clockings.addRow({staffNo, name ? name->forenames : QString(), name ? name->surname : QString(),
                        input.time.toTimeDateText(), input.location, database, input.type,
                        supervisor ? input.area : QString(), supervisor ? input.supervisor : QString(),
                        input.readerSide});
    // A name the database list does not know is treated as an unknown link:
    // writing on would go to whichever employee database is open.
    bool unknown = database.compare(QStringLiteral("%%ERROR%%"), Qt::CaseInsensitive) == 0;
    try {
        if (!unknown) {
            auto known = m_knownDatabases.find(database.toUpper());
            if (known == m_knownDatabases.end())
                known = m_knownDatabases.insert(database.toUpper(), !db::DatabaseLocation(m_modules, database).isEmpty());
            unknown = !known.value();
        }
    } catch (const std::exception& error) {
        return {WriteOutcome::failed(errorText(error))};
    }
    if (unknown) {
        const QString text = QStringLiteral("Unable to find link database for employee number ") + staffNo;
        log(text);
        log(m_modules.clock().now().toDateTimeText());
        log(QString());
        actionItem(QStringLiteral("Yes"), text + QStringLiteral(" at ") + timeText(m_modules.clock().now()), 3);
        return {WriteOutcome::booked()};
    }
    if (!openDatabase(database, input.lineIndex))
        return {WriteOutcome::failed(QStringLiteral("The employee database ") + database +
                                     QStringLiteral(" of ") + staffNo + QStringLiteral(" cannot be opened"))};
    db::IntakeBookings bookings(m_modules);
    try {
        if (!m_tablesChecked) {
            db::IntakeBookings::ensureGlobalTable(m_modules);
            m_tablesChecked = true;
        }
        if (const std::optional<db::BookedDirection> booked = bookings.booked(position.source, position.index)) {
            if (!bookings.accessWritten(position.source, position.index))
                writeAccessSide(input, staffNo, *booked, position);
            return {WriteOutcome::alreadyBooked()};
        }
    } catch (const std::exception& error) {
        return {WriteOutcome::failed(errorText(error))};
    }
    return book(input, staffNo, database, position);
}

ClockingResult DatabaseClockingWriter::book(const ClockingInput& input, const QString& staffNo, const QString& database,
                                            const SourcePosition& position)
{
    (void)database;
    engine::BookingBatch batch(m_context, std::numeric_limits<int>::max());
    std::unique_ptr<Booking> b;
    try {
        db::UnitOfWork& unit = batch.unit();
        b.reset(new Booking{input, staffNo, input.location == AutomaticClockOut ? AutomaticClockOut : QString(),
                            input.time, unit, db::EmployeeHours(m_modules, m_keys, unit.statements())});
        currentArea.clear();
        currentLocationCostCentre.clear();
        if (settings.monitorLocation) {
            if (const std::optional<db::Location> row = b->hours.location(staffNo))
                currentLocationCostCentre = row->location;
            debug(QStringLiteral("WriteClockLines, 2: LocCostCentre") + currentLocationCostCentre);
        }
        if (input.isClocking)
            bookClocking(*b);
        else
            bookAccess(*b);
        b->hours.apply(unit);
        db::IntakeBookings(m_modules).record(unit, position.source, position.index, staffNo, b->direction);
    } catch (const std::exception& error) {
        batch.rollback();
        return {WriteOutcome::failed(errorText(error))};
    }
    if (!batch.commit())
        return {WriteOutcome::failed(QStringLiteral("The clocking of ") + staffNo + QStringLiteral(" at ") +
                                     timeText(input.time) + QStringLiteral(" could not be committed"))};
    for (const QStringList& row : b->historyRows)
        m_context.history.addRow(row);
    if (b->inOut)
        reportInOut(staffNo, b->inOut->first, b->inOut->second);
    debug(QStringLiteral("WriteClockLines, 4: about to write access"));
    try {
        writeAccessSide(input, staffNo, b->direction, position);
    } catch (const std::exception& error) {
        // The booking stands; the access record is written when the item comes again.
        return {WriteOutcome::failed(errorText(error)), b->supervisorLoggedIn};
    }
    return {WriteOutcome::booked(), b->supervisorLoggedIn};
}

void DatabaseClockingWriter::writeAccessSide(const ClockingInput& input, const QString& staffNo,
                                             db::BookedDirection direction, const SourcePosition& position)
{
    db::AccessRecord record{staffNo,   input.clockNumber,    input.readerSide, input.isClocking,
                            input.pin, input.accessGranted, input.time};
    try {
        db::IntakeBookings(m_modules).writeAccess(record, m_keys.next(), direction, position.source, position.index);
    } catch (const std::exception& error) {
        const QString text = errorText(error);
        log(text);
        log(m_modules.clock().now().toDateTimeText());
        log(QStringLiteral("Error in WriteEmpAccess,1002"));
        log(QString());
        actionItem(QStringLiteral("No"), text + QStringLiteral(" at ") + timeText(m_modules.clock().now()), 1002);
        throw;
    }
}

void DatabaseClockingWriter::reportInOut(const QString& staffNo, bool in, DateTime time)
{
    if (time.isNull())
        return;
    const QString times = time.toTimeDateText() + QStringLiteral(" received at ") +
                          m_modules.clock().now().toTimeDateText();
    log(staffNo + (in ? QStringLiteral(" Clock in at ") : QStringLiteral(" Clock Out at ")) + times);
    actionItem(QStringLiteral("No"), staffNo + (in ? QStringLiteral(" Clock in at ") : QStringLiteral(" Clock out at ")) + times,
               0);
}

bool DatabaseClockingWriter::UpdateLocation(Booking& b, bool in, DateTime time, const QString& location)
{
    LocationChange change = ApplyLocationRule(b.hours.location(b.staffNo), in, time, location, settings.useMinGap,
                                              settings.minGap);
    if (!change.row)
        return false;
    if (change.newRow) {
        change.row->staffNo = b.staffNo;
        if (const std::optional<db::EmployeeName> name = db::LookupEmployeeName(m_modules, b.staffNo))
            change.row->name = name->forenames + QStringLiteral(" ") + name->surname;
        b.hours.insertLocation(*change.row);
    } else {
        b.hours.updateLocation(*change.row);
    }
    return change.firstOfDay;
}

void DatabaseClockingWriter::bookPart(Booking& b, DateTime eventDay, DateTime start, DateTime end, DateTime in,
                                      const QString& override)
{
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
    const std::vector<db::Presence> presences = b.hours.presences(b.staffNo);
    const DateTime t = b.time;
    if (presences.empty()) {
        const bool first = UpdateLocation(b, true, t, b.input.location);
        const DateTime rounded = first ? engine::RoundFirstInTime(m_modules, b.staffNo, settings.startRounding, t)
                                       : engine::RoundOtherTime(m_modules, b.staffNo, engine::ClockingDirection::In, t);
        debug(QStringLiteral("WriteClockLines, 6a: Unable to locate employee"));
        if (b.input.outOnly)
            return; // an automatic clock-out of someone who is out changes nothing
        db::Presence presence{0, b.staffNo, rounded, QStringLiteral("False"), std::nullopt};
        b.hours.insertPresence(presence);
        b.direction = db::BookedDirection::In;
        b.inOut = {true, rounded};
        return;
    }
    const db::Presence open = presences.front();
    if (t.date() > open.in.date().addDays(1)) {
        const QString staff = b.staffNo;
        const DateTime now = m_modules.clock().now();
        const QString missed = QStringLiteral(" User missed a logout on ") + open.in.format(u"dd/mm/yyyy ");
        const QString last = QStringLiteral(" last login on  ") + timeText(open.in) + QStringLiteral(" Next Event: ") +
                             timeText(t);
        log(QStringLiteral("Unable to determine events for : ") + staff);
        log(missed);
        log(last);
        log(now.toDateTimeText());
        log(QString());
        actionItem(QStringLiteral("Yes"),
                   QStringLiteral("Unable to determine events for : ") + staff + QStringLiteral("\n\r") + missed +
                       QStringLiteral("\n\r") + last + QStringLiteral("\n\r") + QStringLiteral(" at ") + timeText(now),
                   4);
        b.historyRows.append({staff, open.in.toTimeDateText(), t.toTimeDateText() + QStringLiteral(" "),
                              QStringLiteral("Event was discarded.")});
        b.hours.deletePresence(open);
        if (b.input.outOnly) {
            UpdateLocation(b, true, t, QStringLiteral("OUT"));
            // The controllers learn that the employee is out as well.
            b.direction = db::BookedDirection::Out;
            return;
        }
        const bool first = UpdateLocation(b, true, t, b.input.location);
        const DateTime rounded = first ? engine::RoundFirstInTime(m_modules, staff, settings.startRounding, t)
                                       : engine::RoundOtherTime(m_modules, staff, engine::ClockingDirection::In, t);
        db::Presence presence{0, staff, rounded, QStringLiteral("False"), std::nullopt};
        b.hours.insertPresence(presence);
        b.direction = db::BookedDirection::In;
        b.inOut = {true, t};
        return;
    }
    currentArea = open.area.value_or(QString());
    const DateTime out = engine::RoundOtherTime(m_modules, b.staffNo, engine::ClockingDirection::Out, t);
    engine::ClockingPair times;
    engine::SetPairTimes(times, open.in, out);
    bookPart(b, times.eventDay, times.start, times.end, open.in, b.eventOverride);
    b.hours.deletePresence(open);
    UpdateLocation(b, false, out, QString());
    b.direction = db::BookedDirection::Out;
    b.inOut = {false, out};
}

void DatabaseClockingWriter::bookAccess(Booking& b)
{
    const std::vector<db::Presence> presences = b.hours.presences(b.staffNo);
    const DateTime t = b.time;
    const DateTime now = m_modules.clock().now();
    if (settings.monitorLocation && b.input.accessGranted && !presences.empty()) {
        const db::Presence open = presences.front();
        log(QStringLiteral("Monitored Location change for ") + b.staffNo + QStringLiteral(" at ") + timeText(now));
        bookPart(b, t.date(), open.in.timePart(), t.timePart(), open.in, b.eventOverride);
        b.hours.deletePresence(open);
        db::Presence restarted{0, b.staffNo, t, QStringLiteral("False"), open.area};
        b.hours.insertPresence(restarted);
        return;
    }
    if (b.input.mode != 2)
        return;
    const QString area = b.input.area == QStringLiteral("-1") ? QString() : b.input.area;
    if (!presences.empty()) {
        const db::Presence open = presences.front();
        currentArea = open.area.value_or(QString());
        if (!currentArea.isEmpty())
            log(QStringLiteral("Area Code change for ") + b.staffNo + QStringLiteral(" to ") + currentArea +
                QStringLiteral(" at ") + timeText(t));
        else
            currentArea = DefaultArea(b.staffNo);
        bookPart(b, t.date(), open.in.timePart(), t.timePart(), open.in, b.eventOverride);
        log(QStringLiteral("Supervisor moved employee") + b.staffNo + QStringLiteral(" to ") + b.input.area);
        b.hours.deletePresence(open);
        db::Presence restarted{0, b.staffNo, t, QStringLiteral("False"), area};
        b.hours.insertPresence(restarted);
        UpdateLocation(b, true, t, b.input.location);
        return;
    }
    b.supervisorLoggedIn = true;
    const bool first = UpdateLocation(b, true, t, b.input.location);
    const DateTime rounded =
        first ? engine::RoundFirstInTime(m_modules, b.staffNo, settings.startRounding, t,
                                         QStringLiteral("Rounded Start time from "))
              : engine::RoundOtherTime(m_modules, b.staffNo, engine::ClockingDirection::In, t);
    log(QStringLiteral("Supervisor logged employee") + b.staffNo + QStringLiteral(" to ") + b.input.area);
    db::Presence presence{0, b.staffNo, rounded, QStringLiteral("False"), area};
    b.hours.insertPresence(presence);
    b.direction = db::BookedDirection::In;
    b.inOut = {true, rounded};
}

QString DatabaseClockingWriter::DefaultArea(const QString& staffNo)
{
    if (settings.departmentField.trimmed().isEmpty())
        return {};
    try {
        db::EmployeeHours hours(m_modules, m_keys);
        const QString department = hours.master(staffNo, settings.departmentField, settings.payField).department;
        if (department.isEmpty())
            return {};
        engine::JobLookups lookups(m_modules);
        return lookups.area(department).value_or(QString());
    } catch (const std::exception& error) {
        log(QStringLiteral("Error 10012: ") + errorText(error));
        log(m_modules.clock().now().toDateTimeText());
        return {};
    }
}

// ---- Honour files ---------------------------------------------------------------------

QStringList DatabaseClockingWriter::LookupLogonStaffNo(const QString& logonName)
{
    return db::LogonStaffNumbers(m_modules, logonName);
}

QString DatabaseClockingWriter::LookupEmployeeDatabase(const QString& staffNo)
{
    return db::LookupEmployeeDatabase(m_modules, staffNo);
}

bool DatabaseClockingWriter::alreadyBooked(const QString& database, const SourcePosition& position)
{
    if (!openDatabase(database, 0))
        throw Error(QStringLiteral("The employee database ") + database + QStringLiteral(" cannot be opened"));
    return db::IntakeBookings(m_modules).booked(position.source, position.index).has_value();
}

HonourLogonOutcome DatabaseClockingWriter::WriteHonourLogon(const HonourLogon& logon, const SourcePosition& position)
{
    using Kind = HonourLogonOutcome::Kind;
    try {
        if (alreadyBooked(logon.database, position))
            return {Kind::AlreadyBooked, {}};
    } catch (const std::exception& error) {
        return {Kind::Failed, errorText(error)};
    }
    std::optional<db::EmployeeName> name;
    try {
        name = db::LookupEmployeeName(m_modules, logon.staffNo);
    } catch (const std::exception&) {
        // the names stay empty
    }
    m_clockings.addRow({logon.staffNo, name ? name->forenames : QString(), name ? name->surname : QString(),
                        logon.time.toTimeDateText(), logon.location, logon.database, QStringLiteral("Honour")});
    ClockingInput input;
    input.staffNo = logon.staffNo;
    input.time = logon.time;
    input.location = logon.location;
    Kind kind = Kind::Written;
    engine::BookingBatch batch(m_context, std::numeric_limits<int>::max());
    try {
        db::UnitOfWork& unit = batch.unit();
        Booking b{input, logon.staffNo, QString(), logon.time, unit, db::EmployeeHours(m_modules, m_keys, unit.statements())};
        const std::vector<db::Presence> presences = b.hours.presences(logon.staffNo);
        UpdateLocation(b, logon.logon, logon.time, logon.location);
        if (logon.logon && !presences.empty()) {
            kind = Kind::ConsecutiveLogon;
        } else if (logon.logon) {
            db::Presence presence{0, logon.staffNo, logon.time,
                                  logon.discard ? QStringLiteral("TRUE") : QStringLiteral("FALSE"), std::nullopt};
            b.hours.insertPresence(presence);
        } else if (presences.empty()) {
            kind = Kind::LogoffWithoutLogon;
        } else {
            const db::Presence open = presences.front();
            if (open.discard.compare(QStringLiteral("TRUE"), Qt::CaseInsensitive) != 0)
                bookPart(b, logon.time.date(), open.in.timePart(), logon.time.timePart(), open.in, QString());
            b.hours.deletePresence(open);
        }
        b.hours.apply(unit);
        db::IntakeBookings(m_modules).record(unit, position.source, position.index, logon.staffNo,
                                             db::BookedDirection::None);
    } catch (const std::exception& error) {
        batch.rollback();
        return {Kind::Failed, errorText(error)};
    }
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
    m_context.history.addRow({event.staffNo, (event.day + event.start.timeOfDay()).toTimeDateText(),
                              (event.day + event.end.timeOfDay()).toTimeDateText(), QStringLiteral("Honour event added")});
    return WriteOutcome::booked();
}

} // namespace pendrel::intake
