/*
 * Reads the Honour files listed in Quintel.ini [HonourLocation]. Each is an INI file whose
 * sections clients append, and each section is booked through HonourWriter as a logon record or a
 * timed event. For each file, the text is read under a shared flock and every section with keys is
 * copied into two copy files. The section is then handled, and once it counts as handled it is
 * erased from the file under an exclusive lock. A section is identified by its path and name plus
 * a hash of its keys, so the writer can recognise the same section read again. beginFile and
 * endFile bracket each file even when an exception escapes.
 */
#include "HonourImport.h"

#include "ClockFileCopies.h"

#include "app/Clock.h"
#include "app/Error.h"
#include "app/EventPump.h"
#include "app/FileDescriptor.h"
#include "app/IniFile.h"
#include "app/SitePaths.h"

#include "app/TextFiles.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <exception>
#include <fcntl.h>
#include <limits>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pendrel::intake {

namespace {

// Returned by LookupLogonStaffNo when there is no single staff number; callers compare it ignoring
// case.
const QString NoStaffNo = QStringLiteral("%%error%%");
// The text LookupEmployeeDatabase gives when it finds no database for a staff number.
const QString InvalidDatabase = QStringLiteral("INVALID DATABASE");
const QString TemplatesHint = QStringLiteral("Please go to the Employee Templates Screen to correct this problem");
const QString ReadFailure = QStringLiteral(", unable to read from honour dat file");

QString noStaffNoText(const QString& logonName)
{
    return QStringLiteral("Logon: ") + logonName + QStringLiteral(" does not have a corresponding staffno");
}

QString noDatabaseText(const QString& staffNo)
{
    return QStringLiteral("Unable to find link database for employee number ") + staffNo;
}

// The section's keys copied into an INI copy of the Honour file.
void copySection(const QString& copyPath, const QString& section, const HonourEntries& entries)
{
    // A section without keys writes nothing to the copies.
    if (entries.isEmpty())
        return;
    IniFile(copyPath).update([&](IniDocument& copy) {
        for (const auto& [key, value] : entries)
            copy.setValue(section, key, value);
    });
}

// "hh:nn" of an event section, as a time of day.
DateTime eventTime(const QString& key, const QString& text)
{
    // Accepted only when the text parses and lies between 0 and 1 days inclusive; otherwise the
    // Error leaves the section in the file for the next cycle.
    const auto time = DateTime::parse(text);
    if (!time || time->days() < 0.0 || time->days() > 1.0)
        throw Error(QStringLiteral("The %1 \"%2\" of the Honour event is not a time hh:nn").arg(key, text));
    return *time;
}

// A section's name is not unique over time: a client names every event
// of a day "<logon> &-& <ddmmyyyy>0000". The position of a section is its
// name together with this key of its content, so a later section of the
// same name with other keys is a new item, and only the same section read
// again is recognised as booked.
qint64 contentKey(const HonourEntries& entries)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    // Keys are lowercased and values kept as they are, so sections differing only in key case get
    // the same key; entries are hashed in the order given, each as key=value and a newline.
    for (const auto& [key, value] : entries) {
        hash.addData(key.toLower().toUtf8());
        hash.addData(QByteArrayView("=", 1));
        hash.addData(value.toUtf8());
        hash.addData(QByteArrayView("\n", 1));
    }
    const QByteArray digest = hash.result();
    qint64 key = 0;
    // The first eight digest bytes are packed into 64 bits, first byte highest.
    for (int i = 0; i < 8; ++i)
        key = (key << 8) | static_cast<unsigned char>(digest[i]);
    // Masking off the sign bit keeps the key non-negative.
    return key & std::numeric_limits<qint64>::max();
}

// The whole file read through an open descriptor.
QByteArray readAll(int fd)
{
    QByteArray bytes;
    char buffer[65536];
    off_t offset = 0;
    while (true) {
        // pread reads at an explicit offset from 0, so the result does not depend on the
        // descriptor's current position, and a second readAll on the same descriptor reads from
        // the start again, as eraseBookedSection needs.
        const ssize_t got = ::pread(fd, buffer, sizeof buffer, offset);
        if (got < 0 && errno == EINTR)
            continue;
        // Any other read error gives an empty array, even if some bytes were already read.
        if (got < 0)
            return QByteArray();
        if (got == 0)
            return bytes;
        bytes.append(buffer, got);
        offset += got;
    }
}

bool sameState(const struct stat& a, const struct stat& b)
{
    // Same inode and device (the same file), the same size and the same modification time to the
    // nanosecond.
    return a.st_ino == b.st_ino && a.st_dev == b.st_dev && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

using Descriptor = FileDescriptor;

// lockFile counts the first try as attempt 1 and throws after the 501st fails, having slept 500
// times.
constexpr int LockAttempts = 501; // about 10 seconds of 20 ms waits
// Rounds of open, lock, check and read before eraseBookedSection gives up.
constexpr int ChangeAttempts = 100;

} // namespace

