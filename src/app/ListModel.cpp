/*
 * Holds a table of text rows under captioned columns and tells attached views of each change
 * through the Qt model signals. Adding or removing one row sends insert or remove notifications,
 * while clearing, replacing rows, changing columns and sorting reset the whole model. A row may
 * hold fewer texts than there are columns, and a missing cell shows as empty text.
 */
#include "ListModel.h"

#include <algorithm>

namespace pendrel {

ListModel::ListModel(QList<Column> columns, QObject* parent) : QAbstractTableModel(parent), m_columns(std::move(columns))
{
}

void ListModel::addRow(const QStringList& texts)
{
    // The new row goes at the end, so its index is the current count: with 3 rows it becomes row
    // 3.
    const int at = int(m_rows.size());
    beginInsertRows({}, at, at);
    m_rows.append(texts);
    endInsertRows();
}

void ListModel::removeRowAt(qsizetype i)
{
    // An index outside the rows does nothing, so a stale index from a view is ignored and not
    // reported.
    if (i < 0 || i >= m_rows.size())
        return;
    beginRemoveRows({}, int(i), int(i));
    m_rows.removeAt(i);
    endRemoveRows();
}

void ListModel::clear()
{
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

void ListModel::setRows(QList<QStringList> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

void ListModel::reset(QList<Column> columns, QList<QStringList> rows)
{
    beginResetModel();
    m_columns = std::move(columns);
    m_rows = std::move(rows);
    endResetModel();
}

void ListModel::sortByColumn(int column, Qt::SortOrder order)
{
    // A reset rather than a layout change tells views that every row may have moved, so they drop
    // any index they held.
    beginResetModel();
    // stable_sort keeps rows with equal texts in their former order. Texts are compared as Latin-1
    // bytes, so "Z" sorts before "a", and a missing cell compares as empty and comes first when
    // ascending. Descending swaps the operands rather than negating the test, which keeps the
    // strict ordering the sort needs.
    std::stable_sort(m_rows.begin(), m_rows.end(), [&](const QStringList& a, const QStringList& b) {
        const QByteArray left = a.value(column).toLatin1();
        const QByteArray right = b.value(column).toLatin1();
        return order == Qt::AscendingOrder ? left < right : right < left;
    });
    endResetModel();
}

// Only the invisible root has children: a valid parent gives 0 rows, which keeps the model a flat
// table.
int ListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

int ListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_columns.size()); }

QVariant ListModel::data(const QModelIndex& index, int role) const
{
    // Only the display role carries data; a column beyond the row's texts gives an empty string
    // through value().
    if (!index.isValid() || role != Qt::DisplayRole || index.row() >= m_rows.size())
        return {};
    return m_rows[index.row()].value(index.column());
}

QVariant ListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Captions exist only for the horizontal header in the display role; row headers and other
    // roles get an empty QVariant.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= m_columns.size())
        return {};
    return m_columns[section].caption;
}

// Ten columns, each with its display width; a row for this list gives its texts in the same order.
QList<ListModel::Column> ListModel::clockingsColumns()
{
    return {{QStringLiteral("Staff No"), 80},  {QStringLiteral("Forenames"), 100}, {QStringLiteral("Surname"), 100},
            {QStringLiteral("Date"), 120},     {QStringLiteral("Location"), 100},  {QStringLiteral("Database"), 100},
            {QStringLiteral("Type"), 50},      {QStringLiteral("Area"), 80},       {QStringLiteral("Supervisor"), 80},
            {QStringLiteral("Reader Side"), 80}};
}

QList<ListModel::Column> ListModel::historyColumns()
{
    return {{QStringLiteral("Staff No"), 80},
            {QStringLiteral("From"), 120},
            {QStringLiteral("To"), 120},
            {QStringLiteral("Action"), 200}};
}

QList<ListModel::Column> ListModel::synchColumns()
{
    return {{QStringLiteral("Staff No"), 100}, {QStringLiteral("Date"), 100}, {QStringLiteral("Week Date"), 100}};
}

} // namespace pendrel
