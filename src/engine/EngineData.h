#pragma once

// Small helpers the engine's sources share: the way logical columns are
// tested and failures are turned into report texts.

#include <QString>
#include <exception>

namespace pendrel::engine::detail {

// Logical columns hold "TRUE"/"FALSE" in any letter case.
inline bool isTrue(const QString& text)
{
    return text.trimmed().compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0;
}

inline bool sameText(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// The text of a failure, as the message log and the action item show it.
QString errorText(const std::exception& error);

} // namespace pendrel::engine::detail
