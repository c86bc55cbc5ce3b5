/*
 * Stores records, each a list of text fields, as lines of a Latin-1 file. Fields are separated by
 * tabs. A backslash, tab, CR, LF, other control character or character above 0xFF is written as an
 * escape, so each record is exactly one line. open creates the folder and the file. With
 * Hold::WhileOpen it holds an exclusive flock for the journal's whole life. With Hold::EachAppend,
 * append and replace lock around their own work unless an Exclusive is alive, which keeps the lock
 * across several calls. Appends are cut back when they fail, and read decodes every line, setting
 * damaged ones aside instead of failing.
 */
#include "Journal.h"

#include "Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pendrel {

namespace {

QString systemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

void appendHex(QByteArray& out, unsigned value, int digits)
{
    // Writes the value as the given number of uppercase hex digits, most significant first: 0x1F
    // with 2 digits gives "1F".
    static const char hex[] = "0123456789ABCDEF";
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out += hex[(value >> shift) & 0xF];
}

// Printable Latin-1 except DEL and backslash. The characters 0x80 to 0x9F count as plain and are
// written as raw bytes.
bool isPlain(char16_t u) { return u >= 0x20 && u != 0x7F && u <= 0xFF && u != u'\\'; }

} // namespace

void Journal::encodeField(QByteArray& out, const QString& field)
{
    // Most fields need no escape: copied in one go.
    if (std::all_of(field.cbegin(), field.cend(), [](QChar c) { return isPlain(c.unicode()); })) {
        // Every character fits in one byte here, so the buffer grows once and is filled directly.
        const qsizetype at = out.size();
        out.resize(at + field.size());
        char* to = out.data() + at;
        for (const QChar c : field)
            *to++ = char(c.unicode());
        return;
    }
    for (const QChar c : field) {
        const char16_t u = c.unicode();
        if (u == u'\\')
            out += "\\\\";
        else if (u == u'\t')
            out += "\\t";
        else if (u == u'\n')
            out += "\\n";
        else if (u == u'\r')
            out += "\\r";
        else if (u < 0x20 || u == 0x7F) {
            out += "\\x";
            appendHex(out, u, 2);
        } else if (u > 0xFF) {
            out += "\\u";
            appendHex(out, u, 4);
        } else {
            out += char(u);
        }
    }
}

namespace {

std::optional<unsigned> readHex(const QByteArray& line, qsizetype at, int digits)
{
    if (at + digits > line.size())
        return std::nullopt;
    bool ok = false;
    const unsigned value = line.mid(at, digits).toUInt(&ok, 16);
    return ok ? std::optional<unsigned>(value) : std::nullopt;
}

} // namespace

QByteArray Journal::encode(const QStringList& record)
{
    QByteArray out;
    // Starting from the field count reserves one byte for each tab and for the final newline,
    // besides one per character; escapes may still grow the buffer. An empty record encodes as a
    // bare newline, which decode reads back as one empty field.
    qsizetype size = record.size();
    for (const QString& field : record)
        size += field.size();
    out.reserve(size);
    for (qsizetype i = 0; i < record.size(); ++i) {
        if (i > 0)
            out += '\t';
        encodeField(out, record[i]);
    }
    out += '\n';
    return out;
}

