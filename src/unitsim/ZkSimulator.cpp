/*
 * Parses the text forms of unit profiles and faults, fills a unit's data with seeded users,
 * attendance records and templates, and runs a ZkSimulatorWorker on a thread of its own.
 * ZkSimulator owns that thread and a Shared block it hands to the worker. Every setter and getter
 * below takes the Shared mutex, so a test can change data and faults or read the command log while
 * the worker answers requests. start must come before any traffic. stop, which the destructor also
 * runs, closes the sockets on the worker thread before that thread ends.
 */
#include "ZkSimulator.h"

#include "ZkSimulatorWorker.h"

#include <QDateTime>

#include <algorithm>
#include <QMetaObject>
#include <QMutexLocker>
#include <QThread>

namespace pendrel::unitsim {

using namespace pendrel::zk;

Result<ZkProfile> ZkProfile::parse(const QString& text)
{
    ZkProfile p;
    // Tokens are split on commas, and empty ones are skipped. Options set single fields. Any other
    // token is a family name: it is stored in name and adjusts the defaults. With two names, name
    // keeps the later one but both sets of changes apply, so "old8a,tcponly" ends with tcp and udp
    // both false.
    const QStringList parts = text.split(u',', Qt::SkipEmptyParts);
    for (const QString& raw : parts) {
        const QString part = raw.trimmed().toLower();
        if (part.startsWith(u"commkey=")) {
            bool ok = false;
            // mid(8) skips the eight characters of "commkey=". toUInt rejects signs and
            // non-digits.
            const quint32 key = part.mid(8).toUInt(&ok);
            if (!ok)
                return Result<ZkProfile>::failure(QStringLiteral("comm key \"%1\" is not a number").arg(part.mid(8)));
            p.commKey = key;
            continue;
        }
        if (part.startsWith(u"directdata=")) {
            bool ok = false;
            p.directDataBytes = part.mid(11).toInt(&ok);
            if (!ok || p.directDataBytes < 1)
                return Result<ZkProfile>::failure(
                    QStringLiteral("direct data size \"%1\" is not a positive number").arg(part.mid(11)));
            continue;
        }
        if (part == u"short") {
            p.shortForms = true;
            continue;
        }
        p.name = part;
        // "tft" keeps every default.
        if (part == u"tft") {
        } else if (part == u"bw16") {
            p.attendanceLayout = AttendanceLayout::Record16;
        } else if (part == u"old8a" || part == u"old8b") {
            p.tcp = false;
            p.userLayout = UserLayout::Entry28;
            p.attendanceLayout = part == u"old8a" ? AttendanceLayout::Record8a : AttendanceLayout::Record8b;
        } else if (part == u"b49") {
            p.attendanceLayout = AttendanceLayout::Record49;
        } else if (part == u"tcponly") {
            p.udp = false;
        } else if (part == u"udponly") {
            p.tcp = false;
        } else if (part == u"nobulk") {
            p.bulkRead = false;
        } else if (part == u"strict") {
            p.strictChecksum = true;
        } else if (part == u"flood") {
            // This profile fixes the flood period at 50 ms. A flood fault can still set its own
            // period per request.
            p.floodMs = 50;
        } else {
            return Result<ZkProfile>::failure(QStringLiteral("unknown unit profile \"%1\"").arg(part));
        }
    }
    return p;
}

Result<ZkFault> ZkFault::parse(const QString& text)
{
    static const QMap<QString, Kind> kinds = {
        {"drop", Kind::Drop},         {"delay", Kind::Delay},     {"split", Kind::Split},
        {"coalesce", Kind::Coalesce}, {"truncate", Kind::Truncate}, {"badsum", Kind::BadSum},
        {"stale", Kind::Stale},       {"event", Kind::Event},     {"code", Kind::Code},
        {"sizelie", Kind::SizeLie},   {"udploss", Kind::UdpLoss}, {"bandwidth", Kind::Bandwidth},
        {"prepare", Kind::Prepare},   {"reset", Kind::Reset},     {"flood", Kind::Flood},
    };
    using R = Result<ZkFault>;
    ZkFault f;
    QString rest = text.trimmed();
    // Parts are peeled from the right: first the occurrence after '#', then the command after '@',
    // then the value after '='. So "drop@1504#2" gives nth 2, command 1504 and kind Drop.
    const qsizetype hash = rest.indexOf(u'#');
    bool ok = true;
    if (hash >= 0) {
        f.nth = rest.mid(hash + 1).toInt(&ok);
        if (!ok || f.nth < 1)
            return R::failure(QStringLiteral("fault \"%1\": occurrence is not a positive number").arg(text));
        rest = rest.left(hash);
    }
    const qsizetype at = rest.indexOf(u'@');
    if (at >= 0) {
        // The command is read in base 10 and must fit in 0..0xFFFF. 0 is accepted and means every
        // command.
        f.command = rest.mid(at + 1).toInt(&ok);
        if (!ok || f.command < 0 || f.command > 0xFFFF)
            return R::failure(QStringLiteral("fault \"%1\": command is not a number").arg(text));
        rest = rest.left(at);
    }
    const qsizetype eq = rest.indexOf(u'=');
    // Only the name is lower-cased; the number parts are parsed as written.
    const QString name = (eq >= 0 ? rest.left(eq) : rest).toLower();
    if (!kinds.contains(name))
        return R::failure(QStringLiteral("unknown fault \"%1\"").arg(name));
    f.kind = kinds.value(name);
    if (eq >= 0) {
        // Base 0 lets the value carry a prefix: "code=0xFFFF" reads as 65535, and a leading 0
        // means octal, so "delay=010" is 8 ms.
        f.value = rest.mid(eq + 1).toLongLong(&ok, 0);
        if (!ok)
            return R::failure(QStringLiteral("fault \"%1\": value is not a number").arg(text));
    }
    return f;
}

void generateUnitData(ZkUnitData& data, int userCount, int recordCount, quint32 seed)
{
    // Options, users and the log are replaced. Templates, the clock offset and the capacities keep
    // whatever the data already held.
    data.options = {{"~PIN2Width", "9"}, {"WorkCode", "0"}, {"~SerialNumber", "SIM" + QByteArray::number(seed)},
                    {"~Platform", "ZEM560_TFT"}};
    data.users.clear();
    data.users.reserve(userCount);
    for (int i = 0; i < userCount; ++i) {
        UserEntry u;
        u.uid = quint16(i + 1);
        u.userId = QByteArray::number(1000 + i);
        u.name = "User " + QByteArray::number(i + 1);
        data.users.append(u);
    }
    data.log.clear();
    data.log.resize(recordCount);
    // The xorshift step maps 0 to 0 forever, so a zero seed is replaced by 1.
    quint32 state = seed ? seed : 1;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    quint32 time = *encodeTime({2023, 1, 2, 6, 0, 0});
    for (int i = 0; i < recordCount; ++i) {
        const quint32 r = next();
        // The user is picked by r modulo userCount. With no users, every record carries uid 1 and
        // id "1".
        const int user = userCount > 0 ? int(r % quint32(userCount)) : 0;
        // Each step adds 60 to 659 seconds, since (r >> 8) % 600 lies in 0..599.
        time += 60 + (r >> 8) % 600;
        while (!isValidDate(decodeTime(time)))
            time += 86400; // past the 29th-31st of short months
        AttendanceRecord& rec = data.log[i];
        rec.uid = userCount > 0 ? data.users[user].uid : 1;
        rec.userId = userCount > 0 ? data.users[user].userId : QByteArray("1");
        // verify is 1 or 2 and inOut is 0 or 1, each taken from different bits of the same draw.
        rec.verify = quint8(1 + (r >> 20) % 2);
        rec.time = time;
        rec.inOut = quint8((r >> 24) % 2);
        rec.workCode = 0;
    }
}

int enrolTemplates(ZkUnitData& data, int userCount, int fingerCount, quint32 seed, int bytes)
{
    // This is the same generator and seed handling as in generateUnitData, kept as a separate
    // state.
    quint32 state = seed ? seed : 1;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    int enrolled = 0;
    // Users are capped at those present and fingers at 10. insert overwrites an existing (uid,
    // finger) entry, and such an overwrite still counts in the returned total.
    const int users = std::min<int>(userCount, int(data.users.size()));
    for (int u = 0; u < users; ++u) {
        const quint16 uid = data.users[u].uid;
        for (int finger = 0; finger < std::min(fingerCount, 10); ++finger) {
            QByteArray bytesOf(bytes, Qt::Uninitialized);
            for (char& b : bytesOf)
                b = char(next() >> 24);
            data.templates.insert({uid, quint8(finger)}, {uid, quint8(finger), 1, bytesOf});
            ++enrolled;
        }
    }
    return enrolled;
}

ZkSimulator::ZkSimulator(ZkProfile profile) : m_profile(std::move(profile)), m_shared(std::make_shared<Shared>())
{
    // The worker reads the profile from Shared under the mutex; m_profile serves profile() without
    // locking.
    m_shared->profile = m_profile;
}

ZkSimulator::~ZkSimulator()
{
    stop();
}

Result<quint16> ZkSimulator::start(quint16 port)
{
    // A second start while running returns the current port and does not restart anything.
    if (m_thread)
        return m_port;
    m_thread = std::make_unique<QThread>();
    // The worker has no parent so it can move to the thread. The finished connection deletes it on
    // that thread after quit.
    m_worker = new ZkSimulatorWorker(m_shared);
    m_worker->moveToThread(m_thread.get());
    QObject::connect(m_thread.get(), &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread->start();
    QString error;
    quint16 bound = 0;
    // BlockingQueuedConnection runs listen on the worker thread and waits for it. This is why
    // bound and error, captured by reference, can be read right after.
    QMetaObject::invokeMethod(
        m_worker, [&] { bound = m_worker->listen(port, &error); }, Qt::BlockingQueuedConnection);
    // listen returns 0 on failure. stop tears down the thread and worker so a later start can try
    // again.
    if (bound == 0) {
        stop();
        return Result<quint16>::failure(error);
    }
    m_port = bound;
    return bound;
}

void ZkSimulator::stop()
{
    if (!m_thread)
        return;
    // close runs on the worker thread, which owns the sockets and timers, and the call waits for
    // it to finish. Only then is the thread quit and joined.
    QMetaObject::invokeMethod(m_worker, [w = m_worker] { w->close(); }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    m_thread.reset();
    // The worker is deleted by deleteLater on finished. m_port is not reset, so port() still
    // reports the last bound port.
    m_worker = nullptr;
}

void ZkSimulator::setData(ZkUnitData data)
{
    QMutexLocker lock(&m_shared->mutex);
    m_shared->data = std::move(data);
}

ZkUnitData ZkSimulator::data() const
{
    QMutexLocker lock(&m_shared->mutex);
    // Returns a copy taken under the lock, which later worker changes do not touch.
    return m_shared->data;
}

void ZkSimulator::addFault(const ZkFault& fault)
{
    QMutexLocker lock(&m_shared->mutex);
    m_shared->faults.append(fault);
}

void ZkSimulator::clearFaults()
{
    QMutexLocker lock(&m_shared->mutex);
    m_shared->faults.clear();
    // The per-command counts are cleared too, so an nth fault added afterwards counts from the
    // next request.
    m_shared->counts.clear();
}

QList<ZkCommand> ZkSimulator::commandLog() const
{
    QMutexLocker lock(&m_shared->mutex);
    return m_shared->log;
}

QList<quint16> ZkSimulator::commandCodes() const
{
    QList<quint16> codes;
    // Takes one snapshot through commandLog, under one lock.
    for (const ZkCommand& c : commandLog())
        codes.append(c.command);
    return codes;
}

void ZkSimulator::clearCommandLog()
{
    QMutexLocker lock(&m_shared->mutex);
    m_shared->log.clear();
}

bool ZkSimulator::disabled() const
{
    QMutexLocker lock(&m_shared->mutex);
    return m_shared->disabled;
}

bool ZkSimulator::sessionOpen() const
{
    QMutexLocker lock(&m_shared->mutex);
    return m_shared->sessionOpen;
}

int ZkSimulator::sessionsOpened() const
{
    QMutexLocker lock(&m_shared->mutex);
    return m_shared->sessionsOpened;
}

} // namespace pendrel::unitsim
