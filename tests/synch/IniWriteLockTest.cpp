// INI writes of our processes hold a lock from the read to the replacement:
// writers in several threads and several processes adding keys to one file
// lose none of them, although each write replaces the file.

#include "app/IniFile.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <QFile>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace pendrel;

namespace {

constexpr int KeysEach = 40;

void addKeys(const QString& path, int writer)
{
    IniFile file(path);
    for (int i = 0; i < KeysEach; ++i)
        file.writeString("files", QStringLiteral("w%1k%2").arg(writer).arg(i), "x");
}

int keysIn(const QString& path) { return int(IniFile(path).readSectionKeys("files").size()); }

TEST(IniWriteLock, ThreadsAddingKeysToOneFileLoseNone)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("synchFil.ini");
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w)
        writers.emplace_back(addKeys, path, w);
    for (std::thread& t : writers)
        t.join();
    EXPECT_EQ(keysIn(path), 4 * KeysEach);
}

TEST(IniWriteLock, ProcessesAddingKeysToOneFileLoseNone)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Quintel.ini");
    IniFile(path).writeString("Settings", "Debug", "0");
    std::vector<pid_t> children;
    for (int w = 0; w < 3; ++w) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            addKeys(path, w);
            ::_exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(keysIn(path), 3 * KeysEach);
    EXPECT_EQ(IniFile(path).readString("Settings", "Debug"), "0");
}

TEST(IniWriteLock, AChangeThatFindsNothingToDoWritesNothing)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.ini");
    IniFile file(path);
    file.writeString("s", "k", "v");
    struct stat before {};
    ::stat(QFile::encodeName(path).constData(), &before);
    EXPECT_FALSE(file.updateIf([](IniDocument&) { return false; }));
    struct stat after {};
    ::stat(QFile::encodeName(path).constData(), &after);
    EXPECT_EQ(after.st_ino, before.st_ino);
    // The lock of a missing file does not leave one behind.
    IniFile missing(dir.filePath("none.ini"));
    EXPECT_FALSE(missing.updateIf([](IniDocument&) { return false; }));
    EXPECT_FALSE(QFile::exists(dir.filePath("none.ini")));
}

} // namespace
