#pragma once

#include "app/MessageLog.h"
#include "app/Operator.h"

namespace pendrel::cli {

// The answer of a command line: --yes says Yes, else the safe answer of a
// headless run. Either way the question and its answer go to the log.
class CommandLineOperator final : public Operator {
public:
    CommandLineOperator(MessageLog& log, bool yes) : m_headless(log), m_log(log), m_yes(yes) {}
    void showMessage(const QString& caption, const QString& text, Icon icon) override
    {
        m_headless.showMessage(caption, text, icon);
    }
    bool askYesNo(const QString& caption, const QString& question, bool safeAnswer) override
    {
        asked = true;
        if (!m_yes)
            return m_headless.askYesNo(caption, question, safeAnswer);
        m_log.LogMessage(caption + QStringLiteral(": ") + question + QStringLiteral(" (answered Yes by --yes)"));
        return true;
    }

    bool asked = false;

private:
    HeadlessOperator m_headless;
    MessageLog& m_log;
    bool m_yes;
};

} // namespace pendrel::cli
