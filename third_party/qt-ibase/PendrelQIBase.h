// Registers the QIBASE driver built from this folder under a name of its own.
// Part of the library libpendrel_qibase (LGPL-3.0-only, see README.md).
#pragma once

#include <QString>

#define PENDREL_QIBASE_EXPORT __attribute__((visibility("default")))

namespace pendrel_qibase {

// Makes the driver known to QSqlDatabase (once per process) and returns the
// name to pass to QSqlDatabase::addDatabase.
PENDREL_QIBASE_EXPORT QString registerDriver();

} // namespace pendrel_qibase
