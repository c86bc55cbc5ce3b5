/*
 * Translates the Quintel.ini lists of clock files and Honour files into one LocationEntry form,
 * writes them back, and checks a proposed new entry. ReadLocations takes the entries from the
 * clock-file or Honour readers, and SaveLocations hands the whole list to IniFile::saveRecords
 * with Location as the first column. CheckNewLocation combines the entry, the entries already
 * listed and path facts gathered by the caller into NAME and PATH messages, using FindLocation for
 * the name test.
 */
#include "ClockLocations.h"

#include "ClockFileImport.h"
#include "HonourImport.h"
#include "app/IniFile.h"

#include <algorithm>

namespace pendrel::intake {

namespace {

const QString ClockListSection = QStringLiteral("ClockLocation");
const QString HonourListSection = QStringLiteral("HonourLocation");

// ReadYear and Physical are stored as the text "True" or "False".
QString flag(bool value) { return value ? QStringLiteral("True") : QStringLiteral("False"); }

bool hasControlCharacter(const QString& text)
{
    // Other_Control is the Unicode Cc category, so a tab, newline or carriage return anywhere in
    // the text counts.
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

} // namespace

QList<LocationEntry> ReadLocations(const IniFile& quintel, LocationList list)
{
    QList<LocationEntry> entries;
    if (list == LocationList::Clocks) {
        // A clock entry's physical value becomes network; Honour entries below keep readYear and
        // network at false.
        for (const ClockEntry& e : ReadClockEntries(quintel))
            entries << LocationEntry{e.name, e.location, e.readYear, e.physical};
    } else {
        for (const HonourEntry& e : ReadHonourEntries(quintel))
            entries << LocationEntry{e.name, e.location};
    }
    return entries;
}

void SaveLocations(IniFile& quintel, LocationList list, const QList<LocationEntry>& entries)
{
    // Location first: the lists end at the first blank Location<i>, and
    // the old keys are cleared up to there.
    QList<QStringList> rows;
    if (list == LocationList::Clocks) {
        // The column order must match the key list passed to saveRecords, so Location is column 0
        // and network is written as Physical.
        for (const LocationEntry& e : entries)
            rows << QStringList{e.location, e.name, flag(e.readYear), flag(e.network)};
        quintel.saveRecords(ClockListSection,
                            {QStringLiteral("Location"), QStringLiteral("Name"), QStringLiteral("ReadYear"),
                             QStringLiteral("Physical")},
                            rows);
    } else {
        for (const LocationEntry& e : entries)
            rows << QStringList{e.location, e.name};
        quintel.saveRecords(HonourListSection, {QStringLiteral("Location"), QStringLiteral("Name")}, rows);
    }
}

int FindLocation(const QList<LocationEntry>& listed, const QString& name)
{
    for (int i = 0; i < listed.size(); ++i) {
        // Both sides are trimmed and compared without case, so " Main " matches "main"; the first
        // match wins.
        if (listed[i].name.trimmed().compare(name.trimmed(), Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QStringList CheckNewLocation(const QList<LocationEntry>& listed, const LocationEntry& entry, const LocationFacts& facts)
{
    QStringList problems;
    const QString name = entry.name.trimmed();
    // The name tests are exclusive: only the first that fails is reported, and the duplicate test
    // uses the trimmed name.
    if (name.isEmpty())
        problems << QStringLiteral("NAME: a name is needed");
    else if (hasControlCharacter(entry.name))
        problems << QStringLiteral("NAME: \"%1\" holds a control character").arg(entry.name);
    else if (FindLocation(listed, name) >= 0)
        problems << QStringLiteral("NAME: there already is a location \"%1\"").arg(name);

    // A blank path ends the checks at once, so neither the facts nor the duplicate-path test is
    // reported for it.
    if (entry.location.trimmed().isEmpty()) {
        problems << QStringLiteral("PATH: Location cannot be Blank");
        return problems;
    }
    // Only the first failing fact is reported; the siteFile text is appended unchanged after
    // "PATH: ".
    if (hasControlCharacter(entry.location))
        problems << QStringLiteral("PATH: \"%1\" holds a control character").arg(entry.location);
    else if (!facts.absolute)
        problems << QStringLiteral("PATH: \"%1\" is not an absolute path").arg(entry.location);
    else if (facts.isFolder)
        problems << QStringLiteral("PATH: %1 is a folder; give the file in it").arg(entry.location);
    else if (!facts.folderExists)
        problems << QStringLiteral("PATH: the folder of %1 does not exist").arg(entry.location);
    else if (facts.siteFile)
        problems << QStringLiteral("PATH: %1").arg(*facts.siteFile);
    // This runs even when a fact check failed, so one path can yield two PATH problems; it
    // compares the untrimmed text without case and stops at the first match.
    for (const LocationEntry& other : listed) {
        if (other.location.compare(entry.location, Qt::CaseInsensitive) == 0) {
            problems << QStringLiteral("PATH: %1 is read already as \"%2\"").arg(entry.location, other.name);
            break;
        }
    }
    return problems;
}

} // namespace pendrel::intake
