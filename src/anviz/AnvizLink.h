#pragma once

#include "AnvizCommands.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QTcpSocket;

namespace pendrel {
class EventPump;
class MessageLog;
} // namespace pendrel

namespace pendrel::anviz {

// Units listen on this port whatever port is stored with them.
constexpr quint16 UnitPort = 5010;
// A unit's template: one block of this many bytes starting with 0xC0.
constexpr int TemplateSize = 338;
constexpr char TemplateFirstByte = char(0xC0);

// The waits of the link, in milliseconds. The defaults are the units' own
// pace; tests pass smaller ones.
struct LinkTimings {
    int connectPollMs = 50;
    int connectPolls = 201;  // about 10 s to connect
    int firstWaitMs = 500;   // after every command, before the first look
    int pollMs = 50;
    int polls = 301;         // then about 15 s for the answer
    int templateIdleMs = 300; // a template's bytes stop coming for this long: it is complete
    int addressChangeWaitMs = 3000; // a unit moves to a new address within this

    // Every wait multiplied by factor (at least 1 ms each).
    LinkTimings scaled(double factor) const;
    // The longest an exchange waits for its answer.
    int exchangeLimitMs() const { return firstWaitMs + polls * pollMs; }
};

enum class ExchangeResult { Successful, Error, TimeOut };
// "Successful", "Error", "Time out Error".
QString ResultText(ExchangeResult result);

// The link to one unit for one operation: open, exchanges, close. Received
// bytes arrive while the link waits and lets pending events run (the event
// pump must serve the calling thread's Qt events). Socket errors go to the
// message log: "network problem for unit <address>" when the unit refused,
// did not answer or could not be reached, "Error for unit <address>" for
// anything else.
class UnitLink {
public:
    // port: UnitPort in production; tests give their simulator's.
    UnitLink(EventPump& pump, MessageLog& messages, LinkTimings timings = {}, quint16 port = UnitPort);
    ~UnitLink();
    UnitLink(const UnitLink&) = delete;
    UnitLink& operator=(const UnitLink&) = delete;

    // Closes any previous link; true once connected.
    bool OpenUnitLink(const QString& address);
    void CloseUnitLink();
    bool connected() const { return m_connected; }
    const QString& address() const { return m_address; }
    // " Connected" / "Disconnected", as a status bar shows it.
    const QString& status() const { return m_status; }

    // Sends the command and waits for the answer: Error when the error
    // marker arrived (even with the success marker), Successful when the
    // success marker did, TimeOut when neither came in time. Markers match
    // anywhere in the received text, in any case. A command without a
    // success marker returns Successful after the first wait.
    // On a link that is closed (or that the unit closed) it ends at once
    // with TimeOut.
    ExchangeResult Exchange(const Command& command);
    // Asks for a template and waits for all of its bytes. Successful with the
    // template in *bytes (empty when the unit sent no template block); a
    // template without its first byte 0xC0, or shorter than TemplateSize when
    // the unit fell silent, counts as TimeOut.
    ExchangeResult UploadTemplate(const QString& id, int finger, QByteArray* bytes);
    // Announces a template, then sends its bytes as stored.
    ExchangeResult DownloadTemplate(const QString& id, int finger, const QByteArray& bytes);

    // What arrived since the last command: as text, as its lines (split at
    // CR and LF, empty ones dropped) and as raw bytes.
    QString receiveText() const;
    QStringList receiveLines() const;
    const QByteArray& receiveBytes() const { return m_received; }

    const LinkTimings& timings() const { return m_timings; }
    // Waits ms while pending events run (the pause after an address change).
    void pause(int ms);

    // Set by a server that is shutting down: waits end at once.
    std::function<bool()> stopRequested;
    // Given every piece of data as it arrives (a reply the unit hands over
    // only once is kept on disk before the exchange ends).
    std::function<void(const QByteArray&)> received;

private:
    bool stopping() const { return stopRequested && stopRequested(); }
    bool closedByUnit() const;
    void send(const QByteArray& bytes);
    void waitFor(int ms);
    void drain();
    bool receivedContains(const QByteArray& marker) const;
    ExchangeResult resultOf(const Command& command) const;
    void logSocketError(int error);

    EventPump& m_pump;
    MessageLog& m_messages;
    LinkTimings m_timings;
    quint16 m_port;
    std::unique_ptr<QTcpSocket> m_socket;
    QString m_address;
    QString m_status;
    bool m_connected = false;
    QByteArray m_received;
    QByteArray m_receivedLower; // for the case-insensitive marker search
    QDeadlineTimer m_exchangeLimit;
};

} // namespace pendrel::anviz
