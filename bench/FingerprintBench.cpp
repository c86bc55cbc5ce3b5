// A full fingerprint send: 1,000 employees with two templates each sent to a
// simulated unit on 127.0.0.1 over TCP (the unit's templates cleared, then
// per employee its keys read, the user written, and per finger the old
// template erased and the new one uploaded in 1 KB frames). Next to it, in
// the same run, the loopback line rate: the same template bytes written
// through a plain TCP connection on 127.0.0.1, and the ratio of the two;
// and what reading the employee keys again for every finger would add.
#include "app/EventPump.h"
#include "app/MainScheduler.h"
#include "db/Connections.h"
#include "support/DbSite.h"
#include "unitsim/ZkSimulator.h"
#include "zk/FingerprintJobs.h"
#include "zk/ZkUnit.h"

#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace pendrel;
using namespace pendrel::testing;

namespace {

constexpr int Employees = 1000;
constexpr int Fingers = 2;
constexpr int TemplateBytes = 600;

QByteArray templateOf(int employee, int finger)
{
    QByteArray bytes(TemplateBytes, Qt::Uninitialized);
    for (int i = 0; i < TemplateBytes; ++i)
        bytes[i] = char(employee * 31 + finger * 7 + i);
    return bytes;
}

void buildSite(DbSite& site, quint16 port)
{
    QSqlDatabase db = site.database(db::connection::GlobalWork);
    db.transaction();
    QSqlQuery print(db), access(db);
    print.prepare(QStringLiteral("insert into fingerPrint (staffno, bioID, Finger0, Finger1) values (?, ?, ?, ?)"));
    access.prepare(QStringLiteral("insert into BioSec (Clockid, staffno, aSecurity) values (1, ?, 'Full')"));
    for (int e = 0; e < Employees; ++e) {
        const QString staffNo = QStringLiteral("B%1").arg(e, 5, 10, QLatin1Char('0'));
        print.addBindValue(staffNo);
        print.addBindValue(QStringLiteral("%1").arg(e + 1, 5, 10, QLatin1Char('0')));
        for (int f = 0; f < Fingers; ++f)
            print.addBindValue(zk::TemplateText(templateOf(e, f)));
        access.addBindValue(staffNo);
        if (!print.exec() || !access.exec())
            throw std::runtime_error((print.lastError().text() + access.lastError().text()).toStdString());
    }
    QSqlQuery unit(db);
    unit.prepare(QStringLiteral("insert into BioUnits (CLOCKID, AIPADDRESS, APORT, ONLINE, ATYPE) values (1, '127.0.0.1', ?, 'YES', 'A12')"));
    unit.addBindValue(QString::number(port));
    if (!unit.exec())
        throw std::runtime_error(unit.lastError().text().toStdString());
    db.commit();
}

// Seconds to move `bytes` bytes through a TCP connection on 127.0.0.1.
double loopbackSeconds(qint64 bytes)
{
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(server, 1) != 0 ||
        ::getsockname(server, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("loopback socket");
    qint64 received = 0;
    std::thread reader([&] {
        const int peer = ::accept(server, nullptr, nullptr);
        char buffer[65536];
        for (ssize_t n; (n = ::read(peer, buffer, sizeof buffer)) > 0;)
            received += n;
        ::close(peer);
    });
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    if (::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("loopback connect");
    const QByteArray chunk(65536, 'x');
    QElapsedTimer timer;
    timer.start();
    for (qint64 left = bytes; left > 0;) {
        const ssize_t n = ::write(client, chunk.constData(), size_t(std::min<qint64>(left, chunk.size())));
        if (n <= 0)
            throw std::runtime_error("loopback write");
        left -= n;
    }
    ::close(client);
    reader.join();
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    ::close(server);
    if (received != bytes)
        throw std::runtime_error("loopback bytes missing");
    return seconds;
}

void BM_FingerprintFullSend(benchmark::State& state)
{
    unitsim::ZkSimulator sim;
    const quint16 port = sim.start().value();
    DbSite site;
    buildSite(site, port);
    QtEventPump pump;
    zk::TransportMemory memory;
    zk::ZkUnit unit(pump, site.clock, memory);
    unit.settingsFor = [](const QString&, int) {
        zk::UnitSettings s;
        s.session.transport = zk::TransportSetting::Tcp;
        return s;
    };
    zk::ZkUnitLink link(unit, site.messages, [] { return false; });
    RunFlags flags;
    zk::FingerprintJobs jobs(site.modules, link, site.messages, site.paths(), site.clock, flags, pump);
    const qint64 bytes = qint64(Employees) * Fingers * TemplateBytes;
    double sendSeconds = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const auto result = jobs.SendFingerprintsToUnit(QStringLiteral("1"), QString::number(port), true,
                                                        QStringLiteral("A12"), QStringLiteral("127.0.0.1"));
        sendSeconds += double(timer.nsecsElapsed()) / 1e9;
        if (result != zk::SendResult::Complete || sim.data().templates.size() != Employees * Fingers)
            throw std::runtime_error("the send did not finish: " + site.messages.text().toStdString());
        site.messages.clear();
    }
    sendSeconds /= double(state.iterations());
    const double lineSeconds = loopbackSeconds(bytes);
    // What the per-send cache of the employee keys saves: the same keys read
    // for every finger, over the time of the whole send.
    db::FingerprintRepository repository(site.modules);
    QElapsedTimer keys;
    keys.start();
    for (int e = 0; e < Employees; ++e)
        for (int f = 0; f < Fingers; ++f) {
            const QString staffNo = QStringLiteral("B%1").arg(e, 5, 10, QLatin1Char('0'));
            benchmark::DoNotOptimize(repository.bioIdOf(staffNo));
            benchmark::DoNotOptimize(repository.pinOf(staffNo));
        }
    state.counters["uncached_keys_ratio"] = double(keys.nsecsElapsed()) / 1e9 / sendSeconds;
    state.counters["templates"] = Employees * Fingers;
    state.counters["templates_per_s"] = Employees * Fingers / sendSeconds;
    state.counters["template_bytes_per_s"] = double(bytes) / sendSeconds;
    state.counters["line_bytes_per_s"] = double(bytes) / lineSeconds;
    state.counters["line_ratio"] = sendSeconds / lineSeconds;
}
BENCHMARK(BM_FingerprintFullSend)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

} // namespace
