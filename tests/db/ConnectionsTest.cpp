/*
 * Tests ConnectionSettings, which turns a site's INI values into one ConnectionTarget per
 * database. A target holds a database name, whether it is on a server, an account, and whether it
 * is a fallback. A standard site opens database.fdb in folders under data/, while a server site
 * takes each name from GlobalSystemFile in Kelvra.ini, kelcent.ini or Person.ini. As the second
 * test shows, the INI values are read when a target is asked for, not when the settings are built.
 */
#include "db/Connections.h"
#include "support/TempSite.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::db;
using namespace pendrel::testing;

TEST(ConnectionSettings, StandardSitesOpenTheFilesInTheirFolders)
{
    TempSite site;
    const ConnectionSettings settings(site.paths());
    ASSERT_TRUE(settings.isStandard());
    struct Case {
        ConnectionTarget target;
        const char* file;
    };
    // employee takes the employee's folder and adds database.fdb. None of these targets is on a
    // server.
    for (const Case& c : {Case{settings.globalWork(), "data/global/database.fdb"},
                          Case{settings.central(), "data/central/database.fdb"},
                          Case{settings.personnel(), "data/personnel/database.fdb"},
                          Case{settings.employee(site.path(QStringLiteral("data/employees/emp1"))),
                               "data/employees/emp1/database.fdb"}}) {
        EXPECT_EQ(c.target.databaseName, site.path(QString::fromLatin1(c.file)));
        EXPECT_FALSE(c.target.server);
    }
}

TEST(ConnectionSettings, PersonnelFallsBackToTheSiteDatabaseWithoutItsFolder)
{
    TempSite site;
    // Without the data/personnel folder, the personnel target is marked as a fallback and uses the
    // site database's file.
    QDir(site.path(QStringLiteral("data/personnel"))).removeRecursively();
    const ConnectionSettings settings(site.paths());
    EXPECT_TRUE(settings.personnel().fallback);
    EXPECT_EQ(settings.personnel().databaseName, settings.globalWork().databaseName);

    // Server mode: Kelvra.ini's server name, with the suite's account.
    IniFile kelvra = site.paths().kelvraIni();
    // These writes happen after settings was built, yet the next call sees them. The lower-case
    // spelling intrbase selects server mode just as INTRBASE does in the next test.
    kelvra.writeString(QStringLiteral("Database"), QStringLiteral("Type"), QStringLiteral("intrbase"));
    kelvra.writeString(QStringLiteral("PROGRAM"), QStringLiteral("GlobalSystemFile"), QStringLiteral("db1:/srv/site.fdb"));
    const ConnectionTarget fallback = settings.personnel();
    EXPECT_TRUE(fallback.server);
    EXPECT_TRUE(fallback.fallback);
    EXPECT_EQ(fallback.databaseName, QStringLiteral("db1:/srv/site.fdb"));
    // No user is configured here, so the account is the built-in one.
    EXPECT_EQ(fallback.user, QStringLiteral("hjplejs"));
}

TEST(ConnectionSettings, ServerSitesUseTheConfiguredNamesAndAccount)
{
    TempSite site;
    IniFile kelvra = site.paths().kelvraIni();
    kelvra.writeString(QStringLiteral("Database"), QStringLiteral("Type"), QStringLiteral("INTRBASE"));
    kelvra.writeString(QStringLiteral("Database"), QStringLiteral("User"), QStringLiteral("pendrel"));
    kelvra.writeString(QStringLiteral("Database"), QStringLiteral("Password"), QStringLiteral("secret"));
    // A server name with a port after the slash is passed through unchanged.
    kelvra.writeString(QStringLiteral("PROGRAM"), QStringLiteral("GlobalSystemFile"), QStringLiteral("db1/3051:/srv/site.fdb"));
    site.paths().kelcentIni().writeString(QStringLiteral("PROGRAM"), QStringLiteral("GlobalSystemFile"),
                                          QStringLiteral("central:/srv/central.fdb"));
    site.paths().personIni().writeString(QStringLiteral("PROGRAM"), QStringLiteral("GlobalSystemFile"),
                                         QStringLiteral("hr:/srv/hr.fdb"));
    const ConnectionSettings settings(site.paths());
    EXPECT_FALSE(settings.isStandard());
    // User and password come from the [Database] section, and the site database itself is never a
    // fallback.
    EXPECT_EQ(settings.globalWork(), (ConnectionTarget{QStringLiteral("db1/3051:/srv/site.fdb"), true,
                                                       QStringLiteral("pendrel"), QStringLiteral("secret"), false}));
    EXPECT_EQ(settings.central().databaseName, QStringLiteral("central:/srv/central.fdb"));
    EXPECT_EQ(settings.personnel().databaseName, QStringLiteral("hr:/srv/hr.fdb"));
    // Person.ini names its own database here, so personnel is not a fallback.
    EXPECT_FALSE(settings.personnel().fallback);
    // In server mode, employee returns the name it is given unchanged.
    EXPECT_EQ(settings.employee(QStringLiteral("db2:/srv/emp.fdb")).databaseName, QStringLiteral("db2:/srv/emp.fdb"));
}
