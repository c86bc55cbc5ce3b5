#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace pendrel {

// What became of one run of an outside program.
struct CommandOutcome {
    bool started = false;
    QString startError;     // why it did not start
    bool timedOut = false;  // the time limit ended it (with its whole process group)
    bool crashed = false;   // ended by a signal
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;

    bool succeeded() const { return started && !timedOut && !crashed && exitCode == 0; }
};

// Runs program with arguments (no shell between), writes input to its
// standard input and closes it, and waits at most timeLimitMs for the end.
// The program runs in a session and process group of its own: when the
// limit passes, the whole group is killed, so no child it left behind keeps
// writing after its caller has given up; a group member still alive when
// the program ends is killed as well. Secrets go in input, never in the
// arguments, which every user of the computer can read.
CommandOutcome RunExternalCommand(const QString& program, const QStringList& arguments, const QByteArray& input,
                                  int timeLimitMs);

// A one-line description of a failed run for messages: "<program> could not
// be started: ...", "... gave no answer within N seconds", "... failed (exit
// status N)" or the program's own answer when it gave one.
QString CommandFailureText(const QString& program, const QString& method, const CommandOutcome& outcome,
                           int timeLimitMs);

} // namespace pendrel
