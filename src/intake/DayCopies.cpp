/*
 * Reads the kept copies of one day's clock data from the shared folder into a DayCopies, finding
 * folder and file names without regard to letter case. readClockCopies reads the dated folder, its
 * csClock subfolder, the dated CSCLOCK folder and then the backups, while readHonourCopies reads
 * the honour subfolder. Each file's bytes are hashed, and the set of hashes lives in the reader,
 * so a copy kept twice is read once, even across calls for different days, until forgetFilesRead
 * clears it. A line that does not convert adds a message naming its file and line, and reading
 * goes on.
 */
#include "DayCopies.h"

#include "ClockFileCopies.h"
#include "ClockLines.h"
#include "app/IniFile.h"
#include "housekeeping/HtmlListReader.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace pendrel::intake {

namespace {

// The logon lookup's answer for a logon name without a staff number. It is compared after
// upper-casing, so any letter case of it matches.
const QString NoStaffNo = QStringLiteral("%%ERROR%%");

// The day's folder below the shared folder: timedata/ followed by the day, the month and the
// four-digit year, with no separators.
QString dayFolder(DateTime day) { return QStringLiteral("timedata/") + day.format(u"ddmmyyyy"); }

// When the file cannot be opened, the reason goes to the messages and nothing is returned, so the
// caller skips the file. An empty file gives an empty array, not nothing.
std::optional<QByteArray> readBytes(const QString& path, QStringList& messages)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        messages << QStringLiteral("%1 cannot be read: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    return file.readAll();
}

QString lineMessage(const QString& path, int line, const QString& error)
{
    return QStringLiteral("%1 line %2: %3").arg(path).arg(line).arg(error);
}

} // namespace

QList<QPair<int, QString>> NumberedLines(const QString& text)
{
    QList<QPair<int, QString>> lines;
    static const QRegularExpression ends(QStringLiteral("\r\n|\n|\r"));
    int number = 0;
    const QStringList parts = text.split(ends);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        ++number;
        if (i == parts.size() - 1 && parts[i].isEmpty())
            break; // the end of the last line
        lines.append({number, parts[i]});
    }
    return lines;
}

// Each path component narrows the candidates to the subfolders of every current folder that equal
// it without regard to case. Folders that differ only in case multiply the result, and a component
// with no match leaves an empty list. An empty relative path returns the base itself.
QStringList FoldersIgnoringCase(const QString& base, const QString& relative)
{
    QStringList current = {QDir(base).absolutePath()};
    for (const QString& component : relative.split(u'/', Qt::SkipEmptyParts)) {
        QStringList next;
        for (const QString& folder : current) {
            const QStringList children = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
            for (const QString& child : children)
                if (child.compare(component, Qt::CaseInsensitive) == 0)
                    next << folder + u'/' + child;
        }
        current = next;
    }
    return current;
}

QStringList FilesIgnoringCase(const QString& folder, const QString& pattern)
{
    // The wildcard converts to an anchored pattern over the whole name, so "*.dat*" matches
    // "CLOCK.DAT" and "clock.dat2" but not "clock.da".
    const QRegularExpression match(QRegularExpression::wildcardToRegularExpression(pattern),
                                   QRegularExpression::CaseInsensitiveOption);
    QStringList files;
    const QStringList names = QDir(folder).entryList(QDir::Files, QDir::Name);
    for (const QString& name : names)
        if (match.match(name).hasMatch())
            files << folder + u'/' + name;
    return files;
}

const LocationEntry* BackupClockEntry(const QList<LocationEntry>& entries, const QString& backupName)
{
    QString file = backupName;
    // Trailing digits are stripped before the comparison, so the backup "CLOCK12" is compared as
    // "CLOCK".
    while (!file.isEmpty() && file.back().isDigit())
        file.chop(1);
    // The first entry whose file name matches is returned. Entries with an empty location are
    // never matched.
    for (const LocationEntry& entry : entries)
        if (!entry.location.isEmpty() && SourceFileName(entry.location).compare(file, Qt::CaseInsensitive) == 0)
            return &entry;
    return nullptr;
}

DayCopyReader::DayCopyReader(DayCopySettings settings, LogonLookup logonStaffNo)
    : m_settings(std::move(settings)), m_logonStaffNo(std::move(logonStaffNo))
{
}

bool DayCopyReader::firstReading(const QByteArray& bytes)
{
    // The hash covers the whole contents, so identical bytes under another name or folder count as
    // already read. The hash is kept at the first sight, so a file whose lines failed to convert
    // is not read again either.
    const QByteArray hash = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    if (m_seen.contains(hash))
        return false;
    m_seen.insert(hash);
    return true;
}

QString DayCopyReader::staffNumber(const QString& cut) const
{
    // Translation, when on, compares the text after TrimmedClockText.
    const QString staffNo = TrimmedClockText(cut);
    return m_settings.translations.translate ? TranslateStaffNo(m_settings.translations.rows, staffNo) : staffNo;
}

