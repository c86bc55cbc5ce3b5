/*
 * Answers read-only questions about a site's setup: cycles and their weeks, week days and their
 * events, company holidays, overtime schemes and their rules, complex breaks, pay codes and areas.
 * Each method opens a fresh Dataset, through readOnly or a named query, runs one select with its
 * parameters and copies the rows into plain values. Nothing is kept between calls. The column
 * helpers tolerate missing columns and nulls, returning empty text, 0 or nullopt. Scheme lookups
 * read overtimeSchemes and then pick a row with SchemeRow.
 */
#include "SiteTemplates.h"

#include <algorithm>

#include "Connections.h"
#include "DataModules.h"
#include "Dataset.h"
#include "Queries.h"

namespace pendrel::db {

namespace {

QVariant dateValue(DateTime value) { return QVariant::fromValue(value); }

// The datasets are built with no key columns, because they are only read.
Dataset readOnly(DataModules& modules, const QString& connection, const char* name, const QString& sql,
                 const char* table)
{
    return Dataset(modules, connection, QStringLiteral("dmEngine"), QString::fromLatin1(name), sql,
                   QString::fromLatin1(table), {});
}

// Text comes back untrimmed, blanks included; callers trim where they need to.
QString textOf(const Dataset& d, int row, const char* column)
{
    const QString name = QString::fromLatin1(column);
    return d.hasColumn(name) ? d.text(row, name) : QString();
}

// nullopt tells a missing or null time apart from a stored one, which a default DateTime could not
// do.
std::optional<DateTime> optionalTime(const Dataset& d, int row, const char* column)
{
    const QString name = QString::fromLatin1(column);
    if (!d.hasColumn(name) || d.isNull(row, name))
        return std::nullopt;
    return d.dateTime(row, name);
}

std::optional<QString> optionalText(const Dataset& d, int row, const char* column)
{
    const QString name = QString::fromLatin1(column);
    if (!d.hasColumn(name) || d.isNull(row, name))
        return std::nullopt;
    return d.text(row, name);
}

int integerOf(const Dataset& d, int row, const char* column)
{
    const QString name = QString::fromLatin1(column);
    return d.hasColumn(name) && !d.isNull(row, name) ? d.integer(row, name) : 0;
}

bool isTrue(const QString& text) { return text.trimmed().compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0; }

// Only trailing spaces are removed; leading blanks and other whitespace stay. For example, "DAY  "
// becomes "DAY".
QString withoutTrailingBlanks(QString text)
{
    while (text.endsWith(u' '))
        text.chop(1);
    return text;
}

TemplateWeekDay weekDayOf(const Dataset& d, int row)
{
    return TemplateWeekDay{textOf(d, row, "ADAYOFWEEK"), textOf(d, row, "ASTART"), textOf(d, row, "AEND"),
                           optionalTime(d, row, "TSTART"), optionalTime(d, row, "TEND"), integerOf(d, row, "IHOURS")};
}

DayTemplateEvent dayEventOf(const Dataset& d, int row)
{
    DayTemplateEvent e;
    e.start = optionalTime(d, row, "TSTART");
    e.end = optionalTime(d, row, "TEND");
    // minutes keeps its default when IEVENTMINS is missing or null.
    if (d.hasColumn(QStringLiteral("IEVENTMINS")) && !d.isNull(row, QStringLiteral("IEVENTMINS")))
        e.minutes = d.integer(row, QStringLiteral("IEVENTMINS"));
    e.event = textOf(d, row, "AEVENT");
    e.eventClass = textOf(d, row, "AEVENTCLASS");
    e.paid = textOf(d, row, "LPAID");
    e.breakFlag = textOf(d, row, "LBREAK");
    e.payCategory = textOf(d, row, "IPAYCAT");
    e.code = textOf(d, row, "ICODE");
    e.jobCode = textOf(d, row, "IJOBCODE");
    // Pay code and area stay nullopt when null, so callers can tell an unset value from empty
    // text.
    e.payCode = optionalText(d, row, "APAYCODE");
    e.area = optionalText(d, row, "IAREA");
    return e;
}

// A time of day as the breaks table stores it: on 30/12/1899, whole minutes.
QVariant breaksTableTime(DateTime time)
{
    // Whole days are dropped, so a time on any date compares with the table's times. For example,
    // 1950 counted minutes give 1950 % 1440 = 510, which is 08:30 on the zero date.
    const int minutes = time.countedMinutes() % DateTime::MinutesPerDay;
    return dateValue(DateTime::fromDays(minutes / double(DateTime::MinutesPerDay)));
}

} // namespace

std::optional<CycleTemplate> SiteTemplates::cycle(const QString& name)
{
    if (name.isEmpty())
        return std::nullopt;
    Dataset cycles = queries::qryCycle(m_modules);
    cycles.open();
    // Matches the name exactly, case included, and uses the first matching row.
    const int row = cycles.find([&](int r) { return cycles.text(r, QStringLiteral("ACYCLETEMPLATE")) == name; });
    if (row < 0)
        return std::nullopt;
    return CycleTemplate{name, cycles.dateTime(row, QStringLiteral("DCYCLESTART")),
                         cycles.integer(row, QStringLiteral("IDAYS"))};
}

std::vector<CycleWeek> SiteTemplates::cycleWeeks(const QString& cycleName)
{
    Dataset weeks = queries::qrycycWeek(m_modules);
    // The cycle name is bound to the query's atempname parameter. Each row gives a week number and
    // a week template name.
    weeks.open({{QStringLiteral("atempname"), cycleName}});
    std::vector<CycleWeek> rows;
    for (int r = 0; r < weeks.rowCount(); ++r)
        rows.push_back({weeks.integer(r, QStringLiteral("IWEEKNO")), weeks.text(r, QStringLiteral("AWEEKTEMPLATE"))});
    return rows;
}

std::optional<TemplateWeekDay> SiteTemplates::weekDay(const QString& weekTemplate, const QString& weekday)
{
    Dataset row = readOnly(
        m_modules, connection::Template, "qryTemplateDay",
        QStringLiteral("select adayofweek, astart, aend, tstart, tend, ihours from ttplWeek where upper(atemplate) = "
                       ":atemplate and upper(aDayOfweek) = :adayofweek"),
        "TTplWeek");
    // Both sides are upper-cased, so template and weekday match in any case. When several rows
    // match, only the first is used.
    row.open({{QStringLiteral("atemplate"), weekTemplate.toUpper()}, {QStringLiteral("adayofweek"), weekday.toUpper()}});
    if (row.rowCount() == 0)
        return std::nullopt;
    return weekDayOf(row, 0);
}

std::vector<TemplateWeekDay> SiteTemplates::weekDays(const QString& weekTemplate)
{
    Dataset rows = readOnly(m_modules, connection::GlobalWork, "qryCmpWeek",
                            QStringLiteral("Select * from TTplWeek where ATemplate = :ATemplate Order by IDaySeq"),
                            "TTplWeek");
    // Here the template name must match exactly, and the days come in IDaySeq order.
    rows.open({{QStringLiteral("ATemplate"), weekTemplate}});
    std::vector<TemplateWeekDay> days;
    for (int r = 0; r < rows.rowCount(); ++r)
        days.push_back(weekDayOf(rows, r));
    return days;
}

std::vector<DayTemplateEvent> SiteTemplates::dayEvents(const QString& weekTemplate, const QString& weekday,
                                                       bool orderedByStart)
{
    QString sql = QStringLiteral("select * from ttplday where upper(adaytemplate)= :adaytemplate and "
                                 "upper(adayofweek) = :adayofweek");
    // Without the ordering, events come in whatever order the database returns them.
    if (orderedByStart)
        sql += QStringLiteral(" order by tstart");
    Dataset rows = readOnly(m_modules, connection::Template, "qryTplEvents", sql, "TTplDay");
    rows.open({{QStringLiteral("adaytemplate"), weekTemplate.toUpper()}, {QStringLiteral("adayofweek"), weekday.toUpper()}});
    std::vector<DayTemplateEvent> events;
    for (int r = 0; r < rows.rowCount(); ++r)
        events.push_back(dayEventOf(rows, r));
    return events;
}

std::vector<DayTemplateEvent> SiteTemplates::namedDayEvents(const QString& dayTemplate, const QString& weekday)
{
    Dataset rows = readOnly(m_modules, connection::GlobalWork, "qryTplDay",
                            QStringLiteral("Select * from TTplDay where ADayTemplate = :ADayTemplate and "
                                           "Upper(ADayOfWeek) = Upper(:ADayOfWeek) Order by TStart"),
                            "TTplDay");
    // The day template name must match exactly, while the weekday matches in any case.
    rows.open({{QStringLiteral("ADayTemplate"), dayTemplate}, {QStringLiteral("ADayOfWeek"), weekday}});
    std::vector<DayTemplateEvent> events;
    for (int r = 0; r < rows.rowCount(); ++r)
        events.push_back(dayEventOf(rows, r));
    return events;
}

bool SiteTemplates::isCompanyHoliday(DateTime date)
{
    Dataset holidays = readOnly(m_modules, connection::Personnel, "qryCompanyHoliday",
                                QStringLiteral("Select count(DDateFrom) isdatecount from TCmpHexp where (DDateFrom >= "
                                               ":dfrom) and (DDateFrom < :dto)"),
                                "TCmpHexp");
    // Counts the holidays from midnight of the date up to, but not including, the next midnight,
    // so a holiday at any time on that day counts.
    holidays.open({{QStringLiteral("dfrom"), dateValue(date.date())}, {QStringLiteral("dto"), dateValue(date.date().addDays(1))}});
    return holidays.rowCount() > 0 && holidays.integer(0, QStringLiteral("ISDATECOUNT")) > 0;
}

QSet<int> SiteTemplates::companyHolidayDays()
{
    Dataset holidays = readOnly(m_modules, connection::Personnel, "qryCompanyHolidays",
                                QStringLiteral("Select DDateFrom from TCmpHexp where DDateFrom is not null"), "TCmpHexp");
    holidays.open();
    QSet<int> days;
    for (int r = 0; r < holidays.rowCount(); ++r)
        days.insert(holidays.dateTime(r, QStringLiteral("DDATEFROM")).wholeDays());
    return days;
}

std::vector<OvertimeSchemeRow> SiteTemplates::overtimeSchemes()
{
    Dataset d = readOnly(m_modules, connection::GlobalWork, "qryOvertimeSchemes",
                         QStringLiteral("select * from tOvertme order by ascheme"), "tOvertme");
    d.open();
    std::vector<OvertimeSchemeRow> rows;
    // A missing or null numeric column reads as 0.0.
    const auto number = [&](int row, const char* column) {
        const QString name = QString::fromLatin1(column);
        return d.hasColumn(name) && !d.isNull(row, name) ? d.number(row, name) : 0.0;
    };
    for (int r = 0; r < d.rowCount(); ++r) {
        OvertimeSchemeRow s;
        s.scheme = textOf(d, r, "ASCHEME");
        s.holidayScheme = textOf(d, r, "ATEMPLATE");
        s.overrideFlag = textOf(d, r, "LOVERRIDE");
        s.dayFlag = textOf(d, r, "LDAY");
        s.targetFlag = textOf(d, r, "LTARGET");
        s.ot1Hours = number(r, "BOT1HOURS");
        s.ot2Hours = number(r, "BOT2HOURS");
        s.roundOt = textOf(d, r, "LROUNDOT");
        s.roundRule = textOf(d, r, "AROUNDRULE");
        s.roundMins = integerOf(d, r, "IROUNDMINS");
        s.roundUpMins = integerOf(d, r, "IROUNDUPMINS");
        s.normalRoundRule = textOf(d, r, "ANORMALROUNDRULE");
        s.normalRoundMins = integerOf(d, r, "INORMALROUNDMINS");
        s.normalRoundUpMins = integerOf(d, r, "INORMALROUNDUPMINS");
        s.mornRoundRule = textOf(d, r, "AMORNROUNDRULE");
        s.mornRoundMins = integerOf(d, r, "IMORNROUNDMINS");
        s.mornRoundUpMins = integerOf(d, r, "IMORNROUNDUPMINS");
        s.mustworkBasicMorn = textOf(d, r, "LMUSTWORKBASICMORN");
        s.mustworkBasicOt = textOf(d, r, "LMUSTWORKBASICOT");
        s.beforeMin = textOf(d, r, "LBEFOREMIN");
        s.ot1Min = integerOf(d, r, "IOT1MIN");
        s.ot2Min = integerOf(d, r, "IOT2MIN");
        s.ot3Min = integerOf(d, r, "IOT3MIN");
        s.mornMin = integerOf(d, r, "IMORNMIN");
        s.maxBasicExpected = textOf(d, r, "LMAXBASICEXPECTED");
        s.payOt1 = textOf(d, r, "APAYOT1");
        s.payOt2 = textOf(d, r, "APAYOT2");
        s.payOt3 = textOf(d, r, "APAYOT3");
        s.payPreOt = textOf(d, r, "APAYPREOT");
        s.setStart = textOf(d, r, "LSETSTART");
        s.roundStart = textOf(d, r, "LROUNDSTART");
        s.byExpect = textOf(d, r, "LBYEXPECT");
        s.startRoundRule = textOf(d, r, "ASTARTROUNDRULE");
        s.startRoundMins = integerOf(d, r, "ISTARTROUNDMINS");
        s.startRoundMinsUp = integerOf(d, r, "ISTARTROUNDMINSUP");
        s.roundAllTimes = textOf(d, r, "LROUNDALLTIMES");
        s.timeRoundRule = textOf(d, r, "ATIMEROUNDRULE");
        s.timeRoundMins = integerOf(d, r, "ITIMEROUNDMINS");
        s.timeRoundMinsUp = integerOf(d, r, "ITIMEROUNDMINSUP");
        rows.push_back(std::move(s));
    }
    return rows;
}

std::vector<CompanyRuleRow> SiteTemplates::companyRules(const QString& scheme)
{
    Dataset d = readOnly(m_modules, connection::GlobalWork, "qryCompanyRules",
                         QStringLiteral("select * from tOverExp where upper(ascheme) = :ascheme order by irule"), "tOverExp");
    // The scheme is trimmed and upper-cased to match upper(ascheme), and the rules come in IRULE
    // order.
    d.open({{QStringLiteral("ascheme"), scheme.trimmed().toUpper()}});
    std::vector<CompanyRuleRow> rows;
    for (int r = 0; r < d.rowCount(); ++r) {
        CompanyRuleRow row;
        row.day = textOf(d, r, "ADAY");
        row.rule = integerOf(d, r, "IRULE");
        row.length = d.isNull(r, QStringLiteral("BLENGTH")) ? 0.0 : d.number(r, QStringLiteral("BLENGTH"));
        row.time1 = optionalTime(d, r, "DTIME1");
        row.time2 = optionalTime(d, r, "DTIME2");
        row.holiday = textOf(d, r, "LHOLIDAY");
        row.payCode = textOf(d, r, "APAYCODE");
        row.description = textOf(d, r, "ADESC");
        rows.push_back(std::move(row));
    }
    return rows;
}

const OvertimeSchemeRow* SchemeRow(const std::vector<OvertimeSchemeRow>& rows, const QString& scheme)
{
    // The comparison ignores case and trailing spaces: "day  " finds a row stored as "DAY". The
    // first match in name order wins.
    const QString wanted = withoutTrailingBlanks(scheme.toUpper());
    for (const OvertimeSchemeRow& row : rows) {
        if (withoutTrailingBlanks(row.scheme.toUpper()) == wanted)
            return &row;
    }
    return nullptr;
}

SchemeRounding RoundingOf(const OvertimeSchemeRow& row)
{
    SchemeRounding r;
    r.roundStart = isTrue(row.roundStart);
    // byExpected is kept as the stored text, while the flags beside it are parsed.
    r.byExpected = row.byExpect;
    r.startRule = row.startRoundRule;
    r.startCount = row.startRoundMins;
    r.startUp = row.startRoundMinsUp;
    r.roundAllTimes = isTrue(row.roundAllTimes);
    r.allTimesRule = row.timeRoundRule;
    r.allTimesCount = row.timeRoundMins;
    r.allTimesUp = row.timeRoundMinsUp;
    return r;
}

std::optional<SchemeRounding> SiteTemplates::schemeRounding(const QString& scheme)
{
    // Every call reads the whole scheme table, and so do schemeSetsStart and anySchemeSetsStart.
    const std::vector<OvertimeSchemeRow> rows = overtimeSchemes();
    const OvertimeSchemeRow* row = SchemeRow(rows, scheme);
    if (!row)
        return std::nullopt;
    return RoundingOf(*row);
}

bool SiteTemplates::schemeSetsStart(const QString& scheme)
{
    const std::vector<OvertimeSchemeRow> rows = overtimeSchemes();
    const OvertimeSchemeRow* row = SchemeRow(rows, scheme);
    // An unknown scheme gives false.
    return row && isTrue(row->setStart);
}

bool SiteTemplates::anySchemeSetsStart()
{
    const std::vector<OvertimeSchemeRow> rows = overtimeSchemes();
    // True when any scheme's LSETSTART is TRUE. An empty table gives false.
    return std::any_of(rows.begin(), rows.end(), [](const OvertimeSchemeRow& row) { return isTrue(row.setStart); });
}

std::optional<ComplexBreak> SiteTemplates::complexBreak(const QString& weekTemplate, DateTime lastEnd, DateTime start)
{
    Dataset breaks = readOnly(
        m_modules, connection::GlobalWork, "qryBreaks",
        QStringLiteral("select * from breaks where upper(atemplate) = upper(:atemplate) and minstart <= :lastend1 "
                       "and maxstart >= :lastend2 and minEnd <= :start1 and maxEnd >= :start2"),
        "BREAKS");
    // All bounds are compared as times of day on the zero date. A row matches when the last end
    // lies between MINSTART and MAXSTART and the new start lies between MINEND and MAXEND. Each
    // time is bound twice because the statement names each use separately.
    breaks.open({{QStringLiteral("atemplate"), weekTemplate},
                 {QStringLiteral("lastend1"), breaksTableTime(lastEnd)},
                 {QStringLiteral("lastend2"), breaksTableTime(lastEnd)},
                 {QStringLiteral("start1"), breaksTableTime(start)},
                 {QStringLiteral("start2"), breaksTableTime(start)}});
    // Only the first matching row is used. The select has no ordering, so when several rows match,
    // the database decides which comes first.
    if (breaks.rowCount() == 0)
        return std::nullopt;
    ComplexBreak b;
    b.name = textOf(breaks, 0, "ANAME");
    b.stretch = textOf(breaks, 0, "LSTRETCH").trimmed();
    b.deductMinutes = integerOf(breaks, 0, "IDEDUCT");
    b.paidMinutes = integerOf(breaks, 0, "IPAID");
    // A null MINENDNEXT becomes a default DateTime.
    b.minEndNext = optionalTime(breaks, 0, "MINENDNEXT").value_or(DateTime());
    return b;
}

QSet<QString> SiteTemplates::complexBreakTemplates()
{
    Dataset templates = readOnly(m_modules, connection::GlobalWork, "qryBreakTemplates",
                                 QStringLiteral("select atemplate from breaks"), "BREAKS");
    templates.open();
    QSet<QString> names;
    for (int r = 0; r < templates.rowCount(); ++r)
        names.insert(withoutTrailingBlanks(textOf(templates, r, "ATEMPLATE")).toUpper());
    return names;
}

std::vector<PayCode> SiteTemplates::payCodes()
{
    Dataset rows = readOnly(m_modules, connection::Personnel, "qryPayCode", QStringLiteral("Select * from tpaycode"),
                            "tpaycode");
    rows.open();
    std::vector<PayCode> codes;
    for (int r = 0; r < rows.rowCount(); ++r)
        codes.push_back({textOf(rows, r, "ADESC").trimmed(), textOf(rows, r, "APAYCODE"), isTrue(textOf(rows, r, "LDEFAULT"))});
    return codes;
}

std::vector<Area> SiteTemplates::areas()
{
    Dataset rows = readOnly(m_modules, connection::Personnel, "qryArea", QStringLiteral("Select * from tArea"), "tArea");
    rows.open();
    std::vector<Area> list;
    for (int r = 0; r < rows.rowCount(); ++r)
        list.push_back({textOf(rows, r, "ADESC").trimmed(), textOf(rows, r, "IAREA")});
    return list;
}

} // namespace pendrel::db
