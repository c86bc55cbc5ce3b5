/*
 * Runs "pendrel staff": it parses the action and the field options, rejects misuse, then on the
 * opened site reads the StaffRepository and lists, exports, imports, removes, adds or edits
 * employees. One FieldOptions instance is registered on the parser, tested for misuse and then
 * read by applyOptions. Each add, edit and import gathers every problem first and writes nothing
 * when there is any. A write goes through repository.write with the records to write and the staff
 * numbers to remove, plus a progress callback for import.
 */
#include "CommandLine.h"
#include "CommandLineText.h"

#include "app/Clock.h"
#include "app/Error.h"
#include "app/MessageLog.h"
#include "app/SitePaths.h"
#include "db/DataModules.h"
#include "db/StaffRecords.h"
#include "db/StaffRepository.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>

#include <cstdio>
#include <unistd.h>

namespace pendrel::cli {

namespace {

// Printed after "usage: " on each usage error of this command.
const QString UsageText =
    QStringLiteral("pendrel staff [--home DIR] (list | export | add OPTIONS | edit --staff N OPTIONS | remove STAFF | "
                   "import FILE.csv)");

// The field options of add and edit. The same instance is added to the parser and read by
// applyOptions, so both see the same names.
struct FieldOptions {
    QCommandLineOption staff{QStringLiteral("staff"), QStringLiteral("Staff number."), QStringLiteral("N")};
    QCommandLineOption first{QStringLiteral("first"), QStringLiteral("First name(s)."), QStringLiteral("NAME")};
    QCommandLineOption last{QStringLiteral("last"), QStringLiteral("Last name."), QStringLiteral("NAME")};
    QCommandLineOption card{QStringLiteral("card"),
                            QStringLiteral("Controller card number (digits are padded to 8); empty: no card."),
                            QStringLiteral("NUMBER")};
    QCommandLineOption database{QStringLiteral("database"),
                                QStringLiteral("Employee database (default: the site's current one)."),
                                QStringLiteral("NAME")};
    QCommandLineOption weekTemplate{QStringLiteral("template"), QStringLiteral("Week template."),
                                    QStringLiteral("NAME")};
    QCommandLineOption cycle{QStringLiteral("cycle"), QStringLiteral("Cycle template."), QStringLiteral("NAME")};
    QCommandLineOption scheme{QStringLiteral("scheme"), QStringLiteral("Overtime scheme; empty: none."),
                              QStringLiteral("NAME")};
    QCommandLineOption department{QStringLiteral("department"), QStringLiteral("Department (an area); empty: none."),
                                  QStringLiteral("NAME")};
    QCommandLineOption payCode{QStringLiteral("pay-code"), QStringLiteral("Pay code; empty: none."),
                               QStringLiteral("CODE")};
    QCommandLineOption start{QStringLiteral("start"), QStringLiteral("Date of joining, dd/mm/yyyy; empty: none."),
                             QStringLiteral("DATE")};

