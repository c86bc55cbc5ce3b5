#pragma once

#include <csignal>
#include <sys/resource.h>

namespace pendrel::testing {

// While it lives, every write that would put a byte into a file fails (the
// process's file-size limit is 0), also for root: a settings file that cannot
// be written, without depending on who runs the test.
class FileWritesFail {
public:
    FileWritesFail()
    {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        m_savedHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit none = m_saved;
        none.rlim_cur = 0;
        ::setrlimit(RLIMIT_FSIZE, &none);
    }
    ~FileWritesFail()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_savedHandler);
    }
    FileWritesFail(const FileWritesFail&) = delete;
    FileWritesFail& operator=(const FileWritesFail&) = delete;

private:
    rlimit m_saved{};
    void (*m_savedHandler)(int) = SIG_DFL;
};

} // namespace pendrel::testing
