#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace pendrel {

// Clock files, INI files, exports and logs are single-byte text; they are read
// and written as Latin-1 so that every byte survives the round trip.

// The file's text, or nothing when it does not exist or cannot be read.
std::optional<QString> readLatin1File(const QString& path);

// Replaces the file in one step (temporary file, then rename), so a crash
// never leaves half a file. Throws Error naming the file on failure.
void writeFileAtomically(const QString& path, const QByteArray& bytes);
void writeLatin1FileAtomically(const QString& path, const QString& text);

// Appends bytes, creating the file when missing. Throws Error on failure.
void appendToFile(const QString& path, const QByteArray& bytes);

// Creates the folder with its missing parents. Throws Error on failure.
void ensureFolder(const QString& path);

// "<folder><stem><ext>" when no such file exists, else the first free
// "<folder><stem><k><ext>" for k = 0, 1, ...
QString firstFreeFileName(const QString& folder, const QString& stem, const QString& extension);

// The existing entry of the folder whose name matches without regard to case
// (the exact name when it exists, or when none matches), for files that other
// programs may have created with a different spelling.
QString resolveCaseInsensitive(const QString& path);

// Ensures exactly one trailing "/" on a folder value. An empty value gives "/".
QString withTrailingSeparator(const QString& folder);

} // namespace pendrel
