/*
 * Writes each message or question to the message log as caption, colon and text, and returns the
 * caller's safe answer, noting it as Yes or No.
 */
#include "Operator.h"

#include "MessageLog.h"

namespace pendrel {

void HeadlessOperator::showMessage(const QString& caption, const QString& text, Icon)
{
    m_log.LogMessage(caption + QStringLiteral(": ") + text);
}

bool HeadlessOperator::askYesNo(const QString& caption, const QString& question, bool safeAnswer)
{
    m_log.LogMessage(caption + QStringLiteral(": ") + question +
                     (safeAnswer ? QStringLiteral(" (answered Yes)") : QStringLiteral(" (answered No)")));
    return safeAnswer;
}

} // namespace pendrel
