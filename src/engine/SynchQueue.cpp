/*
 * Keeps a set of staff-number and date keys in step with the Synch list, so that a day already
 * queued is refused without walking the rows. It also caches the staff numbers a SynchList.ini
 * file marks. Any reset, removal, data change or layout change of the list makes the keys stale,
 * and the next contains() rebuilds them from the list. Rows the queue inserts itself do not. The
 * marks are read again only when the file's path, modification time or size differs from the last
 * read.
 */
#include "SynchQueue.h"

#include "app/IniFile.h"
#include "app/ListModel.h"

#include <QFileInfo>

namespace pendrel::engine {

SynchQueue::SynchQueue(ListModel& list) : m_list(list)
{
    // Each connection uses m_watch as its context object, so it ends when the queue and its
    // m_watch member are destroyed.
    const auto stale = [this] { m_stale = true; };
    QObject::connect(&m_list, &QAbstractItemModel::modelReset, &m_watch, stale);
    QObject::connect(&m_list, &QAbstractItemModel::rowsRemoved, &m_watch, stale);
    QObject::connect(&m_list, &QAbstractItemModel::dataChanged, &m_watch, stale);
    QObject::connect(&m_list, &QAbstractItemModel::layoutChanged, &m_watch, stale);
    // add() sets m_adding around its own addRow and then inserts the key itself, so only inserts
    // by others force a rebuild.
    QObject::connect(&m_list, &QAbstractItemModel::rowsInserted, &m_watch, [this] {
        if (!m_adding)
            m_stale = true;
    });
}

SynchQueue::~SynchQueue() = default;

void SynchQueue::rebuild()
{
    m_keys.clear();
    // Columns 0 and 1 hold the staff number and the date text. A short row gives empty text for a
    // missing column.
    for (const QStringList& row : m_list.rows())
        m_keys.insert(key(row.value(0), row.value(1)));
    m_stale = false;
}

bool SynchQueue::contains(const QString& staffNo, DateTime date)
{
    if (m_stale)
        rebuild();
    return m_keys.contains(key(staffNo, date.toDateText()));
}

bool SynchQueue::add(const QString& staffNo, DateTime weekDate, DateTime date)
{
    if (contains(staffNo, date))
        return false;
    m_adding = true;
    m_list.addRow({staffNo, date.toDateText(), weekDate.toDateText()});
    m_adding = false;
    m_keys.insert(key(staffNo, date.toDateText()));
    return true;
}

namespace {
const QString MarkSection = QStringLiteral("synch");
}

void SynchQueue::readMarks(const QString& iniPath)
{
    const QFileInfo info(iniPath);
    // A missing file gets -2 rather than the -1 of a queue that has read nothing, so it is read
    // once (giving no marks) and then skipped until it appears.
    const qint64 stamp = info.exists() ? info.lastModified().toMSecsSinceEpoch() : -2;
    const qint64 size = info.exists() ? info.size() : -2;
    if (iniPath == m_marksPath && stamp == m_marksStamp && size == m_marksSize)
        return;
    m_marks.clear();
    for (const auto& [key, value] : IniFile(iniPath).readSectionValues(MarkSection)) {
        // Only a value of exactly "1" after trimming marks a staff number. Keys are trimmed and
        // upper-cased, as isMarked does with its argument.
        if (value.trimmed() == QLatin1String("1"))
            m_marks.insert(key.trimmed().toUpper());
    }
    m_marksPath = iniPath;
    m_marksStamp = stamp;
    m_marksSize = size;
}

bool SynchQueue::isMarked(const QString& iniPath, const QString& staffNo)
{
    readMarks(iniPath);
    return m_marks.contains(staffNo.trimmed().toUpper());
}

void SynchQueue::mark(const QString& iniPath, const QString& staffNo) { mark(iniPath, QStringList{staffNo}); }

void SynchQueue::mark(const QString& iniPath, const QStringList& staffNos)
{
    if (staffNos.isEmpty())
        return;
    writeMarks(iniPath, staffNos);
    // A write that only sets an existing key to 1 can leave both the size and the timestamp
    // unchanged, so clearing the path is what forces the next read.
    m_marksPath.clear(); // read afresh next time, with the file's new stamp
}

void SynchQueue::writeMarks(const QString& iniPath, const QStringList& staffNos)
{
    if (staffNos.isEmpty())
        return;
    IniFile(iniPath).update([&](IniDocument& document) {
        for (const QString& staffNo : staffNos)
            document.setValue(MarkSection, staffNo, QStringLiteral("1"));
    });
}

} // namespace pendrel::engine
