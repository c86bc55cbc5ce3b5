#include "EventPump.h"

#include <QCoreApplication>

namespace pendrel {

void QtEventPump::pumpEvents()
{
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

} // namespace pendrel