// Splits at tabs and undoes encodeField's escapes. Any raw byte below 0x20 other than tab fails
// the line, and bytes 0x80 to 0xFF become the Latin-1 character of the same value. Columns in the
// messages are 1-based: for a backslash at index 1 followed by q, i is 2 when the message is made,
// which is the backslash's column.
Result<QStringList> Journal::decode(const QByteArray& line)
{
    QStringList fields;
    QString field;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\t') {
            fields << field;
            field.clear();
            continue;
        }
        if (c == '\n' || c == '\r' || (static_cast<unsigned char>(c) < 0x20))
            return Result<QStringList>::failure(QStringLiteral("a raw control character at column %1").arg(i + 1));
        if (c != '\\') {
            field += QChar(static_cast<unsigned char>(c));
            continue;
        }
        if (++i >= line.size())
            return Result<QStringList>::failure(QStringLiteral("the line ends inside an escape"));
        const char e = line[i];
        if (e == '\\')
            field += u'\\';
        else if (e == 't')
            field += u'\t';
        else if (e == 'n')
            field += u'\n';
        else if (e == 'r')
            field += u'\r';
        else if (e == 'x' || e == 'u') {
            const int digits = e == 'x' ? 2 : 4;
            // readHex fails when fewer than digits bytes remain or when they are not hex. After a
            // success, i skips the digits and the loop's increment moves past them.
            const std::optional<unsigned> value = readHex(line, i + 1, digits);
            if (!value)
                return Result<QStringList>::failure(QStringLiteral("a bad escape at column %1").arg(i));
            field += QChar(char16_t(*value));
            i += digits;
        } else {
            return Result<QStringList>::failure(QStringLiteral("an unknown escape \\%1 at column %2").arg(QChar(e)).arg(i));
        }
    }
    fields << field;
    return fields;
}

std::unique_ptr<Journal> Journal::open(const QString& fileName, Hold hold)
{
    const QString folder = QFileInfo(fileName).absolutePath();
    if (!QDir().mkpath(folder))
        throw Error(QStringLiteral("Cannot create the folder %1").arg(folder));
    const QByteArray name = QFile::encodeName(fileName);
    // The file is created with mode 0600 and opened for appending, so every write lands at its
    // end.
    const int fd = ::open(name.constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        throw Error(QStringLiteral("Cannot open %1: %2").arg(fileName, systemError(errno)));
    if (hold == Hold::WhileOpen) {
        // The lock is tried without waiting. When another descriptor already holds it, the result
        // is nullptr rather than an Error.
        int result;
        do
            result = ::flock(fd, LOCK_EX | LOCK_NB);
        while (result != 0 && errno == EINTR);
        if (result != 0) {
            const int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK)
                return nullptr;
            throw Error(QStringLiteral("Cannot lock %1: %2").arg(fileName, systemError(error)));
        }
    }
    return std::unique_ptr<Journal>(new Journal(fileName, fd, hold));
}

Journal::Journal(QString fileName, int fd, Hold hold) : m_fileName(std::move(fileName)), m_fd(fd), m_hold(hold) {}

Journal::~Journal()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void Journal::lock() const
{
    // Only EachAppend journals lock here, and not while an Exclusive already holds the lock. A
    // WhileOpen journal has held the lock since open.
    if (m_hold != Hold::EachAppend || m_exclusive > 0)
        return;
    while (::flock(m_fd, LOCK_EX) != 0) {
        if (errno != EINTR)
            throw Error(QStringLiteral("Cannot lock %1: %2").arg(m_fileName, systemError(errno)));
    }
}

void Journal::unlock() const
{
    if (m_hold == Hold::EachAppend && m_exclusive == 0)
        ::flock(m_fd, LOCK_UN);
}

void Journal::append(const QList<QStringList>& records)
{
    if (records.isEmpty())
        return;
    QByteArray all;
    for (const QStringList& record : records)
        all += encode(record);
    appendEncoded(all);
}

void Journal::appendEncoded(const QByteArray& lines)
{
    if (lines.isEmpty())
        return;
    // The bytes are copied so that a newline can be put in front of them.
    QByteArray all = lines;
    lock();
    struct Unlock {
        const Journal& journal;
        ~Unlock() { journal.unlock(); }
    } unlockAtEnd{*this};
    // The size is read under the lock, so it is where this append starts. write is given it as the
    // length to cut the file back to.
    struct stat info {};
    if (::fstat(m_fd, &info) != 0)
        throw Error(QStringLiteral("Cannot read %1: %2").arg(m_fileName, systemError(errno)));
    if (info.st_size > 0) {
        // A line the last writer left without its end is ended here, so it
        // stays one damaged line instead of swallowing the first record.
        char last = '\n';
        if (::pread(m_fd, &last, 1, info.st_size - 1) == 1 && last != '\n')
            all.prepend('\n');
    }
    write(all, info.st_size);
}

