/*
 * Queues days to recalculate in a tab-separated Latin-1 file and hands them to a taker, with every
 * append and every take holding an exclusive flock on the open descriptor. An append builds the
 * whole batch in one buffer, writes it at the end of the file and calls fsync. A take reads the
 * whole file under the lock and parses each line into an entry. It passes the entries to keep and
 * truncates the file only afterwards, so a throw from keep skips the truncation and leaves the
 * file as it was.
 */
#include "SynchInbox.h"

#include "app/Error.h"
#include "app/FileDescriptor.h"
#include "app/SitePaths.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace pendrel::synch {

namespace {

Error fileError(const QString& what, const QString& path)
{
    return Error(QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(errno))));
}

// The file opened and locked for the length of the scope.
int openLocked(const QString& path, FileDescriptor& holder)
{
    const int fd = holder.get();
    if (fd < 0)
        throw fileError(QStringLiteral("Cannot open the Synch inbox"), path);
    // flock blocks until other holders let go; only an interrupting signal (EINTR) is retried, and
    // any other failure throws.
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR)
            throw fileError(QStringLiteral("Cannot lock the Synch inbox"), path);
    }
    return fd;
}

void writeAll(int fd, const QByteArray& bytes, const QString& path)
{
    qsizetype done = 0;
    // A short write carries on from the byte where it stopped; a write of zero bytes is treated as
    // a failure rather than retried.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw fileError(QStringLiteral("Cannot write the Synch inbox"), path);
        done += n;
    }
}

} // namespace

QString SynchInboxPath(const SitePaths& paths) { return paths.programFolder() + QStringLiteral("SynchInbox.txt"); }

void AppendToSynchInbox(const QString& path, const std::vector<SynchEntry>& entries)
{
    if (entries.empty())
        return;
    // O_APPEND puts each write at the current end even if another process appended after the open;
    // a missing file is created with mode 0644.
    FileDescriptor file(::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    const int fd = openLocked(path, file);
    QByteArray bytes;
    for (const SynchEntry& entry : entries)
        bytes += (entry.staffNo + u'\t' + entry.date.toDateText() + u'\t' + entry.weekDate.toDateText() + u'\n').toLatin1();
    writeAll(fd, bytes, path);
    if (::fsync(fd) != 0)
        throw fileError(QStringLiteral("Cannot write the Synch inbox"), path);
}

void AppendToSynchInbox(const QString& path, const std::vector<engine::SynchEntry>& days)
{
    std::vector<SynchEntry> entries;
    entries.reserve(days.size());
    for (const engine::SynchEntry& day : days)
        entries.push_back({day.employee, day.date.date(), day.weekDate.date()});
    AppendToSynchInbox(path, entries);
}

std::vector<SynchEntry> TakeSynchInbox(const QString& path, QStringList& problems,
                                       const std::function<void(const std::vector<SynchEntry>&)>& keep)
{
    std::vector<SynchEntry> entries;
    // A missing inbox means nothing is queued; it is not created here, because the open below has
    // no O_CREAT.
    if (!QFile::exists(path))
        return entries;
    FileDescriptor file(::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC));
    const int fd = openLocked(path, file);
    QByteArray bytes;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw fileError(QStringLiteral("Cannot read the Synch inbox"), path);
        if (n == 0)
            break;
        bytes.append(buffer, n);
    }
    int lineNumber = 0;
    // A trailing newline leaves an empty last piece, and trimmed() also drops a "\r"; both are
    // skipped as blank lines, but they still count in lineNumber, so reported numbers match the
    // file's lines.
    for (const QByteArray& raw : bytes.split('\n')) {
        ++lineNumber;
        const QString line = QString::fromLatin1(raw).trimmed();
        if (line.isEmpty())
            continue;
        const QStringList fields = line.split(u'\t');
        // The dates are parsed only for three fields; otherwise a failure stands in, so the check
        // below rejects the line.
        const Result<DateTime> date = fields.size() == 3 ? DateTime::parse(fields[1]) : Result<DateTime>::failure({});
        const Result<DateTime> weekDate = fields.size() == 3 ? DateTime::parse(fields[2]) : Result<DateTime>::failure({});
        if (fields.size() != 3 || fields[0].trimmed().isEmpty() || !date.ok() || !weekDate.ok()) {
            problems << QStringLiteral("%1, line %2: \"%3\" is not a staff number, date and week date").arg(path).arg(lineNumber).arg(line);
            continue;
        }
        // AddSynchEntry drops a later line for the same staff number and day, even when its week
        // date differs.
        AddSynchEntry(entries, SynchEntry{fields[0].trimmed(), date->date(), weekDate->date()});
    }
    // An empty file needs no keep call and no truncation.
    if (bytes.isEmpty())
        return entries;
    // A file holding only bad lines still reaches this point: keep gets an empty list, the file is
    // emptied, and the lines survive only as texts in problems.
    keep(entries);
    if (::ftruncate(fd, 0) != 0 || ::fsync(fd) != 0)
        throw fileError(QStringLiteral("Cannot empty the Synch inbox"), path);
    return entries;
}

} // namespace pendrel::synch
