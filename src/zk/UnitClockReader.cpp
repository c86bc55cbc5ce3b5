/*
 * Reads the attendance logs of the ZK units in service and queues each unit's clockings as
 * controller login rows. ReadUnitClockings picks the units and connects to each; readUnit loads
 * the log buffer, pulls every record with the operation its read path needs, turns the records
 * into rows through ReadUnitRecord with database look-ups, commits the rows together with a read
 * mark, and only then erases the unit's log. The store is begun once per run before any unit is
 * read.
 */
#include "UnitClockReader.h"

#include "app/RunningFlag.h"
#include "app/Clock.h"
#include "app/Error.h"
#include "app/IniFile.h"
#include "app/MainScheduler.h"
#include "app/MessageLog.h"
#include "app/Progress.h"
#include "app/SitePaths.h"
#include "db/ActionItems.h"
#include "db/DataModules.h"
#include "db/UnitClockingStore.h"

#include <QHash>

namespace pendrel::zk {

namespace {

// The machine number passed to every log call of the unit.
constexpr int Machine = 1;

// The look-ups of the database, with the area codes of this read's rows
// that are not committed yet (they come after every queued login).
class StoreLookups final : public ClockingLookups {
public:
    StoreLookups(db::UnitClockingStore& store, MessageLog& log) : m_store(store), m_log(log) {}

