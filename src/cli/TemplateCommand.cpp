/*
 * Implements the "template" verb by filling a SetupVerbs with the usage, the help text and four
 * handlers, and passing it to runSetupCommand. Each handler works on a SetupRepository: list and
 * show read the week and cycle templates, add checks a parsed file against the repository's
 * reference before one writeTemplates call, and remove checks that the name is unused before
 * writing its removal.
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
    QStringLiteral("pendrel template [--home DIR] (list | show NAME | add [--replace] FILE | remove NAME)");

// A day counts as working when its minutes are above zero. Five days of 450 minutes with two off
// give "5 working day(s), 2250 minutes a week".
QString daysText(const db::WeekTemplateRecord& week)
{
    int working = 0;
    int minutes = 0;
    for (const db::TemplateDay& day : week.days) {
        working += day.minutes > 0 ? 1 : 0;
        minutes += day.minutes;
    }
    return QStringLiteral("%1 working day(s), %2 minutes a week").arg(working).arg(minutes);
}

int list(db::SetupRepository& repository)
{
    QList<QStringList> rows{{QStringLiteral("Name"), QStringLiteral("Kind"), QStringLiteral("Details")}};
    for (const db::WeekTemplateRecord& week : repository.weekTemplates())
        rows << QStringList{week.name, QStringLiteral("week"), daysText(week)};
    for (const db::CycleTemplateRecord& cycle : repository.cycleTemplates()) {
        QStringList weeks;
        // An empty week name is shown as "-" so the cycle's week positions stay readable.
        for (const QString& week : cycle.weeks)
            weeks << (week.isEmpty() ? QStringLiteral("-") : week);
        rows << QStringList{cycle.name, QStringLiteral("cycle"),
                            QStringLiteral("from %1, %2 days: %3")
                                .arg(cycle.start.toString(QStringLiteral("dd/MM/yyyy")))
                                .arg(cycle.days)
                                .arg(weeks.join(QStringLiteral(", ")))};
    }
    printTable(rows);
    return Success;
}

int show(db::SetupRepository& repository, const QString& name)
{
    // Both sides are compared through StaffReference::key, so a name matches whenever the keys are
    // equal, not only on exact text. A week and a cycle with the same name are both printed.
    const QString key = db::StaffReference::key(name);
    QList<db::WeekTemplateRecord> weeks = repository.weekTemplates();
    QList<db::CycleTemplateRecord> cycles = repository.cycleTemplates();
    weeks.removeIf([&](const db::WeekTemplateRecord& w) { return db::StaffReference::key(w.name) != key; });
    cycles.removeIf([&](const db::CycleTemplateRecord& c) { return db::StaffReference::key(c.name) != key; });
    if (weeks.isEmpty() && cycles.isEmpty()) {
        printError(QStringLiteral("template: there is no template \"%1\"").arg(name));
        return Failure;
    }
    QTextStream(stdout) << db::templateText(weeks, cycles);
    return Success;
}

void printProblems(const QString& fileName, const QList<db::StaffProblem>& problems)
{
    for (const db::StaffProblem& problem : problems)
        printError(db::problemText(fileName, problem));
    // Always ends with "nothing was written", because each caller returns Failure before any
    // write.
    printError(QStringLiteral("nothing was written"));
}

int add(db::SetupRepository& repository, const QString& fileName, bool replace)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        printError(QStringLiteral("cannot read %1: %2").arg(fileName, file.errorString()));
        return Failure;
    }
    const db::TemplateFile templates = db::parseTemplateText(QString::fromUtf8(file.readAll()));
    QStringList weekRemovals;
    QStringList cycleRemovals;
    // With --replace, every name in the file is also removed in the same write, so templates of
    // those names are replaced. replace is also passed to checkTemplates.
    if (replace) {
        for (const auto& week : templates.weeks)
            weekRemovals << week.name;
        for (const auto& cycle : templates.cycles)
            cycleRemovals << cycle.name;
    }
    // The checks run before the empty-file test, so a file with no items passes them and is then
    // refused below.
    const QList<db::StaffProblem> problems = db::checkTemplates(templates, repository.reference(), replace);
    if (!problems.isEmpty()) {
        printProblems(fileName, problems);
        return Failure;
    }
    if (templates.weeks.isEmpty() && templates.cycles.isEmpty()) {
        printError(QStringLiteral("%1: holds no week or cycle").arg(fileName));
        return Failure;
    }
    // The removals and the new templates go through one writeTemplates call.
    repository.writeTemplates(templates, weekRemovals, cycleRemovals);
    printLine(QStringLiteral("%1: %2 week template(s) and %3 cycle(s) written.")
                  .arg(fileName)
                  .arg(templates.weeks.size())
                  .arg(templates.cycles.size()));
    return Success;
}

int remove(db::SetupRepository& repository, const QString& name)
{
    // The problems are printed with an empty file name because no file is involved.
    const QList<db::StaffProblem> problems = db::checkTemplateRemoval(name, repository.reference());
    if (!problems.isEmpty()) {
        printProblems(QString(), problems);
        return Failure;
    }
    // The name is removed from both the week and the cycle templates, as the help for remove
    // describes.
    repository.writeTemplates({}, {name}, {name});
    printLine(QStringLiteral("Removed template %1.").arg(name));
    return Success;
}

} // namespace

int runTemplateCommand(const QStringList& arguments)
{
    SetupVerbs verbs;
    verbs.item = QStringLiteral("template");
    verbs.usage = UsageText;
    verbs.description = QStringLiteral(
        "Sets up the site's week templates (the expected start, end and minutes of each weekday, and the\n"
        "events of a normal day) and cycles (the week templates a rota runs through).\n"
        "\n"
        "  list               the templates, one line each\n"
        "  show NAME          the week and the cycle of that name, as add reads them\n"
        "  add FILE           the templates of a file; --replace changes templates of the same names\n"
        "  remove NAME        the week and the cycle of that name (refused while employees or cycles use them)\n"
        "\n"
        "A template file has one item per line (# starts a comment, \"quotes\" hold blanks):\n"
        "  week NAME\n"
        "  day WEEKDAY[-WEEKDAY] START END MINUTES     expected start, end (hh:nn) and minutes\n"
        "  day WEEKDAY[-WEEKDAY] off                   not a working day (also every weekday not named)\n"
        "  event START END NAME [unpaid] [break] [class=CLASS] [paycode=CODE]\n"
        "  cycle NAME START-DATE DAYS WEEK1 [WEEK2 ...]  week 1 starts on START-DATE (dd/mm/yyyy)\n"
        "An employee's template is a cycle: a plain week needs a cycle of one week (DAYS 7), and weeks\n"
        "start on the weekday of the cycle's start date. Every line is checked before anything is written;\n"
        "a bad line is reported as FILE:LINE: field: what is wrong, and nothing is written.");
    // runSetupCommand calls these by verb after its own argument handling.
    verbs.list = list;
    verbs.show = show;
    verbs.add = add;
    verbs.remove = remove;
    return runSetupCommand(arguments, verbs);
}

} // namespace pendrel::cli
