/*
 * Tests the helpers that place copies of clock files: the dated backup, honour, login and auto-out
 * folders under the program and shared folders, path joining, choosing the first free numbered
 * copy name, backing up to both folders with each side failing on its own, and picking a working
 * copy name that can be cleared. A fixture builds a temporary root holding a clock file, and each
 * test checks the paths, numbers and bytes the helpers leave there.
 */
#include "app/Error.h"
#include "intake/ClockFileCopies.h"
#include "support/TempSite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::intake;
using pendrel::testing::TempFolder;
using pendrel::testing::TempSite;

namespace {

QString latin1(const char* text) { return QString::fromLatin1(text); }

// Every dated folder below comes from this date, e.g. backup2024/01/05 for backups and 05012024
// for honour and auto-out folders.
const DateTime Jan5 = *DateTime::fromDateAndTime(2024, 1, 5, 8, 15);

// A program folder and a shared folder side by side in a temporary folder,
// with a clock file to back up.
class ClockFileCopiesTest : public ::testing::Test {
protected:
    // Both folder paths keep their trailing separator, so the expected paths below are built by
    // plain concatenation.
    QString program() const { return root.file(QStringLiteral("prog/")); }
    QString shared() const { return root.file(QStringLiteral("shared/")); }
    CopyFolders folders() const { return {program(), shared()}; }
    QString clockFile() const { return root.file(QStringLiteral("clocks/CLOCK1.DAT")); }
    bool exists(const QString& relative) const { return QFileInfo::exists(root.file(relative)); }
    void touch(const QString& relative) const { root.write(relative, "x"); }

    // The content mixes CRLF line ends with non-ASCII bytes, so a copy that changed line ends or
    // encoding would fail the byte comparisons.
    void SetUp() override { root.write(QStringLiteral("clocks/CLOCK1.DAT"), "I0501202408150100001234\r\n\xe9\xff\r\n"); }
    TempFolder root;
};

} // namespace

TEST_F(ClockFileCopiesTest, FoldersFollowTheDatedLayouts)
{
    struct Case {
        QString (*folder)(const QString&, DateTime);
        const char* expected;
    };
    // Each layout differs: backups use year/month/day under backupYYYY, honour and auto-out use a
    // DDMMYYYY folder, the shared variants add timedata/, and the shared login folder drops the
    // backup prefix that the program one keeps.
    for (const Case& c : {Case{ClockBackupFolder, "/site/backup2024/01/05/"},
                          Case{SharedClockBackupFolder, "/site/timedata/backup2024/01/05/"},
                          Case{HonourCopyFolder, "/site/05012024/honour/"},
                          Case{SharedHonourCopyFolder, "/site/timedata/05012024/honour/"},
                          Case{LoginCopyFolder, "/site/backup2024/01/05/CSCLOCK/"},
                          Case{SharedLoginCopyFolder, "/site/timedata/2024/01/05/CSCLOCK/"},
                          Case{AutoOutFolder, "/site/timedata/05012024/CSCLOCK/"}}) {
        EXPECT_EQ(c.folder(latin1("/site/"), Jan5).toStdString(), c.expected);
        // a folder value without its trailing separator joins the same way
        EXPECT_EQ(c.folder(latin1("/site"), Jan5).toStdString(), c.expected);
    }
}

TEST_F(ClockFileCopiesTest, JoiningCountsADoubledSeparatorOnce)
{
    struct Case {
        const char *folder, *name, *expected;
    };
    // A single separator always ends up between the parts: "/a/" + "/b" and "/a" + "b" both give
    // "/a/b", "/" + "/b" gives "/b", and an empty folder leaves the bare name.
    for (const Case& c : {Case{"/a/", "/b", "/a/b"}, Case{"/a/", "b", "/a/b"}, Case{"/a", "/b", "/a/b"},
                          Case{"/a", "b", "/a/b"}, Case{"/", "/b", "/b"}, Case{"", "b", "b"}}) {
        EXPECT_EQ(JoinPath(latin1(c.folder), latin1(c.name)).toStdString(), c.expected)
            << c.folder << " + " << c.name;
    }
    // Only the folder field is used here: the name after the last separator, either '/' or '\\'; a
    // path ending in a separator gives an empty name.
    for (const Case& c : {Case{"/srv/clocks/CLOCK1.DAT", "", "CLOCK1.DAT"}, Case{"CLOCK1.DAT", "", "CLOCK1.DAT"},
                          Case{"C:\\Clocks\\clock.dat", "", "clock.dat"}, Case{"/srv/clocks/", "", ""}}) {
        EXPECT_EQ(SourceFileName(latin1(c.folder)).toStdString(), c.expected) << c.folder;
    }
}

