// unitsim: a simulated unit on a local address for demonstrations and manual tests.
// It runs until it is stopped (SIGTERM, SIGINT).
#include "unitsim/AnvizTool.h"
#include "unitsim/ZkSimulator.h"
#include "unitsim/ZkUnitState.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QTextStream>
#include <QTimer>

#include <csignal>
#include <cstdio>

using namespace pendrel::unitsim;

namespace {

// Zero until a stop is asked for, then the number of the signal that arrived; the state timer in
// main polls it every 50 ms, which is why it is a volatile sig_atomic_t.
volatile std::sig_atomic_t stopSignal = 0;

// The handler only records the signal. The last state write and the exit happen later, at the next
// tick of the state timer in the event loop.
void onStopSignal(int signal)
{
    stopSignal = signal;
}

// Prints the message with the program's prefix and returns 2, so main can write `return fail(...)`
// as its exit code. readNumber and the state timer ignore the 2 and use it only to print.
int fail(const QString& text)
{
    std::fprintf(stderr, "unitsim: %s\n", qPrintable(text));
    return 2;
}

// Returns `fallback` when the option is absent, so `fallback` has to match the default declared
// with the option. On text that is not an integer, or on a negative value, it prints the problem
// and clears *ok. It never sets *ok back to true, so after several reads a single bad one keeps it
// false.
int readNumber(const QCommandLineParser& parser, const QString& option, int fallback, bool* ok)
{
    if (!parser.isSet(option))
        return fallback;
    bool good = false;
    const int value = parser.value(option).toInt(&good);
    // For example "--port abc" fails the conversion, and "--users -3" converts but is below 0.
    // Either way the value is still returned, so the caller must check ok before using any of
    // them.
    if (!good || value < 0) {
        fail(QStringLiteral("--%1 \"%2\" is not a number of 0 or more").arg(option, parser.value(option)));
        *ok = false;
    }
    return value;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Simulated units on local addresses.\n\n"
        "unitsim zk [options]: a ZK unit answering its TCP and UDP protocol on one port.\n"
        "Profiles: tft (default), bw16, old8a, old8b, b49, tcponly, udponly, nobulk, strict,\n"
        "flood (every command but CONNECT answered by data without end);\n"
        "add \",commkey=K\" for a unit that wants a comm key, \",directdata=N\" for a unit that\n"
        "answers reads of at most N bytes with the data alone, \",short\" for the 4-byte\n"
        "PREPARE_DATA and 5-byte buffered-read ACK_OK of some firmware.\n"
        "Faults: drop, delay=ms, split=k, coalesce, truncate=k, badsum, stale, event, code=N,\n"
        "sizelie, udploss=per-mille, bandwidth=bytes/s, prepare=ms, reset=bytes, flood=ms\n"
        "(data every ms after each reply, without end); each may end\n"
        "in @command and #occurrence (\"drop@1504#2\").\n\n"
        "unitsim anviz --listen ADDRESS:PORT [options]: an Anviz fingerprint unit answering its\n"
        "text protocol (the demo's is on 127.0.0.21:5010). --staff N (default 20), --enrolled N\n"
        "(the first N staff with templates of both fingers), --records N (default 0, none\n"
        "delivered), --seed, --capacity N (default 1000), --state, --pid-file.\n"
        "Faults: noreply, error, bytewise, both, upper, crlf, slowtemplate=ms, junk, unsolicited,\n"
        "close, full; each may end in @command and #occurrence (\"error@ygadd#2\").\n\n"
        "Options marked anviz are for anviz units only; --port, --profile, --users, --fingers,\n"
        "--template-bytes and --clock-offset for zk units only.");
    parser.addHelpOption();
    parser.addPositionalArgument("kind", "zk or anviz");
    parser.addOption({"port", "Port to listen on (0 picks a free one, printed at start).", "port", "4370"});
    parser.addOption({"profile", "Firmware profile.", "profile", "tft"});
    parser.addOption({"users", "Users on the unit.", "count", "20"});
    parser.addOption({"records", "Attendance records on the unit (zk: default 100, anviz: default 0).", "count", "100"});
    parser.addOption({"seed", "Seed of the generated records.", "seed", "1"});
    parser.addOption({"enrolled", "Users (the first ones) enrolled with fingerprint templates.", "count", "0"});
    parser.addOption({"fingers", "Fingers enrolled per enrolled user, 1-10.", "count", "2"});
    parser.addOption({"template-bytes", "Bytes of each enrolled template, 1-65529.", "count", "512"});
    parser.addOption({"clock-offset", "Seconds the unit's clock is off the computer's.", "seconds", "0"});
    parser.addOption({"fault", "A fault to inject (may be repeated).", "fault"});
    parser.addOption({"pid-file", "Write the process id to this file once listening.", "file"});
    parser.addOption({"state", "Keep the unit's users, templates and log in this file between runs: read at start "
                               "when it exists (--users, --staff, --enrolled, --records and --seed are then not "
                               "used), written after every change and at SIGTERM or SIGINT.",
                      "file"});
    addAnvizOptions(parser);
    // Ends the process on --help and on unknown options, before any of the checks below.
    parser.process(app);

