#pragma once

// The lock a process holds on a site while it owns the site's pending work
// (the synch list it keeps in memory and saves to Quintel.ini): a running
// server for its whole life, a "pendrel synch" command while it edits or
// runs the list. A lock left by a process that has ended is taken over.

#include <QLockFile>
#include <QString>

namespace pendrel {

class SiteLock {
public:
    explicit SiteLock(const QString& programFolder);
    SiteLock(const SiteLock&) = delete;
    SiteLock& operator=(const SiteLock&) = delete;

    // Takes the lock, waiting up to waitMilliseconds for its holder to let
    // it go (0: not at all). False when another process keeps it.
    bool tryLock(int waitMilliseconds = 0);
    // Who holds the lock, as a message names it: "process 1234 (pendrel)".
    QString holder() const;
    // The process that holds the lock, when it still runs on this computer
    // (0: nobody, or a holder that has ended). Does not take the lock.
    qint64 livingHolderPid() const;
    // Why tryLock failed when no other process holds the lock (the folder
    // cannot be written), else empty.
    QString failure() const;
    QString fileName() const { return m_fileName; }

private:
    QString m_fileName;
    QLockFile m_file;
};

} // namespace pendrel
