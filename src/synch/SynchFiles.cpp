#include "SynchFiles.h"

#include "app/Error.h"
#include "app/IniFile.h"
#include "app/TextFiles.h"

#include <QFileInfo>
#include <QSet>

#include <optional>

namespace pendrel::synch {
namespace {

// The widths of the hours rows' columns the values end in: a longer value
// would fail the insert (or be cut) long after the section was taken.
constexpr int StaffNoWidth = 20;
constexpr int AreaWidth = 100;
constexpr int TemplateWidth = 100;

// One section's values looked up by key, without regard to case, as the
// profile rules read them.
class SectionValues {
public:
    explicit SectionValues(const QList<QPair<QString, QString>>& values)
    {
        for (const auto& [key, value] : values)
            m_values.insert(key.toCaseFolded(), value);
    }
    QString operator[](const QString& key) const { return m_values.value(key.toCaseFolded()).trimmed(); }

private:
    QHash<QString, QString> m_values;
};

// What is wrong with a section, collected while its values are read.
class SectionCheck {
public:
    SectionCheck(const QString& file, const QString& section) : m_file(file), m_section(section) {}

    // A date or date-time that must be there.
    DateTime required(const QString& key, const QString& text)
    {
        if (text.isEmpty()) {
            fail(QStringLiteral("%1 is missing").arg(key));
            return {};
        }
        return parsed(key, text);
    }
    // A week date: 0 or none is unknown (null).
    DateTime optionalDate(const QString& key, const QString& text)
    {
        if (text.isEmpty() || text == QLatin1String("0"))
            return {};
        return parsed(key, text).date();
    }
    void width(const QString& what, const QString& text, int columnWidth)
    {
        if (text.size() > columnWidth)
            fail(QStringLiteral("%1 \"%2\" is longer than %3 characters").arg(what, text).arg(columnWidth));
    }
    void fail(const QString& what) { m_faults << what; }
    bool ok() const { return m_faults.isEmpty(); }
    QString problem() const
    {
        return QStringLiteral("%1 [%2]: %3; the section stays in the file")
            .arg(m_file, m_section, m_faults.join(QStringLiteral("; ")));
    }

private:
    DateTime parsed(const QString& key, const QString& text)
    {
        const Result<DateTime> value = DateTime::parse(text);
        if (!value) {
            fail(QStringLiteral("%1 \"%2\" is not a date").arg(key, text));
            return {};
        }
        return value.value();
    }

    QString m_file;
    QString m_section;
    QStringList m_faults;
};

void checkStaff(SectionCheck& check, const QString& staffNo)
{
    if (staffNo.isEmpty())
        check.fail(QStringLiteral("no staff number before the marker"));
    check.width(QStringLiteral("staff number"), staffNo, StaffNoWidth);
}

std::optional<SynchFileRequest> readRequest(const SynchFileSection& source, qsizetype marker, SectionCheck& check)
{
    SynchFileRequest request;
    request.source = source;
    request.staffNo = source.section.left(marker).trimmed();
    checkStaff(check, request.staffNo);
    const QString dateText = source.section.mid(marker + RequestMarker.size()).trimmed();
    const SectionValues values(source.values);
    request.date = check.required(QStringLiteral("the date"), dateText).date();
    request.weekDate = check.optionalDate(QStringLiteral("Weekdate"), values[QStringLiteral("Weekdate")]);
    request.submitted = check.required(QStringLiteral("submit"), values[QStringLiteral("submit")]);
    if (!check.ok())
        return std::nullopt;
    return request;
}

std::optional<SynchFileEvent> readEvent(const SynchFileSection& source, qsizetype marker, SectionCheck& check)
{
    SynchFileEvent event;
    event.source = source;
    event.staffNo = source.section.left(marker).trimmed();
    event.rest = source.section.mid(marker + EventMarker.size());
    checkStaff(check, event.staffNo);
    const SectionValues values(source.values);
    event.start = check.required(QStringLiteral("Start"), values[QStringLiteral("Start")]);
    event.end = check.required(QStringLiteral("End"), values[QStringLiteral("End")]);
    event.date = check.required(QStringLiteral("Date"), values[QStringLiteral("Date")]).date();
    event.weekDate = check.optionalDate(QStringLiteral("WeekDate"), values[QStringLiteral("WeekDate")]);
    event.area = values[QStringLiteral("Area")];
    event.weekTemplate = values[QStringLiteral("Template")];
    check.width(QStringLiteral("Area"), event.area, AreaWidth);
    check.width(QStringLiteral("Template"), event.weekTemplate, TemplateWidth);
    // An end of 00:00 before its start is the end of the day; any other end
    // before the start cannot be booked.
    // A week date given must be the week of the day: an event under another
    // week would make a week of its own beside the employee's.
    if (check.ok() && !event.weekDate.isNull() &&
        (event.date - event.weekDate < 0 || event.date - event.weekDate >= 7))
        check.fail(QStringLiteral("WeekDate %1 is not the week of Date %2")
                       .arg(event.weekDate.toDateText(), event.date.toDateText()));
    if (check.ok() && event.end < event.start && event.end.timeOfDay() != 0.0)
        check.fail(QStringLiteral("End %1 is before Start %2")
                       .arg(event.end.toDateTimeMinutesText(), event.start.toDateTimeMinutesText()));
    if (!check.ok())
        return std::nullopt;
    return event;
}

bool sameValues(const QList<QPair<QString, QString>>& a, const QList<QPair<QString, QString>>& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].first.compare(b[i].first, Qt::CaseInsensitive) != 0 || a[i].second != b[i].second)
            return false;
    }
    return true;
}

