/*
 * Sets up and recognises a site's folder tree: inspect sorts a root into missing, empty, a site or
 * foreign content, createFolders makes the fixed folders and one per employee database,
 * writeConfiguration seeds the ini files with defaults that never replace a value already present,
 * and writeDemoClockFiles writes sample clock, self-declaration and grace files and records them
 * in the main settings ini. Every path is appended to the absolute root. writeDemoClockFiles opens
 * files in the clock-files folder without making it and throws when an open fails, so
 * createFolders must have run first.
 */
#include "SiteLayout.h"

#include "Error.h"

#include <QFile>

#include "IniFile.h"
#include "SitePaths.h"
#include "TextFiles.h"

#include <QDir>
#include <QFileInfo>
#include <initializer_list>

namespace pendrel {

namespace {

// One default to fill in: section and key as Latin-1 literals, and the value already built as
// text, which may be empty.
struct Entry {
    const char* section;
    const char* key;
    QString value;
};

// Writes the entries that the file does not hold yet, in one replacement.
void fillMissing(const QString& path, std::initializer_list<Entry> entries)
{
    // All entries are checked and set inside a single update of the parsed document; whether
    // differently cased section names such as Settings and settings meet is left to that
    // document's lookup.
    IniFile(path).update([&](IniDocument& doc) {
        for (const Entry& e : entries) {
            const QString section = QString::fromLatin1(e.section);
            const QString key = QString::fromLatin1(e.key);
            // A key is written only when the document reports no value for it, so running the
            // set-up again on an existing site changes none of its settings.
            if (!doc.value(section, key))
                doc.setValue(section, key, e.value);
        }
    });
}

// Flags are stored as 1 and 0, so on(demo) writes 1 only for a demo site.
QString on(bool value) { return value ? QStringLiteral("1") : QStringLiteral("0"); }

} // namespace

// The root is made absolute and given its trailing separator once here, which lets every folder
// and file path below be plain string concatenation.
SiteLayout::SiteLayout(const QString& root) : m_root(withTrailingSeparator(QDir(root).absolutePath())) {}

QString SiteLayout::employeeFolder(const QString& databaseName) const
{
    // The database name is lowered for its folder, so EMP1 lives in employees/emp1/ under data().
    return data() + QStringLiteral("employees/") + databaseName.toLower() + u'/';
}

QStringList SiteLayout::employeeDatabaseNames(bool demo)
{
    // EMP1 always comes first in both lists; a demo adds EMP2, so a demo site gets two employee
    // folders.
    return demo ? QStringList{QStringLiteral("EMP1"), QStringLiteral("EMP2")} : QStringList{QStringLiteral("EMP1")};
}

SiteLayout::State SiteLayout::inspect() const
{
    const QDir dir(m_root);
    if (!dir.exists())
        return State::Missing;
    // Hidden entries are listed too, so a root holding only dot-files is not Empty and, lacking
    // the two marker files, counts as Foreign.
    const QStringList entries = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    if (entries.isEmpty())
        return State::Empty;
    const auto has = [&](const char* name) {
        return entries.contains(QString::fromLatin1(name), Qt::CaseInsensitive);
    };
    // Both marker ini files must be present, matched in any letter case, so quintel.INI counts;
    // one alone or neither makes the content Foreign.
    return has("Quintel.ini") && has("Kelvra.ini") ? State::Site : State::Foreign;
}

void SiteLayout::createFolders(bool demo) const
{
    // The root is listed first; ensureFolder throws Error when a folder cannot be made, which
    // stops the loop and leaves the later folders unmade.
    for (const QString& folder : {m_root, shared(), dblistFolder(), timeData(), globalWorkFolder(), centralFolder(),
                                  personnelFolder(), localFolder(), netDirFolder(), webFolder(), clockFilesFolder()})
        ensureFolder(folder);
    for (const QString& name : employeeDatabaseNames(demo))
        ensureFolder(employeeFolder(name));
}

void SiteLayout::writeConfiguration(bool demo) const
{
    // Since EMP1 is always first, both kinds of site point the current employee database at EMP1
    // and its folder.
    const QString firstEmployeeDb = employeeDatabaseNames(demo).front();
    const QString user = scrambleUserName(QStringLiteral("admin"));

    // The first marker file points at the shared and work folders and names the current employee
    // database; its GlobalSystemDirectory is the shared folder that the later files are written
    // to.
    fillMissing(m_root + QStringLiteral("Kelvra.ini"),
                {{"PROGRAM", "GlobalSystemDirectory", shared()},
                 {"PROGRAM", "GlobalSystemFile", globalWorkFolder() + QStringLiteral("database.fdb")},
                 {"PROGRAM", "KelvraDataDirectory", globalWorkFolder()},
                 {"PROGRAM", "LocalDataDirectory", localFolder()},
                 {"Database", "Type", QStringLiteral("STANDARD")},
                 {"User", "UserName", user},
                 {"CURRENTEmployeeDATABASE", "Name", firstEmployeeDb},
                 {"currentemployeedatabase", "location", employeeFolder(firstEmployeeDb)}});
    // The central and personnel ini files each name their own folder and the database.fdb inside
    // it.
    fillMissing(m_root + QStringLiteral("kelcent.ini"),
                {{"PROGRAM", "GlobalSystemFile", centralFolder() + QStringLiteral("database.fdb")},
                 {"PROGRAM", "GlobalSystemDirectory", centralFolder()},
                 {"User", "UserName", user}});
    fillMissing(m_root + QStringLiteral("Person.ini"),
                {{"PROGRAM", "GlobalSystemDirectory", personnelFolder()},
                 {"PROGRAM", "GlobalSystemFile", personnelFolder() + QStringLiteral("database.fdb")}});
    // The payroll product is not part of a Pendrel site; its database is
    // only listed for shadows, and an empty path lists none.
    fillMissing(m_root + QStringLiteral("kelpay.ini"), {{"Program", "GlobalsystemFile", QString()}});

    // The demo's supervisor card (1005, a supervisor, may move people between
    // areas), repeated logins within 5 minutes dropped, and the automatic
    // clock-out at 01:00 to the template's end of the day of the IN.
    if (demo)
        fillMissing(m_root + QStringLiteral("Quintel.ini"),
                    {{"Restrict", "Staffno0", QStringLiteral("1005")},
                     {"Restrict", "Name0", QStringLiteral("Niamh Kelly")},
                     {"Restrict", "TID0", QStringLiteral("True")},
                     {"Settings", "Discard", on(true)},
                     {"Settings", "ClockMidnight", on(true)},
                     {"Settings", "signoutexpected", on(true)}});
    // This fill runs after the demo fill above, so on a demo site ClockMidnight, Discard and
    // signoutexpected already hold 1 and their 0 defaults here are skipped; swapping the two calls
    // would leave the demo without its automatic clock-out. The clockTime, synchTime and MidTime
    // defaults match those of ServerSettings.
    fillMissing(m_root + QStringLiteral("Quintel.ini"),
                {{"Settings", "ClockDataCheck", on(true)},
                 {"Settings", "clockTime", QStringLiteral("5")},
                 {"Settings", "HonourDataCheck", on(true)},
                 {"Settings", "HonourTime", QStringLiteral("5")},
                 {"Settings", "SynchDataCheck", on(true)},
                 {"Settings", "synchTime", QStringLiteral("01:00:00")},
                 {"Settings", "ClockMidnight", on(false)},
                 {"Settings", "ClockAT", on(true)},
                 {"Settings", "ClockAfter", on(false)},
                 {"Settings", "MidTime", QStringLiteral("01:00:00")},
                 {"Settings", "signoutexpected", on(false)},
                 {"Settings", "mLoc", on(false)},
                 {"Settings", "Discard", on(false)},
                 {"Settings", "Dmins", QStringLiteral("5")},
                 {"Settings", "HandleSVCalc", on(false)},
                 {"Settings", "Debug", on(false)},
                 {"Settings", "Round", on(false)},
                 {"Settings", "round1", QStringLiteral("15")},
                 {"Settings", "round2", QStringLiteral("0")},
                 {"Settings", "roundrule", QString()},
                 {"Settings", "Gap", on(false)},
                 {"Settings", "MinGap", QStringLiteral("840")},
                 {"Settings", "NewAccess", on(true)},
                 {"Settings", "SilentMode", on(true)},
                 {"Settings", "A10", on(true)},
                 {"Settings", "workcode", on(false)},
                 {"Settings", "TransFP", on(false)},
                 {"Settings", "CheckPad", on(true)},
                 {"Settings", "allowclockings", on(true)},
                 {"Settings", "Access", on(false)},
                 {"Settings", "AutoStart", on(false)},
                 {"Settings", "CodeLength", QStringLiteral("4")},
                 {"Settings", "TrayIcon", on(true)},
                 {"Settings", "Forcelogin", on(false)},
                 {"Settings-Breaks", "ClockAtLength", QStringLiteral("12")},
                 {"Settings-Breaks", "EveryXMins", QStringLiteral("120")},
                 {"Settings-Breaks", "BreakLength", QStringLiteral("15")},
                 {"Settings-Breaks", "Enabled", on(false)},
                 {"Settings-Breaks", "Paid", on(true)},
                 {"Settings-Breaks", "Event", QString()},
                 {"Settings-Breaks", "Class", QString()},
                 {"Warn", "Version", on(true)},
                 {"web", "Used", on(demo)}, // the demo's NCHD doctor has a rota to import
                 {"web", "webFile", webFolder()},
                 {"BDE", "NetDir", netDirFolder()},
                 {"shutdown", "on", on(false)},
                 {"HWUNITSCODE", "Nextcode", QStringLiteral("0")},
                 {"buzzer", "length", QStringLiteral("1")},
                 {"Customer", "QRX", on(false)},
                 {"Customer", "QRXInFileFolder", QString()},
                 {"Customer", "QRXOutFileName", QString()},
                 {"Customer", "QRXLatestDateTimeRead", QString()},
                 {"nchdPay", "5", QStringLiteral(".5")},
                 {"nchdPay", "Basic", QStringLiteral("Basic")},
                 {"nchdPay", "125", QStringLiteral("1.25")},
                 {"nchdPay", "15", QStringLiteral("1.5")},
                 {"nchdPay", "2", QStringLiteral("Double")},
                 {"nchdPay", "Template", QStringLiteral("Double")},
                 {"AlignClocks", "Graceon", on(false)}});

    fillMissing(m_root + QStringLiteral("Debug.ini"),
                {{"Settings", "NewDebug", on(false)},
                 {"Settings", "lastpriv", QStringLiteral("100")},
                 {"settings", "lastused", QStringLiteral("0")}});

    // From here the files go to shared(), the folder named above as GlobalSystemDirectory, rather
    // than to the root.
    fillMissing(shared() + QStringLiteral("global.ini"),
                {{"Kelvra", "template", QStringLiteral("37.5 hour week")},
                 {"Kelvra", "Dayofweek", QStringLiteral("Monday")},
                 {"Kelvra", "Fieldname", QStringLiteral("Department")},
                 {"Kelvra", "paycode", QStringLiteral("jobtitle")},
                 {"Kelvra", "CheckWTCalcs", on(false)},
                 {"Kelvra", "BypassCalcDay", on(false)},
                 {"Kelvra", "CalcsDoneByPendrel", on(false)},
                 {"Pendrel", "NoCombine", on(false)},
                 {"Settings", "AutoStart", on(false)},
                 {"settings", "maxlunchMins", QStringLiteral("0")},
                 {"settings", "DeductMins", QStringLiteral("0")},
                 {"settings", "maxAmountMins", QStringLiteral("120")},
                 {"settings", "InsertAllBreaks", on(false)},
                 {"Mingap", "Minutes", QStringLiteral("240")},
                 {"StaffNo", "StaffNoPadding", QStringLiteral("8")},
                 {"General", "RecoverOld", on(false)},
                 {"Setting", "VWColWidth", QStringLiteral("0")},
                 {"Bio", "Forced", on(true)},
                 {"Bio", "ViewFp", on(false)},
                 {"Pins", "Indian", on(false)},
                 {"Update", "7", on(true)},
                 {"Update", "8", on(true)},
                 {"Update", "10", on(true)},
                 {"Update", "11", on(true)},
                 {"Update", "12", on(true)},
                 {"AccessControl", "Changed", on(false)},
                 {"main", "addstafftoPin", on(false)}});
    fillMissing(shared() + QStringLiteral("Abreak.ini"),
                {{"Settings", "BreaksCheck", on(true)}, {"Settings", "Updated", on(false)}});
    // Employee number translation starts off; writeDemoClockFiles switches it on and adds the one
    // translation the demo needs.
    fillMissing(shared() + QStringLiteral("TrEmpNo.ini"), {{"Settings", "translate", on(false)}});
    fillMissing(shared() + QStringLiteral("bio.ini"), {{"Bio", "units", QStringLiteral("1")}});
    fillMissing(shared() + QStringLiteral("SynchList.ini"), {});
}

DateTime SiteLayout::demoClockDay(DateTime siteDay)
{
    // date() drops the time and the walk starts one day back: a Monday site day steps through
    // Sunday and Saturday and stops on the Friday before, a Sunday also reaches Friday, and a
    // Wednesday gives Tuesday.
    DateTime day = siteDay.date().addDays(-1);
    while (day.weekdayNameUpper() == QLatin1String("SATURDAY") || day.weekdayNameUpper() == QLatin1String("SUNDAY"))
        day = day.addDays(-1);
    return day;
}

// Two clocks: the Main Door writes the Clocks layout ([I|O] ddmmyyyyhhnn,
// location code, staff number), the Night Gate the Network layout
// (ddmmyyyyhhnn, staff number, location code, one spare character).
void SiteLayout::writeDemoClockFiles(DateTime siteDay) const
{
    // The clock files and the self-declarations all use this last finished weekday, and its date
    // is also written to the settings ini as the day whose hours the demo shows.
    const DateTime day = demoClockDay(siteDay);
    const QString d = day.format(u"ddmmyyyy");
    const QString next = day.addDays(1).format(u"ddmmyyyy");
    // Both clock files sit in the clock-files folder, which createFolders makes and this method
    // does not.
    const QString mainDoor = clockFilesFolder() + QStringLiteral("maindoor.dat");
    const QString nightGate = clockFilesFolder() + QStringLiteral("nightgate.dat");
    // d is the day as ddmmyyyy, so each main-door line is the in or out letter, the date, then
    // hhnn and the rest of the Clocks layout. The month-13 line keeps d.left(2) as the day and
    // d.mid(4) as the year and puts 13 in place of the month, giving a date that cannot exist.
    const QStringList mainLines = {
        QStringLiteral("I") + d + QStringLiteral("0858011001"), // a plain day: 08:58-17:31 is 513 minutes
        QStringLiteral("I") + d + QStringLiteral("0858011001"), // the same line twice: read once
        QStringLiteral("I") + d + QStringLiteral("0800011002"), // a lunch gap: 08:00-12:30, 13:00-16:30
        QStringLiteral("O") + d + QStringLiteral("1230011002"),
        QStringLiteral("I") + d.left(2) + QStringLiteral("13") + d.mid(4) + QStringLiteral("0900011003"), // month 13
        QStringLiteral("I") + d + QStringLiteral("1300011002"),
        QStringLiteral("O") + d + QStringLiteral("1630011002"),
        QStringLiteral("O") + d + QStringLiteral("1731011001"),
        QStringLiteral("I") + d + QStringLiteral("0830011012"), // forgets to clock out: the server's clock-out books 17:00
    };
    // Gate lines carry no in or out letter, as the Network layout has none; C1007 is the number on
    // the card, which only the translation written at the end turns into 1007.
    const QStringList gateLines = {
        d + QStringLiteral("0900C100701X"),  // a time card translated to 1007: 09:00-17:00
        d + QStringLiteral("1700C100701X"),
        d + QStringLiteral("2200100601X"),   // a night shift: 22:00-06:10, 120 minutes before midnight, 370 after
        next + QStringLiteral("0610100601X"),
    };
    // The self-declaration client: Aisling Byrne logs on at 09:05 and off at
    // 16:45, Ciara Nolan declares two hours of training, and a logon no
    // employee has is reported.
    const QString honour = clockFilesFolder() + QStringLiteral("honour.ini");
    // stamp is the same text as d; each honour section header is a logon, a separator, stamp and
    // an hhnn time. The %-% sections are logons and logoffs told apart by Logon, and the &-&
    // section is a declaration with its own start and end times and 0000 as its time.
    const QString stamp = day.format(u"ddmmyyyy");
    // Each empty QString becomes a blank line between sections once the lines are joined; the last
    // section has none after it.
    const QStringList honourLines = {
        QStringLiteral("[abyrne %-% ") + stamp + QStringLiteral("0905]"), QStringLiteral("Location=Reception"),
        QStringLiteral("Logon=1"), QStringLiteral("Discard=0"), QString(),
        QStringLiteral("[abyrne %-% ") + stamp + QStringLiteral("1645]"), QStringLiteral("Location=Reception"),
        QStringLiteral("Logon=0"), QString(),
        QStringLiteral("[cnolan &-& ") + stamp + QStringLiteral("0000]"), QStringLiteral("startTime=10:00"),
        QStringLiteral("EndTime=12:00"), QStringLiteral("event=Training"), QStringLiteral("Paid=TRUE"),
        QStringLiteral("break=FALSE"), QString(),
        QStringLiteral("[visitor %-% ") + stamp + QStringLiteral("1000]"), QStringLiteral("Location=Reception"),
        QStringLiteral("Logon=1"),
    };
    // Who may get a paid grace entry for a lunch overrun (pendrel align --fix --grace).
    const QString graceList = m_root + QStringLiteral("Gracetime.csv");
    const QStringList graceLines = {QStringLiteral("1002,Liam O'Connor")};
    // Each file is opened with Truncate, so running the demo set-up again replaces the sample
    // files instead of adding the same clockings a second time.
    for (const auto& [path, lines] : {std::pair{mainDoor, mainLines}, std::pair{nightGate, gateLines},
                                      std::pair{honour, honourLines}, std::pair{graceList, graceLines}}) {
        QFile file(path);
        // A file that cannot be opened throws, leaving the files after it in this list and all the
        // ini records below unwritten.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw Error(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
        // Lines are joined and ended with CRLF, then written as Latin-1 bytes.
        file.write((lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toLatin1());
    }
    IniFile quintel(m_root + QStringLiteral("Quintel.ini"));
    // One ClockLocation row per clock file ties it to its location name; the two rows differ only
    // in Physical.
    quintel.saveRecords(QStringLiteral("ClockLocation"),
                        {QStringLiteral("Name"), QStringLiteral("Location"), QStringLiteral("ReadYear"),
                         QStringLiteral("Physical")},
                        {{QStringLiteral("Main Door"), mainDoor, QStringLiteral("True"), QStringLiteral("False")},
                         {QStringLiteral("Night Gate"), nightGate, QStringLiteral("True"), QStringLiteral("True")}});
    // The hardware units that write the two files: their codes are the
    // clock numbers of the files' clockings.
    quintel.saveRecords(QStringLiteral("HWLocation"),
                        {QStringLiteral("Mode"), QStringLiteral("Location"), QStringLiteral("TID"), QStringLiteral("IP"),
                         QStringLiteral("Rpassword"), QStringLiteral("password"), QStringLiteral("Filename"),
                         QStringLiteral("code")},
                        {{QStringLiteral("Serial"), QStringLiteral("Main Door"), QStringLiteral("A0"), QStringLiteral("COM1"),
                          QStringLiteral("False"), QString(), mainDoor, QString::number(DemoMainDoorClock)},
                         {QStringLiteral("Network"), QStringLiteral("Night Gate"), QStringLiteral("A1"),
                          QStringLiteral("192.168.10.21"), QStringLiteral("False"), QString(), nightGate,
                          QString::number(DemoNightGateClock)}});
    // Nextcode is written outright, replacing the 0 that writeConfiguration filled in, and is set
    // to the night gate's code.
    quintel.writeString(QStringLiteral("HWUNITSCODE"), QStringLiteral("Nextcode"), QString::number(DemoNightGateClock));
    // Reception here is the same name that every honour section above gives as its Location.
    quintel.saveRecords(QStringLiteral("HonourLocation"), {QStringLiteral("Name"), QStringLiteral("Location")},
                        {{QStringLiteral("Reception"), honour}});
    // Where to look for the demo's hours (make demo shows them).
    quintel.writeString(QStringLiteral("Demo"), QStringLiteral("ClockDay"), day.toDateText());
    // writeConfiguration fills translate with 0 when it is missing; here it is switched on, and
    // the one record maps C1007 to 1007 so the night gate's card clockings reach employee 1007.
    IniFile translations(shared() + QStringLiteral("TrEmpNo.ini"));
    translations.writeBool(QStringLiteral("Settings"), QStringLiteral("translate"), true);
    translations.saveRecords(QStringLiteral("Employee"), {QStringLiteral("Staffno"), QStringLiteral("HRStaffNo")},
                             {{QStringLiteral("C1007"), QStringLiteral("1007")}});
}

} // namespace pendrel
