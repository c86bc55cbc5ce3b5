/*
 * Writes the report files behind the main window's buttons and clears History. Each report name is
 * appended directly to programFolder, so the folder must already end with a separator. HeaderSort
 * keeps the one sort direction shared by every column of a list.
 */
#include "ListReports.h"

#include "app/DayListJournal.h"
#include "app/HtmlListWriter.h"
#include "app/ListModel.h"
#include "app/MessageLog.h"
#include "app/TextFiles.h"

namespace pendrel::housekeeping {

QString SaveReport(const QString& programFolder, const ListModel& clockings, DateTime now)
{
    const QString fileName = programFolder + QStringLiteral("Time.htm");
    writeHtmlList(fileName, QStringLiteral("Employee In Report"), clockings, now);
    return fileName;
}

QString SaveHistory(const QString& programFolder, const ListModel& history, DateTime now)
{
    const QString fileName = programFolder + QStringLiteral("History.htm");
    writeHtmlList(fileName, QStringLiteral("Employee events report"), history, now);
    return fileName;
}

QString SaveExceptions(const QString& programFolder, const MessageLog& messages)
{
    const QString fileName = programFolder + QStringLiteral("wcompare.txt");
    QString text;
    for (const QString& line : messages.lines())
        text += line + u'\n';
    writeLatin1FileAtomically(fileName, text);
    return fileName;
}

void EraseHistory(ListModel& history, DayListJournal* journal)
{
    // The journal is erased before the list, so an exception from the journal leaves the list
    // untouched.
    if (journal)
        journal->eraseHistory({});
    history.clear();
}

void HeaderSort::clicked(ListModel& list, int column)
{
    // The direction flips on every click even when the column changes.
    m_order = m_order == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    list.sortByColumn(column, m_order);
}

} // namespace pendrel::housekeeping
