/*
 * Reads and writes the employee CSV and checks employee records against a StaffReference.
 * parseStaffCsv splits the text into lines, cuts each into fields with splitCsvLine, maps the
 * header's column names to field positions and fills one StaffRow per data line. staffCsvText does
 * the reverse with fieldsOf and csvField, in the same column order. checkStaffRecord runs one
 * record through a Checker, which appends each problem, tagged with a line, to a list it shares
 * with its caller. checkStaffRows checks every row that way and also looks for a staff number or
 * card that appears on two rows.
 */
#include "StaffRecords.h"

#include <QRegularExpression>

#include <algorithm>

namespace pendrel::db {

namespace {

// Column lengths of the tables the fields are stored in.
constexpr int StaffNoLength = 20;   // STAFFNO
constexpr int NameLength = 100;     // FORENAMES, SURNAME
constexpr int CardLength = 10;      // CONTROLLER_EMP_INFO.EMP_NUM
// Used by cardNumber: a digits-only card shorter than this is zero-padded, so "4521" becomes
// "00004521".
constexpr int CardPaddedLength = 8; // the controllers' card lists

// Collapses inner runs of blanks and upper-cases, so a header of " staff  no " matches "Staff No".
QString normalised(const QString& header) { return header.simplified().toUpper(); }

// The fields of one CSV line; quoted fields may hold commas and "" quotes.
// Nothing when a quote is left open.
std::optional<QStringList> splitCsvLine(const QString& line)
{
    QStringList fields;
    QString field;
    bool quoted = false;
    // Example: a,"b,""c""" gives the fields a and b,"c". Inside quotes, commas are kept and a
    // doubled quote stands for one quote.
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted) {
            if (c == u'"' && i + 1 < line.size() && line[i + 1] == u'"') {
                field += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == u'"') {
            // A quote may open anywhere in a field, and text around the quotes is kept, so x"y"
            // reads as xy.
            quoted = true;
        } else if (c == u',') {
            fields << field;
            field.clear();
        } else {
            field += c;
        }
    }
    // Lines are split on newlines before this runs, so a quoted field cannot span lines, and a
    // quote still open at the end fails the whole line.
    if (quoted)
        return std::nullopt;
    // The last field is added here, so a trailing comma gives an empty last field.
    fields << field;
    return fields;
}

QString csvField(const QString& value)
{
    // Values with a comma, a quote, or leading or trailing blanks are quoted; a quote inside the
    // value is doubled.
    if (!value.contains(u',') && !value.contains(u'"') && value.trimmed() == value)
        return value;
    QString quoted = value;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

// Keeps the order of staffcsv::columns(). The start date is written dd/MM/yyyy, which is the form
// parseStaffDate reads back.
QStringList fieldsOf(const StaffRecord& r)
{
    return {r.staffNo,    r.forenames, r.surname,    r.card,    r.database,
            r.templateName, r.scheme, r.department, r.payCode,
            r.start.isValid() ? r.start.toString(QStringLiteral("dd/MM/yyyy")) : QString()};
}

bool hasControlCharacter(const QString& text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

class Checker {
public:
    // Problems go into the caller's list by reference, so that list must outlive the Checker.
    Checker(int line, QList<StaffProblem>& problems) : m_line(line), m_problems(problems) {}
    void problem(const QString& field, const QString& text) { m_problems << StaffProblem{m_line, field, text}; }
    // A text field: required or not, at most length characters, no control characters.
    bool text(const QString& field, const QString& value, int length, bool required)
    {
        // An empty value returns false even when it is optional, so callers skip their follow-up
        // checks. Only a required field adds a problem.
        if (value.isEmpty()) {
            if (required)
                problem(field, QStringLiteral("is empty"));
            return false;
        }
        if (value.size() > length) {
            problem(field, QStringLiteral("\"%1\" is longer than %2 characters").arg(value).arg(length));
            return false;
        }
        if (hasControlCharacter(value)) {
            problem(field, QStringLiteral("holds a control character"));
            return false;
        }
        return true;
    }
    // A name the site must know.
    void known(const QString& field, const QString& value, const QSet<QString>& names, const QString& what,
               bool required)
    {
        // Names are looked up by StaffReference::key, so case and surrounding blanks don't matter.
        if (!text(field, value, NameLength, required))
            return;
        if (!names.contains(StaffReference::key(value)))
            problem(field, QStringLiteral("there is no %1 \"%2\"").arg(what, value));
    }

private:
    int m_line;
    QList<StaffProblem>& m_problems;
};

} // namespace

QString problemText(const QString& fileName, const StaffProblem& p)
{
    QString text = p.field.isEmpty() ? p.text : p.field + QStringLiteral(": ") + p.text;
    if (!fileName.isEmpty() && p.line > 0)
        return QStringLiteral("%1:%2: %3").arg(fileName).arg(p.line).arg(text);
    return text;
}

const QStringList& staffcsv::columns()
{
    // parseStaffCsv reads columns by index into this list (0 = StaffNo … 9 = Start), so the order
    // matters.
    static const QStringList names{StaffNo, First, Last, Card, Database, Template, Scheme, Department, PayCode, Start};
    return names;
}

QString cardNumber(const QString& text)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    const QString card = text.trimmed();
    // "123456789" is already 8 or more characters and "A12" isn't all digits, so both come back
    // trimmed but not padded. An empty card doesn't match the pattern and stays empty.
    if (digits.match(card).hasMatch() && card.size() < CardPaddedLength)
        return card.rightJustified(CardPaddedLength, u'0');
    return card;
}

std::optional<QDate> parseStaffDate(const QString& text)
{
    static const QRegularExpression form(QStringLiteral("^(\\d{2})/(\\d{2})/(\\d{4})$"));
    const QRegularExpressionMatch match = form.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    // QDate takes year, month, day. isValid rejects impossible dates, such as day 31 of month 02.
    const QDate date(match.captured(3).toInt(), match.captured(2).toInt(), match.captured(1).toInt());
    if (!date.isValid())
        return std::nullopt;
    return date;
}

StaffCsv parseStaffCsv(const QString& text)
{
    StaffCsv csv;
    // Splitting on '\n' and chopping a trailing '\r' below handles both LF and CRLF files.
    QStringList lines = text.split(u'\n');
    // Line numbers count every line of the file, blank ones too.
    int header = -1;
    QList<int> positions; // column -> field position
    qsizetype headerFields = 0;
    for (int i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        if (line.endsWith(u'\r'))
            line.chop(1);
        // A byte-order mark is removed only from the first line of the text.
        if (i == 0 && line.startsWith(QChar(0xFEFF)))
            line.remove(0, 1);
        if (line.trimmed().isEmpty())
            continue;
        // i still counts skipped blank lines, so lineNo matches the line in the file.
        const int lineNo = i + 1;
        const std::optional<QStringList> fields = splitCsvLine(line);
        // An unreadable line is skipped. If it comes before the header, the next readable line
        // becomes the header.
        if (!fields) {
            csv.problems << StaffProblem{lineNo, QString(), QStringLiteral("a quote is not closed")};
            continue;
        }
        // The first readable line is the header. Each known column gets the position of its first
        // match, or -1 when it is missing.
        if (header < 0) {
            header = lineNo;
            headerFields = fields->size();
            QStringList names;
            for (const QString& field : *fields)
                names << normalised(field);
            for (const QString& column : staffcsv::columns()) {
                const qsizetype at = names.indexOf(normalised(column));
                if (at < 0)
                    csv.problems << StaffProblem{lineNo, column, QStringLiteral("the header has no such column")};
                positions << int(at);
            }
            for (const QString& field : *fields) {
                const bool known = std::any_of(staffcsv::columns().begin(), staffcsv::columns().end(),
                                               [&](const QString& c) { return normalised(c) == normalised(field); });
                if (!known)
                    csv.problems << StaffProblem{lineNo, field.trimmed(),
                                                 QStringLiteral("not a column of the staff file (columns: %1)")
                                                     .arg(staffcsv::columns().join(QStringLiteral(", ")))};
            }
            // Any problem so far, from the header or from an unreadable line before it, ends
            // parsing with no rows.
            if (!csv.problems.isEmpty())
                return csv;
            continue;
        }
        // A data line whose field count differs from the header's is reported and dropped.
        if (fields->size() != headerFields) {
            csv.problems << StaffProblem{lineNo, QString(),
                                         QStringLiteral("%1 fields where the header has %2")
                                             .arg(fields->size())
                                             .arg(headerFields)};
            continue;
        }
        // value() gives an empty string for a position outside the line.
        const auto field = [&](int column) { return fields->value(positions[column]).trimmed(); };
        StaffRow row;
        row.line = lineNo;
        StaffRecord& r = row.record;
        r.staffNo = field(0);
        r.forenames = field(1);
        r.surname = field(2);
        r.card = cardNumber(field(3));
        r.database = field(4);
        r.templateName = field(5);
        r.scheme = field(6);
        r.department = field(7);
        r.payCode = field(8);
        const QString start = field(9);
        // An empty start date stays a null QDate. A bad one is reported, but the row is still
        // kept, with no start.
        if (!start.isEmpty()) {
            if (const std::optional<QDate> date = parseStaffDate(start))
                r.start = *date;
            else
                csv.problems << StaffProblem{lineNo, staffcsv::Start,
                                             QStringLiteral("\"%1\" is not a date dd/mm/yyyy").arg(start)};
        }
        csv.rows << row;
    }
    if (header < 0)
        csv.problems << StaffProblem{1, QString(), QStringLiteral("the file has no header line")};
    return csv;
}

QString staffCsvText(const QList<StaffRecord>& records)
{
    QString text = staffcsv::columns().join(u',') + u'\n';
    for (const StaffRecord& record : records) {
        QStringList fields;
        for (const QString& value : fieldsOf(record))
            fields << csvField(value);
        text += fields.join(u',') + u'\n';
    }
    return text;
}

QList<StaffProblem> checkStaffRecord(const StaffRecord& r, const StaffReference& ref, StaffIntent intent, int line)
{
    QList<StaffProblem> problems;
    Checker check(line, problems);
    using namespace staffcsv;
    // With Add, an existing number is an error; with Edit, a missing one is. In every other case
    // an existing employee must stay in its own database, and that problem is reported under
    // Database.
    if (check.text(StaffNo, r.staffNo, StaffNoLength, true)) {
        const QString linkedTo = ref.employeeDatabase.value(StaffReference::key(r.staffNo));
        // key() both trims and upper-cases the staff number.
        const bool exists = ref.employeeDatabase.contains(StaffReference::key(r.staffNo));
        if (intent == StaffIntent::Add && exists)
            check.problem(StaffNo, QStringLiteral("%1 is taken (an employee of %2)").arg(r.staffNo, linkedTo));
        else if (intent == StaffIntent::Edit && !exists)
            check.problem(StaffNo, QStringLiteral("there is no employee %1").arg(r.staffNo));
        else if (exists && !r.database.isEmpty() && StaffReference::key(linkedTo) != StaffReference::key(r.database))
            check.problem(Database, QStringLiteral("%1 is an employee of %2; moving an employee to another database "
                                                   "is not done here (remove and add)")
                                        .arg(r.staffNo, linkedTo));
    }
    check.text(First, r.forenames, NameLength, false);
    check.text(Last, r.surname, NameLength, true);
    // Checks run in order: letters and digits only, then not a card whose owner is empty, then not
    // a card owned by another staff number. Cards are compared upper-cased.
    if (check.text(Card, r.card, CardLength, false)) {
        static const QRegularExpression cardForm(QStringLiteral("^[0-9A-Za-z]+$"));
        const auto owner = ref.cardOwners.constFind(r.card.toUpper());
        if (!cardForm.match(r.card).hasMatch())
            check.problem(Card, QStringLiteral("\"%1\" is not a card number (letters and digits)").arg(r.card));
        else if (owner != ref.cardOwners.cend() && owner->isEmpty())
            check.problem(Card, QStringLiteral("card %1 is a card without an employee (a supervisor card)").arg(r.card));
        else if (owner != ref.cardOwners.cend() && StaffReference::key(*owner) != StaffReference::key(r.staffNo))
            check.problem(Card, QStringLiteral("card %1 belongs to employee %2").arg(r.card, *owner));
    }
    check.known(Database, r.database, ref.databases, QStringLiteral("employee database"), true);
    if (check.text(Template, r.templateName, NameLength, true)) {
        const QString key = StaffReference::key(r.templateName);
        // A template may be either a cycle template or a week template.
        if (!ref.cycleTemplates.contains(key) && !ref.weekTemplates.contains(key))
            check.problem(Template, QStringLiteral("there is no cycle or week template \"%1\"").arg(r.templateName));
    }
    // Scheme, department and pay code are optional; they are checked only when given.
    check.known(Scheme, r.scheme, ref.schemes, QStringLiteral("overtime scheme"), false);
    check.known(Department, r.department, ref.departments, QStringLiteral("department (area)"), false);
    check.known(PayCode, r.payCode, ref.payCodes, QStringLiteral("pay code"), false);
    return problems;
}

QList<StaffProblem> checkStaffRows(const QList<StaffRow>& rows, const StaffReference& reference)
{
    QList<StaffProblem> problems;
    // Each key maps to the first line it appeared on. value() gives 0 for an absent key, so the
    // duplicate checks rely on row lines being positive, as parseStaffCsv sets them.
    QHash<QString, int> staffLines;
    QHash<QString, int> cardLines;
    for (const StaffRow& row : rows) {
        problems += checkStaffRecord(row.record, reference, StaffIntent::Either, row.line);
        const QString staff = StaffReference::key(row.record.staffNo);
        if (!staff.isEmpty()) {
            if (const int first = staffLines.value(staff); first > 0)
                problems << StaffProblem{row.line, staffcsv::StaffNo,
                                         QStringLiteral("%1 is on line %2 already").arg(row.record.staffNo).arg(first)};
            else
                staffLines.insert(staff, row.line);
        }
        // Cards are compared upper-cased, the same way cardOwners is keyed.
        const QString card = row.record.card.toUpper();
        if (!card.isEmpty()) {
            if (const int first = cardLines.value(card); first > 0)
                problems << StaffProblem{row.line, staffcsv::Card,
                                         QStringLiteral("card %1 is on line %2 already").arg(row.record.card).arg(first)};
            else
                cardLines.insert(card, row.line);
        }
    }
    return problems;
}

} // namespace pendrel::db
