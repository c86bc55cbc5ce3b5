#include "SynchQueue.h"

#include "app/ListModel.h"

namespace pendrel::engine {

SynchQueue::SynchQueue(ListModel& list) : m_list(list)
{
    const auto stale = [this] { m_stale = true; };
    QObject::connect(&m_list, &QAbstractItemModel::modelReset, &m_watch, stale);
    QObject::connect(&m_list, &QAbstractItemModel::rowsRemoved, &m_watch, stale);
    QObject::connect(&m_list, &QAbstractItemModel::dataChanged, &m_watch, stale);
    QObject::connect(&m_list, &QAbstractItemModel::layoutChanged, &m_watch, stale);
    QObject::connect(&m_list, &QAbstractItemModel::rowsInserted, &m_watch, [this] {
        if (!m_adding)
            m_stale = true;
    });
}

SynchQueue::~SynchQueue() = default;

void SynchQueue::rebuild()
{
    m_keys.clear();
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

} // namespace pendrel::engine