    // The positional arguments must be exactly one word. An anviz unit is handled wholly by
    // runAnvizTool, so none of the zk checks below apply to it.
    if (parser.positionalArguments() == QStringList{"anviz"})
        return runAnvizTool(parser);
    if (parser.positionalArguments() != QStringList{"zk"})
        return fail("the kind of unit is \"zk\" or \"anviz\" (see --help)");
    // Only the options no zk unit reads are refused. The records, seed and enrolled options are
    // shared by both kinds.
    for (const char* anvizOnly : {"listen", "staff", "capacity"})
        if (parser.isSet(anvizOnly))
            return fail(QStringLiteral("--%1 is for anviz units").arg(anvizOnly));
    const auto profile = ZkProfile::parse(parser.value("profile"));
    if (!profile)
        return fail(profile.error());
    // All seven reads run before ok is checked, so every bad number gets its own message in a
    // single run.
    bool ok = true;
    const int port = readNumber(parser, "port", 4370, &ok);
    const int users = readNumber(parser, "users", 20, &ok);
    const int records = readNumber(parser, "records", 100, &ok);
    const int seed = readNumber(parser, "seed", 1, &ok);
    const int enrolled = readNumber(parser, "enrolled", 0, &ok);
    const int fingers = readNumber(parser, "fingers", 2, &ok);
    const int templateBytes = readNumber(parser, "template-bytes", 512, &ok);
    if (!ok)
        return 2;
    if (fingers < 1 || fingers > 10)
        return fail(QStringLiteral("--fingers %1 is outside 1-10").arg(fingers));
    // 0xFFFF - 6 is 65529, the upper bound named in the option's help.
    if (templateBytes < 1 || templateBytes > 0xFFFF - 6)
        return fail(QStringLiteral("--template-bytes %1 is outside 1-65529").arg(templateBytes));
    if (enrolled > users)
        return fail(QStringLiteral("--enrolled %1 is more than the %2 users").arg(enrolled).arg(users));
    // Port 0 passes this check; start() then binds a free port and returns it, and that port is
    // what gets printed.
    if (port > 65535)
        return fail(QStringLiteral("--port %1 is above 65535").arg(port));
    bool offsetOk = false;
    // Unlike readNumber, this accepts negative offsets, and it always runs because the option
    // defaults to "0".
    const qint64 offset = parser.value("clock-offset").toLongLong(&offsetOk);
    if (!offsetOk)
        return fail(QStringLiteral("--clock-offset \"%1\" is not a number").arg(parser.value("clock-offset")));

