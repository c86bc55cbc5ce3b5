/*
 * Lists, adds or removes entries in the clock-file or Honour-file list of the site's Quintel.ini.
 * The arguments are checked first. The site folder is then verified and turned into absolute
 * paths, and the list is read from the INI file once. add checks the new entry against the
 * existing ones and against facts about its path, then saves the whole list with the entry
 * appended. remove saves the list without the named entry. Any Error thrown while reading or
 * saving is printed and makes the command fail.
 */
#include "CommandLine.h"

#include "app/Error.h"
#include "app/IniFile.h"
#include "app/SitePaths.h"
#include "intake/ClockLocations.h"
#include "intake/IntakeSources.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

namespace pendrel::cli {

namespace {

using intake::LocationEntry;
using intake::LocationList;

const QString UsageText = QStringLiteral(
    "pendrel clocks [--home DIR] [--honour] (list | add NAME PATH [--layout clocks|network] [--read-year] | "
    "remove NAME)");

// Clock entries show four columns, including layout and Read Year; Honour entries show only name
// and location.
int list(const QList<LocationEntry>& entries, LocationList kind)
{
    QList<QStringList> rows;
    if (kind == LocationList::Clocks) {
        rows << QStringList{QStringLiteral("Name"), QStringLiteral("Location"), QStringLiteral("Layout"),
                            QStringLiteral("Read Year")};
        for (const LocationEntry& e : entries)
            rows << QStringList{e.name, e.location, e.network ? QStringLiteral("network") : QStringLiteral("clocks"),
                                e.readYear ? QStringLiteral("yes") : QStringLiteral("no")};
    } else {
        rows << QStringList{QStringLiteral("Name"), QStringLiteral("Location")};
        for (const LocationEntry& e : entries)
            rows << QStringList{e.name, e.location};
    }
    printTable(rows);
    return Success;
}

// Gathers what CheckNewLocation needs to know about a path: whether it is absolute, whether it
// names a folder, whether the folder that would hold it exists, and which site file it names.
// QFileInfo resolves a relative path against the current working folder.
intake::LocationFacts factsOf(const SitePaths& paths, const QString& path)
{
    const QFileInfo info(path);
    intake::LocationFacts facts;
    facts.absolute = QDir::isAbsolutePath(path);
    facts.isFolder = info.isDir();
    facts.folderExists = info.absoluteDir().exists();
    facts.siteFile = intake::SiteFileNamedBy(paths, path);
    return facts;
}

} // namespace

int runClocksCommand(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Sets up the clock files the clock import reads at each clock tick (Quintel.ini [ClockLocation]),\n"
        "or with --honour the Honour files (Quintel.ini [HonourLocation]).\n"
        "\n"
        "  list               the files in the order they are read\n"
        "  add NAME PATH      a file to read; NAME is the location its clockings are booked at\n"
        "  remove NAME        stop reading the file (the file itself stays)\n"
        "\n"
        "--layout clocks (the default) reads lines such as I09032026085801101 ([I|O], ddmmyyyy, hhnn, a\n"
        "two-character clock code, the staff number); --layout network reads lines such as\n"
        "090320260858101010 (ddmmyyyy, hhnn, the staff number, the clock code, one more character).\n"
        "A running server sees the change at its next clock tick."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("action"), QStringLiteral("list, add or remove"));
    parser.addPositionalArgument(QStringLiteral("arguments"), QStringLiteral("NAME [PATH]"), QStringLiteral("[...]"));
    const SiteOptions site;
    const QCommandLineOption honour(QStringLiteral("honour"), QStringLiteral("The Honour files instead of the clock files."));
    const QCommandLineOption layout(QStringLiteral("layout"),
                                    QStringLiteral("add: the line layout of the file, clocks or network."),
                                    QStringLiteral("LAYOUT"), QStringLiteral("clocks"));
    const QCommandLineOption readYear(QStringLiteral("read-year"),
                                      QStringLiteral("add: mark the entry \"Read Year\" (kept for the suite's programs)."));
    parser.addOptions({site.home, site.systemDir, honour, layout, readYear});
    parser.process(arguments);

