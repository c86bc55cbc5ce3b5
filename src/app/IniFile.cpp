/*
 * Keeps an INI file as the list of its lines, so that whatever it does not parse (comments,
 * garbage, spacing, other sections) is written back unchanged and an edit touches only the lines
 * of the keys concerned. IniDocument finds a section's blocks by scanning for headers, reads and
 * changes key lines inside them, and writes back with the line end it found. IniFile loads the
 * file afresh for every read. Every write goes through updateIf, which takes IniWriteLock, loads
 * the file, applies the change and replaces the file atomically. The numbered-list helpers combine
 * valuesByKey, removeKeys and setValues, so a whole list costs a few passes over the lines rather
 * than one per key.
 */
#include "IniFile.h"

#include <QThread>

#include "Error.h"
#include "TextFiles.h"

#include <QFile>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <QSet>
#include <algorithm>

namespace pendrel {

namespace {

// A line is a comment when, after trimming, it starts with ';' or '#'. keyLineOf skips such lines
// even when they contain '='.
bool isComment(const QString& trimmed) { return trimmed.startsWith(u';') || trimmed.startsWith(u'#'); }

// A trimmed line that starts with '[' and contains ']' is a header. Text after the first ']' is
// ignored and the name is trimmed, so "  [ Main ] note" names the section Main. A '[' with no ']'
// makes no header, and keyLineOf rejects the line as well, so it is kept but ignored.
std::optional<QString> sectionNameOf(const QString& line)
{
    const QString trimmed = line.trimmed();
    if (!trimmed.startsWith(u'['))
        return std::nullopt;
    const qsizetype close = trimmed.indexOf(u']');
    if (close < 0)
        return std::nullopt;
    return trimmed.mid(1, close - 1).trimmed();
}

struct KeyLine {
    QString key;
    QString value;
};

// Splits at the first '=' and trims both sides. The check eq <= 0 rejects lines without '=' and
// lines that start with it. Only a matching pair of enclosing quotes is removed: a value written
// in double quotes loses them, while a lone quote, or a value that opens with one kind of quote
// and closes with another, stays as it is.
std::optional<KeyLine> keyLineOf(const QString& line)
{
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty() || isComment(trimmed) || trimmed.startsWith(u'['))
        return std::nullopt;
    const qsizetype eq = trimmed.indexOf(u'=');
    if (eq <= 0)
        return std::nullopt;
    KeyLine kl{trimmed.left(eq).trimmed(), trimmed.mid(eq + 1).trimmed()};
    if (kl.key.isEmpty())
        return std::nullopt;
    const QString& v = kl.value;
    if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front())
        kl.value = v.mid(1, v.size() - 2);
    return kl;
}

// Names are compared with Qt's case-insensitive comparison, so [Settings] matches [settings] and
// Key matches KEY.
bool sameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// A value must stay on its line.
QString singleLine(QString value)
{
    // CR and LF become spaces, so a value can never start a new line that would read back as a key
    // or a section header.
    value.replace(u'\r', u' ');
    value.replace(u'\n', u' ');
    return value;
}

