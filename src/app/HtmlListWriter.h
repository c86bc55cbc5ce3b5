#pragma once

#include "DateTime.h"

#include <QString>

namespace pendrel {

class ListModel;

// Writes a list as the suite's HTML report page (iso-8859-1, one element per
// line): the title centred in bold, a table with one header row of captions
// and one row per list row, each cell's text in <strong> on a line of its own
// (the History pages are read back that way), then "Compiled on dd/mm/yyyy
// hh:nn". Replaces the
// file; throws Error when it cannot be written.
void writeHtmlList(const QString& fileName, const QString& title, const ListModel& list, DateTime compiledAt);

// The page itself.
QString htmlListPage(const QString& title, const ListModel& list, DateTime compiledAt);

} // namespace pendrel
