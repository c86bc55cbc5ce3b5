// The login step of one clock tick, run as a process of its own so a test
// can kill it at any moment. Its writer keeps what it booked in an
// append-only file, one line per booking ("<source>#<index> <staff number>"),
// written in one call each, the way a database keeps a committed booking with
// its position: a killed process leaves whole records only.
//
//   login_kill_child <program folder> <bookings file> <microseconds per login>
#include "app/Clock.h"
#include "app/EventPump.h"
#include "app/MessageLog.h"
#include "app/Operator.h"
#include "app/SitePaths.h"
#include "db/DataModules.h"
#include "intake/ControllerLogins.h"

#include <QCoreApplication>
#include <QFile>
#include <QSet>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using namespace pendrel;
using namespace pendrel::intake;

namespace {

class FileBackedLoginWriter final : public LoginWriter {
public:
    FileBackedLoginWriter(const QString& path, int delayMicroseconds) : m_delay(delayMicroseconds)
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
    ~FileBackedLoginWriter() override { ::close(m_fd); }

    LoginBooking WriteLogin(const LoginClocking& login, const SourcePosition& position) override
    {
        const QString key = position.source + u'#' + QString::number(position.index);
        if (m_booked.contains(key))
            return {WriteOutcome::alreadyBooked()};
        if (m_delay > 0)
            ::usleep(static_cast<useconds_t>(m_delay));
        const QByteArray record = (key + u' ' + login.staffNo + u'\n').toLatin1();
        if (::write(m_fd, record.constData(), static_cast<size_t>(record.size())) != record.size())
            return {WriteOutcome::failed(QStringLiteral("cannot write the bookings file"))};
        m_booked.insert(key);
        return {WriteOutcome::booked()};
    }

private:
    QSet<QString> m_booked;
    int m_fd = -1;
    int m_delay = 0;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: login_kill_child <program folder> <bookings file> <microseconds per login>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const SitePaths paths(SiteFolders{folder, folder});
    SystemClock clock;
    NoEventPump pump;
    MessageLog messages(pump);
    HeadlessOperator op(messages);
    db::DataModules modules(paths, clock, pump, messages, op);
    modules.configureConnections();
    FileBackedLoginWriter writer(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
    ControllerLoginImport(modules, messages, clock, writer).ProcessControllerLogins();
    modules.connections().closeAll();
    for (const QString& line : messages.lines())
        std::fprintf(stderr, "%s\n", qPrintable(line));
    return 0;
}
