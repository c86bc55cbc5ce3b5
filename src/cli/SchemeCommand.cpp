/*
 * Implements the "scheme" command for the site's overtime schemes. It fills a SetupVerbs with the
 * item name, usage, help text and four handlers, and runSetupCommand dispatches to the handler for
 * the verb given. list prints a summary table and show prints matching schemes in text form. add
 * parses and checks a scheme file, and remove checks that a name may go. Both write through
 * SetupRepository::writeSchemes, which takes the schemes to write and the names to remove. A
 * problem found by a check stops the command before any write.
 */
#include "CommandLine.h"
#include "SetupCommand.h"

#include "db/DataModules.h"
#include "db/SetupRecords.h"
#include "db/SetupRepository.h"

#include <QFile>
#include <QTextStream>

namespace pendrel::cli {

namespace {

const QString UsageText =
    QStringLiteral("pendrel scheme [--home DIR] (list | show NAME | add [--replace] FILE | remove NAME)");

// Prints each problem against the file name, then says nothing was written; remove passes an empty
// file name because its problems come from no file.
void printProblems(const QString& fileName, const QList<db::StaffProblem>& problems)
{
    for (const db::StaffProblem& problem : problems)
        printError(db::problemText(fileName, problem));
    printError(QStringLiteral("nothing was written"));
}

int list(db::SetupRepository& repository)
{
    QList<QStringList> rows{{QStringLiteral("Name"), QStringLiteral("Overtime"), QStringLiteral("Bands (hours)"),
                             QStringLiteral("Codes")}};
    for (const db::SchemeRecord& s : repository.schemes()) {
        // Picks the Overtime column: calculate "no" gives none, else per-day "no" gives per week,
        // else daily-target "yes" gives per day with a target, and anything else gives per day by
        // rules; for example calculate=yes, per-day=yes, daily-target=no gives "per day, rules".
        const QString kind = s.value(QStringLiteral("calculate")) == QLatin1String("no") ? QStringLiteral("none")
                             : s.value(QStringLiteral("per-day")) == QLatin1String("no")
                                 ? QStringLiteral("per week")
                                 : (s.value(QStringLiteral("daily-target")) == QLatin1String("yes")
                                        ? QStringLiteral("per day, target")
                                        : QStringLiteral("per day, rules"));
        // Bands joins the ot1 and ot2 hours with a slash. Codes joins the four codes with spaces,
        // and simplified() closes the gaps left by empty ones: "A", "", "C", "" gives "A  C ",
        // then "A C".
        rows << QStringList{s.name, kind,
                            s.value(QStringLiteral("ot1-hours")) + u'/' + s.value(QStringLiteral("ot2-hours")),
                            QStringList{s.value(QStringLiteral("ot1-code")), s.value(QStringLiteral("ot2-code")),
                                        s.value(QStringLiteral("ot3-code")), s.value(QStringLiteral("morning-code"))}
                                .join(u' ')
                                .simplified()};
    }
    printTable(rows);
    return Success;
}

int show(db::SetupRepository& repository, const QString& name)
{
    QList<db::SchemeRecord> schemes = repository.schemes();
    // Keeps the schemes whose StaffReference key equals the key of the requested name, so the
    // match goes by that key and not by the exact text typed.
    schemes.removeIf([&](const db::SchemeRecord& s) { return db::StaffReference::key(s.name) != db::StaffReference::key(name); });
    if (schemes.isEmpty()) {
        printError(QStringLiteral("scheme: there is no scheme \"%1\"").arg(name));
        return Failure;
    }
    // The help describes this output as the form add reads, so it can be edited and loaded again
    // with add --replace.
    QTextStream(stdout) << db::schemeText(schemes);
    return Success;
}

int add(db::SetupRepository& repository, const QString& fileName, bool replace)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        printError(QStringLiteral("cannot read %1: %2").arg(fileName, file.errorString()));
        return Failure;
    }
    const db::SchemeFile schemes = db::parseSchemeText(QString::fromUtf8(file.readAll()));
    QStringList removals;
    // With --replace, every scheme named in the file is also passed for removal alongside its new
    // content, and checkSchemes is told that replacing is allowed.
    if (replace) {
        for (const db::SchemeRecord& s : schemes.schemes)
            removals << s.name;
    }
    // Checks run before the emptiness test, so a file with bad lines reports those lines and not
    // "holds no scheme".
    const QList<db::StaffProblem> problems = db::checkSchemes(schemes, repository.reference(), replace);
    if (!problems.isEmpty()) {
        printProblems(fileName, problems);
        return Failure;
    }
    // A file that parses to no scheme blocks is refused, so a successful add always writes at
    // least one scheme.
    if (schemes.schemes.isEmpty()) {
        printError(QStringLiteral("%1: holds no scheme").arg(fileName));
        return Failure;
    }
    repository.writeSchemes(schemes.schemes, removals);
    printLine(QStringLiteral("%1: %2 scheme(s) written.").arg(fileName).arg(schemes.schemes.size()));
    return Success;
}