    // Lists all eleven options. An option left out here is neither known to the parser nor seen by
    // the field-given check in runStaffCommand.
    QList<QCommandLineOption> all() const
    {
        return {staff, first, last, card, database, weekTemplate, cycle, scheme, department, payCode, start};
    }
};

// The database a record without one goes to: Kelvra.ini's current employee
// database, else the only one the site lists.
QString defaultDatabase(db::DataModules& modules, const db::StaffReference& reference)
{
    const QString current =
        modules.paths().kelvraIni().readString(QStringLiteral("CURRENTEmployeeDATABASE"), QStringLiteral("Name")).trimmed();
    if (!current.isEmpty())
        return current;
    // With no current database, one listed database is used. None or several give an empty name,
    // for the later checks to deal with.
    return reference.databases.size() == 1 ? *reference.databases.begin() : QString();
}

void printProblems(const QString& fileName, const QList<db::StaffProblem>& problems)
{
    // Add and edit pass an empty file name, since their problems come from options and not from a
    // file.
    for (const db::StaffProblem& problem : problems)
        printError(db::problemText(fileName, problem));
}

// The fields the options give, over a record (the employee's, for edit).
QList<db::StaffProblem> applyOptions(const QCommandLineParser& parser, const FieldOptions& o,
                                     const db::StaffReference& reference, db::StaffRecord& r)
{
    QList<db::StaffProblem> problems;
    // An option that is not set leaves the field as it is, which lets edit keep the stored values.
    // An option set to blank text clears the field once trimmed.
    const auto take = [&](const QCommandLineOption& option, QString& field) {
        if (parser.isSet(option))
            field = parser.value(option).trimmed();
    };
    take(o.first, r.forenames);
    take(o.last, r.surname);
    take(o.database, r.database);
    take(o.scheme, r.scheme);
    take(o.department, r.department);
    take(o.payCode, r.payCode);
    // The card text goes to cardNumber untrimmed.
    if (parser.isSet(o.card))
        r.card = db::cardNumber(parser.value(o.card));
    // Both options are still read below and --cycle, read last, sets templateName. The problem
    // recorded here stops any write.
    if (parser.isSet(o.weekTemplate) && parser.isSet(o.cycle))
        problems << db::StaffProblem{0, QStringLiteral("--template"), QStringLiteral("give --template or --cycle, not both")};
    if (parser.isSet(o.weekTemplate)) {
        r.templateName = parser.value(o.weekTemplate).trimmed();
        // Names are looked up by their StaffReference::key form, not as typed.
        if (!reference.weekTemplates.contains(db::StaffReference::key(r.templateName)))
            problems << db::StaffProblem{0, QStringLiteral("--template"),
                                         QStringLiteral("there is no week template \"%1\"").arg(r.templateName)};
    }
    if (parser.isSet(o.cycle)) {
        r.templateName = parser.value(o.cycle).trimmed();
        if (!reference.cycleTemplates.contains(db::StaffReference::key(r.templateName)))
            problems << db::StaffProblem{0, QStringLiteral("--cycle"),
                                         QStringLiteral("there is no cycle template \"%1\"").arg(r.templateName)};
    }
    if (parser.isSet(o.start)) {
        const QString text = parser.value(o.start).trimmed();
        // A blank --start clears the date; a valid one is echoed through EchoDateUsed so the user
        // sees the date that was taken.
        if (text.isEmpty()) {
            r.start = QDate();
        } else if (const std::optional<QDate> date = db::parseStaffDate(text)) {
            r.start = *date;
            EchoDateUsed(text, DateTime::fromQDate(*date));
        } else {
            problems << db::StaffProblem{0, QStringLiteral("--start"),
                                         QStringLiteral("\"%1\" is not a date dd/mm/yyyy").arg(text)};
        }
    }
    return problems;
}

// An invalid (unset) date prints as an empty cell.
QString dateText(QDate date) { return date.isValid() ? date.toString(QStringLiteral("dd/MM/yyyy")) : QString(); }

void printEmployees(const QList<db::StaffRecord>& records)
{
    // The header row goes first so printTable aligns the data under it.
    QList<QStringList> rows{{QStringLiteral("Staff No"), QStringLiteral("Name"), QStringLiteral("Card"),
                             QStringLiteral("Database"), QStringLiteral("Template"), QStringLiteral("Scheme"),
                             QStringLiteral("Department"), QStringLiteral("Pay Code"), QStringLiteral("Start")}};
    for (const db::StaffRecord& r : records)
        rows << QStringList{r.staffNo,  r.fullName(),  r.card,       r.database,        r.templateName,
                            r.scheme,   r.department,  r.payCode,    dateText(r.start)};
    printTable(rows);
    printLine(QStringLiteral("%1 employee(s).").arg(records.size()));
}

// Rows done and the rate, on one line of a terminal.
class Progress {
public:
    // Progress is drawn only when standard error is a terminal, so redirected output gets no
    // carriage-return lines.
    Progress() : m_shown(isatty(fileno(stderr)) != 0) { m_timer.start(); }
    ~Progress()
    {
        // The closing newline is written only if a line was drawn, so later output starts on a
        // fresh line.
        if (m_shown && m_drawn)
            QTextStream(stderr) << "\n";
    }
    void operator()(int done, int total)
    {
        if (!m_shown)
            return;
        // The elapsed time is clamped to 1 ms so the first call cannot divide by zero; for example
        // 500 rows after 2.5 s shows 200 rows/s.
        const double seconds = std::max(0.001, m_timer.elapsed() / 1000.0);
        // The "\r" returns to the start of the same line, and the trailing spaces cover any longer
        // text left from the last draw.
        QTextStream(stderr) << QStringLiteral("\r%1 of %2 rows written, %3 rows/s   ")
                                   .arg(done)
                                   .arg(total)
                                   .arg(qRound(done / seconds))
                            ;
        m_drawn = true;
    }

private:
    bool m_shown;
    bool m_drawn = false;
    QElapsedTimer m_timer;
};

int importFile(db::DataModules& modules, db::StaffRepository& repository, const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        printError(QStringLiteral("cannot read %1: %2").arg(fileName, file.errorString()));
        return Failure;
    }
    // The whole file is read at once and decoded as UTF-8.
    db::StaffCsv csv = db::parseStaffCsv(QString::fromUtf8(file.readAll()));
    // Worked out once and used for every new employee that has no database.
    const QString fallback = defaultDatabase(modules, repository.reference());
    // A row without a database: the employee's own, or the default for a new one.
    for (db::StaffRow& row : csv.rows) {
        // A known staff number keeps the database the reference records for it; an unknown one
        // gets the fallback, which may be empty.
        if (row.record.database.isEmpty())
            row.record.database = repository.reference().employeeDatabase.value(
                db::StaffReference::key(row.record.staffNo), fallback);
    }
    // Parse problems and row checks are merged, and the stable sort orders them by line while
    // keeping the order within a line.
    QList<db::StaffProblem> problems = csv.problems + db::checkStaffRows(csv.rows, repository.reference());
    std::stable_sort(problems.begin(), problems.end(),
              [](const db::StaffProblem& a, const db::StaffProblem& b) { return a.line < b.line; });
    if (!problems.isEmpty()) {
        printProblems(fileName, problems);
        QSet<int> lines;
        for (const db::StaffProblem& problem : problems)
            lines.insert(problem.line);
        printError(QStringLiteral("%1: nothing was written; %2 line(s) need correcting").arg(fileName).arg(lines.size()));
        return Failure;
    }
    QList<db::StaffRecord> records;
    for (const db::StaffRow& row : csv.rows)
        records << row.record;
    Progress progress;
    // std::ref hands over the Progress object itself rather than a copy, so its destructor sees
    // whether a line was drawn.
    const db::StaffWriteResult result = repository.write(records, {}, std::ref(progress));
    printLine(QStringLiteral("%1: %2 added, %3 updated, %4 unchanged.")
                  .arg(fileName)
                  .arg(result.added)
                  .arg(result.updated)
                  .arg(result.unchanged));
    return Success;
}

int runStaff(db::DataModules& modules, const QCommandLineParser& parser, const FieldOptions& options,
             const QString& action, const QStringList& arguments)
{
    // The current user and the audit log name are set before the repository is built.
    modules.currentUser = modules.paths().CurrentUserName();
    modules.nameAuditLog();
    db::StaffRepository repository(modules);
    // Read before any action, since every action and the reference below depend on it.
    repository.read();
    const db::StaffReference& reference = repository.reference();

    if (action == QLatin1String("list")) {
        printEmployees(repository.employees());
        return Success;
    }
    if (action == QLatin1String("export")) {
        QTextStream(stdout) << db::staffCsvText(repository.employees());
        return Success;
    }
    if (action == QLatin1String("import"))
        return importFile(modules, repository, arguments.front());
    if (action == QLatin1String("remove")) {
        const QString staffNo = arguments.front().trimmed();
        // complete means a full employee record exists. Without one, hasRows still finds rows an
        // interrupted run left, and only when both fail is the number unknown.
        const bool complete = repository.employee(staffNo).has_value();
        if (!complete && !repository.hasRows(staffNo)) {
            printError(QStringLiteral("Staff No: there is no employee %1").arg(staffNo));
            return Failure;
        }
        // The open presence's clocking would be lost: it is booked by a
        // clock-out, which needs the employee.
        if (const std::optional<QString> since = repository.clockedInSince(staffNo)) {
            printError(QStringLiteral("Staff No: %1 is clocked in since %2; clock the employee out first "
                                      "(pendrel clockout)")
                           .arg(staffNo, *since));
            return Failure;
        }
        // No records to write and one staff number to remove.
        repository.write({}, {staffNo});
        printLine(complete ? QStringLiteral("Removed employee %1.").arg(staffNo)
                           : QStringLiteral("Removed what an interrupted run left of %1.").arg(staffNo));
        return Success;
    }

    // add and edit
    const bool add = action == QLatin1String("add");
    // An empty staff number is turned away here only for edit; for add it is left to
    // checkStaffRecord.
    const QString staffNo = parser.value(options.staff).trimmed();
    db::StaffRecord record;
    if (!add) {
        if (staffNo.isEmpty()) {
            printError(QStringLiteral("--staff: edit needs the staff number; usage: ") + UsageText);
            return Usage;
        }
        const std::optional<db::StaffRecord> existing = repository.employee(staffNo);
        if (!existing) {
            printError(QStringLiteral("Staff No: there is no employee %1").arg(staffNo));
            return Failure;
        }
        // Edit starts from the stored record, so only the options given change it.
        record = *existing;
    } else {
        record.staffNo = staffNo;
    }
    QList<db::StaffProblem> problems = applyOptions(parser, options, reference, record);
    // The default applies only to add and only after the options, so --database wins; edit keeps
    // the stored database.
    if (add && record.database.isEmpty())
        record.database = defaultDatabase(modules, reference);
    // Problems from the options and from the record check are reported together, and any of them
    // stops the write.
    problems += db::checkStaffRecord(record, reference, add ? db::StaffIntent::Add : db::StaffIntent::Edit);
    if (!problems.isEmpty()) {
        printProblems(QString(), problems);
        printError(QStringLiteral("nothing was written"));
        return Failure;
    }
    // When edit has updated set to 0, the stored rows already matched the record, and the command
    // reports the employee as unchanged.
    const db::StaffWriteResult result = repository.write({record}, {});
    if (add)
        printLine(QStringLiteral("Added employee %1 (%2).").arg(record.staffNo, record.database));
    else if (result.updated > 0)
        printLine(QStringLiteral("Updated employee %1.").arg(record.staffNo));
    else
        printLine(QStringLiteral("Employee %1 is unchanged.").arg(record.staffNo));
    return Success;
}

} // namespace

