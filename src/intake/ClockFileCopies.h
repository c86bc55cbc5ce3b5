#pragma once

#include "app/DateTime.h"

#include <QString>
#include <functional>
#include <optional>

namespace pendrel {
class SitePaths;
}

namespace pendrel::intake {

// Everything read from a clock, a Honour client or a controller is kept in
// dated copies, one in the program folder and one in the shared suite folder,
// so that every clocking can be traced afterwards. These functions name the
// copies and the working files; "day" is the current date when the copy is
// made.
//
// Spellings: each tree has one spelling here ("backup<yyyy>", "honour",
// "CSCLOCK", "timedata") so that the copies of a day that the different jobs
// make land in one folder, as they do on a file system that ignores letter
// case.

struct CopyFolders {
    QString programFolder; // with one trailing "/"
    QString sharedFolder;  // GlobalSystemDirectory, with one trailing "/"

    // Reads GlobalSystemDirectory from Kelvra.ini.
    static CopyFolders of(const SitePaths& paths);
};

// Joins a folder and a name with one separator: a doubled "/" at the join
// counts as one, a missing one is added.
QString JoinPath(const QString& folder, const QString& name);

// The file-name part of a path (after the last "/" or "\").
QString SourceFileName(const QString& path);

// The folders, each with one trailing "/" (nothing is created here).
QString ClockBackupFolder(const QString& programFolder, DateTime day);       // backup<yyyy>/<mm>/<dd>/
QString SharedClockBackupFolder(const QString& sharedFolder, DateTime day);  // timedata/backup<yyyy>/<mm>/<dd>/
QString HonourCopyFolder(const QString& programFolder, DateTime day);        // <ddmmyyyy>/honour/
QString SharedHonourCopyFolder(const QString& sharedFolder, DateTime day);   // timedata/<ddmmyyyy>/honour/
QString LoginCopyFolder(const QString& programFolder, DateTime day);         // backup<yyyy>/<mm>/<dd>/CSCLOCK/
QString SharedLoginCopyFolder(const QString& sharedFolder, DateTime day);    // timedata/<yyyy>/<mm>/<dd>/CSCLOCK/
QString AutoOutFolder(const QString& sharedFolder, DateTime day);            // timedata/<ddmmyyyy>/CSCLOCK/

// The first number n, counting from "from", for which "<folder><fileName><n>"
// does not exist yet.
int FirstFreeCopyNumber(const QString& folder, const QString& fileName, int from = 0);

struct CopyName {
    QString path;
    int number = 0;
    friend bool operator==(const CopyName&, const CopyName&) = default;
};
struct CopyNames {
    CopyName program; // in the program folder: first free number from 0
    CopyName shared;  // in the shared folder: first free number from the program copy's number
};

// Names of the two backups of a clock file, "<file><n>" in the dated backup
// folders, which are created with their missing parents. Throws Error when a
// folder cannot be created.
CopyNames ClockBackupNames(const CopyFolders& folders, const QString& sourcePath, DateTime day);

// Names of the two INI copies of a Honour file, "<file><n>" in the dated
// honour folders, which are created with their missing parents. Throws Error
// when a folder cannot be created.
CopyNames HonourCopyNames(const CopyFolders& folders, const QString& sourcePath, DateTime day);

// The files controller logins are appended to: control.dat (stamp lines) and
// area.kel (area records), in the program-folder and the shared trees. The
// folders are created with their missing parents; throws Error when one
// cannot be created.
struct LoginCopyFiles {
    QString programControl;
    QString sharedControl;
    QString programArea;
    QString sharedArea;
};
LoginCopyFiles ControllerLoginCopies(const CopyFolders& folders, DateTime day);

// A new automatic clock-out list "AutoOut.dat<n>" (first free n from 0) in the
// shared day folder, which is created with its missing parents. Throws Error
// when the folder cannot be created.
QString AutoOutFileName(const QString& sharedFolder, DateTime day);

// Working copies: "<program folder><stem><extension>", then "<stem>1", "<stem>2" ...
inline const QString ClockWorkingStem = QStringLiteral("temp");       // the clock file, moved here
inline const QString ExportWorkingStem = QStringLiteral("TempQRX");   // a copy of one export file
inline const QString WorkingExtension = QStringLiteral(".dat");
QString WorkingCopyName(const QString& programFolder, const QString& stem, int k);

// The first working-copy name that is free: a name whose file exists is
// deleted; when that fails, cannotDelete is told its path and the next name
// is tried.
QString ChooseWorkingCopy(const QString& programFolder, const QString& stem,
                          const std::function<void(const QString& path)>& cannotDelete);

// Byte copies of a clock file into both backup folders before it is taken
// over. A copy that fails is left out silently (its folder could not be
// created, or the copy itself failed); the shared copy's number continues
// from the program copy's number when that one was found.
struct ClockBackup {
    std::optional<CopyName> program;
    std::optional<CopyName> shared;
};
ClockBackup BackUpClockFile(const CopyFolders& folders, const QString& sourcePath, DateTime day);

} // namespace pendrel::intake