bool DayCopyReader::skipAutoOut(const QString& fileName) const
{
    // A file is skipped only when automatic clock-out lists are not to be read and its name begins
    // with AUTOOUT.DAT in any case, such as autoout.dat2.
    return !m_settings.checkAutoClockOut && SourceFileName(fileName).left(11).compare(u"AUTOOUT.DAT", Qt::CaseInsensitive) == 0;
}

void DayCopyReader::readClockFile(const QString& path, const QByteArray& bytes, ClockLayout layout, DayCopies& into)
{
    // Bytes are taken as Latin-1. Lines that are blank after trimming are skipped without a
    // message but still count in the numbering.
    for (const auto& [number, line] : NumberedLines(QString::fromLatin1(bytes))) {
        if (TrimmedClockText(line).isEmpty())
            continue;
        const Result<ClockLine> read = ReadClockLine(line, layout);
        if (!read) {
            into.messages << lineMessage(path, number, read.error());
            continue;
        }
        into.clockings.append({staffNumber(read->fields.staffNo), read->time, QString()});
    }
}

void DayCopyReader::readStampFile(const QString& path, const QByteArray& bytes, DayCopies& into)
{
    for (const auto& [number, line] : NumberedLines(QString::fromLatin1(bytes))) {
        if (TrimmedClockText(line).isEmpty())
            continue;
        const ClockLineFields fields = CutStampLine(line);
        const Result<DateTime> time = ClockDateTime(fields);
        if (!time) {
            into.messages << lineMessage(path, number, time.error());
            continue;
        }
        into.clockings.append({staffNumber(fields.staffNo), *time, QString()});
    }
}

// Area records: a stamp line, then the area, the supervisor and TRUE or
// FALSE. FALSE (an employee already in was moved to the area) first gives
// the clocking without the area.
void DayCopyReader::readAreaFile(const QString& path, const QByteArray& bytes, DayCopies& into)
{
    const QList<QPair<int, QString>> lines = NumberedLines(QString::fromLatin1(bytes));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const auto& [number, line] = lines[i];
        if (TrimmedClockText(line).isEmpty())
            continue;
        // A record spans four lines: the stamp line, the area, a supervisor line that is not read
        // here, and the flag. A record cut short at the file's end takes an empty area or flag,
        // and an empty flag counts as not FALSE.
        const QString area = i + 1 < lines.size() ? lines[i + 1].second.trimmed() : QString();
        const QString flag = i + 3 < lines.size() ? lines[i + 3].second.trimmed() : QString();
        // The skip comes before the time check, so a bad stamp line still consumes its record's
        // three following lines. Together with the loop's ++i, this moves to the next record.
        i += 3;
        const ClockLineFields fields = CutStampLine(line);
        const Result<DateTime> time = ClockDateTime(fields);
        if (!time) {
            into.messages << lineMessage(path, number, time.error());
            continue;
        }
        const QString staffNo = staffNumber(fields.staffNo);
        // With FALSE, two clockings at the same time result: first one without the area, then one
        // with it.
        if (flag.compare(u"FALSE", Qt::CaseInsensitive) == 0)
            into.clockings.append({staffNo, *time, QString()});
        into.clockings.append({staffNo, *time, area});
    }
}

void DayCopyReader::readHistoryPage(const QString& path, DayCopies& into)
{
    const Result<housekeeping::HtmlList> page = housekeeping::ReadHtmlListFile(path);
    if (!page) {
        into.messages << page.error();
        return;
    }
    // value() turns missing cells into empty texts. Only the staff number is trimmed; the other
    // cells stay as the page holds them.
    for (const QStringList& cells : page->rows)
        into.events.append({cells.value(0).trimmed(), cells.value(1), cells.value(2), cells.value(3)});
}

void DayCopyReader::readLoginFolder(const QString& folder, bool autoOutFolder, DayCopies& into)
{
    // The .dat stamp files are read before the .kel area records. The automatic clock-out skip
    // applies only in the day folder's csClock, not in the dated CSCLOCK folder.
    for (const QString& path : FilesIgnoringCase(folder, QStringLiteral("*.dat*"))) {
        if (autoOutFolder && skipAutoOut(path))
            continue;
        if (const auto bytes = readBytes(path, into.messages); bytes && firstReading(*bytes))
            readStampFile(path, *bytes, into);
    }
    for (const QString& path : FilesIgnoringCase(folder, QStringLiteral("*.kel*")))
        if (const auto bytes = readBytes(path, into.messages); bytes && firstReading(*bytes))
            readAreaFile(path, *bytes, into);
}