// The lock our processes hold while they read, change and replace an INI
// file: flock on the file itself. The replacement puts a new file (inode) at
// the path, so a writer that waited for the lock of the old one finds, once
// it holds it, that the path names another file; it then locks the new one
// and checks again. The lock goes with the descriptor, after the rename, so
// the next writer reads what we wrote. A lock file beside it would litter
// the folders of the client programs' files, and locking the folder would
// make writers of unrelated files wait for each other. The cost is an open,
// an flock and two stats per write. A missing file is created empty to have
// something to lock. Without a lock (a folder we cannot write) the write goes
// on and reports what is wrong itself.
class IniWriteLock {
public:
    // Opens the existing file, or creates it exclusively when it is missing, then blocks in flock.
    // When the lock is granted but the path now names another inode, a writer replaced the file
    // meanwhile; the descriptor is closed and the new file is tried. EEXIST means another process
    // created the file between the two opens, so the loop starts again. Any other open or flock
    // failure, or 1000 rounds without a match, leaves m_fd at -1 and the caller without a lock.
    explicit IniWriteLock(const QString& path) : m_name(QFile::encodeName(path))
    {
        for (int attempt = 0; attempt < 1000 && m_fd < 0; ++attempt) {
            bool created = false;
            int fd = ::open(m_name.constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0 && errno == ENOENT) {
                fd = ::open(m_name.constData(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
                created = fd >= 0;
                if (fd < 0 && errno == EEXIST)
                    continue;
            }
            if (fd < 0)
                return;
            int locked;
            // flock is retried when a signal interrupts the wait. Any other failure closes the
            // descriptor and ends the constructor.
            do
                locked = ::flock(fd, LOCK_EX);
            while (locked != 0 && errno == EINTR);
            if (locked == 0 && namesLockedFile(fd)) {
                m_fd = fd;
                m_created = created;
                return;
            }
            ::close(fd);
            if (locked != 0)
                return;
        }
    }
    // Closing the descriptor releases the flock, so the lock lasts exactly as long as this object.
    ~IniWriteLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    IniWriteLock(const IniWriteLock&) = delete;
    IniWriteLock& operator=(const IniWriteLock&) = delete;

    // The file made only to be locked goes again when nothing was written
    // into it (an empty file where there was none would be a change).
    void discardUnwritten()
    {
        // The file is unlinked only when this object created it and the path still names it. Once
        // a write has renamed a new file into place, the check fails and the new file stays.
        if (m_fd >= 0 && m_created && namesLockedFile(m_fd))
            ::unlink(m_name.constData());
    }

private:
    // Compares the device and inode of the held descriptor with those of the path. A failed stat,
    // for example because the path was removed, counts as a mismatch.
    bool namesLockedFile(int fd) const
    {
        struct stat held {};
        struct stat named {};
        return ::fstat(fd, &held) == 0 && ::stat(m_name.constData(), &named) == 0 && held.st_dev == named.st_dev &&
               held.st_ino == named.st_ino;
    }

    // The path in the file system's encoding, as open, stat and unlink take it.
    QByteArray m_name;
    int m_fd = -1;
    bool m_created = false;
};

} // namespace

// A single CRLF anywhere makes the whole document write CRLF. Every CRLF and every lone CR then
// becomes LF before the split. The empty element after a final line end is dropped, so
// "a\r\nb\r\n" gives the lines a and b with "\r\n", and empty text gives no lines.
IniDocument IniDocument::fromText(const QString& text)
{
    IniDocument doc;
    if (text.contains(QStringLiteral("\r\n")))
        doc.m_lineEnd = QStringLiteral("\r\n");
    QString normalized = text;
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normalized.replace(u'\r', u'\n');
    doc.m_lines = normalized.split(u'\n');
    if (!doc.m_lines.isEmpty() && doc.m_lines.back().isEmpty())
        doc.m_lines.removeLast();
    return doc;
}

// Every line, the last one included, is followed by the line end, so text read without a final
// line end gains one.
QString IniDocument::toText() const
{
    QString text;
    for (const QString& line : m_lines)
        text += line + m_lineEnd;
    return text;
}

// Each header with a matching name opens a range that runs to the next header of any name, or to
// the end. For the lines [A], x=1, [B], [a], y=2 the section "a" yields {0,2} and {3,5}. Ranges
// come in file order and never overlap, which removeKeys and removeSection depend on. Setting i to
// the range's end minus one resumes the scan at the next header.
QList<IniDocument::Range> IniDocument::findSections(const QString& section) const
{
    QList<Range> ranges;
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const auto name = sectionNameOf(m_lines[i]);
        if (!name || !sameName(*name, section))
            continue;
        Range range{i, i + 1};
        while (range.end < m_lines.size() && !sectionNameOf(m_lines[range.end]))
            ++range.end;
        ranges.append(range);
        i = range.end - 1;
    }
    return ranges;
}