// Clients append sections to the Honour file while the import runs. A
// section is erased by a read, change and replace of the whole file, done
// under the file's advisory lock (flock, the lock the clients take to
// append); before the file is replaced it must still be what was read (the
// same file, size, time and bytes), otherwise it is read again. Only a
// section whose keys are still those that were booked is erased, so a
// section a client wrote meanwhile, even under the same name, stays.
// The Honour file as a client has left it: read under a shared lock, so a
// section being appended is read whole or not at all.
std::optional<QString> HonourImport::readLocked(const QString& path)
{
    // O_NOFOLLOW makes the open fail on a symbolic link.
    const Descriptor fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    // ReadHonourFile turns this nullopt into an Error.
    if (fd.get() < 0)
        return std::nullopt;
    lockFile(fd.get(), LOCK_SH, path);
    // Each byte becomes one character.
    return QString::fromLatin1(readAll(fd.get()));
}

void HonourImport::lockFile(int fd, int kind, const QString& path)
{
    int attempt = 1;
    // LOCK_NB keeps each try from blocking, so the wait between tries goes through the event
    // pump's sleep.
    while (::flock(fd, kind | LOCK_NB) != 0) {
        // Only a busy or interrupted lock is retried; any other error throws at once.
        if (errno != EWOULDBLOCK && errno != EINTR)
            throw Error(QStringLiteral("Cannot lock the Honour file %1").arg(path));
        if (++attempt > LockAttempts)
            throw Error(QStringLiteral("The Honour file %1 stayed locked by a client").arg(path));
        m_services.pump.sleep(20);
    }
}

