/*
 * Writes and reads rows of ACTITEMS on the central connection. AddActionItem and AddActionItems
 * first prune old acted-on items, then build their rows through the qryActItem dataset and apply
 * them with ApplyAndLog. The optional actionItemWritten callback is called only after a successful
 * apply. Write failures are caught and sent to the message log rather than thrown.
 * CountWaitingActionItems and NewestWaitingActionItems read waiting items directly with
 * runStatement and let Error reach the caller.
 */
#include "ActionItems.h"

#include "Connections.h"
#include "DataModules.h"
#include "Dataset.h"
#include "Queries.h"
#include "Statement.h"
#include "SystemKeys.h"
#include "app/Clock.h"
#include "app/Error.h"
#include "app/MessageLog.h"

#include <QSqlQuery>

namespace pendrel::db {

namespace {

// Deletes items whose LACTREQ reads TRUE in any case and whose DEVENT falls before midnight of the
// day 30 days before now's date; for example, if now is 10:00 on day 40, the cut-off is 00:00 on
// day 10, whatever the time of day.
void deleteOldItems(DataModules& modules, DateTime now)
{
    // Any Error is swallowed here, so a failed clean-up never stops the new item from being
    // written.
    try {
        QSqlQuery query(modules.database(connection::Central));
        query.prepare(QStringLiteral("delete from actitems where upper(lactreq) = ? and devent < ?"));
        query.addBindValue(QStringLiteral("TRUE"));
        query.addBindValue(now.date().addDays(-30).toQDateTime());
        query.exec();
    } catch (const Error&) {
        // The clean-up is best effort.
    }
}

} // namespace

void AddActionItem(DataModules& modules, const QString& actionRequired, const QString& message, int solutionNumber)
{
    // One timestamp serves both as the clean-up cut-off and as the new row's DEVENT.
    const DateTime now = modules.clock().now();
    deleteOldItems(modules, now);
    try {
        Dataset items = queries::qryActItem(modules);
        items.open();
        const int row = items.appendRow();
        items.setValue(row, QStringLiteral("APRODUCT"), QStringLiteral("Kelvra"));
        items.setValue(row, QStringLiteral("LACTREQ"), actionRequired);
        items.setValue(row, QStringLiteral("MMESSAGE"), message);
        items.setValue(row, QStringLiteral("DEVENT"), QVariant::fromValue(now));
        // For zero or negative numbers ISOLUTION is not set at all, rather than being written as
        // 0.
        if (solutionNumber > 0)
            items.setValue(row, QStringLiteral("ISOLUTION"), solutionNumber);
        items.post(row);
        modules.ApplyAndLog(connection::Central, {&items});
        // The callback is optional and runs only once ApplyAndLog has returned without throwing.
        if (modules.actionItemWritten)
            modules.actionItemWritten(message, solutionNumber);
    } catch (const Error& error) {
        // Swallowed for the caller, but never silently: the item's reader may
        // be waiting for it.
        modules.messages().LogMessage(QStringLiteral("Action item not written: ") + error.message() +
                                      QStringLiteral(" (") + message + u')');
    }
}

bool AddActionItems(DataModules& modules, SystemKeys& keys, const QList<ActionItemRow>& rows, bool deleteOld)
{
    // An empty list returns true with no clean-up and no database access.
    if (rows.isEmpty())
        return true;
    const DateTime now = modules.clock().now();
    if (deleteOld)
        deleteOldItems(modules, now);
    try {
        Dataset items = queries::qryActItem(modules);
        // The hook gives each appended row its IKEY from the caller's SystemKeys, so the keys come
        // from blocks the caller has already reserved.
        items.onNewRow = [&keys](Dataset& d, int row) { d.setValue(row, QStringLiteral("IKEY"), keys.next()); };
        items.open();
        for (const ActionItemRow& item : rows) {
            const int row = items.appendRow();
            items.setValue(row, QStringLiteral("APRODUCT"), QStringLiteral("Kelvra"));
            items.setValue(row, QStringLiteral("LACTREQ"), item.actionRequired);
            items.setValue(row, QStringLiteral("MMESSAGE"), item.message);
            items.setValue(row, QStringLiteral("DEVENT"), QVariant::fromValue(now));
            if (item.solutionNumber > 0)
                items.setValue(row, QStringLiteral("ISOLUTION"), item.solutionNumber);
            items.post(row);
        }
        // A single ApplyAndLog call covers every posted row; on Error each row's message is logged
        // and false is returned.
        modules.ApplyAndLog(connection::Central, {&items});
    } catch (const Error& error) {
        for (const ActionItemRow& item : rows)
            modules.messages().LogMessage(QStringLiteral("Action item not written: ") + error.message() +
                                          QStringLiteral(" (") + item.message + u')');
        return false;
    }
    // Callbacks run in list order, and only after the whole batch has been applied.
    if (modules.actionItemWritten) {
        for (const ActionItemRow& item : rows)
            modules.actionItemWritten(item.message, item.solutionNumber);
    }
    return true;
}

void AddEngineActionItem(DataModules& modules, const QString& errorText, int solutionNumber)
{
    // For example, "Disk full" is stored as "Disk full at " followed by now in minutes, with
    // action required "No".
    AddActionItem(modules, QStringLiteral("No"),
                  errorText + QStringLiteral(" at ") + modules.clock().now().toDateTimeMinutesText(), solutionNumber);
}

int CountWaitingActionItems(DataModules& modules)
{
    // Matches YES in any case; when no row comes back the count is 0.
    QSqlQuery query = runStatement(modules.database(connection::Central),
                                   QStringLiteral("select count(*) from ACTITEMS where upper(LACTREQ) = 'YES'"));
    return query.next() ? query.value(0).toInt() : 0;
}

QList<StoredActionItem> NewestWaitingActionItems(DataModules& modules, int limit)
{
    // The limit is bound into first (?) as the row count, and DEVENT desc puts the newest items
    // first.
    QSqlQuery query = runStatement(modules.database(connection::Central),
                                   QStringLiteral("select first (?) DEVENT, MMESSAGE, ISOLUTION from ACTITEMS "
                                                  "where upper(LACTREQ) = 'YES' order by DEVENT desc"),
                                   {limit});
    QList<StoredActionItem> items;
    while (query.next()) {
        const QVariant event = query.value(0);
        // A null DEVENT becomes a default DateTime, and a null ISOLUTION reads as 0 through toInt.
        items.append({event.isNull() ? DateTime() : DateTime::fromQDateTime(event.toDateTime()),
                      query.value(1).toString(), query.value(2).toInt()});
    }
    return items;
}

} // namespace pendrel::db
