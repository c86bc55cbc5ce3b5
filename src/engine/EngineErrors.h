#pragma once

#include <QString>

namespace pendrel::db {
class DataModules;
}

namespace pendrel::engine {

// How the engine reports a failed step: the message log gets the error
// text, the time as dd/mm/yyyy hh:nn:ss, the step line ("Error in Create
// week,1003") and an empty line; an action item "<text> at <dd/mm/yyyy hh:nn>"
// with the step's number follows (action required "No").
void reportEngineError(db::DataModules& modules, const QString& errorText, const QString& stepLine, int number);

} // namespace pendrel::engine
