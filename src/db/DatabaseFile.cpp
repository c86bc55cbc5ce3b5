/*
 * Creates a new, empty database by running a CREATE DATABASE statement with no database attached,
 * then detaches the handle the engine fills in. Any failure becomes an Error that carries the
 * engine's messages.
 */
#include "DatabaseFile.h"

#include "app/Error.h"

#include <ibase.h>

namespace pendrel::db {

namespace {

QString engineErrorText(const ISC_STATUS* status)
{
    QString text;
    char buffer[512];
    const ISC_STATUS* cursor = status;
    // fb_interpret moves the cursor through the status vector one message at a time and returns 0
    // when none is left; the messages are joined with " - ".
    while (fb_interpret(buffer, sizeof buffer, &cursor) > 0) {
        if (!text.isEmpty())
            text += QStringLiteral(" - ");
        text += QString::fromUtf8(buffer);
    }
    return text;
}

// Doubles each single quote so the text stays one SQL literal: it's becomes 'it''s'.
QString quotedLiteral(QString text) { return u'\'' + text.replace(u'\'', QStringLiteral("''")) + u'\''; }

} // namespace

void createDatabaseFile(const QString& target, const QString& user, const QString& password)
{
    QString statement = QStringLiteral("CREATE DATABASE ") + quotedLiteral(target) + QStringLiteral(" USER ") +
                        quotedLiteral(user);
    if (!password.isEmpty())
        statement += QStringLiteral(" PASSWORD ") + quotedLiteral(password);
    statement += QStringLiteral(" PAGE_SIZE 8192 DEFAULT CHARACTER SET UTF8");
    const QByteArray sql = statement.toUtf8();

    ISC_STATUS_ARRAY status{};
    isc_db_handle database = 0;
    isc_tr_handle transaction = 0;
    // Dialect 3 is passed here. Both handles start at zero, and the engine sets the database
    // handle when creation succeeds.
    if (isc_dsql_execute_immediate(status, &database, &transaction, static_cast<unsigned short>(sql.size()),
                                   sql.constData(), 3, nullptr)) {
        throw Error(QStringLiteral("Cannot create the database %1: %2").arg(target, engineErrorText(status)));
    }
    isc_detach_database(status, &database);
}

} // namespace pendrel::db
