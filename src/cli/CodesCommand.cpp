/*
 * Lists, adds and removes a site's areas and pay codes. runCodesCommand checks the shape of the
 * command line and refuses a wrong one with the usage text. It then hands the work to runOnSite,
 * whose callback builds a SetupRepository and dispatches to areas or payCodes. Those list straight
 * from the repository. For add and remove they take its reference once, run the matching db check
 * on the record and write only when refused reports no problems.
 */
#include "CommandLine.h"

#include "db/DataModules.h"
#include "db/SetupRecords.h"
#include "db/SetupRepository.h"

#include <QCommandLineParser>

namespace pendrel::cli {

namespace {

// Printed after "usage: " whenever the list, the action, the count of arguments or the placement
// of --rate or --default is wrong.
const QString UsageText = QStringLiteral(
    "pendrel codes [--home DIR] (areas (list | add NUMBER NAME | remove NUMBER|NAME) | "
    "paycodes (list | add CODE DESCRIPTION [--rate PERCENT] [--default] | remove CODE))");

// Prints each problem through problemText with an empty first argument, then one closing line, and
// returns true when there was any; an empty list prints nothing and returns false, so the caller
// goes on to write.
bool refused(const QList<db::StaffProblem>& problems)
{
    for (const db::StaffProblem& problem : problems)
        printError(db::problemText(QString(), problem));
    if (!problems.isEmpty())
        printError(QStringLiteral("nothing was written"));
    return !problems.isEmpty();
}

// Relies on runCodesCommand having checked the action and the count of arguments (two for add, one
// for remove), which keeps the indexing below in range.
int areas(db::SetupRepository& repository, const QString& action, const QStringList& arguments)
{
    if (action == QLatin1String("list")) {
        QList<QStringList> rows{{QStringLiteral("Number"), QStringLiteral("Area")}};
        for (const db::AreaRecord& area : repository.areas())
            rows << QStringList{QString::number(area.number), area.name};
        printTable(rows);
        return Success;
    }
    // Taken only after list has returned, since listing needs no reference; the add and remove
    // checks both run against this one copy.
    const db::SetupReference reference = repository.reference();
    if (action == QLatin1String("add")) {
        bool ok = false;
        // A NUMBER that does not parse is refused before any check, so checkArea is only reached
        // with a whole number.
        const int number = arguments[0].toInt(&ok);
        if (!ok) {
            printError(QStringLiteral("NUMBER: \"%1\" is not a whole number").arg(arguments[0]));
            return Failure;
        }
        const db::AreaRecord area{number, arguments[1].trimmed()};
        if (refused(db::checkArea(area, reference)))
            return Failure;
        repository.addArea(area);
        printLine(QStringLiteral("Added area %1 %2.").arg(area.number).arg(area.name));
        return Success;
    }
    // remove, by number or by name
    for (const db::AreaRecord& area : repository.areas()) {
        // An argument matches by exact decimal text or by the key of the name. For example "07"
        // does not match area 7 by number, since QString::number(7) is "7", so only a name whose
        // key equals that of "07" could match. The first match in listing order is the area
        // removed.
        if (QString::number(area.number) != arguments[0].trimmed() &&
            db::StaffReference::key(area.name) != db::StaffReference::key(arguments[0]))
            continue;
        if (refused(db::checkAreaRemoval(area, reference)))
            return Failure;
        repository.removeArea(area.number);
        printLine(QStringLiteral("Removed area %1 %2.").arg(area.number).arg(area.name));
        return Success;
    }
    // Reached only when no area matched by number or by name, with nothing written.
    printError(QStringLiteral("area: there is no area \"%1\"").arg(arguments[0]));
    return Failure;
}

int payCodes(db::SetupRepository& repository, const QString& action, const QStringList& arguments, int rate,
             bool isDefault)
{
    if (action == QLatin1String("list")) {
        QList<QStringList> rows{{QStringLiteral("Code"), QStringLiteral("Description"), QStringLiteral("Rate"),
                                 QStringLiteral("Default")}};
        for (const db::PayCodeRecord& code : repository.payCodes())
            rows << QStringList{code.code, code.description, QString::number(code.rate),
                                code.isDefault ? QStringLiteral("yes") : QString()};
        printTable(rows);
        return Success;
    }
    const db::SetupReference reference = repository.reference();
    if (action == QLatin1String("add")) {
        // rate and isDefault come from --rate and --default, which runCodesCommand permits only
        // for this action; rate is 100 unless --rate gave another whole number.
        const db::PayCodeRecord code{arguments[0].trimmed(), arguments[1].trimmed(), rate, isDefault};
        if (refused(db::checkPayCode(code, reference)))
            return Failure;
        repository.addPayCode(code);
        printLine(QStringLiteral("Added pay code %1 (%2).").arg(code.code, code.description));
        return Success;
    }
    // Removal goes by the trimmed code alone, and removePayCode runs only when the check raised no
    // problem.
    if (refused(db::checkPayCodeRemoval(arguments[0].trimmed(), reference)))
        return Failure;
    repository.removePayCode(arguments[0].trimmed());
    printLine(QStringLiteral("Removed pay code %1.").arg(arguments[0].trimmed()));
    return Success;
}

} // namespace

int runCodesCommand(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Sets up the site's areas (the departments employees belong to and events are booked to) and pay\n"
        "codes (the codes events and overtime bands are paid under).\n"
        "\n"
        "  areas list                      the areas\n"
        "  areas add NUMBER NAME           a new area\n"
        "  areas remove NUMBER|NAME        an area no employee has as department\n"
        "  paycodes list                   the pay codes\n"
        "  paycodes add CODE DESCRIPTION   a new pay code (--rate, --default)\n"
        "  paycodes remove CODE            a pay code no employee or scheme uses\n"
        "\n"
        "An employee's pay code is looked up by its description, which the employee's pay field holds;\n"
        "the default pay code is given to events of employees without one."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("list"), QStringLiteral("areas or paycodes"));
    parser.addPositionalArgument(QStringLiteral("action"), QStringLiteral("list, add or remove"));
    parser.addPositionalArgument(QStringLiteral("arguments"), QStringLiteral("as the action needs"), QStringLiteral("[...]"));
    const SiteOptions site;
    const QCommandLineOption rate(QStringLiteral("rate"), QStringLiteral("paycodes add: the rate in per cent (default 100)."),
                                  QStringLiteral("PERCENT"), QStringLiteral("100"));
    const QCommandLineOption isDefault(QStringLiteral("default"),
                                       QStringLiteral("paycodes add: the code of events without another."));
    parser.addOptions({site.home, site.systemDir, rate, isDefault});
    parser.process(arguments);

