#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <QStringList>

namespace pendrel {

// A list shown on a page of the main window (Clockings, History, Synch ...):
// ordered columns with a caption and a display width, rows of texts (the
// first text is the row's caption). A plain model of the core; a window may
// put a view on it, the core never needs one.
class ListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    struct Column {
        QString caption;
        int width = 100;
    };

    explicit ListModel(QList<Column> columns, QObject* parent = nullptr);

    const QList<Column>& columns() const { return m_columns; }
    const QList<QStringList>& rows() const { return m_rows; }
    qsizetype size() const { return m_rows.size(); }
    bool isEmpty() const { return m_rows.isEmpty(); }
    const QStringList& row(qsizetype i) const { return m_rows[i]; }

    void addRow(const QStringList& texts);
    void removeRowAt(qsizetype i);
    void clear();
    // Replaces every row at once (one reset for a whole list loaded or rebuilt).
    void setRows(QList<QStringList> rows);
    // Replaces the columns and the rows (a grid whose columns grow with its rows).
    void reset(QList<Column> columns, QList<QStringList> rows);
    // Sorts by the texts of one column, byte-wise.
    void sortByColumn(int column, Qt::SortOrder order);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The standard lists of the main window.
    static QList<Column> clockingsColumns();
    static QList<Column> historyColumns();
    static QList<Column> synchColumns();

private:
    QList<Column> m_columns;
    QList<QStringList> m_rows;
};

} // namespace pendrel
