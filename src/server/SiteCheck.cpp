/*
 * Checks a site's settings files and folders and returns what it finds as a list of SiteProblem
 * entries for a report. CheckedSettings is a fixed table of SettingRule entries, built on first
 * use. Each entry names an ini file, a section and a key, and says how the value is read.
 * CheckSettings reads every key through fileOf and passes the text to SettingValueProblem, which
 * gives a reason only when a non-blank value cannot be read as its rule's kind. CheckFolders runs
 * folderProblem on the program folder, the shared folder, NetDir, and the folder of each clock and
 * Honour file listed in Quintel.ini. Every problem both checks produce is built by error(), so all
 * of them are at Error level, and neither check writes to a file.
 */
#include "SiteCheck.h"

#include "app/DateTime.h"
#include "app/IniFile.h"
#include "app/ServerSettings.h"
#include "app/SitePaths.h"
#include "db/SchemaQueries.h"
#include "engine/DayRules.h"
#include "intake/ClockFileImport.h"
#include "intake/HonourImport.h"

#include <QFileInfo>

namespace pendrel {

namespace {

using Kind = SettingRule::Kind;

// Builds a Flag rule in any named file. The range is left at 0 to 0 because SettingValueProblem
// only asks that a flag parse as a whole number and never compares it with min or max.
SettingRule flag(const char* file, const char* section, const char* key, const char* fallback, const char* meaning)
{
    // The brace order follows the SettingRule fields: file, section, key, kind, min, max, words,
    // fallback, meaning.
    return {QString::fromLatin1(file), QString::fromLatin1(section), QString::fromLatin1(key), Kind::Flag, 0, 0, {},
            QString::fromLatin1(fallback), QString::fromLatin1(meaning)};
}

// Builds a WholeNumber rule. Only this kind has its min and max checked, and CheckSettings also
// adds the range to the fix text, as in ", 0 to 1440".
SettingRule number(const char* file, const char* section, const char* key, int min, int max, const char* fallback,
                   const char* meaning)
{
    return {QString::fromLatin1(file), QString::fromLatin1(section), QString::fromLatin1(key), Kind::WholeNumber, min, max, {},
            QString::fromLatin1(fallback), QString::fromLatin1(meaning)};
}

// Builds a TimeOfDay rule. Every rule made this way reads Quintel.ini [Settings], so only the key
// varies.
SettingRule time(const char* key, const char* fallback, const char* meaning)
{
    return {QStringLiteral("Quintel.ini"), QStringLiteral("Settings"), QString::fromLatin1(key), Kind::TimeOfDay, 0, 0, {},
            QString::fromLatin1(fallback), QString::fromLatin1(meaning)};
}

// Maps a rule's file name to its IniFile. Quintel.ini and Debug.ini come from the program folder
// through their own accessors, and any other name is taken from the shared folder. The name must
// match exactly, so "quintel.ini" would be looked up in the shared folder.
IniFile fileOf(const SitePaths& paths, const QString& name)
{
    if (name == QLatin1String("Quintel.ini"))
        return paths.quintelIni();
    if (name == QLatin1String("Debug.ini"))
        return paths.debugIni();
    return paths.sharedIni(name);
}

// Every problem this file reports goes through here, which is why all of them carry Level::Error.
SiteProblem error(const QString& where, const QString& problem, const QString& fix)
{
    return {SiteProblem::Level::Error, where, problem, fix};
}

// A folder the server must write: it exists, is a folder, and can be written.
std::optional<SiteProblem> folderProblem(const QString& what, const QString& folder, const QString& fix)
{
    // The tests run in a fixed order, so a missing path reports "does not exist" rather than "is
    // not a folder", and write access is tested only on an existing folder.
    const QFileInfo info(folder);
    if (!info.exists())
        return error(what + QStringLiteral(" ") + folder, QStringLiteral("the folder does not exist"), fix);
    if (!info.isDir())
        return error(what + QStringLiteral(" ") + folder, QStringLiteral("is not a folder"), fix);
    // An unwritable folder gets its own fix text and ignores the caller's fix, because creating
    // the folder would not help.
    if (!info.isWritable())
        return error(what + QStringLiteral(" ") + folder, QStringLiteral("the folder cannot be written by this user"),
                     QStringLiteral("give the server's user write access"));
    return std::nullopt;
}

} // namespace

QString SiteProblem::text() const
{
    // For example, an Error with where "a", problem "b" and an empty fix gives "error: a: b". With
    // fix "c" it gives "error: a: b (fix: c)".
    return (level == Level::Error ? QStringLiteral("error: ") : QStringLiteral("warning: ")) + where + QStringLiteral(": ") +
           problem + (fix.isEmpty() ? QString() : QStringLiteral(" (fix: ") + fix + u')');
}

// The table is a function-local static, so it is built once on the first call and the same vector
// is returned by reference afterwards.
const std::vector<SettingRule>& CheckedSettings()
{
    // Minutes in a day, 1440: the upper bound for the minute settings that fit within one day.
    constexpr int Day = 24 * 60;
    // Rules are checked in this order, and CheckSettings reports problems in the same order. The
    // ranges of clockTime, EveryXMins and BreakLength come from the constants of ServerSettings
    // and BreakSettings, so those checks follow any change to them.
    static const std::vector<SettingRule> rules = {
        flag("Quintel.ini", "Settings", "ClockDataCheck", "1", "1 to read the clock files on the clock timer"),
        number("Quintel.ini", "Settings", "clockTime", ServerSettings::MinClockMinutes, ServerSettings::MaxClockMinutes, "5",
               "minutes between clock-file reads"),
        flag("Quintel.ini", "Settings", "HonourDataCheck", "1", "1 to read the Honour files"),
        number("Quintel.ini", "Settings", "HonourTime", 1, 10000, "5", "minutes between Honour-file reads"),
        flag("Quintel.ini", "Settings", "SynchDataCheck", "1", "1 to set the units' clocks once a day"),
        time("synchTime", "01:00:00", "the time of day the units' clocks are set, hh:nn:ss"),
        flag("Quintel.ini", "Settings", "ClockMidnight", "0", "1 for the automatic clock-out"),
        flag("Quintel.ini", "Settings", "ClockAT", "1", "1 for the clock-out at MidTime"),
        flag("Quintel.ini", "Settings", "ClockAfter", "0", "1 for the clock-out after ClockAtLength hours"),
        time("MidTime", "01:00:00", "the time of day of the automatic clock-out, hh:nn:ss"),
        number("Quintel.ini", "Settings-Breaks", "ClockAtLength", 1, 10000, "12", "hours in before the \"After\" clock-out"),
        flag("Quintel.ini", "Settings", "signoutexpected", "0", "1 to clock out at the template's end of the day"),
        flag("Quintel.ini", "Settings", "Discard", "0", "1 to drop a login repeated within Dmins minutes"),
        number("Quintel.ini", "Settings", "Dmins", 0, Day, "5", "minutes within which a repeated login is dropped"),
        flag("Quintel.ini", "Settings", "CheckPad", "1", "1 to pad card numbers to the staff number's length"),
        flag("Quintel.ini", "Settings", "Round", "0", "1 to round the first IN of a day"),
        number("Quintel.ini", "Settings", "round1", 0, Day, "15", "rounding minutes"),
        number("Quintel.ini", "Settings", "round2", 0, Day, "0", "rounding minutes"),
        {QStringLiteral("Quintel.ini"), QStringLiteral("Settings"), QStringLiteral("roundrule"), Kind::Word, 0, 0,
         {QStringLiteral("Up"), QStringLiteral("Down"), QStringLiteral("Up/Down")}, QStringLiteral("no rounding rule"),
         QStringLiteral("Up, Down or Up/Down")},
        flag("Quintel.ini", "Settings", "Gap", "0", "1 to keep a minimum gap between shifts"),
        number("Quintel.ini", "Settings", "MinGap", 0, Day, "840", "minutes of the minimum gap between shifts"),
        number("Quintel.ini", "Settings", "MaxShiftHours", 0, 1000, "16", "the longest shift in hours before it is reported"),
        number("Quintel.ini", "Settings", "FutureToleranceMinutes", 0, 1000000, "1440",
               "minutes a clocking may be dated ahead of the moment it is read"),
        flag("Quintel.ini", "Settings", "AutoStart", "0", "1 to start a day at the template's start"),
        flag("Quintel.ini", "Settings", "mLoc", "0", "1 to keep the employees' locations"),
        flag("Quintel.ini", "Settings", "SilentMode", "1", "1 to shut down without a question"),
        flag("Quintel.ini", "Settings", "allowclockings", "1", "1 to take clockings from the master unit"),
        flag("Quintel.ini", "Settings", "Debug", "0", "1 for the debug traces"),
        flag("Quintel.ini", "Settings", "TrayIcon", "1", "1 to show the tray icon"),
        flag("Quintel.ini", "Settings-Breaks", "Enabled", "0", "1 for the automatic break"),
        number("Quintel.ini", "Settings-Breaks", "EveryXMins", engine::BreakSettings::MinBreakAfter,
               engine::BreakSettings::MaxBreakAfter, "120", "minutes worked before the automatic break"),
        number("Quintel.ini", "Settings-Breaks", "BreakLength", engine::BreakSettings::MinBreakLength,
               engine::BreakSettings::MaxBreakLength, "15", "minutes of the automatic break"),
        flag("Quintel.ini", "shutdown", "on", "0", "1 asks the server to shut down"),
        flag("Quintel.ini", "web", "Used", "0", "1 when the web database is used"),
        number("global.ini", "StaffNo", "StaffNoPadding", 1, 20, "8", "the length staff numbers are padded to"),
        number("global.ini", "Mingap", "Minutes", 0, Day, "240", "minutes of the minimum gap"),
        flag("global.ini", "Kelvra", "CheckWTCalcs", "0", "1 to check the working-time calculations"),
        flag("global.ini", "Kelvra", "BypassCalcDay", "0", "1 to skip the day calculation"),
        flag("global.ini", "Pendrel", "NoCombine", "0", "1 to keep events apart"),
        flag("global.ini", "AccessControl", "Changed", "0", "1 asks for the access lists to be sent"),
        flag("Abreak.ini", "Settings", "BreaksCheck", "1", "1 for the list of breaks"),
        flag("Abreak.ini", "Settings", "Updated", "0", "1 asks for the list of breaks to be read again"),
        flag("Quintel.ini", "Settings", "NewAccess", "1", "1 to send only the access rights that changed"),
        number("Quintel.ini", "Settings", "CodeLength", 1, 20, "4", "the length of the door codes"),
        flag("Quintel.ini", "settings", "Forcelogin", "0", "1 asks for the operator's log-in"),
        flag("Quintel.ini", "Warn", "Version", "1", "1 for the version warning at start"),
        flag("Quintel.ini", "Customer", "QRX", "0", "1 to read and write the customer's export files"),
        flag("Debug.ini", "Settings", "NewDebug", "0", "1 for the start-up traces"),
        flag("TrEmpNo.ini", "Settings", "translate", "0", "1 to translate card numbers to staff numbers"),
        flag("global.ini", "Bio", "Forced", "1", "1 to send every fingerprint on a forced run"),
        flag("global.ini", "Pins", "Indian", "0", "1 for PIN units"),
        flag("global.ini", "main", "addstafftoPin", "0", "1 once the staff were added to the PIN units"),
        number("global.ini", "settings", "maxlunchMins", 0, Day, "0", "the longest lunch in minutes"),
        number("global.ini", "settings", "DeductMins", 0, Day, "0", "minutes deducted for a lunch"),
        number("global.ini", "settings", "maxAmountMins", 0, Day, "120", "the longest gap taken as a break, minutes"),
        {QStringLiteral("global.ini"), QStringLiteral("Kelvra"), QStringLiteral("Dayofweek"), Kind::Word, 0, 0,
         {QStringLiteral("Monday"), QStringLiteral("Tuesday"), QStringLiteral("Wednesday"), QStringLiteral("Thursday"),
          QStringLiteral("Friday"), QStringLiteral("Saturday"), QStringLiteral("Sunday")},
         QStringLiteral("Monday is used"), QStringLiteral("the weekday the weeks start on")},
        {QStringLiteral("global.ini"), QStringLiteral("Kelvra"), QStringLiteral("Fieldname"), Kind::ColumnName, 0, 0, {},
         QStringLiteral("Department"), QStringLiteral("the master column of the department")},
        {QStringLiteral("global.ini"), QStringLiteral("Kelvra"), QStringLiteral("paycode"), Kind::ColumnName, 0, 0, {},
         QStringLiteral("jobtitle"), QStringLiteral("the master column of the pay description")},
    };
    return rules;
}

// Returns a reason text only when a non-blank value fails its rule's kind, and nullopt when the
// value can be used.
std::optional<QString> SettingValueProblem(const SettingRule& rule, const QString& stored)
{
    // Spaces around the value are ignored, so " 5 " is checked as "5".
    const QString value = stored.trimmed();
    // A blank or missing key means the program uses its default, so it is never reported.
    if (value.isEmpty())
        return std::nullopt;
    switch (rule.kind) {
    case Kind::Flag: {
        bool ok = false;
        // A flag needs only to parse as an int: "2" or "-1" pass, while "True" or "yes" fail and
        // the rule's fallback is named.
        value.toInt(&ok);
        if (!ok)
            return QStringLiteral("\"%1\" is not 0 or 1: it is read as %2").arg(value, rule.fallback);
        return std::nullopt;
    }
    case Kind::WholeNumber: {
        bool ok = false;
        const int n = value.toInt(&ok);
        if (!ok)
            return QStringLiteral("\"%1\" is not a whole number: %2 is used").arg(value, rule.fallback);
        // For example, Dmins = 1500 is above Day (1440) and gives "1500 is outside 0 to 1440: 5 is
        // used or the value is cut to the range".
        if (n < rule.min || n > rule.max)
            return QStringLiteral("%1 is outside %2 to %3: %4 is used or the value is cut to the range")
                .arg(n)
                .arg(rule.min)
                .arg(rule.max)
                .arg(rule.fallback);
        return std::nullopt;
    }
    case Kind::TimeOfDay: {
        // Only whether DateTime::parse succeeds matters. The parsed time itself is discarded.
        const Result<DateTime> time = DateTime::parse(value);
        if (!time)
            return QStringLiteral("\"%1\" is not a time hh:nn:ss: %2 is used").arg(value, rule.fallback);
        return std::nullopt;
    }
    case Kind::ColumnName: {
        // Column names end up in statement text, so anything that db::isPlainSqlName rejects is
        // reported.
        if (!db::isPlainSqlName(value))
            return QStringLiteral("\"%1\" is not a column name (letters, digits and _ only): %2 is used")
                .arg(value, rule.fallback);
        return std::nullopt;
    }
    case Kind::Word:
        // Case is ignored: "up" matches "Up". A value such as "Nearest" matches none of the words
        // and gets the joined list "Up, Down, Up/Down" in the text.
        for (const QString& word : rule.words) {
            if (value.compare(word, Qt::CaseInsensitive) == 0)
                return std::nullopt;
        }
        return QStringLiteral("\"%1\" is none of %2: %3").arg(value, rule.words.join(QStringLiteral(", ")), rule.fallback);
    }
    // This is reached only for a kind that none of the cases handle.
    return std::nullopt;
}

// Opens the ini file again for each rule and reads the key with an empty default, so a missing key
// counts as blank and passes.
QList<SiteProblem> CheckSettings(const SitePaths& paths)
{
    QList<SiteProblem> problems;
    for (const SettingRule& rule : CheckedSettings()) {
        const IniFile file = fileOf(paths, rule.file);
        const QString value = file.readString(rule.section, rule.key, QString());
        if (const auto problem = SettingValueProblem(rule, value)) {
            // The allowed range is added only to WholeNumber fixes, after the rule's meaning.
            const QString range = rule.kind == Kind::WholeNumber
                                      ? QStringLiteral(", %1 to %2").arg(rule.min).arg(rule.max)
                                      : QString();
            problems.append(error(QStringLiteral("%1 [%2] %3").arg(file.path(), rule.section, rule.key), *problem,
                                  rule.meaning + range));
        }
    }
    return problems;
}

// Collects the problems in a fixed order: program folder, shared folder, NetDir, then the clock
// folders and the Honour folders, each in the order their entries are read.
QList<SiteProblem> CheckFolders(const SitePaths& paths)
{
    QList<SiteProblem> problems;
    // Drops the nullopt results so that only real problems are appended.
    const auto add = [&](const std::optional<SiteProblem>& problem) {
        if (problem)
            problems.append(*problem);
    };
    add(folderProblem(QStringLiteral("the program folder"), paths.programFolder(),
                      QStringLiteral("make the site with pendrel init")));
    add(folderProblem(QStringLiteral("the shared folder (Kelvra.ini [PROGRAM] GlobalSystemDirectory)"),
                      paths.GlobalSystemDirectory(), QStringLiteral("create it or name another in Kelvra.ini")));
    const QString netDir = paths.NetDir();
    // A blank NetDir setting is skipped. Only a configured NetDir is required to exist and be
    // writable.
    if (!netDir.trimmed().isEmpty())
        add(folderProblem(QStringLiteral("Quintel.ini [BDE] NetDir"), netDir,
                          QStringLiteral("create it: the server does not start without it")));
    const IniFile quintel = paths.quintelIni();
    // The folder to check is the one that contains each configured file, so "/data/clock/in.txt"
    // is checked as "/data/clock".
    const auto fileFolder = [](const QString& file) { return QFileInfo(file).absolutePath(); };
    // Both entry lists are read from the same Quintel.ini handle that was opened above.
    for (const intake::ClockEntry& entry : intake::ReadClockEntries(quintel))
        add(folderProblem(QStringLiteral("the clock folder of \"%1\"").arg(entry.name), fileFolder(entry.location),
                          QStringLiteral("create it, or correct the clock's Location in Quintel.ini [ClockLocation]")));
    for (const intake::HonourEntry& entry : intake::ReadHonourEntries(quintel))
        add(folderProblem(QStringLiteral("the Honour folder of \"%1\"").arg(entry.name), fileFolder(entry.location),
                          QStringLiteral("create it, or correct the Location in Quintel.ini [HonourLocation]")));
    return problems;
}

} // namespace pendrel
