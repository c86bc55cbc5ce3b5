/*
 * Runs an outside program in its own session, feeds input to its standard input, collects both
 * outputs, and kills its whole process group when the time limit passes or the program ends.
 * CommandFailureText turns an unsuccessful outcome into one message line.
 */
#include "ExternalCommand.h"

#include <QElapsedTimer>
#include <QProcess>

#include <algorithm>
#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace pendrel {

namespace {

void killGroup(qint64 groupId)
{
    // Ids of zero or below are skipped: kill with 0 or -1 would signal the caller's own group or
    // every process it may signal.
    if (groupId > 0)
        ::kill(-static_cast<pid_t>(groupId), SIGKILL);
}

} // namespace

CommandOutcome RunExternalCommand(const QString& program, const QStringList& arguments, const QByteArray& input,
                                  int timeLimitMs)
{
    CommandOutcome outcome;
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    // Its own session: the program leads a new process group whose id is its
    // process id, and it has no terminal of ours to read a password from.
    process.setChildProcessModifier([] { ::setsid(); });
    QElapsedTimer elapsed;
    elapsed.start();
    process.start(program, arguments);
    // The start wait is never shorter than one second. The clock started before the start, so the
    // time the start took comes off the finish wait.
    if (!process.waitForStarted(std::max(timeLimitMs, 1000))) {
        outcome.startError = process.errorString();
        return outcome;
    }
    outcome.started = true;
    const qint64 group = process.processId();
    process.write(input);
    process.closeWriteChannel();
    // With a limit of 3000 ms and a start that took 200 ms, 2800 ms are left; the value is clamped
    // at zero.
    const int left = static_cast<int>(std::max<qint64>(0, timeLimitMs - elapsed.elapsed()));
    if (!process.waitForFinished(left)) {
        outcome.timedOut = true;
        killGroup(group);
        // Waits up to five seconds for the killed program so that its output can still be read;
        // exitCode stays -1.
        process.waitForFinished(5000);
    } else {
        // Whatever it left running in its group goes with it.
        killGroup(group);
        outcome.crashed = process.exitStatus() != QProcess::NormalExit;
        outcome.exitCode = process.exitCode();
    }
    outcome.standardOutput = process.readAllStandardOutput();
    outcome.standardError = process.readAllStandardError();
    return outcome;
}

QString CommandFailureText(const QString& program, const QString& method, const CommandOutcome& outcome,
                           int timeLimitMs)
{
    // Checked in order: not started, timed out, the program's own standard output, crash, exit
    // status.
    if (!outcome.started)
        return QStringLiteral("%1 could not be started: %2").arg(program, outcome.startError);
    if (outcome.timedOut)
        return QStringLiteral("%1 %2 gave no answer within %3 seconds").arg(program, method).arg(timeLimitMs / 1000.0);
    const QString answer = QString::fromLocal8Bit(outcome.standardOutput).trimmed();
    if (!answer.isEmpty())
        return answer;
    if (outcome.crashed)
        return QStringLiteral("%1 %2 ended abnormally").arg(program, method);
    return QStringLiteral("%1 %2 failed (exit status %3)").arg(program, method).arg(outcome.exitCode);
}

} // namespace pendrel
