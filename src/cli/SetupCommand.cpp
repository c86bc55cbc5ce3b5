/*
 * Parses the arguments of a setup command (the action list, show, add or remove, an optional name
 * or file, and --replace) and runs the matching verb of the given SetupVerbs on the site's setup
 * repository. Every usage check happens before the site is opened. runOnSite then opens the site,
 * and the work sets the current user and names the audit log before it builds the SetupRepository
 * and dispatches.
 */
#include "SetupCommand.h"

#include "CommandLine.h"

#include "db/DataModules.h"
#include "db/SetupRepository.h"

#include <QCommandLineParser>

namespace pendrel::cli {

int runSetupCommand(const QStringList& arguments, const SetupVerbs& verbs)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(verbs.description);
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("action"), QStringLiteral("list, show, add or remove"));
    parser.addPositionalArgument(QStringLiteral("argument"),
                                 QStringLiteral("the %1 (show, remove) or the file (add)").arg(verbs.item),
                                 QStringLiteral("[NAME|FILE]"));
    const SiteOptions site;
    const QCommandLineOption replace(
        QStringLiteral("replace"), QStringLiteral("add: replace the %1s of the same names (their users keep them).").arg(verbs.item));
    parser.addOptions({site.home, site.systemDir, replace});
    // QCommandLineParser::process ends the program itself on --help or on an unknown option.
    parser.process(arguments);

    const QStringList positional = parser.positionalArguments();
    const QString action = positional.value(0);
    const bool known = action == QLatin1String("list") || action == QLatin1String("show") ||
                       action == QLatin1String("add") || action == QLatin1String("remove");
    // list takes no argument and the other actions take exactly one, and --replace is accepted
    // only with add; for example "list extra" has two positionals and "remove NAME --replace" sets
    // replace, so both print the usage.
    if (!known || positional.size() != (action == QLatin1String("list") ? 1 : 2) ||
        (parser.isSet(replace) && action != QLatin1String("add"))) {
        printError(QStringLiteral("usage: ") + verbs.usage);
        return Usage;
    }
    const QString argument = positional.value(1);
    return runOnSite(parser.value(site.home), parser.value(site.systemDir),
                     [&](db::DataModules& modules, MessageLog&, const Clock&) {
                         // The current user and the audit log name are set before the repository
                         // is built, in the same order the staff command uses.
                         modules.currentUser = modules.paths().CurrentUserName();
                         modules.nameAuditLog();
                         db::SetupRepository repository(modules);
                         if (action == QLatin1String("list"))
                             return verbs.list(repository);
                         if (action == QLatin1String("show"))
                             return verbs.show(repository, argument);
                         if (action == QLatin1String("add"))
                             return verbs.add(repository, argument, parser.isSet(replace));
                         // The known check above leaves remove as the only action that reaches
                         // this line.
                         return verbs.remove(repository, argument);
                     });
}

} // namespace pendrel::cli
