#pragma once

#include "app/SitePaths.h"
#include "app/TextFiles.h"

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace pendrel {
class Clock;
class SiteLock;
class MessageLog;
namespace engine {
struct SynchEntry;
}
namespace db {
class DataModules;
}
} // namespace pendrel

namespace pendrel::cli {

// The options that name a site, which every command working on one takes.
struct SiteOptions {
    QCommandLineOption home{QStringLiteral("home"), QStringLiteral("Program folder of the site."), QStringLiteral("DIR")};
    QCommandLineOption systemDir{QStringLiteral("system-dir"), QStringLiteral("Folder of the suite-wide INI files."),
                                 QStringLiteral("DIR")};
};

// Exit codes of the program.
enum ExitCode { Success = 0, Failure = 1, Usage = 2 };

int runInit(const QStringList& arguments);
int runRun(const QStringList& arguments);
int runDoor(const QStringList& arguments);
int runAccess(const QStringList& arguments);
int runHours(const QStringList& arguments);
int runSynch(const QStringList& arguments);
int runClockOutCommand(const QStringList& arguments);
int runFixDayCommand(const QStringList& arguments);
int runAlignCommand(const QStringList& arguments);
int runAbsencesCommand(const QStringList& arguments);
int runAuditCommand(const QStringList& arguments);
int runRotaCommand(const QStringList& arguments);
int runStaffCommand(const QStringList& arguments);
int runStatusCommand(const QStringList& arguments);
int runCheckCommand(const QStringList& arguments);
int runUnits(const QStringList& arguments);
int runAnviz(const QStringList& arguments);
int runTemplateCommand(const QStringList& arguments);
int runSchemeCommand(const QStringList& arguments);
int runCodesCommand(const QStringList& arguments);
int runClocksCommand(const QStringList& arguments);
int runHwCommand(const QStringList& arguments);
int runView(const QStringList& arguments);
int runRecover(const QStringList& arguments);
int runListsCommand(const QStringList& arguments);

// The site of the packaged install, which its service runs.
inline const QString PackagedHome = QStringLiteral("/var/lib/pendrel");

// The lock folder of the packaged site's databases: the embedded database
// engine keeps their lock tables there, for the service (its unit sets
// $FIREBIRD_LOCK to it) and for every command run on that site alike. Two
// processes with different lock folders would each think they alone write a
// database.
inline const QString PackagedLockFolder = QStringLiteral("/run/pendrel/firebird");

// The lock folder for the site in programFolder: PackagedLockFolder for the
// packaged site where the package made its parent folder, else empty (the
// engine's own, /tmp/firebird).
QString LockFolderFor(const QString& programFolder, const std::function<bool(const QString& folder)>& isFolder);
// Points the embedded engine at LockFolderFor(programFolder) unless
// $FIREBIRD_LOCK names a folder already. Call before a database is opened.
void UseLockFolderOf(const QString& programFolder);

// The program folder when neither --home nor $PENDREL_HOME names one: the
// executable's folder when it holds a site (a site run from its own
// folder), else the packaged install's site when there is one, else the
// executable's folder (which the command then reports as no site).
QString DefaultHome(const QString& programDir, const QString& packagedHome,
                    const std::function<bool(const QString& folder)>& isSite);
bool IsSiteFolder(const QString& folder);

// The program folder and the suite-wide files' folder of a run:
// --home, else $PENDREL_HOME, else DefaultHome; --system-dir, else
// $PENDREL_SYSTEM_DIR, else the program folder.
SiteFolders resolveSiteFolders(const QString& homeOption, const QString& systemDirOption);

// The refusal of a folder without Quintel.ini.
QString NotASiteText(const QString& folder);

// The clock of a command: the computer's, or with $PENDREL_TEST_NOW
// ("dd/mm/yyyy hh:nn:ss", for tests) the computer's moved to start there.
// With $PENDREL_TEST_TIME_SCALE (tests only) it runs that many times
// faster than the computer's from the start of the process.
std::unique_ptr<Clock> CommandClock();
// False, with the error printed, when $PENDREL_TEST_NOW is set to something
// that is not a date-time (the command then exits with its usage code).
bool TestNowIsValid();

// $PENDREL_TEST_TIME_SCALE: 1 when unset; a number from 1 to 3600, else
// nothing and `error` says why.
std::optional<double> TestTimeScale(QString* error = nullptr);

// Writes a line to standard error, prefixed with the program name.
void printError(const QString& text);
void printLine(const QString& text);
// Prints rows as aligned columns, two spaces apart, without trailing blanks
// (an empty first column keeps its place).
void printTable(const QList<QStringList>& rows);
// The same rows as comma-separated lines (--csv), or as printTable prints them.
void printTableOrCsv(const QList<QStringList>& rows, bool csv);

// Runs a site command's work (pendrel door, access, hours) on the site's
// database connections, headless. A folder without Quintel.ini, or an Error the
// work throws, is printed and gives Failure; the lines the work logged go to
// standard error afterwards.
using SiteWork = std::function<int(db::DataModules&, MessageLog&, const Clock&)>;
int runOnSite(const QString& homeOption, const QString& systemDirOption, const SiteWork& work);

// Takes the site's lock for a command that does by hand what a running
// server does itself, waiting up to waitMilliseconds. When that fails it
// prints why: the folder cannot be written, or "<subject> belongs to
// <holder>, a Pendrel server <serverDoes>; <advice>".
bool LockSiteForCommand(SiteLock& lock, int waitMilliseconds, const QString& subject, const QString& serverDoes,
                        const QString& advice);

// Runs the saved synch list as "&Synch Data" does (pendrel synch run, and
// the commands that queue days and then recalculate them): Failure when a
// day failed.
int RunSavedSynchList(db::DataModules& modules, MessageLog& messages, bool showLength = false);

// Adds days a command's bookings queue to the saved synch list (before the
// bookings commit), so they are recalculated by the next run of the list.
void QueueDaysInSavedList(db::DataModules& modules, const std::vector<engine::SynchEntry>& days);

} // namespace pendrel::cli
