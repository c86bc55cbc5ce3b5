/*
 * Turns one rota period's day rows into timed hours events with pay codes. PlanRotaPeriod checks
 * the rows, works out the period's on-call allowance and then sends every filled cell, in date and
 * hour order, through DecodeRotaCell and ImportRotaHour. One RotaRunning value is shared by all
 * cells of the period. Its allowance is drawn down by on-call cells across the whole period, and
 * its weekTotal is cleared at each new 7-day week and chooses the 39 and 54 hour bands in
 * addWorked. Because of this, the pay codes a cell gets depend on the cells handled before it.
 */
#include "NchdRota.h"

#include "app/IniFile.h"

#include <QStringDecoder>
#include <algorithm>
#include <cmath>
#include <map>

namespace pendrel::engine::nchd {

namespace {

const QString Quarter = QStringLiteral("\u00BC");
const QString Half = QStringLiteral("\u00BD");
const QString ThreeQuarters = QStringLiteral("\u00BE");
// Flag texts copied unchanged into the breakFlag and holiday fields of the events.
const QString True = QStringLiteral("TRUE");
const QString False = QStringLiteral("False");

// Small slack for allowances made of fractional on-call sums.
constexpr double Slack = 1e-9;

// Expects an upper-cased code. The on-call codes are the three fractions with an "O" suffix, plus
// "XO", which RotaCodeHours counts as one hour.
bool isOnCall(const QString& upper)
{
    return upper == Quarter + u'O' || upper == Half + u'O' || upper == ThreeQuarters + u'O' || upper == u"XO";
}

// The name and flag texts shared by every piece a cell is split into.
struct EventKind {
    QString name;
    QString breakFlag;
    QString holiday;
};

// Worked and leave codes, compared exactly: a lower-case "p" is worked.
EventKind kindOf(const QString& code)
{
    if (code == u"P")
        return {QStringLiteral("Public Holidays"), False, True};
    if (code == u"A")
        return {QStringLiteral("Annual Leave"), False, True};
    if (code == u"US")
        return {QStringLiteral("Uncertified Sick Leave"), False, True};
    if (code == u"CS")
        return {QStringLiteral("Certified Sick Leave"), False, True};
    // Study leave is the only kind here whose break flag is set.
    if (code == u"E")
        return {QStringLiteral("Study Leave"), QStringLiteral("True"), False};
    // Every other code, including the fractions, "X" and lower-case leave letters, counts as
    // normal hours.
    return {QStringLiteral("Normal Hours"), False, False};
}

// The minute of the day `hours` after the top of the hour.
int minuteAfter(int hour, double hours) { return hour * 60 + int(std::lround(hours * 60.0)); }

// Drops empty pieces, so a band split that rounds onto either end of the cell adds one event and
// not two.
void add(std::vector<RotaEvent>& events, int start, int end, const EventKind& kind, const QString& payCode)
{
    if (end > start)
        events.push_back({start, end, kind.name, payCode, kind.breakFlag, kind.holiday});
}

// Hours [from, from + hours) of the week total, each part at its band's rate.
void addWorked(std::vector<RotaEvent>& events, int hour, double hours, const EventKind& kind,
               const NchdPayCodes& codes, double before)
{
    // `before` is the week's total ahead of this cell. A cell is at most one hour, so one cell
    // never crosses both the 39 and the 54 edge, and the last branch can assume before is at least
    // 39. Example: before 38.5, hours 1, hour 10 gives split 630, so 600-630 is basic and 630-660
    // is at the quarter rate.
    const int start = hour * 60;
    const int end = minuteAfter(hour, hours);
    const double after = before + hours;
    if (after <= 39.0) {
        add(events, start, end, kind, codes.basic);
    } else if (after <= 54.0) {
        if (before >= 39.0) {
            add(events, start, end, kind, codes.quarter);
        } else {
            const int split = minuteAfter(hour, 39.0 - before);
            add(events, start, split, kind, codes.basic);
            add(events, split, end, kind, codes.quarter);
        }
    } else if (before >= 54.0) {
        add(events, start, end, kind, codes.half);
    } else {
        const int split = minuteAfter(hour, 54.0 - before);
        add(events, start, split, kind, codes.quarter);
        add(events, split, end, kind, codes.half);
    }
}

QString dayText(DateTime date) { return date.toDateText(); }

} // namespace

NchdPayCodes ReadNchdPayCodes(const IniFile& quintel)
{
    // A default-built NchdPayCodes supplies the value for each key that the section lacks.
    const NchdPayCodes defaults;
    const QString section = QStringLiteral("nchdPay");
    NchdPayCodes codes;
    codes.basic = quintel.readString(section, QStringLiteral("Basic"), defaults.basic);
    codes.quarter = quintel.readString(section, QStringLiteral("125"), defaults.quarter);
    codes.half = quintel.readString(section, QStringLiteral("15"), defaults.half);
    codes.doubleTime = quintel.readString(section, QStringLiteral("2"), defaults.doubleTime);
    codes.onCallBeyond = quintel.readString(section, QStringLiteral("5"), defaults.onCallBeyond);
    codes.weekTemplate = quintel.readString(section, QStringLiteral("Template"), defaults.weekTemplate);
    return codes;
}

double RotaCodeHours(const QString& code)
{
    // Upper-casing lets a lower-case "o" suffix count as on call. "P", "A", "X", "XO" and unknown
    // codes all return 1.
    const QString upper = code.toUpper();
    if (upper == Quarter || upper == Quarter + u'O')
        return 0.25;
    if (upper == Half || upper == Half + u'O')
        return 0.5;
    if (upper == ThreeQuarters || upper == ThreeQuarters + u'O')
        return 0.75;
    return 1.0;
}

bool OutsideCoreHours(const QString& weekday, int hour)
{
    // Example: Friday at 16 is outside, Monday at 16 is inside, and any day at 8 is outside. Any
    // weekday name that is not Friday uses 17.
    const int coreEnd = weekday.compare(u"FRIDAY", Qt::CaseInsensitive) == 0 ? 16 : 17;
    return hour >= coreEnd || hour < 9;
}

double OnCallAllowance(double onCallSum, bool fiveWeeks)
{
    // Example: 90 on-call hours over four weeks is above 80, so the allowance is 40. A sum of 60
    // gives 30. Both branches give 40 at exactly 80.
    const double limit = fiveWeeks ? 100.0 : 80.0;
    return onCallSum > limit ? limit / 2.0 : onCallSum / 2.0;
}

std::vector<RotaEvent> ImportRotaHour(const QString& code, int hour, const QString& weekday,
                                      const NchdPayCodes& codes, RotaRunning& running)
{
    const QString upper = code.toUpper();
    // The two combined codes are an on-call part plus a worked part: ¼¾C becomes ¾O then ¼, and
    // ½½C becomes ½O then ½. Both parts start at the top of the hour. The on-call part runs first,
    // so it draws on the allowance before the worked part adds to weekTotal.
    if (upper == Quarter + ThreeQuarters + u'C' || upper == Half + Half + u'C') {
        const bool quarter = upper.startsWith(Quarter);
        std::vector<RotaEvent> events =
            ImportRotaHour((quarter ? ThreeQuarters : Half) + u'O', hour, weekday, codes, running);
        for (RotaEvent& event : ImportRotaHour(quarter ? Quarter : Half, hour, weekday, codes, running))
            events.push_back(std::move(event));
        return events;
    }
    const double hours = RotaCodeHours(code);
    const int start = hour * 60;
    const int end = minuteAfter(hour, hours);
    std::vector<RotaEvent> events;
    if (isOnCall(upper)) {
        const EventKind offSite{QStringLiteral("Off -Site"), True, False};
        // The allowance is used up (within Slack), so the whole piece goes at onCallBeyond.
        if (running.allowance <= Slack) {
            add(events, start, end, offSite, codes.onCallBeyond);
        } else if (running.allowance - hours >= -Slack) {
            add(events, start, end, offSite, codes.half);
            running.allowance = std::max(0.0, running.allowance - hours);
        } else {
            // Example: allowance 0.25 and ½O at hour 20 give split 1215, so 1200-1215 is at the
            // half rate and 1215-1230 at onCallBeyond.
            const int split = minuteAfter(hour, running.allowance);
            add(events, start, split, offSite, codes.half);
            add(events, split, end, offSite, codes.onCallBeyond);
            running.allowance = 0.0;
        }
        return events;
    }
    // On a Sunday every non-on-call code, leave included, is Sunday work at double time and is
    // left out of weekTotal.
    if (weekday.compare(u"SUNDAY", Qt::CaseInsensitive) == 0) {
        add(events, start, end, {QStringLiteral("Sunday Work"), False, False}, codes.doubleTime);
        return events;
    }
    // Only an exact upper-case "P" takes this path. A public holiday inside core hours falls
    // through to the banded worked hours.
    if (code == u"P" && OutsideCoreHours(weekday, hour)) {
        add(events, start, end, {QStringLiteral("Public Holidays"), False, False}, codes.doubleTime);
        return events;
    }
    // Worked and leave hours both count toward the week's bands.
    addWorked(events, hour, hours, kindOf(code), codes, running.weekTotal);
    running.weekTotal += hours;
    return events;
}

std::optional<QString> DecodeRotaCell(const QByteArray& raw)
{
    QByteArray bytes = raw;
    // Trailing blanks and NULs are chopped before decoding, so an all-blank cell yields an empty
    // string, which the planner skips.
    while (!bytes.isEmpty() && (bytes.back() == ' ' || bytes.back() == '\0'))
        bytes.chop(1);
    // A stateless decoder means hasError reflects this buffer alone.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    // Single Windows-1252 bytes: only the three fractions are expected.
    QString decoded;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80)
            decoded.append(QChar(byte));
        else if (byte >= 0xBC && byte <= 0xBE)
            decoded.append(QChar(char16_t(byte))); // U+00BC..U+00BE are the same code points
        else
            return std::nullopt;
    }
    return decoded;
}