    ZkSimulator unit(*profile);
    ZkUnitData data;
    const QString statePath = parser.value("state");
    // True only when a path is given and the file exists. With a missing file, data is generated
    // and written below, so the next run reads it back.
    const bool stateRead = !statePath.isEmpty() && QFile::exists(statePath);
    int templates = 0;
    if (stateRead) {
        auto state = loadUnitState(statePath);
        if (!state)
            return fail(state.error());
        data = std::move(state).value();
    } else {
        generateUnitData(data, users, records, quint32(seed));
        enrolTemplates(data, enrolled, fingers, quint32(seed), templateBytes);
    }
    templates = int(data.templates.size());
    // A state that was read keeps its stored offset unless --clock-offset is given explicitly.
    // Generated data always takes the offset, which is 0 by default.
    if (parser.isSet("clock-offset") || !stateRead)
        data.clockOffsetSecs = offset;
    if (!statePath.isEmpty()) {
        if (const auto problem = saveUnitState(statePath, data))
            return fail(*problem);
    }
    const qsizetype userCount = data.users.size(), recordCount = data.log.size();
    // The copy last written to the state file. The state timer rewrites the file only when the
    // unit's data differs from it.
    ZkUnitData saved = data;
    unit.setData(std::move(data));
    for (const QString& text : parser.values("fault")) {
        const auto fault = ZkFault::parse(text);
        if (!fault)
            return fail(fault.error());
        unit.addFault(*fault);
    }
    // Faults are added before start(), so the first connection already meets them.
    const auto bound = unit.start(quint16(port));
    if (!bound)
        return fail(bound.error());
    if (parser.isSet("pid-file")) {
        QFile file(parser.value("pid-file"));
        // Truncate keeps leftover digits of a longer old id out of the file.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return fail(QStringLiteral("cannot write %1: %2").arg(file.fileName(), file.errorString()));
        file.write(QByteArray::number(QCoreApplication::applicationPid()) + '\n');
    }
    QTextStream(stdout) << "unitsim zk " << profile->name << " listening on 127.0.0.1:" << *bound << " with "
                        << userCount << " users, " << templates << " templates and " << recordCount << " records"
                        << (stateRead ? QStringLiteral(" (state read from %1)").arg(statePath) : QString())
                        << Qt::endl;
    // The state is written when the unit's data changed, and once more when
    // the simulator is told to stop.
    std::signal(SIGTERM, onStopSignal);
    std::signal(SIGINT, onStopSignal);
    QTimer stateWatch;
    // Each tick copies the unit's data and saves it if it changed. `saved` is updated even when
    // the save fails, so the same data is not retried until it changes again. The save comes
    // before the stop check in the same tick, so a change made before the signal is written before
    // the exit.
    QObject::connect(&stateWatch, &QTimer::timeout, [&] {
        if (!statePath.isEmpty()) {
            const ZkUnitData now = unit.data();
            if (!sameUnitState(now, saved)) {
                if (const auto problem = saveUnitState(statePath, now))
                    fail(*problem);
                saved = now;
            }
        }
        // Exit is queued, not immediate. The loop returns 0 from exec() after this tick.
        if (stopSignal)
            QCoreApplication::exit(0);
    });
    stateWatch.start(50);
    // Whether the unit is locked (keypad and sensor disabled) is printed as
    // it changes, so a test can tell how a server left the unit.
    QTimer lockWatch;
    bool wasDisabled = false;
    // Prints only on a change. wasDisabled starts false, so a unit that starts enabled prints
    // nothing until it is first disabled.
    QObject::connect(&lockWatch, &QTimer::timeout, [&unit, &wasDisabled] {
        if (unit.disabled() == wasDisabled)
            return;
        wasDisabled = !wasDisabled;
        QTextStream(stdout) << (wasDisabled ? "unit disabled" : "unit enabled") << Qt::endl;
    });
    // So are the users and templates it holds, as units write them to it.
    QPair<qsizetype, qsizetype> held{userCount, templates};
    // A second slot on the same 20 ms timer. `held` starts from the counts printed at startup, so
    // only later changes are reported.
    QObject::connect(&lockWatch, &QTimer::timeout, [&unit, &held] {
        const ZkUnitData now = unit.data();
        const QPair<qsizetype, qsizetype> counts{now.users.size(), now.templates.size()};
        if (counts == held)
            return;
        held = counts;
        QTextStream(stdout) << "unit holds " << counts.first << " users and " << counts.second << " templates"
                            << Qt::endl;
    });
    lockWatch.start(20);
    // Runs until the state timer calls exit(0), then returns that 0.
    return app.exec();
}
