// A second process that writes to an intake file while the import runs,
// the way the suite's clients and clocks do.
//
//   file_appender honour FILE COUNT INTERVAL_MS
//     appends COUNT event sections, one at a time, each under the file's
//     advisory lock (flock), re-opening when the file was replaced while it
//     waited for the lock: the Honour clients' way of appending.
//   file_appender clock FILE COUNT INTERVAL_MS
//     opens FILE once and appends COUNT clock lines through that one
//     descriptor, holding it open throughout: a clock that keeps its file
//     open.
//
// Prints "ready" once it holds its file, then writes.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void pause(int ms)
{
    timespec wait{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
}

bool writeAll(int fd, const std::string& text)
{
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t done = ::write(fd, p, left);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        p += done;
        left -= size_t(done);
    }
    return true;
}

// Event section i: a unique name and an event name that says which one it is.
std::string section(int i)
{
    char text[160];
    std::snprintf(text, sizeof text,
                  "[jsmith &-& 0501202400%02d%02d]\r\nstartTime=09:00\r\nEndTime=10:00\r\nevent=E%d\r\n\r\n", i / 60,
                  i % 60, i);
    return text;
}

// Clock line i: 05/01/2024 08:00 + i minutes, staff number 1000 + i.
std::string clockLine(int i)
{
    char text[64];
    std::snprintf(text, sizeof text, "I05012024%02d%02d010000%d\r\n", 8 + i / 60, i % 60, 1000 + i);
    return text;
}

int appendHonour(const char* path, int count, int interval)
{
    std::puts("ready");
    std::fflush(stdout);
    for (int i = 0; i < count;) {
        const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0)
            return 2;
        if (::flock(fd, LOCK_EX) != 0)
            return 3;
        struct stat held {};
        struct stat named {};
        const bool current = ::fstat(fd, &held) == 0 && ::stat(path, &named) == 0 && held.st_ino == named.st_ino &&
                             held.st_dev == named.st_dev;
        if (current) {
            if (!writeAll(fd, section(i)))
                return 4;
            ++i;
        }
        ::flock(fd, LOCK_UN);
        ::close(fd);
        if (current)
            pause(interval);
    }
    return 0;
}

int appendClock(const char* path, int count, int interval)
{
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return 2;
    std::puts("ready");
    std::fflush(stdout);
    for (int i = 0; i < count; ++i) {
        if (!writeAll(fd, clockLine(i)))
            return 4;
        pause(interval);
    }
    ::close(fd);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s honour|clock FILE COUNT INTERVAL_MS\n", argv[0]);
        return 1;
    }
    const int count = std::atoi(argv[3]);
    const int interval = std::atoi(argv[4]);
    if (std::strcmp(argv[1], "honour") == 0)
        return appendHonour(argv[2], count, interval);
    if (std::strcmp(argv[1], "clock") == 0)
        return appendClock(argv[2], count, interval);
    return 1;
}
