#pragma once

// The readers of the copies kept of a day's clock data: what the clocks,
// controllers, units and Honour clients delivered, the automatic clock-out
// lists and the end-of-day History pages, as the clockings viewer loads them.

#include "ClockLocations.h"
#include "DatabaseClockingWriter.h"
#include "HonourSections.h"
#include "app/DateTime.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

namespace pendrel::intake {

struct CopiedClocking {
    QString staffNo;
    DateTime time;
    QString area; // an area login's area text, else empty
    friend bool operator==(const CopiedClocking&, const CopiedClocking&) = default;
};

// A row of a History page, its texts as the page holds them.
struct CopiedHistoryRow {
    QString staffNo;
    QString from;
    QString to;
    QString action;
    friend bool operator==(const CopiedHistoryRow&, const CopiedHistoryRow&) = default;
};

struct HonourLogonRow {
    QString staffNo;
    DateTime time;
    QString location;
    QString logonName;
    bool logon = false; // the section's "Logon" key
};

struct HonourEventRow {
    QString staffNo;
    DateTime from;
    DateTime to;
    DateTime submitted;
    HonourEventKeys keys;
};

// What one or more day folders gave, in the order the files were read.
struct DayCopies {
    QList<CopiedClocking> clockings;
    QList<CopiedHistoryRow> events;
    QList<HonourLogonRow> honourLogons;
    QList<HonourEventRow> honourEvents;
    QStringList messages; // lines for the Messages page
};

struct DayCopySettings {
    QString sharedFolder;            // GlobalSystemDirectory, with a trailing "/"
    bool checkAutoClockOut = true;   // also read the automatic clock-out lists
    StaffTranslations translations;  // card numbers to staff numbers, when translate is on
    QList<LocationEntry> clockEntries; // the "Clocks" page: the layout of each clock file's backups
};

// The folders a day's copies lie in, below the shared folder (each folder
// and file name matched without regard to letter case):
// - timedata/<ddmmyyyy>/: clock files "*.dat*" in the Network layout and the
//   History pages "History*.htm"; its csClock/ holds the automatic clock-out
//   lists "*.dat*" (stamp lines) and area records "*.kel*";
// - timedata/<yyyy>/<mm>/<dd>/CSCLOCK/: the controller, ZK and Anviz logins
//   (control.dat stamp lines, area.kel area records);
// - timedata/backup<yyyy>/<mm>/<dd>/: the clock-file backups "<file><n>", in
//   the layout of the "Clocks" entry whose file is <file>;
// - timedata/<ddmmyyyy>/honour/: the Honour copies, every file.
// A file whose bytes equal a file read before (the same copy kept twice) is
// read once. A line that does not convert goes to the messages, naming the
// file and line.
class DayCopyReader {
public:
    using LogonLookup = std::function<QString(const QString& logonName)>; // "%%error%%" when none
    DayCopyReader(DayCopySettings settings, LogonLookup logonStaffNo);

    void readClockCopies(DateTime day, DayCopies& into);
    void readHonourCopies(DateTime day, DayCopies& into);

    void setCheckAutoClockOut(bool on) { m_settings.checkAutoClockOut = on; }
    // Forgets the files read, so that a period loaded again reads them anew.
    void forgetFilesRead() { m_seen.clear(); }

private:
    bool firstReading(const QByteArray& bytes);
    void readClockFile(const QString& path, const QByteArray& bytes, ClockLayout layout, DayCopies& into);
    void readStampFile(const QString& path, const QByteArray& bytes, DayCopies& into);
    void readAreaFile(const QString& path, const QByteArray& bytes, DayCopies& into);
    void readHistoryPage(const QString& path, DayCopies& into);
    void readBackups(DateTime day, DayCopies& into);
    void readLoginFolder(const QString& folder, bool autoOutFolder, DayCopies& into);
    void readHonourFile(const QString& path, const QByteArray& bytes, DayCopies& into);
    QString staffNumber(const QString& cut) const;
    bool skipAutoOut(const QString& fileName) const;

    DayCopySettings m_settings;
    LogonLookup m_logonStaffNo;
    QSet<QByteArray> m_seen; // hashes of the files read
};

// The folders below base whose path, component by component, equals
// relative without regard to letter case (several when the names differ
// only in case).
QStringList FoldersIgnoringCase(const QString& base, const QString& relative);
// The files of a folder whose name matches the wildcard pattern without
// regard to letter case, sorted by name.
QStringList FilesIgnoringCase(const QString& folder, const QString& pattern);

// The clock entry whose file a backup "<file><n>" copies (file name compared
// without regard to case), or nullptr.
const LocationEntry* BackupClockEntry(const QList<LocationEntry>& entries, const QString& backupName);

// The lines of a file with their numbers (from 1); a line ends at CR LF, LF or CR.
QList<QPair<int, QString>> NumberedLines(const QString& text);

} // namespace pendrel::intake
