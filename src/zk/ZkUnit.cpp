/*
 * Wraps one session with an attendance unit behind caller-facing operations that return success or
 * failure and leave an error number in m_error. Each operation first checks the link with
 * connected(), then sends commands through m_session, then reports through fail() or succeed().
 * Read operations fill per-session caches: m_records for the log, m_directory for users,
 * m_templates for fingerprints. Cursor-based Next* calls walk those caches, and writes and erases
 * keep them in step with the unit. Flags such as m_logRead, m_logHandedOver and m_disabled let
 * EraseLog and EnableUnit judge what this session has done. The expected order is NetConnect, then
 * a load (LoadLogBuffer or LoadUserIds), then the Next* walk, then an erase or EnableUnit, then
 * NetDisconnect.
 */
#include "ZkUnit.h"

#include "app/Clock.h"
#include "app/DateTime.h"

#include <algorithm>
#include <QRegularExpression>

#include <limits>

namespace pendrel::zk {

namespace {

// 0xFFFF - 6 = 65529 bytes is the largest template writeTemplate accepts. The size is sent to the
// unit as a 16-bit field, so any larger value could not be carried at all.
constexpr int MaxTemplateBytes = 0xFFFF - 6;
// Each wait of the re-enable that still runs once a shut-down was asked for.
constexpr int ShutdownGraceMs = 250;

// Returns whatever QByteArray::toInt parses, provided it is not negative. For example, "42" gives
// 42, while "-3" and "abc" give nullopt. NextUser uses this looser check; the log walk uses
// decimalId.
std::optional<int> integerId(const QByteArray& userId)
{
    bool ok = false;
    const int value = userId.toInt(&ok);
    if (!ok || value < 0)
        return std::nullopt;
    return value;
}

// Zero-pads to at least two characters, so 7 becomes "07". Values of 100 or more keep their full
// width.
QString twoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// Digits only (no sign, no blanks), within the integer range.
std::optional<int> decimalId(const QByteArray& userId)
{
    // At most 10 bytes, because a longer run of digits cannot fit an int. Ten digits can still
    // overflow: for "9999999999", the toInt call inside integerId fails, so the result is nullopt.
    if (userId.isEmpty() || userId.size() > 10)
        return std::nullopt;
    for (char c : userId)
        if (c < '0' || c > '9')
            return std::nullopt;
    return integerId(userId);
}

// Renders a packed unit time as "YYYY-MM-DD hh:mm:ss" for message lines about skipped records.
QString decodeTimeText(quint32 time)
{
    const UnitTime t = decodeTime(time);
    return QStringLiteral("%1-%2-%3 %4:%5:%6")
        .arg(t.year, 4, 10, QLatin1Char('0'))
        .arg(twoDigits(t.month), twoDigits(t.day), twoDigits(t.hour), twoDigits(t.minute), twoDigits(t.second));
}

// Guards writeUser: the ID must be 1 to 23 bytes long and contain no NUL byte.
bool validId(const QByteArray& userId)
{
    return !userId.isEmpty() && userId.size() <= 23 && !userId.contains('\0');
}

} // namespace

ZkUnit::ZkUnit(EventPump& pump, const Clock& clock, TransportMemory& memory)
    : m_pump(pump), m_clock(clock), m_memory(memory), m_session(pump, memory)
{
    // While m_graceful is set, the session ignores the shut-down request. This lets
    // reenableOnFreshSession finish its shortened waits instead of being cut off at once.
    m_session.stopRequested = [this] { return !m_graceful && stopRequested && stopRequested(); };
    // A session opened again in the middle of a read keeps the unit locked as the job left it.
    m_session.afterReopen = [this] {
        // The command's outcome is discarded. A failure shows up through the session's own state
        // on the next call.
        if (m_disabled)
            (void)m_session.command(cmd::DisableDevice);
    };
}

// Only closes the session. A unit left disabled is not enabled again here.
ZkUnit::~ZkUnit()
{
    m_session.close();
}

// Records the error number and cause with kind Other. A ReadWrite error also sets
// m_exchangeFailed, which later makes EnableUnit(true) unlock the unit on a fresh session. The
// function always returns false, so callers can write `return fail(...)`.
bool ZkUnit::fail(const QString& operation, int number, const QString& cause)
{
    m_error = number;
    m_failure = {number, cause, FailureKind::Other};
    if (number == error::ReadWrite)
        m_exchangeFailed = true;
    if (debugLine)
        debugLine(QStringLiteral("%1 ErrorNo.=%2: %3").arg(operation).arg(number).arg(cause));
    return false;
}

// Same as the overload above, but keeps the failure kind that the session reported instead of
// Other.
bool ZkUnit::fail(const QString& operation, const UnitFailure& failure)
{
    fail(operation, failure.number, failure.cause);
    m_failure.kind = failure.kind;
    return false;
}

// Joins the kind text and the cause as "kind: cause". If the cause is empty, only the kind is
// returned; if the kind text is empty, only the cause is returned.
QString ZkUnit::failureText() const
{
    const QString kind = failureKindText(m_failure.kind);
    if (m_failure.cause.isEmpty())
        return kind;
    return kind.isEmpty() ? m_failure.cause : kind + QStringLiteral(": ") + m_failure.cause;
}

// Does not clear m_failure, so failureText still describes the last failure after a later success.
bool ZkUnit::succeed()
{
    m_error = 1; // "Operation is correct"
    return true;
}

// A session that is open but has lost its link counts as disconnected. The two cases get different
// causes.
bool ZkUnit::connected(const QString& operation)
{
    if (m_session.isOpen() && !m_session.linkLost())
        return true;
    return fail(operation, error::NotConnected,
                m_session.linkLost() ? QStringLiteral("the connection to the unit was lost")
                                     : QStringLiteral("no unit is connected"));
}

// Used for commands whose reply carries nothing the caller needs: only a failure matters, and any
// reply data is dropped.
bool ZkUnit::simpleCommand(const QString& operation, quint16 command, const QByteArray& data)
{
    if (!connected(operation))
        return false;
    auto reply = m_session.command(command, data);
    if (auto* f = std::get_if<UnitFailure>(&reply))
        return fail(operation, *f);
    return succeed();
}

// Clears every cache, cursor and flag tied to one session, so nothing read from one unit carries
// over to the next. The pending card number (m_card) is not among them.
void ZkUnit::resetSessionState()
{
    m_userLayout.reset();
    m_directory.reset();
    m_userCursor = 0;
    m_templates.reset();
    m_records.clear();
    m_recordCursor = 0;
    m_logRead = LogRead::None;
    m_logCount = 0;
    m_announcedCount = 0;
    m_logHandedOver = false;
    m_logHeldBack = false;
    m_disabled = false;
    m_lockConfirmed = false;
    m_exchangeFailed = false;
}

bool ZkUnit::NetConnect(const QString& address, int port)
{
    const QString operation = QStringLiteral("NetConnect");
    // A second NetConnect without NetDisconnect is refused rather than replacing the open session.
    if (m_session.isOpen())
        return fail(operation, error::NotConnected, QStringLiteral("a session with %1 is still open").arg(m_address));
    if (port < 1 || port > 65535)
        return fail(operation, error::Parameter, QStringLiteral("port %1 is outside 1-65535").arg(port));
    // Per-unit settings come from the settingsFor callback when one is set. Otherwise the defaults
    // apply.
    m_settings = settingsFor ? settingsFor(address, port) : UnitSettings{};
    m_address = address;
    m_port = port;
    // State is reset before the open, so a failed open also leaves no stale caches behind.
    resetSessionState();
    if (auto failure = m_session.open(address, quint16(port), m_settings.session))
        return fail(operation, *failure);
    if (debugLine)
        debugLine(QStringLiteral("NetConnect: %1:%2 over %3, session %4")
                      .arg(address)
                      .arg(port)
                      .arg(transportName(*m_session.transportKind()))
                      .arg(m_session.sessionId()));
    return succeed();
}

void ZkUnit::NetDisconnect()
{
    // Closes without sending EnableDevice. resetSessionState then clears m_disabled along with the
    // rest.
    m_session.close();
    resetSessionState();
}

// The machine number is ignored. Example: EnableUnit(false) sets m_disabled before sending. If
// that reply is lost, the ReadWrite failure sets m_exchangeFailed. A later EnableUnit(true)
// therefore takes the fresh-session path below instead of sending on the out-of-step session.
void ZkUnit::EnableUnit(int, bool flag)
{
    const QString operation = QStringLiteral("EnableUnit");
    // After a failed read the session may be out of step with the unit (a
    // late reply still on its way): the unit is enabled on a fresh session.
    if (flag && m_disabled && (m_session.linkLost() || m_exchangeFailed || m_logRead == LogRead::Failed)) {
        reenableOnFreshSession();
        return;
    }
    // The link is gone but the unit is not known to be locked, so the session is only closed.
    if (flag && m_session.linkLost()) {
        m_session.close();
        return;
    }
    if (!flag)
        m_disabled = true; // a reply lost on the way may still have locked the unit
    // The lock counts as confirmed only after the unit acknowledges DisableDevice. Any failure
    // leaves the flag false.
    m_lockConfirmed = false;
    if (simpleCommand(operation, flag ? cmd::EnableDevice : cmd::DisableDevice)) {
        // On failure m_disabled keeps its earlier value. A failed DisableDevice therefore still
        // counts the unit as possibly locked, because of the step above.
        m_disabled = !flag;
        m_lockConfirmed = !flag;
    }
}

// The link broke or a read failed while the unit was locked: a short
// session of its own unlocks it again, so no unit is left with its keypad
// and sensor off. During a shut-down it gets one short try.
void ZkUnit::reenableOnFreshSession()
{
    const QString operation = QStringLiteral("EnableUnit");
    // Dropping the current session first discards any late reply still addressed to it.
    m_session.close();
    SessionSettings settings = m_settings.session;
    // During a shut-down each of the three timeouts is capped. For example, a 5000 ms connect
    // timeout becomes 250 ms, while a 100 ms one stays at 100 ms.
    const bool stopping = stopRequested && stopRequested();
    if (stopping) {
        for (int* ms : {&settings.connectTimeoutMs, &settings.replyTimeoutMs, &settings.exchangeTimeoutMs})
            *ms = qMin(*ms, ShutdownGraceMs);
        // The key has the same "address:port" form TransportMemory stores. Pinning the transport
        // that worked spares a shut-down the Auto sequence of trying TCP and then UDP.
        if (const auto worked = m_memory.remembered(m_address + u':' + QString::number(m_port)))
            settings.transport = *worked == TransportKind::Tcp ? TransportSetting::Tcp : TransportSetting::Udp;
    }
    m_graceful = stopping;
    // Resets m_graceful on every return path, so the session's stop check is muted only for this
    // method.
    const struct EndGrace {
        bool& graceful;
        ~EndGrace() { graceful = false; }
    } endGrace{m_graceful};
    // If the unit cannot be reached, m_disabled stays true and the failure is reported as
    // NotConnected with the session's cause attached.
    if (auto failure = m_session.open(m_address, quint16(m_port), settings)) {
        fail(operation, UnitFailure{error::NotConnected,
                                    QStringLiteral("the unit could not be reached again to enable it: %1").arg(failure->cause),
                                    failure->kind});
        return;
    }
    auto reply = m_session.command(cmd::EnableDevice);
    // The short session is closed whatever EnableDevice answered. The caller must NetConnect again
    // before any further operation.
    m_session.close();
    if (auto* f = std::get_if<UnitFailure>(&reply)) {
        fail(operation, *f);
        return;
    }
    m_disabled = false;
    if (debugLine)
        debugLine(QStringLiteral("EnableUnit: the unit was enabled on a new session"));
    succeed();
}

// The machine number is ignored. Only success or failure of RefreshData is recorded.
void ZkUnit::RefreshUnit(int)
{
    simpleCommand(QStringLiteral("RefreshUnit"), cmd::RefreshData);
}

bool ZkUnit::setTime(const QString& operation, const UnitTime& time)
{
    // encodeTime gives no value for a time it cannot pack; the error text states the 2000-2099
    // range.
    const auto value = encodeTime(time);
    if (!value)
        return fail(operation, error::Parameter,
                    QStringLiteral("%1-%2-%3 %4:%5:%6 cannot be set (years 2000-2099 only)")
                        .arg(time.year)
                        .arg(time.month)
                        .arg(time.day)
                        .arg(time.hour)
                        .arg(time.minute)
                        .arg(time.second));
    // RefreshData is sent only after SetTime has succeeded.
    if (!simpleCommand(operation, cmd::SetTime, u32Bytes(*value)))
        return false;
    return simpleCommand(operation, cmd::RefreshData);
}

bool ZkUnit::SetDeviceTime(int)
{
    // Uses the injected clock, not the system time directly.
    const DateTime::Parts now = m_clock.now().decode();
    return setTime(QStringLiteral("SetDeviceTime"), {now.year, now.month, now.day, now.hour, now.minute, now.second});
}

bool ZkUnit::SetDeviceClock(int, int year, int month, int day, int hour, int minute, int second)
{
    const UnitTime time{year, month, day, hour, minute, second};
    // Both checks must pass: isValidDate catches impossible calendar dates, and encodeTime catches
    // years the unit cannot store. setTime encodes the time again before sending.
    if (!isValidDate(time) || !encodeTime(time))
        return fail(QStringLiteral("SetDeviceClock"), error::Parameter,
                    QStringLiteral("%1-%2-%3 %4:%5:%6 is not a time the unit can hold (years 2000-2099)")
                        .arg(year)
                        .arg(month)
                        .arg(day)
                        .arg(hour)
                        .arg(minute)
                        .arg(second));
    return setTime(QStringLiteral("SetDeviceClock"), time);
}

bool ZkUnit::GetDeviceTime(int, int& year, int& month, int& day, int& hour, int& minute, int& second)
{
    const QString operation = QStringLiteral("GetDeviceTime");
    if (!connected(operation))
        return false;
    auto reply = m_session.command(cmd::GetTime);
    if (auto* f = std::get_if<UnitFailure>(&reply))
        return fail(operation, *f);
    const QByteArray& data = std::get<Reply>(reply).packet.data;
    // Fewer than 4 bytes is a ReadWrite failure, which also sets m_exchangeFailed. The output
    // parameters are written only on success.
    if (data.size() < 4)
        return fail(operation, error::ReadWrite, QStringLiteral("time reply of %1 bytes").arg(data.size()));
    const UnitTime t = decodeTime(readU32(data, 0));
    year = t.year;
    month = t.month;
    day = t.day;
    hour = t.hour;
    minute = t.minute;
    second = t.second;
    return succeed();
}

// Does no connection check of its own; every caller has run connected() first. A block that cannot
// be decoded yields nullopt after a Size failure.
std::optional<FreeSizes> ZkUnit::freeSizes(const QString& operation)
{
    auto reply = m_session.command(cmd::GetFreeSizes);
    if (auto* f = std::get_if<UnitFailure>(&reply)) {
        fail(operation, *f);
        return std::nullopt;
    }
    const auto sizes = decodeFreeSizes(std::get<Reply>(reply).packet.data);
    if (!sizes)
        fail(operation, error::Size,
             QStringLiteral("free-sizes block of %1 bytes").arg(std::get<Reply>(reply).packet.data.size()));
    return sizes;
}

// Each call asks the unit afresh: status 2 returns users, 3 templates, 6 records. Any other status
// is a Parameter failure, and value is left untouched.
bool ZkUnit::GetDeviceStatus(int, int status, int& value)
{
    const QString operation = QStringLiteral("GetDeviceStatus");
    if (!connected(operation))
        return false;
    const auto sizes = freeSizes(operation);
    if (!sizes)
        return false;
    switch (status) {
    case 2: value = int(sizes->users); break;
    case 3: value = int(sizes->templates); break;
    case 6: value = int(sizes->records); break;
    default: return fail(operation, error::Parameter, QStringLiteral("status %1 is not counted").arg(status));
    }
    return succeed();
}

// Empty when the session has no transport kind.
QString ZkUnit::transportInUse() const
{
    const auto kind = m_session.transportKind();
    return kind ? transportName(*kind) : QString();
}

bool ZkUnit::LoadLogBuffer(int)
{
    const QString operation = QStringLiteral("LoadLogBuffer");
    m_records.clear();
    m_recordCursor = 0;
    // The log state is set to Failed before any step, so every early return leaves a state in
    // which EraseLog refuses and EnableUnit(true) uses a fresh session.
    m_logRead = LogRead::Failed;
    m_logHandedOver = false;
    m_logHeldBack = false;
    if (!connected(operation))
        return false;
    const auto sizes = freeSizes(operation);
    if (!sizes)
        return false;
    bool refused = false;
    // If the unit refuses the bulk read, the log is fetched in one direct request instead.
    auto buffer = m_session.readBuffer(cmd::AttLogRead, 0, &refused);
    if (refused) {
        if (debugLine)
            debugLine(QStringLiteral("LoadLogBuffer: the unit refused the bulk read; reading the log directly"));
        buffer = readLogDirectly();
    }
    if (auto* f = std::get_if<UnitFailure>(&buffer))
        return fail(operation, *f);
    // Records later than the end of tomorrow (23:59:59) are passed to the decoder's limit. If that
    // moment cannot be encoded, the limit becomes the largest quint32, which sets no limit at all.
    const DateTime tomorrow = m_clock.now().addDays(1);
    const quint32 latest =
        encodeTime({tomorrow.year(), tomorrow.month(), tomorrow.day(), 23, 59, 59}).value_or(std::numeric_limits<quint32>::max());
    auto decoded = decodeAttendanceBuffer(std::get<QByteArray>(buffer), sizes->records, latest, m_settings.attendanceLayout);
    if (!decoded)
        return fail(operation, error::Size, decoded.error());
    AttendanceBuffer read = std::move(decoded).value();
    // The decoder reports skipped records as hex text; each one is passed to messageLine.
    for (const QString& hex : std::as_const(read.skipped))
        if (messageLine)
            messageLine(QStringLiteral("Unit record with an impossible date skipped: ") + hex);
    // 8-byte records carry a uid rather than a user ID, so the directory is loaded to map uids
    // back to IDs. A uid missing from the directory becomes its own decimal number.
    const bool byUid = attendanceRecordSize(read.layout) == 8;
    if (byUid && !read.records.isEmpty()) {
        if (!ensureDirectory(operation))
            return false;
        for (AttendanceRecord& r : read.records)
            r.userId = userIdOfUid(r.uid);
    }
    m_records = std::move(read.records);
    // The skipped records are counted too, so the count matches what the unit holds. The announced
    // count is kept so EraseLog can compare it with the unit's count at erase time.
    m_logCount = quint32(m_records.size() + read.skipped.size());
    m_announcedCount = sizes->records;
    m_logRead = LogRead::Complete;
    return succeed();
}

// Only a call that finds no record left marks the log as handed over, and only after a complete
// read. A caller that stops early keeps EraseLog refused.
bool ZkUnit::nextRecord(const AttendanceRecord** record)
{
    if (m_recordCursor < m_records.size()) {
        *record = &m_records[m_recordCursor++];
        return true;
    }
    m_logHandedOver = m_logRead == LogRead::Complete;
    return false;
}

// Records whose user ID is not purely decimal are passed over in a loop, so one call either
// returns the next usable record or false at the end. reserved is always 0.
bool ZkUnit::NextLogExt(int, int& id, int& verify, int& inOut, int& year, int& month, int& day, int& hour,
                        int& minute, int& second, int& workCode, int& reserved)
{
    const AttendanceRecord* r = nullptr;
    while (nextRecord(&r)) {
        const auto number = decimalId(r->userId);
        if (!number) {
            // Logged with its raw text and skipped, like a record of no
            // known employee: the unit's other records are still handed over
            // and the log may be erased once they are written.
            if (messageLine)
                messageLine(QStringLiteral("Unit record skipped: the user ID \"%1\" is not a decimal number (%2)")
                                .arg(QString::fromLatin1(r->userId), decodeTimeText(r->time)));
            continue;
        }
        const UnitTime t = decodeTime(r->time);
        id = *number;
        verify = r->verify;
        inOut = r->inOut;
        year = t.year;
        month = t.month;
        day = t.day;
        hour = t.hour;
        minute = t.minute;
        second = t.second;
        workCode = int(r->workCode);
        reserved = 0;
        return true;
    }
    return false;
}

// Same walk as NextLogExt, with the time formatted as "YYYY-MM-DD hh:mm:ss"; the work code is
// dropped.
bool ZkUnit::NextLogTimeText(int machine, int& id, int& verify, int& inOut, QString& timeText)
{
    int year, month, day, hour, minute, second, workCode, reserved;
    if (!NextLogExt(machine, id, verify, inOut, year, month, day, hour, minute, second, workCode, reserved))
        return false;
    timeText = QStringLiteral("%1-%2-%3 %4:%5:%6")
                   .arg(year, 4, 10, QLatin1Char('0'))
                   .arg(twoDigits(month), twoDigits(day), twoDigits(hour), twoDigits(minute), twoDigits(second));
    return true;
}

// Unlike NextLogExt, this returns every record, whatever its user ID holds, as Latin-1 text.
bool ZkUnit::NextLogStr(int, QString& id, int& verify, int& inOut, int& year, int& month, int& day, int& hour,
                        int& minute, int& second, int& workCode)
{
    const AttendanceRecord* r = nullptr;
    if (!nextRecord(&r))
        return false;
    const UnitTime t = decodeTime(r->time);
    id = QString::fromLatin1(r->userId);
    verify = r->verify;
    inOut = r->inOut;
    year = t.year;
    month = t.month;
    day = t.day;
    hour = t.hour;
    minute = t.minute;
    second = t.second;
    workCode = int(r->workCode);
    return true;
}

// Erasing is the one step that loses data on the unit, so it runs only
// after a read of this session that was complete, was handed over whole,
// and still matches the unit's record count. A session that read nothing
// has nothing it could vouch for: it erases nothing either.
void ZkUnit::EraseLog(int)
{
    const QString operation = QStringLiteral("EraseLog");
    if (!connected(operation))
        return;
    // A failed read is reported as a Size error, a missing read as a general failure. Both leave
    // the log untouched.
    if (m_logRead == LogRead::Failed) {
        refuseErase(error::Size, QStringLiteral("the log read of this session failed"));
        return;
    }
    if (m_logRead == LogRead::None) {
        refuseErase(error::Failed, QStringLiteral("this session has not read the log"));
        return;
    }
    if (!m_logHandedOver || m_logHeldBack) {
        // The count shown is the number of records fetched, minus one when a record is marked as
        // held back.
        refuseErase(error::Failed, QStringLiteral("%1 of %2 records were handed over")
                                       .arg(m_recordCursor - (m_logHeldBack ? 1 : 0))
                                       .arg(m_records.size()));
        return;
    }
    const auto sizes = freeSizes(operation);
    if (!sizes)
        return;
    // Units that do not count their records announce 0 both times.
    if (sizes->records != m_announcedCount) {
        refuseErase(error::Size,
                    QStringLiteral("the unit holds %1 records, %2 were read").arg(sizes->records).arg(m_logCount));
        return;
    }
    // Only when both the clear and the refresh succeed are the cache and state reset to None. A
    // second EraseLog then needs a fresh read.
    if (simpleCommand(operation, cmd::ClearAttLog) && simpleCommand(operation, cmd::RefreshData)) {
        m_records.clear();
        m_recordCursor = 0;
        m_logRead = LogRead::None;
    }
}

// Writes the refusal to messageLine and records it through fail(), with "; nothing erased" added
// to the cause.
void ZkUnit::refuseErase(int number, const QString& why)
{
    const QString line = QStringLiteral("The attendance log of unit %1 was not erased: %2.").arg(m_address, why);
    if (messageLine)
        messageLine(line);
    fail(QStringLiteral("EraseLog"), number, why + QStringLiteral("; nothing erased"));
}

// Older firmware sends the whole log in answer to one request; a datagram
// lost on the way means asking again, as for a chunk.
Outcome<QByteArray> ZkUnit::readLogDirectly()
{
    // If chunkTries is zero or less, the loop never runs and this default failure is returned.
    UnitFailure last;
    for (int attempt = 0; attempt < m_settings.session.chunkTries; ++attempt) {
        if (attempt > 0 && debugLine)
            debugLine(QStringLiteral("LoadLogBuffer: direct log read incomplete (%1); asking again").arg(last.cause));
        if (attempt > 0 && m_session.linkLost()) {
            // Reopening runs the session's afterReopen hook, so a unit that was disabled is
            // disabled again before the retry.
            if (auto failure = m_session.reopen()) // a time-out over TCP: asked again on a new session
                return *failure;
        }
        auto direct = m_session.request(cmd::AttLogRead, {}, m_settings.session.prepareTimeoutMs);
        if (auto* f = std::get_if<UnitFailure>(&direct)) {
            // A lost link that was not a time-out ends the attempts. Time-outs, and failures that
            // leave the link up, are tried again.
            if (m_session.linkLost() && f->kind != FailureKind::Timeout)
                return *f;
            last = *f;
            continue;
        }
        const Reply& r = std::get<Reply>(direct);
        // An answer that is not a delivery is final and is not retried.
        if (!r.delivered())
            return UnitFailure{error::Failed,
                               QStringLiteral("direct log read answered %1").arg(replyCodeName(r.packet.command))};
        // A negative announced size skips the check. A positive size that disagrees with the
        // received bytes counts as a lost datagram and is asked for again.
        if (r.announced >= 0 && r.announced != r.data.size()) {
            last = {error::ReadWrite, QStringLiteral("%1 log bytes announced, %2 received").arg(r.announced).arg(r.data.size())};
            continue;
        }
        return r.data;
    }
    return last;
}

// Asks the unit for fresh free sizes rather than reusing a caller's. The directory and cursor
// change only when every step succeeds.
std::optional<UnitFailure> ZkUnit::loadDirectory()
{
    const QString operation = QStringLiteral("LoadUserIds");
    auto reply = m_session.command(cmd::GetFreeSizes);
    if (auto* f = std::get_if<UnitFailure>(&reply))
        return *f;
    const auto sizes = decodeFreeSizes(std::get<Reply>(reply).packet.data);
    if (!sizes)
        return UnitFailure{error::Size, QStringLiteral("free-sizes block cut short")};
    bool refused = false;
    auto buffer = m_session.readBuffer(cmd::UserTemplateRead, 5, &refused);
    if (auto* f = std::get_if<UnitFailure>(&buffer))
        return *f;
    auto users = decodeUserBuffer(std::get<QByteArray>(buffer), sizes->users);
    if (!users)
        return UnitFailure{error::Size, users.error()};
    // The layout is learned only from a non-empty directory. Otherwise m_userLayout keeps its
    // value, and writeUser falls back to trying both layouts.
    if (!users->users.isEmpty())
        m_userLayout = users->layout;
    m_directory = users->users;
    m_userCursor = 0;
    return std::nullopt;
}

// Loads the directory at most once per session: a loaded directory, even an empty one, is reused.
bool ZkUnit::ensureDirectory(const QString& operation)
{
    if (m_directory)
        return true;
    if (!connected(operation))
        return false;
    if (auto failure = loadDirectory())
        return fail(operation, *failure);
    return true;
}

// Linear search on the exact byte sequence; returns null when no directory is loaded.
const UserEntry* ZkUnit::userById(const QByteArray& userId) const
{
    if (!m_directory)
        return nullptr;
    for (const UserEntry& u : *m_directory)
        if (u.userId == userId)
            return &u;
    return nullptr;
}

// Falls back to the uid written in decimal: for example, uid 17 with no entry gives "17".
QByteArray ZkUnit::userIdOfUid(quint16 uid) const
{
    if (m_directory)
        for (const UserEntry& u : *m_directory)
            if (u.uid == uid)
                return u.userId;
    return QByteArray::number(uid);
}

bool ZkUnit::LoadUserIds(int)
{
    const QString operation = QStringLiteral("LoadUserIds");
    if (!connected(operation))
        return false;
    // Dropping the cached directory first forces a reload. After a failed load no directory is
    // cached.
    m_directory.reset();
    if (auto failure = loadDirectory())
        return fail(operation, *failure);
    return succeed();
}

bool ZkUnit::LoadTemplates(int)
{
    const QString operation = QStringLiteral("LoadTemplates");
    if (!connected(operation))
        return false;
    const auto sizes = freeSizes(operation);
    if (!sizes)
        return false;
    bool refused = false;
    auto buffer = m_session.readBuffer(7, 2, &refused);
    if (auto* f = std::get_if<UnitFailure>(&buffer))
        return fail(operation, *f);
    auto templates = decodeTemplateBuffer(std::get<QByteArray>(buffer));
    if (!templates)
        return fail(operation, error::Size, templates.error());
    // A unit that reports 0 templates is not checked. Otherwise the decoded count must equal the
    // announced count, or nothing is cached.
    if (sizes->templates != 0 && quint32(templates->size()) != sizes->templates)
        return fail(operation, error::Size,
                    QStringLiteral("%1 templates announced, %2 read").arg(sizes->templates).arg(templates->size()));
    // The cache is keyed by uid and finger number. readTemplateBytes answers from it instead of
    // asking the unit.
    m_templates.emplace();
    for (const TemplateEntry& t : std::as_const(*templates))
        m_templates->insert({t.uid, t.finger}, t);
    return succeed();
}

// Returns false when no directory is loaded or the cursor has reached its end.
bool ZkUnit::nextUser(const UserEntry** user)
{
    if (!m_directory || m_userCursor >= m_directory->size())
        return false;
    *user = &(*m_directory)[m_userCursor++];
    return true;
}

// Users with non-integer IDs are skipped, and each one records a Parameter failure. That failure
// stays in m_error even when a later user is then returned.
bool ZkUnit::NextUser(int, int& id, QString& name, QString& password, int& privilege, bool& enabled)
{
    const UserEntry* u = nullptr;
    while (nextUser(&u)) {
        const auto number = integerId(u->userId);
        if (!number) {
            fail(QStringLiteral("NextUser"), error::Parameter,
                 QStringLiteral("user \"%1\" has no integer ID; passed over").arg(QString::fromLatin1(u->userId)));
            continue;
        }
        id = *number;
        name = QString::fromLatin1(u->name);
        password = QString::fromLatin1(u->password);
        privilege = privilegeOf(u->permission);
        enabled = enabledOf(u->permission);
        return true;
    }
    return false;
}

// Returns every user in directory order, with its ID as Latin-1 text.
bool ZkUnit::NextUserStr(int, QString& id, QString& name, QString& password, int& privilege, bool& enabled)
{
    const UserEntry* u = nullptr;
    if (!nextUser(&u))
        return false;
    id = QString::fromLatin1(u->userId);
    name = QString::fromLatin1(u->name);
    password = QString::fromLatin1(u->password);
    privilege = privilegeOf(u->permission);
    enabled = enabledOf(u->permission);
    return true;
}

bool ZkUnit::readTemplateBytes(const QString& operation, const QByteArray& userId, int finger, QByteArray& bytes)
{
    if (finger < 0 || finger > 9)
        return fail(operation, error::Parameter, QStringLiteral("finger %1 is outside 0-9").arg(finger));
    if (!connected(operation) || !ensureDirectory(operation))
        return false;
    const UserEntry* user = userById(userId);
    if (!user)
        return fail(operation, error::NotFound, QStringLiteral("user \"%1\" is not on the unit").arg(QString::fromLatin1(userId)));
    // Once LoadTemplates has filled the cache, a finger missing from it is reported as not found
    // without asking the unit.
    if (m_templates) {
        const auto it = m_templates->constFind({user->uid, quint8(finger)});
        if (it == m_templates->cend())
            return fail(operation, error::NotFound,
                        QStringLiteral("user \"%1\" has no template for finger %2").arg(QString::fromLatin1(userId)).arg(finger));
        bytes = it->bytes;
        return succeed();
    }
    // The request carries the 16-bit uid followed by one finger byte.
    QByteArray ask = u16Bytes(user->uid);
    ask.append(char(finger));
    auto reply = m_session.request(cmd::UserTemplateRead, ask);
    if (auto* f = std::get_if<UnitFailure>(&reply))
        return fail(operation, *f);
    const Reply& r = std::get<Reply>(reply);
    if (r.packet.command == ack::Error)
        return fail(operation, error::NotFound,
                    QStringLiteral("user \"%1\" has no template for finger %2").arg(QString::fromLatin1(userId)).arg(finger));
    if (!r.delivered())
        return fail(operation, error::Failed, QStringLiteral("template read answered %1").arg(replyCodeName(r.packet.command)));
    // The announced size must equal the received bytes exactly; here a negative announcement also
    // fails.
    if (r.announced != r.data.size())
        return fail(operation, error::ReadWrite,
                    QStringLiteral("%1 template bytes announced, %2 received").arg(r.announced).arg(r.data.size()));
    bytes = r.data;
    return succeed();
}

// `length` comes in as the room the caller has (0: any) and goes out as
// the template's size.
bool ZkUnit::ReadTemplate(int, int id, int finger, QByteArray& bytes, int& length)
{
    QByteArray read;
    if (!readTemplateBytes(QStringLiteral("ReadTemplate"), QByteArray::number(id), finger, read))
        return false;
    // For example, a room of 500 and a 600-byte template gives a Length failure, and bytes and
    // length are left unchanged.
    if (length > 0 && read.size() > length)
        return fail(QStringLiteral("ReadTemplate"), error::Length,
                    QStringLiteral("a template of %1 bytes does not fit in %2").arg(read.size()).arg(length));
    bytes = read;
    length = int(bytes.size());
    return true;
}

// The incoming length is ignored. On return it holds the character count of the text, twice the
// byte count: a 3-byte template gives 6.
bool ZkUnit::ReadTemplateStr(int, const QString& id, int finger, QString& text, int& length)
{
    QByteArray bytes;
    if (!readTemplateBytes(QStringLiteral("ReadTemplateStr"), id.trimmed().toLatin1(), finger, bytes))
        return false;
    text = QString::fromLatin1(bytes.toHex().toUpper());
    length = int(text.size());
    return true;
}

bool ZkUnit::writeUser(const QString& operation, const QByteArray& userId, const QString& name, const QString& password,
                       int privilege, bool enabled)
{
    const std::optional<quint32> card = m_card;
    // The card is used up even when the checks below reject the write.
    m_card.reset(); // a card number serves one write
    if (!validId(userId))
        return fail(operation, error::Parameter, QStringLiteral("ID \"%1\" cannot be written").arg(QString::fromLatin1(userId)));
    if (privilege < 0 || privilege > 3)
        return fail(operation, error::Parameter, QStringLiteral("privilege %1 is outside 0-3").arg(privilege));
    const QByteArray pin = password.toLatin1();
    if (pin.size() > 8)
        return fail(operation, error::Parameter, QStringLiteral("a password has at most 8 characters"));
    if (!connected(operation) || !ensureDirectory(operation))
        return false;
    const UserEntry* existing = userById(userId);
    UserEntry entry;
    if (existing) {
        entry.uid = existing->uid;
    } else {
        // A new user gets one more than the highest uid in use: existing uids 1, 2 and 5 give 6,
        // and an empty directory gives 1.
        quint16 highest = 0;
        for (const UserEntry& u : std::as_const(*m_directory))
            highest = std::max(highest, u.uid);
        if (highest == 0xFFFF)
            return fail(operation, error::Space, QStringLiteral("every user number of the unit is taken"));
        entry.uid = quint16(highest + 1);
    }
    entry.permission = permissionFor(privilege, enabled);
    entry.password = pin;
    // The name is cut to its first 23 Latin-1 bytes. The group is always written as 1.
    entry.name = name.toLatin1().left(23);
    entry.card = card.value_or(0);
    entry.group = 1;
    entry.userId = userId;
    // A known layout is tried alone. An unknown layout tries Entry72 first, then Entry28.
    QList<UserLayout> layouts{m_userLayout.value_or(UserLayout::Entry72)};
    if (!m_userLayout)
        layouts.append(UserLayout::Entry28); // an empty old unit shows its layout only by refusing the other
    UnitFailure last{error::Failed, {}};
    for (UserLayout layout : std::as_const(layouts)) {
        bool numeric = false;
        userId.toUInt(&numeric);
        // Entry28 takes only IDs that parse as unsigned numbers and passwords of at most 5
        // characters. Otherwise that layout is skipped with a Parameter failure.
        if (layout == UserLayout::Entry28 && (!numeric || pin.size() > 5)) {
            last = {error::Parameter, QStringLiteral("the unit's user entries hold numeric IDs and 5-character passwords")};
            continue;
        }
        auto reply = m_session.request(cmd::UserWrite, encodeUser(entry, layout));
        // A transport failure ends the write at once; the other layout is not tried.
        if (auto* f = std::get_if<UnitFailure>(&reply))
            return fail(operation, *f);
        const Reply& r = std::get<Reply>(reply);
        // On acceptance the layout is remembered and the cached directory is updated in place, or
        // the new entry is appended, so later lookups see the user.
        if (r.ok()) {
            m_userLayout = layout;
            const auto same = std::find_if(m_directory->begin(), m_directory->end(),
                                           [&](const UserEntry& u) { return u.uid == entry.uid; });
            if (same != m_directory->end())
                *same = entry;
            else
                m_directory->append(entry);
            return succeed();
        }
        last = {error::Failed, QStringLiteral("user write answered %1").arg(replyCodeName(r.packet.command))};
    }
    // A unit that refuses a new user while it is full has no space for it.
    if (!existing && last.number == error::Failed) {
        // If the free sizes cannot be read, the generic refusal stands. A capacity of 0 is treated
        // as unknown.
        auto reply = m_session.command(cmd::GetFreeSizes);
        if (auto* r = std::get_if<Reply>(&reply)) {
            const auto sizes = decodeFreeSizes(r->packet.data);
            if (sizes && sizes->userCapacity > 0 && sizes->users >= sizes->userCapacity)
                last = {error::Space, QStringLiteral("the unit holds %1 of %2 users").arg(sizes->users).arg(sizes->userCapacity)};
        }
    }
    return fail(operation, last);
}

bool ZkUnit::WriteUser(int, int id, const QString& name, const QString& password, int privilege, bool enabled)
{
    // Negative IDs are refused; others become their decimal text.
    if (id < 0)
        return fail(QStringLiteral("WriteUser"), error::Parameter, QStringLiteral("ID %1 is negative").arg(id));
    return writeUser(QStringLiteral("WriteUser"), QByteArray::number(id), name, password, privilege, enabled);
}

bool ZkUnit::WriteUserStr(int, const QString& id, const QString& name, const QString& password, int privilege,
                          bool enabled)
{
    return writeUser(QStringLiteral("WriteUserStr"), id.trimmed().toLatin1(), name, password, privilege, enabled);
}

bool ZkUnit::writeTemplate(const QString& operation, const QByteArray& userId, int finger, int flag,
                           const QByteArray& bytes)
{
    if (finger < 0 || finger > 9)
        return fail(operation, error::Parameter, QStringLiteral("finger %1 is outside 0-9").arg(finger));
    if (bytes.isEmpty() || bytes.size() > MaxTemplateBytes)
        return fail(operation, error::Length, QStringLiteral("a template of %1 bytes cannot be sent").arg(bytes.size()));
    if (!connected(operation) || !ensureDirectory(operation))
        return false;
    const UserEntry* user = userById(userId);
    if (!user)
        return fail(operation, error::NotFound, QStringLiteral("user \"%1\" is not on the unit").arg(QString::fromLatin1(userId)));
    const quint16 uid = user->uid;
    // The bytes are first uploaded to the unit's buffer. The checksum answer is ignored unless
    // asking for it lost the link.
    std::optional<UnitFailure> failure = m_session.writeBuffer(bytes);
    if (!failure) {
        auto sum = m_session.command(cmd::ChecksumBuffer); // its algorithm is not documented: the answer is not checked
        if (auto* f = std::get_if<UnitFailure>(&sum); f && m_session.linkLost())
            failure = *f;
    }
    if (!failure) {
        // The write names the uid, the finger, the flag and the 16-bit template size.
        QByteArray write = u16Bytes(uid);
        write.append(char(finger));
        write.append(char(flag));
        write.append(u16Bytes(quint16(bytes.size())));
        auto reply = m_session.command(cmd::TemplateWrite, write);
        if (auto* f = std::get_if<UnitFailure>(&reply))
            failure = *f;
    }
    // FreeData is sent whenever the link is still up, whether or not the write failed, and its
    // outcome is ignored.
    if (m_session.isOpen() && !m_session.linkLost())
        (void)m_session.request(cmd::FreeData);
    if (failure)
        return fail(operation, *failure);
    // The cache is updated only if LoadTemplates filled it; otherwise it stays unloaded.
    if (m_templates)
        m_templates->insert({uid, quint8(finger)}, {uid, quint8(finger), quint8(flag), bytes});
    return succeed();
}

bool ZkUnit::WriteTemplate(int, int id, int finger, const QByteArray& bytes)
{
    // Always writes with flag 1.
    return writeTemplate(QStringLiteral("WriteTemplate"), QByteArray::number(id), finger, 1, bytes);
}

bool ZkUnit::WriteTemplateStr(int, const QString& id, int finger, int flag, const QString& text)
{
    const QString operation = QStringLiteral("WriteTemplateStr");
    const QString hex = text.trimmed();
    // Requires whole pairs of hex digits: "ABC" and an empty text are both refused as Length
    // failures.
    static const QRegularExpression hexDigits(QStringLiteral("^([0-9A-Fa-f]{2})+$"));
    if (!hexDigits.match(hex).hasMatch())
        return fail(operation, error::Length, QStringLiteral("template text is not hexadecimal"));
    return writeTemplate(operation, id.trimmed().toLatin1(), finger, flag, QByteArray::fromHex(hex.toLatin1()));
}

void ZkUnit::eraseTemplate(const QString& operation, const QByteArray& userId, int finger)
{
    if (finger < 0 || finger > 9) {
        fail(operation, error::Parameter, QStringLiteral("finger %1 is outside 0-9").arg(finger));
        return;
    }
    if (!connected(operation) || !ensureDirectory(operation))
        return;
    const UserEntry* user = userById(userId);
    if (!user) {
        fail(operation, error::NotFound, QStringLiteral("user \"%1\" is not on the unit; nothing sent").arg(QString::fromLatin1(userId)));
        return;
    }
    // The user ID goes into a zero-filled 24-byte field, followed by the finger byte.
    QByteArray byId(24, '\0');
    std::copy(userId.begin(), userId.end(), byId.begin());
    byId.append(char(finger));
    auto reply = m_session.request(cmd::DeleteFingerTemplate, byId);
    // A unit that does not know deletion by ID gets a second request naming the uid and finger.
    if (auto* r = std::get_if<Reply>(&reply); r && r->packet.command == ack::Unknown) {
        QByteArray byUid = u16Bytes(user->uid);
        byUid.append(char(finger));
        reply = m_session.request(cmd::DeleteUserTemplate, byUid);
    }
    if (auto* f = std::get_if<UnitFailure>(&reply)) {
        fail(operation, *f);
        return;
    }
    const quint16 code = std::get<Reply>(reply).packet.command;
    // The cached entry is removed whatever the unit answered.
    if (m_templates)
        m_templates->remove({user->uid, quint8(finger)});
    if (code == ack::Error)
        fail(operation, error::NotFound, QStringLiteral("no template for finger %1 of \"%2\"").arg(finger).arg(QString::fromLatin1(userId)));
    else if (code != ack::Ok)
        fail(operation, error::Failed, QStringLiteral("template delete answered %1").arg(replyCodeName(code)));
    else
        succeed();
    // The delete's outcome is restored after a successful refresh. A failed refresh replaces it
    // with its own failure.
    const int error = m_error;
    if (simpleCommand(operation, cmd::RefreshData))
        m_error = error;
}

void ZkUnit::EraseTemplate(int, int id, int finger)
{
    eraseTemplate(QStringLiteral("EraseTemplate"), QByteArray::number(id), finger);
}

void ZkUnit::eraseEnrolment(const QString& operation, const QByteArray& userId, int backup)
{
    // Any value other than 12 is passed to eraseTemplate as a finger number, which checks the 0-9
    // range.
    if (backup != 12) {
        eraseTemplate(operation, userId, backup);
        return;
    }
    if (!connected(operation) || !ensureDirectory(operation))
        return;
    const UserEntry* user = userById(userId);
    if (!user) {
        fail(operation, error::NotFound, QStringLiteral("user \"%1\" is not on the unit; nothing sent").arg(QString::fromLatin1(userId)));
        return;
    }
    const quint16 uid = user->uid;
    if (!simpleCommand(operation, cmd::DeleteUser, u16Bytes(uid)))
        return;
    // A user erased while the caller walks the directory: the walk goes on
    // with the user after it, none is passed over.
    const qsizetype at = user - m_directory->constData();
    if (at < m_userCursor)
        --m_userCursor;
    m_directory->removeIf([uid](const UserEntry& u) { return u.uid == uid; });
    // Every cached template of that uid goes with the user.
    if (m_templates)
        m_templates->removeIf([uid](auto it) { return it.key().first == uid; });
    // The refresh's outcome replaces the delete's in m_error.
    simpleCommand(operation, cmd::RefreshData);
}

void ZkUnit::EraseEnrolment(int, int id, int, int backup)
{
    eraseEnrolment(QStringLiteral("EraseEnrolment"), QByteArray::number(id), backup);
}

void ZkUnit::EraseEnrolmentStr(int, const QString& id, int backup)
{
    eraseEnrolment(QStringLiteral("EraseEnrolmentStr"), id.trimmed().toLatin1(), backup);
}

void ZkUnit::CardNumber(int index, qint64 card)
{
    // Only index 0 is accepted, with a card from 0 to 4294967295. Any rejected value also clears a
    // pending card, so the next user write carries no card.
    if (index != 0 || card < 0 || card > qint64(std::numeric_limits<quint32>::max())) {
        m_card.reset();
        fail(QStringLiteral("CardNumber"), error::Parameter,
             QStringLiteral("card number %1 (index %2) does not fit a unit").arg(card).arg(index));
        return;
    }
    m_card = quint32(card);
}

void ZkUnit::SetCardText(const QString& card)
{
    bool ok = false;
    const qulonglong value = card.trimmed().toULongLong(&ok);
    // The trimmed text must parse as an unsigned decimal no larger than 4294967295. Anything else
    // clears the pending card.
    if (!ok || value > std::numeric_limits<quint32>::max()) {
        m_card.reset();
        fail(QStringLiteral("SetCardText"), error::Parameter, QStringLiteral("card number \"%1\" does not fit a unit").arg(card));
        return;
    }
    m_card = quint32(value);
}

void ZkUnit::EraseDataKind(int, int kind)
{
    const QString operation = QStringLiteral("EraseDataKind");
    // Only kind 2 is accepted; it is sent to the unit as a single byte.
    if (kind != 2) {
        fail(operation, error::Parameter, QStringLiteral("data kind %1 is not erased by this system").arg(kind));
        return;
    }
    if (simpleCommand(operation, cmd::ClearData, QByteArray(1, char(kind)))) {
        // The template cache is emptied only after the unit accepts the erase.
        if (m_templates)
            m_templates->clear();
        simpleCommand(operation, cmd::RefreshData);
    }
}

void ZkUnit::PowerOnAll()
{
    // Sends nothing to any unit; only the debug line is written.
    if (debugLine)
        debugLine(QStringLiteral("PowerOnAll: the units have no documented wake-up command; nothing was sent"));
}

} // namespace pendrel::zk
