#include "AnvizImport.h"

#include "AnvizReplies.h"
#include "app/Clock.h"
#include "app/Error.h"
#include "app/FileDescriptor.h"
#include "app/MessageLog.h"
#include "app/SitePaths.h"
#include "app/TextFiles.h"
#include "db/AnvizUnitRepository.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace pendrel::anviz {

namespace {

const QString PartSuffix = QStringLiteral(".part");
const QString CopySuffix = QStringLiteral(".txt");

void syncFolder(const QString& folder)
{
    FileDescriptor fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY));
    if (fd.get() < 0 || ::fsync(fd.get()) != 0)
        throw Error(QStringLiteral("Cannot flush the folder %1 to disk").arg(folder));
}

// The complete lines of a copy: a piece after the last line end (a copy
// stopped while the reply came in) is not a line.
QStringList copyLines(const QString& path)
{
    QString text = readLatin1File(path).value_or(QString());
    const qsizetype end = std::max(text.lastIndexOf(u'\n'), text.lastIndexOf(u'\r'));
    text.truncate(end + 1);
    QStringList lines;
    for (const QString& line : text.split(QRegularExpression(QStringLiteral("[\r\n]")), Qt::SkipEmptyParts))
        lines << line;
    return lines;
}

// Another run that is still writing a copy holds a lock on it.
// A record as the unit keeps it: one person on one unit at one second.
QString recordKey(const AttendanceRecord& record)
{
    return record.id + u',' + record.yymmdd + u',' + record.hhmmss;
}

bool lockedByAnotherRun(const QString& path)
{
    FileDescriptor fd(::open(QFile::encodeName(path).constData(), O_RDONLY));
    return fd.get() >= 0 && ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0;
}

} // namespace

// A copy of one unit's reply: its pending file and its name in the dated
// folder ("<ddmmyyyy>/<unit>_<hhnnss>"), which is also its booking mark.
struct AnvizImport::Copy {
    int unit = 0;
    QString day;      // ddmmyyyy
    QString stem;     // <unit>_<hhnnss>[_n]
    QString pending;  // the pending file
    QStringList lines;

    QString name() const { return day + u'/' + stem; }

    // "<ddmmyyyy>_<unit>_<hhnnss>[_n].txt" back to its parts.
    static std::optional<Copy> fromPendingFile(const QString& path)
    {
        const QString base = QFileInfo(path).completeBaseName();
        const qsizetype cut = base.indexOf(u'_');
        if (cut != 8)
            return std::nullopt;
        Copy copy;
        copy.day = base.left(cut);
        copy.stem = base.mid(cut + 1);
        bool ok = false;
        copy.unit = copy.stem.section(u'_', 0, 0).toInt(&ok);
        if (!ok)
            return std::nullopt;
        copy.pending = path;
        return copy;
    }
};

// Pending copies ("<ddmmyyyy>_<unit>_<hhnnss>[_n].txt") by the moment they
// were made, so that the queue gets earlier records first across days.
QStringList inTheOrderMade(QStringList names)
{
    const auto key = [](const QString& name) {
        const QStringList parts = QFileInfo(name).completeBaseName().split(u'_');
        return parts.value(0).mid(4, 4) + parts.value(0).mid(2, 2) + parts.value(0).left(2) + u'_'
               + parts.value(2) + u'_' + parts.value(3).rightJustified(4, u'0') + u'_' + parts.value(1);
    };
    std::sort(names.begin(), names.end(), [&key](const QString& a, const QString& b) { return key(a) < key(b); });
    return names;
}

SecurityFlags FlagsFromSecurity(const QString& aSecurity)
{
    const QString text = aSecurity.trimmed().toUpper();
    if (text.isEmpty() || text == QLatin1String("NO ACCESS"))
        return {};
    return {text.contains(QLatin1String("ACCESS")), text.contains(QLatin1String("TIME"))};
}

QString ClockingLogEnding(SecurityFlags flags)
{
    if (flags.time && flags.access)
        return QStringLiteral(". Time record and Access Granted.");
    if (flags.time)
        return QStringLiteral(". Time record.");
    if (flags.access)
        return QStringLiteral(". Access Grant.");
    return QStringLiteral(". Finger recorded.");
}