TEST_F(ClockFileCopiesTest, TheFirstFreeNumberCountsFromZeroOrTheGivenStart)
{
    const QString folder = root.file(QStringLiteral("f/"));
    EXPECT_EQ(FirstFreeCopyNumber(folder, latin1("a.dat")), 0); // the folder need not exist
    touch(QStringLiteral("f/a.dat0"));
    touch(QStringLiteral("f/a.dat1"));
    touch(QStringLiteral("f/a.dat3"));
    touch(QStringLiteral("f/a.dat")); // the plain name does not take part
    // With copies 0, 1 and 3 present, the first gap is 2; starting at 3 skips the taken 3 and
    // gives 4, and starting at 7 gives 7 because nothing there is taken.
    EXPECT_EQ(FirstFreeCopyNumber(folder, latin1("a.dat")), 2);
    EXPECT_EQ(FirstFreeCopyNumber(folder, latin1("a.dat"), 1), 2);
    EXPECT_EQ(FirstFreeCopyNumber(folder, latin1("a.dat"), 3), 4);
    EXPECT_EQ(FirstFreeCopyNumber(folder, latin1("a.dat"), 7), 7);
    EXPECT_EQ(FirstFreeCopyNumber(folder, latin1("A.DAT")), 0); // another name
    // a link pointing nowhere still takes its name
    ASSERT_TRUE(QFile::link(root.file(QStringLiteral("nowhere")), folder + latin1("a.dat2")));
    // The dangling link a.dat2 counts as taken even though it resolves to no file, so with 0 to 3
    // all taken the answer moves to 4.
    EXPECT_EQ(FirstFreeCopyNumber(folder, latin1("a.dat")), 4);
}

TEST_F(ClockFileCopiesTest, BackupsOfTheSameFileOnOneDayAreNumberedInBothFolders)
{
    // On a day with no earlier copies, both folders get number 0.
    const ClockBackup first = BackUpClockFile(folders(), clockFile(), Jan5);
    ASSERT_TRUE(first.program && first.shared);
    EXPECT_EQ(first.program->path, program() + latin1("backup2024/01/05/CLOCK1.DAT0"));
    EXPECT_EQ(first.shared->path, shared() + latin1("timedata/backup2024/01/05/CLOCK1.DAT0"));
    EXPECT_EQ(root.read(QStringLiteral("prog/backup2024/01/05/CLOCK1.DAT0")),
              QByteArray("I0501202408150100001234\r\n\xe9\xff\r\n"));
    EXPECT_EQ(root.read(QStringLiteral("shared/timedata/backup2024/01/05/CLOCK1.DAT0")),
              root.read(QStringLiteral("clocks/CLOCK1.DAT")));

    // another server already left 1 in the shared folder: the second backup is
    // number 1 in the program folder, and the shared search starts at 1
    touch(QStringLiteral("shared/timedata/backup2024/01/05/CLOCK1.DAT1"));
    // The program folder's next free number is 1; the shared search starts at 1, finds it taken
    // and settles on 2.
    const ClockBackup second = BackUpClockFile(folders(), clockFile(), Jan5);
    ASSERT_TRUE(second.program && second.shared);
    EXPECT_EQ(second.program->number, 1);
    EXPECT_EQ(second.shared->number, 2);
    EXPECT_TRUE(exists(QStringLiteral("prog/backup2024/01/05/CLOCK1.DAT1")));
    EXPECT_TRUE(exists(QStringLiteral("shared/timedata/backup2024/01/05/CLOCK1.DAT2")));

    // the shared copy never goes below the program copy's number, even over a gap
    QFile::remove(root.file(QStringLiteral("shared/timedata/backup2024/01/05/CLOCK1.DAT0")));
    // The program copy becomes 2, and the shared search starts at 2, finds it taken and gives 3,
    // so the freed shared 0 is never reused.
    const ClockBackup third = BackUpClockFile(folders(), clockFile(), Jan5);
    EXPECT_EQ(third.program->number, 2);
    EXPECT_EQ(third.shared->number, 3);
    EXPECT_FALSE(exists(QStringLiteral("shared/timedata/backup2024/01/05/CLOCK1.DAT0")));

    // the next day starts again at 0
    const ClockBackup nextDay = BackUpClockFile(folders(), clockFile(), Jan5.addDays(1));
    EXPECT_EQ(nextDay.program->path, program() + latin1("backup2024/01/06/CLOCK1.DAT0"));
    EXPECT_EQ(nextDay.shared->number, 0);
}

