/*
 * Gives tests a temporary site folder and a plain temporary folder, each backed by a QTemporaryDir
 * that owns the folder's lifetime. Files are written and read by paths relative to the root. The
 * site constructor creates the layout's folders and configuration, with demo content when asked. A
 * folder that cannot be created, or a file that cannot be written or read, throws
 * std::runtime_error.
 */
#include "TempSite.h"

#include "app/TextFiles.h"

#include <QFile>
#include <QFileInfo>
#include <stdexcept>

namespace pendrel::testing {

namespace {

void writeBytes(const QString& path, const QByteArray& bytes)
{
    // Missing parent folders are created first, so relative paths may name nested folders.
    ensureFolder(QFileInfo(path).path());
    QFile file(path);
    // A short write counts as a failure just like a failed open.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write test file " + path.toStdString());
}

QByteArray readBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read test file " + path.toStdString());
    return file.readAll();
}

QString checkedPath(const QTemporaryDir& dir)
{
    if (!dir.isValid())
        throw std::runtime_error("cannot create a temporary folder");
    // The root ends in a separator, so relative paths are appended to it directly.
    return withTrailingSeparator(dir.path());
}

} // namespace

TempSite::TempSite(bool demo)
    : m_root(checkedPath(m_dir)), m_layout(m_root), m_paths(SiteFolders{m_root, m_root})
{
    m_layout.createFolders(demo);
    m_layout.writeConfiguration(demo);
}

void TempSite::writeFile(const QString& relative, const QByteArray& bytes) const { writeBytes(m_root + relative, bytes); }

QByteArray TempSite::readFile(const QString& relative) const { return readBytes(m_root + relative); }

TempFolder::TempFolder() : m_path(checkedPath(m_dir)) {}

void TempFolder::write(const QString& relative, const QByteArray& bytes) const { writeBytes(m_path + relative, bytes); }

QByteArray TempFolder::read(const QString& relative) const { return readBytes(m_path + relative); }

} // namespace pendrel::testing