QList<ListModel::Column> AttendanceGridColumns()
{
    return {{QStringLiteral("ID Num"), 60}, {QStringLiteral("Date Time"), 130}, {QStringLiteral("Unit"), 60},
            {QStringLiteral("Access"), 50}, {QStringLiteral("Time"), 50}, {QStringLiteral("Emp Num"), 80},
            {QString(), 0}};
}

QStringList AttendanceGridRow(const AnvizClocking& c)
{
    const auto yesNo = [](bool value) { return value ? QStringLiteral("YES") : QStringLiteral("NO"); };
    return {c.id, c.dateTime, QString::number(c.unit), yesNo(c.flags.access), yesNo(c.flags.time), c.staffNo, c.sortKey};
}

AnvizImport::AnvizImport(db::DataModules& modules, const SitePaths& paths, const Clock& clock, EventPump& pump,
                         MessageLog& messages, LinkTimings timings, quint16 port)
    : m_modules(modules),
      m_paths(paths),
      m_clock(clock),
      m_pump(pump),
      m_messages(messages),
      m_timings(timings),
      m_port(port),
      m_repository(std::make_unique<db::AnvizUnitRepository>(modules)),
      m_attendance(AttendanceGridColumns())
{
}

AnvizImport::~AnvizImport() = default;

void AnvizImport::setRepository(std::unique_ptr<db::AnvizUnitRepository> repository)
{
    m_repository = std::move(repository);
}

QString AnvizImport::pendingFolder() const
{
    return m_paths.timeDataFolder() + QStringLiteral("anviz-pending/");
}

AnvizImportReport AnvizImport::ImportAnvizTimes(const QList<db::AnvizUnitRow>& units, std::optional<int> onlyUnit)
{
    AnvizImportReport report;
    m_attendance.clear();
    QList<db::AnvizUnitRow> importing;
    for (const db::AnvizUnitRow& unit : units) {
        if (!unit.address.isEmpty() && unit.inUse() && (!onlyUnit || unit.clockId == *onlyUnit))
            importing << unit;
    }
    // Every clock cycle comes here: a site without units or copies costs nothing.
    const QDir pending(pendingFolder());
    if (importing.isEmpty() && (!pending.exists() || pending.isEmpty(QDir::Files)))
        return report;
    m_repository->beginImport();
    bookPendingCopies(report);
    for (const db::AnvizUnitRow& unit : std::as_const(importing)) {
        if (stopRequested && stopRequested())
            break;
        importUnit(unit, report);
    }
    return report;
}

void AnvizImport::bookPendingCopies(AnvizImportReport& report)
{
    const QDir folder(pendingFolder());
    if (!folder.exists())
        return;
    // A copy whose run stopped while the reply came in: the unit has handed
    // over what it holds, so its complete lines are booked like any copy.
    for (const QString& name : folder.entryList({QStringLiteral("*") + CopySuffix + PartSuffix}, QDir::Files, QDir::Name)) {
        const QString part = folder.filePath(name);
        if (lockedByAnotherRun(part))
            continue;
        if (ParseAttendance(copyLines(part)).isEmpty())
            QFile::remove(part);
        else
            QFile::rename(part, part.chopped(PartSuffix.size()));
    }
    for (const QString& name : inTheOrderMade(folder.entryList({QStringLiteral("*") + CopySuffix}, QDir::Files))) {
        std::optional<Copy> copy = Copy::fromPendingFile(folder.filePath(name));
        if (!copy) {
            m_messages.LogMessage(QStringLiteral("%1 is not named as a unit's copy (<ddmmyyyy>_<unit>_<hhnnss>.txt): "
                                                 "it is left where it is and not booked")
                                      .arg(folder.filePath(name)));
            continue;
        }
        try {
            if (m_repository->bookedCopy(copy->unit) == copy->name()) {
                QFile::remove(copy->pending);
                continue;
            }
        } catch (const Error& error) {
            m_messages.LogMessage(QStringLiteral("Unit %1: the copy %2 waits for the next run: %3")
                                      .arg(copy->unit).arg(copy->name(), error.message()));
            ++report.unitsFailed;
            continue;
        }
        copy->lines = copyLines(copy->pending);
        if (bookCopy(*copy, report) == Booking::Written)
            ++report.copiesRecovered;
    }
}

