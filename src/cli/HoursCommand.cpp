/*
 * Implements "pendrel hours": runHours turns the options into one inclusive Range of days, then
 * inside runOnSite calls report for the detailed listing or totalsReport for the --totals table.
 * Both read the employee list first, then switch the HoursReport onto each employee database in
 * turn and read that database's rows, closing the Employee connection at the end. report collects
 * rows per upper-cased staff number and prints, for each employee, the clockings first and then
 * the events, days, weeks and presences, followed by the action items. totalsReport sums the
 * stored day rows per employee and adds the queued synch days and open clock-ins; its warnings go
 * to standard error after the table.
 */
#include "CommandLine.h"
#include "CommandLineText.h"

#include "app/Clock.h"
#include "app/Error.h"
#include "app/EventPump.h"
#include "app/MessageLog.h"
#include "app/Operator.h"
#include "db/Connections.h"
#include "db/DataModules.h"
#include "db/HoursReport.h"
#include "synch/SynchList.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QSet>

#include <cmath>

namespace pendrel::cli {

namespace {

const QString UsageText =
    QStringLiteral("pendrel hours [--home DIR] [--staff N] [--date dd/mm/yyyy | --week dd/mm/yyyy] [--csv]\n"
                   "       pendrel hours --totals [--home DIR] [--staff N] --from dd/mm/yyyy --to dd/mm/yyyy "
                   "[--decimal] [--csv]");
const QStringList Header = {QStringLiteral("Staff No"), QStringLiteral("Name"),    QStringLiteral("Kind"),
                            QStringLiteral("Date"),     QStringLiteral("Start"),   QStringLiteral("End"),
                            QStringLiteral("Minutes"),  QStringLiteral("Detail")};


// An absent time prints as an empty cell, so two absent times compare equal in the day-row test.
QString timeOrEmpty(const std::optional<DateTime>& time) { return time ? time->toTimeText() : QString(); }
// Event ends at midnight are stored as the next day's 00:00.
QString endText(DateTime end)
{
    // A value with at least one whole day, no time of day and days() below 3 prints as "24:00";
    // any other value prints its time text.
    return end.wholeDays() >= 1 && end.timeOfDay() == 0.0 && end.days() < 3 ? QStringLiteral("24:00") : end.toTimeText();
}

QString eventDetail(const db::ReportEvent& e)
{
    QStringList parts;
    // The event and pay code are included only when not empty; "break" follows when the flag reads
    // TRUE in any case, and "paid" or "unpaid" always ends the text, e.g. "Work, break, unpaid".
    for (const QString& part : {e.event, e.payCode})
        if (!part.isEmpty())
            parts << part;
    if (e.breakFlag.compare(QStringLiteral("TRUE"), Qt::CaseInsensitive) == 0)
        parts << QStringLiteral("break");
    parts << (e.paid.compare(QStringLiteral("TRUE"), Qt::CaseInsensitive) == 0 ? QStringLiteral("paid")
                                                                                : QStringLiteral("unpaid"));
    return parts.join(QStringLiteral(", "));
}

// The basic minutes and the overtime columns of a day row or a week row.
QString totalsDetail(double hours, const db::ReportOvertime& o)
{
    return QStringLiteral("hours %1, OT1 %2, OT2 %3, OT3 %4, morning OT %5")
        .arg(db::MinutesText(hours), db::MinutesText(o.overtime1), db::MinutesText(o.overtime2),
             db::MinutesText(o.overtime3), db::MinutesText(o.morningOvertime));
}

// A row counts when any of its six figures is nonzero.
bool hasTotals(double actual, double hours, const db::ReportOvertime& o)
{
    return actual != 0 || hours != 0 || o.overtime1 != 0 || o.overtime2 != 0 || o.overtime3 != 0 ||
           o.morningOvertime != 0;
}

struct Range {
    DateTime first;
    DateTime last;
};

// The databases come in the order their first employee lists them; empty names are skipped, and
// names differing only in case are kept once.
QStringList employeeDatabases(const QList<db::ReportEmployee>& employees)
{
    QStringList databases;
    for (const db::ReportEmployee& e : employees) {
        if (!e.database.isEmpty() && !databases.contains(e.database, Qt::CaseInsensitive))
            databases << e.database;
    }
    return databases;
}

QString unknownDatabaseText(const QString& database)
{
    return QStringLiteral("the employee database %1 is not in the database list: its employees' hours are left out")
        .arg(database);
}

// The newline keeps keys apart that plain concatenation would merge: source "a" with index 12
// gives "a\n12", while "a1" with index 2 gives "a1\n2".
QString positionKey(const QString& source, qint64 index) { return source + u'\n' + QString::number(index); }

// Reads everything the report shows. Throws Error.
int report(db::DataModules& modules, const std::optional<QString>& staffNo, Range range, bool csv)
{
    db::HoursReport source(modules);
    const QList<db::ReportEmployee> employees = source.employees(staffNo);
    if (staffNo && employees.isEmpty()) {
        printError(QStringLiteral("there is no employee %1 on this site").arg(*staffNo));
        return Failure;
    }
    // The row lists and names are keyed by the upper-cased staff number, so rows match their
    // employee whatever case each table uses.
    QMap<QString, QList<QStringList>> byEmployee; // staff number upper-cased
    QMap<QString, QString> names;
    for (const db::ReportEmployee& e : employees)
        names.insert(e.staffNo.toUpper(), (e.forenames + u' ' + e.surname).trimmed());
    QMap<QString, QList<QStringList>> clockingRows; // shown first
    // Rows for staff not among the listed employees are dropped, so --staff also filters the rows;
    // prepending the staff number and name makes each six-entry row match the eight-column Header.
    auto addTo = [&](QMap<QString, QList<QStringList>>& rows, const QString& staff, QStringList row) {
        const QString key = staff.toUpper();
        if (!names.contains(key))
            return;
        row.prepend(names.value(key));
        row.prepend(staff);
        rows[key].append(row);
    };
    auto add = [&](const QString& staff, const QStringList& row) { addTo(byEmployee, staff, row); };
    // What each clocking's booking recorded lies in its employee database;
    // the clocking rows come first, so they are added once all are read.
    const QList<db::ReportClocking> clockings = source.clockings(range.first, range.last);
    QHash<QString, db::ReportBookingMark> marks; // by position
    for (const QString& database : employeeDatabases(employees)) {
        // An unreadable database is reported and skipped: its employees keep their clocking rows
        // but get no event, day, week or presence rows.
        if (!source.useEmployeeDatabase(database)) {
            printError(unknownDatabaseText(database));
            continue;
        }
        // A mark with the same key from a later database replaces the earlier one.
        for (const db::ReportBookingMark& mark : source.bookingMarks(range.first, range.last))
            marks.insert(positionKey(mark.source, mark.index), mark);
        for (const db::ReportEvent& e : source.events(range.first, range.last))
            add(e.staffNo, QStringList{QStringLiteral("event"), e.day.toDateText(), e.start.toTimeText(), endText(e.end),
                                       QString::number(e.minutes), eventDetail(e)});
        // Day rows come after the events of the same database, and week rows after both.
        for (const db::ReportDay& d : source.days(range.first, range.last)) {
            // Day rows the week was created with but nobody worked on are left out.
            if (d.actualMinutes == 0 && timeOrEmpty(d.start) == timeOrEmpty(d.end))
                continue;
            add(d.staffNo, QStringList{QStringLiteral("day"), d.date.toDateText(), timeOrEmpty(d.start), timeOrEmpty(d.end),
                            QString::number(d.actualMinutes), totalsDetail(d.hours, d.overtime)});
        }
        // The week totals (tempWork) of each week shown; weeks made but not worked in are left out.
        for (const db::ReportWeek& w : source.weeks(range.first, range.last)) {
            if (!hasTotals(w.actualMinutes, w.weekHours, w.overtime))
                continue;
            add(w.staffNo, QStringList{QStringLiteral("week"), w.weekDate.toDateText(), QString(), QString(),
                                       QString::number(w.actualMinutes), totalsDetail(w.weekHours, w.overtime)});
        }
        for (const db::ReportPresence& p : source.presences())
            add(p.staffNo, QStringList{QStringLiteral("clocked in"), p.in.toDateText(), p.in.toTimeText(), QString(), QString(),
                            QStringLiteral("still clocked in")});
    }
    for (const db::ReportClocking& c : clockings) {
        // A clocking without a booking source, or whose key has no mark, gets a null mark.
        const auto mark = c.bookingSource ? marks.constFind(positionKey(*c.bookingSource, c.bookingIndex)) : marks.cend();
        addTo(clockingRows, c.staffNo, QStringList{c.isClocking ? QStringLiteral("clocking") : QStringLiteral("access"), c.time.toDateText(),
                                   c.time.toTimeText(), QString(), QString(),
                                   db::ClockingDetail(c, mark == marks.cend() ? nullptr : &*mark)});
    }
    QList<QStringList> rows = {Header};
    // Employees appear in the order source.employees gave; one with no rows adds nothing.
    for (const db::ReportEmployee& e : employees)
        rows += clockingRows.value(e.staffNo.toUpper()) + byEmployee.value(e.staffNo.toUpper());
    // Action items belong to no employee, so their staff and name cells are empty; simplified()
    // folds the message onto one line.
    for (const db::ReportActionItem& item : source.actionItems(range.first))
        rows << QStringList{QString(), QString(), QStringLiteral("action item"), item.when.toDateText(),
                            item.when.toTimeText(), QString(), QString(),
                            QStringLiteral("%1: %2").arg(item.number).arg(item.message.simplified())};
    printTableOrCsv(rows, csv);
    if (!csv)
        printLine(QStringLiteral("%1 row(s), %2 to %3.")
                      .arg(rows.size() - 1)
                      .arg(range.first.toDateText(), range.last.toDateText()));
    // The Employee connection, last switched by useEmployeeDatabase, is closed before returning.
    modules.connections().close(db::connection::Employee);
    return Success;
}

const QStringList TotalsHeader = {QStringLiteral("Staff No"),    QStringLiteral("Name"),        QStringLiteral("Worked"),
                                  QStringLiteral("Basic"),       QStringLiteral("OT1"),         QStringLiteral("OT2"),
                                  QStringLiteral("OT3"),         QStringLiteral("Morning OT"),  QStringLiteral("Queued Days"),
                                  QStringLiteral("Clocked In")};

// The period's days of each employee that wait in the saved synch list, by
// the upper-cased staff number.
QHash<QString, int> queuedDays(db::DataModules& modules, Range range)
{
    QStringList problems;
    const std::vector<synch::SynchEntry> entries = synch::LoadSynchList(modules.paths().quintelIni(), problems);
    for (const QString& problem : problems)
        printError(QStringLiteral("warning: a queued day that does not read may change a total: ") + problem);
    QHash<QString, int> queued;
    for (const synch::SynchEntry& entry : entries) {
        if (entry.date >= range.first && entry.date <= range.last)
            ++queued[entry.staffNo.trimmed().toUpper()];
    }
    return queued;
}

// Per employee the sums of the period's day rows, as the recalculation
// stored them, with what may still change them: days waiting in the synch
// list and an open presence that began by the period's end. Reads only.
// Throws Error.
int totalsReport(db::DataModules& modules, const std::optional<QString>& staffNo, Range range, bool decimal, bool csv)
{
    db::HoursReport source(modules);
    const QList<db::ReportEmployee> employees = source.employees(staffNo);
    if (staffNo && employees.isEmpty()) {
        printError(QStringLiteral("there is no employee %1 on this site").arg(*staffNo));
        return Failure;
    }
    // totals, openIn and unread are all keyed by upper-cased text.
    QHash<QString, db::HoursTotals> totals;
    QHash<QString, DateTime> openIn; // the earliest open IN by the period's end
    QSet<QString> unread;            // databases that could not be read
    for (const QString& database : employeeDatabases(employees)) {
        if (!source.useEmployeeDatabase(database)) {
            printError(unknownDatabaseText(database));
            unread.insert(database.toUpper());
            continue;
        }
        // Rows count for the employees the link table puts on this database.
        QSet<QString> here;
        for (const db::ReportEmployee& e : employees) {
            if (e.database.compare(database, Qt::CaseInsensitive) == 0)
                here.insert(e.staffNo.toUpper());
        }
        // SumDayRows adds up this database's day rows for the range, and only the sums for
        // employees in "here" are kept.
        const QHash<QString, db::HoursTotals> sums = db::SumDayRows(source.days(range.first, range.last));
        for (auto it = sums.cbegin(); it != sums.cend(); ++it) {
            if (here.contains(it.key()))
                totals.insert(it.key(), it.value());
        }
        for (const db::ReportPresence& p : source.presences()) {
            const QString key = p.staffNo.toUpper();
            // Only a presence that began on or before the last day counts, with no lower bound, so
            // a clock-in from before the period also counts; the earliest one is kept.
            if (here.contains(key) && p.in.date() <= range.last && (!openIn.contains(key) || p.in < openIn.value(key)))
                openIn.insert(key, p.in);
        }
    }
    // The employee database is closed before the synch list is read from Quintel.ini.
    modules.connections().close(db::connection::Employee);
    // The number lambda gives each figure as minutes, or as decimal hours with --decimal.
    const QHash<QString, int> queued = queuedDays(modules, range);
    const auto number = [decimal](double minutes) {
        return decimal ? db::DecimalHoursText(minutes) : db::MinutesText(minutes);
    };
    QList<QStringList> rows = {TotalsHeader};
    QStringList warnings; // after the table, where they are read
    for (const db::ReportEmployee& e : employees) {
        // Employees of an unread database get no row at all; unread also makes the exit status
        // Failure.
        if (unread.contains(e.database.toUpper()))
            continue;
        const QString key = e.staffNo.toUpper();
        // value() gives a default-constructed HoursTotals to an employee with no day rows in the
        // period.
        const db::HoursTotals t = totals.value(key);
        const int waiting = queued.value(key);
        const std::optional<DateTime> in = openIn.contains(key) ? std::optional(openIn.value(key)) : std::nullopt;
        rows << QStringList{e.staffNo, (e.forenames + u' ' + e.surname).trimmed(), number(t.worked), number(t.basic),
                            number(t.overtime.overtime1), number(t.overtime.overtime2), number(t.overtime.overtime3),
                            number(t.overtime.morningOvertime), QString::number(waiting),
                            in ? in->toDateTimeMinutesText() : QString()};
        // A warning is added only when queued days or an open clock-in could still change this
        // row.
        QStringList reasons;
        if (waiting > 0)
            reasons << QStringLiteral("%1 day(s) of the period wait to be recalculated").arg(waiting);
        if (in)
            reasons << QStringLiteral("clocked in since %1").arg(in->toDateTimeMinutesText());
        if (!reasons.isEmpty())
            warnings << QStringLiteral("warning: the totals of %1 may change: %2").arg(e.staffNo, reasons.join(QStringLiteral("; ")));
    }
    printTableOrCsv(rows, csv);
    if (!csv)
        printLine(QStringLiteral("%1 employee(s), %2 to %3, in %4.")
                      .arg(rows.size() - 1)
                      .arg(range.first.toDateText(), range.last.toDateText(),
                           decimal ? QStringLiteral("hours") : QStringLiteral("minutes")));
    for (const QString& warning : warnings)
        printError(warning);
    return unread.isEmpty() ? Success : Failure;
}

// Accepts text split by '/' into exactly three pieces, such as "12/03/2024", and returns only its
// date with the time at 00:00.
std::optional<DateTime> parseDay(const QString& text)
{
    const QStringList parts = text.split(u'/');
    if (parts.size() != 3)
        return std::nullopt;
    const Result<DateTime> day = DateTime::fromPieces(parts[0], parts[1], parts[2], u"00", u"00");
    if (!day)
        return std::nullopt;
    return day->date();
}

} // namespace

int runHours(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Shows what the server made of the clockings, per employee: the clockings and door accesses received\n"
        "(access history), the hours events written (start, end, minutes, event, pay code, paid or break),\n"
        "the day rows (start, end, minutes worked, basic minutes and overtime), the week totals of each week\n"
        "shown (minutes worked, basic minutes and overtime of the week row), who is still clocked in, then\n"
        "the action items that ask for action since the first day shown. A clocking's detail is what its\n"
        "booking recorded: the direction and the time after rounding it booked (\"IN, rounded 09:00, clock\n"
        "10001\"); clockings booked before bookings recorded them say \"direction unknown\".\n"
        "\n"
        "With --totals: one row per employee over --from to --to (or --date, --week): minutes worked, basic\n"
        "minutes, OT1, OT2, OT3 and morning overtime summed from the stored day rows (--decimal: in hours with\n"
        "two decimals), the period's days still waiting in the synch list, and the open clock-in by the\n"
        "period's end. A warning on standard error names each employee whose totals may still change.\n"
        "\n"
        "Reads only; a running server may hold the databases. Without --date, --week or --from: today."));
    parser.addHelpOption();
    const SiteOptions site;
    const QCommandLineOption staff(QStringLiteral("staff"), QStringLiteral("Only this staff number."), QStringLiteral("N"));
    const QCommandLineOption date(QStringLiteral("date"), QStringLiteral("One day."), QStringLiteral("dd/mm/yyyy"));
    const QCommandLineOption week(QStringLiteral("week"), QStringLiteral("Seven days from this day."),
                                  QStringLiteral("dd/mm/yyyy"));
    const QCommandLineOption csv(QStringLiteral("csv"), QStringLiteral("Comma-separated values with a header line."));
    const QCommandLineOption totals(QStringLiteral("totals"), QStringLiteral("Per employee the period's totals."));
    const QCommandLineOption from(QStringLiteral("from"), QStringLiteral("First day of the totals."),
                                  QStringLiteral("dd/mm/yyyy"));
    const QCommandLineOption to(QStringLiteral("to"), QStringLiteral("Last day of the totals."), QStringLiteral("dd/mm/yyyy"));
    const QCommandLineOption decimal(QStringLiteral("decimal"), QStringLiteral("Totals in hours with two decimals."));
    parser.addOptions({site.home, site.systemDir, staff, date, week, csv, totals, from, to, decimal});
    parser.process(arguments);
    if (!parser.positionalArguments().isEmpty()) {
        printError(QStringLiteral("usage: ") + UsageText);
        return Usage;
    }
    const bool period = parser.isSet(from) || parser.isSet(to);
    QStringList ranges; // the options that each choose the days shown
    if (parser.isSet(date))
        ranges << QStringLiteral("--date");
    if (parser.isSet(week))
        ranges << QStringLiteral("--week");
    if (period)
        ranges << QStringLiteral("--from/--to");
    // More than one way of choosing the days is refused, e.g. --date with --week gives "--date and
    // --week cannot be used together", and all three give "--date, --week and --from/--to".
    if (ranges.size() > 1) {
        const QString last = ranges.takeLast();
        printError(QStringLiteral("%1 and %2 cannot be used together: give one day with --date, seven days with --week "
                                  "or a period with --from and --to; usage: %3")
                       .arg(ranges.join(QStringLiteral(", ")), last, UsageText));
        return Usage;
    }
    // --from, --to and --decimal are allowed only with --totals, while --totals also accepts
    // --date or --week.
    if (!parser.isSet(totals) && (period || parser.isSet(decimal))) {
        printError(QStringLiteral("--from, --to and --decimal belong to --totals; usage: ") + UsageText);
        return Usage;
    }
    if (period && !(parser.isSet(from) && parser.isSet(to))) {
        printError(QStringLiteral("a period needs both --from and --to; usage: ") + UsageText);
        return Usage;
    }
    // Today as the other commands see it ($PENDREL_TEST_NOW in tests).
    const DateTime today = CommandClock()->now().date();
    // With no range option the report covers today alone.
    Range range{today, today};
    std::optional<DateTime> periodStart;
    for (const QCommandLineOption* option : {&date, &week, &from, &to}) {
        if (!parser.isSet(*option))
            continue;
        const std::optional<DateTime> day = parseDay(parser.value(*option));
        if (!day) {
            printError(QStringLiteral("\"%1\" is not a date dd/mm/yyyy; usage: %2").arg(parser.value(*option), UsageText));
            return Usage;
        }
        EchoDateUsed(parser.value(*option), *day);
        if (option == &from)
            periodStart = *day;
        else if (option == &to)
            range = {*periodStart, *day};
        else
            range = {*day, option == &week ? day->addDays(6) : *day};
    }
    // Only --from and --to can produce a reversed range.
    if (range.last < range.first) {
        printError(QStringLiteral("--to %1 lies before --from %2; usage: %3")
                       .arg(range.last.toDateText(), range.first.toDateText(), UsageText));
        return Usage;
    }
    return runOnSite(parser.value(site.home), parser.value(site.systemDir), [&](db::DataModules& modules, MessageLog&, const Clock&) {
        // The staff number is passed on exactly as typed, and the HoursReport does the matching.
        const std::optional<QString> staffNo =
            parser.isSet(staff) ? std::optional<QString>(parser.value(staff)) : std::nullopt;
        if (parser.isSet(totals))
            return totalsReport(modules, staffNo, range, parser.isSet(decimal), parser.isSet(csv));
        return report(modules, staffNo, range, parser.isSet(csv));
    });
}

} // namespace pendrel::cli
