// Part of the library libpendrel_qibase (LGPL-3.0-only, see README.md).
#include "PendrelQIBase.h"
#include "qsql_ibase_p.h"

#include <QSqlDatabase>
#include <QSqlDriverCreator>
#include <mutex>

namespace pendrel_qibase {

QString registerDriver()
{
    static const QString name = QStringLiteral("PENDREL_QIBASE");
    static std::once_flag once;
    std::call_once(once, [] { QSqlDatabase::registerSqlDriver(name, new QSqlDriverCreator<QIBaseDriver>); });
    return name;
}

} // namespace pendrel_qibase
