#include "db/Connections.h"
#include "support/DbSite.h"

#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::db;
using namespace pendrel::testing;

// The server keeps its databases open; the suite's tools must still read them.
TEST(SharedAccess, IsqlReadsADatabaseTheServerHoldsOpen)
{
    const QString isql = QStandardPaths::findExecutable(QStringLiteral("isql-fb"));
    ASSERT_FALSE(isql.isEmpty()) << "isql-fb is installed by scripts/install-deps";
    DbSite site(true);
    site.modules.database(connection::GlobalWork).transaction(); // held open, as a running server does
    // The demo's twelve employees and its NCHD doctor.
    ASSERT_EQ(site.scalar(connection::GlobalWork, QStringLiteral("select count(*) from t_hrLnk")).toInt(), 13);

    QProcess process;
    process.start(isql, {QStringLiteral("-q"), QStringLiteral("-user"), QStringLiteral("SYSDBA"),
                         site.site.path(QStringLiteral("data/global/database.fdb"))});
    ASSERT_TRUE(process.waitForStarted());
    process.write("select count(*) from t_hrLnk;\n");
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(30000));
    const QString output = QString::fromUtf8(process.readAllStandardOutput());
    EXPECT_TRUE(output.contains(QStringLiteral("13"))) << output.toStdString()
                                                        << QString::fromUtf8(process.readAllStandardError()).toStdString();
    site.modules.database(connection::GlobalWork).rollback();
}