void Journal::write(const QByteArray& all, qint64 restoreSize)
{
    // Loops over partial writes and retries after EINTR. A write of zero bytes is reported as
    // ENOSPC. On failure the file is truncated to restoreSize, its length before this write.
    qint64 written = 0;
    while (written < all.size()) {
        const ssize_t n = ::write(m_fd, all.constData() + written, size_t(all.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : ENOSPC;
            // What part of the records reached the file is cut off again.
            if (::ftruncate(m_fd, restoreSize) != 0) {
                // Left as a damaged last line, which the next append ends.
            }
            throw Error(QStringLiteral("Cannot write %1: %2").arg(m_fileName, systemError(error)));
        }
        written += n;
    }
}

void Journal::sync()
{
    while (::fdatasync(m_fd) != 0) {
        if (errno != EINTR)
            throw Error(QStringLiteral("Cannot write %1 to the disk: %2").arg(m_fileName, systemError(errno)));
    }
}

void Journal::replace(const QList<QStringList>& records)
{
    // Encoding happens before the lock is taken.
    QByteArray all;
    for (const QStringList& record : records)
        all += encode(record);
    lock();
    struct Unlock {
        const Journal& journal;
        ~Unlock() { journal.unlock(); }
    } unlockAtEnd{*this};
    // The file is emptied and then rewritten with 0 as the length to return to, so a failed write
    // leaves the file empty. sync pushes the data to the disk before the guard releases the lock.
    if (::ftruncate(m_fd, 0) != 0)
        throw Error(QStringLiteral("Cannot write %1: %2").arg(m_fileName, systemError(errno)));
    write(all, 0);
    sync();
}

Journal::Exclusive::Exclusive(Journal& journal) : m_journal(journal)
{
    // The lock is taken before the count rises, because lock does nothing once the count is above
    // zero. Nested Exclusives therefore lock and unlock only once.
    m_journal.lock();
    ++m_journal.m_exclusive;
}

Journal::Exclusive::~Exclusive()
{
    // The count drops first, so that unlock, seeing zero, releases the lock held since the
    // outermost Exclusive. An inner Exclusive leaves the count above zero and does not unlock.
    --m_journal.m_exclusive;
    m_journal.unlock();
}

Journal::Contents Journal::read() const
{
    // Reads through a separate QFile opened by name and takes no lock.
    QFile file(m_fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Cannot read %1: %2").arg(m_fileName, file.errorString()));
    const QByteArray all = file.readAll();
    Contents contents;
    qsizetype start = 0;
    int lineNumber = 0;
    // Lines are numbered from 1. A final line without a newline is reported as damaged and ends
    // the read. damaged and damagedLines grow together: one message and the raw bytes for each bad
    // line.
    while (start < all.size()) {
        ++lineNumber;
        const qsizetype end = all.indexOf('\n', start);
        const QString place = QStringLiteral("%1, line %2: ").arg(m_fileName).arg(lineNumber);
        if (end < 0) {
            contents.damaged << place + QStringLiteral("the last line has no end (its writer was stopped)");
            contents.damagedLines << all.mid(start);
            break;
        }
        Result<QStringList> record = decode(all.mid(start, end - start));
        if (record) {
            contents.records << std::move(record).value();
        } else {
            contents.damaged << place + record.error();
            contents.damagedLines << all.mid(start, end - start);
        }
        start = end + 1;
    }
    return contents;
}

void Journal::remove()
{
    // The file is removed by name before the descriptor is closed. Setting m_fd to -1 keeps the
    // destructor from closing it again.
    QFile::remove(m_fileName);
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

} // namespace pendrel
