#pragma once

class QCommandLineParser;

// "unitsim anviz": an Anviz unit served on the address of --listen until
// SIGTERM or SIGINT. The parser has been processed; returns the exit code.
namespace pendrel::unitsim {

// The options only this kind takes, added to the tool's parser.
void addAnvizOptions(QCommandLineParser& parser);
int runAnvizTool(const QCommandLineParser& parser);

} // namespace pendrel::unitsim
