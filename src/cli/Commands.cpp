/*
 * Holds the table of pendrel's commands and builds the texts drawn from it: the help list, the
 * sentence of names, the unknown-command message with a spelling guess, and a roff man page. Each
 * of these walks Commands() in table order, so an entry's place in the table is its place in every
 * text. FindCommand lets the caller dispatch by exact name to the entry's run function.
 */
#include "Commands.h"

#include "CommandLine.h"
#include "CommandLineText.h"

#include <algorithm>

namespace pendrel::cli {

const std::vector<Command>& Commands()
{
    // Built on the first call and kept for the whole process, so the pointers FindCommand returns
    // stay valid.
    static const std::vector<Command> commands = {
        {QStringLiteral("init"), QStringLiteral("init DIR [--demo]"),
         QStringLiteral("create a new site in DIR (with --demo: sample employees and data)"), runInit},
        {QStringLiteral("run"), QStringLiteral("run [options]"),
         QStringLiteral("run the server on a site (see pendrel run --help)"), runRun},
        {QStringLiteral("door"), QStringLiteral("door ACTION [N|all]"),
         QStringLiteral("set a door open, closed or normal, list the controllers, or keep the buzzer times"), runDoor},
        {QStringLiteral("access"), QStringLiteral("access [ACTION] [options]"),
         QStringLiteral("list the access rights the controllers load, report them, keep the supervisor cards"),
         runAccess},
        {QStringLiteral("hours"), QStringLiteral("hours [options]"),
         QStringLiteral("show the clockings, hours and day rows the server wrote"), runHours},
        {QStringLiteral("synch"), QStringLiteral("synch ACTION ..."),
         QStringLiteral("list, add to, delete from or run the list of days to recalculate; the synch server's files, what waits, and a run of it on the client programs' edits"), runSynch},
        {QStringLiteral("clockout"), QStringLiteral("clockout ACTION ..."),
         QStringLiteral("list the open presences, or clock out those who forgot to"), runClockOutCommand},
        {QStringLiteral("fixday"), QStringLiteral("fixday [options]"),
         QStringLiteral("fill an employee's day from the template"), runFixDayCommand},
        {QStringLiteral("align"), QStringLiteral("align [options]"),
         QStringLiteral("list the lunch breaks taken against the templates' and fix the days that fall short"),
         runAlignCommand},
        {QStringLiteral("absences"), QStringLiteral("absences [options]"),
         QStringLiteral("book the absences the client programs requested"), runAbsencesCommand},
        {QStringLiteral("rota"), QStringLiteral("rota [--staff N] [--show]"),
         QStringLiteral("list the NCHD rota periods queued in the web database and what stops each"), runRotaCommand},
        {QStringLiteral("audit"), QStringLiteral("audit [--date D]"),
         QStringLiteral("print a day's audit log of data changes"), runAuditCommand},
        {QStringLiteral("staff"), QStringLiteral("staff ACTION ..."),
         QStringLiteral("list, add, edit, remove, import or export the site's employees"), runStaffCommand},
        {QStringLiteral("check"), QStringLiteral("check"),
         QStringLiteral("check a site's settings, folders, databases and employee links"), runCheckCommand},
        {QStringLiteral("status"), QStringLiteral("status [--json]"),
         QStringLiteral("show whether the server runs, its last ticks and the work waiting"), runStatusCommand},
        {QStringLiteral("units"), QStringLiteral("units VERB ..."),
         QStringLiteral("add, edit, delete or list the ZK units, read their clockings, send them fingerprints, or test a card"), runUnits},
        {QStringLiteral("anviz"), QStringLiteral("anviz VERB ..."),
         QStringLiteral("list, change and initialise the Anviz fingerprint units, import their records, send them staff"),
         runAnviz},
        {QStringLiteral("template"), QStringLiteral("template ACTION ..."),
         QStringLiteral("list, show, add or remove the site's week templates and cycles"), runTemplateCommand},
        {QStringLiteral("scheme"), QStringLiteral("scheme ACTION ..."),
         QStringLiteral("list, show, add or remove the site's overtime schemes"), runSchemeCommand},
        {QStringLiteral("codes"), QStringLiteral("codes LIST ACTION ..."),
         QStringLiteral("list, add or remove the site's areas and pay codes"), runCodesCommand},
        {QStringLiteral("clocks"), QStringLiteral("clocks ACTION ..."),
         QStringLiteral("list, add or remove the clock and Honour files the server reads"), runClocksCommand},
        {QStringLiteral("hw"), QStringLiteral("hw ACTION ..."),
         QStringLiteral("list, add, edit or delete the hardware units, collect their clockings or set their clocks"),
         runHwCommand},
        {QStringLiteral("view"), QStringLiteral("view [options]"),
         QStringLiteral("show the clockings of a period as kept in the day copies, with corrections; writes nothing"),
         runView},
        {QStringLiteral("recover"), QStringLiteral("recover [options]"),
         QStringLiteral("rebuild employees' events of a period from the day copies' clockings"), runRecover},
        {QStringLiteral("lists"), QStringLiteral("lists (clockings|history) [options]"),
         QStringLiteral("show or save the day's Clockings or History rows the next end-of-day save writes"),
         runListsCommand},
    };
    return commands;
}

const Command* FindCommand(const QString& name)
{
    const auto& commands = Commands();
    const auto found = std::find_if(commands.begin(), commands.end(), [&](const Command& c) { return c.name == name; });
    // Matching is exact and case-sensitive. A miss gives nullptr, and UnknownCommandText builds
    // the message for such a name.
    return found == commands.end() ? nullptr : &*found;
}

QString CommandsHelpText()
{
    // Padding every synopsis to the longest one plus two spaces lines the summaries up in one
    // column.
    qsizetype width = 0;
    for (const Command& command : Commands())
        width = std::max(width, command.synopsis.size());
    QString text = QStringLiteral("Commands (pendrel COMMAND --help tells more):\n");
    for (const Command& command : Commands())
        text += QStringLiteral("  ") + command.synopsis.leftJustified(width + 2) + command.summary + u'\n';
    return text;
}

QString CommandNamesText()
{
    QStringList names;
    for (const Command& command : Commands())
        names << command.name;
    // The last name is taken off and joined with "and", so the text reads "init, run, door, … and
    // lists".
    const QString last = names.takeLast();
    return names.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

QString UnknownCommandText(const QString& name)
{
    QStringList names;
    for (const Command& command : Commands())
        names << command.name;
    // The guess is bound by ClosestName's limits: "synk" suggests synch, while a far-off word gets
    // no guess, only the list of names.
    const QString closest = ClosestName(name, names);
    const QString guess = closest.isEmpty() ? QString() : QStringLiteral(" (did you mean %1?)").arg(closest);
    return QStringLiteral("unknown command \"%1\"%2; the commands are %3 (pendrel --help)")
        .arg(name, guess, CommandNamesText());
}

namespace {
// Text for roff: a leading dot or quote and backslashes are escaped.
QString roff(QString text)
{
    // Backslashes are escaped first, as \e; if this ran after the hyphens, the backslashes added
    // for \- would be escaped again.
    text.replace(u'\\', QStringLiteral("\\e"));
    // In roff \- is a minus sign, which option names such as --help need, where a plain - is a
    // hyphen.
    text.replace(u'-', QStringLiteral("\\-"));
    // A line that starts with a dot or an apostrophe would be read as a roff request; the
    // zero-width \& in front stops that.
    if (text.startsWith(u'.') || text.startsWith(u'\''))
        text.prepend(QStringLiteral("\\&"));
    return text;
}
} // namespace

QString ManPage(const QString& version)
{
    // .TH takes title, section, date, source and manual; the date is left empty, and the version
    // goes in the source field.
    QString page = QStringLiteral(".TH PENDREL 1 \"\" \"pendrel %1\" \"User Commands\"\n").arg(roff(version));
    page += QStringLiteral(".SH NAME\npendrel \\- the time\\-and\\-attendance data centre of a site\n");
    page += QStringLiteral(".SH SYNOPSIS\n");
    // Each synopsis follows a bold "pendrel" on its own line, with .br breaking between the
    // entries.
    for (const Command& command : Commands())
        page += QStringLiteral(".B pendrel\n%1\n.br\n").arg(roff(command.synopsis));
    page += QStringLiteral(".SH DESCRIPTION\nPendrel collects clockings from clock files and units, turns them into "
                           "worked hours and hands access rights back to the terminals.\n");
    page += QStringLiteral(".SH COMMANDS\n");
    // .TP makes a tagged paragraph: the bold synopsis is the tag, and the summary, with a pointer
    // to that command's own --help, is indented beneath it.
    for (const Command& command : Commands())
        page += QStringLiteral(".TP\n.B %1\n%2 (pendrel %3 \\-\\-help tells more)\n")
                    .arg(roff(command.synopsis), roff(command.summary), roff(command.name));
    return page;
}

} // namespace pendrel::cli