TEST_F(ClockFileCopiesTest, AFailedBackupIsLeftOutWithoutStoppingTheOther)
{
    // the shared folder cannot be created: a file stands where it should be
    root.write(QStringLiteral("shared"), "not a folder");
    const ClockBackup backup = BackUpClockFile(folders(), clockFile(), Jan5);
    ASSERT_TRUE(backup.program);
    EXPECT_EQ(backup.program->number, 0);
    EXPECT_FALSE(backup.shared);

    // the source is gone: no copy, and nothing is thrown
    const ClockBackup gone = BackUpClockFile(folders(), root.file(QStringLiteral("clocks/GONE.DAT")), Jan5);
    EXPECT_FALSE(gone.program);
    EXPECT_FALSE(gone.shared);

    // naming without copying throws, so the caller can report it
    EXPECT_THROW(ClockBackupNames(folders(), clockFile(), Jan5), Error);
}

TEST_F(ClockFileCopiesTest, NamesAreChosenAndFoldersCreatedWithTheirParents)
{
    // Naming creates the dated folders in both places but copies no file.
    const CopyNames clock = ClockBackupNames(folders(), clockFile(), Jan5);
    EXPECT_TRUE(QFileInfo(program() + latin1("backup2024/01/05")).isDir());
    EXPECT_TRUE(QFileInfo(shared() + latin1("timedata/backup2024/01/05")).isDir());
    EXPECT_EQ(clock.program, (CopyName{program() + latin1("backup2024/01/05/CLOCK1.DAT0"), 0}));
    EXPECT_EQ(clock.shared, (CopyName{shared() + latin1("timedata/backup2024/01/05/CLOCK1.DAT0"), 0}));
    EXPECT_FALSE(exists(QStringLiteral("prog/backup2024/01/05/CLOCK1.DAT0"))) << "naming copies nothing";

    // Because program copy 0 already exists, both sides become 1: the shared search starts at the
    // program's number even though the shared folder holds no copy yet.
    touch(QStringLiteral("prog/05012024/honour/honour.dat0"));
    const CopyNames honour = HonourCopyNames(folders(), latin1("/srv/honour/honour.dat"), Jan5);
    EXPECT_EQ(honour.program, (CopyName{program() + latin1("05012024/honour/honour.dat1"), 1}));
    EXPECT_EQ(honour.shared, (CopyName{shared() + latin1("timedata/05012024/honour/honour.dat1"), 1}));
    EXPECT_TRUE(QFileInfo(shared() + latin1("timedata/05012024/honour")).isDir());

    // Login copies have fixed names with no number, and the helper still creates both CSCLOCK
    // folders.
    const LoginCopyFiles logins = ControllerLoginCopies(folders(), Jan5);
    EXPECT_EQ(logins.programControl, program() + latin1("backup2024/01/05/CSCLOCK/control.dat"));
    EXPECT_EQ(logins.sharedControl, shared() + latin1("timedata/2024/01/05/CSCLOCK/control.dat"));
    EXPECT_EQ(logins.programArea, program() + latin1("backup2024/01/05/CSCLOCK/area.kel"));
    EXPECT_EQ(logins.sharedArea, shared() + latin1("timedata/2024/01/05/CSCLOCK/area.kel"));
    EXPECT_TRUE(QFileInfo(program() + latin1("backup2024/01/05/CSCLOCK")).isDir());
    EXPECT_TRUE(QFileInfo(shared() + latin1("timedata/2024/01/05/CSCLOCK")).isDir());

    // Only the shared folder is involved; once AutoOut.dat0 exists, the next name is AutoOut.dat1.
    const QString autoOut = AutoOutFileName(shared(), Jan5);
    EXPECT_EQ(autoOut, shared() + latin1("timedata/05012024/CSCLOCK/AutoOut.dat0"));
    touch(QStringLiteral("shared/timedata/05012024/CSCLOCK/AutoOut.dat0"));
    EXPECT_EQ(AutoOutFileName(shared(), Jan5), shared() + latin1("timedata/05012024/CSCLOCK/AutoOut.dat1"));
}