int runStaffCommand(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Sets up the site's employees: the personnel record, the employee link, the controller card, the\n"
        "template, overtime scheme, department and pay code, in every database that holds them.\n"
        "\n"
        "  list                 the employees in aligned columns\n"
        "  export               the employees as the CSV that import reads, on standard output\n"
        "  add OPTIONS          a new employee (--staff, --last and --template or --cycle needed)\n"
        "  edit --staff N ...   change the fields given; the others keep their values\n"
        "  remove STAFF         delete the employee's rows (clockings and hours stay)\n"
        "  import FILE.csv      add or update the employees of a CSV file with the header\n"
        "                       Staff No,First Name,Last Name,Card,Database,Template,Scheme,Department,Pay Code,Start Date\n"
        "\n"
        "Every row is checked before anything is written; a bad row is reported as FILE:LINE: field: what is\n"
        "wrong and nothing is written. An employee whose rows already match is not written again. Each\n"
        "database is written in one transaction, the employee link on the personnel database last; running\n"
        "the same command again completes or removes what an interrupted run left."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("action"), QStringLiteral("list, export, add, edit, remove or import"));
    parser.addPositionalArgument(QStringLiteral("argument"), QStringLiteral("the staff number (remove) or the file (import)"),
                                 QStringLiteral("[STAFF|FILE]"));
    const SiteOptions site;
    const FieldOptions fields;
    parser.addOptions({site.home, site.systemDir});
    parser.addOptions(fields.all());
    parser.process(arguments);

    // The action is taken off the list, so positional keeps only the argument that runStaff
    // receives.
    QStringList positional = parser.positionalArguments();
    const QString action = positional.value(0);
    if (!positional.isEmpty())
        positional.removeFirst();
    const bool takesArgument = action == QLatin1String("remove") || action == QLatin1String("import");
    const bool known = takesArgument || action == QLatin1String("list") || action == QLatin1String("export") ||
                       action == QLatin1String("add") || action == QLatin1String("edit");
    // remove and import need exactly one argument and the other actions none; for example "list x"
    // or "import" alone prints the usage.
    if (!known || positional.size() != (takesArgument ? 1 : 0)) {
        printError(QStringLiteral("usage: ") + UsageText);
        return Usage;
    }
    bool fieldGiven = false;
    // Any field option, --staff included, counts; remove takes its staff number as a positional
    // instead.
    for (const QCommandLineOption& option : fields.all())
        fieldGiven = fieldGiven || parser.isSet(option);
    if (fieldGiven && action != QLatin1String("add") && action != QLatin1String("edit")) {
        printError(QStringLiteral("the field options belong to add and edit; usage: ") + UsageText);
        return Usage;
    }
    return runOnSite(parser.value(site.home), parser.value(site.systemDir),
                     [&](db::DataModules& modules, MessageLog&, const Clock&) {
                         // parser, fields, action and positional are captured by reference; they
                         // outlive the work, which runs inside runOnSite.
                         return runStaff(modules, parser, fields, action, positional);
                     });
}

} // namespace pendrel::cli
