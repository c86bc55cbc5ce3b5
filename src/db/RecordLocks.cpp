/*
 * Reads, sets and clears the advisory rows of TLock over the Employee connection. Each function
 * runs its statement in a try block. A failed statement becomes an Error, which is shown to the
 * operator under one caption and turned into a neutral result: not locked, false, or "?" as
 * another holder. OtherLockHolder and RemoveOwnLock let a caller that has set a lock check for a
 * rival holder and then delete only its own one row.
 */
#include "RecordLocks.h"

#include "db/Statement.h"

#include "Connections.h"
#include "DataModules.h"
#include "app/Error.h"
#include "app/Operator.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace pendrel::db {

namespace {

const QString Caption = QStringLiteral("Tolvex Data Centre");

// Joins the failed step and the engine's text with "\n\r" and shows them as an error message.
void report(DataModules& modules, const QString& text, const QString& error)
{
    modules.operatorInterface().showMessage(Caption, text + QStringLiteral("\n\r") + error, Operator::Icon::Error);
}

} // namespace

LockState IsLocked(DataModules& modules, const QString& record, const QString& lockId)
{
    try {
        QSqlQuery query(modules.database(connection::Employee));
        query.setForwardOnly(true);
        QString sql = QStringLiteral("Select * from TLock where ALockRecord = ?");
        // With no kind given, any lock row of the record counts; with one, a row of that kind or a
        // "-ALL-" row does.
        if (!lockId.isEmpty())
            sql += QStringLiteral(" AND ( (ALockID = ?) OR (ALockID = '-ALL-') )");
        query.prepare(sql);
        query.addBindValue(record);
        if (!lockId.isEmpty())
            query.addBindValue(lockId);
        if (!query.exec())
            throw Error(query.lastError().text());
        // Only the first matching row is read, so with several holders the user reported is
        // whichever row the engine returns first.
        if (!query.next())
            return {};
        return {true, query.value(QStringLiteral("ALOCKUSER")).toString()};
    } catch (const Error& error) {
        report(modules, QStringLiteral("Error in retrieving lock status"), error.message());
        return {};
    }
}

bool SetLock(DataModules& modules, const QString& record, const QString& lockId, const QString& user)
{
    try {
        // The insert has no column list, so the values follow TLock's column order: kind, record,
        // holder.
        runStatement(modules.database(connection::Employee), QStringLiteral("Insert into TLock\n VALUES (?,?,?)"),
                     {lockId, record, user});
        return true;
    } catch (const Error& error) {
        report(modules, QStringLiteral("Error in setting record lock"), error.message());
        return false;
    }
}

bool RemoveLock(DataModules& modules, const QString& record, const QString& lockId)
{
    try {
        QSqlQuery query(modules.database(connection::Employee));
        // Deletes every row of this kind on the record, whoever holds it; "-ALL-" rows stay unless
        // lockId is "-ALL-".
        query.prepare(QStringLiteral("Delete from TLock where (ALockID = ?)\n and (ALockRecord = ?)"));
        query.addBindValue(lockId);
        query.addBindValue(record);
        if (!query.exec())
            throw Error(query.lastError().text());
        return true;
    } catch (const Error& error) {
        report(modules, QStringLiteral("Error removing record lock"), error.message());
        return false;
    }
}

std::optional<QString> OtherLockHolder(DataModules& modules, const QString& record, const QString& lockId,
                                       const QString& user)
{
    try {
        QSqlQuery query(modules.database(connection::Employee));
        query.setForwardOnly(true);
        query.prepare(QStringLiteral("Select ALockID, ALockUser from TLock where ALockRecord = ?"
                                     " AND ( (ALockID = ?) OR (ALockID = '-ALL-') )"));
        query.addBindValue(record);
        query.addBindValue(lockId);
        if (!query.exec())
            throw Error(query.lastError().text());
        // One row is ours; any other is someone else's, also a client that
        // locks under the same user name.
        bool ownSeen = false;
        while (query.next()) {
            const QString holder = query.value(1).toString();
            // Only the first row matching both kind and user is skipped; a "-ALL-" row or a second
            // identical row is returned as someone else's. With two rows (frmEmpWork, ANN) for
            // user ANN, the first is passed over and "ANN" is returned.
            if (!ownSeen && query.value(0).toString().trimmed() == lockId && holder.trimmed() == user) {
                ownSeen = true;
                continue;
            }
            return holder;
        }
        return std::nullopt;
    } catch (const Error& error) {
        report(modules, QStringLiteral("Error in retrieving lock status"), error.message());
        return QStringLiteral("?");
    }
}

bool RemoveOwnLock(DataModules& modules, const QString& record, const QString& lockId, const QString& user)
{
    try {
        runStatement(modules.database(connection::Employee),
                     // One row: a client locking under the same user name keeps its own.
                     QStringLiteral("Delete from TLock where (ALockID = ?)\n and (ALockRecord = ?) and (ALockUser = ?) "
                                    "rows 1"),
                     {lockId, record, user});
        return true;
    } catch (const Error& error) {
        report(modules, QStringLiteral("Error removing record lock"), error.message());
        return false;
    }
}

} // namespace pendrel::db
