#pragma once

#include "DateTime.h"

#include <QString>
#include <QStringList>
#include <functional>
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

    // "Pick Date & Time": an employee of the choices ("staff number - name")
    // and a date-time, starting from `initial`. `accept` checks a pick and
    // returns the text to show when it is refused (the dialog then stays
    // open), or nothing. Nothing back: cancelled. Without a window nothing is
    // picked.
    struct PickRequest {
        QStringList employees;
        int chosen = 0;
        DateTime initial;
        std::function<std::optional<QString>(int employee, DateTime picked)> accept;
    };
    struct Picked {
        int employee = 0;
        DateTime time;
    };
    virtual std::optional<Picked> pickDateTime(const PickRequest&) { return std::nullopt; }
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
