#pragma once

#include <QString>

namespace pendrel::db {

class DataModules;

// Keys of the system counter (SYSNO.iUnique) for a job that writes many new
// rows. Keys are reserved from SYSNO a block at a time (8, doubling up to
// 256): one committed counter update serves many rows instead of one update
// per row. The suite's other programs take keys after the block, so keys
// stay unique; the unused rest of a block is skipped, as a key of a
// rolled-back row is. When the counter cannot be moved in one step the keys
// come one at a time from NextSystemNumber, which waits and retries.
class SystemKeys {
public:
    explicit SystemKeys(DataModules& modules) : m_modules(modules) {}
    int next();

private:
    DataModules& m_modules;
    long long m_next = 0;
    long long m_last = -1;
    int m_blockSize = 8;
};

} // namespace pendrel::db