void AnvizImport::importUnit(const db::AnvizUnitRow& unit, AnvizImportReport& report)
{
    UnitLink link(m_pump, m_messages, m_timings, m_port);
    link.stopRequested = stopRequested;
    if (!link.OpenUnitLink(unit.address)) {
        ++report.unitsFailed;
        return;
    }
    // The unit hands each record over once: the reply goes to disk as it
    // arrives, and no record is asked for that could not be kept.
    Copy copy = newCopy(unit.clockId);
    QFile part(copy.pending + PartSuffix);
    if (!part.open(QIODevice::WriteOnly | QIODevice::Truncate) || ::flock(part.handle(), LOCK_EX) != 0) {
        m_messages.LogMessage(QStringLiteral("Unit %1: its records were not read: cannot write %2: %3")
                                  .arg(unit.clockId).arg(part.fileName(), part.errorString()));
        ++report.unitsFailed;
        return;
    }
    bool kept = true;
    link.received = [&part, &kept](const QByteArray& bytes) {
        kept = kept && part.write(bytes) == bytes.size() && part.flush();
    };
    const ExchangeResult result = link.Exchange(NewAttendance());
    link.received = nullptr;
    link.CloseUnitLink();
    if (result == ExchangeResult::Successful)
        ++report.unitsRead;
    else {
        m_messages.LogMessage(FailureLine(Failure::Import, ResultText(result), unit.address));
        ++report.unitsFailed;
    }
    // Records that came before a failure were handed over all the same.
    copy.lines = link.receiveLines();
    if (ParseAttendance(copy.lines).isEmpty()) {
        part.remove();
        return;
    }
    try {
        if (!kept || ::fsync(part.handle()) != 0)
            throw Error(QStringLiteral("Cannot write %1: %2").arg(part.fileName(), part.errorString()));
        part.close();
        finishCopy(copy);
    } catch (const Error& error) {
        // The unit has handed these records over: booked from what arrived,
        // or, when that fails too, left in the partial copy for the next run.
        m_messages.LogMessage(QStringLiteral("Unit %1: its records could not be kept in a copy (%2); they are booked "
                                             "without one")
                                  .arg(unit.clockId).arg(error.message()));
        if (bookCopy(copy, report, false) == Booking::Failed)
            ++report.unitsFailed;
        else
            part.remove();
        return;
    }
    if (bookCopy(copy, report) == Booking::Failed && result == ExchangeResult::Successful)
        ++report.unitsFailed;
}

AnvizImport::Copy AnvizImport::newCopy(int unit)
{
    const DateTime now = m_clock.now();
    Copy copy;
    copy.unit = unit;
    copy.day = now.format(u"ddmmyyyy");
    const QString datedFolder = m_paths.timeDataDayFolder(now) + QStringLiteral("anviz/");
    ensureFolder(pendingFolder());
    const QString base = QString::number(unit) + u'_' + now.format(u"hhnnss");
    for (int n = 1;; ++n) {
        copy.stem = n == 1 ? base : base + u'_' + QString::number(n);
        copy.pending = pendingFolder() + copy.day + u'_' + copy.stem + CopySuffix;
        if (!QFileInfo::exists(datedFolder + copy.stem + CopySuffix) && !QFileInfo::exists(copy.pending)
            && !QFileInfo::exists(copy.pending + PartSuffix))
            return copy;
    }
}

QString AnvizImport::datedCopy(const Copy& copy) const
{
    return m_paths.timeDataFolder() + copy.day + QStringLiteral("/anviz/") + copy.stem + CopySuffix;
}

void AnvizImport::finishCopy(const Copy& copy)
{
    const QString part = copy.pending + PartSuffix;
    if (::rename(QFile::encodeName(part).constData(), QFile::encodeName(copy.pending).constData()) != 0)
        throw Error(QStringLiteral("Cannot rename %1 to %2").arg(part, copy.pending));
    syncFolder(pendingFolder());
    linkDatedCopy(copy);
}

void AnvizImport::linkDatedCopy(const Copy& copy)
{
    const QString dated = datedCopy(copy);
    if (QFileInfo::exists(dated))
        return;
    ensureFolder(QFileInfo(dated).absolutePath());
    if (::link(QFile::encodeName(copy.pending).constData(), QFile::encodeName(dated).constData()) != 0)
        throw Error(QStringLiteral("Cannot link %1 to %2").arg(copy.pending, dated));
    syncFolder(QFileInfo(dated).absolutePath());
}

