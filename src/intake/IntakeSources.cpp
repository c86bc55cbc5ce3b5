/*
 * Decides whether a clock or Honour location may be taken over and remembers which refusals were
 * already reported. SiteFileNamedBy resolves the location (and a link's target) and compares the
 * resulting folder text against the site's program, system, global, central and time-data folders.
 * RefusedSources keeps one set of reported refusals and one map of last report times, both living
 * as long as the object. ReportEntriesNamingSiteFiles runs the check over every clock and Honour
 * entry of Quintel.ini, reporting through the same RefusedSources the imports use, so a path
 * refused here is not reported again later.
 */
#include "IntakeSources.h"

#include "ClockFileImport.h"
#include "HonourImport.h"
#include "IntakeReports.h"
#include "LineText.h"
#include "WorkingCopy.h"

#include "app/SitePaths.h"

#include <QDir>
#include <QFileInfo>

namespace pendrel::intake {

namespace {

// The path with its folder's links resolved, as far as it exists.
QString resolved(const QString& path)
{
    // An existing non-link is fully resolved; a link or a missing file keeps its own name and only
    // its folder is resolved, so a link is judged by where it sits.
    const QFileInfo info(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    if (info.exists() && !info.isSymLink())
        return info.canonicalFilePath();
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    // When the folder does not exist either, the absolute path is used unresolved.
    return folder.isEmpty() ? info.absoluteFilePath() : folder + u'/' + info.fileName();
}

// A folder as resolved text with one trailing "/", empty when not set.
QString folderOf(const QString& folder)
{
    if (folder.trimmed().isEmpty())
        return {};
    QString path = resolved(QDir::cleanPath(folder));
    if (!path.endsWith(u'/'))
        path += u'/';
    // A folder resolving to "/" counts as not set, so inside() never matches every path.
    return path == u"/" ? QString() : path;
}

bool inside(const QString& path, const QString& folder) { return !folder.isEmpty() && path.startsWith(folder); }

} // namespace

bool IsSymbolicLink(const QString& path) { return QFileInfo(path).isSymLink(); }

std::optional<QString> SiteFileNamedBy(const SitePaths& paths, const QString& location)
{
    if (location.trimmed().isEmpty())
        return std::nullopt;
    // Each target is checked separately; a link is refused if either the link or its target names
    // a site file.
    QStringList targets{resolved(location)};
    // A link is refused anyway; where it points counts too.
    const QFileInfo link(location);
    if (link.isSymLink())
        targets << resolved(link.symLinkTarget());
    const QString program = folderOf(paths.programFolder());
    // The folders whose own INI files are the site's settings (an Honour
    // file is INI text too, so only these folders themselves count).
    QStringList settingsFolders{program, folderOf(paths.systemFolder())};
    QString timeData;
    // Each getter is called through a member pointer; one that throws only drops that folder from
    // the list.
    for (const auto& folder : {&SitePaths::GlobalSystemDirectory, &SitePaths::CentralGlobalSystemDirectory}) {
        try {
            settingsFolders << folderOf((paths.*folder)());
        } catch (...) {
            // a folder that cannot be read from its INI file names nothing
        }
    }
    try {
        timeData = folderOf(paths.timeDataFolder());
    } catch (...) {
    }
    // The first matching rule decides; a link "in.txt" pointing at "/site/main.fdb" is reported as
    // a database.
    for (const QString& target : std::as_const(targets)) {
        const QFileInfo info(target);
        const QString name = info.fileName();
        const QString suffix = info.suffix().toLower();
        const QString folder = info.absolutePath() + u'/';
        if (suffix == u"fdb" || suffix == u"gdb")
            return QStringLiteral("a database of the site");
        if (inside(target, program + QStringLiteral("logs/")) || inside(target, program + QStringLiteral("debug/")))
            return QStringLiteral("a log of the site");
        // Only files directly in the program folder count; a same-named file in a subfolder
        // passes.
        if (folder == program && (IsClockWorkingCopyName(name) || name.endsWith(QStringLiteral(".progress")) ||
                                  name.endsWith(QStringLiteral(".partial"))))
            return QStringLiteral("a working file of the clock import");
        if (suffix == u"tdl" && !timeData.isEmpty() && folder == timeData)
            return QStringLiteral("the audit log of the site");
        if (suffix == u"ini" && settingsFolders.contains(folder))
            return QStringLiteral("a settings file of the site");
    }
    return std::nullopt;
}

void RefusedSources::refuseLink(IntakeReports& reports, const QString& kind, const QString& path)
{
    // The "link" and "site" key prefixes keep the two kinds of refusal apart, so one path can be
    // reported once as each.
    if (m_reported.contains(QStringLiteral("link\n") + path))
        return;
    m_reported.insert(QStringLiteral("link\n") + path);
    reports.error(kind + u' ' + shownText(path) +
                      QStringLiteral(" is a symbolic link: it is not read and is left where it is"),
                  2);
}

void RefusedSources::refuseSiteFile(IntakeReports& reports, const QString& kind, const QString& path,
                                    const QString& reason)
{
    if (m_reported.contains(QStringLiteral("site\n") + path))
        return;
    m_reported.insert(QStringLiteral("site\n") + path);
    reports.error(kind + QStringLiteral(" location ") + shownText(path) + QStringLiteral(" names ") + reason +
                      QStringLiteral(": it is not read"),
                  2);
}

bool RefusedSources::dueThisHour(const QString& key, DateTime now)
{
    const auto last = m_lastReported.constFind(key);
    // With a last report at 10:00, 10:59 gives false and 11:00 gives true and stores 11:00; a
    // clock set back before the last report counts as due.
    if (last != m_lastReported.cend() && now >= *last && DateTime::minutesBetween(*last, now) < 60)
        return false;
    m_lastReported.insert(key, now);
    return true;
}

int ReportEntriesNamingSiteFiles(const SitePaths& paths, IntakeReports& reports, RefusedSources& refused)
{
    int found = 0;
    // Quintel.ini is read once and shared by both loops.
    const IniFile quintel = paths.quintelIni();
    for (const ClockEntry& entry : ReadClockEntries(quintel)) {
        if (const auto reason = SiteFileNamedBy(paths, entry.location)) {
            refused.refuseSiteFile(reports, QStringLiteral("Clock"), entry.location, *reason);
            // found counts every entry naming a site file, including those whose message was
            // suppressed as already reported.
            ++found;
        }
    }
    for (const HonourEntry& entry : ReadHonourEntries(quintel)) {
        if (const auto reason = SiteFileNamedBy(paths, entry.location)) {
            refused.refuseSiteFile(reports, QStringLiteral("Honour"), entry.location, *reason);
            ++found;
        }
    }
    return found;
}

} // namespace pendrel::intake