void DayCopyReader::readBackups(DateTime day, DayCopies& into)
{
    // The year follows "backup" directly, and the month and day are separate folders below it.
    const QString relative = QStringLiteral("timedata/backup") + day.format(u"yyyy/mm/dd");
    for (const QString& folder : FoldersIgnoringCase(m_settings.sharedFolder, relative)) {
        for (const QString& path : FilesIgnoringCase(folder, QStringLiteral("*"))) {
            const auto bytes = readBytes(path, into.messages);
            if (!bytes || !firstReading(*bytes))
                continue;
            const LocationEntry* entry = BackupClockEntry(m_settings.clockEntries, SourceFileName(path));
            if (!entry)
                into.messages << QStringLiteral("%1: no clock on the Clocks page writes this file; its lines are read "
                                                "in the Network layout")
                                     .arg(path);
            // A backup with no matching clock entry is still read, in the Network layout, after
            // its message.
            readClockFile(path, *bytes, entry ? clockLayoutFor(entry->network) : ClockLayout::Network, into);
        }
    }
}

void DayCopyReader::readClockCopies(DateTime day, DayCopies& into)
{
    // The day folder's files are read before the backups, so a backup whose bytes equal a day copy
    // already read adds nothing.
    for (const QString& folder : FoldersIgnoringCase(m_settings.sharedFolder, dayFolder(day))) {
        for (const QString& path : FilesIgnoringCase(folder, QStringLiteral("*.dat*"))) {
            if (skipAutoOut(path))
                continue;
            if (const auto bytes = readBytes(path, into.messages); bytes && firstReading(*bytes))
                readClockFile(path, *bytes, ClockLayout::Network, into);
        }
        for (const QString& csClock : FoldersIgnoringCase(folder, QStringLiteral("csClock")))
            readLoginFolder(csClock, true, into);
        for (const QString& path : FilesIgnoringCase(folder, QStringLiteral("History*.htm")))
            readHistoryPage(path, into);
    }
    // The dated CSCLOCK logins are read with the automatic clock-out skip off, so every .dat file
    // there is read.
    for (const QString& folder :
         FoldersIgnoringCase(m_settings.sharedFolder, QStringLiteral("timedata/") + day.format(u"yyyy/mm/dd/") + "CSCLOCK"))
        readLoginFolder(folder, false, into);
    readBackups(day, into);
}

void DayCopyReader::readHonourFile(const QString& path, const QByteArray& bytes, DayCopies& into)
{
    // The file is INI text; each section name is cut into its kind, logon name and stamp.
    const IniDocument file = IniDocument::fromText(QString::fromLatin1(bytes));
    for (const QString& section : file.sectionNames()) {
        const HonourSection cut = CutHonourSection(section);
        const Result<DateTime> stamp = HonourSectionDateTime(cut);
        if (!stamp) {
            into.messages << QStringLiteral("%1 [%2]: %3").arg(path, section, stamp.error());
            continue;
        }
        const QString staffNo = m_logonStaffNo(cut.logonName);
        // A logon name without a staff number drops the whole section with a message, whether it
        // is a logon or an event.
        if (staffNo.toUpper() == NoStaffNo) {
            into.messages << QStringLiteral("Logon: ") + cut.logonName +
                                 QStringLiteral(" does not have a corresponding staffno at ") + cut.stamp;
            continue;
        }
        const HonourEntries entries = file.entries(section);
        if (cut.kind == HonourSectionKind::Logon) {
            const HonourLogonKeys keys = ReadHonourLogonKeys(entries);
            into.honourLogons.append({staffNo, *stamp, keys.location, cut.logonName, keys.logon});
            continue;
        }
        const HonourEventKeys keys = ReadHonourEventKeys(entries);
        // Start and end both take the stamp's date, so an end time earlier than the start time
        // gives a to before from.
        const QString date = stamp->toDateText() + u' ';
        const Result<DateTime> from = DateTime::parse(date + keys.startTime);
        const Result<DateTime> to = DateTime::parse(date + keys.endTime);
        if (!from || !to) {
            // The error of from is reported when from failed, else the error of to.
            into.messages << QStringLiteral("%1 [%2]: %3").arg(path, section, (!from ? from : to).error());
            continue;
        }
        into.honourEvents.append({staffNo, *from, *to, *stamp, keys});
    }
}

void DayCopyReader::readHonourCopies(DateTime day, DayCopies& into)
{
    // Every file in the honour folder is read whatever its name. Honour files whose bytes equal an
    // earlier file's are skipped like any other.
    for (const QString& folder : FoldersIgnoringCase(m_settings.sharedFolder, dayFolder(day) + QStringLiteral("/honour")))
        for (const QString& path : FilesIgnoringCase(folder, QStringLiteral("*")))
            if (const auto bytes = readBytes(path, into.messages); bytes && firstReading(*bytes))
                readHonourFile(path, *bytes, into);
}

} // namespace pendrel::intake