TEST_F(ClockFileCopiesTest, WorkingCopiesSkipNamesThatCannotBeDeleted)
{
    // Number 0 gives the plain stem, and any other number goes between the stem and .dat, e.g.
    // temp2.dat.
    EXPECT_EQ(WorkingCopyName(latin1("/p/"), ClockWorkingStem, 0), latin1("/p/temp.dat"));
    EXPECT_EQ(WorkingCopyName(latin1("/p/"), ClockWorkingStem, 2), latin1("/p/temp2.dat"));
    EXPECT_EQ(WorkingCopyName(latin1("/p/"), ExportWorkingStem, 0), latin1("/p/TempQRX.dat"));
    EXPECT_EQ(WorkingCopyName(latin1("/p/"), ExportWorkingStem, 1), latin1("/p/TempQRX1.dat"));

    QStringList reported;
    const auto report = [&](const QString& path) { reported << path; };
    const QString folder = program();
    QDir().mkpath(folder);

    // free: the plain name
    EXPECT_EQ(ChooseWorkingCopy(folder, ClockWorkingStem, report), folder + latin1("temp.dat"));
    // left over from a run that stopped: deleted and used again
    touch(QStringLiteral("prog/temp.dat"));
    // A left-over temp.dat is deleted and its name reused, and nothing is reported.
    EXPECT_EQ(ChooseWorkingCopy(folder, ClockWorkingStem, report), folder + latin1("temp.dat"));
    EXPECT_FALSE(exists(QStringLiteral("prog/temp.dat")));
    EXPECT_TRUE(reported.isEmpty());
    // names that cannot be deleted are reported and passed over
    touch(QStringLiteral("prog/temp.dat/inside"));
    touch(QStringLiteral("prog/temp1.dat/inside"));
    touch(QStringLiteral("prog/temp2.dat"));
    EXPECT_EQ(ChooseWorkingCopy(folder, ClockWorkingStem, report), folder + latin1("temp2.dat"));
    EXPECT_EQ(reported, QStringList({folder + latin1("temp.dat"), folder + latin1("temp1.dat")}));
    EXPECT_FALSE(exists(QStringLiteral("prog/temp2.dat")));

    reported.clear();
    touch(QStringLiteral("prog/TempQRX.dat/inside"));
    // The export stem follows the same rule: the blocked TempQRX.dat is reported and TempQRX1.dat
    // is chosen.
    EXPECT_EQ(ChooseWorkingCopy(folder, ExportWorkingStem, report), folder + latin1("TempQRX1.dat"));
    EXPECT_EQ(reported, QStringList{folder + latin1("TempQRX.dat")});
    // without a listener the names are passed over all the same
    EXPECT_EQ(ChooseWorkingCopy(folder, ExportWorkingStem, nullptr), folder + latin1("TempQRX1.dat"));
}

TEST(ClockFileCopiesOfASite, FoldersComeFromTheSitePaths)
{
    const TempSite site;
    // The program folder is the site root, and the shared folder is the site's
    // GlobalSystemDirectory.
    const CopyFolders folders = CopyFolders::of(site.paths());
    EXPECT_EQ(folders.programFolder, site.root());
    EXPECT_EQ(folders.sharedFolder, site.paths().GlobalSystemDirectory());
    // The shared honour folder is the site's day folder under timedata with honour/ appended.
    EXPECT_EQ(SharedHonourCopyFolder(folders.sharedFolder, Jan5),
              site.paths().timeDataDayFolder(Jan5) + latin1("honour/"));
}
