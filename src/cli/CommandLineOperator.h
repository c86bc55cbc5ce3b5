#pragma once

#include "app/MessageLog.h"
#include "app/Operator.h"

#include <QTextStream>

#include <cstdio>
#include <unistd.h>

namespace pendrel::cli {

// The answer of a command line: --yes says Yes; on a terminal the question
// is put to whoever typed the command; else the safe answer of a headless
// run. Either way the question and its answer go to the log.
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
        if (m_yes) {
            m_log.LogMessage(caption + QStringLiteral(": ") + question + QStringLiteral(" (answered Yes by --yes)"));
            return true;
        }
        if (!::isatty(STDIN_FILENO) || !::isatty(STDERR_FILENO))
            return m_headless.askYesNo(caption, question, safeAnswer);
        const bool yes = askOnTerminal(caption + QStringLiteral(": ") + question);
        m_log.LogMessage(caption + QStringLiteral(": ") + question
                         + (yes ? QStringLiteral(" (answered Yes)") : QStringLiteral(" (answered No)")));
        return yes;
    }

    bool asked = false;

private:
    static bool askOnTerminal(const QString& question)
    {
        std::fprintf(stderr, "%s [y/N] ", qPrintable(question));
        std::fflush(stderr);
        QTextStream in(stdin);
        const QString answer = in.readLine().trimmed().toLower();
        return answer == QLatin1String("y") || answer == QLatin1String("yes");
    }

    HeadlessOperator m_headless;
    MessageLog& m_log;
    bool m_yes;
};

} // namespace pendrel::cli
