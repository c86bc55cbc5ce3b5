#include "SiteLock.h"

#include "TextFiles.h"

#include <QSysInfo>

#include <cerrno>
#include <signal.h>

namespace pendrel {

SiteLock::SiteLock(const QString& programFolder)
    : m_fileName(withTrailingSeparator(programFolder) + QStringLiteral("pendrel.lock")), m_file(m_fileName)
{
    // A server holds the lock for weeks: only a holder that has ended makes it stale.
    m_file.setStaleLockTime(0);
}

bool SiteLock::tryLock(int waitMilliseconds) { return m_file.tryLock(waitMilliseconds); }

QString SiteLock::holder() const
{
    qint64 pid = 0;
    QString hostName;
    QString application;
    if (!m_file.getLockInfo(&pid, &hostName, &application))
        return QStringLiteral("another process");
    return QStringLiteral("process %1 (%2)").arg(pid).arg(application.isEmpty() ? QStringLiteral("pendrel") : application);
}

qint64 SiteLock::livingHolderPid() const
{
    qint64 pid = 0;
    QString hostName;
    QString application;
    if (!m_file.getLockInfo(&pid, &hostName, &application) || pid <= 0)
        return 0;
    if (!hostName.isEmpty() && hostName != QSysInfo::machineHostName())
        return 0;
    // kill with signal 0 only asks whether the process exists (EPERM: it
    // does, under another user).
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM ? pid : 0;
}

QString SiteLock::failure() const
{
    switch (m_file.error()) {
    case QLockFile::PermissionError:
        return QStringLiteral("the lock file %1 cannot be created (no permission to write the folder)").arg(m_fileName);
    case QLockFile::UnknownError:
        return QStringLiteral("the lock file %1 cannot be created").arg(m_fileName);
    default:
        return QString();
    }
}

} // namespace pendrel