// Searches the blocks in file order and returns the first matching key line, so the first value
// written wins. The result also carries the key as it is spelled in the file.
std::optional<IniDocument::KeyPosition> IniDocument::findKey(const QString& section, const QString& key) const
{
    for (const Range& range : findSections(section)) {
        for (qsizetype i = range.header + 1; i < range.end; ++i) {
            const auto kl = keyLineOf(m_lines[i]);
            if (kl && sameName(kl->key, key))
                return KeyPosition{i, kl->key, kl->value};
        }
    }
    return std::nullopt;
}

std::optional<QString> IniDocument::value(const QString& section, const QString& key) const
{
    if (const auto found = findKey(section, key))
        return found->value;
    return std::nullopt;
}

// An existing key keeps its spelling but its whole line is rewritten, so Name = "x" becomes Name=y
// without the spaces or quotes. Only the first occurrence changes; later duplicates stay in the
// file, still hidden behind it.
void IniDocument::setValue(const QString& section, const QString& key, const QString& value)
{
    if (const auto found = findKey(section, key)) {
        m_lines[found->line] = found->key + u'=' + singleLine(value);
        return;
    }
    appendToSection(section, findSections(section), {key + u'=' + singleLine(value)});
}

void IniDocument::appendToSection(const QString& section, const QList<Range>& ranges, const QStringList& added)
{
    // A missing section goes at the end, after one blank line when the last line has content, so
    // that sections stay separated.
    if (ranges.isEmpty()) {
        if (!m_lines.isEmpty() && !m_lines.back().trimmed().isEmpty())
            m_lines.append(QString());
        m_lines.append(u'[' + section + u']');
        m_lines.append(added);
        return;
    }
    // After the first section's last line that is not blank.
    const Range& first = ranges.front();
    // lastContent starts at the header, so a block that holds only blank lines gets the new lines
    // straight after its header. Blank lines that end the block stay in front of the next header.
    qsizetype lastContent = first.header;
    for (qsizetype i = first.header + 1; i < first.end; ++i) {
        if (!m_lines[i].trimmed().isEmpty())
            lastContent = i;
    }
    QStringList lines = m_lines.mid(0, lastContent + 1);
    lines.append(added);
    lines.append(m_lines.mid(lastContent + 1));
    m_lines = std::move(lines);
}

void IniDocument::removeKey(const QString& section, const QString& key)
{
    // Each pass removes one line and searches again, so every occurrence of the key in every block
    // of the section goes.
    while (const auto found = findKey(section, key))
        m_lines.removeAt(found->line);
}

void IniDocument::removeSection(const QString& section)
{
    const QList<Range> ranges = findSections(section);
    // Blocks are removed from the last to the first, so the line numbers of the blocks still to be
    // removed stay valid.
    for (auto it = ranges.crbegin(); it != ranges.crend(); ++it)
        m_lines.remove(it->header, it->end - it->header);
}

void IniDocument::setValues(const QString& section, const QList<QPair<QString, QString>>& values)
{
    struct Stored {
        qsizetype line;
        QString key;
    };
    QHash<QString, Stored> stored; // the first line of each key, as setValue finds it
    const QList<Range> ranges = findSections(section);
    // Rewriting a line in place never shifts the other lines, so the line numbers collected here
    // stay valid through the loop below.
    for (const Range& range : ranges) {
        for (qsizetype i = range.header + 1; i < range.end; ++i) {
            if (const auto kl = keyLineOf(m_lines[i]); kl && !stored.contains(kl->key.toCaseFolded()))
                stored.insert(kl->key.toCaseFolded(), Stored{i, kl->key});
        }
    }
    QStringList added;
    QHash<QString, qsizetype> addedIndex;
    // A key already in the section has its first line rewritten, as setValue would do. A new key
    // given twice keeps one pending line, with its first spelling and its last value. The
    // remaining new keys are appended together, in the order given.
    for (const auto& [key, value] : values) {
        const QString folded = key.toCaseFolded();
        if (const auto found = stored.constFind(folded); found != stored.cend()) {
            m_lines[found->line] = found->key + u'=' + singleLine(value);
        } else if (const auto again = addedIndex.constFind(folded); again != addedIndex.cend()) {
            const QString& line = added[*again];
            added[*again] = line.left(line.indexOf(u'=')) + u'=' + singleLine(value);
        } else {
            addedIndex.insert(folded, added.size());
            added.append(key + u'=' + singleLine(value));
        }
    }
    // With nothing new, nothing is appended, so a section missing from the file is not created
    // just to hold no keys.
    if (!added.isEmpty())
        appendToSection(section, ranges, added);
}

