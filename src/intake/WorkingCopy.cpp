/*
 * Keeps the file-level steps of taking over a clock's working copy. WorkingCopyProgress is saved
 * as the one [WorkingCopy] section of an ini file and read back, so an interrupted take-over can
 * resume from its phase, handled count, backed-up byte count and backup paths. The copy and append
 * helpers retry calls interrupted by EINTR and fsync before returning, and SyncFolderOf flushes
 * the folder entry as well. The lock and /proc probes only look: they never throw, and they answer
 * false, nullopt or 0 when they cannot tell.
 */
#include "WorkingCopy.h"

#include "app/Error.h"
#include "app/FileDescriptor.h"
#include "app/IniFile.h"
#include "app/TextFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pendrel::intake {

namespace {

const QString Section = QStringLiteral("WorkingCopy");

// Gives the text saved for a phase. A value outside the three gives empty text, which phaseOf
// refuses, so such a record would not load.
QString phaseText(WorkingCopyProgress::Phase phase)
{
    switch (phase) {
    case WorkingCopyProgress::Phase::TakingOver:
        return QStringLiteral("TakingOver");
    case WorkingCopyProgress::Phase::RemovingSource:
        return QStringLiteral("RemovingSource");
    case WorkingCopyProgress::Phase::Reading:
        return QStringLiteral("Reading");
    }
    return {};
}

// Matches in any letter case, so "reading" loads as Reading. Unknown text gives nullopt, and load
// then fails.
std::optional<WorkingCopyProgress::Phase> phaseOf(const QString& text)
{
    for (auto phase : {WorkingCopyProgress::Phase::TakingOver, WorkingCopyProgress::Phase::RemovingSource,
                       WorkingCopyProgress::Phase::Reading}) {
        if (text.compare(phaseText(phase), Qt::CaseInsensitive) == 0)
            return phase;
    }
    return std::nullopt;
}

QString errnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

using Descriptor = FileDescriptor;

// Throws rather than returning, so a failed flush cannot pass for a write that reached the disk.
void syncDescriptor(int fd, const QString& path)
{
    if (::fsync(fd) != 0)
        throw Error(QStringLiteral("Cannot flush %1 to disk: %2").arg(path, errnoText(errno)));
}

} // namespace

// Every field is written as text: booleans as "1" or "0", numbers in decimal.
void WorkingCopyProgress::save(const QString& progressFile) const
{
    IniDocument doc;
    const auto set = [&](const char* key, const QString& value) { doc.setValue(Section, QString::fromLatin1(key), value); };
    set("Phase", phaseText(phase));
    set("Id", id);
    set("Source", sourcePath);
    set("Name", name);
    set("ClockNumber", QString::number(clockNumber));
    set("Network", network ? QStringLiteral("1") : QStringLiteral("0"));
    set("ReadYear", readYear ? QStringLiteral("1") : QStringLiteral("0"));
    set("Handled", QString::number(handled));
    set("BackedUpBytes", QString::number(backedUpBytes));
    set("ProgramBackup", programBackup);
    set("SharedBackup", sharedBackup);
    set("SourceInode", QString::number(sourceInode));
    set("SourceSize", QString::number(sourceSize));
    set("TakenOverAt", takenOverAt);
    writeLatin1FileAtomically(progressFile, doc.toText());
}

// Gives nullopt when the file cannot be read, or when Phase, Id, Handled or BackedUpBytes is
// missing or unreadable, or when Handled is negative. Every other field falls back to a default.
std::optional<WorkingCopyProgress> WorkingCopyProgress::load(const QString& progressFile)
{
    const auto text = readLatin1File(progressFile);
    if (!text)
        return std::nullopt;
    const IniDocument doc = IniDocument::fromText(*text);
    const auto get = [&](const char* key) { return doc.value(Section, QString::fromLatin1(key)).value_or(QString()); };
    const auto number = [&](const char* key) -> std::optional<qint64> {
        bool ok = false;
        const qint64 value = get(key).toLongLong(&ok);
        return ok ? std::optional<qint64>(value) : std::nullopt;
    };
    WorkingCopyProgress progress;
    const auto phase = phaseOf(get("Phase"));
    const auto handled = number("Handled");
    const auto backedUp = number("BackedUpBytes");
    progress.id = get("Id");
    if (!phase || !handled || !backedUp || progress.id.isEmpty() || *handled < 0)
        return std::nullopt;
    progress.phase = *phase;
    progress.handled = *handled;
    progress.backedUpBytes = *backedUp;
    progress.sourcePath = get("Source");
    progress.name = get("Name");
    // A missing or non-numeric ClockNumber, such as "abc", becomes 0, as do SourceInode and
    // SourceSize below. The booleans are true only for exactly "1".
    progress.clockNumber = static_cast<int>(number("ClockNumber").value_or(0));
    progress.network = get("Network") == u"1";
    progress.readYear = get("ReadYear") == u"1";
    progress.programBackup = get("ProgramBackup");
    progress.sharedBackup = get("SharedBackup");
    progress.sourceInode = number("SourceInode").value_or(0);
    progress.sourceSize = number("SourceSize").value_or(0);
    progress.takenOverAt = get("TakenOverAt");
    return progress;
}

QString ProgressFileOf(const QString& workingCopy) { return workingCopy + QStringLiteral(".progress"); }

QString PartialFileOf(const QString& workingCopy) { return workingCopy + QStringLiteral(".partial"); }

// The match is case-sensitive and the number may not start with 0. "temp.dat" and "temp12.dat"
// match; "temp0.dat", "temp01.dat" and "Temp.dat" do not.
bool IsClockWorkingCopyName(const QString& fileName)
{
    static const QRegularExpression pattern(QStringLiteral("^temp([1-9][0-9]*)?\\.dat$"));
    return pattern.match(fileName).hasMatch();
}

