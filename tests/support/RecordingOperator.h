#pragma once

#include "app/Operator.h"

#include <QStringList>

namespace pendrel::testing {

// Remembers what would have been shown to the operator and answers
// questions as the test says.
class RecordingOperator final : public Operator {
public:
    void showMessage(const QString& caption, const QString& text, Icon) override { shown << caption + u'|' + text; }
    bool askYesNo(const QString& caption, const QString& question, bool) override
    {
        asked << caption + u'|' + question;
        return answer;
    }
    QStringList shown;
    QStringList asked;
    bool answer = true;
};

} // namespace pendrel::testing
