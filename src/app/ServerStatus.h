#pragma once

#include "DateTime.h"

#include <QString>

namespace pendrel {

class IniFile;
class SitePaths;

// What the site's last server process tells "pendrel status": which process
// it is, how it runs, and when its timers last ran. Kept in the program
// folder's ServerStatus.ini, written at start, at each clock and minute tick
// and at a clean shut-down; nothing else reads it.
struct ServerStatus {
    qint64 pid = 0;
    QString mode; // "service" (runs until stopped) or "once" (one pass, for cron)
    DateTime started;
    DateTime lastClockTick;
    DateTime lastMinuteTick;
    DateTime stopped; // null while it runs, or when it ended without shutting down

    static ServerStatus read(const IniFile& file);
};

// Records a running server's status. A file that cannot be written is
// reported once through the returned text and tried again at the next tick.
class ServerStatusFile {
public:
    explicit ServerStatusFile(const SitePaths& paths);

    QString started(qint64 pid, const QString& mode, DateTime at);
    QString clockTick(DateTime at) { return write(QStringLiteral("LastClockTick"), at); }
    QString minuteTick(DateTime at) { return write(QStringLiteral("LastMinuteTick"), at); }
    QString stopped(DateTime at) { return write(QStringLiteral("Stopped"), at); }

private:
    QString write(const QString& key, DateTime at);
    QString m_fileName;
    bool m_failureReported = false;
};

} // namespace pendrel
