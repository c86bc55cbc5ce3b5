// The clock-file step of one clock tick, run as a process of its own so a
// test can kill it at any moment. Its writer keeps what it booked in an
// append-only file, one line per booking ("<source>#<index> <staff number>"),
// the way a database keeps a committed booking with its position: bookings
// are held in memory and written in one call when the writer commits (every
// few bookings, and whenever the import asks before it records progress),
// so a killed process leaves whole records only and loses the bookings of
// its open batch, which the import must then read again.
//
//   intake_kill_child <program folder> <bookings file> <microseconds per line>
#include "app/Clock.h"
#include "app/EventPump.h"
#include "app/MessageLog.h"
#include "app/Operator.h"
#include "app/SitePaths.h"
#include "intake/ClockFileImport.h"

#include <QFile>
#include <QSet>
#include <QString>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using namespace pendrel;
using namespace pendrel::intake;

namespace {

class FileBackedWriter final : public ClockingWriter {
public:
    FileBackedWriter(const QString& path, int delayMicroseconds) : m_delay(delayMicroseconds)
    {
        QFile existing(path);
        if (existing.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : existing.readAll().split('\n')) {
                if (!line.isEmpty())
                    m_booked.insert(QString::fromLatin1(line.split(' ').front()));
            }
        }
        m_fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT, 0644);
    }
    ~FileBackedWriter() override { ::close(m_fd); }

    WriteOutcome WriteClockLines(const FileClocking& clocking, const SourcePosition& position) override
    {
        const QString key = position.source + u'#' + QString::number(position.index);
        if (m_booked.contains(key))
            return WriteOutcome::alreadyBooked();
        if (m_delay > 0)
            ::usleep(static_cast<useconds_t>(m_delay));
        m_batch += (key + u' ' + clocking.fields.staffNo + u'\n').toLatin1();
        m_booked.insert(key);
        if (++m_inBatch >= BookingsPerCommit && !commitBooked())
            return WriteOutcome::failed(QStringLiteral("cannot write the bookings file"));
        return WriteOutcome::booked();
    }

    bool commitBooked() override
    {
        const bool written =
            m_batch.isEmpty() || ::write(m_fd, m_batch.constData(), static_cast<size_t>(m_batch.size())) == m_batch.size();
        m_batch.clear();
        m_inBatch = 0;
        return written;
    }
    void endFile() override { commitBooked(); }

private:
    static constexpr int BookingsPerCommit = 7;
    QByteArray m_batch;
    int m_inBatch = 0;
    QSet<QString> m_booked;
    int m_fd = -1;
    int m_delay = 0;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: intake_kill_child <program folder> <bookings file> <microseconds per line>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const SitePaths paths(SiteFolders{folder, folder});
    SystemClock clock;
    NoEventPump pump;
    MessageLog messages(pump);
    HeadlessOperator op(messages);
    IntakeServices services{paths, clock, pump, messages, op, {}};
    FileBackedWriter writer(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
    ClockFileImport(services, writer).RunClockFiles();
    return 0;
}
