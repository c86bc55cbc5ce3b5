/*
 * Turns chosen POSIX signals into the Qt signal received, delivered on the event loop. The handler
 * onSignal writes the signal number as one byte into a socket pair shared by all instances. A
 * QSocketNotifier on the other end of the pair calls readSignal, which reads the byte and emits
 * it. reinstall puts the handlers back when other code has replaced them.
 */
#include "UnixSignals.h"

#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace pendrel {

namespace {

// Index 0 is written by the handler and index 1 is read by the notifier. The pair is created once
// per process and reused by later instances.
int g_socketPair[2] = {-1, -1};

// Only async-signal-safe work here: hand the number to the event loop.
void onSignal(int signalNumber)
{
    // Signal numbers fit in one byte, so a single write carries one signal.
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(g_socketPair[0], &byte, 1);
}

} // namespace

UnixSignals::UnixSignals(std::initializer_list<int> signalNumbers, QObject* parent) : QObject(parent)
{
    // If the socket pair cannot be made, the object stays without a notifier and no handlers are
    // installed.
    if (g_socketPair[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM, 0, g_socketPair) != 0)
        return;
    m_notifier = new QSocketNotifier(g_socketPair[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &UnixSignals::readSignal);
    m_signals = QList<int>(signalNumbers);
    reinstall();
}

void UnixSignals::reinstall()
{
    for (int number : std::as_const(m_signals)) {
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        // With SA_RESTART, system calls interrupted by the signal are restarted instead of failing
        // with EINTR.
        action.sa_flags = SA_RESTART;
        ::sigaction(number, &action, nullptr);
    }
}

UnixSignals::~UnixSignals() = default;

void UnixSignals::readSignal()
{
    unsigned char byte = 0;
    // Reads one byte for each notification, so signals that queued up are emitted one per
    // activation.
    if (::read(g_socketPair[1], &byte, 1) == 1)
        emit received(byte);
}

} // namespace pendrel
