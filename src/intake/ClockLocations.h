#pragma once

// The lists of clock files and Honour files the clock import reads
// (Quintel.ini [ClockLocation] and [HonourLocation]) as "pendrel clocks"
// edits them: each list is read and saved whole, so that a removed entry
// leaves no gap (the lists end at their first blank Location<i>).

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace pendrel {
class IniFile;
}

namespace pendrel::intake {

enum class LocationList { Clocks, Honour };

// One entry; readYear and network belong to clock files only.
struct LocationEntry {
    QString name;
    QString location;
    bool readYear = false;
    bool network = false; // Physical<i>: the Network layout, else the Clocks layout
    friend bool operator==(const LocationEntry&, const LocationEntry&) = default;
};

QList<LocationEntry> ReadLocations(const IniFile& quintel, LocationList list);
void SaveLocations(IniFile& quintel, LocationList list, const QList<LocationEntry>& entries);

// What the checks need to know of the place a new entry names.
struct LocationFacts {
    bool absolute = true;       // the path is absolute
    bool folderExists = true;   // the folder it lies in exists
    bool isFolder = false;      // the path itself is a folder
    std::optional<QString> siteFile; // why it is one of the site's own files
};

// What is wrong with adding the entry to the listed ones, each as
// "field: text" (NAME, PATH): names and files already listed (compared
// without regard to case), a blank name, a relative path, a missing folder,
// a folder given as the file, a site file.
QStringList CheckNewLocation(const QList<LocationEntry>& listed, const LocationEntry& entry, const LocationFacts& facts);

// The position of the entry of that name (without regard to case), or -1.
int FindLocation(const QList<LocationEntry>& listed, const QString& name);

} // namespace pendrel::intake
