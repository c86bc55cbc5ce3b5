/*
 * Runs "unitsim anviz". It checks the options, builds the unit's data from a state file or by
 * generation, starts an AnvizSimulator, and waits in the Qt event loop until SIGTERM or SIGINT. A
 * 50 ms timer polls the simulator's revision, writes the state file whenever it has moved, and
 * prints any new unit address. The signal handler only sets a flag, which the same timer turns
 * into an exit. Errors print "unitsim: ..." on stderr and give exit code 2.
 */
#include "AnvizTool.h"

#include "AnvizSimulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>

namespace pendrel::unitsim {

namespace {

// The C standard lets a signal handler assign a volatile sig_atomic_t; the handler does nothing
// else.
volatile std::sig_atomic_t stopSignal = 0;

void onStopSignal(int signal)
{
    stopSignal = signal;
}

// Returns 2 so callers can write return fail(...); readNumber calls it only for the message.
int fail(const QString& text)
{
    std::fprintf(stderr, "unitsim: %s\n", qPrintable(text));
    return 2;
}

// The option's number, the fallback when it is not given, or nullopt after
// saying what is wrong with it.
std::optional<int> readNumber(const QCommandLineParser& parser, const QString& option, int fallback, int min = 0)
{
    // An absent option yields the fallback without checking it against min.
    if (!parser.isSet(option))
        return fallback;
    bool good = false;
    const int value = parser.value(option).toInt(&good);
    // For example, --staff -3 with min 0 prints '--staff "-3" is not a number of 0 or more'.
    if (!good || value < min) {
        fail(QStringLiteral("--%1 \"%2\" is not a number of %3 or more").arg(option, parser.value(option)).arg(min));
        return std::nullopt;
    }
    return value;
}

struct Listen {
    QHostAddress address;
    quint16 port = 0;
};

Result<Listen> parseListen(const QString& text)
{
    using R = Result<Listen>;
    // lastIndexOf takes the last colon, so the port is whatever follows it; colon <= 0 rejects
    // both a missing colon and an empty address such as ":5010".
    const qsizetype colon = text.lastIndexOf(u':');
    if (colon <= 0)
        return R::failure(QStringLiteral("--listen \"%1\" is not ADDRESS:PORT (127.0.0.21:5010)").arg(text));
    Listen l;
    if (!l.address.setAddress(text.left(colon)))
        return R::failure(QStringLiteral("--listen \"%1\": \"%2\" is not an IP address").arg(text, text.left(colon)));
    bool ok = false;
    const int port = text.mid(colon + 1).toInt(&ok);
    // Port 0 is accepted and lets the simulator pick a free port.
    if (!ok || port < 0 || port > 65535)
        return R::failure(QStringLiteral("--listen \"%1\": the port is not a number of 0-65535").arg(text));
    l.port = quint16(port);
    return l;
}

// Counts fingers with a stored template, 0 to 2 per staff member, for the start-up line.
int templateCount(const AnvizUnitData& d)
{
    int n = 0;
    for (const AnvizStaff& st : d.staff)
        n += int(!st.templates[0].isEmpty()) + int(!st.templates[1].isEmpty());
    return n;
}

} // namespace

void addAnvizOptions(QCommandLineParser& parser)
{
    parser.addOption({"listen", "anviz: the address and port to listen on (127.0.0.21:5010; port 0 picks a free "
                                "one, printed at start).",
                      "address:port"});
    parser.addOption({"staff", "anviz: staff on the unit (IDs 1001 on; default 20).", "count"});
    parser.addOption({"capacity", "anviz: the most staff the unit holds (default 1000).", "count"});
    parser.addOption({"record", "anviz: one more attendance record, not yet delivered, \"ID dd/mm/yyyy hh:mm:ss\" "
                                "(may be repeated; added after the generated ones or the state's).",
                      "record"});
}

// "ID dd/mm/yyyy hh:mm:ss": a record of a 4-digit ID at that moment.
Result<AnvizRecord> parseRecordOption(const QString& text)
{
    // simplified collapses runs of spaces, so extra spaces still give three parts; mid(1) rejoins
    // date and time for the one parse.
    const QStringList parts = text.simplified().split(u' ');
    const QDateTime at = QDateTime::fromString(parts.mid(1).join(u' '), QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    const QByteArray id = parts.value(0).toLatin1();
    const bool digits = std::all_of(id.cbegin(), id.cend(), [](char c) { return c >= '0' && c <= '9'; });
    // The part count rejects extra or missing fields even when the date and time alone would
    // parse.
    if (parts.size() != 3 || id.size() != 4 || !at.isValid() || !digits)
        return Result<AnvizRecord>::failure(
            QStringLiteral("--record \"%1\" is not \"ID dd/mm/yyyy hh:mm:ss\" with a 4-digit ID").arg(text));
    // The moment is stored as yymmdd and hhmmss, not yet delivered.
    return anvizRecordAt(id, at);
}

int runAnvizTool(const QCommandLineParser& parser)
{
    // Options of the zk kind are refused by name, so a mixed-up command line fails rather than
    // having them ignored.
    for (const char* zkOnly : {"port", "profile", "users", "fingers", "template-bytes", "clock-offset"})
        if (parser.isSet(zkOnly))
            return fail(QStringLiteral("--%1 is for zk units; an anviz unit takes --listen, --staff, --enrolled, "
                                       "--records, --record, --seed, --capacity, --fault, --state and --pid-file")
                            .arg(zkOnly));
    if (!parser.isSet("listen"))
        return fail("an anviz unit needs --listen ADDRESS:PORT (127.0.0.21:5010)");
    const auto listen = parseListen(parser.value("listen"));
    if (!listen)
        return fail(listen.error());
    const auto staff = readNumber(parser, "staff", 20);
    const auto enrolled = readNumber(parser, "enrolled", 0);
    const auto records = readNumber(parser, "records", 0);
    const auto seed = readNumber(parser, "seed", 1);
    const auto capacity = readNumber(parser, "capacity", 1000, 1);
    // readNumber has already printed what was wrong, so only the exit code is returned.
    if (!staff || !enrolled || !records || !seed || !capacity)
        return 2;
    if (*enrolled > *staff)
        return fail(QStringLiteral("--enrolled %1 is more than the %2 staff").arg(*enrolled).arg(*staff));
    // Generated IDs run from 1001 and must stay four digits, so at most 8999 fit: 1001 + 8998 =
    // 9999.
    if (*staff > std::min(*capacity, 8999))
        return fail(QStringLiteral("--staff %1 is more than the unit holds (%2)")
                        .arg(*staff)
                        .arg(std::min(*capacity, 8999)));
    QList<AnvizFault> faults;
    for (const QString& text : parser.values("fault")) {
        const auto fault = AnvizFault::parse(text);
        if (!fault)
            return fail(fault.error() + " (faults: " + AnvizFault::names().join(", ") + ")");
        faults.append(*fault);
    }
    // crlf shapes only the generated templates here; the faults themselves reach the simulator
    // after setData.
    const bool crlf = std::any_of(faults.cbegin(), faults.cend(),
                                  [](const AnvizFault& f) { return f.kind == AnvizFault::Kind::Crlf; });

    AnvizUnitData data;
    const QString statePath = parser.value("state");
    // A state path whose file does not exist yet is not an error: the unit is generated and the
    // file is written below.
    const bool stateRead = !statePath.isEmpty() && QFile::exists(statePath);
    if (stateRead) {
        auto state = loadAnvizState(statePath);
        if (!state)
            return fail(state.error());
        // Data read from a state file ignores --staff, --enrolled, --records and --seed.
        data = std::move(state).value();
    } else {
        data.capacity = *capacity;
        generateAnvizData(data, *staff, *enrolled, *records, quint32(*seed), crlf);
    }
    // An explicit --capacity overrides a state's value too, while the default reaches only
    // generated data.
    if (parser.isSet("capacity"))
        data.capacity = *capacity;
    // Every --record is appended, also to a state read from file, and saved at once; running twice
    // on one state with the same --record adds that record twice.
    for (const QString& text : parser.values("record")) {
        auto record = parseRecordOption(text);
        if (!record)
            return fail(record.error());
        data.records.append(std::move(record).value());
    }
    if (!statePath.isEmpty())
        if (const auto problem = saveAnvizState(statePath, data))
            return fail(*problem);

    AnvizSimulator unit;
    // The counts are taken before the data is moved into the simulator.
    const qsizetype staffCount = data.staff.size(), recordCount = data.records.size();
    const qsizetype newRecords =
        std::count_if(data.records.cbegin(), data.records.cend(), [](const AnvizRecord& r) { return !r.delivered; });
    const int templates = templateCount(data);
    // The starting address, for the timer to compare against after a setlanip.
    QByteArray address = data.ip;
    unit.setData(std::move(data));
    for (const AnvizFault& f : faults)
        unit.addFault(f);
    // What was saved, and the stop signals, are settled before the unit
    // answers anyone: a client may change its data and stop it before this
    // thread has gone further.
    quint64 saved = unit.revision();
    std::signal(SIGTERM, onStopSignal);
    std::signal(SIGINT, onStopSignal);
    const auto bound = unit.start(listen->address, listen->port);
    if (!bound)
        return fail(bound.error());
    // The port printed is the bound one, which differs from --listen when that asked for port 0.
    QTextStream(stdout) << "unitsim anviz listening on " << listen->address.toString() << ":" << *bound << " with "
                        << staffCount << " staff, " << templates << " templates and " << recordCount << " records ("
                        << newRecords << " not delivered)"
                        << (stateRead ? QStringLiteral(" (state read from %1)").arg(statePath) : QString())
                        << Qt::endl;
    // The pid file comes last: whoever waits for it finds the address printed.
    if (parser.isSet("pid-file")) {
        QFile file(parser.value("pid-file"));
        // A pid file that cannot be written ends the tool with code 2; the simulator is stopped by
        // its destructor.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return fail(QStringLiteral("cannot write %1: %2").arg(file.fileName(), file.errorString()));
        file.write(QByteArray::number(QCoreApplication::applicationPid()) + '\n');
    }

    // The state is written after every change to the unit's data, and once
    // more when the tool is told to stop. A new address (setlanip) is
    // printed; the tool stays where it listens.
    QTimer stateWatch;
    // Runs on the main thread every 50 ms; comparing revisions keeps the file from being rewritten
    // when nothing changed. A failed save only prints, and saved still moves on, so that revision
    // is not retried.
    QObject::connect(&stateWatch, &QTimer::timeout, [&] {
        const quint64 revision = unit.revision();
        if (revision != saved) {
            const AnvizUnitData now = unit.data();
            if (!statePath.isEmpty())
                if (const auto problem = saveAnvizState(statePath, now))
                    fail(*problem);
            saved = revision;
            if (now.ip != address) {
                address = now.ip;
                QTextStream(stdout) << "unit address changed to " << address << Qt::endl;
            }
        }
        // Checked on each tick after the save, so a change made before the signal is written
        // before the exit.
        if (stopSignal)
            QCoreApplication::exit(0);
    });
    stateWatch.start(50);
    const int code = QCoreApplication::exec();
    // The simulator's thread is joined only after the event loop has ended.
    unit.stop();
    return code;
}

} // namespace pendrel::unitsim
