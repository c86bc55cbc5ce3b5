#pragma once

#include "app/Progress.h"

#include <QElapsedTimer>
#include <QHash>
#include <QString>

namespace pendrel::cli {

// One line of progress: "Main Door: 1200 of 20000, 640 a second, 29 s left"
// (rate and time left once a second has passed; no total: no time left).
QString ProgressLineText(const QString& what, qint64 done, qint64 total, qint64 elapsedMs);

// Long work shown on one line of a terminal (standard error), rewritten in
// place at most five times a second and cleared when the work ends.
class TerminalProgress final : public Progress {
public:
    // Only when standard error is a terminal; otherwise nothing.
    static bool wanted();

    void advanced(const QString& what, qint64 done, qint64 total) override;
    void ended(const QString& what) override;

private:
    QHash<QString, QElapsedTimer> m_started;
    QElapsedTimer m_lastShown;
    qsizetype m_shownWidth = 0;
};

} // namespace pendrel::cli
