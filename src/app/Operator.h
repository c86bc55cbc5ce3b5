#pragma once

#include "DateTime.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace pendrel {

class MessageLog;

// Message boxes and questions for the operator. The window shows them;
// without a window the text goes to the message log and the safe answer is
// taken, so an unattended server never waits for a click.
class Operator {
public:
    enum class Icon { Information, Warning, Error };
    virtual ~Operator() = default;
    virtual void showMessage(const QString& caption, const QString& text, Icon icon = Icon::Information) = 0;
    virtual bool askYesNo(const QString& caption, const QString& question, bool safeAnswer) = 0;

    // "Pick Date & Time": one of the choices and a date and time, starting
    // from the preselected choice and the given time. Nothing when the
    // operator cancels; without a window nothing is picked.
    struct Pick {
        int choice = -1;
        DateTime time;
    };
    virtual std::optional<Pick> pickDateAndTime(const QStringList& choices, int preselected, DateTime time)
    {
        (void)choices;
        (void)preselected;
        (void)time;
        return std::nullopt;
    }
};

// The operator of a headless run: every message and question is written to
// the message log; questions take their safe answer.
class HeadlessOperator final : public Operator {
public:
    explicit HeadlessOperator(MessageLog& log) : m_log(log) {}
    void showMessage(const QString& caption, const QString& text, Icon icon) override;
    bool askYesNo(const QString& caption, const QString& question, bool safeAnswer) override;

private:
    MessageLog& m_log;
};

} // namespace pendrel