    QString BioIdToStaffNo(const QString& bioId) override { return m_store.bioIdToStaffNo(bioId); }
    QString StaffNoToEmpNum(const QString& staffNo) override { return m_store.staffNoToEmpNum(staffNo); }
    QString UnitSecurityFor(const QString& staffNo, int unitNo) override
    {
        return m_store.unitSecurity(staffNo, unitNo);
    }
    // An employee who already has a row in this read, not yet committed, has that row's area
    // passed on so the store can weigh it with the queued logins; a problem the store reports is
    // logged and the area is still returned.
    std::optional<QString> FindReturnArea(const QString& staffNo, DateTime at) override
    {
        const auto pending = m_pendingArea.constFind(m_store.staffNoToEmpNum(staffNo));
        QString problem;
        const auto area = m_store.findReturnArea(
            staffNo, at, pending == m_pendingArea.cend() ? std::nullopt : std::optional<QString>(*pending), &problem);
        if (!problem.isEmpty())
            m_log.LogMessage(problem);
        return area;
    }
    // Called only for rows that passed the check; a later row of the same employee replaces the
    // earlier area, so FindReturnArea sees the newest one.
    void written(const UnitClockingRow& row) { m_pendingArea.insert(row.empNum, row.area); }

private:
    db::UnitClockingStore& m_store;
    MessageLog& m_log;
    QHash<QString, QString> m_pendingArea;
};

// Maps a checked clocking to the queue's columns: controller type 2 for a row with an area code
// and 0 otherwise, with a fixed PIN text and reader side.
db::ControllerLoginRow loginRow(const UnitClockingRow& row)
{
    db::ControllerLoginRow r;
    r.empNum = row.empNum;
    r.controllerNum = row.unitNo;
    r.pinNum = QStringLiteral("xxxx");
    r.accessGranted = row.access ? 1 : 0;
    r.controllerType = row.area.isEmpty() ? 0 : 2;
    r.controllerTs = row.at;
    r.timeUser = row.time ? 1 : 0;
    r.readerSide = QStringLiteral("0");
    r.supervisorNum = row.supervisor;
    r.areaCode = row.area;
    return r;
}

} // namespace

// Defaults when a key is missing: integer IDs on, work codes off, ID translation off, clockings
// from the master on, and 5 duplicate minutes.
UnitReadSettings UnitReadSettingsFromIni(const IniFile& quintel)
{
    const QString s = QStringLiteral("Settings");
    UnitReadSettings settings;
    settings.integerIds = quintel.readBool(s, QStringLiteral("A10"), true);
    settings.workCodes = quintel.readBool(s, QStringLiteral("workcode"), false);
    settings.translateIds = quintel.readBool(s, QStringLiteral("TransFP"), false);
    settings.clockingsFromMaster = quintel.readBool(s, QStringLiteral("allowclockings"), true);
    settings.duplicateMinutes = quintel.readInteger(s, QStringLiteral("Dmins"), 5);
    return settings;
}

UnitClockReader::UnitClockReader(db::DataModules& modules, ZkUnitRegistry& registry, ZkUnitLink& link,
                                 MessageLog& log, const Clock& clock, RunFlags& flags)
    : m_modules(modules),
      m_registry(registry),
      m_link(link),
      m_log(log),
      m_clock(clock),
      m_flags(flags),
      m_store(std::make_unique<db::UnitClockingStore>(modules))
{
    // The lambda reads the ini file on every call, so a change to Quintel.ini applies at the next
    // run or duplicate check.
    settings = [this] { return UnitReadSettingsFromIni(m_modules.paths().quintelIni()); };
}

UnitClockReader::~UnitClockReader() = default;

void UnitClockReader::setStore(std::unique_ptr<db::UnitClockingStore> store)
{
    m_store = std::move(store);
}

// Writes the text, the time, the step with its number and a blank line to the message log, then
// adds an action item whose text carries the time to the minute.
void UnitClockReader::logError(const QString& text, const QString& step, int number)
{
    const DateTime now = m_clock.now();
    m_log.LogMessage(text);
    m_log.LogMessage(now.toDateTimeText());
    m_log.LogMessage(QStringLiteral("Error in %1,%2").arg(step).arg(number));
    m_log.LogMessage(QString());
    db::AddActionItem(m_modules, QStringLiteral("No"), text + QStringLiteral(" at ") + now.toDateTimeMinutesText(),
                      number);
}

void UnitClockReader::MnuReadBioClockClick()
{
    if (m_flags.AccessRunning) {
        m_log.LogMessage(QStringLiteral("Access control running, read bio clocks"));
        return;
    }
    // The access flag is held for the whole read through this object, so a second click meanwhile
    // only gets the log message above.
    const RunningFlag running(m_flags.AccessRunning);
    ReadUnitClockings();
}

QList<UnitReadReport> UnitClockReader::ReadUnitClockings(std::optional<int> onlyUnit)
{
    QList<UnitReadReport> reports;
    const UnitReadSettings current = settings();
    const QList<UnitListRow> units = m_registry.LoadUnitList();
    // If the run cannot begin, no unit is contacted and the list comes back empty.
    try {
        m_store->beginRun();
    } catch (const std::exception& error) {
        m_log.LogMessage(QStringLiteral("Error in fp unit read: ") + QString::fromUtf8(error.what()));
        return reports;
    }
    for (const UnitListRow& row : units) {
        if (row.address.isEmpty())
            continue;
        const QString state = row.online.trimmed().toUpper();
        // A unit is in service when its online column is YES, or MASTER while clockings from the
        // master are allowed; case and surrounding spaces are ignored. A unit number that is no
        // number compares as 0 below.
        if (state != u"YES" && !(current.clockingsFromMaster && state == u"MASTER"))
            continue;
        if (onlyUnit && row.unitNo.trimmed().toInt() != *onlyUnit)
            continue;
        // Once the link reports stopping, no further unit is read; the units already read keep
        // their reports.
        if (m_link.unit().stopping()) {
            m_log.LogMessage(QStringLiteral("The unit read stopped before unit %1: the server is shutting down.")
                                 .arg(row.unitNo));
            break;
        }
        UnitReadReport report;
        report.unit = row;
        try {
            // The connection lasts for this block; an exception from connecting or reading becomes
            // the report's problem, and the report is kept even for a unit that was not reached.
            ConnectedUnit connected(m_link, row.port, row.address);
            report.connected = bool(connected);
            if (connected) {
                m_log.LogMessage(QStringLiteral("Reading FP Clock, IP:") + row.address);
                readUnit(row, current, report);
            }
        } catch (const std::exception& error) {
            report.problem = QString::fromUtf8(error.what());
            m_log.LogMessage(QStringLiteral("Error in fp unit ") + row.address + u' ' + report.problem);
        }
        reports << report;
    }
    return reports;
}

QList<UnitLogRecord> UnitClockReader::readRecords(ReadPath path)
{
    ZkUnit& unit = m_link.unit();
    QList<UnitLogRecord> records;
    // One record object is refilled by each call, so fields a path does not read keep their
    // initial values: W fills the integer ID and work code, T1 and T2 the time text, S and P the
    // text ID.
    UnitLogRecord r;
    switch (path) {
    case ReadPath::W: {
        int reserved = 0;
        while (unit.NextLogExt(Machine, r.id, r.verify, r.inOut, r.year, r.month, r.day, r.hour, r.minute, r.second,
                               r.workCode, reserved))
            records << r;
        break;
    }
    case ReadPath::T1:
    case ReadPath::T2:
        while (unit.NextLogTimeText(Machine, r.id, r.verify, r.inOut, r.timeText))
            records << r;
        break;
    case ReadPath::S:
    case ReadPath::P:
        while (unit.NextLogStr(Machine, r.idText, r.verify, r.inOut, r.year, r.month, r.day, r.hour, r.minute,
                               r.second, r.workCode))
            records << r;
        break;
    }
    return records;
}

void UnitClockReader::readUnit(const UnitListRow& row, const UnitReadSettings& settings, UnitReadReport& report)
{
    ZkUnit& unit = m_link.unit();
    bool numeric = false;
    // A unit number that is no number is written as unit 0 everywhere below.
    const int unitNo = row.unitNo.trimmed().toInt(&numeric);
    // When the buffer cannot load, the report carries the unit's error code and nothing is
    // written, marked or erased.
    if (!unit.LoadLogBuffer(Machine)) {
        int error = 0;
        unit.GetErrorCode(error);
        report.problem = QStringLiteral("the log could not be read (error %1%2)")
                             .arg(error)
                             .arg(ZkUnitLink::unitErrorText(error));
        m_log.LogMessage(m_link.withCause(QStringLiteral("Reading FP Clock, IP:") + row.address + QStringLiteral(": ")
                                          + report.problem + QStringLiteral("; nothing written or erased")));
        return;
    }
    report.logRead = true;
    const ReadPath path = ReadPathFor(settings, row.type);
    const QList<UnitLogRecord> records = readRecords(path);
    report.records = records.size();

    // Records a read committed before, when the program stopped before its erase.
    const std::optional<db::UnitReadMark> seen = m_store->readMark(unitNo);
    if (const auto& mark = seen) {
        // A mark is trusted only when its count fits the records read now and the digest of that
        // many leading records matches; a mark of 40 with 55 records read skips the first 40 and
        // handles only the last 15.
        if (mark->records > 0 && mark->records <= records.size() && RecordsDigest(records, mark->records) == mark->digest) {
            report.writtenBefore = mark->records;
            m_log.LogMessage(QStringLiteral("%1 records of unit %2 were written before; the log was not erased then")
                                 .arg(mark->records)
                                 .arg(row.unitNo));
        }
    }

    StoreLookups lookups(*m_store, m_log);
    QList<db::ControllerLoginRow> rows;
    const DateTime started = m_clock.now();
    const QString what = QStringLiteral("Unit ") + row.unitNo;
    // Each record's log lines are written whether or not it yields a row; a record with an error,
    // a row that fails the check, or an ID belonging to no one adds nothing to rows.
    for (qsizetype i = report.writtenBefore; i < records.size(); ++i) {
        if (progress)
            progress->advanced(what, i + 1, records.size());
        const RecordOutcome outcome = ReadUnitRecord(settings, row.type, numeric ? unitNo : 0, records[i], lookups);
        for (const QString& line : outcome.lines)
            m_log.LogMessage(line);
        if (!outcome.error.isEmpty()) {
            m_log.LogMessage(QStringLiteral("Unit record skipped: ") + outcome.error);
            continue;
        }
        if (outcome.row && WriteUnitClocking(*outcome.row, rows))
            lookups.written(*outcome.row);
    }
    if (progress)
        progress->ended(what);

    // When every record was written before, nothing is written again and the read still counts as
    // committed, so the erase that was missed can happen now.
    if (report.writtenBefore < records.size()) {
        try {
            // The new mark covers all records read, including those written before, and the
            // previous mark is passed along with the rows.
            m_store->writeRows(numeric ? unitNo : 0, rows,
                               {records.size(), RecordsDigest(records, records.size()), m_clock.now()}, seen);
        } catch (const std::exception& error) {
            report.problem = QString::fromUtf8(error.what());
            logError(report.problem + QStringLiteral("; none of the %1 records of unit %2 was written and its log was kept")
                         .arg(records.size() - report.writtenBefore)
                         .arg(row.unitNo),
                     QStringLiteral("ClockingtoTable"), 1001);
            // Returning here keeps the unit's log, so the next run reads the same records again.
            return;
        }
        report.rows = rows;
    }
    report.committed = true;
    m_log.LogMessage(QStringLiteral("Unit %1: %2 record(s) read, %3 row(s) written ")
                         .arg(row.unitNo)
                         .arg(records.size() - report.writtenBefore)
                         .arg(rows.size())
                     + DurationAndRateText(records.size() - report.writtenBefore, QStringLiteral("records"),
                                           m_clock.now() - started));

    // Only the work-code path runs the duplicate check after its commit; a failure there is logged
    // and does not stop the erase.
    if (path == ReadPath::W) {
        try {
            RemoveDuplicateLogins();
        } catch (const std::exception& error) {
            m_log.LogMessage(QStringLiteral("Error in fp unit ") + row.address + u' ' + QString::fromUtf8(error.what()));
        }
    }
    // Without a confirmed lock, records may have come in after the read, and erasing would lose
    // them.
    if (!unit.lockedForRead()) {
        report.problem = QStringLiteral("the unit was not locked for the read, so records may have arrived since");
        m_log.LogMessage(QStringLiteral("The attendance log of unit %1 was kept: %2.").arg(row.address, report.problem));
        return;
    }
    unit.EraseLog(Machine);
    // Error code 1 after the erase counts as success; with anything else no erase is recorded in
    // the store.
    report.erased = unit.errorCode() == 1;
    if (!report.erased) {
        report.problem = QStringLiteral("the unit did not erase its log");
        return;
    }
    m_store->markErased(numeric ? unitNo : 0, m_clock.now());
}

bool UnitClockReader::WriteUnitClocking(const UnitClockingRow& row, QList<db::ControllerLoginRow>& rows)
{
    // A row whose employee number or area code is too long is reported under ClockingtoTable 1001
    // and left out of the unit's transaction.
    if (const auto wrong = CheckUnitClockingRow(row)) {
        logError(*wrong, QStringLiteral("ClockingtoTable"), 1001);
        return false;
    }
    rows << loginRow(row);
    return true;
}

void UnitClockReader::RemoveDuplicateLogins()
{
    const int minutes = settings().duplicateMinutes;
    QList<int> deleted;
    // Each group holds one employee's repeated queued logins; the IDs to delete from all groups
    // are gathered and deleted in one call at the end.
    for (const QList<db::QueuedLoginRow>& employee : m_store->repeatedLogins()) {
        QList<QueuedLogin> logins;
        for (const db::QueuedLoginRow& r : employee)
            logins << QueuedLogin{r.loginNum, r.at, !r.areaCode.isEmpty()};
        deleted << DuplicateLoginsToDelete(logins, minutes);
    }
    m_store->deleteLogins(deleted);
}

} // namespace pendrel::zk