int remove(db::SetupRepository& repository, const QString& name)
{
    // The removal is checked against the site's reference data first; any problem stops it before
    // writeSchemes is called.
    const QList<db::StaffProblem> problems = db::checkSchemeRemoval(name, repository.reference());
    if (!problems.isEmpty()) {
        printProblems(QString(), problems);
        return Failure;
    }
    // Removing is a write with no schemes to store and this one name to drop.
    repository.writeSchemes({}, {name});
    printLine(QStringLiteral("Removed scheme %1.").arg(name));
    return Success;
}

// Builds the settings table for the help text, one line per scheme field. Each line holds the key
// padded to 25 characters, the value kind padded to 24, then "(needed)" or the field's default,
// with "-" for an empty default. For example, an optional flag with default "no" ends in "yes|no"
// and "default no".
QString settingsHelp()
{
    QString text;
    for (const db::SchemeField& field : db::schemeFields()) {
        QString kind;
        switch (field.kind) {
        case db::SchemeField::Flag: kind = QStringLiteral("yes|no"); break;
        case db::SchemeField::Hours: kind = QStringLiteral("hours"); break;
        case db::SchemeField::Minutes: kind = QStringLiteral("minutes"); break;
        case db::SchemeField::Rule: kind = QStringLiteral("Up|Down|Up/Down|Nearest"); break;
        case db::SchemeField::PayCode: kind = QStringLiteral("pay code or -"); break;
        case db::SchemeField::Scheme: kind = QStringLiteral("scheme or -"); break;
        }
        text += QStringLiteral("  %1 %2 %3\n")
                    .arg(field.key.leftJustified(25), kind.leftJustified(24),
                         field.required ? QStringLiteral("(needed)")
                                        : QStringLiteral("default ") + (field.defaultText.isEmpty() ? QStringLiteral("-")
                                                                                                   : field.defaultText));
    }
    return text;
}

} // namespace

int runSchemeCommand(const QStringList& arguments)
{
    SetupVerbs verbs;
    verbs.item = QStringLiteral("scheme");
    verbs.usage = UsageText;
    verbs.description = QStringLiteral(
            "Sets up the site's overtime schemes: how the paid minutes of a day or week are split into basic\n"
            "minutes, morning overtime and three overtime bands, the pay codes the bands get, and the rounding.\n"
            "\n"
            "  list               the schemes, one line each\n"
            "  show NAME          the scheme with every setting, as add reads it\n"
            "  add FILE           the schemes of a file; --replace changes schemes of the same names\n"
            "  remove NAME        the scheme (refused while employees or other schemes use it)\n"
            "\n"
            "A scheme file holds blocks of \"scheme NAME\" followed by one \"SETTING VALUE\" line each\n"
            "(# starts a comment); settings left out take their defaults. The settings:\n") +
        settingsHelp() +
        QStringLiteral("Every line is checked before anything is written; a bad line is reported as\n"
                       "FILE:LINE: setting: what is wrong, and nothing is written.");
    verbs.list = list;
    verbs.show = show;
    verbs.add = add;
    verbs.remove = remove;
    return runSetupCommand(arguments, verbs);
}

} // namespace pendrel::cli