    const QStringList positional = parser.positionalArguments();
    const QString action = positional.value(0);
    // The counts include the action itself: list alone, add NAME PATH, and remove NAME. An unknown
    // action gets 2, but the known check refuses it.
    const int needed = action == QLatin1String("list") ? 1 : action == QLatin1String("add") ? 3 : 2;
    const bool known = action == QLatin1String("list") || action == QLatin1String("add") || action == QLatin1String("remove");
    // isSet is false when --layout only falls back to its default, so a plain list or remove
    // passes.
    const bool addOptions = parser.isSet(layout) || parser.isSet(readYear);
    // --layout and --read-year are allowed only with add, and never together with --honour.
    if (!known || positional.size() != needed || (addOptions && action != QLatin1String("add")) ||
        (addOptions && parser.isSet(honour))) {
        printError(QStringLiteral("usage: ") + UsageText);
        return Usage;
    }
    // The layout is compared case-insensitively. Without the option, the default clocks is checked
    // here and passes.
    const QString layoutName = parser.value(layout).toLower();
    if (layoutName != QLatin1String("clocks") && layoutName != QLatin1String("network")) {
        printError(QStringLiteral("--layout: \"%1\" is neither clocks nor network").arg(parser.value(layout)));
        return Usage;
    }
    const SiteFolders folders = resolveSiteFolders(parser.value(site.home), parser.value(site.systemDir));
    // A folder that is not a site is refused before any path is built or the INI file is read.
    if (!IsSiteFolder(folders.programFolder)) {
        printError(NotASiteText(folders.programFolder));
        return Failure;
    }
    // Both folders become absolute paths with a trailing slash before SitePaths is built from
    // them.
    const SitePaths paths(SiteFolders{QDir(folders.programFolder).absolutePath() + u'/',
                                      QDir(folders.systemFolder).absolutePath() + u'/'});
    const LocationList kind = parser.isSet(honour) ? LocationList::Honour : LocationList::Clocks;
    const QString what = kind == LocationList::Clocks ? QStringLiteral("clock file") : QStringLiteral("Honour file");
    try {
        IniFile quintel = paths.quintelIni();
        QList<LocationEntry> entries = intake::ReadLocations(quintel, kind);
        if (action == QLatin1String("list"))
            return list(entries, kind);
        if (action == QLatin1String("add")) {
            const QString path = positional[2].trimmed();
            // Absolute paths are normalised with cleanPath; relative ones are kept as typed, apart
            // from trimming.
            const LocationEntry entry{positional[1].trimmed(), QDir::isAbsolutePath(path) ? QDir::cleanPath(path) : path,
                                      parser.isSet(readYear), layoutName == QLatin1String("network")};
            const QStringList problems = intake::CheckNewLocation(entries, entry, factsOf(paths, entry.location));
            // Every problem is printed, and the INI file is left unwritten.
            if (!problems.isEmpty()) {
                for (const QString& problem : problems)
                    printError(problem);
                printError(QStringLiteral("nothing was written"));
                return Failure;
            }
            // The new entry is appended last, so its file is read after the existing ones.
            entries << entry;
            intake::SaveLocations(quintel, kind, entries);
            printLine(QStringLiteral("Added %1 %2 (%3).").arg(what, entry.name, entry.location));
            return Success;
        }
        // The name is looked up as typed, and a negative index means no entry matched.
        const int index = intake::FindLocation(entries, positional[1]);
        if (index < 0) {
            printError(QStringLiteral("NAME: there is no %1 \"%2\"").arg(what, positional[1]));
            return Failure;
        }
        // The whole list is saved again without the removed entry, and the file on disk is not
        // deleted.
        const LocationEntry removed = entries.takeAt(index);
        intake::SaveLocations(quintel, kind, entries);
        printLine(QStringLiteral("Removed %1 %2 (%3).").arg(what, removed.name, removed.location));
        return Success;
    } catch (const Error& error) {
        printError(error.message());
        return Failure;
    }
}

} // namespace pendrel::cli
