/*
 * Checks how SiteLayout classifies a folder and what a newly initialised site contains. It covers
 * the four inspect states, that every folder value in the written INI files points at a real
 * directory, the defaults stored in those files, and that writing the configuration again leaves
 * values already set. TempFolder and TempSite give each test a fresh folder, so the cases share no
 * state.
 */
#include "app/IniFile.h"
#include "app/SiteLayout.h"
#include "app/SitePaths.h"
#include "support/TempSite.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::testing;

// The state follows the folder's contents as they grow. A path that does not exist is Missing, and
// an existing folder with nothing in it is Empty. Any unrelated file makes it Foreign. Adding the
// two INI files makes it a Site, even though notes.txt is still there.
TEST(SiteLayout, TellsNewEmptySiteAndForeignFoldersApart)
{
    TempFolder folder;
    EXPECT_EQ(SiteLayout(folder.file(QStringLiteral("new"))).inspect(), SiteLayout::State::Missing);
    EXPECT_EQ(SiteLayout(folder.path()).inspect(), SiteLayout::State::Empty);
    folder.write(QStringLiteral("notes.txt"), "x");
    EXPECT_EQ(SiteLayout(folder.path()).inspect(), SiteLayout::State::Foreign);
    folder.write(QStringLiteral("QUINTEL.INI"), "");
    folder.write(QStringLiteral("kelvra.ini"), "");
    EXPECT_EQ(SiteLayout(folder.path()).inspect(), SiteLayout::State::Site);
}

TEST(SiteLayout, ANewSitePointsEveryFolderValueAtAnExistingFolder)
{
    TempSite site;
    const SitePaths& paths = site.paths();
    // Each folder value must exist as a directory, including the dblist subfolder of the shared
    // system folder. The streamed folder name labels whichever one fails.
    for (const QString& folder : {paths.GlobalSystemDirectory(), paths.KelvraDataDirectory(), paths.LocalDataDirectory(),
                                  paths.CentralGlobalSystemDirectory(), paths.NetDir(), paths.timeDataFolder(),
                                  paths.GlobalSystemDirectory() + QStringLiteral("dblist/")})
        EXPECT_TRUE(QFileInfo(folder).isDir()) << folder.toStdString();
    // A new site puts its shared system folder at shared/ under the site folder, with a trailing
    // separator.
    EXPECT_EQ(paths.GlobalSystemDirectory(), site.path(QStringLiteral("shared/")));
    EXPECT_EQ(paths.DatabaseType(), QStringLiteral("STANDARD"));
    EXPECT_TRUE(QFileInfo(paths.personIni().readString(QStringLiteral("PROGRAM"), QStringLiteral("GlobalSystemDirectory"))).isDir());
    EXPECT_EQ(paths.quintelIni().readInteger(QStringLiteral("Settings"), QStringLiteral("clockTime"), 0), 5);
    EXPECT_EQ(paths.debugIni().readInteger(QStringLiteral("Settings"), QStringLiteral("lastpriv"), 0), 100);
    EXPECT_TRUE(paths.globalIni().readBool(QStringLiteral("Update"), QStringLiteral("12"), false));
    // The user name is stored scrambled, so it is read back through unscrambleUserName. A new
    // site's user is admin.
    EXPECT_EQ(unscrambleUserName(paths.kelvraIni().readString(QStringLiteral("User"), QStringLiteral("UserName"))),
              QStringLiteral("admin"));
    // Each name is relative to the site folder. The three shared/ files sit in the shared system
    // folder next to global.ini.
    for (const char* name : {"Kelvra.ini", "kelcent.ini", "Person.ini", "kelpay.ini", "Quintel.ini", "Debug.ini",
                             "shared/global.ini", "shared/Abreak.ini", "shared/TrEmpNo.ini"})
        EXPECT_TRUE(QFileInfo::exists(site.path(QString::fromLatin1(name)))) << name;
}

TEST(SiteLayout, InitialisingAgainKeepsValuesAlreadySet)
{
    TempSite site;
    IniFile quintel = site.paths().quintelIni();
    quintel.writeInteger(QStringLiteral("Settings"), QStringLiteral("clockTime"), 15);
    // clockTime is changed and Dmins removed before the configuration is written again. This shows
    // that an existing value survives and a missing key is filled back in with its default of 5.
    quintel.deleteKey(QStringLiteral("Settings"), QStringLiteral("Dmins"));
    site.layout().writeConfiguration(false);
    EXPECT_EQ(quintel.readInteger(QStringLiteral("Settings"), QStringLiteral("clockTime"), 0), 15);
    EXPECT_EQ(quintel.readInteger(QStringLiteral("Settings"), QStringLiteral("Dmins"), 0), 5);
}
