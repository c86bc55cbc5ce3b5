#pragma once

#include <QString>
#include <stdexcept>

namespace pendrel {

// The one exception type of the core. Low-level steps (files, SQL) throw it;
// operations catch it and report it the way their job reports failures
// (message log, action item), so nothing escapes a job unreported.
class Error : public std::runtime_error {
public:
    explicit Error(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& message() const noexcept { return m_message; }

private:
    QString m_message;
};

} // namespace pendrel