// Whether the section is still as it was read. A second block of the same
// name that a writer appended meanwhile is read as part of the section but is
// a record of its own, so then the first block alone must hold what was read.
enum class EraseCheck { Same, Changed, Gone };
EraseCheck eraseCheck(const IniDocument& doc, const SynchFileSection& section)
{
    const qsizetype blocks = doc.blockCount(section.section);
    if (blocks == 0)
        return EraseCheck::Gone;
    if (blocks == 1)
        return sameValues(doc.entries(section.section), section.values) ? EraseCheck::Same : EraseCheck::Changed;
    const QList<QPair<QString, QString>> first = doc.firstBlockEntries(section.section);
    const bool held = std::all_of(first.cbegin(), first.cend(), [&](const QPair<QString, QString>& entry) {
        return std::any_of(section.values.cbegin(), section.values.cend(), [&](const QPair<QString, QString>& read) {
            return read.first.compare(entry.first, Qt::CaseInsensitive) == 0 && read.second == entry.second;
        });
    });
    return held && !first.isEmpty() ? EraseCheck::Same : EraseCheck::Changed;
}

// Index by index up to the first missing one; a blank entry is kept as it
// is (the list shows it and "-" removes it).
QStringList filesOf(const IniDocument& doc)
{
    const QHash<QString, QString> values = doc.valuesByKey(SynchFilesSection);
    QStringList files;
    for (int i = 0;; ++i) {
        const auto value = values.constFind(QString::number(i));
        if (value == values.cend())
            break;
        files << *value;
    }
    return files;
}

void putFiles(IniDocument& doc, const QStringList& files)
{
    doc.removeSection(SynchFilesSection);
    QList<QPair<QString, QString>> values;
    for (qsizetype i = 0; i < files.size(); ++i)
        values.append({QString::number(i), files[i]});
    doc.setValues(SynchFilesSection, values);
}

} // namespace

QStringList LoadSynchFiles(const QString& synchFilIni)
{
    return filesOf(IniDocument::fromText(readLatin1File(resolveCaseInsensitive(synchFilIni)).value_or(QString())));
}

void SaveSynchFiles(const QString& synchFilIni, const QStringList& files)
{
    IniFile(synchFilIni).update([&](IniDocument& doc) { putFiles(doc, files); });
}

bool ChangeSynchFiles(const QString& synchFilIni, const std::function<bool(QStringList&)>& change)
{
    return IniFile(synchFilIni).updateIf([&](IniDocument& doc) {
        QStringList files = filesOf(doc);
        if (!change(files))
            return false;
        putFiles(doc, files);
        return true;
    });
}

bool AddSynchFile(QStringList& files, const QString& file)
{
    if (file.isEmpty() || files.contains(file))
        return false;
    files << file;
    return true;
}

SynchFileContents ReadSynchFile(const QString& path)
{
    SynchFileContents contents;
    const std::optional<QString> text = readLatin1File(resolveCaseInsensitive(path));
    if (!text) {
        contents.problems << QStringLiteral("The synch file %1 cannot be read (%2)")
                                 .arg(path, QFileInfo::exists(path) ? QStringLiteral("no permission")
                                                                    : QStringLiteral("it does not exist"));
        return contents;
    }
    const IniDocument doc = IniDocument::fromText(*text);
    QSet<QString> seen; // a section written twice is one section
    for (const QString& section : doc.sectionNames()) {
        if (seen.contains(section.toCaseFolded()))
            continue;
        seen.insert(section.toCaseFolded());
        const qsizetype eventAt = section.indexOf(EventMarker, 0, Qt::CaseInsensitive);
        const qsizetype requestAt = eventAt < 0 ? section.indexOf(RequestMarker) : -1;
        if (eventAt < 0 && requestAt < 0)
            continue;
        const SynchFileSection source{path, section, doc.entries(section)};
        SectionCheck check(path, section);
        if (eventAt >= 0) {
            if (auto event = readEvent(source, eventAt, check))
                contents.events.push_back(std::move(*event));
        } else if (auto request = readRequest(source, requestAt, check)) {
            contents.requests.push_back(std::move(*request));
        }
        if (!check.ok())
            contents.problems << check.problem();
    }
    return contents;
}

QStringList EraseSynchSections(const QString& path, const std::vector<SynchFileSection>& sections,
                               QStringList* changedMeanwhile)
{
    QStringList problems;
    QStringList changed;
    if (sections.empty())
        return problems;
    const QString target = resolveCaseInsensitive(path);
    if (!QFileInfo::exists(target))
        return problems; // nothing of them is left to erase
    try {
        IniFile(target).updateIfUnchangedByOthers([&](IniDocument& doc) {
            changed.clear();
            bool erased = false;
            for (const SynchFileSection& section : sections) {
                const EraseCheck check = eraseCheck(doc, section);
                if (check == EraseCheck::Gone)
                    continue;
                if (check == EraseCheck::Changed) {
                    changed << QStringLiteral("Cannot erase [%1] from %2: it was changed since it was read; it is "
                                              "read again at the next pass")
                                   .arg(section.section, path);
                    continue;
                }
                // A block of the same name added after ours is a record of its own.
                doc.removeFirstBlock(section.section);
                erased = true;
            }
            return erased;
        });
    } catch (const Error& error) {
        changed.clear();
        for (const SynchFileSection& section : sections)
            problems << QStringLiteral("Cannot erase [%1] from %2: %3").arg(section.section, path, error.message());
    }
    if (changedMeanwhile)
        *changedMeanwhile << changed;
    else
        problems << changed;
    return problems;
}

} // namespace pendrel::synch