void HonourImport::eraseBookedSection(const QString& path, const QString& section, const HonourEntries& booked)
{
    const QByteArray name = QFile::encodeName(path);
    for (int change = 0; change < ChangeAttempts; ++change) {
        // Each round opens the path again, because the file may have been replaced since the last
        // round.
        const Descriptor fd(::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        if (fd.get() < 0)
            throw Error(QStringLiteral("Cannot open the Honour file %1 to erase [%2]").arg(path, section));
        lockFile(fd.get(), LOCK_EX, path);
        struct stat before {};
        struct stat named {};
        if (::fstat(fd.get(), &before) != 0)
            throw Error(QStringLiteral("Cannot read the Honour file %1").arg(path));
        // Locked a file that was replaced meanwhile: lock the one in place.
        if (::stat(name.constData(), &named) != 0 || named.st_ino != before.st_ino || named.st_dev != before.st_dev)
            continue;
        const QByteArray bytes = readAll(fd.get());
        IniDocument document = IniDocument::fromText(QString::fromLatin1(bytes));
        if (!document.hasSection(section) || document.entries(section) != booked)
            return; // gone, or a client's section of the same name: nothing of ours to erase
        document.removeSection(section);
        struct stat after {};
        // The open file must be unchanged in its state and its bytes, and the path must still name
        // that same file unchanged; any difference starts a new round.
        if (::fstat(fd.get(), &after) != 0 || !sameState(before, after) || readAll(fd.get()) != bytes ||
            ::stat(name.constData(), &named) != 0 || !sameState(before, named))
            continue; // written meanwhile by a client that does not lock: read again
        // Written while the exclusive lock on the file that was read is still held.
        writeLatin1FileAtomically(path, document.toText());
        return;
    }
    // This Error is not caught per section, so it ends the current file's pass.
    throw Error(QStringLiteral("The Honour file %1 kept changing; [%2] is erased in a later cycle").arg(path, section));
}

QList<HonourEntry> ReadHonourEntries(const IniFile& quintel)
{
    QList<HonourEntry> entries;
    // Rows come in the order of the prefixes given, Location then Name, and the braces list them
    // the other way round.
    const auto rows =
        quintel.readRecords(QStringLiteral("HonourLocation"), {QStringLiteral("Location"), QStringLiteral("Name")});
    for (const QStringList& row : rows)
        entries.append({row[1], row[0]});
    return entries;
}

HonourImport::HonourImport(IntakeServices& services, HonourWriter& writer)
    : m_services(services), m_reports(services), m_writer(writer)
{
}

void HonourImport::ReadHonourFiles(bool synchBusy, QString& label)
{
    // While a synch is busy nothing is read; only the label says so.
    if (synchBusy) {
        label = QStringLiteral("The Honour data was skipped at ") + m_services.clock.now().toTimeDateText();
        return;
    }
    for (const HonourEntry& entry : ReadHonourEntries(m_services.paths.quintelIni())) {
        // A location that names one of the site's own files is refused and reported, not read.
        if (const auto reason = SiteFileNamedBy(m_services.paths, entry.location)) {
            m_services.refused->refuseSiteFile(m_reports, QStringLiteral("Honour"), entry.location, *reason);
            continue;
        }
        // A missing path or a directory is passed over silently; a symbolic link goes on, so
        // ReadHonourFile can refuse it with a report.
        if (!IsSymbolicLink(entry.location) && !QFileInfo(entry.location).isFile())
            continue;
        try {
            ReadHonourFile(entry.location);
        } catch (const Error& error) {
            // A failure of one file is reported here, and the loop goes on with the next file.
            m_reports.line(error.message() + ReadFailure);
            m_reports.actionItemAt(QStringLiteral("Yes"), error.message() + ReadFailure, 22);
            m_reports.timeStamp();
            m_reports.emptyLine();
        }
    }
    label = QStringLiteral("The Honour data was last checked on ") + m_services.clock.now().toTimeDateText();
}

void HonourImport::ReadHonourFile(const QString& path)
{
    if (IsSymbolicLink(path)) {
        m_services.refused->refuseLink(m_reports, QStringLiteral("Honour file"), path);
        return;
    }
    // The copy names are built from the current time before the file is read.
    const CopyNames copies = HonourCopyNames(CopyFolders::of(m_services.paths), path, m_services.clock.now());
    const auto text = readLocked(path);
    if (!text)
        throw Error(QStringLiteral("Cannot read the Honour file %1").arg(path));
    const IniDocument file = IniDocument::fromText(*text);
    m_writer.beginFile();
    try {
        for (const QString& section : file.sectionNames()) {
            const HonourEntries entries = file.entries(section);
            // The copies are written before handling, so a section is copied again in every cycle
            // it stays in the file.
            copySection(copies.shared.path, section, entries);
            copySection(copies.program.path, section, entries);
            bool handled = false;
            try {
                handled = handleSection(path, section, entries);
            } catch (const Error& error) {
                m_reports.error(error.message(), 10); // the section stays for the next cycle
            } catch (const std::exception& error) {
                m_reports.error(QString::fromLocal8Bit(error.what()), 10);
            }
            // The erase runs outside the section's try, so its Error ends this file's pass:
            // endFile runs, the remaining sections wait for the next cycle, and ReadHonourFiles
            // reports the failure.
            if (handled)
                eraseBookedSection(path, section, entries);
        }
    } catch (...) {
        // endFile must pair with beginFile even when an exception escapes, so it runs here before
        // the rethrow.
        m_writer.endFile();
        throw;
    }
    m_writer.endFile();
}

QString HonourImport::LookupLogonStaffNo(const QString& logonName)
{
    const QStringList staff = m_writer.LookupLogonStaffNo(logonName);
    // No match gives the marker without a report.
    if (staff.isEmpty())
        return NoStaffNo;
    if (staff.size() == 1)
        return staff.front();
    // Two or more matches are each reported, and still give the marker, so the caller also reports
    // the section as having no staff number.
    const QString shared = QStringLiteral("The following employee numbers have the same user logon");
    m_reports.stamped(shared);
    m_reports.actionItem(QStringLiteral("Yes"), shared, 15);
    for (const QString& staffNo : staff) {
        m_reports.stamped(staffNo);
        m_reports.actionItem(QStringLiteral("Yes"), QStringLiteral("Employee number: ") + staffNo, 16);
    }
    return NoStaffNo;
}

bool HonourImport::handleSection(const QString& path, const QString& section, const HonourEntries& entries)
{
    const HonourSection cut = CutHonourSection(section);
    // The position is "<path> [<section>]" with the content key: file /x with section A gives "/x
    // [A]".
    const SourcePosition position{path + QStringLiteral(" [") + section + u']', contentKey(entries)};
    if (cut.kind == HonourSectionKind::Logon)
        return handleLogon(cut, entries, position);
    return handleEvent(cut, entries, position);
}

bool HonourImport::handleLogon(const HonourSection& cut, const HonourEntries& entries, const SourcePosition& position)
{
    const QString staffNo = LookupLogonStaffNo(cut.logonName);
    if (staffNo.compare(NoStaffNo, Qt::CaseInsensitive) == 0) {
        const QString text = noStaffNoText(cut.logonName) + QStringLiteral(" at ") + cut.stamp;
        m_reports.line(text);
        m_reports.timeStamp();
        m_reports.line(TemplatesHint);
        m_reports.emptyLine();
        m_reports.actionItem(QStringLiteral("Yes"), text + u' ' + TemplatesHint, 8);
        // The report stands in for booking, so true lets the section be erased rather than
        // retried.
        return true;
    }
    const QString database = m_writer.LookupEmployeeDatabase(staffNo);
    if (database == InvalidDatabase) {
        m_reports.error(noDatabaseText(staffNo), 9);
        return true;
    }
    // A section name whose date cannot be read throws, so the section stays in the file.
    const auto time = HonourSectionDateTime(cut);
    if (!time)
        throw Error(time.error());
    const HonourLogonKeys keys = ReadHonourLogonKeys(entries);
    HonourLogon logon;
    logon.logonName = cut.logonName;
    logon.staffNo = staffNo;
    logon.database = database;
    logon.time = *time;
    logon.location = keys.location;
    logon.logon = keys.logon;
    logon.discard = keys.discard;
    const HonourLogonOutcome outcome = m_writer.WriteHonourLogon(logon, position);
    const QString occurred = QStringLiteral("Occurred at ") + time->toTimeDateText();
    // Every outcome but Failed counts as handled; Failed throws so the section stays for the next
    // cycle.
    switch (outcome.kind) {
    case HonourLogonOutcome::Kind::Written:
    case HonourLogonOutcome::Kind::AlreadyBooked:
        return true;
    case HonourLogonOutcome::Kind::ConsecutiveLogon:
        m_reports.stamped(QStringLiteral("User: ") + cut.logonName +
                          QStringLiteral(" had 2 or more Consecutive logon events without a logoff event. ") + occurred);
        return true;
    case HonourLogonOutcome::Kind::LogoffWithoutLogon:
        m_reports.stamped(QStringLiteral("User: ") + cut.logonName +
                          QStringLiteral(" had 2 or more Consecutive logoff events without a logon event. ") + occurred);
        return true;
    case HonourLogonOutcome::Kind::Failed:
        throw Error(outcome.error);
    }
    // Reached only for a Kind value outside the listed cases; false keeps the section.
    return false;
}

bool HonourImport::handleEvent(const HonourSection& cut, const HonourEntries& entries, const SourcePosition& position)
{
    const QString staffNo = LookupLogonStaffNo(cut.logonName);
    if (staffNo.compare(NoStaffNo, Qt::CaseInsensitive) == 0) {
        m_reports.line(noStaffNoText(cut.logonName));
        m_reports.timeStamp();
        m_reports.line(QStringLiteral("Please go to the employee's template screen to correct this problem"));
        m_reports.emptyLine();
        m_reports.actionItem(QStringLiteral("Yes"),
                             noStaffNoText(cut.logonName) + QStringLiteral(" at ") + cut.stamp + u' ' + TemplatesHint, 8);
        return true;
    }
    const QString database = m_writer.LookupEmployeeDatabase(staffNo);
    if (database == InvalidDatabase) {
        m_reports.line(noDatabaseText(staffNo));
        m_reports.timeStamp();
        // Unlike handleLogon, which reports through error, this report is written line by line.
        m_reports.actionItemAt(QStringLiteral("Yes"), noDatabaseText(staffNo), 9);
        return true;
    }
    const auto day = HonourSectionDateTime(cut);
    if (!day)
        throw Error(day.error());
    const HonourEventKeys keys = ReadHonourEventKeys(entries);
    HonourEvent event;
    event.logonName = cut.logonName;
    event.staffNo = staffNo;
    event.database = database;
    // The day comes from the section name and the times from its keys.
    event.day = day->date();
    event.start = eventTime(QStringLiteral("startTime"), keys.startTime);
    event.end = eventTime(QStringLiteral("EndTime"), keys.endTime);
    event.event = keys.event;
    event.eventClass = keys.eventClass;
    event.paid = keys.paid;
    event.breakFlag = keys.breakFlag;
    event.payCategory = keys.payCategory;
    event.code = keys.code;
    event.jobCode = keys.jobCode;
    // A 09:00 start with a 09:00 end gives 0 minutes and is reported here.
    if (DateTime::minutesBetween(event.start, event.end) <= 0) {
        // It would book no time or negative minutes: reported, never written.
        m_reports.error(QStringLiteral("Honour event \"") + keys.event + QStringLiteral("\" of ") + cut.logonName +
                            QStringLiteral(" on ") + event.day.toDateText() + QStringLiteral(" was not written: its end ") +
                            keys.endTime + QStringLiteral(" is not after its start ") + keys.startTime,
                        10);
        return true;
    }
    const WriteOutcome outcome = m_writer.WriteHonourEvent(event, position);
    switch (outcome.kind) {
    case WriteOutcome::Kind::Booked:
    case WriteOutcome::Kind::AlreadyBooked:
        return true;
    // A skipped event is reported and still counts as handled, so it is erased and not retried.
    case WriteOutcome::Kind::Skipped:
        m_reports.error(outcome.error, 10);
        return true;
    case WriteOutcome::Kind::Failed:
        throw Error(outcome.error);
    }
    return false;
}

} // namespace pendrel::intake