QSet<QString> AnvizImport::recordsOfLastCopy(const Copy& copy)
{
    QSet<QString> keys;
    const std::optional<QString> last = m_repository->bookedCopy(copy.unit);
    if (!last || *last == copy.name())
        return keys;
    const QString dated = m_paths.timeDataFolder() + last->section(u'/', 0, 0) + QStringLiteral("/anviz/")
                          + last->section(u'/', 1) + CopySuffix;
    for (const AttendanceRecord& record : ParseAttendance(copyLines(dated)))
        keys.insert(recordKey(record));
    return keys;
}

QList<AnvizClocking> AnvizImport::clockingsOf(const Copy& copy, AnvizImportReport& report)
{
    QList<AnvizClocking> clockings;
    // A unit in real-time mode pushes the line of a record made during the
    // exchange, and still sends that record at the next kqnewdata: a record
    // of the unit's last booked copy (or earlier in this one) is the same
    // clocking, not a second one.
    QSet<QString> seen = recordsOfLastCopy(copy);
    for (const AttendanceRecord& record : ParseAttendance(copy.lines)) {
        if (record.at && seen.contains(recordKey(record))) {
            m_messages.LogMessage(QStringLiteral("Unit %1: a record it had sent before was not booked again: %2")
                                      .arg(copy.unit).arg(record.line));
            continue;
        }
        seen.insert(recordKey(record));
        if (!record.at) {
            m_messages.LogMessage(QStringLiteral("Unit %1: a record with an impossible date or time was skipped: %2")
                                      .arg(copy.unit).arg(record.line));
            ++report.skipped;
            continue;
        }
        AnvizClocking clocking;
        clocking.id = record.id;
        clocking.dateTime = record.dateText() + u' ' + record.timeText();
        clocking.unit = copy.unit;
        clocking.staffNo = m_repository->staffNoOfAnvizId(record.id);
        if (!clocking.staffNo.isEmpty())
            clocking.flags = FlagsFromSecurity(m_repository->securityOnUnit(clocking.staffNo, copy.unit));
        clocking.sortKey = record.sortKey();
        clocking.at = *record.at;
        clockings << clocking;
    }
    return clockings;
}

AnvizImport::Booking AnvizImport::bookCopy(const Copy& copy, AnvizImportReport& report, bool withDatedCopy)
{
    QList<AnvizClocking> clockings;
    try {
        // In time order: the clock import books the queue in its order, and
        // an OUT queued before its IN would leave the IN unpaired.
        clockings = clockingsOf(copy, report);
        std::stable_sort(clockings.begin(), clockings.end(),
                         [](const AnvizClocking& a, const AnvizClocking& b) { return a.at < b.at; });
        QList<db::ControllerLoginRow> rows;
        for (const AnvizClocking& clocking : std::as_const(clockings)) {
            db::ControllerLoginRow row;
            row.empNum = m_repository->empNumOfStaffNo(clocking.staffNo);
            row.controllerNum = clocking.unit;
            row.controllerTs = clocking.at;
            row.accessGranted = clocking.flags.access ? 1 : 0;
            row.timeUser = clocking.flags.time ? 1 : 0;
            row.controllerType = 1;
            row.pinNum = QStringLiteral("xxxx");
            row.readerSide = QStringLiteral("0");
            rows << row;
        }
        // The dated copy is the record of what the unit sent: made now when
        // a run stopped before it was.
        if (withDatedCopy)
            linkDatedCopy(copy);
        if (!m_repository->bookCopy(copy.unit, copy.name(), rows, m_clock.now())) {
            // Another run booked it since this one looked.
            QFile::remove(copy.pending);
            return Booking::AlreadyBooked;
        }
    } catch (const Error& error) {
        m_messages.LogMessage(QStringLiteral("Unit %1: the records of %2 were not booked and wait for the next run: %3")
                                  .arg(copy.unit).arg(copy.name(), error.message()));
        return Booking::Failed;
    }
    QFile::remove(copy.pending);
    for (const AnvizClocking& clocking : std::as_const(clockings))
        m_attendance.addRow(AttendanceGridRow(clocking));
    for (const AnvizClocking& clocking : std::as_const(clockings)) {
        m_messages.LogMessage(QStringLiteral("Clocking on Unit ") + QString::number(clocking.unit) + QStringLiteral(" for ")
                              + clocking.staffNo + QStringLiteral(" at ") + clocking.dateTime
                              + ClockingLogEnding(clocking.flags));
    }
    report.booked << clockings;
    return Booking::Written;
}

} // namespace pendrel::anviz
