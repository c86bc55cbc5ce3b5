/*
 * Qt-backed and loop-less versions of the pump. QtEventPump's wait keeps processing events in
 * sleeps of at most 10 ms until its deadline.
 */
#include "EventPump.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace pendrel {

void QtEventPump::pumpEvents()
{
    // Without an application object there is no loop to process.
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

void QtEventPump::wait(int ms)
{
    QDeadlineTimer deadline(ms);
    // A do loop, so even wait(0) pumps once.
    do {
        pumpEvents();
        const qint64 left = deadline.remainingTime();
        if (left <= 0)
            break;
        // Short slices let pending events run about every 10 ms.
        QThread::msleep(static_cast<unsigned long>(qMin<qint64>(left, 10)));
    } while (!deadline.hasExpired());
}

void QtEventPump::sleep(int ms)
{
    if (ms > 0)
        QThread::msleep(static_cast<unsigned long>(ms));
}

void NoEventPump::wait(int ms)
{
    if (ms > 0)
        QThread::msleep(static_cast<unsigned long>(ms));
}

} // namespace pendrel
