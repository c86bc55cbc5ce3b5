/*
 * Turns the text lines an Anviz unit sends back into fields and records, and builds the message
 * log line of a failed exchange. Each record reader passes a line through FromFirstParenthesis and
 * then SplitRecord, so text before the first "(" and the outer parentheses are gone before the
 * split at commas, and the first field is then matched as a marker in any case. Employee lines
 * become an EmployeeList with the count from the cmd line, and attendance lines become
 * AttendanceRecord values whose time is checked apart from the raw text. The functions share no
 * state.
 */
#include "AnvizReplies.h"

namespace pendrel::anviz {

namespace {

// True only for exactly length characters, each an ASCII digit: isDigit alone also accepts digits
// of other scripts, which the check above 127 rules out.
bool allDigits(const QString& text, int length)
{
    if (text.size() != length)
        return false;
    for (const QChar c : text) {
        if (!c.isDigit() || c.unicode() > 127)
            return false;
    }
    return true;
}

// The century is fixed at 20: "240315" and "081530" give day "15", month "03", year "2024",
// 08:15:30. A wrong length or any non-digit gives empty before fromPieces is called; an impossible
// date such as month "13" gives empty from fromPieces.
std::optional<DateTime> recordTime(const QString& yymmdd, const QString& hhmmss)
{
    if (!allDigits(yymmdd, 6) || !allDigits(hhmmss, 6))
        return std::nullopt;
    auto at = DateTime::fromPieces(QStringView(yymmdd).mid(4, 2), QStringView(yymmdd).mid(2, 2),
                                   QString(QStringLiteral("20") + yymmdd.left(2)), QStringView(hhmmss).left(2),
                                   QStringView(hhmmss).mid(2, 2), QStringView(hhmmss).mid(4, 2));
    if (!at)
        return std::nullopt;
    return at.value();
}

} // namespace

QStringList SplitRecord(const QString& line)
{
    // Trimming first lets a line ending in a newline or blank still lose its ")". Only one
    // parenthesis is dropped at each end, and an empty line splits into one empty field.
    QString text = line.trimmed();
    if (text.startsWith(QLatin1Char('(')))
        text.remove(0, 1);
    if (text.endsWith(QLatin1Char(')')))
        text.chop(1);
    return text.split(QLatin1Char(','));
}

QString FromFirstParenthesis(const QString& text)
{
    // Text without any "(" comes back whole.
    const qsizetype at = text.indexOf(QLatin1Char('('));
    return at < 0 ? text : text.mid(at);
}

namespace {

// A record's fields: a unit may put text before a line's "(" and answer in
// upper case (its markers count in any case).
QStringList recordFields(const QString& line)
{
    return SplitRecord(FromFirstParenthesis(line));
}

bool isTag(const QString& field, QLatin1String tag)
{
    return field.trimmed().compare(tag, Qt::CaseInsensitive) == 0;
}

} // namespace

EmployeeList ParseEmployees(const QStringList& lines)
{
    EmployeeList list;
    for (const QString& line : lines) {
        const QStringList fields = recordFields(line);
        // fields.value gives an empty string past the end, so a short line matches nothing instead
        // of indexing out of range. "(ygdata,0012,a,b,01)" gives ID "0012" with access true; any
        // field 4 other than "01" gives false.
        if (isTag(fields.value(0), QLatin1String("ygdata"))) {
            list.employees.append({fields.value(1).trimmed(), fields.value(4).trimmed() == QLatin1String("01")});
        } else if (isTag(fields.value(0), QLatin1String("cmd")) && isTag(fields.value(1), QLatin1String("ygdata"))) {
            // A count that is not a number leaves count empty; with several cmd lines the last
            // readable one wins.
            bool ok = false;
            const int count = fields.value(3).trimmed().toInt(&ok);
            if (ok)
                list.count = count;
        }
    }
    return list;
}

QString AttendanceRecord::dateText() const
{
    // Nothing is checked here: "240315" gives "15/03/2024", and a shorter yymmdd gives short
    // pieces.
    return yymmdd.mid(4, 2) + QLatin1Char('/') + yymmdd.mid(2, 2) + QStringLiteral("/20") + yymmdd.left(2);
}

QString AttendanceRecord::timeText() const
{
    return hhmmss.left(2) + QLatin1Char(':') + hhmmss.mid(2, 2) + QLatin1Char(':') + hhmmss.mid(4, 2);
}

QString AttendanceRecord::sortKey() const
{
    // "240315" with "081530" gives "202403150815": seconds are left out, so two records in the
    // same minute get equal keys.
    return QStringLiteral("20") + yymmdd + hhmmss.left(4);
}

QList<AttendanceRecord> ParseAttendance(const QStringList& lines)
{
    QList<AttendanceRecord> records;
    for (const QString& line : lines) {
        // A record the unit sent is not sent again: read it however it came.
        const QStringList fields = recordFields(line);
        // Lines with any other marker, such as the cmd count line, are skipped.
        if (!isTag(fields.value(0), QLatin1String("kqdata")))
            continue;
        AttendanceRecord record;
        record.id = fields.value(1).trimmed();
        record.yymmdd = fields.value(2).trimmed();
        record.hhmmss = fields.value(3).trimmed();
        // A record with an impossible date or time is still kept, with at empty, so the caller
        // sees its raw line.
        record.at = recordTime(record.yymmdd, record.hhmmss);
        record.line = line;
        records.append(record);
    }
    return records;
}

QStringList ReplyFields(const QString& receiveText, bool fromFirstParenthesis)
{
    return SplitRecord(fromFirstParenthesis ? FromFirstParenthesis(receiveText) : receiveText);
}

QString FailureLine(Failure failure, const QString& resultText, const QString& detail)
{
    // The operation's fixed text goes after the result text: a result "Failed" with SettingDate
    // gives "Failed 08 Setting Date".
    const auto after = [&resultText](const char* text) { return resultText + QLatin1String(text); };
    switch (failure) {
    case Failure::ReadData: return after(" 01 - On read Data");
    case Failure::SendFingerprint: return after(" 03 - Error sending finger print for employee ") + detail;
    case Failure::RealTimeSetting: return after(" 05 - Real Time Setting");
    case Failure::DeletingAll: return after(" 06 - Deleting all");
    // Import alone puts its number before the result text.
    case Failure::Import: return QStringLiteral("07 ") + resultText + QStringLiteral(" on import from ") + detail;
    case Failure::SettingDate: return after(" 08 Setting Date");
    case Failure::SettingTime: return after(" 09 Setting Time");
    case Failure::SleepTime: return after(" 10 - Setting Sleep Time");
    case Failure::SleepTimeAfterAdd: return after(" 10 - setting sleep time");
    case Failure::AddingEmployee: return after(" 11 - Adding Employee");
    case Failure::ReadingEmployee: return after(" 12 - Reading Employee");
    case Failure::SettingPassword: return after(" 20 - Setting Password");
    case Failure::SettingMatch: return after(" 21 - Setting Match");
    case Failure::SettingLockDelay: return after(" 22 - Setting lock delay");
    case Failure::RemovingAll: return after(" 23 - Removing all employees");
    case Failure::SettingSubnet: return after(" 30 - Setting SubNet");
    case Failure::SettingGateway: return after(" 31 - Setting Gateway");
    case Failure::SettingMacAddress: return after(" 31a - Setting MacAddress");
    case Failure::ReadStaffCount: return after(" 101 - On read Staff Count");
    case Failure::FirmwareInfo: return after(" unable to get firmware info");
    case Failure::SyslanInfo: return after(" unable to get syslan info");
    case Failure::SysInfo: return after(" unable to get sys info");
    }
    // Reached only for a value outside the enum, which logs the bare result text.
    return resultText;
}

} // namespace pendrel::anviz
