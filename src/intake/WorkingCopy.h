#pragma once

// A clock file taken over by the import lives on as a working copy
// ("temp.dat", "temp1.dat", ...) in the program folder until every one of
// its lines has been handled. Beside it a small progress file (the working
// copy's name + ".progress", always replaced atomically) says where the copy
// came from, which identity its lines are booked under, how far the lines
// have been handled and which backups hold its bytes, so a run that resumes
// after a crash goes on where the last one stopped.

#include <QString>
#include <functional>
#include <optional>

namespace pendrel::intake {

struct WorkingCopyProgress {
    enum class Phase {
        TakingOver,     // the clock file is about to be moved here; the copy may not exist yet
        RemovingSource, // copied across file systems; the source is still to be removed
        Reading,        // the copy holds the clock file; its lines are being handled
    };
    Phase phase = Phase::TakingOver;
    QString id;          // identity of this reading: the source of every line's position
    QString sourcePath;  // the clock file it was taken over from
    QString name;        // the clock entry's Name: the location of its clockings
    int clockNumber = 0;
    bool network = false;
    bool readYear = false;
    qint64 handled = 0;        // kept lines handled: the index of the first line not handled
    qint64 backedUpBytes = 0;  // the first bytes of the copy that the backups hold
    QString programBackup;     // empty when that backup could not be made
    QString sharedBackup;
    qint64 sourceInode = 0;    // RemovingSource: the source copied, and its size then
    qint64 sourceSize = 0;
    QString takenOverAt;       // "yyyyMMddhhmmsszzz", orders copies of one source

    // Throws Error when the file cannot be written.
    void save(const QString& progressFile) const;
    // Nothing when the file is missing or is not a progress file.
    static std::optional<WorkingCopyProgress> load(const QString& progressFile);
};

QString ProgressFileOf(const QString& workingCopy);
QString PartialFileOf(const QString& workingCopy);

// Whether the name is one of the clock working copies ("temp.dat",
// "temp<k>.dat").
bool IsClockWorkingCopyName(const QString& fileName);

// Another process holds a lock on the file (the clock is still writing it).
bool LockedByAnother(const QString& path);

// A process that holds the file open: for writing only (writing = true) or
// in any mode. Found through /proc/<pid>/fd; processes whose descriptors
// cannot be read (another user's, without the rights) are not seen.
// Nothing when no such process is found.
std::optional<qint64> ProcessHoldingOpen(const QString& path, bool writing);

// Renames a file; returns 0 or the errno of the failure.
using RenameFunction = std::function<int(const QString& from, const QString& to)>;
int RenamePlain(const QString& from, const QString& to);

// Copies a file and flushes the copy to disk. Returns the bytes copied and
// the source's inode; throws Error on failure.
struct CopiedFile {
    qint64 bytes = 0;
    qint64 inode = 0;
};
CopiedFile CopyAndSync(const QString& from, const QString& to);

// The bytes of a file from an offset to its end; throws Error.
QByteArray ReadBytesFrom(const QString& path, qint64 offset);
// Appends bytes and flushes them to disk; throws Error.
void AppendAndSync(const QString& path, const QByteArray& bytes);
// Flushes a folder's entries (renames, removals) to disk.
void SyncFolderOf(const QString& path);
// The inode of a path, 0 when it does not exist.
qint64 InodeOf(const QString& path);

} // namespace pendrel::intake
