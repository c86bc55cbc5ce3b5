/*
 * Finds the folders a command runs on and prints its output. resolveSiteFolders picks the home and
 * system folders from options, environment and DefaultHome. Before returning it sets the embedded
 * engine's lock folder through UseLockFolderOf, so it must run before any database opens. The
 * print helpers write to standard error with the program prefix, or to standard output as plain
 * lines, aligned columns or CSV.
 */
#include "CommandLine.h"
#include "CommandLineText.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <algorithm>

namespace pendrel::cli {

QString DefaultHome(const QString& programDir, const QString& packagedHome,
                    const std::function<bool(const QString& folder)>& isSite)
{
    if (isSite(programDir) || !isSite(packagedHome))
        return programDir;
    return packagedHome;
}

bool IsSiteFolder(const QString& folder) { return QFileInfo::exists(withTrailingSeparator(folder) + QStringLiteral("Quintel.ini")); }

QString NotASiteText(const QString& folder)
{
    return QStringLiteral("%1 is not a site (no Quintel.ini); name a site with --home DIR or $PENDREL_HOME, or create "
                          "one with: pendrel init DIR")
        .arg(folder);
}

QString LockFolderFor(const QString& programFolder, const std::function<bool(const QString& folder)>& isFolder)
{
    // cleanPath lets "/var/lib/pendrel/" match PackagedHome. The folder tested is the lock
    // folder's parent, /run/pendrel, so the lock folder itself need not exist yet.
    if (QDir::cleanPath(programFolder) != PackagedHome || !isFolder(QFileInfo(PackagedLockFolder).path()))
        return {};
    return PackagedLockFolder;
}

void UseLockFolderOf(const QString& programFolder)
{
    // A lock folder already in the environment, such as the one the service unit sets, wins over
    // the one derived here.
    if (qEnvironmentVariableIsSet("FIREBIRD_LOCK"))
        return;
    const QString folder =
        LockFolderFor(programFolder, [](const QString& path) { return QFileInfo(path).isDir(); });
    if (!folder.isEmpty())
        qputenv("FIREBIRD_LOCK", QFile::encodeName(folder));
}

SiteFolders resolveSiteFolders(const QString& homeOption, const QString& systemDirOption)
{
    QString home = homeOption;
    if (home.isEmpty())
        home = qEnvironmentVariable("PENDREL_HOME");
    if (home.isEmpty())
        home = DefaultHome(QCoreApplication::applicationDirPath(), PackagedHome, IsSiteFolder);
    QString system = systemDirOption;
    if (system.isEmpty())
        system = qEnvironmentVariable("PENDREL_SYSTEM_DIR");
    // The system folder falls back to home as it was given; only afterwards are both made absolute
    // against the current folder.
    if (system.isEmpty())
        system = home;
    UseLockFolderOf(QDir(home).absolutePath());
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

void printTableOrCsv(const QList<QStringList>& rows, bool csv)
{
    if (!csv) {
        printTable(rows);
        return;
    }
    for (const QStringList& row : rows) {
        QStringList fields;
        for (const QString& field : row)
            fields << CsvField(field);
        printLine(fields.join(u','));
    }
}

void printTable(const QList<QStringList>& rows)
{
    QList<qsizetype> widths;
    for (const QStringList& row : rows) {
        // Rows may differ in length: widths grows to the longest row, and each column's width is
        // that of its widest cell.
        if (widths.size() < row.size())
            widths.resize(row.size(), 0);
        for (qsizetype c = 0; c < row.size(); ++c)
            widths[c] = std::max(widths[c], row[c].size());
    }
    for (const QStringList& row : rows) {
        QString line;
        for (qsizetype c = 0; c < row.size(); ++c)
            line += c + 1 < row.size() ? row[c].leftJustified(widths[c] + 2) : row[c];
        // Removes the padding left behind when trailing cells are empty; padding before text
        // stays.
        while (line.endsWith(u' '))
            line.chop(1);
        printLine(line);
    }
}

} // namespace pendrel::cli