int PeriodDays(bool fiveWeeks) { return fiveWeeks ? 35 : 28; }

RotaPlan PlanRotaPeriod(const QString& staffNo, DateTime start, bool fiveWeeks, std::vector<RotaDayRow> rows,
                        const NchdPayCodes& codes)
{
    RotaPlan plan;
    const DateTime first = start.date();
    std::stable_sort(rows.begin(), rows.end(),
                     [](const RotaDayRow& a, const RotaDayRow& b) { return a.date.wholeDays() < b.date.wholeDays(); });
    double onCall = 0.0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Offsets count from the date part of start. A four-week period accepts offsets 0 to 27.
        const int offset = rows[i].date.wholeDays() - first.wholeDays();
        if (offset < 0 || offset >= PeriodDays(fiveWeeks)) {
            plan.problem = QStringLiteral("nchdHRS row of %1 for %2 lies outside the period from %3")
                               .arg(staffNo, dayText(rows[i].date), dayText(first));
            return plan;
        }
        if (i > 0 && rows[i].date.isSameDay(rows[i - 1].date)) {
            plan.problem = QStringLiteral("nchdHRS has two rows of %1 for %2").arg(staffNo, dayText(rows[i].date));
            return plan;
        }
        // The sum covers every row before any event is made, because the allowance depends on the
        // whole period.
        onCall += rows[i].onCall;
    }
    if (onCall < 0.0) {
        plan.problem = QStringLiteral("nchdHRS ioncall of %1 adds up to %2 hours (negative) in the period from %3")
                           .arg(staffNo, QString::number(onCall), dayText(first));
        return plan;
    }
    RotaRunning running{OnCallAllowance(onCall, fiveWeeks), 0.0};
    plan.allowance = running.allowance;
    int week = -1;
    for (const RotaDayRow& row : rows) {
        RotaDay day;
        day.date = row.date.date();
        // Rows are sorted, so each week's days arrive together and weekTotal is cleared once per
        // week. Example: day 9 of the period is week 1.
        day.periodWeek = (day.date.wholeDays() - first.wholeDays()) / 7;
        if (day.periodWeek != week) {
            week = day.periodWeek;
            running.weekTotal = 0.0;
        }
        const QString weekday = day.date.weekdayNameUpper();
        for (int hour = 0; hour < 24; ++hour) {
            const std::optional<QString> cell = DecodeRotaCell(row.cells[std::size_t(hour)]);
            if (!cell) {
                // Only trailing spaces are trimmed for the message, so any trailing NULs still
                // show in the hex. Days already planned are cleared so that no part of the period
                // is written.
                QByteArray bytes = row.cells[std::size_t(hour)];
                while (bytes.endsWith(' '))
                    bytes.chop(1);
                plan.problem = QStringLiteral("nchdHRS.A%1 of %2 for %3 does not decode: bytes %4")
                                   .arg(QString::number(hour), staffNo, dayText(day.date),
                                        QString::fromLatin1(bytes.toHex(' ')));
                plan.days.clear();
                return plan;
            }
            // An empty cell leaves the running values untouched.
            if (cell->isEmpty())
                continue;
            for (RotaEvent& event : ImportRotaHour(*cell, hour, weekday, codes, running))
                day.events.push_back(std::move(event));
        }
        // A row with only blank cells still yields a RotaDay with no events.
        plan.days.push_back(std::move(day));
    }
    return plan;
}

} // namespace pendrel::engine::nchd
