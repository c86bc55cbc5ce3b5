/*
 * Shows long work as one line on standard error, rewriting it in place with a carriage return and
 * blanking it when the work ends. advanced keeps one timer per task name from its first call and
 * limits redraws; ended drops the name and clears the line.
 */
#include "TerminalProgress.h"

#include <cstdio>
#include <unistd.h>

namespace pendrel::cli {

QString ProgressLineText(const QString& what, qint64 done, qint64 total, qint64 elapsedMs)
{
    QString text = what + QStringLiteral(": ") + QString::number(done);
    if (total > 0)
        text += QStringLiteral(" of ") + QString::number(total);
    if (elapsedMs < 1000 || done <= 0)
        return text;
    // With 1200 of 20000 done after 1875 ms, the rate is 640 a second, and 18800 / 640 = 29.4
    // rounds to 29 s left.
    const double perSecond = double(done) * 1000.0 / double(elapsedMs);
    text += QStringLiteral(", %1 a second").arg(qRound64(perSecond));
    if (total > done)
        text += QStringLiteral(", %1 s left").arg(qRound64(double(total - done) / perSecond));
    return text;
}

bool TerminalProgress::wanted() { return ::isatty(STDERR_FILENO) == 1; }

void TerminalProgress::advanced(const QString& what, qint64 done, qint64 total)
{
    auto started = m_started.find(what);
    if (started == m_started.end()) {
        started = m_started.insert(what, QElapsedTimer());
        started->start();
    }
    // Redraws less than 200 ms apart are dropped unless done equals total, so the final count
    // still shows.
    if (m_lastShown.isValid() && m_lastShown.elapsed() < 200 && done != total)
        return;
    m_lastShown.start();
    const QString text = ProgressLineText(what, done, total, started->elapsed());
    // Padding to the widest text shown so far overwrites the tail of a longer earlier line.
    std::fprintf(stderr, "\r%-*s", int(m_shownWidth), text.toLocal8Bit().constData());
    std::fflush(stderr);
    m_shownWidth = std::max(m_shownWidth, text.size());
}

void TerminalProgress::ended(const QString& what)
{
    if (!m_started.remove(what) || m_shownWidth == 0)
        return;
    std::fprintf(stderr, "\r%*s\r", int(m_shownWidth), "");
    std::fflush(stderr);
    m_shownWidth = 0;
    m_lastShown.invalidate();
}

} // namespace pendrel::cli