    const QStringList positional = parser.positionalArguments();
    const QString list = positional.value(0);
    const QString action = positional.value(1);
    const QStringList rest = positional.mid(2);
    // The arguments each action takes after LIST ACTION: list 0, add 2, remove 1. An unknown
    // action gets 1 here, but known refuses it anyway.
    const int needed = action == QLatin1String("list") ? 0 : action == QLatin1String("add") ? 2 : 1;
    const bool known = (list == QLatin1String("areas") || list == QLatin1String("paycodes")) &&
                       (action == QLatin1String("list") || action == QLatin1String("add") ||
                        action == QLatin1String("remove"));
    // isSet reports only options actually typed, so the default of --rate does not count here;
    // typing either option with any list or action but paycodes add is a usage error.
    const bool addOptions = parser.isSet(rate) || parser.isSet(isDefault);
    if (!known || rest.size() != needed ||
        (addOptions && !(list == QLatin1String("paycodes") && action == QLatin1String("add")))) {
        printError(QStringLiteral("usage: ") + UsageText);
        return Usage;
    }
    bool rateOk = false;
    // Parsed for every command: without --rate the value is the default "100", which parses, so
    // only a typed non-integer such as --rate 1.5 ends here with the usage code.
    const int ratePercent = parser.value(rate).toInt(&rateOk);
    if (!rateOk) {
        printError(QStringLiteral("--rate: \"%1\" is not a whole number").arg(parser.value(rate)));
        return Usage;
    }
    return runOnSite(parser.value(site.home), parser.value(site.systemDir),
                     [&](db::DataModules& modules, MessageLog&, const Clock&) {
                         // Both are set on modules inside the site callback, so they happen only
                         // once runOnSite has accepted the folder as a site, and before the
                         // repository is made from modules.
                         modules.currentUser = modules.paths().CurrentUserName();
                         modules.nameAuditLog();
                         db::SetupRepository repository(modules);
                         if (list == QLatin1String("areas"))
                             return areas(repository, action, rest);
                         // Any list other than areas is paycodes here, because known has ruled out
                         // the rest.
                         return payCodes(repository, action, rest, ratePercent, parser.isSet(isDefault));
                     });
}

} // namespace pendrel::cli
