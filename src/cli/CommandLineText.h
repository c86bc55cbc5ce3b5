#pragma once

// Texts the command line derives from what it was given: the command meant
// by a mistyped name, and the note on a date that reads two ways.

#include "app/DateTime.h"

#include <QString>
#include <QStringList>

namespace pendrel::cli {

// A field of a comma-separated line: quoted (quotes doubled) when it holds a
// comma, a quote or a line break.
QString CsvField(const QString& text);

// Levenshtein distance: insertions, deletions and substitutions, case-blind.
int EditDistance(QStringView a, QStringView b);

// The name closest to given (the first of equally close ones), or empty when
// none is close enough to be what was meant: at most 2 edits, and fewer than
// half the letters of the name.
QString ClosestName(const QString& given, const QStringList& names);

// "using 3 April 2026" when given ("03/04/2026") also reads as a date with
// day and month swapped; empty when it reads one way only.
QString DateOrderNote(QStringView given, DateTime used);

// Prints DateOrderNote on standard error, once per process for each note.
void EchoDateUsed(QStringView given, DateTime used);

} // namespace pendrel::cli
