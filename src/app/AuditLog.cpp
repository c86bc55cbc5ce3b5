/*
 * Turns applied rows into audit records and appends them to the daily log file. LogChange formats
 * a row with recordText, scrambles it and adds a length prefix with storedRecord, then queues the
 * result. FlushLog later writes the whole queue in one append. decodeRecords and wholeRecordsEnd
 * walk the same length-prefixed layout; FlushLog uses wholeRecordsEnd to cut a torn tail off the
 * file before appending. m_checkedFile and m_checkedEnd remember where this log's last successful
 * append ended, so an unchanged file is not read again.
 */
#include "AuditLog.h"

#include "Clock.h"
#include "Error.h"
#include "TextFiles.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pendrel {

// Only a comma causes quoting. When there is one, each quote is doubled and the whole value is
// wrapped, so a,"b becomes "a,""b".
QString auditCsvField(const QString& value)
{
    if (!value.contains(u','))
        return value;
    QString quoted = value;
    quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

TLogFile::TLogFile(const Clock& clock) : m_clock(clock) {}

QString TLogFile::recordText(UpdateKind kind, DateTime at, const QString& user, const QString& product,
                             const AuditedRow& row)
{
    // Any kind other than Insert or Modify is written as RD.
    const char* code = kind == UpdateKind::Insert ? "RI" : kind == UpdateKind::Modify ? "RM" : "RD";
    QStringList parts{QString::fromLatin1(code), at.format(u"dd/mm/yyyy"), at.format(u"hh:nn:ss"), user,
                      product,                   row.moduleName,           row.datasetName};
    // Each field adds its name, then one value for RI and RD or two (old, new) for RM, so the
    // number of parts depends on the kind.
    for (const AuditField& field : row.fields) {
        parts << field.name;
        if (kind == UpdateKind::Insert)
            parts << field.newValue;
        else if (kind == UpdateKind::Modify)
            parts << field.oldValue << field.newValue;
        else
            parts << field.oldValue;
    }
    // Quoting also covers the fixed leading parts, so a user or product name holding a comma
    // cannot shift the columns.
    QStringList quoted;
    quoted.reserve(parts.size());
    for (const QString& part : parts)
        quoted << auditCsvField(part);
    return quoted.join(u',');
}

QByteArray TLogFile::storedRecord(const QString& text)
{
    QByteArray bytes = text.toLatin1();
    // The limit is the largest number six digits hold. A longer record would need a seventh length
    // digit and would break the walk in decodeRecords.
    if (bytes.size() > 999'999)
        throw Error(QStringLiteral("An audit record of %1 bytes does not fit the log's length field").arg(bytes.size()));
    for (char& b : bytes)
        b = char(quint8(b) ^ ScrambleKey);
    // Example: a 42-byte record is stored as four spaces, "42", then its 42 scrambled bytes, with
    // nothing between it and the next record.
    return QByteArray::number(bytes.size()).rightJustified(LengthDigits, ' ') + bytes;
}

// Each step reads LengthDigits characters as the length, then that many bytes, which it
// unscrambles with the same XOR. One bad length fails the whole read instead of skipping ahead.
Result<QStringList> TLogFile::decodeRecords(const QByteArray& stored)
{
    QStringList records;
    qsizetype at = 0;
    while (at < stored.size()) {
        bool ok = false;
        // trimmed drops the padding spaces that storedRecord put before the digits.
        const int length = stored.mid(at, LengthDigits).trimmed().toInt(&ok);
        if (!ok || length < 0 || at + LengthDigits + length > stored.size())
            return Result<QStringList>::failure(QStringLiteral("No audit record at byte %1").arg(at));
        QByteArray bytes = stored.mid(at + LengthDigits, length);
        for (char& b : bytes)
            b = char(quint8(b) ^ ScrambleKey);
        records << QString::fromLatin1(bytes);
        at += LengthDigits + length;
    }
    return records;
}

// The time is taken from the clock when the row is queued, not when it is flushed. OnLogged fires
// once the record is in the queue.
void TLogFile::LogChange(UpdateKind kind, const QString& user, const AuditedRow& row, const QString& product)
{
    m_queue.append(storedRecord(recordText(kind, m_clock.now(), user, product, row)));
    if (OnLogged)
        OnLogged(kind, row.datasetName, product, user);
}

// This is the same walk as decodeRecords without decoding. Example: one 10-byte record (16 bytes
// stored) followed by 5 stray bytes gives 16.
qsizetype TLogFile::wholeRecordsEnd(const QByteArray& stored)
{
    qsizetype at = 0;
    while (at < stored.size()) {
        bool ok = false;
        const int length = stored.mid(at, LengthDigits).trimmed().toInt(&ok);
        if (!ok || length < 0 || at + LengthDigits + length > stored.size())
            return at;
        at += LengthDigits + length;
    }
    return at;
}

void TLogFile::FlushLog()
{
    // An empty queue returns before the file-name check, so a log with no name only fails once
    // something is queued.
    if (m_queue.isEmpty())
        return;
    if (m_fileName.isEmpty())
        throw Error(QStringLiteral("The audit log has no file name"));
    // The records are joined so that one write loop, and one cut-back point, covers the whole
    // flush.
    QByteArray all;
    for (const QByteArray& record : m_queue)
        all += record;
    const QByteArray name = QFile::encodeName(m_fileName);
    const int fd = ::open(name.constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        throw Error(QStringLiteral("Cannot open %1 for writing: %2").arg(m_fileName, QString::fromLocal8Bit(std::strerror(errno))));
    // On every failure the descriptor is closed and m_checkedEnd is set to -1, which forces a full
    // scan at the next flush. The queue is left as it is.
    const auto fail = [&](const QString& what, int error) {
        ::close(fd);
        m_checkedEnd = -1;
        return Error(QStringLiteral("%1 %2: %3; %4 audit records are kept and written at the next flush")
                         .arg(what, m_fileName, QString::fromLocal8Bit(std::strerror(error)))
                         .arg(m_queue.size()));
    };
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        throw fail(QStringLiteral("Cannot read"), errno);
    qint64 end = info.st_size;
    // The scan is skipped only when this log last wrote this very file and the size still matches.
    // A first flush, a new file name or another writer's append all trigger a read.
    if (m_checkedFile != m_fileName || m_checkedEnd != end) {
        QByteArray stored;
        stored.resize(qsizetype(end));
        qint64 got = 0;
        while (got < end) {
            const ssize_t n = ::pread(fd, stored.data() + got, size_t(end - got), got);
            if (n < 0 && errno == EINTR)
                continue;
            // A read of zero bytes before the recorded size means the file shrank meanwhile, and
            // it is reported as EIO.
            if (n <= 0)
                throw fail(QStringLiteral("Cannot read"), n < 0 ? errno : EIO);
            got += n;
        }
        const qint64 whole = wholeRecordsEnd(stored);
        // Only a torn record at the end is cut. end then marks where this flush's records begin.
        if (whole < end) {
            if (::ftruncate(fd, whole) != 0)
                throw fail(QStringLiteral("Cannot cut back the partial record at the end of"), errno);
            end = whole;
        }
    }
    qint64 written = 0;
    while (written < all.size()) {
        const ssize_t n = ::write(fd, all.constData() + written, size_t(all.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that returns zero is treated as a full disk.
            const int error = n < 0 ? errno : ENOSPC;
            // Half a record would make every later one unreadable.
            if (::ftruncate(fd, end) != 0)
                throw fail(QStringLiteral("Cannot write (nor cut back)"), error);
            throw fail(QStringLiteral("Cannot write"), error);
        }
        written += n;
    }
    ::close(fd);
    // The next flush on this file and size can skip the scan.
    m_checkedFile = m_fileName;
    m_checkedEnd = end + all.size();
    m_queue.clear();
    if (OnFlushed)
        OnFlushed();
}

} // namespace pendrel