// Rebuilds the lines in one pass. Lines up to and including each block's header are copied; a
// block's own lines are copied unless they are one of the named keys; everything after the last
// block is copied. Every occurrence of a named key in every block is dropped.
void IniDocument::removeKeys(const QString& section, const QStringList& keys)
{
    QSet<QString> folded;
    for (const QString& key : keys)
        folded.insert(key.toCaseFolded());
    QList<Range> ranges = findSections(section);
    QStringList lines;
    qsizetype next = 0;
    for (const Range& range : ranges) {
        for (; next <= range.header; ++next)
            lines.append(m_lines[next]);
        for (; next < range.end; ++next) {
            const auto kl = keyLineOf(m_lines[next]);
            if (!kl || !folded.contains(kl->key.toCaseFolded()))
                lines.append(m_lines[next]);
        }
    }
    for (; next < m_lines.size(); ++next)
        lines.append(m_lines[next]);
    m_lines = std::move(lines);
}

QHash<QString, QString> IniDocument::valuesByKey(const QString& section) const
{
    QHash<QString, QString> values;
    for (const Range& range : findSections(section)) {
        for (qsizetype i = range.header + 1; i < range.end; ++i) {
            if (const auto kl = keyLineOf(m_lines[i]); kl && !values.contains(kl->key.toCaseFolded()))
                values.insert(kl->key.toCaseFolded(), kl->value);
        }
    }
    return values;
}

bool IniDocument::hasSection(const QString& section) const { return !findSections(section).isEmpty(); }

// Lists every header in file order, so a name written twice appears twice.
QStringList IniDocument::sectionNames() const
{
    QStringList names;
    for (const QString& line : m_lines) {
        if (const auto name = sectionNameOf(line))
            names.append(*name);
    }
    return names;
}

// Keys come in the order of their first appearance across all blocks, each with its first value.
// Later duplicates are skipped by a linear search of the keys already collected.
QList<QPair<QString, QString>> IniDocument::entries(const QString& section) const
{
    QList<QPair<QString, QString>> result;
    for (const Range& range : findSections(section)) {
        for (qsizetype i = range.header + 1; i < range.end; ++i) {
            const auto kl = keyLineOf(m_lines[i]);
            if (!kl)
                continue;
            const bool seen = std::any_of(result.cbegin(), result.cend(),
                                          [&](const auto& entry) { return sameName(entry.first, kl->key); });
            if (!seen)
                result.append({kl->key, kl->value});
        }
    }
    return result;
}

qsizetype IniDocument::blockCount(const QString& section) const { return findSections(section).size(); }

// Follows the same rule as entries, limited to the lines of the first block.
QList<QPair<QString, QString>> IniDocument::firstBlockEntries(const QString& section) const
{
    QList<QPair<QString, QString>> result;
    const QList<Range> ranges = findSections(section);
    if (ranges.isEmpty())
        return result;
    for (qsizetype i = ranges.first().header + 1; i < ranges.first().end; ++i) {
        const auto kl = keyLineOf(m_lines[i]);
        if (kl && std::none_of(result.cbegin(), result.cend(),
                               [&](const auto& entry) { return sameName(entry.first, kl->key); }))
            result.append({kl->key, kl->value});
    }
    return result;
}

void IniDocument::removeFirstBlock(const QString& section)
{
    const QList<Range> ranges = findSections(section);
    if (!ranges.isEmpty())
        m_lines.remove(ranges.first().header, ranges.first().end - ranges.first().header);
}

