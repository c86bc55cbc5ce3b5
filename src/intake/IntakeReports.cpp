/*
 * Writes the imports' message-log patterns through the services: every text goes to the message
 * log via line, times come from the services' clock, and action items go to the optional
 * addActionItem callback.
 */
#include "IntakeReports.h"

#include "app/Clock.h"
#include "app/MessageLog.h"

namespace pendrel::intake {

void IntakeReports::line(const QString& text) { m_services.messages.LogMessage(text); }

void IntakeReports::timeStamp() { line(m_services.clock.now().toDateTimeText()); }

void IntakeReports::emptyLine() { line(QString()); }

void IntakeReports::stamped(const QString& text)
{
    line(text);
    timeStamp();
    emptyLine();
}

void IntakeReports::actionItemAt(const QString& actionRequired, const QString& text, int number)
{
    actionItem(actionRequired, text + QStringLiteral(" at ") + m_services.clock.now().toDateTimeMinutesText(), number);
}

void IntakeReports::actionItem(const QString& actionRequired, const QString& text, int number)
{
    // Without a callback, action items are dropped while the log lines are still written.
    if (m_services.addActionItem)
        m_services.addActionItem(actionRequired, text, number);
}

void IntakeReports::error(const QString& text, int number)
{
    // error reads the clock twice, once for the log time stamp and once for the action item text.
    stamped(text);
    actionItemAt(QStringLiteral("Yes"), text, number);
}

} // namespace pendrel::intake
