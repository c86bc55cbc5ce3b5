/*
 * Builds the dated folder and file names under which clock files, Honour files, controller logins
 * and automatic clock-out lists are copied, and makes the backup copies of clock files. Each
 * folder function joins the program or shared folder with a day subtree through JoinPath.
 * copyNames and copyInto create the folder, then probe FirstFreeCopyNumber. The shared copy's
 * search starts at the program copy's number, so the shared number is never below it. Nothing is
 * kept between calls: each free number is found by looking at the file system when asked.
 */
#include "ClockFileCopies.h"

#include "app/Error.h"
#include "app/SitePaths.h"
#include "app/TextFiles.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace pendrel::intake {

namespace {

const QString TimeData = QStringLiteral("timedata/");
const QString LoginFolder = QStringLiteral("CSCLOCK/");
const QString HonourFolder = QStringLiteral("honour/");

// An entry of that name is there, even a link that points nowhere.
bool occupied(const QString& path)
{
    // QFileInfo::exists follows links and is false for a dangling one, so isSymLink is needed to
    // keep a number from being handed out over such a link.
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

QString backupDayFolder(DateTime day) { return QStringLiteral("backup") + day.format(u"yyyy/mm/dd/"); }

CopyNames copyNames(const QString& programFolder, const QString& sharedFolder, const QString& sourcePath)
{
    const QString file = SourceFileName(sourcePath);
    ensureFolder(programFolder);
    ensureFolder(sharedFolder);
    CopyNames names;
    // Only names are chosen here; no file is written. Example: the program folder holds clock.dat0
    // and clock.dat1, so the program copy gets 2.
    names.program.number = FirstFreeCopyNumber(programFolder, file);
    names.program.path = JoinPath(programFolder, file + QString::number(names.program.number));
    // Continuing that example, the shared search starts at 2: with shared clock.dat0 to clock.dat2
    // present, the shared copy gets 3.
    names.shared.number = FirstFreeCopyNumber(sharedFolder, file, names.program.number);
    names.shared.path = JoinPath(sharedFolder, file + QString::number(names.shared.number));
    return names;
}

std::optional<CopyName> copyInto(const QString& folder, const QString& sourcePath, int from)
{
    try {
        ensureFolder(folder);
    } catch (const Error&) {
        return std::nullopt;
    }
    const QString file = SourceFileName(sourcePath);
    CopyName name;
    name.number = FirstFreeCopyNumber(folder, file, from);
    name.path = JoinPath(folder, file + QString::number(name.number));
    // QFile::copy does not overwrite an existing target, so a name taken since the probe also
    // yields nullopt.
    if (!QFile::copy(sourcePath, name.path))
        return std::nullopt;
    return name;
}

} // namespace

CopyFolders CopyFolders::of(const SitePaths& paths) { return {paths.programFolder(), paths.GlobalSystemDirectory()}; }

QString JoinPath(const QString& folder, const QString& name)
{
    const bool folderEnds = folder.endsWith(u'/');
    const bool nameStarts = name.startsWith(u'/');
    // Examples: "a/" and "/b" give "a/b"; "a" and "b" give "a/b"; "a/" and "b" give "a/b".
    if (folderEnds && nameStarts)
        return folder + name.sliced(1);
    // An empty folder gets no separator, so "" and "b" give "b" rather than "/b".
    if (!folderEnds && !nameStarts && !folder.isEmpty())
        return folder + u'/' + name;
    return folder + name;
}

QString SourceFileName(const QString& path)
{
    // lastIndexOf gives -1 when there is no separator, so cut + 1 is 0 and the whole path is the
    // name; "C:\clk\in.txt" gives "in.txt".
    const qsizetype cut = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return path.sliced(cut + 1);
}

QString ClockBackupFolder(const QString& programFolder, DateTime day)
{
    return JoinPath(programFolder, backupDayFolder(day));
}

QString SharedClockBackupFolder(const QString& sharedFolder, DateTime day)
{
    return JoinPath(sharedFolder, TimeData + backupDayFolder(day));
}

QString HonourCopyFolder(const QString& programFolder, DateTime day)
{
    return JoinPath(programFolder, day.format(u"ddmmyyyy/") + HonourFolder);
}

QString SharedHonourCopyFolder(const QString& sharedFolder, DateTime day)
{
    return JoinPath(sharedFolder, TimeData + day.format(u"ddmmyyyy/") + HonourFolder);
}

QString LoginCopyFolder(const QString& programFolder, DateTime day)
{
    return JoinPath(programFolder, backupDayFolder(day) + LoginFolder);
}

QString SharedLoginCopyFolder(const QString& sharedFolder, DateTime day)
{
    return JoinPath(sharedFolder, TimeData + day.format(u"yyyy/mm/dd/") + LoginFolder);
}

QString AutoOutFolder(const QString& sharedFolder, DateTime day)
{
    return JoinPath(sharedFolder, TimeData + day.format(u"ddmmyyyy/") + LoginFolder);
}

int FirstFreeCopyNumber(const QString& folder, const QString& fileName, int from)
{
    // A negative start is treated as 0; the loop stops at the first number whose entry is not
    // occupied.
    int n = std::max(from, 0);
    while (occupied(JoinPath(folder, fileName + QString::number(n))))
        ++n;
    return n;
}

CopyNames ClockBackupNames(const CopyFolders& folders, const QString& sourcePath, DateTime day)
{
    return copyNames(ClockBackupFolder(folders.programFolder, day), SharedClockBackupFolder(folders.sharedFolder, day),
                     sourcePath);
}

CopyNames HonourCopyNames(const CopyFolders& folders, const QString& sourcePath, DateTime day)
{
    return copyNames(HonourCopyFolder(folders.programFolder, day), SharedHonourCopyFolder(folders.sharedFolder, day),
                     sourcePath);
}

LoginCopyFiles ControllerLoginCopies(const CopyFolders& folders, DateTime day)
{
    const QString program = LoginCopyFolder(folders.programFolder, day);
    const QString shared = SharedLoginCopyFolder(folders.sharedFolder, day);
    ensureFolder(program);
    ensureFolder(shared);
    const QString control = QStringLiteral("control.dat");
    const QString area = QStringLiteral("area.kel");
    // Both folders already end in "/", so plain concatenation suffices.
    return {program + control, shared + control, program + area, shared + area};
}

QString AutoOutFileName(const QString& sharedFolder, DateTime day)
{
    const QString folder = AutoOutFolder(sharedFolder, day);
    ensureFolder(folder);
    const QString file = QStringLiteral("AutoOut.dat");
    // Each call yields a new list name: AutoOut.dat0, then AutoOut.dat1 once the first exists.
    return folder + file + QString::number(FirstFreeCopyNumber(folder, file));
}

QString WorkingCopyName(const QString& programFolder, const QString& stem, int k)
{
    // Number 0 carries no digit: "temp.dat", then "temp1.dat", "temp2.dat".
    return JoinPath(programFolder, stem + (k == 0 ? QString() : QString::number(k)) + WorkingExtension);
}

QString ChooseWorkingCopy(const QString& programFolder, const QString& stem,
                          const std::function<void(const QString& path)>& cannotDelete)
{
    for (int k = 0;; ++k) {
        const QString name = WorkingCopyName(programFolder, stem, k);
        // A leftover working file is deleted and its name reused; one that cannot be deleted is
        // reported and passed over.
        if (!occupied(name) || QFile::remove(name))
            return name;
        if (cannotDelete)
            cannotDelete(name);
    }
}

ClockBackup BackUpClockFile(const CopyFolders& folders, const QString& sourcePath, DateTime day)
{
    ClockBackup backup;
    const QString programFolder = ClockBackupFolder(folders.programFolder, day);
    backup.program = copyInto(programFolder, sourcePath, 0);
    int from = 0;
    // When the program copy succeeded, the shared search starts at its number.
    if (backup.program)
        from = backup.program->number;
    else if (QFileInfo(programFolder).isDir())
        from = FirstFreeCopyNumber(programFolder, SourceFileName(sourcePath));
    backup.shared = copyInto(SharedClockBackupFolder(folders.sharedFolder, day), sourcePath, from);
    return backup;
}

} // namespace pendrel::intake
