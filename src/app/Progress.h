#pragma once

#include <QString>

namespace pendrel {

// Long work (a clock file, the recalculation of many days) tells how far it
// has come: the command line shows it on a terminal, a window in its status
// bar. Called often; a receiver shows what it wants of it.
class Progress {
public:
    virtual ~Progress() = default;
    // done of total units (lines, days) of the work named by what.
    virtual void advanced(const QString& what, qint64 done, qint64 total) = 0;
    // The work named by what is over (its line is cleared).
    virtual void ended(const QString& what) = 0;
};

// How long finished work took and its rate, for the summary line of the
// message log: "in 2.8 s (94 days a second)"; no rate under 0.05 s. elapsed
// in days, as DateTime differences are.
QString DurationAndRateText(qint64 count, const QString& units, double elapsedDays);

} // namespace pendrel
