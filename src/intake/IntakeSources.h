#pragma once

// Checks on the clock and Honour files an import is about to take over: a
// symbolic link is never followed (it could copy any file the server can
// read into the backups, the shared folder and the message log), and a
// location that names one of the site's own files (its INI files,
// databases, logs, audit files, working copies) is refused outright, since
// taking it over would move it away and delete it.

#include "app/DateTime.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <optional>

namespace pendrel {
class SitePaths;
}

namespace pendrel::intake {

class IntakeReports;

// Why the location may not be read as a clock or Honour file, or nothing.
std::optional<QString> SiteFileNamedBy(const SitePaths& paths, const QString& location);

// The path is a symbolic link (also one whose target is missing).
bool IsSymbolicLink(const QString& path);

// Remembers which refusals were reported, so one refused file gives one
// message (and one action item) per process, not one per cycle.
class RefusedSources {
public:
    // Reports a link once: "<kind> <path> is a symbolic link: it is not read and is left where it is".
    void refuseLink(IntakeReports& reports, const QString& kind, const QString& path);
    // Reports a site file once: "<kind> location <path> names <reason>: it is not read".
    void refuseSiteFile(IntakeReports& reports, const QString& kind, const QString& path, const QString& reason);

    // True when nothing was reported under the key in the hour before now
    // (and remembers now): a file that waits is reported once an hour.
    bool dueThisHour(const QString& key, DateTime now);

private:
    QSet<QString> m_reported;
    QHash<QString, DateTime> m_lastReported;
};

// Reports every clock and Honour entry of Quintel.ini that names one of the
// site's own files (message log and action item); returns how many were
// found. Run at start-up; the imports then pass those entries over.
int ReportEntriesNamingSiteFiles(const SitePaths& paths, IntakeReports& reports, RefusedSources& refused);

} // namespace pendrel::intake
