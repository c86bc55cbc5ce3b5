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

#include <QCommandLineParser>
#include <QFileInfo>
#include <QMap>

#include <cmath>

namespace pendrel::cli {

namespace {

const QString UsageText =
    QStringLiteral("pendrel hours [--home DIR] [--staff N] [--date dd/mm/yyyy | --week dd/mm/yyyy] [--csv]");
const QStringList Header = {QStringLiteral("Staff No"), QStringLiteral("Name"),    QStringLiteral("Kind"),
                            QStringLiteral("Date"),     QStringLiteral("Start"),   QStringLiteral("End"),
                            QStringLiteral("Minutes"),  QStringLiteral("Detail")};

QString csvField(const QString& text)
{
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n') && !text.contains(u'\r'))
        return text;
    return u'"' + QString(text).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

void printRows(const QList<QStringList>& rows, bool csv)
{
    if (csv) {
        for (const QStringList& row : rows) {
            QStringList fields;
            for (const QString& field : row)
                fields << csvField(field);
            printLine(fields.join(u','));
        }
        return;
    }
    printTable(rows);
}

QString timeOrEmpty(const std::optional<DateTime>& time) { return time ? time->toTimeText() : QString(); }
// Event ends at midnight are stored as the next day's 00:00.
QString endText(DateTime end)
{
    return end.wholeDays() >= 1 && end.timeOfDay() == 0.0 && end.days() < 3 ? QStringLiteral("24:00") : end.toTimeText();
}

QString eventDetail(const db::ReportEvent& e)
{
    QStringList parts;
    for (const QString& part : {e.event, e.payCode})
        if (!part.isEmpty())
            parts << part;
    if (e.breakFlag.compare(QStringLiteral("TRUE"), Qt::CaseInsensitive) == 0)
        parts << QStringLiteral("break");
    parts << (e.paid.compare(QStringLiteral("TRUE"), Qt::CaseInsensitive) == 0 ? QStringLiteral("paid")
                                                                                : QStringLiteral("unpaid"));
    return parts.join(QStringLiteral(", "));
}

// Minutes as stored (the overtime columns are decimal): at most two decimals, no trailing zeros.
QString minutesText(double minutes)
{
    QString text = QString::number(std::round(minutes * 100.0) / 100.0, 'f', 2);
    while (text.endsWith(u'0'))
        text.chop(1);
    if (text.endsWith(u'.'))
        text.chop(1);
    return text == QStringLiteral("-0") ? QStringLiteral("0") : text;
}

// The basic minutes and the overtime columns of a day row or a week row.
QString totalsDetail(double hours, const db::ReportOvertime& o)
{
    return QStringLiteral("hours %1, OT1 %2, OT2 %3, OT3 %4, morning OT %5")
        .arg(minutesText(hours), minutesText(o.overtime1), minutesText(o.overtime2), minutesText(o.overtime3),
             minutesText(o.morningOvertime));
}

bool hasTotals(double actual, double hours, const db::ReportOvertime& o)
{
    return actual != 0 || hours != 0 || o.overtime1 != 0 || o.overtime2 != 0 || o.overtime3 != 0 ||
           o.morningOvertime != 0;
}

struct Range {
    DateTime first;
    DateTime last;
};

// Reads everything the report shows. Throws Error.
int report(db::DataModules& modules, const std::optional<QString>& staffNo, Range range, bool csv)
{
    db::HoursReport source(modules);
    const QList<db::ReportEmployee> employees = source.employees(staffNo);
    if (staffNo && employees.isEmpty()) {
        printError(QStringLiteral("there is no employee %1 on this site").arg(*staffNo));
        return Failure;
    }
    QMap<QString, QList<QStringList>> byEmployee; // staff number upper-cased
    QMap<QString, QString> names;
    for (const db::ReportEmployee& e : employees)
        names.insert(e.staffNo.toUpper(), (e.forenames + u' ' + e.surname).trimmed());
    auto add = [&](const QString& staff, QStringList row) {
        const QString key = staff.toUpper();
        if (!names.contains(key))
            return;
        row.prepend(names.value(key));
        row.prepend(staff);
        byEmployee[key].append(row);
    };
    for (const db::ReportClocking& c : source.clockings(range.first, range.last))
        add(c.staffNo, QStringList{c.isClocking ? QStringLiteral("clocking") : QStringLiteral("access"), c.time.toDateText(),
                        c.time.toTimeText(), QString(), QString(),
                        QStringLiteral("clock %1%2").arg(c.clockNumber).arg(c.granted ? QString() : QStringLiteral(", refused"))});
    QStringList databases;
    for (const db::ReportEmployee& e : employees) {
        if (!e.database.isEmpty() && !databases.contains(e.database, Qt::CaseInsensitive))
            databases << e.database;
    }
    for (const QString& database : databases) {
        if (!source.useEmployeeDatabase(database))
            continue;
        for (const db::ReportEvent& e : source.events(range.first, range.last))
            add(e.staffNo, QStringList{QStringLiteral("event"), e.day.toDateText(), e.start.toTimeText(), endText(e.end),
                                       QString::number(e.minutes), eventDetail(e)});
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
    QList<QStringList> rows = {Header};
    for (const db::ReportEmployee& e : employees)
        rows += byEmployee.value(e.staffNo.toUpper());
    for (const db::ReportActionItem& item : source.actionItems(range.first))
        rows << QStringList{QString(), QString(), QStringLiteral("action item"), item.when.toDateText(),
                            item.when.toTimeText(), QString(), QString(),
                            QStringLiteral("%1: %2").arg(item.number).arg(item.message.simplified())};
    printRows(rows, csv);
    if (!csv)
        printLine(QStringLiteral("%1 row(s), %2 to %3.")
                      .arg(rows.size() - 1)
                      .arg(range.first.toDateText(), range.last.toDateText()));
    modules.connections().close(db::connection::Employee);
    return Success;
}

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
        "the action items that ask for action since the first day shown. Reads only; a running server may\n"
        "hold the databases. Without --date or --week: today."));
    parser.addHelpOption();
    const SiteOptions site;
    const QCommandLineOption staff(QStringLiteral("staff"), QStringLiteral("Only this staff number."), QStringLiteral("N"));
    const QCommandLineOption date(QStringLiteral("date"), QStringLiteral("One day."), QStringLiteral("dd/mm/yyyy"));
    const QCommandLineOption week(QStringLiteral("week"), QStringLiteral("Seven days from this day."),
                                  QStringLiteral("dd/mm/yyyy"));
    const QCommandLineOption csv(QStringLiteral("csv"), QStringLiteral("Comma-separated values with a header line."));
    parser.addOptions({site.home, site.systemDir, staff, date, week, csv});
    parser.process(arguments);
    if (!parser.positionalArguments().isEmpty()) {
        printError(QStringLiteral("usage: ") + UsageText);
        return Usage;
    }
    if (parser.isSet(date) && parser.isSet(week)) {
        printError(QStringLiteral("--date and --week cannot be used together: give one day with --date or seven days "
                                  "with --week; usage: ") +
                   UsageText);
        return Usage;
    }
    Range range{SystemClock().now().date(), SystemClock().now().date()};
    for (const QCommandLineOption* option : {&date, &week}) {
        if (!parser.isSet(*option))
            continue;
        const std::optional<DateTime> day = parseDay(parser.value(*option));
        if (!day) {
            printError(QStringLiteral("\"%1\" is not a date dd/mm/yyyy; usage: %2").arg(parser.value(*option), UsageText));
            return Usage;
        }
        EchoDateUsed(parser.value(*option), *day);
        range = {*day, option == &week ? day->addDays(6) : *day};
    }
    return runOnSite(parser.value(site.home), parser.value(site.systemDir), [&](db::DataModules& modules, MessageLog&, const Clock&) {
        return report(modules, parser.isSet(staff) ? std::optional<QString>(parser.value(staff)) : std::nullopt, range,
                      parser.isSet(csv));
    });
}

} // namespace pendrel::cli
