/*
 * Resolves a site's program folder and system folder into absolute paths, and writes error lines
 * to stderr with a "pendrel: " prefix and plain lines to stdout.
 */
#include "CommandLine.h"

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

namespace pendrel::cli {

// An empty option counts as unset. The system folder falls back to the resolved home, so with
// nothing given both folders are the executable's folder.
SiteFolders resolveSiteFolders(const QString& homeOption, const QString& systemDirOption)
{
    QString home = homeOption;
    if (home.isEmpty())
        home = qEnvironmentVariable("PENDREL_HOME");
    if (home.isEmpty())
        home = QCoreApplication::applicationDirPath();
    QString system = systemDirOption;
    if (system.isEmpty())
        system = qEnvironmentVariable("PENDREL_SYSTEM_DIR");
    if (system.isEmpty())
        system = home;
    return {QDir(home).absolutePath(), QDir(system).absolutePath()};
}

void printError(const QString& text)
{
    QTextStream(stderr) << "pendrel: " << text << Qt::endl;
}

void printLine(const QString& text)
{
    QTextStream(stdout) << text << Qt::endl;
}

} // namespace pendrel::cli
