/*
 * Tests SitePaths, which reads folder values, the database type and field names from a site's INI
 * files, and tests the user-name scrambling helpers. The fixture writes Kelvra.ini into one
 * temporary folder that serves as both SiteFolders entries. Each case rewrites the file and reads
 * through the same SitePaths object, so every getter must reflect the file as it is at the time of
 * the call.
 */
#include "app/SitePaths.h"
#include "app/TextFiles.h"
#include "support/TempSite.h"

#include <gtest/gtest.h>

using namespace pendrel;
using pendrel::testing::TempFolder;

namespace {

class SitePathsTest : public ::testing::Test {
protected:
    void kelvra(const QByteArray& text) { folder.write(QStringLiteral("Kelvra.ini"), text); }
    TempFolder folder;
    // Both SiteFolders entries are the same folder here. The split test below gives them different
    // folders.
    SitePaths paths{SiteFolders{folder.path(), folder.path()}};
};

} // namespace

TEST_F(SitePathsTest, FolderValuesGetExactlyOneTrailingSeparator)
{
    struct Case {
        const char* stored;
        const char* expected;
    };
    // A stored value is trimmed and ends with exactly one separator, so "/srv/data//" collapses to
    // "/srv/data/". An empty value gives just "/".
    for (const Case& c : {Case{"/srv/data", "/srv/data/"}, Case{"/srv/data/", "/srv/data/"},
                          Case{"/srv/data//", "/srv/data/"}, Case{"  /srv/data  ", "/srv/data/"},
                          Case{"", "/"}}) {
        // All three folder keys get the same stored value, so each case checks every getter at
        // once.
        kelvra(QByteArray("[PROGRAM]\nGlobalSystemDirectory=") + c.stored + "\nKelvraDataDirectory=" + c.stored +
               "\nLocalDataDirectory=" + c.stored + "\n");
        EXPECT_EQ(paths.GlobalSystemDirectory().toStdString(), c.expected) << c.stored;
        EXPECT_EQ(paths.KelvraDataDirectory().toStdString(), c.expected) << c.stored;
        EXPECT_EQ(paths.LocalDataDirectory().toStdString(), c.expected) << c.stored;
    }
    // The central system folder comes from kelcent.ini and follows the same trailing-separator
    // rule.
    folder.write(QStringLiteral("kelcent.ini"), "[PROGRAM]\nGlobalSystemDirectory=/srv/central\n");
    EXPECT_EQ(paths.CentralGlobalSystemDirectory(), QStringLiteral("/srv/central/"));
    EXPECT_EQ(withTrailingSeparator(QStringLiteral("C:\\Data\\")), QStringLiteral("C:\\Data/"));
}

TEST_F(SitePathsTest, DatabaseTypeIsUpperCasedAndDefaultsToStandard)
{
    struct Case {
        const char* file;
        const char* expected;
    };
    // Section and key names match regardless of case, and the value is upper-cased. A blank or
    // missing value falls back to STANDARD.
    for (const Case& c : {Case{"[Database]\nType=interbase\n", "INTERBASE"}, Case{"[database]\ntype=Standard\n", "STANDARD"},
                          Case{"[Database]\nType=  \n", "STANDARD"}, Case{"", "STANDARD"}}) {
        kelvra(c.file);
        EXPECT_EQ(paths.DatabaseType().toStdString(), c.expected) << c.file;
    }
}

TEST_F(SitePathsTest, FieldNamesAreTrimmedAndBlankMeansTheDefault)
{
    // Points the system folder at shared/ under the temporary folder, which is where the cases
    // below write global.ini.
    kelvra("[PROGRAM]\nGlobalSystemDirectory=" + folder.path().toLatin1() + "shared\n");
    struct Case {
        const char* file;
        const char *department, *pay, *weekTemplate;
    };
    // With no file, or with blank entries, the defaults apply. Spaces around a value, as with
    // Section, are trimmed.
    for (const Case& c : {Case{"", "Department", "jobtitle", "37.5 hour week"},
                          Case{"[Kelvra]\nFieldname=\npaycode=  \n", "Department", "jobtitle", "37.5 hour week"},
                          Case{"[Kelvra]\nFieldname=  Section \npaycode=Grade\ntemplate=Nights\n", "Section", "Grade",
                               "Nights"}}) {
        folder.write(QStringLiteral("shared/global.ini"), c.file);
        EXPECT_EQ(paths.DepartmentField().toStdString(), c.department);
        EXPECT_EQ(paths.PayField().toStdString(), c.pay);
        EXPECT_EQ(paths.DefaultWeekTemplate().toStdString(), c.weekTemplate);
    }
}

TEST_F(SitePathsTest, SuiteFilesComeFromTheSystemFolderAndTheOthersFromTheProgramFolder)
{
    TempFolder system;
    // kelvraIni and personIni come from the second SiteFolders entry, while quintelIni comes from
    // the first.
    const SitePaths split(SiteFolders{folder.path(), system.path()});
    EXPECT_EQ(split.kelvraIni().path(), system.path() + QStringLiteral("Kelvra.ini"));
    EXPECT_EQ(split.personIni().path(), system.path() + QStringLiteral("Person.ini"));
    EXPECT_EQ(split.quintelIni().path(), folder.path() + QStringLiteral("Quintel.ini"));
    folder.write(QStringLiteral("Quintel.ini"), "[BDE]\nNetDir=/srv/net\n");
    // NetDir is read from Quintel.ini in the program folder. Unlike the folder values above, it is
    // returned as stored, with no trailing separator added.
    EXPECT_EQ(split.NetDir(), QStringLiteral("/srv/net"));
}

TEST(UserName, ReadsBackWhatWasWritten)
{
    for (const QString& name : {QStringLiteral("admin"), QString::fromLatin1("Zo\xeb \xd3'Brien"), QStringLiteral("a b,c"),
                                QString(), QString(200, u'x'), QString::fromLatin1("\xff\x01")}) {
        // The inputs include an empty name, a long one, punctuation and characters outside ASCII.
        // For each, the stored form has three digit characters per source character and differs
        // from a non-empty input. It reads back to the same name and comes out the same when
        // scrambled again.
        const QString stored = scrambleUserName(name);
        EXPECT_EQ(stored.size(), name.size() * 3);
        EXPECT_TRUE(stored.isEmpty() || stored != name);
        for (QChar c : stored)
            EXPECT_TRUE(c.isDigit());
        EXPECT_EQ(unscrambleUserName(stored), name);
        EXPECT_EQ(scrambleUserName(name), stored) << "the sequence restarts for every value";
    }
}

TEST(UserName, TextThatIsNotScrambledReadsAsNoName)
{
    // Text that cannot be read as a scrambled name gives an empty name instead of an error. This
    // includes wrong lengths such as 12 and 1234, and letters. Six-character texts such as 256000
    // and -12000 have a usable length yet still give no name.
    for (const char* stored : {"12", "abc", "256000", "-12000", "1234"})
        EXPECT_TRUE(unscrambleUserName(QString::fromLatin1(stored)).isEmpty()) << stored;
}

TEST(UserName, IsStoredInKelvraIni)
{
    TempFolder folder;
    const SitePaths paths(SiteFolders{folder.path(), folder.path()});
    const QString name = QString::fromLatin1("M\xfcller");
    // The name goes under User/UserName in Kelvra.ini, the same place a new site stores admin.
    paths.kelvraIni().writeString(QStringLiteral("User"), QStringLiteral("UserName"), scrambleUserName(name));
    EXPECT_EQ(unscrambleUserName(paths.kelvraIni().readString(QStringLiteral("User"), QStringLiteral("UserName"))), name);
}
