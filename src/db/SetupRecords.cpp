/*
 * Reads, writes back and checks the text forms of week and cycle templates and of overtime
 * schemes, and checks area and pay code requests against a SetupReference of what already exists.
 * Text becomes numbered lines of words through linesOf and splitWords. parseTemplateText and
 * parseSchemeText build records from those lines and collect syntax problems in the file's
 * problems list instead of stopping at the first. templateText and schemeText write records back,
 * passing names through quotedWord so each reads back as one word. The check functions start from
 * a parsed file's problems, add problems about names, lengths, duplicates and references, and sort
 * them by line, so a caller parses first and checks second.
 */
#include "SetupRecords.h"

#include <QRegularExpression>

#include <algorithm>

namespace pendrel::db {

namespace {

// Column lengths of the tables the names are stored in.
constexpr int TemplateNameLength = 100; // TTplWeek.ATEMPLATE, TtplCyc.ACYCLETEMPLATE
// Each length is the limit handed to Checker::name; a longer name is reported as a problem, never
// cut short.
constexpr int EventNameLength = 100;    // TTplDay.AEVENT, AEVENTCLASS
constexpr int SchemeNameLength = 30;    // tOvertme.ASCHEME
constexpr int PayCodeLength = 30;       // tpaycode.APAYCODE
constexpr int DescriptionLength = 100;  // tpaycode.ADESC, tArea.ADESC

// Monday-first order: indexes 0 to 6 here are what weekdayIndex returns and weekdayRange spans,
// and the order in which completeWeek appends missing days.
const QStringList& weekdays()
{
    static const QStringList names{QStringLiteral("Monday"),   QStringLiteral("Tuesday"), QStringLiteral("Wednesday"),
                                   QStringLiteral("Thursday"), QStringLiteral("Friday"),  QStringLiteral("Saturday"),
                                   QStringLiteral("Sunday")};
    return names;
}

// Case-insensitive, so "monday" gives 0 and "SUNDAY" gives 6; any other word, including an empty
// one, gives -1.
int weekdayIndex(const QString& name)
{
    for (int i = 0; i < 7; ++i) {
        if (weekdays()[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// Every duplicate test and every lookup in a SetupReference set below goes through this one
// function, so names from the file and keys from the reference are compared the same way.
QString key(const QString& name) { return StaffReference::key(name); }

// One source line that holds words: number is 1-based, as StaffProblem reports it, and words is
// never empty, since linesOf drops empty results.
struct Line {
    int number = 0;
    QStringList words;
};

// The words of a line: blanks separate them, "double quotes" hold blanks
// (and "" a quote), # outside quotes starts a comment. Nothing when a quote
// is left open.
std::optional<QStringList> splitWords(const QString& line)
{
    QStringList words;
    QString word;
    bool quoted = false;
    bool inWord = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted) {
            // Inside quotes a doubled quote is one literal quote, and i skips the second one, so
            // "a""b" reads as a"b.
            if (c == u'"' && i + 1 < line.size() && line[i + 1] == u'"') {
                word += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                word += c;
            }
        } else if (c == u'"') {
            // Setting inWord here makes "" on its own an empty word rather than nothing, and keeps
            // a # right after a closing quote inside the word.
            quoted = true;
            inWord = true;
        } else if (c == u'#' && !inWord) {
            break;
        } else if (c.isSpace()) {
            // Runs of blanks give no empty words, since a word is pushed only while inWord is set.
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    // An open quote rejects the whole line, not just its last word.
    if (quoted)
        return std::nullopt;
    if (inWord)
        words << word;
    return words;
}

// A word as splitWords reads it back.
QString quotedWord(const QString& word)
{
    // A word stays bare only when it is non-empty and has no quote, no # and no blank; anything
    // else is quoted with inner quotes doubled, so a"b becomes "a""b" and an empty word becomes
    // "".
    if (!word.isEmpty() && !word.contains(u'"') && !word.contains(u'#') &&
        std::none_of(word.begin(), word.end(), [](QChar c) { return c.isSpace(); }))
        return word;
    QString text = word;
    text.replace(u'"', QStringLiteral("\"\""));
    return u'"' + text + u'"';
}

QList<Line> linesOf(const QString& text, QList<StaffProblem>& problems)
{
    QList<Line> lines;
    // Splitting on \n and then chopping one \r lets text with \r\n line ends read the same as text
    // with \n.
    const QStringList rows = text.split(u'\n');
    for (int i = 0; i < rows.size(); ++i) {
        QString row = rows[i];
        if (row.endsWith(u'\r'))
            row.chop(1);
        const std::optional<QStringList> words = splitWords(row);
        // Blank and comment-only lines are skipped but still counted in i, so reported numbers
        // match the source; a line with an open quote is reported and dropped while the rest are
        // read.
        if (!words)
            problems << StaffProblem{i + 1, QString(), QStringLiteral("a quote is not closed")};
        else if (!words->isEmpty())
            lines << Line{i + 1, *words};
    }
    return lines;
}

// Gathers problems into a list owned by the caller; each test reports and returns failure instead
// of throwing, so callers can go on testing other fields and report every problem of a line.
class Checker {
public:
    explicit Checker(QList<StaffProblem>& problems) : m_problems(problems) {}
    void problem(int line, const QString& field, const QString& text) { m_problems << StaffProblem{line, field, text}; }
    // A name: given, at most length characters, no control characters.
    bool name(int line, const QString& field, const QString& value, int length)
    {
        // A name of blanks only counts as missing; the length test that follows is on the
        // untrimmed value.
        if (value.trimmed().isEmpty()) {
            problem(line, field, QStringLiteral("a name is needed"));
            return false;
        }
        if (value.size() > length) {
            problem(line, field, QStringLiteral("\"%1\" is longer than %2 characters").arg(value).arg(length));
            return false;
        }
        if (std::any_of(value.begin(), value.end(), [](QChar c) { return c.category() == QChar::Other_Control; })) {
            problem(line, field, QStringLiteral("\"%1\" holds a control character").arg(value));
            return false;
        }
        return true;
    }
    // Minutes since midnight, as parseTimeOfDay reads them; nothing after reporting when the text
    // is not a time.
    std::optional<int> time(int line, const QString& field, const QString& text)
    {
        const std::optional<int> minutes = parseTimeOfDay(text);
        if (!minutes)
            problem(line, field, QStringLiteral("\"%1\" is not a time hh:nn").arg(text));
        return minutes;
    }
    // Both bounds are inclusive, and text toInt cannot read, such as 1.5, gets the same message as
    // a number out of range.
    std::optional<int> integer(int line, const QString& field, const QString& text, int low, int high)
    {
        bool ok = false;
        const int value = text.toInt(&ok);
        if (!ok || value < low || value > high) {
            problem(line, field, QStringLiteral("\"%1\" is not a whole number from %2 to %3").arg(text).arg(low).arg(high));
            return std::nullopt;
        }
        return value;
    }

private:
    // Held by reference, so a Checker must not outlive the problems list it was built on.
    QList<StaffProblem>& m_problems;
};

// The weekdays a "day" word names: one, or a range such as Monday-Friday.
std::optional<QList<int>> weekdayRange(const QString& word)
{
    // Monday-Friday gives 0 to 4 and a single name gives one day, since front and back are then
    // the same word; three parts or a backwards range such as Friday-Monday is rejected, so a
    // range never wraps past Sunday.
    const QStringList ends = word.split(u'-');
    if (ends.size() > 2)
        return std::nullopt;
    const int first = weekdayIndex(ends.front());
    const int last = weekdayIndex(ends.back());
    if (first < 0 || last < 0 || last < first)
        return std::nullopt;
    QList<int> days;
    for (int d = first; d <= last; ++d)
        days << d;
    return days;
}

// Reads event START END NAME followed by options in any order; for example event 12:00 12:30 Lunch
// unpaid break gives start 720, end 750, paid false and isBreak true. A repeated class= or
// paycode= keeps the last value.
std::optional<TemplateEvent> parseEvent(const Line& line, Checker& check)
{
    const QStringList& w = line.words;
    if (w.size() < 4) {
        check.problem(line.number, QStringLiteral("event"), QStringLiteral("needs START END NAME"));
        return std::nullopt;
    }
    TemplateEvent e;
    e.line = line.number;
    const std::optional<int> start = check.time(line.number, QStringLiteral("event start"), w[1]);
    const std::optional<int> end = check.time(line.number, QStringLiteral("event end"), w[2]);
    e.name = w[3];
    // Both times are checked before this, so a line with two bad times reports both.
    bool ok = start && end;
    for (const QString& word : w.mid(4)) {
        // Option words match without regard to case, but class= and paycode= values are kept as
        // typed; mid(6) and mid(8) skip exactly the lengths of those prefixes.
        if (word.compare(QLatin1String("unpaid"), Qt::CaseInsensitive) == 0)
            e.paid = false;
        else if (word.compare(QLatin1String("break"), Qt::CaseInsensitive) == 0)
            e.isBreak = true;
        else if (word.startsWith(QLatin1String("class="), Qt::CaseInsensitive))
            e.eventClass = word.mid(6);
        else if (word.startsWith(QLatin1String("paycode="), Qt::CaseInsensitive))
            e.payCode = word.mid(8);
        else {
            check.problem(line.number, QStringLiteral("event"),
                          QStringLiteral("\"%1\" is none of unpaid, break, class=CLASS, paycode=CODE").arg(word));
            // One bad option rejects the whole event, but the loop goes on, so the remaining
            // options are still reported.
            ok = false;
        }
    }
    if (!ok)
        return std::nullopt;
    e.start = *start;
    e.end = *end;
    return e;
}

// The days a "day" line sets, each without events yet.
QList<TemplateDay> parseDays(const Line& line, Checker& check)
{
    const QStringList& w = line.words;
    // Two shapes are accepted: day WEEKDAY off with three words, or day WEEKDAY START END MINUTES
    // with five.
    const bool off = w.size() == 3 && w[2].compare(QLatin1String("off"), Qt::CaseInsensitive) == 0;
    if (w.size() != 5 && !off) {
        check.problem(line.number, QStringLiteral("day"), QStringLiteral("needs WEEKDAY START END MINUTES, or WEEKDAY off"));
        return {};
    }
    const std::optional<QList<int>> range = weekdayRange(w[1]);
    // The weekday problem is reported but the function does not return yet, so time problems on
    // the same line are reported as well.
    if (!range)
        check.problem(line.number, QStringLiteral("weekday"),
                      QStringLiteral("\"%1\" is not a weekday (Monday ... Sunday) or a range such as Monday-Friday").arg(w[1]));
    TemplateDay day;
    day.line = line.number;
    // An off day sets no times, so start, end and minutes keep whatever a new TemplateDay holds.
    if (!off) {
        const std::optional<int> start = check.time(line.number, QStringLiteral("day start"), w[2]);
        const std::optional<int> end = check.time(line.number, QStringLiteral("day end"), w[3]);
        // 0 to 1440 allows expected minutes up to one full day.
        const std::optional<int> minutes = check.integer(line.number, QStringLiteral("minutes"), w[4], 0, 1440);
        if (!start || !end || !minutes)
            return {};
        day.start = *start;
        day.end = *end;
        day.minutes = *minutes;
    }
    if (!range)
        return {};
    QList<TemplateDay> days;
    // The same settings are copied to each day of the range: Monday-Friday 08:00 17:00 480 yields
    // five days sharing one line number.
    for (int d : *range) {
        day.weekday = weekdays()[d];
        days << day;
    }
    return days;
}

// Reads cycle NAME START-DATE DAYS WEEK1 [WEEK2 ...]; DAYS must be 1 to 3660, and whether the
// weeks name real templates is left to checkTemplates.
std::optional<CycleTemplateRecord> parseCycle(const Line& line, Checker& check)
{
    const QStringList& w = line.words;
    if (w.size() < 5) {
        check.problem(line.number, QStringLiteral("cycle"), QStringLiteral("needs NAME START-DATE DAYS WEEK1 [WEEK2 ...]"));
        return std::nullopt;
    }
    CycleTemplateRecord c;
    c.line = line.number;
    c.name = w[1];
    const std::optional<QDate> start = parseStaffDate(w[2]);
    if (!start)
        check.problem(line.number, QStringLiteral("cycle start"), QStringLiteral("\"%1\" is not a date dd/mm/yyyy").arg(w[2]));
    const std::optional<int> days = check.integer(line.number, QStringLiteral("cycle days"), w[3], 1, 3660);
    if (!start || !days)
        return std::nullopt;
    c.start = *start;
    c.days = *days;
    for (const QString& week : w.mid(4))
        c.weeks << (week == QLatin1String("-") ? QString() : week);
    return c;
}

// Adds the days missing from a week as days off, in weekday order after the named ones.
void completeWeek(WeekTemplateRecord& week)
{
    // A weekday is added only when no day line named it, so a week with just Monday-Friday gains
    // Saturday and Sunday as days off with no events, on the week line.
    for (const QString& weekday : weekdays()) {
        const bool named = std::any_of(week.days.begin(), week.days.end(),
                                       [&](const TemplateDay& d) { return d.weekday == weekday; });
        if (!named)
            week.days << TemplateDay{weekday, 0, 0, 0, {}, week.line};
    }
}

} // namespace

// Gives minutes since midnight: 9:05 gives 545 and 24:00 gives 1440; 24:01 and 7:60 are rejected.
// One or two hour digits and exactly two minute digits are needed, and surrounding blanks are
// ignored.
std::optional<int> parseTimeOfDay(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^(\\d{1,2}):(\\d{2})$"));
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    const int hours = match.captured(1).toInt();
    const int minutes = match.captured(2).toInt();
    if (minutes > 59 || hours > 24 || (hours == 24 && minutes != 0))
        return std::nullopt;
    return hours * 60 + minutes;
}

QString timeOfDayText(int minutes)
{
    // Reverses parseTimeOfDay for 0 to 1440, with both parts padded to two digits: 545 gives 09:05
    // and 1440 gives 24:00.
    return QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

TemplateFile parseTemplateText(const QString& text)
{
    TemplateFile file;
    Checker check(file.problems);
    const QList<Line> lines = linesOf(text, file.problems);
    // Points into file.weeks and is taken again right after each append there, the only place that
    // list grows, so it never refers to a moved element while used.
    WeekTemplateRecord* week = nullptr;
    QList<int> lastDays; // positions in week->days of the last day line
    for (const Line& line : lines) {
        // front() is always present because linesOf keeps only lines with words; lowering it makes
        // verbs case-insensitive.
        const QString verb = line.words.front().toLower();
        if (verb == QLatin1String("week")) {
            if (line.words.size() != 2) {
                check.problem(line.number, QStringLiteral("week"), QStringLiteral("needs one NAME (quote a name with blanks)"));
                // Clearing week detaches the day lines that follow a malformed week line, so they
                // are reported rather than added to the previous week.
                week = nullptr;
                continue;
            }
            file.weeks << WeekTemplateRecord{line.words[1], {}, line.number};
            week = &file.weeks.back();
            lastDays.clear();
        } else if (verb == QLatin1String("day")) {
            if (!week) {
                check.problem(line.number, QStringLiteral("day"), QStringLiteral("a day line belongs after a week line"));
                continue;
            }
            // A new day line becomes the target of the event lines after it; if the day line fails
            // to parse, lastDays stays empty and its events are reported as misplaced rather than
            // attached to an earlier day.
            lastDays.clear();
            for (const TemplateDay& day : parseDays(line, check)) {
                lastDays << int(week->days.size());
                week->days << day;
            }
        } else if (verb == QLatin1String("event")) {
            if (!week || lastDays.isEmpty()) {
                check.problem(line.number, QStringLiteral("event"), QStringLiteral("an event line belongs after a day line"));
                continue;
            }
            if (const std::optional<TemplateEvent> event = parseEvent(line, check)) {
                // An event after a range line is added to every day of that range.
                for (int d : lastDays)
                    week->days[d].events << *event;
            }
        } else if (verb == QLatin1String("cycle")) {
            // A cycle line ends the current week, so day and event lines after it need a new week
            // line.
            week = nullptr;
            lastDays.clear();
            if (const std::optional<CycleTemplateRecord> cycle = parseCycle(line, check))
                file.cycles << *cycle;
        } else {
            check.problem(line.number, QString(),
                          QStringLiteral("\"%1\" is none of week, day, event, cycle").arg(line.words.front()));
        }
    }
    // Completing only after all lines are read means a weekday named on a later day line is never
    // first added as a day off.
    for (WeekTemplateRecord& w : file.weeks)
        completeWeek(w);
    return file;
}

namespace {
// Two weekdays with the same expected times and events.
bool sameDay(const TemplateDay& a, const TemplateDay& b)
{
    // Weekday and line are not compared, so days from different source lines can merge into one
    // written range.
    return a.start == b.start && a.end == b.end && a.minutes == b.minutes && a.events == b.events;
}
} // namespace

QString templateText(const QList<WeekTemplateRecord>& weeks, const QList<CycleTemplateRecord>& cycles)
{
    QStringList out;
    for (const WeekTemplateRecord& week : weeks) {
        out << QStringLiteral("week ") + quotedWord(week.name);
        // Neighbouring weekdays that are alike are written as one range.
        for (int first = 0; first < week.days.size();) {
            const TemplateDay& day = week.days[first];
            int last = first;
            // A range grows only over days that are alike and follow one another in weekday order;
            // days listed out of order, or with a gap, start a new line.
            while (last + 1 < week.days.size() && sameDay(week.days[last + 1], day) &&
                   weekdayIndex(week.days[last + 1].weekday) == weekdayIndex(week.days[last].weekday) + 1)
                ++last;
            // For example Monday to Friday alike, then Saturday and Sunday both zero, writes day
            // Monday-Friday ... and then day Saturday-Sunday off.
            const QString weekdays = last == first ? day.weekday : day.weekday + u'-' + week.days[last].weekday;
            first = last + 1;
            // All zero with no events is written as off, which is the form completeWeek gives to
            // the days it adds.
            if (day.minutes == 0 && day.start == 0 && day.end == 0 && day.events.isEmpty()) {
                out << QStringLiteral("day %1 off").arg(weekdays);
                continue;
            }
            // The three strings are filled by one multi-argument arg, and minutes by a separate
            // arg, since the multi-argument form takes only strings.
            out << QStringLiteral("day %1 %2 %3 %4")
                       .arg(weekdays, timeOfDayText(day.start), timeOfDayText(day.end))
                       .arg(day.minutes);
            for (const TemplateEvent& e : day.events) {
                QString line = QStringLiteral("event %1 %2 %3")
                                   .arg(timeOfDayText(e.start), timeOfDayText(e.end), quotedWord(e.name));
                if (!e.paid)
                    line += QStringLiteral(" unpaid");
                if (e.isBreak)
                    line += QStringLiteral(" break");
                // The prefix and value are quoted together as one word, so a class or pay code
                // holding blanks reads back as one option.
                if (!e.eventClass.isEmpty())
                    line += QStringLiteral(" ") + quotedWord(QStringLiteral("class=") + e.eventClass);
                if (!e.payCode.isEmpty())
                    line += QStringLiteral(" ") + quotedWord(QStringLiteral("paycode=") + e.payCode);
                out << line;
            }
        }
        // A blank line closes each week; the loop below trims such lines at the very end of the
        // text.
        out << QString();
    }
    for (const CycleTemplateRecord& cycle : cycles) {
        // The date is written day/month/year, the form parseCycle's problem message asks for.
        QStringList words{QStringLiteral("cycle"), quotedWord(cycle.name), cycle.start.toString(QStringLiteral("dd/MM/yyyy")),
                          QString::number(cycle.days)};
        for (const QString& week : cycle.weeks)
            words << (week.isEmpty() ? QStringLiteral("-") : quotedWord(week));
        out << words.join(u' ');
    }
    QString text = out.join(u'\n');
    // Trailing blank lines, such as the one after the last week when there are no cycles, are
    // trimmed so the text ends with exactly one newline; no records at all gives a single newline.
    while (text.endsWith(u'\n'))
        text.chop(1);
    return text + u'\n';
}

// --- checks of templates --------------------------------------------------

namespace {

// The minutes an event covers, an event ending at or before its start
// running on past midnight.
QPair<int, int> span(const TemplateEvent& e)
{
    // An event 22:00-06:00 (1320 to 360) spans 1320 to 1800; an event whose start equals its end
    // spans a full 1440 minutes.
    return {e.start, e.end > e.start ? e.end : e.end + 1440};
}

void checkDay(const TemplateDay& day, const SetupReference& reference, Checker& check)
{
    // Expected minutes with equal start and end is reported; a day with zero minutes is not.
    if (day.minutes > 0 && day.start == day.end)
        check.problem(day.line, QStringLiteral("day"),
                      QStringLiteral("%1 expects %2 minutes between %3 and %3").arg(day.weekday).arg(day.minutes)
                          .arg(timeOfDayText(day.start)));
    QList<TemplateEvent> events = day.events;
    // Sorting a copy by start leaves the record's order as given; stable_sort keeps file order
    // among events that start together.
    std::stable_sort(events.begin(), events.end(),
                     [](const TemplateEvent& a, const TemplateEvent& b) { return a.start < b.start; });
    for (int i = 0; i < events.size(); ++i) {
        const TemplateEvent& e = events[i];
        check.name(e.line, QStringLiteral("event name"), e.name, EventNameLength);
        if (e.eventClass.size() > EventNameLength)
            check.problem(e.line, QStringLiteral("class"),
                          QStringLiteral("\"%1\" is longer than %2 characters").arg(e.eventClass).arg(EventNameLength));
        if (e.start == e.end)
            check.problem(e.line, QStringLiteral("event"),
                          QStringLiteral("%1 starts and ends at %2").arg(e.name, timeOfDayText(e.start)));
        // 24:00 is a valid time, but only as an event end.
        if (e.start == 1440)
            check.problem(e.line, QStringLiteral("event start"), QStringLiteral("an event cannot start at 24:00"));
        // Pay codes are looked up by key, so a code is found whatever spelling key gives the same
        // result for.
        if (!e.payCode.isEmpty() && !reference.payCodes.contains(key(e.payCode)))
            check.problem(e.line, QStringLiteral("paycode"), QStringLiteral("there is no pay code \"%1\"").arg(e.payCode));
        // With events sorted by start each one is compared only with the one before it: 12:00
        // after 09:00-12:30 (span end 750, start 720) is reported, while 12:30 (750) is not.
        if (i > 0 && e.start < span(events[i - 1]).second)
            check.problem(e.line, QStringLiteral("event"),
                          QStringLiteral("%1 %2-%3 overlaps %4 %5-%6 on %7")
                              .arg(e.name, timeOfDayText(e.start), timeOfDayText(e.end), events[i - 1].name,
                                   timeOfDayText(events[i - 1].start), timeOfDayText(events[i - 1].end), day.weekday));
    }
    // The last event may run past midnight into the first.
    if (events.size() > 1 && span(events.back()).second - 1440 > events.front().start) {
        const TemplateEvent& last = events.back();
        const TemplateEvent& first = events.front();
        check.problem(last.line, QStringLiteral("event"),
                      QStringLiteral("%1 %2-%3 overlaps %4 %5-%6 on %7")
                          .arg(last.name, timeOfDayText(last.start), timeOfDayText(last.end), first.name,
                               timeOfDayText(first.start), timeOfDayText(first.end), day.weekday));
    }
}

} // namespace

// Begins with the parse problems so one sorted list covers both; replace lets the file name
// templates the reference already has.
QList<StaffProblem> checkTemplates(const TemplateFile& file, const SetupReference& reference, bool replace)
{
    QList<StaffProblem> problems = file.problems;
    Checker check(problems);
    QSet<QString> weeksInFile;
    for (const WeekTemplateRecord& week : file.weeks) {
        // A week whose name fails is skipped along with its days, and is never entered in
        // weeksInFile.
        if (!check.name(week.line, QStringLiteral("week"), week.name, TemplateNameLength))
            continue;
        const QString k = key(week.name);
        // A repeated name is reported on its later line, and the reference test is made only for
        // the first occurrence.
        if (weeksInFile.contains(k))
            check.problem(week.line, QStringLiteral("week"), QStringLiteral("week template \"%1\" is given twice").arg(week.name));
        else if (reference.weekTemplates.contains(k) && !replace)
            check.problem(week.line, QStringLiteral("week"),
                          QStringLiteral("there already is a week template \"%1\" (pendrel template add --replace changes it)")
                              .arg(week.name));
        weeksInFile.insert(k);
        QSet<QString> named;
        for (const TemplateDay& day : week.days) {
            // Duplicates come from two day lines naming the same weekday, such as Monday-Friday
            // and then Wednesday.
            if (named.contains(day.weekday))
                check.problem(day.line, QStringLiteral("weekday"),
                              QStringLiteral("%1 is given twice in week template \"%2\"").arg(day.weekday, week.name));
            named.insert(day.weekday);
            checkDay(day, reference, check);
        }
    }
    QSet<QString> cyclesInFile;
    for (const CycleTemplateRecord& cycle : file.cycles) {
        if (!check.name(cycle.line, QStringLiteral("cycle"), cycle.name, TemplateNameLength))
            continue;
        const QString k = key(cycle.name);
        if (cyclesInFile.contains(k))
            check.problem(cycle.line, QStringLiteral("cycle"), QStringLiteral("cycle \"%1\" is given twice").arg(cycle.name));
        else if (reference.cycleTemplates.contains(k) && !replace)
            check.problem(cycle.line, QStringLiteral("cycle"),
                          QStringLiteral("there already is a cycle \"%1\" (pendrel template add --replace changes it)")
                              .arg(cycle.name));
        cyclesInFile.insert(k);
        // Each listed week takes seven days: three weeks in a 14-day cycle is reported, since 21
        // is more than 14.
        if (cycle.weeks.size() * 7 > cycle.days)
            check.problem(cycle.line, QStringLiteral("cycle days"),
                          QStringLiteral("%1 weeks do not fit in %2 days").arg(cycle.weeks.size()).arg(cycle.days));
        // value(0) also gives an empty string when the list holds no weeks.
        if (cycle.weeks.value(0).isEmpty())
            check.problem(cycle.line, QStringLiteral("cycle"), QStringLiteral("week 1 needs a week template"));
        for (int i = 0; i < cycle.weeks.size(); ++i) {
            const QString& week = cycle.weeks[i];
            if (week.isEmpty())
                continue;
            const QString wk = key(week);
            // A week may come from this file or the reference; a file week skipped for its name is
            // in neither, unless the reference has it.
            const bool known = weeksInFile.contains(wk) || reference.weekTemplates.contains(wk);
            if (!known)
                check.problem(cycle.line, QStringLiteral("cycle week %1").arg(i + 1),
                              QStringLiteral("there is no week template \"%1\"").arg(week));
        }
    }
    // stable_sort keeps the problems of one line in the order they were found.
    std::stable_sort(problems.begin(), problems.end(),
                     [](const StaffProblem& a, const StaffProblem& b) { return a.line < b.line; });
    return problems;
}

// The name is looked up as both a week and a cycle template, and every user found is reported, not
// only the first.
QList<StaffProblem> checkTemplateRemoval(const QString& name, const SetupReference& reference)
{
    QList<StaffProblem> problems;
    const QString k = key(name);
    if (!reference.weekTemplates.contains(k) && !reference.cycleTemplates.contains(k)) {
        problems << StaffProblem{0, QStringLiteral("template"), QStringLiteral("there is no template \"%1\"").arg(name)};
        return problems;
    }
    const QStringList users = reference.templateUsers.value(k);
    if (!users.isEmpty())
        problems << StaffProblem{0, QStringLiteral("template"),
                                 QStringLiteral("\"%1\" is the template of employee(s) %2").arg(name, users.join(QStringLiteral(", ")))};
    QStringList cycles;
    for (auto it = reference.cycleWeeks.begin(); it != reference.cycleWeeks.end(); ++it) {
        // A cycle stored under the removed name itself is not listed as one of its users.
        if (it.key() == k)
            continue;
        for (const QString& week : it.value()) {
            if (key(week) == k) {
                cycles << it.key();
                break;
            }
        }
    }
    // Sorting gives the message the same order of cycles on every run.
    cycles.sort();
    if (!cycles.isEmpty())
        problems << StaffProblem{0, QStringLiteral("template"),
                                 QStringLiteral("week template \"%1\" is used by cycle(s) %2").arg(name, cycles.join(QStringLiteral(", ")))};
    return problems;
}

// --- overtime schemes -----------------------------------------------------

const QList<SchemeField>& schemeFields()
{
    using K = SchemeField;
    // Position matters: SchemeRecord::values is indexed by place in this list, and schemeText
    // writes fields in this order. Only ot1-hours and ot2-hours are required; every other field
    // starts from its defaultText, and an empty defaultText for a pay code or scheme field means
    // none.
    static const QList<SchemeField> fields = {
        {QStringLiteral("calculate"), QStringLiteral("LOVERRIDE"), K::Flag, QStringLiteral("yes")},
        {QStringLiteral("per-day"), QStringLiteral("LDAY"), K::Flag, QStringLiteral("yes")},
        {QStringLiteral("daily-target"), QStringLiteral("LTARGET"), K::Flag, QStringLiteral("yes")},
        {QStringLiteral("ot1-hours"), QStringLiteral("BOT1HOURS"), K::Hours, QString(), true},
        {QStringLiteral("ot2-hours"), QStringLiteral("BOT2HOURS"), K::Hours, QString(), true},
        {QStringLiteral("ot1-code"), QStringLiteral("APAYOT1"), K::PayCode, QString()},
        {QStringLiteral("ot2-code"), QStringLiteral("APAYOT2"), K::PayCode, QString()},
        {QStringLiteral("ot3-code"), QStringLiteral("APAYOT3"), K::PayCode, QString()},
        {QStringLiteral("morning-code"), QStringLiteral("APAYPREOT"), K::PayCode, QString()},
        {QStringLiteral("holiday-scheme"), QStringLiteral("ATEMPLATE"), K::Scheme, QString()},
        {QStringLiteral("unpaid-morning"), QStringLiteral("LSETSTART"), K::Flag, QStringLiteral("no")},
        {QStringLiteral("round-ot"), QStringLiteral("LROUNDOT"), K::Flag, QStringLiteral("no")},
        {QStringLiteral("round-ot-rule"), QStringLiteral("AROUNDRULE"), K::Rule, QStringLiteral("Up")},
        {QStringLiteral("round-ot-mins"), QStringLiteral("IROUNDMINS"), K::Minutes, QStringLiteral("0")},
        {QStringLiteral("round-ot-up-mins"), QStringLiteral("IROUNDUPMINS"), K::Minutes, QStringLiteral("0")},
        {QStringLiteral("basic-round-rule"), QStringLiteral("ANORMALROUNDRULE"), K::Rule, QStringLiteral("Up")},
        {QStringLiteral("basic-round-mins"), QStringLiteral("INORMALROUNDMINS"), K::Minutes, QStringLiteral("0")},
        {QStringLiteral("basic-round-up-mins"), QStringLiteral("INORMALROUNDUPMINS"), K::Minutes, QStringLiteral("0")},
        {QStringLiteral("morning-round-rule"), QStringLiteral("AMORNROUNDRULE"), K::Rule, QStringLiteral("Up")},
        {QStringLiteral("morning-round-mins"), QStringLiteral("IMORNROUNDMINS"), K::Minutes, QStringLiteral("0")},
        {QStringLiteral("morning-round-up-mins"), QStringLiteral("IMORNROUNDUPMINS"), K::Minutes, QStringLiteral("0")},
        {QStringLiteral("basic-before-start"), QStringLiteral("LMUSTWORKBASICMORN"), K::Flag, QStringLiteral("no")},
        {QStringLiteral("basic-after-end"), QStringLiteral("LMUSTWORKBASICOT"), K::Flag, QStringLiteral("no")},
        {QStringLiteral("minimums-before-rounding"), QStringLiteral("LBEFOREMIN"), K::Flag, QStringLiteral("yes")},
        {QStringLiteral("ot1-min"), QStringLiteral("IOT1MIN"), K::Minutes, QStringLiteral("0")},
        {QStringLiteral("ot2-min"), QStringLiteral("IOT2MIN"), K::Minutes, QStringLiteral("0")},
        {QStringLiteral("ot3-min"), QStringLiteral("IOT3MIN"), K::Minutes, QStringLiteral("0")},
        {QStringLiteral("morning-min"), QStringLiteral("IMORNMIN"), K::Minutes, QStringLiteral("0")},
        {QStringLiteral("cap-basic"), QStringLiteral("LMAXBASICEXPECTED"), K::Flag, QStringLiteral("no")},
        {QStringLiteral("round-start"), QStringLiteral("LROUNDSTART"), K::Flag, QStringLiteral("no")},
        {QStringLiteral("round-start-by-expected"), QStringLiteral("LBYEXPECT"), K::Flag, QStringLiteral("no")},
        {QStringLiteral("round-start-rule"), QStringLiteral("ASTARTROUNDRULE"), K::Rule, QStringLiteral("Up")},
        {QStringLiteral("round-start-mins"), QStringLiteral("ISTARTROUNDMINS"), K::Minutes, QStringLiteral("0")},
        {QStringLiteral("round-start-up-mins"), QStringLiteral("ISTARTROUNDMINSUP"), K::Minutes, QStringLiteral("0")},
        {QStringLiteral("round-all-times"), QStringLiteral("LROUNDALLTIMES"), K::Flag, QStringLiteral("no")},
        {QStringLiteral("round-all-rule"), QStringLiteral("ATIMEROUNDRULE"), K::Rule, QStringLiteral("Up")},
        {QStringLiteral("round-all-mins"), QStringLiteral("ITIMEROUNDMINS"), K::Minutes, QStringLiteral("0")},
        {QStringLiteral("round-all-up-mins"), QStringLiteral("ITIMEROUNDMINSUP"), K::Minutes, QStringLiteral("0")},
    };
    return fields;
}

QString SchemeRecord::value(const QString& fieldKey) const
{
    const QList<SchemeField>& fields = schemeFields();
    // Matches the key exactly with case, unlike fieldIndex; an unknown key, or a values list
    // shorter than the table, gives an empty string.
    for (int i = 0; i < fields.size(); ++i) {
        if (fields[i].key == fieldKey)
            return values.value(i);
    }
    return QString();
}

namespace {

// The canonical text of a field's value; nothing (and a problem) when it is not one.
std::optional<QString> fieldValue(const SchemeField& field, const QString& text, int line, Checker& check)
{
    switch (field.kind) {
    // yes, true, no and false are accepted in any case and stored as yes or no.
    case SchemeField::Flag: {
        const QString t = text.toLower();
        if (t == QLatin1String("yes") || t == QLatin1String("true"))
            return QStringLiteral("yes");
        if (t == QLatin1String("no") || t == QLatin1String("false"))
            return QStringLiteral("no");
        check.problem(line, field.key, QStringLiteral("\"%1\" is neither yes nor no").arg(text));
        return std::nullopt;
    }
    case SchemeField::Hours: {
        bool ok = false;
        const double hours = text.toDouble(&ok);
        if (!ok || hours < 0 || hours > 24) {
            check.problem(line, field.key, QStringLiteral("\"%1\" is not a number of hours from 0 to 24").arg(text));
            return std::nullopt;
        }
        // Hours from 0 to 24 may hold a fraction; QString::number stores the shortest form, so
        // 7.50 becomes 7.5.
        return QString::number(hours);
    }
    case SchemeField::Minutes: {
        const std::optional<int> minutes = check.integer(line, field.key, text, 0, 1440);
        return minutes ? std::optional<QString>(QString::number(*minutes)) : std::nullopt;
    }
    case SchemeField::Rule: {
        // The stored spelling is the listed one, so up/down becomes Up/Down.
        for (const char* rule : {"Up", "Down", "Up/Down", "Nearest"}) {
            if (text.compare(QLatin1String(rule), Qt::CaseInsensitive) == 0)
                return QString::fromLatin1(rule);
        }
        check.problem(line, field.key, QStringLiteral("\"%1\" is none of Up, Down, Up/Down, Nearest").arg(text));
        return std::nullopt;
    }
    case SchemeField::PayCode:
    case SchemeField::Scheme:
        // - stands for no pay code or scheme and is stored empty; whether any other name exists is
        // left to checkSchemes.
        return text == QLatin1String("-") ? QString() : text;
    }
    // Reached only for a kind not listed in the switch.
    return std::nullopt;
}

int fieldIndex(const QString& fieldKey)
{
    const QList<SchemeField>& fields = schemeFields();
    for (int i = 0; i < fields.size(); ++i) {
        // Case-insensitive, so OT1-Hours names the same setting as ot1-hours.
        if (fields[i].key.compare(fieldKey, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

} // namespace

SchemeFile parseSchemeText(const QString& text)
{
    SchemeFile file;
    Checker check(file.problems);
    const QList<Line> lines = linesOf(text, file.problems);
    const QList<SchemeField>& fields = schemeFields();
    // One set of given field indexes per scheme, parallel to file.schemes, used for the twice and
    // required tests.
    QList<QSet<int>> given;
    for (const Line& line : lines) {
        const QString verb = line.words.front();
        if (verb.compare(QLatin1String("scheme"), Qt::CaseInsensitive) == 0) {
            if (line.words.size() != 2) {
                // A malformed scheme line starts no scheme, so the settings after it go to the
                // previous scheme, or are reported when there is none.
                check.problem(line.number, QStringLiteral("scheme"), QStringLiteral("needs one NAME (quote a name with blanks)"));
                continue;
            }
            SchemeRecord scheme{line.words[1], {}, line.number};
            // Starting from every default gives each values list one entry per field, so
            // values[index] below is always in range.
            for (const SchemeField& field : fields)
                scheme.values << field.defaultText;
            file.schemes << scheme;
            given << QSet<int>();
            continue;
        }
        if (file.schemes.isEmpty()) {
            check.problem(line.number, verb, QStringLiteral("a setting belongs after a scheme line"));
            continue;
        }
        const int index = fieldIndex(verb);
        if (index < 0) {
            check.problem(line.number, verb, QStringLiteral("is not a scheme setting (pendrel scheme --help lists them)"));
            continue;
        }
        if (line.words.size() != 2) {
            check.problem(line.number, fields[index].key, QStringLiteral("needs one value"));
            continue;
        }
        if (given.back().contains(index)) {
            check.problem(line.number, fields[index].key, QStringLiteral("is given twice"));
            continue;
        }
        // The index is marked before the value is read, so a bad value still counts as given: it
        // is not also reported as missing, and a second line for it is reported as twice.
        given.back().insert(index);
        // A rejected value leaves the default in place.
        if (const std::optional<QString> value = fieldValue(fields[index], line.words[1], line.number, check))
            file.schemes.back().values[index] = *value;
    }
    for (int s = 0; s < file.schemes.size(); ++s) {
        for (int i = 0; i < fields.size(); ++i) {
            // A missing required field is reported on the scheme's own line, under the field's
            // key.
            if (fields[i].required && !given[s].contains(i))
                check.problem(file.schemes[s].line, fields[i].key,
                              QStringLiteral("scheme \"%1\" needs a value").arg(file.schemes[s].name));
        }
    }
    return file;
}

QString schemeText(const QList<SchemeRecord>& schemes)
{
    const QList<SchemeField>& fields = schemeFields();
    qsizetype width = 0;
    // Padding every key to one more than the longest key lines the values up in one column with at
    // least one blank before each.
    for (const SchemeField& field : fields)
        width = std::max(width, field.key.size());
    QStringList out;
    for (const SchemeRecord& scheme : schemes) {
        // A blank line goes between schemes but not before the first.
        if (!out.isEmpty())
            out << QString();
        out << QStringLiteral("scheme ") + quotedWord(scheme.name);
        for (int i = 0; i < fields.size(); ++i) {
            const QString value = scheme.values.value(i);
            const bool name = fields[i].kind == SchemeField::PayCode || fields[i].kind == SchemeField::Scheme;
            // Every field is written, defaults included; an empty pay code or scheme name is
            // written as -, which fieldValue reads back as empty, while other empty values become
            // "".
            out << fields[i].key.leftJustified(width + 1) + (name && value.isEmpty() ? QStringLiteral("-") : quotedWord(value));
        }
    }
    return out.join(u'\n') + u'\n';
}

QList<StaffProblem> checkSchemes(const SchemeFile& file, const SetupReference& reference, bool replace)
{
    QList<StaffProblem> problems = file.problems;
    Checker check(problems);
    const QList<SchemeField>& fields = schemeFields();
    QSet<QString> inFile;
    // All names are collected first, so a holiday scheme may name a scheme defined later in the
    // file; unlike weeksInFile, this also holds names that then fail the name check.
    for (const SchemeRecord& scheme : file.schemes)
        inFile.insert(key(scheme.name));
    QSet<QString> seen;
    for (const SchemeRecord& scheme : file.schemes) {
        if (!check.name(scheme.line, QStringLiteral("scheme"), scheme.name, SchemeNameLength))
            continue;
        const QString k = key(scheme.name);
        if (seen.contains(k))
            check.problem(scheme.line, QStringLiteral("scheme"), QStringLiteral("scheme \"%1\" is given twice").arg(scheme.name));
        else if (reference.schemes.contains(k) && !replace)
            check.problem(scheme.line, QStringLiteral("scheme"),
                          QStringLiteral("there already is a scheme \"%1\" (pendrel scheme add --replace changes it)")
                              .arg(scheme.name));
        seen.insert(k);
        for (int i = 0; i < fields.size(); ++i) {
            const QString value = scheme.values.value(i);
            // Empty values, such as a pay code or holiday scheme given as -, are not checked.
            if (value.isEmpty())
                continue;
            if (fields[i].kind == SchemeField::PayCode && !reference.payCodes.contains(key(value)))
                check.problem(scheme.line, fields[i].key, QStringLiteral("there is no pay code \"%1\"").arg(value));
            if (fields[i].kind == SchemeField::Scheme) {
                // Comparing keys catches a scheme that names itself as its holiday scheme in a
                // different spelling.
                if (key(value) == k)
                    check.problem(scheme.line, fields[i].key, QStringLiteral("a scheme cannot be its own holiday scheme"));
                else if (!inFile.contains(key(value)) && !reference.schemes.contains(key(value)))
                    check.problem(scheme.line, fields[i].key, QStringLiteral("there is no scheme \"%1\"").arg(value));
            }
        }
    }
    std::stable_sort(problems.begin(), problems.end(),
                     [](const StaffProblem& a, const StaffProblem& b) { return a.line < b.line; });
    return problems;
}

QList<StaffProblem> checkSchemeRemoval(const QString& name, const SetupReference& reference)
{
    QList<StaffProblem> problems;
    const QString k = key(name);
    // A missing scheme ends the checks with one problem; otherwise every employee user and every
    // scheme that holds it as holiday scheme is reported.
    if (!reference.schemes.contains(k))
        return {StaffProblem{0, QStringLiteral("scheme"), QStringLiteral("there is no scheme \"%1\"").arg(name)}};
    if (const QStringList users = reference.schemeUsers.value(k); !users.isEmpty())
        problems << StaffProblem{0, QStringLiteral("scheme"),
                                 QStringLiteral("\"%1\" is the scheme of employee(s) %2").arg(name, users.join(QStringLiteral(", ")))};
    if (const QStringList schemes = reference.holidaySchemeOf.value(k); !schemes.isEmpty())
        problems << StaffProblem{0, QStringLiteral("scheme"),
                                 QStringLiteral("\"%1\" is the holiday scheme of %2").arg(name, schemes.join(QStringLiteral(", ")))};
    return problems;
}

// --- areas and pay codes --------------------------------------------------

QList<StaffProblem> checkArea(const AreaRecord& area, const SetupReference& reference)
{
    QList<StaffProblem> problems;
    Checker check(problems);
    // areaNumbers holds numbers as text, so the number is formatted before the lookup; numbers of
    // zero or below are never looked up.
    if (area.number <= 0)
        check.problem(0, QStringLiteral("NUMBER"), QStringLiteral("an area number is a whole number above 0"));
    else if (reference.areaNumbers.contains(QString::number(area.number)))
        check.problem(0, QStringLiteral("NUMBER"), QStringLiteral("area %1 is taken").arg(area.number));
    // The name is looked up only once it passes the name check.
    if (check.name(0, QStringLiteral("NAME"), area.name, DescriptionLength) && reference.areas.contains(key(area.name)))
        check.problem(0, QStringLiteral("NAME"), QStringLiteral("there already is an area \"%1\"").arg(area.name));
    return problems;
}

QList<StaffProblem> checkAreaRemoval(const AreaRecord& area, const SetupReference& reference)
{
    // Only the area's name key is used to find its employees; the number plays no part.
    if (const QStringList users = reference.areaUsers.value(key(area.name)); !users.isEmpty())
        return {StaffProblem{0, QStringLiteral("area"),
                             QStringLiteral("\"%1\" is the department of employee(s) %2").arg(area.name, users.join(QStringLiteral(", ")))}};
    return {};
}

QList<StaffProblem> checkPayCode(const PayCodeRecord& code, const SetupReference& reference)
{
    QList<StaffProblem> problems;
    Checker check(problems);
    // The blank and duplicate tests run only for a code that passes the name check; the blank test
    // looks for the space character alone.
    if (check.name(0, QStringLiteral("CODE"), code.code, PayCodeLength)) {
        if (code.code.contains(u' '))
            check.problem(0, QStringLiteral("CODE"), QStringLiteral("\"%1\" holds a blank").arg(code.code));
        else if (reference.payCodes.contains(key(code.code)))
            check.problem(0, QStringLiteral("CODE"), QStringLiteral("there already is a pay code \"%1\"").arg(code.code));
    }
    // The engine finds an employee's code by the description its pay field
    // holds: two codes of one description would make that a guess.
    if (check.name(0, QStringLiteral("DESCRIPTION"), code.description, DescriptionLength) &&
        reference.payDescriptions.contains(key(code.description)))
        check.problem(0, QStringLiteral("DESCRIPTION"),
                      QStringLiteral("another pay code is described \"%1\"").arg(code.description));
    // Both bounds are inclusive, so 0 and 10000 per cent are accepted.
    if (code.rate < 0 || code.rate > 10000)
        check.problem(0, QStringLiteral("--rate"), QStringLiteral("%1 is not a rate from 0 to 10000 per cent").arg(code.rate));
    // Only one default is allowed: asking for a new default is reported whenever the reference
    // already names one.
    if (code.isDefault && !reference.defaultPayCode.isEmpty())
        check.problem(0, QStringLiteral("--default"),
                      QStringLiteral("\"%1\" is the default pay code already").arg(reference.defaultPayCode));
    return problems;
}

QList<StaffProblem> checkPayCodeRemoval(const QString& code, const SetupReference& reference)
{
    QList<StaffProblem> problems;
    const QString k = key(code);
    // A missing code ends the checks with one problem; otherwise employees using it and schemes
    // handing it out are both reported.
    if (!reference.payCodes.contains(k))
        return {StaffProblem{0, QStringLiteral("CODE"), QStringLiteral("there is no pay code \"%1\"").arg(code)}};
    if (const QStringList users = reference.payCodeUsers.value(k); !users.isEmpty())
        problems << StaffProblem{0, QStringLiteral("CODE"),
                                 QStringLiteral("\"%1\" is the pay code of employee(s) %2").arg(code, users.join(QStringLiteral(", ")))};
    if (const QStringList schemes = reference.payCodeSchemes.value(k); !schemes.isEmpty())
        problems << StaffProblem{0, QStringLiteral("CODE"),
                                 QStringLiteral("\"%1\" is handed out by scheme(s) %2").arg(code, schemes.join(QStringLiteral(", ")))};
    return problems;
}

} // namespace pendrel::db
