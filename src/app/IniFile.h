#pragma once

#include "DateTime.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace pendrel {

// The text of one INI file in memory, with the profile rules: section and key
// names compare without regard to case, a section written twice (by hand, or
// as [Settings] and [settings]) is one section whose first value of a key
// wins, values are trimmed and lose one pair of enclosing quotes, and lines
// that are neither a section nor a key (garbage, comments) are kept as they
// are and otherwise ignored.
class IniDocument {
public:
    static IniDocument fromText(const QString& text);
    QString toText() const;

    std::optional<QString> value(const QString& section, const QString& key) const;
    void setValue(const QString& section, const QString& key, const QString& value);
    void removeKey(const QString& section, const QString& key);
    void removeSection(const QString& section);
    // Many keys at once, in one pass over the lines: the same document as
    // setValue and removeKey for each key in turn.
    void setValues(const QString& section, const QList<QPair<QString, QString>>& values);
    void removeKeys(const QString& section, const QStringList& keys);
    // The first value of each key of the section, by its case-folded name.
    QHash<QString, QString> valuesByKey(const QString& section) const;

    bool hasSection(const QString& section) const;
    QStringList sectionNames() const;
    QList<QPair<QString, QString>> entries(const QString& section) const;
    // A section written more than once is read as one, but a writer that
    // appends a second block of the same name means a second record: these
    // see and remove the first block alone.
    qsizetype blockCount(const QString& section) const;
    QList<QPair<QString, QString>> firstBlockEntries(const QString& section) const;
    void removeFirstBlock(const QString& section);

private:
    struct Range {
        qsizetype header = -1; // line of the "[section]" header
        qsizetype end = 0;     // one past the section's last line
    };
    QList<Range> findSections(const QString& section) const;
    // Appends lines to the section's first range, or the section to the document.
    void appendToSection(const QString& section, const QList<Range>& ranges, const QStringList& added);
    struct KeyPosition {
        qsizetype line;
        QString key;
        QString value;
    };
    std::optional<KeyPosition> findKey(const QString& section, const QString& key) const;
    QStringList m_lines;
    QString m_lineEnd = QStringLiteral("\n");
};

// One INI file on disk. Every call opens the file, reads or changes it and
// closes it again: nothing is cached, so a value changed by another program or
// by hand takes effect at the next read. A missing file or key, or a value
// that does not parse, gives the default. Writes replace the file atomically
// and throw Error when the file cannot be written.
class IniFile {
public:
    explicit IniFile(QString path);
    const QString& path() const { return m_path; }

    QString readString(const QString& section, const QString& key, const QString& fallback = {}) const;
    int readInteger(const QString& section, const QString& key, int fallback) const;
    // Any non-zero integer is true; a missing or non-numeric value gives the default.
    bool readBool(const QString& section, const QString& key, bool fallback) const;
    // "dd/mm/yyyy hh:nn:ss" (or the shorter forms DateTime::parse takes).
    DateTime readDateTime(const QString& section, const QString& key, DateTime fallback) const;
    bool valueExists(const QString& section, const QString& key) const;
    bool sectionExists(const QString& section) const;
    QStringList readSectionKeys(const QString& section) const;
    QList<QPair<QString, QString>> readSectionValues(const QString& section) const;

    void writeString(const QString& section, const QString& key, const QString& value);
    void writeInteger(const QString& section, const QString& key, int value);
    void writeBool(const QString& section, const QString& key, bool value); // "1" / "0"
    void writeDateTime(const QString& section, const QString& key, DateTime value);
    void deleteKey(const QString& section, const QString& key);
    void eraseSection(const QString& section);

    // Numbered lists: prefix0, prefix1, ... ending at the first missing or blank key.
    QStringList readList(const QString& section, const QString& prefix) const;
    // Lists of several columns (Name<i>, Location<i>, ...); they end at the
    // first index whose first column is missing or blank.
    QList<QStringList> readRecords(const QString& section, const QStringList& prefixes) const;
    // Deletes the stored numbered keys (index 0 upwards until the first blank)
    // and writes the new ones from index 0.
    void saveList(const QString& section, const QString& prefix, const QStringList& values);
    void saveRecords(const QString& section, const QStringList& prefixes, const QList<QStringList>& rows);

    // Several changes written in one atomic replacement. Our processes hold
    // an advisory lock on the file from the read to the replacement, so two
    // of them changing one file at once lose neither change.
    void update(const std::function<void(IniDocument&)>& change);
    // The same, written only when the change returns true (a change that
    // finds nothing to do leaves the file as it is); whether it was written.
    bool updateIf(const std::function<bool(IniDocument&)>& change);
    // The same for a file that programs without our lock also write in
    // place (the client programs' synch files): just before the replacement
    // the file is read again, and when it changed meanwhile the change is
    // made afresh on what is there now, so that what such a writer put in
    // the file is not replaced by our older copy. The change may run more
    // than once and must start from the document it is given each time. A
    // file that keeps changing through every attempt is left as it is (Error).
    bool updateIfUnchangedByOthers(const std::function<bool(IniDocument&)>& change);

private:
    IniDocument load() const;
    QString m_path;
};

// Parses an integer the way profile values are read: optional sign, digits,
// surrounding spaces ignored; anything else (or overflow) gives nothing.
std::optional<int> parseProfileInteger(const QString& text);

} // namespace pendrel
