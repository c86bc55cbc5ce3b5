/*
 * Tests RunExternalCommand and CommandFailureText. The first starts a program, feeds it input,
 * collects its output, error output and exit status, and ends its whole process group when the
 * time limit passes. The second turns an outcome into a message for the log.
 */
#include "app/ExternalCommand.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

using namespace pendrel;

namespace {

// Runs a script through /bin/sh -c. The extra "sh" becomes $0 for the script.
CommandOutcome shell(const QString& script, const QByteArray& input = {}, int limitMs = 5000)
{
    return RunExternalCommand(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script, QStringLiteral("sh")}, input,
                              limitMs);
}

} // namespace

TEST(ExternalCommand, InputReachesTheProgramAndAnswerAndStatusComeBack)
{
    // Checks that input reaches the program, that output and error output come back separately,
    // and that a nonzero exit counts as failure.
    const CommandOutcome outcome = shell(QStringLiteral("read -r secret; echo \"got $secret\"; echo oops >&2; exit 3"),
                                         "s3cret\n");
    EXPECT_TRUE(outcome.started);
    EXPECT_FALSE(outcome.timedOut);
    EXPECT_EQ(outcome.exitCode, 3);
    EXPECT_FALSE(outcome.succeeded());
    EXPECT_EQ(outcome.standardOutput, QByteArray("got s3cret\n"));
    EXPECT_EQ(outcome.standardError, QByteArray("oops\n"));
    EXPECT_TRUE(shell(QStringLiteral("exit 0")).succeeded());
}

TEST(ExternalCommand, TheLimitEndsTheWholeProcessGroup)
{
    QTemporaryDir dir;
    const QString late = dir.filePath(QStringLiteral("late"));
    QElapsedTimer elapsed;
    elapsed.start();
    // A child that would write after the limit, and a program that waits long.
    const CommandOutcome outcome =
        shell(QStringLiteral("(sleep 1; echo late > '%1') & echo started; sleep 30").arg(late), {}, 300);
    EXPECT_TRUE(outcome.timedOut);
    EXPECT_FALSE(outcome.succeeded());
    // The call returns long before the 30-second sleep could end, which shows the limit cut it
    // short.
    EXPECT_LT(elapsed.elapsed(), 5000);
    // Output written before the limit is kept.
    EXPECT_EQ(outcome.standardOutput, QByteArray("started\n"));
    // Waits past the moment the child would have written. A missing file shows the child ended
    // with the group.
    QThread::msleep(1500);
    EXPECT_FALSE(QFile::exists(late));
}

TEST(ExternalCommand, AChildLeftBehindGoesWithTheProgram)
{
    QTemporaryDir dir;
    const QString late = dir.filePath(QStringLiteral("late"));
    // The shell exits at once but leaves a background child. That child must end too, or the file
    // would appear.
    const CommandOutcome outcome = shell(QStringLiteral("(sleep 1; echo late > '%1') & exit 0").arg(late));
    EXPECT_TRUE(outcome.succeeded());
    QThread::msleep(1500);
    EXPECT_FALSE(QFile::exists(late));
}

TEST(ExternalCommand, AProgramThatIsNotThereIsNotStarted)
{
    const CommandOutcome outcome = RunExternalCommand(QStringLiteral("/no/such/program"), {}, {}, 1000);
    EXPECT_FALSE(outcome.started);
    EXPECT_FALSE(outcome.succeeded());
    // A program that cannot be started gets a message of its own, made from the program path.
    EXPECT_TRUE(CommandFailureText(QStringLiteral("/no/such/program"), QStringLiteral("M"), outcome, 1000)
                    .startsWith(QLatin1String("/no/such/program could not be started: ")));
}

TEST(ExternalCommand, FailureTexts)
{
    struct Case {
        const char* what;
        CommandOutcome outcome;
        QString expected;
    };
    // Timed out with a 1500 ms limit, which the message shows as 1.5 seconds. The partial answer
    // is not shown.
    CommandOutcome timedOut{true, {}, true, false, -1, "partial answer", {}};
    // With exit status 1 and no standard output, the message names the status and leaves the error
    // output out.
    CommandOutcome silent{true, {}, false, false, 1, {}, "ignored"};
    // An answer on standard output becomes the message, trimmed of surrounding spaces and the
    // newline.
    CommandOutcome answered{true, {}, false, false, 2, "  Port not open\n", {}};
    // This outcome gives "ended abnormally" even though its exit code is 0.
    CommandOutcome killed{true, {}, false, true, 0, {}, {}};
    const Case cases[] = {
        {"time limit", timedOut, QStringLiteral("unit Capture_Data gave no answer within 1.5 seconds")},
        {"exit 1, no output", silent, QStringLiteral("unit Capture_Data failed (exit status 1)")},
        {"an answer", answered, QStringLiteral("Port not open")},
        {"a signal", killed, QStringLiteral("unit Capture_Data ended abnormally")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CommandFailureText(QStringLiteral("unit"), QStringLiteral("Capture_Data"), c.outcome, 1500), c.expected)
            << c.what;
}
