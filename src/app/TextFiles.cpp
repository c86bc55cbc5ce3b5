/*
 * File helpers shared by the site code: reads map every byte to one character, whole-file writes
 * go through a temporary file that replaces the target only on commit, appends extend the file in
 * place, and path helpers create folders, pick unused names and tolerate differing letter case.
 * Failures throw Error carrying the path and Qt's reason.
 */
#include "TextFiles.h"

#include "Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace pendrel {

std::optional<QString> readLatin1File(const QString& path)
{
    QFile file(path);
    // An existing but empty file gives an empty string, not nothing.
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromLatin1(file.readAll());
}

void writeFileAtomically(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw Error(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
    // The written bytes are buffered: flushed here, so a disk that is full
    // (or a size limit) fails the write instead of committing a cut file.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        // The reason is read before cancelWriting discards the temporary file, so the message
        // names the failed write.
        const QString reason = file.errorString();
        file.cancelWriting();
        throw Error(QStringLiteral("Cannot write %1: %2").arg(path, reason));
    }
    // commit renames the temporary file over the target; when it fails, the old file stays as it
    // was.
    if (!file.commit())
        throw Error(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
}

void writeLatin1FileAtomically(const QString& path, const QString& text)
{
    // Characters outside Latin-1 become "?" in toLatin1.
    writeFileAtomically(path, text.toLatin1());
}

void appendToFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        throw Error(QStringLiteral("Cannot open %1 for writing: %2").arg(path, file.errorString()));
    // Not atomic: a failure may leave part of the bytes already appended.
    if (file.write(bytes) != bytes.size() || !file.flush())
        throw Error(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
}

void ensureFolder(const QString& path)
{
    if (QFileInfo(path).isDir())
        return;
    if (!QDir().mkpath(path))
        throw Error(QStringLiteral("Cannot create the folder %1").arg(path));
}

QString firstFreeFileName(const QString& folder, const QString& stem, const QString& extension)
{
    const QString plain = folder + stem + extension;
    if (!QFileInfo::exists(plain))
        return plain;
    // For folder "out/", stem "exp" and ".txt": out/exp.txt, then out/exp0.txt, out/exp1.txt and
    // so on; the loop ends only on a free name.
    for (int k = 0;; ++k) {
        const QString numbered = folder + stem + QString::number(k) + extension;
        if (!QFileInfo::exists(numbered))
            return numbered;
    }
}

QString resolveCaseInsensitive(const QString& path)
{
    const QFileInfo info(path);
    if (info.exists())
        return path;
    // Only the last name is matched without regard to case; the folder itself must exist as
    // spelled.
    const QDir dir = info.dir();
    if (!dir.exists())
        return path;
    const QString wanted = info.fileName();
    const QStringList entries = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        // With several names differing only in case, the first in the listing wins.
        if (entry.compare(wanted, Qt::CaseInsensitive) == 0)
            return dir.filePath(entry);
    }
    return path;
}

QString withTrailingSeparator(const QString& folder)
{
    QString result = folder.trimmed();
    // Strips every trailing slash or backslash, so " data\/ " gives "data/"; separators inside the
    // value are kept.
    while (result.endsWith(u'/') || result.endsWith(u'\\'))
        result.chop(1);
    return result + u'/';
}

} // namespace pendrel
