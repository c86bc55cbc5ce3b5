#pragma once

#include "app/SiteLayout.h"
#include "app/SitePaths.h"

#include <QString>
#include <QTemporaryDir>

namespace pendrel::testing {

// A site created in a fresh temporary folder (INI files and folders as
// "pendrel init" makes them), removed when the test ends.
class TempSite {
public:
    explicit TempSite(bool demo = false);

    const QString& root() const { return m_root; } // with one trailing "/"
    const SiteLayout& layout() const { return m_layout; }
    const SitePaths& paths() const { return m_paths; }
    QString path(const QString& relative) const { return m_root + relative; }

    // Writes a file (Latin-1) below the site, creating its folder.
    void writeFile(const QString& relative, const QByteArray& bytes) const;
    QByteArray readFile(const QString& relative) const;

private:
    QTemporaryDir m_dir;
    QString m_root;
    SiteLayout m_layout;
    SitePaths m_paths;
};

// A fresh empty temporary folder with one trailing "/".
class TempFolder {
public:
    TempFolder();
    const QString& path() const { return m_path; }
    QString file(const QString& relative) const { return m_path + relative; }
    void write(const QString& relative, const QByteArray& bytes) const;
    QByteArray read(const QString& relative) const;

private:
    QTemporaryDir m_dir;
    QString m_path;
};

} // namespace pendrel::testing
