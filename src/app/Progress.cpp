/*
 * Converts days to seconds shown with one decimal and, from 0.05 s on, adds the rounded rate: 282
 * days in 3 s gives 94.
 */
#include "Progress.h"

#include <QtMath>

namespace pendrel {

QString DurationAndRateText(qint64 count, const QString& units, double elapsedDays)
{
    const double seconds = elapsedDays * 86'400.0;
    QString text = QStringLiteral("in %1 s").arg(seconds, 0, 'f', 1);
    if (seconds >= 0.05)
        text += QStringLiteral(" (%1 %2 a second)").arg(qRound64(double(count) / seconds)).arg(units);
    return text;
}

} // namespace pendrel
