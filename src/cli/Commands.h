#pragma once

// The program's commands in one table: "pendrel --help", the man page and
// the message for an unknown command all read it.

#include <QString>
#include <QStringList>
#include <vector>

namespace pendrel::cli {

struct Command {
    QString name;     // "synch"
    QString synopsis; // "synch ACTION ..."
    QString summary;  // one line: what it does
    int (*run)(const QStringList& arguments);
};

const std::vector<Command>& Commands();
const Command* FindCommand(const QString& name);
// "Commands:" and a line per command, synopsis and summary aligned.
QString CommandsHelpText();
// The names as a sentence: "init, run, door, access, hours and synch".
QString CommandNamesText();
// The refusal of an unknown command: the command it is closest to, when one
// is close, and every command.
QString UnknownCommandText(const QString& name);
// The man page (roff) of the program.
QString ManPage(const QString& version);

} // namespace pendrel::cli
