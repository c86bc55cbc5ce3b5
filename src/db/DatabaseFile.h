#pragma once

#include <QString>

namespace pendrel::db {

// Creates an empty database (dialect 3, UTF8 text). The target is a file
// path for the embedded engine, or a server connection string
// ("host:/path/file.fdb"). Throws Error with the engine's text on failure,
// also when the file exists already.
void createDatabaseFile(const QString& target, const QString& user = QStringLiteral("SYSDBA"),
                        const QString& password = QString());

} // namespace pendrel::db
