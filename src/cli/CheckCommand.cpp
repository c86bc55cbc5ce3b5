/*
 * Checks a site without changing it and prints each problem with where it is and a fix. The
 * command opens the site through runOnSite and gathers problems from the settings, folder and
 * database checks into one list inside the callback, then prints them after runOnSite returns. The
 * database checks start with the three named connections. If any of them fails to open, the
 * version, employee-link and sharing checks are skipped, because they read through those
 * connections. Errors make the exit code Failure; warnings alone do not.
 */
#include "CommandLine.h"

#include "app/Error.h"
#include "app/SitePaths.h"
#include "db/AccessRepository.h"
#include "db/Connections.h"
#include "db/DataModules.h"
#include "db/EmployeeDatabases.h"
#include "db/SchemaUpgrade.h"
#include "server/SiteCheck.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

namespace pendrel::cli {

namespace {

// Builds a problem from its level, its location, the description and the fix, in that order.
SiteProblem problem(SiteProblem::Level level, const QString& where, const QString& what, const QString& fix)
{
    return {level, where, what, fix};
}

// Tries to open each of the three connections in turn. Each one that throws an Error becomes one
// error naming the connection and its configured database, so all failing connections are
// reported, not just the first.
QList<SiteProblem> checkConnections(db::DataModules& modules)
{
    QList<SiteProblem> problems;
    for (const QString& name : {db::connection::GlobalWork, db::connection::Central, db::connection::Personnel}) {
        try {
            modules.database(name);
        } catch (const Error& error) {
            problems << problem(SiteProblem::Level::Error,
                                QStringLiteral("the %1 database (%2)").arg(name, modules.connections().target(name).databaseName),
                                QStringLiteral("does not open: ") + error.message(),
                                QStringLiteral("check the database's path in the INI files and that it can be read"));
        }
    }
    return problems;
}

QList<SiteProblem> checkVersion(db::DataModules& modules)
{
    // Compares the recorded schema version with this program's. No recorded version, or an older
    // one, is a warning that the server resolves at its start; a newer one is an error. At most
    // one problem is returned, and equal versions give none.
    const std::optional<int> recorded = db::RecordedVersionNumber(modules);
    const QString where = QStringLiteral("the database schema (VersionNo)");
    if (!recorded)
        return {problem(SiteProblem::Level::Warning, where, QStringLiteral("no version is recorded"),
                        QStringLiteral("the server records it and upgrades the schema at its next start"))};
    if (*recorded < db::ProgramVersionNumber)
        return {problem(SiteProblem::Level::Warning, where,
                        QStringLiteral("version %1 is older than this program's %2").arg(*recorded).arg(db::ProgramVersionNumber),
                        QStringLiteral("the server upgrades it at its next start"))};
    if (*recorded > db::ProgramVersionNumber)
        return {problem(SiteProblem::Level::Error, where,
                        QStringLiteral("version %1 was written by a newer program (this one writes %2)")
                            .arg(*recorded)
                            .arg(db::ProgramVersionNumber),
                        QStringLiteral("run the site with the newer program"))};
    return {};
}

// Every employee database the links name opens, and every card's staff
// number has a link to one of them: a clocking of a number without one
// cannot be booked.
QList<SiteProblem> checkEmployeeLinks(db::DataModules& modules)
{
    QList<SiteProblem> problems;
    QSet<QString> opened;
    // Names are stored upper-case so that a card's link matches an opened database regardless of
    // case.
    for (const QString& database : db::LinkedEmployeeDatabases(modules)) {
        if (db::OpenEmployeeDatabase(modules, database))
            opened << database.toUpper();
        else
            problems << problem(SiteProblem::Level::Error, QStringLiteral("the employee database ") + database,
                                QStringLiteral("does not open"),
                                QStringLiteral("check its entry in the shared folder's dblist and its file"));
    }
    db::EmployeeLinks links;
    links.read(modules);
    db::AccessRepository cards(modules.database(db::connection::GlobalWork), modules.database(db::connection::Personnel));
    for (const db::CardOwnerRow& card : cards.cardOwners()) {
        const QString staffNo = card.staffNo.trimmed();
        const QString where = QStringLiteral("staff number %1 (card %2)").arg(staffNo, card.empNum);
        // A link that is found but holds only blanks counts the same as no link.
        const QString linked = links.find(staffNo) ? links.database(staffNo).trimmed() : QString();
        if (linked.isEmpty())
            problems << problem(SiteProblem::Level::Error, where,
                                QStringLiteral("has no employee link (t_hrLnk): its clockings cannot be booked"),
                                QStringLiteral("add the employee with pendrel staff, or remove the card"));
        else if (!opened.contains(linked.toUpper()))
            problems << problem(SiteProblem::Level::Error, where,
                                QStringLiteral("is linked to the employee database %1, which does not open").arg(linked),
                                QStringLiteral("correct the link or the database"));
    }
    return problems;
}

// The embedded engine lets a second program (isql-fb, a pendrel command
// beside the running server) open the databases only in SuperClassic or
// Classic mode.
QList<SiteProblem> checkSharing(db::DataModules& modules)
{
    // A connection to a database server does not depend on the embedded engine's mode, so nothing
    // is checked then.
    if (modules.connections().target(db::connection::GlobalWork).server)
        return {};
    // Each subfolder of /etc/firebird is taken as one version's configuration folder, in the
    // listing's order.
    const QStringList configs = QDir(QStringLiteral("/etc/firebird")).entryList({}, QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& version : configs) {
        QFile file(QStringLiteral("/etc/firebird/%1/firebird.conf").arg(version));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // The expression is compiled once. The multiline option anchors ^ at every line start, so
        // a commented-out line such as "# ServerMode = Classic" does not match.
        static const QRegularExpression setting(QStringLiteral("^\\s*ServerMode\\s*=\\s*(\\w+)"),
                                                QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);
        const QRegularExpressionMatch match = setting.match(QString::fromLatin1(file.readAll()));
        // A file with no ServerMode line counts as Super.
        const QString mode = match.hasMatch() ? match.captured(1) : QStringLiteral("Super");
        // Both branches return, so only the first readable firebird.conf decides; unreadable ones
        // are skipped.
        if (mode.compare(QLatin1String("SuperClassic"), Qt::CaseInsensitive) == 0 ||
            mode.compare(QLatin1String("Classic"), Qt::CaseInsensitive) == 0)
            return {};
        return {problem(SiteProblem::Level::Warning, file.fileName() + QStringLiteral(" ServerMode"),
                        QStringLiteral("%1: while the server runs, no other program (isql-fb, the suite's programs, "
                                       "pendrel commands) can open the site's databases")
                            .arg(mode),
                        QStringLiteral("set ServerMode = SuperClassic (the package leaves this to the administrator)"))};
    }
    return {};
}

QList<SiteProblem> checkDatabases(db::DataModules& modules)
{
    QList<SiteProblem> problems = checkConnections(modules);
    // The later checks read through these connections, so running them would only repeat the same
    // failure.
    if (!problems.isEmpty())
        return problems;
    // Runs one check and turns an Error it throws into a single error for that part, with no fix
    // text, so a failing part does not stop the others.
    const auto part = [&](const QString& what, const auto& check) {
        try {
            problems += check(modules);
        } catch (const Error& error) {
            problems << problem(SiteProblem::Level::Error, what, QStringLiteral("cannot be read: ") + error.message(), {});
        }
    };
    part(QStringLiteral("the database schema (VersionNo)"), checkVersion);
    part(QStringLiteral("the employee links (t_hrLnk)"), checkEmployeeLinks);
    problems += checkSharing(modules);
    return problems;
}

} // namespace

int runCheckCommand(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Checks a site without changing it: the settings keys the server acts on (type and range), the folders it "
        "reads and writes (program, shared, NetDir, every clock and Honour folder), the databases (they open, "
        "their schema version), the employee links (every card's staff number reaches an employee database) and "
        "the Firebird sharing mode. Prints each problem with where it is and a fix.\n"
        "Exits 0 when nothing is wrong (warnings allowed), 1 when an error was found."));
    parser.addHelpOption();
    const SiteOptions site;
    parser.addOptions({site.home, site.systemDir});
    parser.process(arguments);
    // Any positional argument is a usage error; the command takes only options.
    if (!parser.positionalArguments().isEmpty()) {
        printError(QStringLiteral("usage: pendrel check [--home DIR]"));
        return Usage;
    }
    QList<SiteProblem> problems;
    // The callback only collects problems and always reports Success. A different code can only
    // come from runOnSite itself, and it is returned before anything is printed.
    const int code = runOnSite(parser.value(site.home), parser.value(site.systemDir),
                               [&](db::DataModules& modules, MessageLog&, const Clock&) {
                                   problems += CheckSettings(modules.paths());
                                   problems += CheckFolders(modules.paths());
                                   problems += checkDatabases(modules);
                                   return int(Success);
                               });
    if (code != Success)
        return code;
    int errors = 0;
    for (const SiteProblem& p : problems) {
        printLine(p.text());
        // Every problem that is not an Error counts as a warning in the summary: 5 problems with 2
        // errors print "2 error(s), 3 warning(s)."
        errors += p.level == SiteProblem::Level::Error ? 1 : 0;
    }
    printLine(problems.isEmpty() ? QStringLiteral("The site is in order.")
                                 : QStringLiteral("%1 error(s), %2 warning(s).").arg(errors).arg(problems.size() - errors));
    // Warnings alone still exit with Success.
    return errors > 0 ? Failure : Success;
}

} // namespace pendrel::cli
