/*
 * Supplies the computer's local time as a DateTime.
 */
#include "Clock.h"

#include <QDateTime>

namespace pendrel {

DateTime SystemClock::now() const { return DateTime::fromQDateTime(QDateTime::currentDateTime()); }

} // namespace pendrel