// Tries a non-blocking exclusive flock. If it succeeds, no other holder exists, so the lock is
// dropped at once and the answer is false. Only EWOULDBLOCK counts as locked; a file that cannot
// be opened, or any other error, also gives false.
bool LockedByAnother(const QString& path)
{
    const Descriptor fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return false;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
        ::flock(fd.get(), LOCK_UN);
        return false;
    }
    return errno == EWOULDBLOCK;
}

// Walks each numeric /proc entry and compares the device and inode behind each of its descriptors
// with the file's. A match therefore counts even when the process opened the file under another
// path. Processes whose fd folder cannot be listed give no entries and are passed over. The first
// matching pid is returned.
std::optional<qint64> ProcessHoldingOpen(const QString& path, bool writing)
{
    struct stat file {};
    if (::stat(QFile::encodeName(path).constData(), &file) != 0)
        return std::nullopt;
    const QStringList processes = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : processes) {
        bool number = false;
        const qint64 id = pid.toLongLong(&number);
        if (!number)
            continue;
        const QString fdFolder = QStringLiteral("/proc/") + pid + QStringLiteral("/fd/");
        const QStringList descriptors = QDir(fdFolder).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& fd : descriptors) {
            struct stat held {};
            if (::stat(QFile::encodeName(fdFolder + fd).constData(), &held) != 0 || held.st_ino != file.st_ino ||
                held.st_dev != file.st_dev)
                continue;
            // When writing is false, any open descriptor counts, whatever its mode.
            if (!writing)
                return id;
            // "flags:" in fdinfo is the open mode in octal.
            QFile info(QStringLiteral("/proc/") + pid + QStringLiteral("/fdinfo/") + fd);
            if (!info.open(QIODevice::ReadOnly))
                continue;
            for (const QByteArray& line : info.readAll().split('\n')) {
                if (!line.startsWith("flags:"))
                    continue;
                bool ok = false;
                // Example: "flags:\t0100002" parses in base 8, and its access bits equal O_RDWR,
                // so the process counts as writing. A descriptor opened O_RDONLY does not.
                const int flags = line.mid(6).trimmed().toInt(&ok, 8);
                if (ok && ((flags & O_ACCMODE) == O_WRONLY || (flags & O_ACCMODE) == O_RDWR))
                    return id;
            }
        }
    }
    return std::nullopt;
}

// Hands back the errno instead of throwing, so the caller chooses what a failed rename means. 0
// means renamed.
int RenamePlain(const QString& from, const QString& to)
{
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return 0;
    return errno;
}

// The inode comes from fstat on the descriptor actually read, so it describes the copied file even
// if the path is replaced later. The target is truncated, or created with mode 0644, and flushed
// before the count is returned.
CopiedFile CopyAndSync(const QString& from, const QString& to)
{
    const Descriptor in(::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0)
        throw Error(QStringLiteral("Cannot open %1: %2").arg(from, errnoText(errno)));
    struct stat info {};
    if (::fstat(in.get(), &info) != 0)
        throw Error(QStringLiteral("Cannot read %1: %2").arg(from, errnoText(errno)));
    const Descriptor out(::open(QFile::encodeName(to).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (out.get() < 0)
        throw Error(QStringLiteral("Cannot create %1: %2").arg(to, errnoText(errno)));
    CopiedFile copied;
    copied.inode = static_cast<qint64>(info.st_ino);
    char buffer[65536];
    while (true) {
        // A read interrupted by a signal is retried; any other read error throws.
        const ssize_t got = ::read(in.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw Error(QStringLiteral("Cannot read %1: %2").arg(from, errnoText(errno)));
        }
        if (got == 0)
            break;
        // write may put fewer bytes than asked, so the rest of the block is written from where it
        // stopped.
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(out.get(), buffer + done, static_cast<size_t>(got - done));
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                throw Error(QStringLiteral("Cannot write %1: %2").arg(to, errnoText(errno)));
            }
            done += put;
        }
        // Bytes are counted only after the whole block is written, so the total matches what went
        // to the target.
        copied.bytes += got;
    }
    syncDescriptor(out.get(), to);
    return copied;
}

// Reads from the offset to the end of the file, for picking up what was added after an earlier
// read.
QByteArray ReadBytesFrom(const QString& path, qint64 offset)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Cannot open %1: %2").arg(path, file.errorString()));
    if (!file.seek(offset))
        throw Error(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    return file.readAll();
}

void AppendAndSync(const QString& path, const QByteArray& bytes)
{
    // O_APPEND puts each write at the current end, and the file is created when absent.
    const Descriptor fd(::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
    if (fd.get() < 0)
        throw Error(QStringLiteral("Cannot open %1 for writing: %2").arg(path, errnoText(errno)));
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t put = ::write(fd.get(), bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (put < 0) {
            if (errno == EINTR)
                continue;
            throw Error(QStringLiteral("Cannot write %1: %2").arg(path, errnoText(errno)));
        }
        done += put;
    }
    syncDescriptor(fd.get(), path);
}

// Flushes the folder itself, so a file created or renamed in it keeps its name after a crash. An
// open or flush failure here is ignored.
void SyncFolderOf(const QString& path)
{
    const QString folder = QFileInfo(path).absolutePath();
    const Descriptor fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0)
        ::fsync(fd.get());
}

// 0 stands for unknown, which matches the default load gives a missing SourceInode.
qint64 InodeOf(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return static_cast<qint64>(info.st_ino);
}

} // namespace pendrel::intake
