/*
 * Turns the view command's options into a ViewRequest and then drives an intake::ViewSession with
 * it. addTo registers the options before the parser runs. ReadViewOptions then checks each value
 * and the combinations it refuses, stopping at the first problem. ApplyViewRequest opens the
 * session and sets the database, employees, mode and period, then applies the deletions,
 * additions, Remove Doubles and Min Gap in that order. ParseCommandTime is the one time reader for
 * --from, --to and the time part of each --delete and --add value.
 */
#include "ViewOptions.h"

#include "CommandLine.h"
#include "intake/ViewSession.h"

#include <algorithm>

namespace pendrel::cli {

void ViewOptions::addTo(QCommandLineParser& parser) const
{
    // The options have to be on the parser before it processes the arguments; otherwise isSet and
    // value have nothing to read for them.
    parser.addOptions({from, to, database, staff, group, honour, noAutoOut, remove, add, removeDoubles, minGap});
}

std::optional<DateTime> ParseCommandTime(const QString& text)
{
    // Trimming and SkipEmptyParts let extra spaces around or between the date and the time pass; a
    // third piece, such as a seconds field after another space, makes the size check fail.
    const QStringList parts = text.trimmed().split(u' ', Qt::SkipEmptyParts);
    if (parts.size() != 2)
        return std::nullopt;
    const QStringList date = parts[0].split(u'/');
    const QStringList time = parts[1].split(u':');
    // Only the year's width is checked here; a time with seconds, "hh:nn:ss", gives three time
    // pieces and is refused. Whether the numbers form a valid time is left to
    // DateTime::fromPieces.
    if (date.size() != 3 || time.size() != 2 || date[2].size() != 4)
        return std::nullopt;
    const Result<DateTime> value = DateTime::fromPieces(date[0], date[1], date[2], time[0], time[1]);
    // The failure message from fromPieces is dropped, so callers only learn that the text was not
    // a time and write their own message.
    if (!value)
        return std::nullopt;
    return *value;
}

namespace {

// The text is split at its first space: the staff number is everything before it and the time
// everything after. Because the text is trimmed, space is -1 or above 0, and -1 (no space) is
// refused. The staff number itself is not checked here; only the time has to parse.
Result<ViewEdit> readEdit(const QString& optionName, const QString& value)
{
    const QString text = value.trimmed();
    const qsizetype space = text.indexOf(u' ');
    const std::optional<DateTime> time = space > 0 ? ParseCommandTime(text.sliced(space + 1)) : std::nullopt;
    // The message text quotes the value untrimmed, as typed, and is built before the check. Both
    // the error and the ViewEdit.option field then show the option as the user wrote it.
    const QString given = QStringLiteral("--%1 \"%2\"").arg(optionName, value);
    if (!time)
        return Result<ViewEdit>::failure(
            QStringLiteral("%1 is not a staff number and a time \"N dd/mm/yyyy hh:nn\"").arg(given));
    return ViewEdit{given, text.first(space), *time};
}

} // namespace

// Options that are not given leave their fields at the ViewRequest defaults. The first problem
// found ends the read, so each error names one option.
Result<ViewRequest> ReadViewOptions(const QCommandLineParser& parser, const ViewOptions& options)
{
    ViewRequest request;
    // --from and --to share one loop through pairs of option and field pointers. The field is
    // assigned before it is tested, so a bad value returns while the field holds nullopt.
    for (const auto& [option, target] : {std::pair{&options.from, &request.from}, std::pair{&options.to, &request.to}}) {
        if (!parser.isSet(*option))
            continue;
        *target = ParseCommandTime(parser.value(*option));
        if (!*target)
            return Result<ViewRequest>::failure(QStringLiteral("--%1 \"%2\" is not a time dd/mm/yyyy hh:nn")
                                                    .arg(option->names().front(), parser.value(*option)));
    }
    // This is checked before the values are read, so giving both options reports the conflict even
    // when one of them is blank.
    if (parser.isSet(options.staff) && parser.isSet(options.group))
        return Result<ViewRequest>::failure(QStringLiteral("--staff and --group cannot be used together"));
    for (const auto& [option, target] : {std::pair{&options.database, &request.database},
                                         std::pair{&options.staff, &request.staff},
                                         std::pair{&options.group, &request.group}}) {
        if (!parser.isSet(*option))
            continue;
        // A value that is set but blank, such as --staff " ", is an error rather than an empty
        // filter. Stored values are trimmed.
        if (parser.value(*option).trimmed().isEmpty())
            return Result<ViewRequest>::failure(QStringLiteral("--%1 needs a value").arg(option->names().front()));
        *target = parser.value(*option).trimmed();
    }
    request.honour = parser.isSet(options.honour);
    request.autoOut = !parser.isSet(options.noAutoOut);
    for (const QString& value : parser.values(options.remove)) {
        // The field for --delete is named remove in ViewOptions, so the name "delete" is passed in
        // for the messages.
        const Result<ViewEdit> edit = readEdit(QStringLiteral("delete"), value);
        if (!edit)
            return Result<ViewRequest>::failure(edit.error());
        request.deletes << *edit;
    }
    for (const QString& value : parser.values(options.add)) {
        const Result<ViewEdit> edit = readEdit(QStringLiteral("add"), value);
        if (!edit)
            return Result<ViewRequest>::failure(edit.error());
        request.adds << *edit;
    }
    // This runs only after every --delete and --add value has parsed, so a malformed --add reports
    // its own error before the Honour conflict.
    if (request.honour && !request.adds.isEmpty())
        return Result<ViewRequest>::failure(QStringLiteral("--add cannot be used with --honour: Honour events are "
                                                           "declared by their users, not added here"));
    request.removeDoubles = parser.isSet(options.removeDoubles);
    request.minGap = parser.isSet(options.minGap);
    if (request.honour && (request.removeDoubles || request.minGap))
        return Result<ViewRequest>::failure(
            QStringLiteral("--remove-doubles and --min-gap work on clockings and cannot be used with --honour"));
    return request;
}

namespace {

// Scans the Honour event rows in order and returns the index of the first row whose staff number
// matches case-insensitively and whose start time matches to the minute. Returns -1 when no row
// matches.
int findHonourEvent(const intake::ViewSession& session, const ViewEdit& edit)
{
    const QList<intake::ViewHonourEvent>& rows = session.honourEventRows();
    for (qsizetype i = 0; i < rows.size(); ++i)
        if (rows[i].row.staffNo.compare(edit.staffNo, Qt::CaseInsensitive) == 0 &&
            rows[i].row.from.countedMinutes() == edit.time.countedMinutes())
            return int(i);
    return -1;
}

// With a request from ReadViewOptions, at most one of staff and group is set. When neither is set,
// the session's employee choice is left as it was.
int selectEmployees(intake::ViewSession& session, const ViewRequest& request)
{
    if (request.staff) {
        const QString choice = session.employeeChoiceOf(*request.staff);
        if (choice.isEmpty()) {
            printError(QStringLiteral("--staff %1: there is no employee %1 in the database %2")
                           .arg(*request.staff, session.database()));
            return Usage;
        }
        session.choice = intake::ViewChoice::Employee;
        session.employee = choice;
    } else if (request.group) {
        // The group name has to match exactly, unlike the database name in ApplyViewRequest, which
        // is compared case-insensitively.
        if (!session.groupChoices().contains(*request.group)) {
            printError(QStringLiteral("--group \"%1\": the database %2 has no such group%3")
                           .arg(*request.group, session.database(),
                                session.groupChoices().isEmpty()
                                    ? QStringLiteral(" (it has none)")
                                    : QStringLiteral(" (its groups: %1)").arg(session.groupChoices().join(QStringLiteral(", ")))));
            return Usage;
        }
        session.choice = intake::ViewChoice::Group;
        session.group = *request.group;
    }
    return Success;
}

} // namespace

int ApplyViewRequest(intake::ViewSession& session, const ViewRequest& request)
{
    // Open's result only decides the outcome when no --database is given. With --database, the
    // named database is opened by OpenRecoverDatabase instead.
    const bool firstOpened = session.Open();
    if (session.databaseChoices().isEmpty()) {
        printError(QStringLiteral("the site's database list names no employee database"));
        return Failure;
    }
    if (request.database) {
        // The name matches case-insensitively, and the list's own spelling, *found, is the one
        // opened.
        const auto found = std::find_if(session.databaseChoices().begin(), session.databaseChoices().end(),
                                        [&](const QString& name) { return name.compare(*request.database, Qt::CaseInsensitive) == 0; });
        if (found == session.databaseChoices().end()) {
            printError(QStringLiteral("--database \"%1\" is not in the database list (%2)")
                           .arg(*request.database, session.databaseChoices().join(QStringLiteral(", "))));
            return Usage;
        }
        if (!session.OpenRecoverDatabase(*found))
            return Failure;
    } else if (!firstOpened) {
        return Failure;
    }
    if (const int code = selectEmployees(session, request); code != Success)
        return code;
    // Mode, the auto clock-out check and the period are all set before LoadRecoverPeriod reads
    // them. Start and end keep the session's existing values when --from or --to is absent.
    session.mode = request.honour ? intake::ViewMode::Honour : intake::ViewMode::Clocks;
    session.checkAutoClockOut = request.autoOut;
    if (request.from)
        session.start = *request.from;
    if (request.to)
        session.end = *request.to;
    if (!session.LoadRecoverPeriod()) {
        // The message shows the period as the session holds it, so default times the user did not
        // type appear too.
        const QString period = session.start.toDateTimeMinutesText() + QStringLiteral(" to ") + session.end.toDateTimeMinutesText();
        printError(QStringLiteral("the period %1 is refused: %2").arg(period, session.refusal()));
        return Usage;
    }
    for (const ViewEdit& edit : request.deletes) {
        // Each row index is looked up after the previous deletion, so it reflects the list as it
        // stands at that moment.
        const int row = request.honour ? findHonourEvent(session, edit) : session.findClocking(edit.staffNo, edit.time);
        if (row < 0) {
            printError(QStringLiteral("%1: there is no such %2 on the list").arg(edit.option, request.honour ? QStringLiteral("event") : QStringLiteral("clocking")));
            return Failure;
        }
        session.deleteRow(row);
    }
    for (const ViewEdit& edit : request.adds) {
        // With a request from ReadViewOptions, adds is empty in Honour mode, so addClocking only
        // runs on clockings.
        const Result<int> added = session.addClocking(edit.staffNo, edit.time);
        if (!added) {
            printError(edit.option + QStringLiteral(": ") + added.error());
            return Failure;
        }
    }
    // These run after all edits, so clockings added by hand take part in Remove Doubles and Min
    // Gap.
    if (request.removeDoubles)
        session.RemoveDoubles();
    if (request.minGap)
        session.MinGap();
    return Success;
}

} // namespace pendrel::cli
