/*
 * Keeps the [Server] section of ServerStatus.ini in the program folder: read turns each stored
 * stamp back into a DateTime, and the writer replaces the file at each start, then stamps one key
 * per event. A failed write returns its error text only until one failure has been reported; the
 * next successful write re-arms the report.
 */
#include "ServerStatus.h"

#include "Error.h"
#include "IniFile.h"
#include "SitePaths.h"
#include "TextFiles.h"

#include <QFile>

namespace pendrel {

namespace {
const QString Section = QStringLiteral("Server");
const QString FileName = QStringLiteral("ServerStatus.ini");

DateTime readStamp(const IniFile& file, const QString& key)
{
    const Result<DateTime> stamp = DateTime::parse(file.readString(Section, key, QString()));
    // A missing or unparsable stamp reads as a null DateTime.
    return stamp ? stamp.value() : DateTime();
}
} // namespace

ServerStatus ServerStatus::read(const IniFile& file)
{
    ServerStatus status;
    // A missing or non-numeric pid reads as 0.
    status.pid = file.readString(Section, QStringLiteral("Pid"), QString()).toLongLong();
    status.mode = file.readString(Section, QStringLiteral("Mode"), QString());
    status.started = readStamp(file, QStringLiteral("Started"));
    status.lastClockTick = readStamp(file, QStringLiteral("LastClockTick"));
    status.lastMinuteTick = readStamp(file, QStringLiteral("LastMinuteTick"));
    status.stopped = readStamp(file, QStringLiteral("Stopped"));
    return status;
}

ServerStatusFile::ServerStatusFile(const SitePaths& paths)
    : m_fileName(withTrailingSeparator(paths.programFolder()) + FileName)
{
}

QString ServerStatusFile::started(qint64 pid, const QString& mode, DateTime at)
{
    // A new process starts a new file: the ticks of the last one do not pass for its own.
    QFile::remove(m_fileName);
    try {
        IniFile file(m_fileName);
        file.writeString(Section, QStringLiteral("Pid"), QString::number(pid));
        file.writeString(Section, QStringLiteral("Mode"), mode);
    } catch (const Error& error) {
        // Marked as reported, so if the following write fails too it returns empty text.
        m_failureReported = true;
        return error.message();
    }
    return write(QStringLiteral("Started"), at);
}

QString ServerStatusFile::write(const QString& key, DateTime at)
{
    try {
        IniFile(m_fileName).writeString(Section, key, at.toDateTimeText());
        m_failureReported = false;
        return {};
    } catch (const Error& error) {
        // A file that stays unwritable returns empty text on every later tick.
        if (m_failureReported)
            return {};
        m_failureReported = true;
        return error.message();
    }
}

} // namespace pendrel
