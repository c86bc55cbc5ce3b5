#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>

namespace pendrel::db {

// Prepares a statement on a connection, binds its values in order and runs it
// (read forward only). A statement the database refuses throws pendrel::Error
// with the database's text.
QSqlQuery runStatement(QSqlDatabase db, const QString& sql, const QVariantList& values = {});

} // namespace pendrel::db
