#include "CommandLine.h"

#include "app/Clock.h"
#include "app/Error.h"
#include "app/EventPump.h"
#include "app/MessageLog.h"
#include "app/Operator.h"
#include "app/SiteLayout.h"
#include "app/SitePaths.h"
#include "db/Connections.h"
#include "db/DataModules.h"
#include "db/DemoData.h"
#include "db/SiteDatabases.h"

#include <QCommandLineParser>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace pendrel::cli {

namespace {

// The day the site is made: today, or the day of $PENDREL_TEST_NOW (the
// date-time tests run the program at).
DateTime siteDay()
{
    const Result<DateTime> testNow = DateTime::parse(qEnvironmentVariable("PENDREL_TEST_NOW"));
    return testNow ? testNow->date() : SystemClock().now().date();
}

// Every folder and file under root.
QSet<QString> entriesUnder(const QString& root)
{
    QSet<QString> entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries.insert(it.next());
    return entries;
}

// Takes group write and everything for others from what init made (the
// database engine makes its files 0660 whatever the umask): folders end
// 0750, files 0640. What was there before is left as it is.
void restrictNewEntries(const QString& root, const QSet<QString>& before)
{
    for (const QString& path : entriesUnder(root)) {
        struct stat status {};
        const QByteArray name = QFile::encodeName(path);
        if (before.contains(path) || ::lstat(name.constData(), &status) != 0 || S_ISLNK(status.st_mode))
            continue;
        const mode_t restricted = status.st_mode & 07777 & ~mode_t(S_IWGRP | S_IRWXO);
        if (restricted != (status.st_mode & 07777) && ::chmod(name.constData(), restricted) != 0)
            throw Error(QStringLiteral("cannot restrict the access rights of %1: %2")
                            .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    }
}

} // namespace

int runInit(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Creates a new site in DIR: the folder tree, the INI files that point at it and the site's\n"
        "databases. DIR becomes the program folder and holds the suite-wide INI files; shared/ is the\n"
        "shared suite folder; data/ holds the databases. DIR must be new, empty or an existing site\n"
        "(then only what is missing is added; nothing present is changed)."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("DIR"), QStringLiteral("Folder of the new site."),
                                 QStringLiteral("DIR"));
    const QCommandLineOption demo(QStringLiteral("demo"),
                                  QStringLiteral("Add sample employees, templates and clock data."));
    parser.addOption(demo);
    parser.process(arguments);

    if (parser.positionalArguments().size() != 1) {
        printError(QStringLiteral("init needs exactly one folder (pendrel init DIR [--demo])"));
        return Usage;
    }
    const QString dir = QDir(parser.positionalArguments().front()).absolutePath();
    UseLockFolderOf(dir);
    // The databases and INI files hold passwords: what init makes is the
    // owner's and the group's to read (folders 0750, files 0640), whatever
    // the caller's umask; restrictNewEntries mends what is made 0660 anyway.
    ::umask(027);
    const bool withDemo = parser.isSet(demo);
    const SiteLayout layout(dir);
    const SiteLayout::State state = layout.inspect();
    if (state == SiteLayout::State::Foreign) {
        printError(QStringLiteral("%1 is not empty and is not a Pendrel site (no Quintel.ini and Kelvra.ini); "
                                  "choose a new or empty folder")
                       .arg(dir));
        return Failure;
    }
    SystemClock clock;
    NoEventPump pump;
    MessageLog messages(pump); // no file: init reports on the terminal
    HeadlessOperator operatorInterface(messages);
    const QSet<QString> before = entriesUnder(dir);
    try {
        layout.createFolders(withDemo);
        layout.writeConfiguration(withDemo);
        const SitePaths paths(SiteFolders{layout.root(), layout.root()});
        db::DataModules modules(paths, clock, pump, messages, operatorInterface);
        db::createSiteDatabases(layout, withDemo, modules, [](const QString& step) { printLine(step); });
        if (withDemo && state != SiteLayout::State::Site) {
            layout.writeDemoClockFiles(siteDay());
            {
                QSqlDatabase globalWork = modules.database(db::connection::GlobalWork);
                db::insertDemoAbsenceRequest(globalWork, SiteLayout::demoClockDay(siteDay()).toQDate());
            }
            {
                // The doctor's rota: four weeks from the Monday of the demo's clock day.
                const DateTime clockDay = SiteLayout::demoClockDay(siteDay());
                QSqlDatabase web = modules.database(db::connection::Web);
                db::insertDemoRota(web, clockDay.addDays(1 - clockDay.toQDateTime().date().dayOfWeek()).toQDate());
            }
            modules.connections().closeAll();
        }
        restrictNewEntries(dir, before);
    } catch (const Error& error) {
        for (const QString& line : messages.lines())
            printError(line);
        printError(QStringLiteral("cannot create the site in %1: %2").arg(dir, error.message()));
        return Failure;
    }
    if (state == SiteLayout::State::Site)
        printLine(QStringLiteral("%1 is already a site; added what was missing.").arg(dir));
    else
        printLine(QStringLiteral("Created site %1%2.").arg(dir, withDemo ? QStringLiteral(" with demo data") : QString()));
    printLine(QStringLiteral("Run it with: pendrel run --home %1 --headless").arg(dir));
    return Success;
}

} // namespace pendrel::cli
