// Synch files as client programs write them: the file list, the requests and
// events read from a file, the sections that cannot be used (named, left in
// place), and the erase that spares a section a client changed or added
// while the server worked.

#include "app/IniFile.h"
#include "app/TextFiles.h"
#include "synch/SynchFiles.h"

#include <QFile>
#include <algorithm>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace pendrel;
using namespace pendrel::synch;

namespace {

// Takes the parsed value directly, so each literal passed here must be text the DateTime parser
// accepts.
DateTime at(const char* text) { return DateTime::parse(QString::fromLatin1(text)).value(); }

// Writes the text under the given name inside the temporary directory and returns the full path,
// which the tests then hand to the reader or the erase; the file goes away with the directory.
QString write(const QTemporaryDir& dir, const QString& name, const QString& text)
{
    const QString path = dir.filePath(name);
    writeLatin1FileAtomically(path, text);
    return path;
}

// A file that cannot be read shows as "<missing>", so a before-and-after comparison still prints
// something readable instead of an empty text.
QString textOf(const QString& path) { return readLatin1File(path).value_or(QStringLiteral("<missing>")); }

// A file as a client writes it: two requests, the second with week date 0, and one event, each
// named by staff number and a marker ("%-%" with a date, "%Event-%" with a rest). The Client
// section and the section with no marker are neither requests nor events, and the reader is
// expected to raise no problem for them.
const QString GoodFile = QStringLiteral(
    "[Client]\n"
    "User=MARY\n"
    "[1001%-%08/12/2026]\n"
    "Weekdate=07/12/2026\n"
    "submit=08/12/2026 09:15:00\n"
    "[1002%-%09/12/2026]\n"
    "Weekdate=0\n"
    "submit=09/12/2026 10:00:00\n"
    "[1001%Event-%1]\n"
    "Start=08/12/2026 22:00\n"
    "End=08/12/2026 00:00\n"
    "Area=Packing\n"
    "Date=08/12/2026\n"
    "WeekDate=\n"
    "Template=Standard\n"
    "[no marker here]\n"
    "Weekdate=rubbish\n");

TEST(SynchFiles, TheListReadsUpToTheFirstMissingIndexAndRoundTrips)
{
    QTemporaryDir dir;
    // Index 2 is absent, so the load stops after index 1 and lost.dat at index 3 is never
    // returned.
    const QString ini = write(dir, "synchFil.ini", "[files]\n0=/data/a.dat\n1=/data/b.dat\n3=/data/lost.dat\n");
    QStringList files = LoadSynchFiles(ini);
    EXPECT_EQ(files, QStringList({"/data/a.dat", "/data/b.dat"}));
    // Adding a path already in the list returns false and leaves it as is; a new path returns true
    // and is appended, so c.dat becomes the third entry.
    EXPECT_FALSE(AddSynchFile(files, "/data/a.dat"));
    EXPECT_TRUE(AddSynchFile(files, "/data/c.dat"));
    SaveSynchFiles(ini, files);
    EXPECT_EQ(LoadSynchFiles(ini), QStringList({"/data/a.dat", "/data/b.dat", "/data/c.dat"}));
    SaveSynchFiles(ini, {"/data/c.dat"});
    EXPECT_EQ(LoadSynchFiles(ini), QStringList({"/data/c.dat"})) << "a shorter list leaves no old index behind";
    // A list file that does not exist loads as an empty list.
    EXPECT_TRUE(LoadSynchFiles(dir.filePath("none.ini")).isEmpty());
}

TEST(SynchFiles, ReadsRequestsAndEventsAndIgnoresOtherSections)
{
    QTemporaryDir dir;
    const QString path = write(dir, "edits.dat", GoodFile);
    // Only the marked sections count: the Client section and the unmarked one add no request, no
    // event and no problem.
    const SynchFileContents contents = ReadSynchFile(path);
    EXPECT_TRUE(contents.problems.isEmpty()) << contents.problems.join('\n').toStdString();
    ASSERT_EQ(contents.requests.size(), 2u);
    const SynchFileRequest& first = contents.requests[0];
    EXPECT_EQ(first.staffNo, "1001");
    EXPECT_EQ(first.date, at("08/12/2026"));
    EXPECT_EQ(first.weekDate, at("07/12/2026"));
    EXPECT_EQ(first.submitted, at("08/12/2026 09:15:00"));
    EXPECT_EQ(first.source.file, path);
    EXPECT_EQ(first.source.section, "1001%-%08/12/2026");
    EXPECT_TRUE(contents.requests[1].weekDate.isNull()) << "week date 0 is unknown";
    ASSERT_EQ(contents.events.size(), 1u);
    const SynchFileEvent& event = contents.events[0];
    EXPECT_EQ(event.staffNo, "1001");
    // The rest is the text after the event marker, here the "1" of "1001%Event-%1".
    EXPECT_EQ(event.rest, "1");
    EXPECT_EQ(event.start, at("08/12/2026 22:00"));
    EXPECT_EQ(event.end, at("08/12/2026 00:00")) << "an end of 00:00 is carried as read";
    EXPECT_EQ(event.date, at("08/12/2026"));
    EXPECT_TRUE(event.weekDate.isNull());
    EXPECT_EQ(event.area, "Packing");
    EXPECT_EQ(event.weekTemplate, "Standard");
}

// One malformed section is appended after a good request; problem holds only a part of the
// expected message, matched with contains. PrintTo gives gtest the case name to print instead of
// the raw QStrings.
struct BadSection {
    const char* name;
    QString section;
    QString problem; // a part of the text that names what is wrong
    friend void PrintTo(const BadSection& c, std::ostream* os) { *os << c.name; }
};

class BadSectionIsNamed : public ::testing::TestWithParam<BadSection> {};

TEST_P(BadSectionIsNamed, AndLeftOut)
{
    QTemporaryDir dir;
    const QString good = "[1001%-%08/12/2026]\nWeekdate=07/12/2026\nsubmit=08/12/2026 09:15:00\n";
    const QString path = write(dir, "edits.dat", good + GetParam().section);
    const QString before = textOf(path);
    const SynchFileContents contents = ReadSynchFile(path);
    EXPECT_EQ(contents.requests.size(), 1u) << "the good section is still read";
    EXPECT_TRUE(contents.events.empty());
    ASSERT_EQ(contents.problems.size(), 1);
    // The section name is the first line of the case without its brackets, so
    // "[1002%-%31/02/2026]" gives "1002%-%31/02/2026", and the problem must name it as the path
    // followed by " [name]".
    const QString header = GetParam().section.section('\n', 0, 0);
    const QString name = header.mid(1, header.size() - 2);
    EXPECT_TRUE(contents.problems[0].contains(path + " [" + name + "]")) << contents.problems[0].toStdString();
    EXPECT_TRUE(contents.problems[0].contains(GetParam().problem)) << contents.problems[0].toStdString();
    EXPECT_EQ(textOf(path), before) << "reading changes nothing";
}

// Keys of a valid event, reused so that each event case breaks one thing only; BadEventWeekDate
// cuts them before WeekDate and supplies its own.
const QString EventKeys = "Start=08/12/2026 08:00\nEnd=08/12/2026 12:00\nDate=08/12/2026\nWeekDate=07/12/2026\n";

// Worked limits: LongStaff's number has 21 digits, one past the 20 allowed; LongArea and
// LongTemplate use 101 characters against 100; EventWeekDateOfAnotherWeek puts Date eight days
// after WeekDate, outside the seven days from 07/12/2026.
INSTANTIATE_TEST_SUITE_P(
    SynchFiles, BadSectionIsNamed,
    ::testing::Values(
        BadSection{"BadDate", "[1002%-%31/02/2026]\nWeekdate=07/12/2026\nsubmit=08/12/2026 09:00\n",
                   "the date \"31/02/2026\" is not a date"},
        BadSection{"BadWeekDate", "[1002%-%08/12/2026]\nWeekdate=7th\nsubmit=08/12/2026 09:00\n",
                   "Weekdate \"7th\" is not a date"},
        BadSection{"BadSubmit", "[1002%-%08/12/2026]\nWeekdate=07/12/2026\nsubmit=yesterday\n",
                   "submit \"yesterday\" is not a date"},
        BadSection{"NoSubmit", "[1002%-%08/12/2026]\nWeekdate=07/12/2026\n", "submit is missing"},
        BadSection{"NoStaff", "[%-%08/12/2026]\nWeekdate=07/12/2026\nsubmit=08/12/2026 09:00\n",
                   "no staff number"},
        BadSection{"LongStaff", "[123456789012345678901%-%08/12/2026]\nWeekdate=07/12/2026\nsubmit=08/12/2026 09:00\n",
                   "longer than 20 characters"},
        BadSection{"EndBeforeStart",
                   "[1001%Event-%2]\nStart=08/12/2026 14:00\nEnd=08/12/2026 13:59\nDate=08/12/2026\n",
                   "End 08/12/2026 13:59 is before Start 08/12/2026 14:00"},
        BadSection{"BadStart", "[1001%Event-%3]\nStart=2pm\nEnd=08/12/2026 16:00\nDate=08/12/2026\n",
                   "Start \"2pm\" is not a date"},
        BadSection{"BadEventWeekDate", "[1001%Event-%4]\n" + EventKeys.left(EventKeys.indexOf("WeekDate")) +
                                           "WeekDate=07-12-2026\n",
                   "WeekDate \"07-12-2026\" is not a date"},
        BadSection{"EventWeekDateOfAnotherWeek",
                   "[1001%Event-%8]\nStart=15/12/2026 08:00\nEnd=15/12/2026 12:00\nDate=15/12/2026\n"
                   "WeekDate=07/12/2026\n",
                   "WeekDate 07/12/2026 is not the week of Date 15/12/2026"},
        BadSection{"NoEventDate", "[1001%Event-%5]\nStart=08/12/2026 08:00\nEnd=08/12/2026 12:00\n",
                   "Date is missing"},
        BadSection{"LongArea", "[1001%Event-%6]\n" + EventKeys + "Area=" + QString(101, 'A') + "\n",
                   "longer than 100 characters"},
        BadSection{"LongTemplate", "[1001%Event-%7]\n" + EventKeys + "Template=" + QString(101, 'T') + "\n",
                   "longer than 100 characters"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SynchFiles, AFileThatCannotBeReadIsNamed)
{
    QTemporaryDir dir;
    // A missing file gives one problem naming its path and saying it does not exist, rather than
    // an empty result.
    const SynchFileContents contents = ReadSynchFile(dir.filePath("gone.dat"));
    ASSERT_EQ(contents.problems.size(), 1);
    EXPECT_TRUE(contents.problems[0].contains(dir.filePath("gone.dat")));
    EXPECT_TRUE(contents.problems[0].contains("does not exist"));
}

TEST(SynchFiles, EraseTakesOnlySectionsThatStillHoldTheValuesRead)
{
    QTemporaryDir dir;
    const QString path = write(dir, "edits.dat", GoodFile);
    const SynchFileContents read = ReadSynchFile(path);
    // Meanwhile a client asks again for 1002's day (a new submit time) and
    // adds a request for another day.
    IniFile file(path);
    // Two client changes made after the read: a new submit time for 1002's request, and a whole
    // new 1003 section.
    file.writeString("1002%-%09/12/2026", "submit", "09/12/2026 10:05:00");
    file.update([](IniDocument& doc) {
        doc.setValues("1003%-%09/12/2026", {{"Weekdate", "07/12/2026"}, {"submit", "09/12/2026 10:06:00"}});
    });
    // The sources carry the key values as they were read, so the erase can tell a section that
    // still holds them from one a client rewrote: 1001's request and the event go, 1002's stays,
    // and 1003 was never read so nothing asks for it.
    const QStringList problems = EraseSynchSections(
        path, {read.requests[0].source, read.requests[1].source, read.events[0].source});
    // Only the rewritten section is reported, by its file and bracketed name; the sections that
    // were erased give no problem.
    ASSERT_EQ(problems.size(), 1);
    EXPECT_TRUE(problems[0].contains("[1002%-%09/12/2026]"));
    EXPECT_TRUE(problems[0].contains(path));
    const IniDocument after = IniDocument::fromText(textOf(path));
    EXPECT_FALSE(after.hasSection("1001%-%08/12/2026"));
    EXPECT_FALSE(after.hasSection("1001%Event-%1"));
    EXPECT_EQ(after.value("1002%-%09/12/2026", "submit"), "09/12/2026 10:05:00") << "the client's rewrite survives";
    EXPECT_TRUE(after.hasSection("1003%-%09/12/2026")) << "the section added meanwhile survives";
    EXPECT_EQ(after.value("Client", "User"), "MARY") << "other sections are left alone";
}

TEST(SynchFiles, EraseRewritesTheFileOnceAndNotAtAllWhenNothingGoes)
{
    QTemporaryDir dir;
    const QString path = write(dir, "edits.dat", GoodFile);
    const SynchFileContents read = ReadSynchFile(path);
    // Each rewrite puts a new file at the path: count them by the inode.
    struct stat before {};
    ::stat(QFile::encodeName(path).constData(), &before);
    // Erasing both requests replaces the file once, so its inode changes, and a fresh read finds
    // no requests left.
    EXPECT_TRUE(EraseSynchSections(path, {read.requests[0].source, read.requests[1].source}).isEmpty());
    struct stat once {};
    ::stat(QFile::encodeName(path).constData(), &once);
    EXPECT_NE(once.st_ino, before.st_ino);
    EXPECT_TRUE(ReadSynchFile(path).requests.empty());
    // A second erase of the same sections finds them gone: no rewrite.
    EXPECT_TRUE(EraseSynchSections(path, {read.requests[0].source}).isEmpty());
    // The inode is the same as after the first erase: with nothing left to erase the file is not
    // written at all.
    struct stat again {};
    ::stat(QFile::encodeName(path).constData(), &again);
    EXPECT_EQ(again.st_ino, once.st_ino);
}

TEST(SynchFiles, EraseFromAMissingFileHasNothingLeftToErase)
{
    QTemporaryDir dir;
    // A section whose file does not exist: there is nothing to erase, no problem is reported, and
    // the erase must not create the file.
    const SynchFileSection section{dir.filePath("gone.dat"), "1001%-%08/12/2026", {{"submit", "x"}}};
    EXPECT_TRUE(EraseSynchSections(section.file, {section}).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(section.file)) << "no file is made for it";
}

TEST(SynchFiles, ARequestAppendedAgainUnderTheSameNameSurvivesTheErase)
{
    QTemporaryDir dir;
    const QString path = write(dir, "edits.dat", GoodFile);
    const SynchFileContents read = ReadSynchFile(path);
    // A client asks again for 1001's day by appending a second block of the
    // same name (profile writers read only the first, so some append).
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("[1001%-%08/12/2026]\nWeekdate=07/12/2026\nsubmit=08/12/2026 17:30:00\n");
    file.close();
    QStringList changed;
    // changed collects sections rewritten meanwhile and stays empty here, because the first 1001
    // block still holds the values read; that block goes and the appended one, submitted at 17:30,
    // is what a fresh read finds.
    EXPECT_TRUE(EraseSynchSections(path, {read.requests[0].source}, &changed).isEmpty());
    EXPECT_TRUE(changed.isEmpty());
    const SynchFileContents after = ReadSynchFile(path);
    const auto again = std::find_if(after.requests.begin(), after.requests.end(),
                                    [](const SynchFileRequest& r) { return r.staffNo == "1001"; });
    ASSERT_NE(again, after.requests.end()) << "the second request is still there";
    EXPECT_EQ(again->submitted.toDateTimeText(), "08/12/2026 17:30:00");
}

TEST(SynchFiles, ASectionChangedMeanwhileIsNamedApartFromFailures)
{
    QTemporaryDir dir;
    const QString path = write(dir, "edits.dat", GoodFile);
    const SynchFileContents read = ReadSynchFile(path);
    IniFile(path).writeString("1002%-%09/12/2026", "submit", "09/12/2026 10:05:00");
    QStringList changed;
    // A section changed since the read comes back through changed, not in the returned problems,
    // so a caller can tell a request to read again from a failure.
    EXPECT_TRUE(EraseSynchSections(path, {read.requests[1].source}, &changed).isEmpty());
    ASSERT_EQ(changed.size(), 1);
    EXPECT_TRUE(changed[0].contains("[1002%-%09/12/2026]"));
}

TEST(IniWriteLock, AWriterWithoutTheLockWritingInPlaceMeanwhileLosesNothing)
{
    QTemporaryDir dir;
    const QString path = write(dir, "edits.dat", "[a]\nx=1\n");
    int calls = 0;
    // If the file changed between the update's read and its replacement, the change is run again
    // on the new text: the first call's result is dropped, and the second removes a from the
    // client's text while keeping its b.
    IniFile(path).updateIfUnchangedByOthers([&](IniDocument& doc) {
        // Only the first call rewrites the file, so the second call finds no further change and
        // its result is written.
        if (++calls == 1) {
            // Between our read and our replacement a client rewrites the
            // file in place (no rename, no lock).
            QFile inPlace(path);
            EXPECT_TRUE(inPlace.open(QIODevice::ReadWrite | QIODevice::Truncate));
            inPlace.write("[a]\nx=1\n[b]\ny=2\n");
        }
        doc.removeSection("a");
        return true;
    });
    EXPECT_EQ(calls, 2) << "the change was made again on the client's text";
    const IniDocument after = IniDocument::fromText(textOf(path));
    EXPECT_FALSE(after.hasSection("a"));
    EXPECT_EQ(after.value("b", "y"), "2");
}

} // namespace