std::optional<int> parseProfileInteger(const QString& text)
{
    bool ok = false;
    // toInt in base 10 on the trimmed text: "  42 " gives 42, while "4x", an empty text or a
    // number outside the int range gives nothing.
    const int value = text.trimmed().toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

IniFile::IniFile(QString path) : m_path(std::move(path)) {}

IniDocument IniFile::load() const
{
    const auto text = readLatin1File(resolveCaseInsensitive(m_path));
    // When readLatin1File gives no text, the document is empty, so every read falls back to its
    // default.
    return IniDocument::fromText(text.value_or(QString()));
}

QString IniFile::readString(const QString& section, const QString& key, const QString& fallback) const
{
    return load().value(section, key).value_or(fallback);
}

int IniFile::readInteger(const QString& section, const QString& key, int fallback) const
{
    const auto text = load().value(section, key);
    if (!text)
        return fallback;
    return parseProfileInteger(*text).value_or(fallback);
}

bool IniFile::readBool(const QString& section, const QString& key, bool fallback) const
{
    // The fallback goes in as 1 or 0, and any non-zero result is true. So "yes", which is not an
    // integer, gives the fallback, while "2" gives true.
    return readInteger(section, key, fallback ? 1 : 0) != 0;
}

DateTime IniFile::readDateTime(const QString& section, const QString& key, DateTime fallback) const
{
    const auto text = load().value(section, key);
    // An empty value gives the fallback without being parsed.
    if (!text || text->isEmpty())
        return fallback;
    return DateTime::parse(*text).valueOr(fallback);
}

bool IniFile::valueExists(const QString& section, const QString& key) const
{
    return load().value(section, key).has_value();
}

bool IniFile::sectionExists(const QString& section) const { return load().hasSection(section); }

QStringList IniFile::readSectionKeys(const QString& section) const
{
    QStringList keys;
    for (const auto& entry : load().entries(section))
        keys.append(entry.first);
    return keys;
}

QList<QPair<QString, QString>> IniFile::readSectionValues(const QString& section) const
{
    return load().entries(section);
}

void IniFile::update(const std::function<void(IniDocument&)>& change)
{
    // The change always counts as made, so the file is replaced even when the change left its text
    // as it was.
    updateIf([&](IniDocument& doc) {
        change(doc);
        return true;
    });
}

bool IniFile::updateIf(const std::function<bool(IniDocument&)>& change)
{
    const QString target = resolveCaseInsensitive(m_path);
    // The lock is taken before the read and is released when lock goes out of scope after the
    // replacement, so another locking writer cannot change the file in between. When nothing is
    // written, discardUnwritten removes an empty file that exists only because the lock created
    // it. A failed write does the same and then rethrows.
    IniWriteLock lock(target);
    IniDocument doc = IniDocument::fromText(readLatin1File(target).value_or(QString()));
    if (!change(doc)) {
        lock.discardUnwritten();
        return false;
    }
    try {
        writeLatin1FileAtomically(target, doc.toText());
    } catch (const Error&) {
        lock.discardUnwritten();
        throw;
    }
    return true;
}

bool IniFile::updateIfUnchangedByOthers(const std::function<bool(IniDocument&)>& change)
{
    const QString target = resolveCaseInsensitive(m_path);
    IniWriteLock lock(target);
    // The text read here is compared with a fresh read just before each replacement. The lock
    // keeps out only our own processes; this comparison is what protects changes made by programs
    // that do not take the lock.
    QString read = readLatin1File(target).value_or(QString());
    // A writer that keeps rewriting the file through all these attempts
    // wins: nothing is replaced, and the caller is told.
    constexpr int Attempts = 20;
    for (int attempt = 1;; ++attempt) {
        IniDocument doc = IniDocument::fromText(read);
        if (!change(doc)) {
            lock.discardUnwritten();
            return false;
        }
        QString now = readLatin1File(target).value_or(QString());
        if (now != read) {
            if (attempt == Attempts) {
                lock.discardUnwritten();
                throw Error(QStringLiteral("%1 kept changing while it was being written; it was left as it is")
                                .arg(target));
            }
            read = std::move(now);
            // The pause grows with each attempt: 10, 20 up to 190 ms, which is 1900 ms in all
            // before attempt 20 gives up with Error.
            QThread::msleep(10 * attempt); // let the other writer finish
            continue;
        }
        try {
            writeLatin1FileAtomically(target, doc.toText());
        } catch (const Error&) {
            lock.discardUnwritten();
            throw;
        }
        return true;
    }
}

void IniFile::writeString(const QString& section, const QString& key, const QString& value)
{
    // Each write is its own locked read and replacement of the file. Setting several values
    // through update replaces the file once.
    update([&](IniDocument& doc) { doc.setValue(section, key, value); });
}

void IniFile::writeInteger(const QString& section, const QString& key, int value)
{
    writeString(section, key, QString::number(value));
}

void IniFile::writeBool(const QString& section, const QString& key, bool value)
{
    writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void IniFile::writeDateTime(const QString& section, const QString& key, DateTime value)
{
    writeString(section, key, value.toDateTimeText());
}

void IniFile::deleteKey(const QString& section, const QString& key)
{
    update([&](IniDocument& doc) { doc.removeKey(section, key); });
}

void IniFile::eraseSection(const QString& section)
{
    update([&](IniDocument& doc) { doc.removeSection(section); });
}

QStringList IniFile::readList(const QString& section, const QString& prefix) const
{
    QStringList values;
    // Each row holds a single column, so front() is the value.
    for (const QStringList& row : readRecords(section, {prefix}))
        values.append(row.front());
    return values;
}

// Stops at the first index whose first-column key is missing or empty; a missing key in another
// column gives an empty string. With Name0=a, Location0=x, Name1=b and no Name2, the prefixes Name
// and Location give [a, x] and [b, ""].
QList<QStringList> IniFile::readRecords(const QString& section, const QStringList& prefixes) const
{
    QList<QStringList> rows;
    if (prefixes.isEmpty())
        return rows;
    // Lookups use the case-folded names that valuesByKey stores, so Name0 and NAME0 match.
    const QHash<QString, QString> values = load().valuesByKey(section);
    for (int i = 0;; ++i) {
        const QString index = QString::number(i);
        const auto first = values.constFind((prefixes.front() + index).toCaseFolded());
        if (first == values.cend() || first->isEmpty())
            break;
        QStringList row{*first};
        for (qsizetype c = 1; c < prefixes.size(); ++c)
            row.append(values.value((prefixes[c] + index).toCaseFolded()));
        rows.append(row);
    }
    return rows;
}

void IniFile::saveList(const QString& section, const QString& prefix, const QStringList& values)
{
    QList<QStringList> rows;
    for (const QString& v : values)
        rows.append(QStringList{v});
    saveRecords(section, {prefix}, rows);
}

void IniFile::saveRecords(const QString& section, const QStringList& prefixes, const QList<QStringList>& rows)
{
    // In one pass over the file's lines: a list of thousands of records is
    // saved in time proportional to its length.
    update([&](IniDocument& doc) {
        // Each prefix's old keys are counted from 0 up to its own first missing or blank key, so
        // columns of different lengths are all removed. Numbered keys after a gap are not removed;
        // they stay unless a new row reaches their index.
        const QHash<QString, QString> stored = doc.valuesByKey(section);
        QStringList old;
        for (const QString& prefix : prefixes) {
            for (int i = 0;; ++i) {
                const QString key = prefix + QString::number(i);
                const auto value = stored.constFind(key.toCaseFolded());
                if (value == stored.cend() || value->isEmpty())
                    break;
                old.append(key);
            }
        }
        // Because the old keys are removed first, the new keys are appended, in row order (Name0,
        // Location0, Name1, ...), after the first block's last non-blank line rather than written
        // where the old ones were. Only keys left after a gap are rewritten in place.
        doc.removeKeys(section, old);
        QList<QPair<QString, QString>> values;
        for (qsizetype i = 0; i < rows.size(); ++i) {
            for (qsizetype c = 0; c < prefixes.size(); ++c)
                values.append({prefixes[c] + QString::number(i), rows[i].value(c)});
        }
        doc.setValues(section, values);
    });
}

} // namespace pendrel
